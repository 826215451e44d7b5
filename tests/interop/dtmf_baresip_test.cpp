// baresip calls a channel (auto-answer) and the engine sends it digits by
// each DTMF method: RFC 2833 events and SIP INFO requests that baresip
// reports as received keys, and in-band tones found in baresip's own
// recording of the call by our detector. Each peer run is bounded in time
// and stopped by its process id.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "baresip_home.h"
#include "media/audio/dtmf_processor.h"
#include "sip/dtmf_rules.h"
#include "support/peer_process.h"
#include "support/scratch_dir.h"
#include "support/sip_engine.h"

namespace qztest {
namespace {

// The keys our detector hears in a 16-bit 8 kHz mono WAV recording.
std::string KeysInRecording(const std::string& wav) {
    const std::string bytes = ReadFileBytes(wav);
    const size_t data = bytes.find("data");
    if (data == std::string::npos) return "";
    const auto detector = QZAPI::QZ_DTMF_Create(8000, 16, 160);
    QZSIPAPI::QZInbandDigitTracker tracker;
    std::string keys;
    uint32_t now = 0;
    std::vector<int16_t> frame(160);
    for (size_t at = data + 8; at + 320 <= bytes.size(); at += 320, now += 20) {
        std::memcpy(frame.data(), bytes.data() + at, 320);
        for (const auto& e : tracker.OnFrame(QZAPI::QZ_DTMF_Detect(detector.get(), frame.data()), now))
            if (e.down) keys.push_back(e.key);
    }
    return keys;
}

class DtmfBaresip : public ::testing::TestWithParam<int> {};

TEST_P(DtmfBaresip, ReceivesOurDigits) {
    const int method = GetParam();
    for (const char* program : {"baresip", "sox"}) {
        if (!HaveProgram(program)) GTEST_SKIP() << program << " is not installed";
    }
    ScratchDir dir;
    BaresipHome home(dir, 9);
    ASSERT_TRUE(home.ok);
    SipEngine engine(SipEngine::Settings{{"qzsrv.sip.callcontrol.auto.answercall", "1"},
                                         {"qzsrv.sip.dtmf.method", std::to_string(method)}});
    ASSERT_TRUE(engine.Started());
    PeerProcess baresip({"baresip", "-f", home.path, "-t", "12", "-e",
                         "/dial sip:chan@127.0.0.1:" + std::to_string(engine.SipPort())},
                        dir.File("baresip.log"));
    ASSERT_TRUE(baresip.Started());
    ASSERT_TRUE(engine.WaitFor("Connected CH 0")) << ReadFileBytes(dir.File("baresip.log"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(engine.Command("PlayDTMF CH 0|Str 159"));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    ASSERT_TRUE(engine.Command("HangUp CH 0|CODE 0|DESC --"));
    EXPECT_TRUE(engine.WaitFor("Idle CH 0|", std::chrono::seconds(15)));
    for (const std::string& line : engine.Seen())
        EXPECT_EQ(line.rfind("Error", 0), std::string::npos) << line;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    baresip.Stop(3000);
    const std::string log = ReadFileBytes(dir.File("baresip.log"));
    if (method == 0) {
        const std::string heard = FindFile(home.path, "-dec.wav");
        ASSERT_FALSE(heard.empty()) << log;
        EXPECT_EQ(KeysInRecording(heard), "159");
        return;
    }
    // baresip reports an INFO digit as "received DTMF", a telephone event
    // as "received event: 'k' (end=0)" and then its end.
    const std::string mark = method == 1 ? "received DTMF" : "received event: '";
    std::string keys;
    for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
        const size_t quote = log.find('\'', at);
        const bool counted = method == 1 || log.compare(quote + 4, 7, "(end=1)") == 0;
        if (quote != std::string::npos && quote + 1 < log.size() && counted)
            keys.push_back(log[quote + 1]);
    }
    EXPECT_EQ(keys, "159") << log;
}

INSTANTIATE_TEST_SUITE_P(EachMethod, DtmfBaresip, ::testing::Values(0, 1, 2),
                         [](const auto& info) {
                             return std::string(info.param == 0   ? "Inband"
                                                : info.param == 1 ? "SipInfo"
                                                                  : "Rfc2833");
                         });

} // namespace
} // namespace qztest
