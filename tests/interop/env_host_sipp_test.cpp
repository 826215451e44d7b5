// A small host on the environment, with the real SIP engine in this process
// on free ports, and sipp calling into a channel: every event of the call
// reaches the host's receivers with the call's own fields, the host's direct
// queries answer the live call (record, Call-ID and tags, peer addresses),
// and settings reach it (gains, a recording's file, a conference room),
// and human-voice detection tells synthesised speech ("Hello?", made with
// espeak-ng and sox, played by sipp as a capture) from silence. Each sipp
// run is bounded in time and stopped by its process id.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "api/CQZAPIEnv.h"
#include "api/netcmd_transport.h"
#include "api/netcmd_writers.h"
#include "baresip_home.h"
#include "base/config.h"
#include "media/codec/g711.h"
#include "sip/CQZSIPAPIChan.h"
#include "telephony/CQZServer.h"
#include "support/free_ports.h"
#include "support/pcap_writer.h"
#include "support/peer_process.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"
#include "support/speech_8k.h"
#include "support/wait_until.h"

namespace qztest {
namespace {

using namespace std::chrono_literals;

const std::string kScenarios = std::string(QZ_SOURCE_DIR) + "/tests/interop/sipp/";

// The receivers get bare pointers; the strings here are copies, so an offer can be read after the
// callback has returned.
struct Offer {
    int32_t channel = -1;
    std::string caller, callee, dest, via, ip;
    uint16_t port = 0;
};

struct Idle {
    int32_t channel = -1;
    int32_t code = 0;
    std::string description;
};

// The host: records what its receivers are told, in order.
class HostEnv : public QZAPI::CQZAPIEnv {
  public:
    void On_RecvOffered(int32_t channel, const char* caller, const char* callee,
                        const char* destAddr, const char* viaAddr, const char* ip,
                        uint16_t port) override {
        // The base class handles the event first and outside the lock. A test that sees the offer
        // recorded therefore knows the base receiver has finished, and base code never runs while
        // this mutex is held. The Connected and Idle receivers keep the same order.
        CQZAPIEnv::On_RecvOffered(channel, caller, callee, destAddr, viaAddr, ip, port);
        std::lock_guard lock(mutex);
        offers.push_back({channel, caller, callee, destAddr, viaAddr, ip, port});
        order.push_back("Offered");
    }
    void On_RecvConnected(int32_t channel) override {
        CQZAPIEnv::On_RecvConnected(channel);
        std::lock_guard lock(mutex);
        order.push_back("Connected " + std::to_string(channel));
    }
    void On_RecvIdle(int32_t channel, int32_t code, const char* description) override {
        CQZAPIEnv::On_RecvIdle(channel, code, description);
        std::lock_guard lock(mutex);
        idles.push_back({channel, code, description});
        order.push_back("Idle " + std::to_string(channel));
    }
    void On_VoiceActivity(int32_t channel, int32_t direction, int32_t on, int32_t level,
                          void* reserved) override {
        CQZAPIEnv::On_VoiceActivity(channel, direction, on, level, reserved);
        std::lock_guard lock(mutex);
        // Only the start of voice in direction 1 is counted; the end of voice and the other
        // direction are ignored.
        if (direction == 1 && on != 0)
            ++voiceOn;
    }
    void On_DetectHumanVoiceDone(int32_t channel, int32_t result) override {
        std::lock_guard lock(mutex);
        // Results are appended, not overwritten, so a second verdict for the same call would show
        // up in the tests.
        results.emplace_back(channel, result);
    }
    void On_SIPMsg(int32_t direction, const char*, uint16_t, const char*, uint16_t,
                   const char* text, int32_t) override {
        std::lock_guard lock(mutex);
        (direction == 0 ? received : sent).emplace_back(text);
    }

    // The field is copied under the lock and returned by value, so the caller can go through it
    // while callbacks go on appending to the original.
    template <typename T> T Read(const T& field) {
        std::lock_guard lock(mutex);
        return field;
    }
    // The first message of the direction that starts with the prefix.
    std::string Message(bool incoming, const std::string& prefix) {
        // The earliest match wins: asking for a sent "SIP/2.0 200" gives the answer to the INVITE,
        // not the later one to the BYE.
        std::lock_guard lock(mutex);
        for (const std::string& text : incoming ? received : sent)
            if (text.rfind(prefix, 0) == 0)
                return text;
        return "";
    }

    // Guards every field below. Tests go through Read or Message and do not touch the fields
    // directly.
    std::mutex mutex;
    std::vector<Offer> offers;
    std::vector<Idle> idles;
    std::vector<std::string> order;
    std::vector<std::pair<int32_t, int32_t>> results;
    std::vector<std::string> received, sent;
    int voiceOn = 0;
};

// The value of a header line ("Call-ID: x" -> "x"); "" when absent.
std::string HeaderValue(const std::string& message, const std::string& name) {
    // The line break before the name ties the match to the start of a header, so "To" is not found
    // inside another line. The match is case-sensitive and does not know the short header forms.
    const size_t at = message.find("\r\n" + name + ":");
    if (at == std::string::npos)
        return "";
    // The 3 covers the carriage return, the line feed and the colon; for "To" the value is looked
    // for from at + 5.
    size_t begin = at + name.size() + 3;
    while (begin < message.size() && message[begin] == ' ')
        ++begin;
    return message.substr(begin, message.find("\r\n", begin) - begin);
}

// Gives the text after "tag=" up to the next semicolon. With no semicolon the computed length is
// huge and substr stops at the end of the string, so "<sip:a>;tag=x1" gives "x1". Without a tag
// the result is empty.
std::string TagOf(const std::string& header) {
    const size_t at = header.find("tag=");
    return at == std::string::npos ? "" : header.substr(at + 4, header.find(';', at) - at - 4);
}

// A test calls Start first and Call after it, because Call dials the port that Start picked. The
// ports stay in the fixture so that the test can compare them with what the engine reports.
class EnvHostSipp : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HaveProgram("sipp"))
            GTEST_SKIP() << "sipp is not installed";
    }
    // Google Test runs this after a skipped SetUp too, so Stop is also called on a host that was
    // never started.
    void TearDown() override { env.Stop(); }

    // Writes the engine's settings to a file and starts the host on it. The extra lines go last
    // and need a newline between them.
    void Start(const std::string& extra = "") {
        sipPort = FreeUdpPort();
        const uint16_t rtp = FreeUdpPortRange(20);
        const std::string file = dir.File("engine.ini");
        ASSERT_TRUE(WriteFileBytes(
            file, "qzsrv.net.port=0\nqzsrv.sip.ip.address=127.0.0.1\nqzsrv.sip.ip.port=" +
                      std::to_string(sipPort) +
                      "\nqzsrv.sip.use.nat.addr=1\nqzsrv.set.process.priority=0\n"
                      "qzsrv.sip.channum.per.span=2\nqzsrv.sip.reg.client.num=0\n"
                      "qzsrv.sip.rtpstartrange=" + std::to_string(rtp) +
                      "\nqzsrv.sip.rtpendrange=" + std::to_string(rtp + 20) +
                      "\nqzsrv.log.level=4\nqzsrv.log.filename=" + dir.File("engine.log") +
                      "\n" + extra));
        // The file has to be written and named before env.Start, so that the start finds these
        // settings.
        QZAPI::SetConfigString("qzsrv.config.filename", file.c_str());
        ASSERT_TRUE(env.Start()) << env.GetStartFailure();
    }

    // sipp calls the engine with the scenario, holding the call for holdMs.
    std::unique_ptr<PeerProcess> Call(const std::string& scenario, int holdMs) {
        // Kept in the fixture because the peer address queries are checked against these two
        // ports.
        sippPort = FreeUdpPort();
        mediaPort = FreeUdpPortRange(2);
        // The -d value sets how long the scenario pauses. The 30 s limit is well above the longest
        // hold used here, and passing it makes sipp exit with an error.
        return std::make_unique<PeerProcess>(
            std::vector<std::string>{"sipp", "127.0.0.1:" + std::to_string(sipPort),
                                     "-sf", scenario, "-i", "127.0.0.1", "-p",
                                     std::to_string(sippPort), "-mp", std::to_string(mediaPort),
                                     "-m", "1", "-s", "chan", "-d", std::to_string(holdMs),
                                     "-timeout", "30", "-timeout_error", "-nostdin"},
            dir.File("sipp.log"));
    }

    // Declared before the host so that it is destroyed after it: the settings file and the log are
    // still there while the engine shuts down.
    ScratchDir dir;
    HostEnv env;
    uint16_t sipPort = 0;
    uint16_t sippPort = 0;
    uint16_t mediaPort = 0;
};

TEST_F(EnvHostSipp, EveryEventOfACallInReachesTheHostAndTheQueriesAnswerTheLiveCall) {
    Start();
    // sipp holds the call for 1500 ms; the queries and settings made on the live call have to fit
    // in that time.
    const auto sipp = Call(kScenarios + "callin_uac_answer.xml", 1500);
    ASSERT_TRUE(sipp->Started());
    ASSERT_TRUE(WaitUntil([&] { return !env.Read(env.offers).empty(); }, 10s));
    const Offer offer = env.Read(env.offers).front();
    const std::string sippAddress = "127.0.0.1:" + std::to_string(sippPort);
    EXPECT_EQ(offer.channel, 0);
    // The caller is the display name and URI without the From tag, which has a query of its own.
    EXPECT_EQ(offer.caller, "sipp <sip:sipp@" + sippAddress + ">");
    EXPECT_NE(offer.callee.find("sip:chan@127.0.0.1:" + std::to_string(sipPort)),
              std::string::npos)
        << offer.callee;
    EXPECT_NE(offer.dest.find("chan@127.0.0.1"), std::string::npos) << offer.dest;
    EXPECT_NE(offer.via.find(sippAddress), std::string::npos) << offer.via;
    EXPECT_EQ(offer.ip, "127.0.0.1");
    EXPECT_EQ(offer.port, sippPort);
    // The record of the offered call.
    EXPECT_EQ(env.GetChanState(0), QZAPI::QZAPI_Channel::kOffered);
    EXPECT_EQ(env.GetChanCallerNum(0), offer.caller);
    EXPECT_FALSE(env.GetChanCallOriginate(0));
    EXPECT_EQ(env.GetChanAudioCodec(0), -1); // not connected yet

    // Auto-answer is not set in this test, so the call stays offered until this command and the
    // checks above can read its record in that state.
    QZAPI::SendCmdLine(0, QZAPI::NetCmdAnswer(0));
    ASSERT_TRUE(WaitUntil([&] { return env.GetChanState(0) == QZAPI::QZAPI_Channel::kConnected; },
                          10s));
    // The live call, as the host reads it while sipp holds it.
    const std::string invite = env.Message(true, "INVITE ");
    // Stops here because a missing message would yield empty header values, and those could equal
    // an empty answer from a query.
    ASSERT_FALSE(invite.empty());
    EXPECT_EQ(env.GetChanCallID(0), HeaderValue(invite, "Call-ID"));
    EXPECT_EQ(env.GetChanCallFromTag(0), TagOf(HeaderValue(invite, "From")));
    const std::string ok = env.Message(false, "SIP/2.0 200");
    ASSERT_FALSE(ok.empty());
    EXPECT_FALSE(env.GetChanCallToTag(0).empty());
    // The To tag is the engine's own and first appears in its response, so it is compared with the
    // sent 200 and not with the INVITE.
    EXPECT_EQ(env.GetChanCallToTag(0), TagOf(HeaderValue(ok, "To")));
    EXPECT_EQ(env.GetPeerSIPIPAddress(0), "127.0.0.1");
    EXPECT_EQ(env.GetPeerSIPIPPort(0), sippPort);
    EXPECT_EQ(env.GetPeerRTPIPAddress(0), "127.0.0.1");
    // This is the media port given to sipp with -mp, separate from its SIP port checked above.
    EXPECT_EQ(env.GetPeerRTPIPPort(0), mediaPort);
    EXPECT_NE(env.GetChanAudioCodec(0), -1);
    EXPECT_NE(env.GetChanCallStartTime(0), 0);
    EXPECT_EQ(env.GetChanState(1), QZAPI::QZAPI_Channel::kIdle); // the other channel

    // Settings of the live call: gains, a recording, a conference room.
    EXPECT_TRUE(env.SetChanAudioLevel(0, 0.5f, 2.0f));
    auto* channel = dynamic_cast<QZSIPAPI::CQZSIPAPIChan*>(QZAPI::GetServer()->GetChannel(0));
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->GetReceivedGain(), 0.5f);
    EXPECT_EQ(channel->GetSentGain(), 2.0f);
    const std::string recording = dir.File("call.wav");
    QZAPI::SendCmdLine(0, QZAPI::NetCmdRecordAudio(0, recording, 0, "", 0, 0));
    // The command gives no result here, so the file name is polled until the channel reports it.
    EXPECT_TRUE(WaitUntil([&] { return env.GetChanAudioRecordFileName(0) == recording; }, 5s));
    const int32_t room = env.CreateConf();
    ASSERT_GT(room, 0);
    // A room's number and its index are different things: the number is above 0, while the index
    // may be 0 and turns to -1 once the room is destroyed.
    EXPECT_GE(env.GetConfIndex(room), 0);
    EXPECT_TRUE(env.SetChanInConf(room, 0, 1));
    EXPECT_TRUE(env.SetChanInConf(room, 0, 0));
    EXPECT_TRUE(env.DestroyConf(room));
    EXPECT_EQ(env.GetConfIndex(room), -1);

    // sipp's BYE ends it: Idle, and the record is reset.
    ASSERT_TRUE(WaitUntil([&] { return !env.Read(env.idles).empty(); }, 10s));
    EXPECT_EQ(sipp->Wait(20000), 0) << ReadFileBytes(dir.File("sipp.log"));
    const Idle idle = env.Read(env.idles).front();
    EXPECT_EQ(idle.channel, 0);
    EXPECT_EQ(env.GetChanState(0), QZAPI::QZAPI_Channel::kIdle);
    EXPECT_EQ(env.GetChanCallerNum(0), "");
    // The whole list is compared, so an event that is repeated, extra or out of order fails as
    // well as one that is lacking.
    EXPECT_EQ(env.Read(env.order),
              (std::vector<std::string>{"Offered", "Connected 0", "Idle 0"}));
    // Every message of the call reached the host too.
    EXPECT_FALSE(env.Message(true, "ACK ").empty());
    EXPECT_FALSE(env.Message(true, "BYE ").empty());
}

// The capture of "Hello?" sipp plays: 600 ms of silence, the word, then
// silence to 6 s, as 20 ms PCMU packets.
bool WriteSpeechCapture(const std::string& path) {
    // 600 ms at 8000 samples a second is 4800 samples.
    std::vector<int16_t> samples(8000 * 600 / 1000, 0);
    const std::vector<int16_t> hello = SynthesizeSpeech8k("Hello?");
    // No samples means the speech could not be made; the test that calls this skips itself on
    // false.
    if (hello.empty())
        return false;
    samples.insert(samples.end(), hello.begin(), hello.end());
    // Fills up with silence to 48000 samples, or cuts a longer word there. That is exactly 300
    // packets of 160, so the last packet does not read past the end.
    samples.resize(8000 * 6, 0);
    PcapWriter pcap(path);
    if (!pcap.IsOpen())
        return false;
    const uint64_t start = WallClockMicros();
    for (size_t packet = 0; packet * 160 < samples.size(); ++packet) {
        std::vector<uint8_t> rtp(12 + 160);
        const auto sequence = static_cast<uint16_t>(packet);
        const auto timestamp = static_cast<uint32_t>(packet * 160);
        // RTP version 2 with no padding, extension or contributing sources.
        rtp[0] = 0x80;
        rtp[1] = 0; // PCMU
        // The header is in network byte order: packet 299 gives the bytes 1 and 43.
        rtp[2] = static_cast<uint8_t>(sequence >> 8);
        rtp[3] = static_cast<uint8_t>(sequence);
        // Most significant byte first: packet 10 has timestamp 1600, written as 0, 0, 6, 64.
        for (int i = 0; i < 4; ++i)
            rtp[4 + i] = static_cast<uint8_t>(timestamp >> (24 - 8 * i));
        // Bytes 8 to 11 are the stream's source identifier. It has to be the same in every packet
        // for them to count as one stream.
        rtp[8] = 0x51;
        rtp[11] = 0x7A;
        QZAUDIO::LinearToUlaw(samples.data() + packet * 160, 160, rtp.data() + 12);
        // Packets are stamped 20000 microseconds apart, and sipp keeps the capture's spacing when
        // it plays it.
        pcap.Add(0x7F000001, 40000, 0x7F000001, 40002, rtp, start + packet * 20000);
    }
    return true;
}

// Shared by both detection tests, so the audio sipp sends is what decides between their verdicts.
// Both hold the call for longer than the 4000 given as the duration, which leaves time for a
// verdict before the BYE.
const char* kDetect =
    "qzsrv.sip.callcontrol.auto.answercall=1\nqzsrv.sip.on.in.vad=1\n"
    "qzsrv.human.detect.enabled=1\nqzsrv.human.detect.duration=4000\n"
    "qzsrv.human.detect.voiceon=2000\n";

TEST_F(EnvHostSipp, SpeechIntoAConnectedCallIsHeardAsAPerson) {
    const std::string capture = dir.File("hello.pcap");
    if (!WriteSpeechCapture(capture))
        GTEST_SKIP() << "espeak-ng or sox is not installed";
    std::string scenario = ReadFileBytes(kScenarios + "callin_uac_speech.xml");
    // The scenario must contain the marker: if find came back empty-handed, replace would throw.
    // The 6 is the marker's length.
    scenario.replace(scenario.find("@PCAP@"), 6, capture);
    ASSERT_TRUE(WriteFileBytes(dir.File("speech.xml"), scenario));
    Start(kDetect);
    const auto sipp = Call(dir.File("speech.xml"), 6000);
    ASSERT_TRUE(sipp->Started());
    ASSERT_TRUE(WaitUntil([&] { return !env.Read(env.results).empty(); }, 15s))
        << ReadFileBytes(dir.File("sipp.log"));
    // Comparing the whole list checks the channel, the verdict and that there is just one.
    EXPECT_EQ(env.Read(env.results),
              (std::vector<std::pair<int32_t, int32_t>>{{0, QZAPI::kHumanDetectHuman}}));
    // The verdict has to come with voice activity reported to the host, not alone.
    EXPECT_GT(env.Read(env.voiceOn), 0);
    EXPECT_EQ(sipp->Wait(20000), 0) << ReadFileBytes(dir.File("sipp.log"));
    EXPECT_EQ(env.Read(env.results).size(), 1u); // the Idle reported nothing more
}

TEST_F(EnvHostSipp, SilenceIsHeardAsNobody) {
    Start(kDetect);
    // The 5000 ms hold outlasts the detection time, so the silence verdict is reached on a live
    // call.
    const auto sipp = Call(kScenarios + "callin_uac_answer.xml", 5000);
    ASSERT_TRUE(sipp->Started());
    ASSERT_TRUE(WaitUntil([&] { return !env.Read(env.results).empty(); }, 15s));
    EXPECT_EQ(env.Read(env.results),
              (std::vector<std::pair<int32_t, int32_t>>{{0, QZAPI::kHumanDetectSilence}}));
    EXPECT_EQ(sipp->Wait(20000), 0) << ReadFileBytes(dir.File("sipp.log"));
}

} // namespace
} // namespace qztest
