// The step every outside target goes through before a lock is taken: which
// hosts want a look-up, and the look-ups of targets met under locks, run on
// the resolver's own thread and called back on the owner's.
#include "sip/target_resolver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/name_cache.h"

namespace qztest {
namespace {

using namespace QZSIPAPI;
using namespace std::chrono_literals;

TEST(TargetResolver, OnlyNamesTheCacheDoesNotKnowWantALookUp) {
    qzplat::remember_ipv4("known.resolver.test", true, 0x0100007f);
    struct Case {
        const char* target;
        const char* host;  // "" : none to look up
    } cases[] = {
        {"<sip:carol@192.0.2.21:5064>", ""},
        {"sip:carol@[2001:db8::1]:5060", ""},
        {"<sip:1234>", ""},                       // a user part
        {"sip:bob@123.45", ""},                   // digits and dots, no address
        {"", ""},
        {"<sip:carol@known.resolver.test>", ""},  // resolved lately
        {"\"Carol\" <sip:carol@far.resolver.test:5062;transport=udp>", "far.resolver.test"},
        {"sips:far.resolver.test", "far.resolver.test"},
        {"proxy.resolver.test:5070", "proxy.resolver.test"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> hosts = HostsToLookUp({c.target});
        if (*c.host == '\0') {
            EXPECT_TRUE(hosts.empty()) << c.target;
        } else {
            EXPECT_EQ(std::vector<std::string>{c.host}, hosts) << c.target;
        }
    }
    // One look-up per name, whatever number of targets name it.
    EXPECT_EQ(std::vector<std::string>{"far.resolver.test"},
              HostsToLookUp({"sip:a@far.resolver.test", "192.0.2.1", "sip:b@far.resolver.test"}));
}

// A resolver whose look-ups wait for the test's word and pin the name.
class HeldResolver : public ::testing::Test {
  protected:
    HeldResolver()
        : resolver([this] { ++wakes; },
                   [this](const std::string& host) {
                       std::unique_lock<std::mutex> lock(mutex);
                       started.push_back(host);
                       changed.notify_all();
                       changed.wait(lock, [this] { return released; });
                       qzplat::remember_ipv4(host.c_str(), true, 0x0100007f);
                   }) {}
    ~HeldResolver() override { Release(); }

    void Release() {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    bool LookUpStarted(const std::string& host) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 5s, [&] {
            for (const std::string& h : started)
                if (h == host) return true;
            return false;
        });
    }
    // Drains the finished callbacks until `done` holds or 5 s passed.
    template <typename Done> bool RunUntil(Done done) {
        for (int i = 0; i < 500 && !done(); ++i) {
            resolver.RunFinished();
            std::this_thread::sleep_for(10ms);
        }
        return done();
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> started;
    bool released = false;
    std::atomic<int> wakes{0};
    TargetResolver resolver;
};

TEST_F(HeldResolver, ALiteralIsReadyAtOnceAndANameIsCalledBackAfterItsLookUp) {
    int called = 0;
    EXPECT_TRUE(resolver.ReadyOrResolve({"<sip:carol@192.0.2.21>"}, [&] { ++called; }));
    EXPECT_FALSE(resolver.ReadyOrResolve({"<sip:carol@held.resolver.test>", "192.0.2.1"},
                                         [&] { ++called; }));
    ASSERT_TRUE(LookUpStarted("held.resolver.test"));
    // While the name is looked up the caller's thread goes on; nothing is
    // called back before the look-up ends.
    resolver.RunFinished();
    EXPECT_EQ(0, called);
    EXPECT_EQ(0, wakes.load());
    Release();
    ASSERT_TRUE(RunUntil([&] { return called == 1; }));
    EXPECT_GE(wakes.load(), 1);
    EXPECT_TRUE(qzplat::cached_ipv4("held.resolver.test").resolved);
    // Known now: ready at once, no second look-up.
    EXPECT_TRUE(resolver.ReadyOrResolve({"sip:x@held.resolver.test"}, [&] { ++called; }));
    resolver.RunFinished();
    EXPECT_EQ(1, called);
}

TEST_F(HeldResolver, CallbacksRunInOrderAndAStopDropsWhatWaits) {
    std::vector<int> order;
    EXPECT_FALSE(resolver.ReadyOrResolve({"sip:a@first.resolver.test"}, [&] { order.push_back(1); }));
    EXPECT_FALSE(resolver.ReadyOrResolve({"sip:a@second.resolver.test"}, [&] { order.push_back(2); }));
    Release();
    ASSERT_TRUE(RunUntil([&] { return order.size() == 2; }));
    EXPECT_EQ((std::vector<int>{1, 2}), order);

    {
        std::lock_guard<std::mutex> lock(mutex);
        released = false;
    }
    EXPECT_FALSE(resolver.ReadyOrResolve({"sip:a@third.resolver.test"}, [&] { order.push_back(3); }));
    EXPECT_FALSE(resolver.ReadyOrResolve({"sip:a@fourth.resolver.test"}, [&] { order.push_back(4); }));
    ASSERT_TRUE(LookUpStarted("third.resolver.test"));
    std::thread stopper([&] { resolver.Stop(); });
    std::this_thread::sleep_for(20ms);
    Release();  // the look-up under way ends; the stop waits for it
    stopper.join();
    resolver.RunFinished();
    EXPECT_EQ((std::vector<int>{1, 2}), order);
    EXPECT_FALSE(qzplat::cached_ipv4("fourth.resolver.test").known);

    // After a stop the next look-up runs on a new thread.
    EXPECT_FALSE(resolver.ReadyOrResolve({"sip:a@fifth.resolver.test"}, [&] { order.push_back(5); }));
    ASSERT_TRUE(RunUntil([&] { return order.size() == 3; }));
}

TEST(TargetResolver, AFailedLookUpIsKeptSoTheDialFailsAtOnce) {
    // ".invalid" never resolves (RFC 6761).
    TargetResolver::DefaultLookup("nowhere.resolver.invalid");
    const qzplat::CachedName cached = qzplat::cached_ipv4("nowhere.resolver.invalid");
    EXPECT_TRUE(cached.known);
    EXPECT_FALSE(cached.resolved);
    EXPECT_TRUE(HostsToLookUp({"sip:bob@nowhere.resolver.invalid"}).empty());
}

}  // namespace
}  // namespace qztest
