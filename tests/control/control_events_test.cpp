// Every receiver of the control's environment becomes its events, in queue
// order, only when the host pumps, with the arguments converted as the
// event interface declares them. The receivers are called directly here;
// the engine's own event lines are covered by the control test.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>

#include "control/CQZSIPAPICtrl.h"
#include "control/CQZSIPCtrlEnv.h"
#include "control/QZSIPEventParamList.h"
#include "control/ole_date.h"
#include "control/qzsipctrl_ids.h"
#include "RecordingSink.h"

namespace {

using Calls = std::vector<qztest::RecordingSink::Call>;

// Calls the receivers of a control's environment by hand and compares what a sink, advised on the
// control's event connection point, has recorded. A receiver queues a record, whose texts travel
// in a pooled parameter list, and ProcessQZAPIEvent later turns the records into sink calls; RTP
// packets skip the queue and fire inside the receiver call. The fixture advises the sink before it
// makes the environment, so no event can precede its listener. One test works on a parameter list
// pool alone, without a control.
class ControlEventsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        control = QZAPI::CQZSIPAPICtrl::Create();
        IQZConnectionPoint* point = nullptr;
        ASSERT_EQ(control->FindConnectionPoint(&QZAPI::kDIID_DQZSIPAPIEvents, &point), QZ_S_OK);
        ASSERT_EQ(point->Advise(&sink, &cookie), QZ_S_OK);
        // The reference that FindConnectionPoint handed out is given up here; the sink stays
        // advised without it.
        point->Release();
        ASSERT_TRUE(control->CreateEnv());
        env = control->GetEnv();
    }
    void TearDown() override {
        // The environment goes before the test's own reference from Create is released. The
        // pointer in env is only borrowed from the control and is stale after this call.
        control->DestroyEnv();
        control->Release();
    }
    // Returns the sink's whole history, not just the events of this pump, so a second call repeats
    // the earlier entries and back() is the newest one.
    Calls Pump() {
        control->ProcessQZAPIEvent();
        return sink.Calls();
    }

    // A member outlives TearDown, so the sink still exists while the control that was advised of
    // it is torn down.
    qztest::RecordingSink sink;
    uint32_t cookie = 0;
    QZAPI::CQZSIPAPICtrl* control = nullptr;
    QZAPI::CQZSIPCtrlEnv* env = nullptr;
};

TEST_F(ControlEventsTest, EveryReceiverFiresItsEventsInQueueOrder) {
    env->On_RecvOffered(1, "alice", "bob", "sip:bob@h", "h:5070", "10.0.0.9", 65000);
    env->On_RecvSessionProgress(1);
    // One call, two events: 5 carries the channel alone, 37 adds the code and the text.
    // On_RecvAudioStatus below also fires twice, 10 with three numbers and 20 with the fourth.
    // That is how 27 receivers make 29 events.
    env->On_RecvIdle(1, 486, "Busy Here");
    env->On_RecvHolding(2, 1);
    env->On_RecvTransfering(2, "sip:carol@h", "cid", "ft", "tt");
    env->On_RecvAudioPlayDone(2, 3, "12#");
    env->On_RecvAudioRecordDone(2, 4, "");
    env->On_RecvAudioStatus(2, 1, 5, 16000);
    env->On_RecvConfAudioStatus(7, 1, 2, 320);
    env->On_RecvConfAudioPlayDone(7, 1, "9");
    env->On_RecvConfAudioRecordDone(7, 2, "");
    env->On_RecvDTMFDone(2, 1, "123");
    // The key is a character here but a number in the event: '5' arrives as 53.
    env->On_RecvDTMFKeyDown(2, '5', 1000);
    env->On_RecvDTMFKeyUp(2, '5', 1080);
    env->On_RecvToneDetected(2, 2100);
    env->On_RecvStatus(2, 3, 9);
    env->On_RecvRegStatus(0, 200, 1700000000);
    env->On_RecvNotifySMS("yes", "sip:vm@h", "2/8");
    env->On_RecvTimer(2);
    // The null pointer at the end is delivered as the number 0, as it is for On_RecvNoAudio below.
    env->On_VoiceActivity(2, 1, 1, 0, nullptr);
    env->On_DetectHumanVoiceDone(2, -2);
    env->On_RecvNoAudio(2, nullptr);
    env->On_RecvDXAudioStatus(2, 1, "ring.wav");
    env->On_RecvNotifyPresence(4, "active", "application/pidf+xml", "<presence/>");
    env->On_RecvMessageText(-1, "sip:a@h", "sip:b@h", "sip:b@h", "h:5060", "hello");
    env->On_RecvMessageTextDelivered(2, 200, "OK");
    env->On_SIPMsg(0, "10.0.0.9", 5070, "10.0.0.1", 5060, "OPTIONS", 7);
    // Neither is an event of the control.
    env->On_RecvFaxDone(2);
    env->On_LocalSoundCaptured(2, 0, nullptr, 0, 0, 0, 0);
    EXPECT_TRUE(sink.Calls().empty()); // nothing fires before the host pumps

    // Each entry is the event's dispid and its arguments joined by "|". An empty text leaves
    // nothing after its separator, as in "2|4|".
    EXPECT_EQ(Pump(), (Calls{
                          {2, "1|alice|bob|sip:bob@h|h:5070|10.0.0.9|65000"},
                          {32, "1"},
                          {5, "1"},
                          {37, "1|486|Busy Here"},
                          {6, "2|1"},
                          {7, "2|sip:carol@h|cid|ft|tt"},
                          {8, "2|3|12#"},
                          {9, "2|4|"},
                          {10, "2|1|5"},
                          {20, "2|1|5|16000"},
                          {29, "7|1|2|320"},
                          {30, "7|1|9"},
                          {31, "7|2|"},
                          {11, "2|1|123"},
                          {12, "2|53|1000"},
                          {13, "2|53|1080"},
                          {33, "2|2100"},
                          {14, "2|3|9"},
                          {15, "0|200|1700000000"},
                          {17, "yes|sip:vm@h|2/8"},
                          {18, "2"},
                          {19, "2|1|1|0|0"},
                          {25, "2|-2"},
                          {26, "2|0"},
                          {28, "2|1|ring.wav"},
                          {34, "4|active|application/pidf+xml|<presence/>"},
                          {35, "-1|sip:a@h|sip:b@h|sip:b@h|h:5060|hello"},
                          {36, "2|200|OK"},
                          {39, "0|10.0.0.9|5070|10.0.0.1|5060|OPTIONS|7"},
                      }));
    EXPECT_EQ(Pump().size(), 29u); // drained: nothing fires twice
}

TEST_F(ControlEventsTest, LongTextsAreCutAndTheLengthKept) {
    const std::string message(2000, 'm');
    // The text and its length are separate arguments. The text is cut to 1023 characters while
    // 2000 passes through unchanged, so a listener can tell that something was cut.
    env->On_SIPMsg(1, "", 0, "10.0.0.1", 5060, message.c_str(), 2000);
    const Calls calls = Pump();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, "1||0|10.0.0.1|5060|" + std::string(1023, 'm') + "|2000");
}

// Times ride whole in the record's list: a registration in 2040 is a 2040
// date, not the 1901 one its low 32 bits would give.
TEST_F(ControlEventsTest, TimesPast2038KeepTheirYear) {
    // The sum is 2209032000, past 2147483647, the largest signed 32-bit value, so a time narrowed
    // to that type on its way would change.
    constexpr int64_t k2040 = 2208988800 + 43200; // 2040-01-01 12:00 UTC
    QZSIPAPI::ProxyRegistration registration;
    registration.user = "100";
    registration.regTime = k2040;
    registration.expires = 60;
    env->On_ProxyUserRegistered(1, registration);
    env->On_ProxyCallSessionStatus(1, 2, k2040, k2040 + 60, 3, "f", "t", "u", "v", "c");
    const Calls calls = Pump();
    ASSERT_EQ(calls.size(), 2u);
    // Builds the expected text with the same date conversion the control offers and the library's
    // own change to text, so the test does not spell out a date format.
    auto dateText = [](int64_t seconds) {
        qzcom::Variant text;
        qzcom::ChangeType(qzcom::Variant::Date(QZAPI::UnixTimeToOleDate(seconds)), QZ_VT_BSTR,
                          text);
        return std::string(text.TextView());
    };
    // rfind with position 0 finding its text at 0 means "starts with"; the fields after the expiry
    // are not compared. The session below uses two times 60 seconds apart, so swapped ones would
    // show.
    EXPECT_EQ(calls[0].args.rfind("1|100|" + dateText(k2040) + "|60|", 0), 0u) << calls[0].args;
    EXPECT_EQ(calls[1].args.rfind("1|2|" + dateText(k2040) + "|" + dateText(k2040 + 60) + "|3|", 0),
              0u)
        << calls[1].args;
}

// A list goes back to the pool once its event fired, and also when its
// record could not be queued; events of numbers only take none.
TEST_F(ControlEventsTest, ParameterListsReturnToThePool) {
    // This pool is shared beyond the fixture, so lists left free by earlier use are dropped first;
    // the counts below rely on starting at 0.
    QZAPI::EventParamListPool& pool = QZAPI::GetEventParamListPool();
    pool.FreeAll();
    env->On_RecvDialing(0, "alice", "bob");
    env->On_RecvRinging(0);
    EXPECT_EQ(pool.FreeCount(), 0u);
    EXPECT_EQ(Pump().size(), 2u);
    // Two events fired but one list came back: Dialing carries texts and took one, Ringing has
    // only a number.
    EXPECT_EQ(pool.FreeCount(), 1u);
    env->On_RecvDialing(0, "carol", "dave"); // reuses the free list, cleared
    EXPECT_EQ(pool.FreeCount(), 0u);
    EXPECT_EQ(Pump().back(), (qztest::RecordingSink::Call{3, "0|carol|dave"}));
    env->DetachControl();
    env->On_RecvIdle(0, 486, "Busy Here");
    // The last pump had already returned the list. If the refused record kept the one it took, the
    // count would be 0.
    EXPECT_EQ(pool.FreeCount(), 1u);
}

TEST(EventParamList, TextsAreCutAndClearedForReuse) {
    // Declared before the list pointers, so it is destroyed after them and they always have a pool
    // to return to.
    QZAPI::EventParamListPool pool;
    const QZAPI::QZSIPEventParamList* first = nullptr;
    {
        QZAPI::EventParamListPtr list = pool.Take();
        ASSERT_NE(list, nullptr);
        list->Set(0, std::string(1500, 'x'));
        list->Set(9, "last");
        // Texts have the indexes 0 to 9. Writing to 10 changes nothing, and reading it gives an
        // empty text.
        list->Set(10, "ignored");
        list->time1 = 5;
        EXPECT_EQ(list->Get(0).size(), 1023u);
        EXPECT_EQ(list->Get(9), "last");
        EXPECT_EQ(list->Get(10), "");
        // Kept only to compare addresses after the list has gone back; it is not dereferenced.
        first = list.get();
    } // back to its own pool
    EXPECT_EQ(pool.FreeCount(), 1u);
    QZAPI::EventParamListPtr again = pool.Take();
    EXPECT_EQ(again.get(), first); // the oldest free list, reused
    EXPECT_EQ(again->Get(0), "");
    EXPECT_EQ(again->Get(9), "");
    EXPECT_EQ(again->time1, 0);
    // Handed back first, so that FreeAll finds this list among the free ones.
    again.reset();
    pool.FreeAll();
    EXPECT_EQ(pool.FreeCount(), 0u);
}

TEST_F(ControlEventsTest, RTPPacketsFireAtOnceOnTheReportingThread) {
    std::thread::id firedOn;
    sink.onEvent = [&](int32_t) { firedOn = std::this_thread::get_id(); };
    uint8_t frame[4] = {1, 2, 3, 4};
    std::thread engine([&] { env->On_RTPPacketOut(3, 0, frame, 4, 65535, 160, 0); });
    // Read before join, because a joined std::thread reports the id of no thread.
    const std::thread::id engineId = engine.get_id();
    engine.join();
    // Read without a pump: the event must already have fired during the receiver call. The join
    // also orders the engine thread's write to firedOn before the read here.
    const Calls calls = sink.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(firedOn, engineId);
    // The event carries the address as a signed 32-bit number, so only the low half of a 64-bit
    // pointer is compared. Low bits of 80000000 hex, for example, read as -2147483648.
    const std::string address =
        std::to_string(static_cast<int32_t>(reinterpret_cast<intptr_t>(frame)));
    // The frame's address and length, third and fourth in the receiver, come last in the event.
    EXPECT_EQ(calls[0], (qztest::RecordingSink::Call{24, "3|0|0|65535|160|" + address + "|4"}));
}

TEST_F(ControlEventsTest, ADetachedControlGetsNothing) {
    env->DetachControl();
    env->On_RecvRinging(0);
    uint8_t frame[2] = {};
    // Both ways out are tried: Ringing would go through the queue, this packet would fire at once.
    env->On_RTPPacketIn(0, 0, frame, 2, 1, 1, 0);
    EXPECT_TRUE(Pump().empty());
}

TEST_F(ControlEventsTest, ProxyReportsFireAndANewSessionWaitsForTheHost) {
    // The receiver has to answer before the host pumps, so it returns this fixed text; event 21
    // reaches the host only later.
    EXPECT_EQ(env->On_ProxyNewCallSession(1, 2, 3, "sip:a", "sip:b", "sip:uri", "via",
                                          "10.0.0.9", 5070, true),
              "sip:undefined");
    env->On_ProxyUserSubscribed(1, "f", "t", "u", "v", "cid", "10.0.0.9", 5070);
    env->On_ProxyCallTransaction(1, 2, "f", "t", "u", "v", "c", 0, 0, 486, 7, "busy");
    env->On_ProxyCallSessionStatus(1, 2, 0, 0, 3, "f", "t", "u", "v", "c");
    const Calls calls = Pump();
    ASSERT_EQ(calls.size(), 4u);
    // The routing answer starts empty; the rest follow in order.
    EXPECT_EQ(calls[0], (qztest::RecordingSink::Call{
                            21, "|1|2|3|sip:a|sip:b|sip:uri|via|10.0.0.9|5070|1"}));
    EXPECT_EQ(calls[1], (qztest::RecordingSink::Call{38, "1|f|t|u|v|cid|10.0.0.9|5070"}));
    EXPECT_EQ(calls[2].dispid, 23);
    // The two values passed as 0 between "c" and 486 are skipped, so their text form is not
    // pinned; the same goes for the two times in event 22 below.
    EXPECT_EQ(calls[2].args.rfind("1|2|f|t|u|v|c|", 0), 0u) << calls[2].args;
    EXPECT_NE(calls[2].args.find("|486|7|busy"), std::string::npos) << calls[2].args;
    EXPECT_EQ(calls[3].dispid, 22);
    EXPECT_NE(calls[3].args.find("|3|f|t|u|v|c"), std::string::npos) << calls[3].args;
}

} // namespace
