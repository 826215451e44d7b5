// The environment's start and stop with the engine in this process: a
// scripted tree stands in for the SIP layer (calls dial and connect at once,
// go idle on hang-up), the command server takes a free port (qzsrv.net.port
// 0) and a separate loopback client drives the channels.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "api/CQZAPIEnv.h"
#include "api/QZFrameworkObjects.h"
#include "api/netcmd_transport.h"
#include "api/qz_env_events.h"
#include "base/config.h"
#include "support/LineClient.h"
#include "support/LoopbackPeer.h"
#include "support/PortHolder.h"
#include "support/ScriptedTree.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"
#include "telephony/CQZChannel.h"
#include "telephony/CQZServer.h"

namespace {

using Lines = std::vector<std::string>;

// Starts a whole engine in this process, with a table of create and destroy functions handing it
// scripted objects in place of the SIP layer's. The fixture installs this table and a settings
// file before each of its tests, and the tests then start the environment and drive it through a
// loopback client or its channel records. The table sits at namespace scope, so the pointer given
// to SetFrameworkObjects stays valid across tests. Two plain tests at the end need no running
// engine.
const QZAPI::QZFrameworkObjects kScriptedObjects{qztest::ScriptedTreeObjects::Create,
                                                 qztest::ScriptedTreeObjects::Destroy};

// Counts the timer events of its own queue (drained on the client thread).
class TimerCountingEnv : public QZAPI::CQZAPIEnv {
  public:
    void OnEvent(const QZAPI::TQZEvent& event) override {
        if (event.code == QZAPI::QZ_ENV_EVENT_TIMER)
            timerChannel.store(event.id);
    }
    // Written on the client thread and polled by the test, hence atomic. -1 names no channel, so a
    // wait for channel 1 cannot pass before the event came.
    std::atomic<int32_t> timerChannel{-1};
};

class CQZAPIEnvTest : public ::testing::Test {
  protected:
    // Two channels make 0 and 1 the valid numbers; the tests use 2 and 5 as numbers outside the
    // tree. All of this has to be in place before a test calls Start.
    void SetUp() override {
        qztest::ScriptedShape().channels = 2;
        QZAPI::SetFrameworkObjects(&kScriptedObjects);
        UseSettings("qzsrv.net.port=0\n");
    }
    // Runs after failed tests too, and after tests that already stopped the engine; a repeated
    // Stop simply answers true. The engine stops before its object table is taken away.
    void TearDown() override {
        env.Stop();
        QZAPI::SetFrameworkObjects(nullptr);
    }

    // A configuration file of these lines (with the log in the scratch
    // folder), named as the one to load.
    void UseSettings(const std::string& lines) {
        // The path is the same on each call, so a test that calls this again replaces the settings
        // of SetUp, which works only before Start.
        const std::string file = scratch.File("engine.ini");
        // The log settings are glued on behind the caller's text, so `lines` must end with a line
        // feed or its last setting would run into the log level.
        ASSERT_TRUE(qztest::WriteFileBytes(
            file, lines + "qzsrv.log.level=3\nqzsrv.log.filename=" + LogFile() + "\n"));
        QZAPI::SetConfigString("qzsrv.config.filename", file.c_str());
    }
    std::string LogFile() const { return scratch.File("engine.log"); }

    // GetStatus follows the command as an end mark: its answer closes the exchange and is left out
    // of the result, so an empty list means the command itself answered nothing.
    Lines Ask(qztest::LineClient& client, const std::string& command) {
        return client.Exchange(command, "GetStatus", "Status Begin 0|End 1");
    }

    // Members are destroyed in reverse order, so the environment goes before the folder that holds
    // its log.
    qztest::ScratchDir scratch;
    TimerCountingEnv env;
};

TEST_F(CQZAPIEnvTest, StartedEngineIsDrivenOverLoopbackAndStopsCleanly) {
    ASSERT_TRUE(env.Start());
    EXPECT_EQ(env.GetChannelCount(), 2);
    EXPECT_FALSE(env.Start()); // a second start without a stop

    // With port 0 the system picks the port, so it can be asked for only after Start.
    qztest::LineClient client(QZAPI::GetNetCmdServerPort());
    ASSERT_TRUE(client.Connected());
    EXPECT_EQ(Ask(client, ""), Lines{});
    EXPECT_EQ(Ask(client, "Make CH 0|Callee 100"),
              (Lines{"Dialing CH 0|Caller |Callee 100", "Connected CH 0"}));
    // The description "--" comes back as an empty one.
    EXPECT_EQ(Ask(client, "HangUp CH 0|CODE 0|DESC --"), Lines{"Idle CH 0|CODE 0|DESC "});
    // Handle gives no answer line. Channel 5 lies inside the range 0 to 9 just set but outside the
    // two existing channels, so Make answers an error, while GetStatus still reports 0 to 1.
    EXPECT_EQ(Ask(client, "Handle Begin 0|End 9\nMake CH 5|Callee 100"),
              Lines{"Error CH 5|Reason 100001"});
    // Channel 1 was never dialled, so there is no call to end and no Idle line.
    EXPECT_EQ(Ask(client, "HangUp CH 1"), Lines{"Error CH 1|Reason 100012"});

    EXPECT_TRUE(env.Stop());
    EXPECT_EQ(QZAPI::GetServer(), nullptr);
    EXPECT_EQ(QZAPI::GetObjectFactory(), nullptr);
    EXPECT_EQ(QZAPI::GetNetCmdServerPort(), 0);
    EXPECT_TRUE(client.ClosedByServer());
    EXPECT_TRUE(env.Stop()); // nothing runs any more

    const std::string log = qztest::ReadFileBytes(LogFile());
    // The search text ends at the colon because the port differs from run to run.
    EXPECT_NE(log.find("Engine started: 2 channels, command server on 127.0.0.1:"),
              std::string::npos);
    EXPECT_NE(log.find("Engine stopped"), std::string::npos);
}

TEST_F(CQZAPIEnvTest, RecordsExistWhileTheEngineRuns) {
    EXPECT_EQ(env.GetAPIChannel(0), nullptr);
    ASSERT_TRUE(env.Start());
    EXPECT_EQ(env.GetAPIChannel(-1), nullptr);
    EXPECT_EQ(env.GetAPIChannel(2), nullptr);
    QZAPI::QZAPI_Channel* record = env.GetAPIChannel(1);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->m_nChannel, 1);
    EXPECT_EQ(record->m_pEnv, &env);
    EXPECT_EQ(env.CountBusyChannels(), 0);

    // The user timer reaches the environment's queue with the channel.
    ASSERT_TRUE(record->StartTimer(5));
    // OnEvent stores the event's id, which is the channel number, from another thread; the test
    // has to wait for it.
    EXPECT_TRUE(qztest::WaitUntil([&] { return env.timerChannel.load() == 1; }));

    // Reserving makes a record busy; stopping releases it without a wait.
    ASSERT_TRUE(record->Reserve());
    EXPECT_EQ(env.CountBusyChannels(), 1);
    // The record is still reserved here, so a Stop that waited for busy channels to be released
    // would exceed the second.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(env.Stop());
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
    EXPECT_EQ(env.GetAPIChannel(1), nullptr);
}

TEST_F(CQZAPIEnvTest, StartOnATakenPortFailsAndTellsTheStrangerNothing) {
    qztest::LogCapture log;
    qztest::PortHolder stranger;
    // Replaces port 0 with one that another listener already holds.
    UseSettings("qzsrv.net.port=" + std::to_string(stranger.Port()) + "\n");

    EXPECT_FALSE(env.Start());
    // Watches the foreign listener for 700 ms: after the failed start the environment's own client
    // must not have connected to whoever owns the port.
    EXPECT_FALSE(stranger.SawConnection(std::chrono::milliseconds(700)));
    EXPECT_GE(log.Count(QZAPI::QZ_LOG_ERROR, "Cannot start the command server"), 1u);
    EXPECT_TRUE(env.Stop());
    EXPECT_EQ(QZAPI::GetServer(), nullptr);
}

TEST_F(CQZAPIEnvTest, ConfigurationFileIsFoundInTheCurrentFolderLast) {
    // The process id keeps the name from matching a file in a folder searched earlier, or that of
    // a parallel run.
    const std::string name = "env-search-" + std::to_string(::getpid()) + ".ini";
    ASSERT_TRUE(qztest::WriteFileBytes(scratch.File(name), "qzsrv.test.search.key=found\n"));
    QZAPI::SetConfigString("qzsrv.config.filename", name.c_str());
    // The current folder belongs to the whole process, so it is saved and put back. The check
    // between the two chdir calls is an EXPECT, which lets the way back run even when loading
    // fails.
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(scratch.Path().c_str()), 0);
    EXPECT_TRUE(env.LoadConfigFile());
    ASSERT_EQ(::chdir(previous), 0);
    EXPECT_EQ(QZAPI::GetConfigString("qzsrv.test.search.key", ""), "found");

    QZAPI::SetConfigString("qzsrv.config.filename", "no-such-file-anywhere.ini");
    EXPECT_FALSE(env.LoadConfigFile());
    QZAPI::SetConfigString("qzsrv.config.filename", scratch.File(name).c_str());
    EXPECT_TRUE(env.LoadConfigFile());
}

TEST(EnvFactory, ChannelsGetTheirAttributeWordAndUnknownTypesNothing) {
    // The SIP layer's objects serve: SIP channels, no generic ones.
    QZAPI::CQZObject* object = QZAPI::EnvFactoryCreate(QZAPI::QZ_OBJECT_SIP_CHANNEL);
    // A wrong type gives null here and fails the next check instead of being used as a channel.
    auto* channel = dynamic_cast<QZAPI::CQZChannel*>(object);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->GetAttributes(), 15u);
    QZAPI::EnvFactoryDestroy(QZAPI::QZ_OBJECT_SIP_CHANNEL, object);
    EXPECT_EQ(QZAPI::EnvFactoryCreate(QZAPI::QZ_OBJECT_CHANNEL), nullptr);
    EXPECT_EQ(QZAPI::EnvFactoryCreate(99), nullptr);
}

TEST(GetAPIEnv, NamesTheLatestEnvironmentUntilItGoes) {
    EXPECT_EQ(QZAPI::GetAPIEnv(), nullptr);
    // On the heap, so the older environment can go while the newer one lives. Its destructor must
    // leave the global pointer alone, since that already names the second.
    auto first = std::make_unique<QZAPI::CQZAPIEnv>();
    QZAPI::CQZAPIEnv second;
    EXPECT_EQ(QZAPI::GetAPIEnv(), &second);
    first.reset();
    EXPECT_EQ(QZAPI::GetAPIEnv(), &second);
    EXPECT_EQ(QZAPI::GetGlobalEventInterface(), &second);
}

} // namespace
