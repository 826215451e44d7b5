// Checks posting and draining events: order, copies by value, a busy lock
// making ProcessEvents return at once, and events queued across threads.
#include "base/CQZEventInterface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using QZAPI::CQZEventInterface;
using QZAPI::TQZEvent;

// Keeps a copy of each delivered event. OnEvent runs inside ProcessEvents on the calling thread,
// so the vector needs no lock even when several threads post.
class Recorder : public CQZEventInterface {
  public:
    void OnEvent(const TQZEvent& event) override { events.push_back(event); }
    // Opens the inherited queue to the tests, so that one of them can hold its lock.
    QZAPI::TCQueue<TQZEvent>& queue() { return *m_pEventQueue; }
    std::vector<TQZEvent> events;
};

TQZEvent MakeEvent(uint32_t code, int32_t id) {
    TQZEvent event;
    event.code = code;
    event.id = id;
    // Tied to the id, so a record whose fields got mixed up shows: id 7 must come with 70.
    event.value1 = id * 10;
    return event;
}

TEST(CQZEventInterface, DeliversInOrderOnProcess) {
    Recorder recorder;
    for (int32_t i = 0; i < 250; ++i)  // past the first 200 records
        ASSERT_TRUE(recorder.PostEvent(MakeEvent(0x2F01, i)));
    // Posting only queues; nothing is delivered until ProcessEvents is called.
    EXPECT_TRUE(recorder.events.empty());
    recorder.ProcessEvents();
    ASSERT_EQ(recorder.events.size(), 250u);
    for (int32_t i = 0; i < 250; ++i) {
        EXPECT_EQ(recorder.events[i].id, i);
        EXPECT_EQ(recorder.events[i].value1, i * 10);
    }
}

TEST(CQZEventInterface, ProcessReturnsAtOnceWhenTheLockIsBusy) {
    Recorder recorder;
    recorder.PostEvent(MakeEvent(1, 1));
    std::atomic<bool> held{false}, release{false};
    // The lock is taken and released on a thread of its own, so that ProcessEvents on the test
    // thread finds it held by someone else.
    std::thread holder([&] {
        recorder.queue().Lock(-1);
        held = true;
        while (!release)
            std::this_thread::yield();
        recorder.queue().Unlock();
    });
    // Without this wait ProcessEvents could run before the lock is taken and deliver the event.
    while (!held)
        std::this_thread::yield();
    // Must return while the holder still has the lock. If it waited instead, the test would hang,
    // as release is set only afterwards.
    recorder.ProcessEvents();
    EXPECT_TRUE(recorder.events.empty());
    release = true;
    holder.join();
    // The skipped call lost nothing: the event is delivered on the next one.
    recorder.ProcessEvents();
    EXPECT_EQ(recorder.events.size(), 1u);
}

TEST(CQZEventInterface, ManyPostersOneOwner) {
    Recorder recorder;
    std::vector<std::thread> posters;
    // The poster's number travels as the event code. It is captured by value, because the loop
    // variable changes while the threads run.
    for (int32_t t = 0; t < 4; ++t)
        posters.emplace_back([&recorder, t] {
            for (int32_t i = 0; i < 500; ++i)
                recorder.PostEvent(MakeEvent(static_cast<uint32_t>(t), i));
        });
    // All posting is over before the drain, so a single call must deliver all 4 * 500 events.
    for (auto& p : posters)
        p.join();
    recorder.ProcessEvents();
    ASSERT_EQ(recorder.events.size(), 2000u);
    // Starts at -1 so that the first id expected from each poster is 0. Events of different
    // posters may interleave freely; only the order within one code is checked.
    int32_t last[4] = {-1, -1, -1, -1};
    for (const TQZEvent& e : recorder.events) {
        EXPECT_EQ(e.id, last[e.code] + 1);  // each poster's order survives
        last[e.code] = e.id;
    }
}

}  // namespace
