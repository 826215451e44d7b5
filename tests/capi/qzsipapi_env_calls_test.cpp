// The environment's engine callbacks and direct answers through the C
// interface: each engine callback reaches the host's entry with every
// argument after the environment's own handling, a new proxied call takes
// the host's routing answer from the buffer it writes, and the sound card's
// devices, volumes and sounds answer what the environment sees (fakes in
// memory stand in for the card).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "capi/CQZAPIEnvWrapper.h"
#include "include/qzsip/qzsipapi.h"
#include "platform/mixer_memory.h"
#include "platform/sound_device_memory.h"
#include "platform/sound_player.h"
#include "sip/CQZSIPProxyReports.h"

namespace {

// Raises engine events on the environment and checks what the host's C callbacks receive, then
// asks the C interface about sound devices, volumes and sounds. The callbacks are plain functions
// without state of their own, so they write a line to this shared log, which the mutex guards and
// the tests empty to compare. The fixture gives each test a new environment, so callbacks set by
// one test do not reach the next. Fakes that tests plug in are locals, and the order in which they
// are detached matters.
std::mutex g_callsMutex;
std::vector<std::string> g_calls;

// The lock lets callbacks record from whatever thread raises them; the line is passed by value and
// moved into the log.
void Record(std::string call) {
    std::lock_guard lock(g_callsMutex);
    g_calls.push_back(std::move(call));
}

// Hands over the log and leaves it empty in one step under the lock, so the next comparison sees
// only the calls made after this one.
std::vector<std::string> TakeCalls() {
    std::lock_guard lock(g_callsMutex);
    return std::exchange(g_calls, {});
}

// Takes 64 bits so that both the 32-bit arguments and the 64-bit times print whole.
std::string N(int64_t value) { return std::to_string(value); }

// Owns the environment for the length of one test. The env pointer is only borrowed from the
// global one and must not be used after TearDown destroys it.
class EnvCalls : public ::testing::Test {
  protected:
    void SetUp() override {
        // The log is global and outlives a test, so leftovers are dropped before anything is
        // checked.
        TakeCalls();
        // A fatal failure here keeps the test body from running with a null env.
        ASSERT_EQ(QZAPI_CreateGlobalEnvWrapper(), 1);
        env = QZAPI::GetGlobalEnvWrapper();
    }
    void TearDown() override { QZAPI_DestroyGlobalEnvWrapper(); }
    QZAPI::CQZAPIEnvWrapper* env = nullptr;
};

// One row of the callback table: install sets the host's callback, raise makes the environment
// report the event, and expected is the single line that the callback should then record.
struct EngineCallbackCase {
    const char* name;
    std::function<void()> install;
    std::function<void(QZAPI::CQZAPIEnvWrapper&)> raise;
    std::string expected;
};

TEST_F(EnvCalls, EngineCallbacksReachTheHostWithEveryArgument) {
    // Static storage lets the callbacks name this variable without capturing it. A lambda with a
    // capture could not become the plain function pointer that the C interface takes.
    static int reserved = 0;
    const std::vector<EngineCallbackCase> cases = {
        {"RecvTimer", [] { QZAPI_Set_On_RecvTimer(+[](int32_t ch) { Record("timer " + N(ch)); }); },
         [](auto& e) { e.On_RecvTimer(3); }, "timer 3"},
        {"DetectHumanVoiceDone",
         [] {
             QZAPI_Set_On_DetectHumanVoiceDone(
                 +[](int32_t ch, int32_t result) { Record("human " + N(ch) + " " + N(result)); });
         },
         [](auto& e) { e.On_DetectHumanVoiceDone(2, -2); }, "human 2 -2"},
        {"RecvNoAudio",
         [] {
             QZAPI_Set_On_RecvNoAudio(+[](int32_t ch, void* word) {
                 // Compares the address and not the content: the host must get the very pointer
                 // that the engine passed.
                 Record("noaudio " + N(ch) + (word == &reserved ? " word" : " other"));
             });
         },
         [](auto& e) { e.On_RecvNoAudio(1, &reserved); }, "noaudio 1 word"},
        {"SIPMsg",
         [] {
             QZAPI_Set_On_SIPMsg(+[](int32_t dir, const char* src, int32_t srcPort, const char* dst,
                                     int32_t dstPort, const char* text, int32_t length) {
                 // The text is built from the length argument, so a wrong length would show up in
                 // the line; "OPTIONS x" has 9 characters.
                 Record("sip " + N(dir) + " " + src + ":" + N(srcPort) + " " + dst + ":" +
                        N(dstPort) + " " + std::string(text, static_cast<size_t>(length)));
             });
         },
         // Ports past 32767 stay positive in the host's 32-bit integers.
         [](auto& e) { e.On_SIPMsg(0, "192.0.2.7", 65000, "127.0.0.1", 5060, "OPTIONS x", 9); },
         "sip 0 192.0.2.7:65000 127.0.0.1:5060 OPTIONS x"},
        {"ProxyUserSubscribed",
         [] {
             QZAPI_Set_On_ProxyUserSubscribed(
                 +[](int32_t proxy, const char* from, const char* to, const char* uri,
                     const char* via, const char* callId, const char* ip, int32_t port) {
                     // The arguments carry different values, so two strings swapped on the way
                     // would change the recorded line.
                     Record("subscribed " + N(proxy) + " " + from + " " + to + " " + uri + " " +
                            via + " " + callId + " " + ip + " " + N(port));
                 });
         },
         [](auto& e) { e.On_ProxyUserSubscribed(0, "f", "t", "u", "v", "id", "10.1.1.1", 40000); },
         "subscribed 0 f t u v id 10.1.1.1 40000"},
        {"ProxyCallTransaction",
         [] {
             QZAPI_Set_On_ProxyCallTransaction(
                 +[](int32_t proxy, int32_t session, const char* from, const char* to,
                     const char* uri, const char* via, const char* contact, int64_t begin,
                     int64_t end, int32_t status, int32_t result, const char* text) {
                     Record("transaction " + N(proxy) + " " + N(session) + " " + from + " " + to +
                            " " + uri + " " + via + " " + contact + " " + N(begin) + " " + N(end) +
                            " " + N(status) + " " + N(result) + " " + text);
                 });
         },
         // Times past 32 bits (2100) come through whole.
         [](auto& e) {
             // A signed 32-bit integer ends at 2147483647, so these times would be damaged if any
             // step on the way narrowed them.
             e.On_ProxyCallTransaction(1, 7, "f", "t", "u", "v", "c", 4102444800, 4102444860, 200,
                                       0, "OK");
         },
         "transaction 1 7 f t u v c 4102444800 4102444860 200 0 OK"},
        {"ProxyCallSessionStatus",
         [] {
             QZAPI_Set_On_ProxyCallSessionStatus(+[](int32_t proxy, int32_t session, int64_t begin,
                                                     int64_t end, int32_t status, const char* from,
                                                     const char* to, const char* uri,
                                                     const char* via, const char* contact) {
                 // Here the times and the status come ahead of the parties, unlike in the
                 // transaction callback, where they follow the contact.
                 Record("session " + N(proxy) + " " + N(session) + " " + N(begin) + " " + N(end) +
                        " " + N(status) + " " + from + " " + to + " " + uri + " " + via + " " +
                        contact);
             });
         },
         [](auto& e) {
             e.On_ProxyCallSessionStatus(2, 9, 10, 4102444800, 3, "f", "t", "u", "v", "c");
         },
         "session 2 9 10 4102444800 3 f t u v c"},
    };
    // The rows share one environment and callbacks stay installed. The check before install still
    // holds, because a row raises only its own event.
    for (const auto& c : cases) {
        c.raise(*env); // nothing set yet: nothing called
        EXPECT_TRUE(TakeCalls().empty()) << c.name;
        c.install();
        c.raise(*env);
        // Comparing with a one-element list also proves that the callback ran exactly once.
        EXPECT_EQ(TakeCalls(), std::vector<std::string>{c.expected}) << c.name;
    }
}

// The host's routing answer: the buffer starts with the environment's own
// ("channel"), so a host that writes nothing leaves it; an answer that fills
// the buffer without a terminator is cut, never read past.
TEST_F(EnvCalls, NewProxyCallSessionTakesTheHostsAnswerFromOurBuffer) {
    // Asks with the same arguments every time, so only the installed callback can change the
    // answer. The final true reaches the host as credit 1.
    auto ask = [this] {
        return env->On_ProxyNewCallSession(1, 4, 77, "f", "t", "sip:u@h", "v", "192.0.2.1", 5070,
                                           true);
    };
    EXPECT_EQ(ask(), "channel"); // no callback

    QZAPI_Set_On_ProxyNewCallSession(+[](int32_t proxy, int32_t session, int32_t message,
                                         const char* from, const char*, const char* uri,
                                         const char*, const char* ip, int32_t port, int32_t credit,
                                         char* answer, int32_t size) {
        // The buffer is recorded before it is overwritten, which is how "channel" appears at the
        // end of the expected line.
        Record(N(proxy) + " " + N(session) + " " + N(message) + " " + from + " " + uri + " " + ip +
               " " + N(port) + " " + N(credit) + " " + N(size) + " " + answer);
        // strncpy fills the rest of the buffer with zeros, so nothing of the earlier text remains
        // after a shorter answer.
        std::strncpy(answer, "unauthorized", static_cast<size_t>(size));
    });
    EXPECT_EQ(ask(), "unauthorized");
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"1 4 77 f sip:u@h 192.0.2.1 5070 1 " +
                                                    N(QZAPI::CQZAPIEnvWrapper::kRoutingAnswerSize) +
                                                    " channel"});

    // Setting a callback replaces the previous one. Getting "channel" again shows that the buffer
    // is prepared anew for each question and does not keep "unauthorized".
    QZAPI_Set_On_ProxyNewCallSession(+[](int32_t, int32_t, int32_t, const char*, const char*,
                                         const char*, const char*, const char*, int32_t, int32_t,
                                         char*, int32_t) {});
    EXPECT_EQ(ask(), "channel");

    QZAPI_Set_On_ProxyNewCallSession(
        +[](int32_t, int32_t, int32_t, const char*, const char*, const char*, const char*,
            const char*, int32_t, int32_t, char* answer,
            int32_t size) { std::memset(answer, 'a', static_cast<size_t>(size)); });
    // With every byte set to 'a', the last one is given up for the terminator, which leaves one
    // character less than the buffer's size.
    EXPECT_EQ(ask(), std::string(QZAPI::CQZAPIEnvWrapper::kRoutingAnswerSize - 1, 'a'));
}

// The proxy reports to the environment in its own terms; the host hears
// them through the flat callbacks and routes the call with its answer.
TEST_F(EnvCalls, TheProxysReportsReachTheHost) {
    QZSIPAPI::CQZSIPProxyReports* reports = QZSIPAPI::GetSIPProxyReports();
    // The environment is itself the receiver of the proxy's reports. The check is fatal because
    // the calls below go through this pointer.
    ASSERT_EQ(reports, env);
    QZSIPAPI::ProxyCallParties call;
    call.sessionId = 12;
    call.from = "<sip:alice@example.com>;tag=a";
    call.to = "<sip:bob@example.com>";
    call.requestUri = "sip:bob@example.com";
    call.via = "192.0.2.1:5070";
    call.sourceAddress = "192.0.2.1";
    call.sourcePort = 5070;
    call.realContact = "sip:bob@192.0.2.9";
    call.beginTime = 4102444800;
    call.endTime = 4102444830;
    // No callback is set yet, so the environment's own answer comes back and nothing is logged;
    // the list at the end therefore starts with the second question.
    EXPECT_EQ(reports->On_ProxyNewCallSession(1, call, false), "channel");

    QZAPI_Set_On_ProxyNewCallSession(+[](int32_t proxy, int32_t session, int32_t message,
                                         const char* from, const char* to, const char* uri,
                                         const char* via, const char* ip, int32_t port,
                                         int32_t credit, char* answer, int32_t size) {
        // This route supplies no message number, so the host sees 0 there, while the session
        // number 12 comes from the call's own record.
        Record("new " + N(proxy) + " " + N(session) + " " + N(message) + " " + from + " " + to +
               " " + uri + " " + via + " " + ip + " " + N(port) + " " + N(credit));
        std::strncpy(answer, "sip:carol@192.0.2.3", static_cast<size_t>(size));
    });
    QZAPI_Set_On_ProxyCallSessionStatus(+[](int32_t proxy, int32_t session, int64_t begin,
                                            int64_t end, int32_t status, const char*,
                                            const char*, const char*, const char*,
                                            const char* contact) {
        // Both times and the contact are taken from the call record; only the proxy number and the
        // status are passed beside it.
        Record("status " + N(proxy) + " " + N(session) + " " + N(begin) + " " + N(end) + " " +
               N(status) + " " + contact);
    });
    QZAPI_Set_On_ProxyCallTransaction(+[](int32_t proxy, int32_t session, const char*,
                                          const char*, const char*, const char*, const char*,
                                          int64_t, int64_t end, int32_t status, int32_t result,
                                          const char* text) {
        Record("transaction " + N(proxy) + " " + N(session) + " " + N(end) + " " + N(status) +
               " " + N(result) + " " + text);
    });
    EXPECT_EQ(reports->On_ProxyNewCallSession(1, call, true), "sip:carol@192.0.2.3");
    reports->On_ProxyCallSessionStatus(1, call, 3);
    // 4 is the status and 486 the result, and they must reach the host in that order.
    reports->On_ProxyCallTransaction(1, call, 4, 486, "Busy Here");
    // The list also fixes the order of the three reports. The outer parentheses are needed because
    // the macro would otherwise split its arguments at the commas inside the braces.
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{
                               "new 1 12 0 <sip:alice@example.com>;tag=a <sip:bob@example.com> "
                               "sip:bob@example.com 192.0.2.1:5070 192.0.2.1 5070 1",
                               "status 1 12 4102444800 4102444830 3 sip:bob@192.0.2.9",
                               "transaction 1 12 4102444830 4 486 Busy Here",
                           }));
}

TEST_F(EnvCalls, SoundDevicesAndMixerAsTheEnvironmentSeesThem) {
    qzplat::MemorySoundSystem devices;
    // The primary playback device is placed second, so an answer that simply favoured index 0
    // would fail.
    devices.playbackList = {{"Speaker A", "a", false}, {"Speaker B", "b", true}};
    devices.captureList = {{"Mic A", "m", true}};
    env->GetSoundDevices().SetSystem(devices);
    EXPECT_EQ(QZAPI_GetRenderDeviceCount(), 2);
    EXPECT_STREQ(QZAPI_GetRenderDeviceName(1), "Speaker B");
    EXPECT_EQ(QZAPI_IsRenderDevicePrimary(0), 0);
    EXPECT_EQ(QZAPI_IsRenderDevicePrimary(1), 1);
    EXPECT_EQ(QZAPI_GetCaptureDeviceCount(), 1);
    EXPECT_STREQ(QZAPI_GetCaptureDeviceName(0), "Mic A");
    EXPECT_EQ(QZAPI_IsCaptureDevicePrimary(0), 1);
    // Covers one below the range, the first index past the two devices, and one far beyond. The
    // name is then an empty string, not a null pointer.
    for (const int32_t outside : {-1, 2, 10}) {
        EXPECT_STREQ(QZAPI_GetRenderDeviceName(outside), "") << outside;
        EXPECT_EQ(QZAPI_IsRenderDevicePrimary(outside), 0) << outside;
    }

    qzplat::MemoryMixerSystem mixers;
    // The state is shared with the mixer system, so the test can read through card what the C
    // interface wrote.
    auto card = std::make_shared<qzplat::MemoryMixerState>();
    card->productName = "Test Card";
    card->captureSources = {{"Mic", true}};
    // Lines are keyed by name and a flag, which is true for the microphone's line and false for
    // the speaker's.
    card->lines[{"Mic", true}] = {};
    card->speakerLine = "Master";
    card->lines[{"Master", false}] = {};
    mixers.mixers.push_back(card);
    env->SetMixerSystem(mixers);
    EXPECT_STREQ(QZAPI_GetMixerDeviceName(0), "Test Card");
    EXPECT_STREQ(QZAPI_GetMixerDeviceName(1), "");
    // Start opens the controls; here the test does.
    ASSERT_TRUE(env->OpenMicVolumeCtrl());
    ASSERT_TRUE(env->OpenSpeakerVolumeCtrl());
    EXPECT_EQ(QZAPI_SetMicVolume(0.5), 1);
    // The volume is kept as a whole number, 32767 for 0.5, so reading it back is compared with a
    // tolerance.
    EXPECT_EQ((card->lines[{"Mic", true}].volume), 32767u);
    EXPECT_NEAR(QZAPI_GetMicVolume(), 0.5, 0.001);
    EXPECT_EQ(QZAPI_SetSpeakerVolume(1.0), 1);
    EXPECT_NEAR(QZAPI_GetSpeakerVolume(), 1.0, 0.001);
    EXPECT_EQ(QZAPI_SetSpeakerMuteStatus(1), 1);
    EXPECT_EQ(QZAPI_GetSpeakerMuteStatus(), 1);
    // The controls are closed while the fake mixers still exist; TearDown runs only after the
    // locals of this test are gone.
    env->CloseMicVolumeCtrl();
    env->CloseSpeakerVolumeCtrl();
}

TEST_F(EnvCalls, BuiltInSoundsReachThePlayer) {
    qzplat::MemorySoundPlayer player;
    // The player is installed as a bare pointer to a local, so it must be taken out again before
    // this test returns.
    qzplat::set_system_sound_player(&player);
    EXPECT_EQ(QZAPI_PlayBusySound(), 1);
    EXPECT_EQ(QZAPI_PlayLocalRingSound(), 1);
    EXPECT_EQ(QZAPI_PlayNumberTone('5'), 1);
    EXPECT_EQ(QZAPI_StopSound(), 1);
    qzplat::set_system_sound_player(nullptr);
    const auto calls = player.calls();
    // Stops the test on a wrong count, since the checks below index the list in the order the
    // sounds were requested.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_FALSE(calls[0].stop);
    EXPECT_FALSE(calls[0].loop); // busy plays once
    EXPECT_TRUE(calls[1].loop);  // the ring loops until stopped
    EXPECT_FALSE(calls[2].stop);
    EXPECT_TRUE(calls[3].stop);
}

} // namespace
