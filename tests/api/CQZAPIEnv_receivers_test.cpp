// The environment's receivers keep the channel records current, human-voice
// detection measures incoming voice on a fake clock, and the posted
// notifications reach their receivers through the environment's queue.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/CQZAPIEnv.h"
#include "api/QZFrameworkObjects.h"
#include "base/config.h"
#include "sipstack/sip_message_tap.h"
#include "support/ScriptedTree.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"
#include "support/wait_until.h"

namespace {

const QZAPI::QZFrameworkObjects kScriptedObjects{qztest::ScriptedTreeObjects::Create,
                                                 qztest::ScriptedTreeObjects::Destroy};

// The clock the environment reads in these tests. It moves just when a test stores a value, and it
// is atomic because the environment's own threads may read it meanwhile.
std::atomic<uint32_t> g_now{100000};
uint32_t FakeTick() { return g_now.load(); }

// Owns its texts, so a test can compare them after the receiver has returned. It is filled by
// position, so a change in the order of the fields must be made in On_SIPMsg as well.
struct SIPCopy {
    int32_t direction;
    std::string srcIp, dstIp, text;
    uint16_t srcPort, dstPort;
    int32_t length;
};

// Records what the receivers are told. They may run on the environment's threads while the test
// thread looks on, so the lists are guarded by the mutex and the single values are atomics.
class RecordingEnv : public QZAPI::CQZAPIEnv {
  public:
    void On_DetectHumanVoiceDone(int32_t channel, int32_t result) override {
        std::lock_guard lock(mutex);
        results.emplace_back(channel, result);
    }
    void On_SIPMsg(int32_t direction, const char* srcIp, uint16_t srcPort, const char* dstIp,
                   uint16_t dstPort, const char* text, int32_t length) override {
        std::lock_guard lock(mutex);
        // Follows the order of SIPCopy's fields, not of the parameters: both addresses and the
        // text come before the ports.
        copies.push_back({direction, srcIp, dstIp, text, srcPort, dstPort, length});
    }
    // Keeps the last channel reported; -1 means that no report has come yet.
    void On_RecvNoAudio(int32_t channel, void*) override { noAudio.store(channel); }
    void On_VoiceActivity(int32_t channel, int32_t direction, int32_t on, int32_t level,
                          void* reserved) override {
        // The base class marks the channel record and must run first. The count goes up
        // afterwards, so a test that sees the count can rely on the marks being there.
        CQZAPIEnv::On_VoiceActivity(channel, direction, on, level, reserved);
        voiceReports.fetch_add(1);
    }
    // Returns a copy made under the lock, so the caller can go through it while further results
    // arrive.
    std::vector<std::pair<int32_t, int32_t>> Results() {
        std::lock_guard lock(mutex);
        return results;
    }
    std::vector<SIPCopy> Copies() {
        std::lock_guard lock(mutex);
        return copies;
    }

    std::mutex mutex;
    std::vector<std::pair<int32_t, int32_t>> results;
    std::vector<SIPCopy> copies;
    std::atomic<int32_t> noAudio{-1};
    std::atomic<int32_t> voiceReports{0};
};

class EnvReceiversTest : public ::testing::Test {
  protected:
    // The channel count, object table and config file come before Start, which uses them. The fake
    // clock and the detection settings are put on the running environment before any channel
    // connects.
    void SetUp() override {
        qztest::ScriptedShape().channels = 2;
        QZAPI::SetFrameworkObjects(&kScriptedObjects);
        const std::string file = scratch.File("engine.ini");
        ASSERT_TRUE(qztest::WriteFileBytes(file, "qzsrv.net.port=0\nqzsrv.log.filename=" +
                                                     scratch.File("engine.log") + "\n"));
        QZAPI::SetConfigString("qzsrv.config.filename", file.c_str());
        ASSERT_TRUE(env.Start());
        env.SetTickSource(FakeTick);
        // The detection timer never fires on its own unless a test asks.
        env.SetHumanDetect(true, 600000, 2000);
        // The clock is global and keeps the value the last test left, so it goes back to the base
        // that Voice and Expire add their offsets to.
        g_now.store(100000);
    }
    void TearDown() override {
        env.Stop();
        QZAPI::SetFrameworkObjects(nullptr);
    }
    // The pointer is not checked, so the channel must have a record: 0 or 1 here.
    QZAPI::QZAPI_Channel& Record(int32_t channel) { return *env.GetAPIChannel(channel); }

    // Incoming voice reports at these offsets (ms after connecting).
    void Voice(int32_t channel, bool on, uint32_t at) {
        // The clock moves before the report because the receiver takes the time from it: an offset
        // of 1000 is stamped 101000. Direction 1 is incoming.
        g_now.store(100000 + at);
        env.On_VoiceActivity(channel, 1, on ? 1 : 0, 0, nullptr);
    }
    // Calls the expiry handler directly in the timer's place, so a measurement ends at an exact
    // time on the fake clock.
    void Expire(int32_t channel, uint32_t at) {
        g_now.store(100000 + at);
        env.OnHumanDetectExpired(Record(channel));
    }

    qztest::ScratchDir scratch;
    RecordingEnv env;
};

TEST_F(EnvReceiversTest, EventLinesKeepTheRecordCurrent) {
    env.On_RecvOffered(0, "alice", "bob", "sip:bob@h", "h:5060", "10.0.0.1", 5070);
    QZAPI::QZAPI_Channel& record = Record(0);
    EXPECT_EQ(record.m_nState, QZAPI::QZAPI_Channel::kOffered);
    EXPECT_STREQ(record.m_szCaller, "alice");
    EXPECT_STREQ(record.m_szCallee, "bob");
    // An offered call came from outside, so the originate flag is 0; the dialing call below sets
    // it to 1.
    EXPECT_EQ(record.m_bOriginate, 0);
    EXPECT_NE(record.m_tStartTime, 0);
    env.On_RecvConnected(0);
    EXPECT_EQ(record.m_nState, QZAPI::QZAPI_Channel::kConnected);
    EXPECT_EQ(record.m_bConnectedOnce, 1);
    env.On_RecvIdle(0, 486, "Busy Here");
    EXPECT_EQ(record.m_nState, QZAPI::QZAPI_Channel::kIdle);
    // Going idle clears the names, so a record without a call does not show the last caller.
    EXPECT_STREQ(record.m_szCaller, "");

    const std::string longName(400, 'x');
    env.On_RecvDialing(1, "me", longName.c_str());
    EXPECT_EQ(Record(1).m_nState, QZAPI::QZAPI_Channel::kDialing);
    EXPECT_EQ(Record(1).m_bOriginate, 1);
    // A name of 400 characters is cut to 254 and still ends properly.
    EXPECT_EQ(std::string(Record(1).m_szCallee), longName.substr(0, 254));

    // Channels without a record change nothing and do not crash.
    env.On_RecvConnected(7);
    env.On_RecvIdle(-1, 0, "");
    env.On_RecvOffered(2, "a", "b", "", "", "", 0);
}

// Each row: incoming voice reports (on/off at ms), when the measurement
// ends (0: by the reports themselves, else an expiry at that ms), result.
struct DetectCase {
    const char* name;
    std::vector<std::pair<bool, uint32_t>> voice;
    uint32_t expireAt;
    int32_t result;
};

TEST_F(EnvReceiversTest, HumanDetectionResults) {
    // The times decide the result. A burst of 150 ms does not count as voice. A phrase of 800 ms,
    // a pause of 600 ms and new voice at 2400 is a human at once. A pause of 200 ms is bridged, so
    // 1000 to 2900 is one phrase of 1900 ms, still a human, but a greeting of 2500 ms is a
    // machine, as it passes the 2000 ms given to SetHumanDetect.
    const std::vector<DetectCase> cases = {
        {"silence", {}, 4000, QZAPI::kHumanDetectSilence},
        {"150 ms burst is forgotten", {{true, 1000}, {false, 1150}}, 4000,
         QZAPI::kHumanDetectSilence},
        {"phrase, pause, voice again", {{true, 1000}, {false, 1800}, {true, 2400}}, 0,
         QZAPI::kHumanDetectHuman},
        {"short pause is bridged", {{true, 1000}, {false, 1800}, {true, 2000}, {false, 2900}}, 4000,
         QZAPI::kHumanDetectHuman},
        {"long greeting", {{true, 500}, {false, 3000}, {true, 3600}}, 0,
         QZAPI::kHumanDetectMachine},
        {"voice never stops, long", {{true, 1000}}, 4000, QZAPI::kHumanDetectMachine},
        {"voice never stops, short", {{true, 1000}}, 2500, QZAPI::kHumanDetectTooShort},
    };
    for (const DetectCase& c : cases) {
        SCOPED_TRACE(c.name);
        env.results.clear();
        // The clock returns to the base before connecting, because the offsets in a row count from
        // the moment of the connection, which also arms the detection afresh.
        g_now.store(100000);
        env.On_RecvConnected(0);
        for (const auto& [on, at] : c.voice)
            Voice(0, on, at);
        // Voice still going at the expiry is measured up to that moment: from 1000 to 4000 is 3000
        // ms and a machine, from 1000 to 2500 is 1500 ms and too short to tell.
        if (c.expireAt != 0)
            Expire(0, c.expireAt);
        EXPECT_EQ(env.Results(), (std::vector<std::pair<int32_t, int32_t>>{{0, c.result}}));
        // Whatever ended it, nothing more is reported for this connection.
        Expire(0, 5000);
        // Idle could report too, but the detection is no longer armed; the call also readies the
        // channel for the next row.
        env.On_RecvIdle(0, 0, "");
        EXPECT_EQ(env.Results().size(), 1u);
    }
}

TEST_F(EnvReceiversTest, OutgoingVoiceAndUnconnectedChannelsAreIgnored) {
    env.On_RecvConnected(0);
    g_now.store(101000);
    env.On_VoiceActivity(0, 0, 1, 0, nullptr); // outgoing
    Expire(0, 4000);
    // Same result as the silence row: the outgoing voice at 1000 was not measured.
    EXPECT_EQ(env.Results(), (std::vector<std::pair<int32_t, int32_t>>{{0, -1}}));
    Voice(1, true, 1000); // not connected: nothing armed, nothing reported
    Expire(1, 4000);
    // Still the single result of channel 0: the expiry on channel 1 found nothing armed.
    EXPECT_EQ(env.Results().size(), 1u);
}

TEST_F(EnvReceiversTest, IdleWhileArmedReportsOnceBeforeTheReset) {
    env.On_RecvConnected(0);
    // A phrase of 800 ms and then 1200 ms of quiet until the call ends at 3000. Idle has to work
    // out the result from these marks before it resets the record; after the reset they would be
    // gone.
    Voice(0, true, 1000);
    Voice(0, false, 1800);
    g_now.store(103000);
    env.On_RecvIdle(0, 0, "");
    EXPECT_EQ(env.Results(), (std::vector<std::pair<int32_t, int32_t>>{{0, 1}}));
    EXPECT_EQ(Record(0).m_nState, QZAPI::QZAPI_Channel::kIdle);
    // The flag is down again, so a late expiry has nothing left to report.
    EXPECT_EQ(Record(0).m_bHumanDetectArmed.load(), 0);
}

TEST_F(EnvReceiversTest, DetectionTimerExpiresOnTheTimerThread) {
    // A real timer of 30 ms runs here while the fake clock stands still. The new setting takes
    // effect because it is made before the channel connects and arms the detection.
    env.SetHumanDetect(true, 30, 2000);
    env.On_RecvConnected(1);
    // The report comes from the timer's thread, so the test waits for it instead of looking once.
    EXPECT_TRUE(qztest::WaitUntil([&] { return !env.Results().empty(); }));
    EXPECT_EQ(env.Results(), (std::vector<std::pair<int32_t, int32_t>>{{1, -1}}));
}

TEST_F(EnvReceiversTest, IdleRacingTheExpiryGivesExactlyOneResult) {
    // The end of the call and the expiry both want to report, and whichever disarms the detection
    // first must be the one that does. Many rounds give both orders a chance to happen.
    for (int round = 0; round < 300; ++round) {
        env.results.clear();
        env.On_RecvConnected(0);
        std::atomic<bool> go{false};
        std::thread expiry([&] {
            // The thread spins until the flag is set, so that thread start-up time does not let
            // idle win each round.
            while (!go.load()) {
            }
            env.OnHumanDetectExpired(Record(0));
        });
        go.store(true);
        env.On_RecvIdle(0, 0, "");
        // After the join nobody else writes results, so the count is final and the next round can
        // clear the list without the lock.
        expiry.join();
        ASSERT_EQ(env.Results().size(), 1u) << "round " << round;
    }
}

// The receivers write a record on the command client thread while the host
// reads it: a read sees the call before or after an update, never half of it.
TEST_F(EnvReceiversTest, HostReadsNeverSeeAHalfUpdatedRecord) {
    std::atomic<bool> done{false};
    std::thread receivers([&] {
        // The thread takes channel 0 through whole calls, so its record keeps changing between
        // empty and filled while the main thread reads it.
        for (int round = 0; round < 2000; ++round) {
            env.On_RecvOffered(0, "alice", "bob", "", "", "10.0.0.1", 5070);
            env.On_RecvConnected(0);
            env.On_RecvIdle(0, 0, "");
        }
        done.store(true);
    });
    while (!done.load()) {
        // State, names and start time come back together in one view. Reading them one by one
        // could mix two updates, for instance a connected state with a caller already cleared.
        const QZAPI::QZAPI_Channel::CallView call = env.GetChanCall(0);
        if (call.state == QZAPI::QZAPI_Channel::kIdle) {
            ASSERT_EQ(call.caller, "");
        } else {
            ASSERT_EQ(call.caller, "alice");
            ASSERT_EQ(call.callee, "bob");
            ASSERT_NE(call.startTime, 0);
        }
        // Adds a second kind of reader that goes over the records during the updates; its count
        // changes from moment to moment and is not checked.
        env.CountBusyChannels();
    }
    receivers.join();
    EXPECT_EQ(env.GetChanState(0), QZAPI::QZAPI_Channel::kIdle);
}

TEST_F(EnvReceiversTest, PostedNotificationsReachTheirReceivers) {
    // 2047 characters is the longest text that is delivered whole, and the 5000 characters below
    // are cut to that length.
    const std::string whole(2047, 'a');
    const std::string huge(5000, 'b');
    ASSERT_TRUE(env.PostSIPMessage(1, "", 0, "10.0.0.2", 5060, whole.c_str(), 2047));
    ASSERT_TRUE(env.PostSIPMessage(0, "10.0.0.2", 5061, "10.0.0.1", 5060, huge.c_str(), 5000));
    ASSERT_TRUE(env.PostNoAudio(1, nullptr));
    // Voice is measured just on a connected channel, so the connection comes before the posted
    // report. The clock is set before posting too, as the receiver reads it later on the queue's
    // side.
    env.On_RecvConnected(0);
    g_now.store(101000);
    ASSERT_TRUE(env.PostVoiceActivity(0, 1, 1, 0, nullptr));
    // The posts return before their receivers have run, so the test waits until all four have
    // arrived.
    EXPECT_TRUE(qztest::WaitUntil([&] {
        return env.Copies().size() == 2 && env.noAudio.load() == 1 &&
               env.voiceReports.load() == 1;
    }));
    const std::vector<SIPCopy> copies = env.Copies();
    ASSERT_EQ(copies.size(), 2u);
    // Copies arrive in the order they were posted, so the index tells which post is checked.
    EXPECT_EQ(copies[0].direction, 1);
    EXPECT_EQ(copies[0].text, whole);
    EXPECT_EQ(copies[0].length, 2047);
    EXPECT_EQ(copies[0].dstIp, "10.0.0.2");
    EXPECT_EQ(copies[0].dstPort, 5060);
    EXPECT_EQ(copies[1].srcIp, "10.0.0.2");
    EXPECT_EQ(copies[1].srcPort, 5061);
    EXPECT_EQ(copies[1].length, 2047); // cut
    EXPECT_EQ(copies[1].text, huge.substr(0, 2047));
    // The queued voice report marked the record like a direct one.
    EXPECT_EQ(Record(0).m_voiceMarks.voiceOn, 101000u);
}

TEST_F(EnvReceiversTest, SIPHostReportsGoThroughTheQueue) {
    QZSIPAPI::CQZSIPHostReports* reports = QZSIPAPI::GetSIPHostReports();
    // The started environment has registered itself as the stack's report target; the assertion
    // also keeps the next line from using a null pointer.
    ASSERT_EQ(reports, &env);
    reports->PostNoAudio(0);
    EXPECT_TRUE(qztest::WaitUntil([&] { return env.noAudio.load() == 0; }));
}

TEST_F(EnvReceiversTest, TheSIPTransportsCopiesReachOnSIPMsg) {
    ASSERT_EQ(QZSIPAPI::GetSIPMessageTap(), &env);
    const std::string options = "OPTIONS sip:x SIP/2.0\r\n\r\n";
    const std::string huge(5000, 'h');
    const uint32_t peer = htonl(0x0A000002); // 10.0.0.2, as the stack keeps it
    const uint32_t local = htonl(0x7F000001);
    // The message of 5000 bytes and the one of 4 go first, so if either were copied it would stand
    // ahead of the good ones and upset the checks below.
    QZSIPAPI::TapSIPMessage(0, peer, 5070, local, 5060, huge.data(), 5000);
    QZSIPAPI::TapSIPMessage(0, peer, 5070, local, 5060, "SIP/", 4);
    QZSIPAPI::TapSIPMessage(0, peer, 5070, local, 5060, options.data(),
                            static_cast<int32_t>(options.size()));
    QZSIPAPI::TapSIPMessage(1, local, 5060, peer, 5070, options.data(),
                            static_cast<int32_t>(options.size()));
    // Waits for at least two, so an extra copy does not make the wait time out and is caught by
    // the exact count instead.
    EXPECT_TRUE(qztest::WaitUntil([&] { return env.Copies().size() >= 2; }));
    const std::vector<SIPCopy> copies = env.Copies();
    ASSERT_EQ(copies.size(), 2u); // too long and too short are not copied
    EXPECT_EQ(copies[0].direction, 0);
    EXPECT_EQ(copies[0].srcIp, "10.0.0.2");
    EXPECT_EQ(copies[0].srcPort, 5070);
    EXPECT_EQ(copies[0].dstIp, "127.0.0.1");
    EXPECT_EQ(copies[0].text, options);
    EXPECT_EQ(copies[1].direction, 1);
    EXPECT_EQ(copies[1].srcIp, ""); // a sent message names no source
    EXPECT_EQ(copies[1].srcPort, 0);
    EXPECT_EQ(copies[1].dstIp, "10.0.0.2");
}

// Nobody drains this environment's queue (it never starts): past the cap
// the oldest copies go, with one log line.
TEST(EnvSIPCopies, AnUndrainedQueueKeepsTheNewestCopies) {
    qztest::LogCapture log;
    RecordingEnv env;
    // Five over the cap, so copies 0 to 4 are pushed out and copy 5 is the oldest left.
    const int32_t posted = RecordingEnv::kMaxQueuedSIPMessages + 5;
    for (int32_t i = 0; i < posted; ++i) {
        const std::string text = "copy " + std::to_string(i);
        ASSERT_TRUE(env.PostSIPMessage(0, "10.0.0.2", 5060, "10.0.0.1", 5060, text.c_str(),
                                       static_cast<int32_t>(text.size())));
    }
    // Five copies were dropped, but the warning came once, not once for each.
    EXPECT_EQ(log.Count(QZAPI::QZ_LOG_WARNING, "SIP message copies are not drained"), 1u);
    // Delivers the queued copies on this thread before returning, so no wait is needed.
    env.ProcessEvents();
    const std::vector<SIPCopy> copies = env.Copies();
    ASSERT_EQ(copies.size(), static_cast<size_t>(RecordingEnv::kMaxQueuedSIPMessages));
    EXPECT_EQ(copies.front().text, "copy 5");
    EXPECT_EQ(copies.back().text, "copy " + std::to_string(posted - 1));
    // Drained: the next copy is delivered on its own.
    ASSERT_TRUE(env.PostSIPMessage(1, "", 0, "10.0.0.2", 5060, "BYE x", 5));
    env.ProcessEvents();
    EXPECT_EQ(env.Copies().back().text, "BYE x");
}

} // namespace
