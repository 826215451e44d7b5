// RFC 2833 digits against sipp: sipp plays the telephone-event captures it
// ships (the end packet of each sent three times with one sequence number)
// into a channel collecting DTMF, and every digit arrives once, in order;
// and our own PlayDTMF events as tshark reads them (event id, end bit,
// duration) with the audio clock unbroken by the digits. Each peer run is
// bounded in time and stopped by its process id.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "baresip_home.h"
#include "support/free_ports.h"
#include "support/peer_process.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"
#include "support/sip_engine.h"
#include "support/wait_until.h"

namespace qztest {
namespace {

const std::string kScenario =
    std::string(QZ_SOURCE_DIR) + "/tests/interop/sipp/callin_uac_dtmf_2833.xml";

// Each call picks fresh ports. sipp places one call and exits; with -timeout_error a run that
// hangs past 20 s ends in a non-zero status, which the tests check through Wait.
std::vector<std::string> SippCall(const SipEngine& engine) {
    return {"sipp", "127.0.0.1:" + std::to_string(engine.SipPort()), "-sf", kScenario,
            "-i", "127.0.0.1", "-p", std::to_string(FreeUdpPort()), "-mp",
            std::to_string(FreeUdpPortRange(4)), "-m", "1", "-s", "chan", "-timeout",
            "20", "-timeout_error", "-nostdin"};
}

const SipEngine::Settings kMethod2 = {{"qzsrv.sip.callcontrol.auto.answercall", "1"},
                                      {"qzsrv.sip.dtmf.method", "2"}};

TEST(DtmfSipp, CapturedTelephoneEventsGiveEachDigitOnceInOrder) {
    if (!HaveProgram("sipp")) GTEST_SKIP() << "sipp is not installed";
    SipEngine engine(kMethod2);
    ASSERT_TRUE(engine.Started());
    ScratchDir dir;
    PeerProcess sipp(SippCall(engine), dir.File("sipp.log"));
    ASSERT_TRUE(sipp.Started());
    ASSERT_TRUE(engine.WaitFor("Connected CH 0"));
    // The limit equals the number of digits expected, so a repeated end packet taken for a new key
    // would fill it early and give, say, 11 in place of 12#.
    ASSERT_TRUE(engine.Command("EnableDTMF CH 0|MaxDigit 3|MaxTime 15000"));
    const std::optional<std::string> done = engine.WaitFor("DTMFDone CH 0|");
    ASSERT_TRUE(done);
    EXPECT_EQ(*done, "DTMFDone CH 0|Reason 1|DTMF 12#");
    EXPECT_EQ(sipp.Wait(20000), 0) << ReadFileBytes(dir.File("sipp.log"));
    std::vector<std::string> downs;
    std::vector<std::string> ups;
    for (const std::string& line : engine.Seen()) {
        // The prefix is 17 characters here and 15 in the line for key-up; the six after it are the
        // key, such as "Key 49".
        if (line.rfind("DTMFKeyDown CH 0|", 0) == 0) downs.push_back(line.substr(17, 6));
        if (line.rfind("DTMFKeyUp CH 0|", 0) == 0) ups.push_back(line.substr(15, 6));
    }
    // Keys are reported as character codes: 49 is 1, 50 is 2 and 35 is #.
    const std::vector<std::string> keys = {"Key 49", "Key 50", "Key 35"};
    EXPECT_EQ(downs, keys);
    EXPECT_EQ(ups, keys);
}

// One packet of our stream as tshark decodes it.
struct Sent {
    int payloadType = 0;
    int sequence = 0;
    uint32_t timestamp = 0;
    int marker = 0;
    // Event 0 is the digit 0, so -1 has to stand for a packet that carries no event.
    int event = -1;
    int end = 0;
    int duration = 0;
};

std::vector<Sent> OurPackets(const std::string& pcap, uint16_t port) {
    const std::string p = std::to_string(port);
    // The capture holds no call set-up to tell tshark what the port carries, so it is told to
    // decode it as RTP, with payload type 101 as telephone events. The fields come out
    // tab-separated in the order of the -e options.
    const CommandResult out = RunCommand(
        {"tshark", "-r", pcap, "-d", "udp.port==" + p + ",rtp", "-o",
         "rtpevent.event_payload_type_value:101", "-Y", "udp.srcport==" + p, "-T", "fields",
         "-e", "rtp.p_type", "-e", "rtp.seq", "-e", "rtp.timestamp", "-e", "rtp.marker", "-e",
         "rtpevent.event_id", "-e", "rtpevent.end_of_event", "-e", "rtpevent.duration"},
        60000);
    std::vector<Sent> packets;
    std::istringstream lines(out.output);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string v; std::getline(fields, v, '\t');) f.push_back(v);
        // Lines without an RTP payload type are dropped. getline gives no last field after a
        // trailing tab, so an audio line with three empty event columns splits into six fields and
        // fails the test for seven below.
        if (f.size() < 4 || f[0].empty()) continue;
        Sent s;
        s.payloadType = std::atoi(f[0].c_str());
        s.sequence = std::atoi(f[1].c_str());
        // An RTP timestamp uses all 32 bits and may exceed what atoi can return.
        s.timestamp = static_cast<uint32_t>(std::strtoul(f[2].c_str(), nullptr, 10));
        // Both spellings of a set flag are accepted, here and for the end bit.
        s.marker = f[3] == "1" || f[3] == "True" ? 1 : 0;
        if (f.size() >= 7 && !f[4].empty()) {
            s.event = std::atoi(f[4].c_str());
            s.end = f[5] == "1" || f[5] == "True" ? 1 : 0;
            s.duration = std::atoi(f[6].c_str());
        }
        packets.push_back(s);
    }
    return packets;
}

TEST(DtmfSipp, TsharkReadsOurEventsAndTheAudioClockAfterThem) {
    if (!HaveProgram("sipp") || !HaveProgram("tshark")) GTEST_SKIP() << "sipp or tshark missing";
    SipEngine engine(kMethod2);
    ASSERT_TRUE(engine.Started());
    ScratchDir dir;
    const std::string pcap = dir.File("dtmf.pcap");
    const uint16_t port = engine.RtpStart();
    // Only packets from the engine's port are captured, so sipp's own stream never mixes with the
    // one measured.
    PeerProcess tshark({"tshark", "-i", "lo", "-f", "udp src port " + std::to_string(port), "-a",
                        "duration:7", "-w", pcap},
                       dir.File("tshark.log"));
    ASSERT_TRUE(WaitUntil([&] {
        return ReadFileBytes(dir.File("tshark.log")).find("Capturing on") != std::string::npos;
    }));
    PeerProcess sipp(SippCall(engine), dir.File("sipp.log"));
    ASSERT_TRUE(sipp.Started());
    ASSERT_TRUE(engine.WaitFor("Connected CH 0"));
    // About fifteen audio packets go out first, which gives the clock check at the end a reference
    // from before the digits.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(engine.Command("PlayDTMF CH 0|Str 1#"));
    EXPECT_EQ(sipp.Wait(20000), 0) << ReadFileBytes(dir.File("sipp.log"));
    tshark.Wait(15000);
    const std::vector<Sent> packets = OurPackets(pcap, port);
    ASSERT_GT(packets.size(), 100u);
    std::vector<Sent> events;
    for (const Sent& s : packets)
        if (s.payloadType == 101) events.push_back(s);
    // This has to stop the test on a mismatch, because the loops index events up to 19.
    ASSERT_EQ(events.size(), 20u) << "ten datagrams per digit";
    for (size_t digit = 0; digit < 2; ++digit) {
        for (size_t i = 0; i < 10; ++i) {
            SCOPED_TRACE(std::to_string(digit) + "/" + std::to_string(i));
            const Sent& e = events[digit * 10 + i];
            // Telephone event 11 is the # key.
            EXPECT_EQ(e.event, digit == 0 ? 1 : 11);
            EXPECT_EQ(e.end, i >= 7 ? 1 : 0);
            EXPECT_EQ(e.marker, i < 3 ? 1 : 0);
            // Durations count 8 kHz samples, 160 for each 20 ms. The ten packets of a digit run
            // 160 three times, then 320, 480, 640 and 800, then 960 three times with the end bit.
            EXPECT_EQ(e.duration, 160 * static_cast<int>(i < 3 ? 1 : i >= 7 ? 6 : i - 1));
        }
    }
    // Every sequence number is one 20 ms slot: audio timestamps keep to
    // the slots across the digits, so no lag builds up behind them.
    const Sent* first = nullptr;
    int audio = 0;
    for (const Sent& s : packets) {
        if (s.payloadType != 0) continue;
        if (first == nullptr) first = &s;
        ++audio;
        // The 16-bit cast carries the count over a sequence wrap: from 65534 to 1 is 3 slots, so
        // the timestamp must have moved by 480.
        const uint32_t slots = static_cast<uint16_t>(s.sequence - first->sequence);
        EXPECT_EQ(s.timestamp - first->timestamp, 160u * slots) << "seq " << s.sequence;
    }
    EXPECT_GT(audio, 100);
}

} // namespace
} // namespace qztest
