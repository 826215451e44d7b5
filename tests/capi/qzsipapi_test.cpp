// The C interface without a running engine: the neutral answers without an
// environment, scripted event lines reaching the host's callbacks with
// their arguments (and nothing for an unset entry), the text utilities and
// their per-thread buffers, and the id-named ring buffers and timers. The
// engine itself is driven from C and Python against sipp (capi_hosts.py).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/CQZAPIEnv.h"
#include "api/handleClientCmd.h"
#include "base/CTimerThread.h"
#include "capi/CQZAPIEnvWrapper.h"
#include "include/qzsip/qzsipapi.h"

namespace {

// Exercises the C interface at three levels: with no environment at all, with a wrapper but no
// engine, and through helpers that need neither. The host callbacks are plain function pointers
// that cannot capture, so they report through the global g_calls, guarded by this mutex. Record
// appends to the list and TakeCalls empties it, which lets a test compare exactly what one batch
// of event lines caused. WithWrapper creates the wrapper before each of its tests and destroys it
// afterwards, so the tests without an environment find none.
std::mutex g_callsMutex;
std::vector<std::string> g_calls;

void Record(std::string call) {
    std::lock_guard lock(g_callsMutex);
    g_calls.push_back(std::move(call));
}

// Swaps in an empty list under the lock, so each check sees only the calls made since the previous
// take.
std::vector<std::string> TakeCalls() {
    std::lock_guard lock(g_callsMutex);
    return std::exchange(g_calls, {});
}

// Drops calls left by an earlier test before creating the wrapper. A test that destroys the
// wrapper itself should create it again, as OneEnvironmentPerProcess does.
class WithWrapper : public ::testing::Test {
  protected:
    void SetUp() override {
        TakeCalls();
        ASSERT_EQ(QZAPI_CreateGlobalEnvWrapper(), 1);
    }
    void TearDown() override { QZAPI_DestroyGlobalEnvWrapper(); }
};

TEST(QZAPINoEnvironment, EveryFunctionAnswersItsNeutralValue) {
    // An environment left over in the process would answer instead of the neutral defaults, so the
    // test stops here if there is one.
    ASSERT_EQ(QZAPI::GetAPIEnv(), nullptr);
    EXPECT_EQ(QZAPI_Start(), 0);
    EXPECT_EQ(QZAPI_Stop(), 0);
    EXPECT_EQ(QZAPI_SetWindowHandle(7), 0);
    // The unary plus turns a captureless lambda into the plain function pointer that a C interface
    // takes.
    EXPECT_EQ(QZAPI_Set_On_RecvConnected(+[](int32_t) {}), 0);
    EXPECT_EQ(QZAPI_SendAnswer(0), 0);
    EXPECT_EQ(QZAPI_SendMakeEx(0, "a", "b", "", "", "n", "p", "", 0), 0);
    EXPECT_EQ(QZAPI_GetTotalChannelNumber(), 0);
    EXPECT_EQ(QZAPI_GetChanStatus(0), 0);
    EXPECT_STREQ(QZAPI_GetChanCallerNum(0), "");
    EXPECT_EQ(QZAPI_SetChanReserved(0, 1), 0);
    EXPECT_EQ(QZAPI_GetDetectedNATType(), -1);
    EXPECT_EQ(QZAPI_GetLocalSIPPort(), 0);
    EXPECT_STREQ(QZAPI_GetAppName(), "");
    EXPECT_STREQ(QZAPI_GetStartFailure(), "");
    EXPECT_EQ(QZAPI_SIPAccountAdd("a", "b", "c", "", "", "", 60, 1, 1, 30, 1), 0u);
    EXPECT_EQ(QZAPI_SIPAccountIndex(1), -1);
    EXPECT_EQ(QZAPI_ProxySetUserInfo(0, "u", "p", 0, 60, "", "", "", 0, "", 0), 0);
    EXPECT_EQ(QZAPI_SetChanConferenceGroupMask(0, 1), 0);
    EXPECT_STREQ(QZAPI_SIPAccountGet(0, 1), "");
    // Preset to a value no neutral answer uses, so the check below shows that a failed query
    // leaves the out parameter alone.
    int32_t value = 99;
    EXPECT_EQ(QZAPI_GetChanUserData(0, 0, &value), 0);
    EXPECT_EQ(value, 99);
    // Nothing is played or joined, so nothing answers done.
    EXPECT_EQ(QZAPI_PlayBusySound(), 0);
    EXPECT_EQ(QZAPI_StopSound(), 0);
    EXPECT_EQ(QZAPI_SetChanInConf(1, 0, 1), 0);
    EXPECT_EQ(QZAPI_GetRenderDeviceCount(), 0);
    EXPECT_EQ(QZAPI_GetChanAudioCodec(0), -1);
    EXPECT_EQ(QZAPI_GetConfIndex(1), -1);
    EXPECT_STREQ(QZAPI_GetChanCallToTag(0), "");
}

// Without a running engine there is no call to ask about: the environment's
// neutral answers come through, never a made-up result.
TEST_F(WithWrapper, WithoutAnEngineCallQueriesAnswerNeutrally) {
    EXPECT_EQ(QZAPI_GetChanAudioCodec(0), -1);
    EXPECT_EQ(QZAPI_SetChanAudioCodec(0, 8), 0);
    EXPECT_EQ(QZAPI_GetPeerSIPIPPort(0), 0);
    EXPECT_STREQ(QZAPI_GetChanCallID(0), "");
    EXPECT_STREQ(QZAPI_GetChanAudioRecordFileName(0), "");
    EXPECT_EQ(QZAPI_SetChanCallExtraSIPHeader(0, "X-A: 1"), 0);
    EXPECT_EQ(QZAPI_SetMicVolume(0.5), 0); // no mixer control opened
    EXPECT_EQ(QZAPI_GetMicVolume(), 0.0);
    EXPECT_EQ(QZAPI_CreateConf(), 0);
    EXPECT_EQ(QZAPI_GetConfIndex(1), -1);
    EXPECT_EQ(QZAPI_SetVideoResolution(640, 480), 0);
}

TEST_F(WithWrapper, OneEnvironmentPerProcess) {
    QZAPI::CQZAPIEnvWrapper* first = QZAPI::GetGlobalEnvWrapper();
    EXPECT_EQ(QZAPI::GetAPIEnv(), first);
    // A second create succeeds but keeps the existing object, so pointers to the wrapper stay
    // valid.
    EXPECT_EQ(QZAPI_CreateGlobalEnvWrapper(), 1);
    EXPECT_EQ(QZAPI::GetGlobalEnvWrapper(), first);
    QZAPI_DestroyGlobalEnvWrapper();
    EXPECT_EQ(QZAPI::GetAPIEnv(), nullptr);
    // With the wrapper gone there is nowhere to keep a callback, so the setter answers 0.
    EXPECT_EQ(QZAPI_Set_On_RecvIdle(nullptr), 0);
    // Not beside another environment either.
    {
        // Constructing a plain environment takes the one place in the process, and the wrapper is
        // refused until this scope ends.
        QZAPI::CQZAPIEnv other;
        EXPECT_EQ(QZAPI_CreateGlobalEnvWrapper(), 0);
    }
    // Works again once the other environment is destroyed, and leaves a wrapper for TearDown.
    EXPECT_EQ(QZAPI_CreateGlobalEnvWrapper(), 1);
}

TEST_F(WithWrapper, EventLinesReachTheirCallbacksInOrder) {
    QZAPI_Set_On_RecvOffered(+[](int32_t ch, const char* caller, const char* callee,
                                 const char* dest, const char* via, const char* ip,
                                 int32_t port) {
        Record("Offered " + std::to_string(ch) + " " + caller + " " + callee + " " + dest + " " +
               via + " " + ip + " " + std::to_string(port));
    });
    QZAPI_Set_On_RecvConnected(+[](int32_t ch) { Record("Connected " + std::to_string(ch)); });
    QZAPI_Set_On_RecvIdle(+[](int32_t ch, int32_t code, const char* text) {
        Record("Idle " + std::to_string(ch) + " " + std::to_string(code) + " " + text);
    });
    QZAPI_Set_On_RecvDTMFKeyDown(+[](int32_t ch, int32_t key, uint32_t ticks) {
        Record("KeyDown " + std::to_string(ch) + " " + std::to_string(key) + " " +
               std::to_string(ticks));
    });
    QZAPI_Set_On_RecvAudioStatus(+[](int32_t ch, int32_t resource, int32_t status,
                                     uint32_t bytes) {
        Record("AudioStatus " + std::to_string(ch) + " " + std::to_string(resource) + " " +
               std::to_string(status) + " " + std::to_string(bytes));
    });
    QZAPI_Set_On_RecvConfAudioPlayDone(+[](int32_t room, int32_t reason, const char* digits) {
        Record("ConfPlayDone " + std::to_string(room) + " " + std::to_string(reason) + " " +
               digits);
    });

    // Each line is an event name followed by key and value pairs split by '|'. The value
    // 4294967295 is the largest unsigned 32-bit number and would not survive a signed parse. The
    // AudioPlayDone line with DSP 1 is expected at the conference callback, with its CH value 2 as
    // the room.
    const char* lines[] = {
        "Offered CH 1|Caller a|Callee b|DestAddr d|ViaAddr v|IP 10.0.0.1|Port 65000",
        "Ringing CH 1", // no callback set: nothing
        "Connected CH 1",
        "DTMFKeyDown CH 1|Key 53|Ticks 4294967295",
        "AudioStatus DSP 0|CH 1|RESOURCE 2|Status 1|BytesDone 4294967295",
        "AudioPlayDone DSP 1|CH 2|Reason 1|DTMF 12",
        "Idle CH 1|CODE 486|DESC Busy Here",
    };
    // A line counts as handled even when its callback is unset: seven lines all answer true but
    // leave six recorded calls.
    for (const char* line : lines)
        EXPECT_TRUE(QZAPI::handleClientCmd(line)) << line;
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{
                               "Offered 1 a b d v 10.0.0.1 65000",
                               "Connected 1",
                               "KeyDown 1 53 4294967295",
                               "AudioStatus 1 2 1 4294967295",
                               "ConfPlayDone 2 1 12",
                               "Idle 1 486 Busy Here",
                           }));

    // A removed entry is not called any more.
    QZAPI_Set_On_RecvConnected(nullptr);
    // The line is still accepted after the removal; only the call to the host is gone.
    EXPECT_TRUE(QZAPI::handleClientCmd("Connected CH 1"));
    EXPECT_TRUE(TakeCalls().empty());
}

// The host sets and removes a callback while event lines arrive on another
// thread: each line calls the entry as it stands, never a torn one.
TEST_F(WithWrapper, CallbacksChangeWhileLinesArrive) {
    // Static because a captureless lambda can reach it only that way, and reset below because it
    // keeps its value if the test runs again in one process.
    static std::atomic<int> calls{0};
    calls = 0;
    std::atomic<bool> done{false};
    std::thread lines([&] {
        for (int i = 0; i < 2000; ++i)
            QZAPI::handleClientCmd("Ringing CH 0");
        done = true;
    });
    // No count is checked in this loop, since how many lines meet a set entry depends on
    // scheduling.
    while (!done) {
        QZAPI_Set_On_RecvRinging(+[](int32_t) { ++calls; });
        QZAPI_Set_On_RecvRinging(nullptr);
    }
    // The thread must be finished before the counter is sampled, or its last lines could still
    // change it.
    lines.join();
    QZAPI_Set_On_RecvRinging(+[](int32_t) { ++calls; });
    const int before = calls;
    QZAPI::handleClientCmd("Ringing CH 0");
    // The count is read straight after the line is handled, so the callback has to run inside
    // handleClientCmd and not later on another thread.
    EXPECT_EQ(calls, before + 1);
}

TEST_F(WithWrapper, ProxyRegistrationReachesItsCallbackWithEveryField) {
    QZAPI_Set_On_ProxyUserRegistered(
        +[](int32_t proxy, const char* user, int64_t regTime, int32_t expires,
            const char* contact, const char* mapped, const char* agent, int32_t nat,
            const char* from, const char* to, const char* ip, int32_t port) {
            Record(std::to_string(proxy) + " " + user + " " + std::to_string(regTime) + " " +
                   std::to_string(expires) + " " + contact + " " + mapped + " " + agent + " " +
                   std::to_string(nat) + " " + from + " " + to + " " + ip + " " +
                   std::to_string(port));
        });
    QZSIPAPI::ProxyRegistration registration;
    registration.user = "alice";
    // 4102444800 is above 4294967295 / 2, so a signed 32-bit field anywhere on the way would
    // change it.
    registration.regTime = 4102444800; // 2100-01-01: past 32 bits
    registration.expires = 3600;
    registration.contact = "sip:alice@10.0.0.2";
    registration.mappedContact = "sip:alice@192.0.2.1";
    registration.userAgent = "ua";
    registration.natType = 2;
    registration.from = "f";
    registration.to = "t";
    registration.sourceAddress = "192.0.2.1";
    registration.sourcePort = 5070;
    // Calls the wrapper's handler directly with a filled structure, with no event line to parse in
    // between.
    QZAPI::GetGlobalEnvWrapper()->On_ProxyUserRegistered(1, registration);
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{
                               "1 alice 4102444800 3600 sip:alice@10.0.0.2 sip:alice@192.0.2.1 "
                               "ua 2 f t 192.0.2.1 5070"}));
}

TEST(QZAPITexts, SIPAddressParts) {
    // Display name, angle brackets and URI parameter are all present, so each part must be cut out
    // of its surroundings. Part 1 is the user, 2 the host and 3 the port; 4 yields nothing here.
    const char* address = "\"Bob\" <sip:bob@192.0.2.5:5070;transport=udp>";
    EXPECT_STREQ(QZAPI_GetSIPAddressPart(1, address), "bob");
    EXPECT_STREQ(QZAPI_GetSIPAddressPart(2, address), "192.0.2.5");
    EXPECT_STREQ(QZAPI_GetSIPAddressPart(3, address), "5070");
    EXPECT_STREQ(QZAPI_GetSIPAddressPart(4, address), "");
    // A missing port stays empty; no default port is filled in.
    EXPECT_STREQ(QZAPI_GetSIPAddressPart(3, "sip:bob@192.0.2.5"), "");
    EXPECT_STREQ(QZAPI_GetSIPAddressPart(1, nullptr), "");
    // A text past the 254 characters looked at is cut, not overrun.
    const std::string longUser = "sip:" + std::string(400, 'u') + "@h";
    // Of the 254 characters looked at, "sip:" takes 4, which leaves 250 of the 400 user
    // characters.
    EXPECT_EQ(std::string(QZAPI_GetSIPAddressPart(1, longUser.c_str())).size(), 250u);
}

// Daylight saving is the C library's to decide: a winter date read back in a
// zone that has it is not an hour off.
TEST(QZAPITexts, TimeRoundTripInWinterAndSummer) {
    const char* saved = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer from getenv. After this, saved serves only
    // to tell an unset variable from an empty one.
    const std::string previous = saved != nullptr ? saved : "";
    setenv("TZ", "Europe/Berlin", 1);
    // Makes the C library take up the changed zone. The call at the end does the same for the
    // restored one, so later tests are not left in Berlin time.
    tzset();
    // The last date lies past 2147483647 seconds, reached on 2038-01-19, so it needs a 64-bit
    // time.
    for (const char* text : {"2024-01-15 12:00:00", "2024-07-15 12:00:00", "2038-01-20 03:14:08"}) {
        const int64_t seconds = QZAPI_TextToTime(text);
        EXPECT_STREQ(QZAPI_TimeToText(seconds), text);
    }
    EXPECT_EQ(QZAPI_TextToTime("2024-01-15 12:00:00"), 1705316400); // 11:00 UTC
    EXPECT_EQ(QZAPI_TextToTime("2024-07-15 12:00:00"), 1721037600); // 10:00 UTC
    EXPECT_EQ(QZAPI_TextToTime("15.01.2024"), -1);
    EXPECT_EQ(QZAPI_TextToTime(nullptr), -1);
    if (saved != nullptr)
        setenv("TZ", previous.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(QZAPITexts, EachThreadKeepsItsOwnAnswer) {
    // Keeps the raw pointer into this thread's buffer; another call on this thread could overwrite
    // it.
    const char* mine = QZAPI_GetSIPAddressPart(1, "sip:main@h");
    std::string theirs;
    std::thread other([&] {
        // Copied into a string at once, because the buffer belongs to a thread that is about to
        // end.
        theirs = QZAPI_GetSIPAddressPart(1, "sip:other@h");
        // Repeated calls overwrite the other thread's buffer many times, so a shared one would
        // show up as a changed answer in mine.
        for (int i = 0; i < 1000; ++i)
            QZAPI_GetSIPAddressPart(2, "sip:x@somewhere-else");
    });
    other.join();
    EXPECT_STREQ(mine, "main");
    EXPECT_EQ(theirs, "other");
}

TEST(QZAPIHandles, RingBuffersByIdAndStaleIdsFindNothing) {
    const int32_t buffer = QZAPI_RTMB_Create(1);
    ASSERT_GT(buffer, 0);
    const char data[] = "0123456789";
    EXPECT_EQ(QZAPI_RTMB_Write(buffer, data, 10), 10);
    EXPECT_EQ(QZAPI_RTMB_GetDataLen(buffer), 10);
    char out[16] = {};
    // Asking for 11 of the 10 bytes held takes none of them, which is why the next read still
    // starts at "0123".
    EXPECT_EQ(QZAPI_RTMB_Read(buffer, out, 11), 0); // all or nothing
    EXPECT_EQ(QZAPI_RTMB_Read(buffer, out, 4), 4);
    EXPECT_EQ(std::string(out, 4), "0123");
    QZAPI_RTMB_Reset(buffer);
    EXPECT_EQ(QZAPI_RTMB_GetDataLen(buffer), 0);
    QZAPI_RTMB_Destroy(buffer);
    // Covers a destroyed id, zero, a negative number and one never handed out. Destroying any of
    // them must do nothing.
    for (const int32_t stale : {buffer, 0, -1, 12345}) {
        EXPECT_EQ(QZAPI_RTMB_Write(stale, data, 4), 0);
        EXPECT_EQ(QZAPI_RTMB_GetDataLen(stale), 0);
        QZAPI_RTMB_Destroy(stale);
    }
    EXPECT_NE(QZAPI_RTMB_Create(0), buffer); // ids are not reused at once
}

TEST(QZAPIHandles, TimersFireOnTheTimerThreadUntilDestroyed) {
    if (QZAPI::GetTimerThread() == nullptr)
        GTEST_SKIP() << "no timer thread in this process";
    static std::atomic<int> fired{0};
    fired = 0;
    // The callback counts only when both the context pointer and the number 7 arrive unchanged, so
    // a mix-up appears as missing shots.
    const int32_t timer = QZAPI_TIMER_Create(
        7, +[](void* context, int32_t number, uint32_t) {
            if (context == &fired && number == 7)
                ++fired;
        },
        &fired);
    ASSERT_GT(timer, 0);
    // Asks for three shots at interval 5; the third should end the series by itself.
    ASSERT_EQ(QZAPI_TIMER_Start(timer, 5, 3), 1);
    // Stops as soon as the third shot is counted and waits at most 200 times 10 ms, about 2
    // seconds.
    for (int i = 0; i < 200 && fired < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(fired, 3);
    EXPECT_EQ(QZAPI_TIMER_Destroy(timer), 1);
    EXPECT_EQ(QZAPI_TIMER_Destroy(timer), 0);
    // A destroyed timer cannot be started again through its old id.
    EXPECT_EQ(QZAPI_TIMER_Start(timer, 5, 1), 0);
}

} // namespace
