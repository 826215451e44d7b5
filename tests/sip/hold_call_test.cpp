// Hold and retrieve by us on a running engine: the re-INVITE offers
// sendonly, then sendrecv; the peer's 200 moves the call to held and back,
// a refusal is ACKed and leaves the call as it was, and hold is refused in
// states where no re-INVITE may go out. Music on hold reaches the peer we
// hold; while the peer holds us nothing is sent.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "incoming_engine.h"
#include "media/audio/CQZAudioControl.h"
#include "sip/CQZSIPAPIChan.h"
#include "support/scratch_dir.h"
#include "sip/CQZSIPAPICC.h"
#include "support/LoopbackPeer.h"
#include "telephony/qz_call_status.h"

namespace qztest {
namespace {

using namespace QZSIPAPI;
using Settings = std::vector<std::pair<std::string, std::string>>;

// A final answer to the engine's request, with an SDP answer when given.
std::string AnswerTo(const SipReply& request, int status, const std::string& reason,
                     const std::string& sdp) {
    // Starts from the 200 that SipReply builds for the request, so the headers already match it,
    // and swaps the start line. With an SDP the last bytes are replaced by count and not by
    // search: OkText must end in exactly this Content-Length line and the blank line.
    std::string text = request.OkText();
    text.replace(0, text.find("\r\n"), "SIP/2.0 " + std::to_string(status) + " " + reason);
    const std::string tail = "Content-Length: 0\r\n\r\n";
    if (!sdp.empty()) {
        text.replace(text.size() - tail.size(), tail.size(),
                     "Content-Type: application/sdp\r\nContent-Length: " +
                         std::to_string(sdp.size()) + "\r\n\r\n" + sdp);
    }
    return text;
}

bool Has(const SipReply& message, const std::string& text) {
    return message.text.find(text) != std::string::npos;
}

class HoldCall : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, so the tests can use call without
        // checking it for null.
        ASSERT_TRUE(engine.Connect());
        call = engine.Call(0);
        ASSERT_NE(call, nullptr);
    }
    // Sends Hold and returns the re-INVITE it produced.
    std::optional<SipReply> Hold() {
        // The same HoldCall does both directions: on a connected call it offers the hold, on a
        // held one the retrieve. A refusal returns at once, without waiting for a datagram.
        if (call->HoldCall() != 1) return std::nullopt;
        return engine.NextRequest("INVITE");
    }
    bool WaitState(int32_t state) {
        // The state changes on the engine's side while the test runs, so it is polled and not read
        // once.
        return WaitUntil([&] { return call->GetSIPState() == state; });
    }

    IncomingEngine engine{Settings{{"qzsrv.sip.callcontrol.auto.answercall", "1"}}};
    CQZSIPAPICC* call = nullptr;
};

TEST_F(HoldCall, HoldThenRetrieveMovesTheCallThroughTheStates) {
    const auto hold = Hold();
    ASSERT_TRUE(hold);
    EXPECT_TRUE(Has(*hold, "a=sendonly\r\n")) << hold->text;
    // The same Call-ID shows a re-INVITE inside the call and not a new one.
    EXPECT_EQ(hold->Header("Call-ID"), engine.CallId());
    // Read without waiting: the state has to be set by the time the re-INVITE has reached the
    // peer.
    EXPECT_EQ(call->GetSIPState(), QZ_SIPCC_HOLD_SENT);
    // SIP allows only one open INVITE offer at a time in a dialog, so a second one is refused
    // until the first is answered.
    EXPECT_EQ(call->HoldCall(), 0) << "no second re-INVITE before the answer";

    // The peer's recvonly is the counterpart of our sendonly. The line is appended to the end of
    // the SDP, so it applies to the last media in it.
    ASSERT_TRUE(engine.Send(AnswerTo(*hold, 200, "OK", engine.Sdp("0") + "a=recvonly\r\n")));
    EXPECT_TRUE(engine.NextRequest("ACK"));
    EXPECT_TRUE(WaitState(QZ_SIPCC_HELD));
    // The direction is told from our side, so it is sendonly here although the answer said
    // recvonly.
    EXPECT_EQ(call->GetAudioDirection(), QZ_SDP_SENDONLY);

    const auto unhold = Hold();
    ASSERT_TRUE(unhold);
    EXPECT_TRUE(Has(*unhold, "a=sendrecv\r\n")) << unhold->text;
    EXPECT_EQ(call->GetSIPState(), QZ_SIPCC_UNHOLD_SENT);
    ASSERT_TRUE(engine.Send(AnswerTo(*unhold, 200, "OK", engine.Sdp("0"))));
    EXPECT_TRUE(engine.NextRequest("ACK"));
    EXPECT_TRUE(WaitState(QZ_SIPCC_CONNECTED));
    EXPECT_EQ(call->GetAudioDirection(), QZ_SDP_SENDRECV);
    EXPECT_EQ(call->GetStatus(), QZAPI::QZ_CALL_CONNECTED);
}

TEST_F(HoldCall, ARefusedRetrieveIsAckedAndTheCallStaysHeld) {
    const auto hold = Hold();
    ASSERT_TRUE(hold);
    ASSERT_TRUE(engine.Send(AnswerTo(*hold, 200, "OK", engine.Sdp("0") + "a=recvonly\r\n")));
    ASSERT_TRUE(engine.NextRequest("ACK"));
    ASSERT_TRUE(WaitState(QZ_SIPCC_HELD));

    const auto unhold = Hold();
    ASSERT_TRUE(unhold);
    // A refused re-INVITE changes nothing in the session, so the call must fall back to held and
    // not to connected. A 488 is ACKed just as a 200 is.
    ASSERT_TRUE(engine.Send(AnswerTo(*unhold, 488, "Not Acceptable Here", "")));
    EXPECT_TRUE(engine.NextRequest("ACK"));
    EXPECT_TRUE(WaitState(QZ_SIPCC_HELD));
    // A new re-INVITE goes out only if the refusal also cleared the pending retrieve; otherwise
    // HoldCall would return 0, as it does while an answer is due.
    EXPECT_TRUE(Hold()) << "a held call may try again";
}

TEST_F(HoldCall, ARefusedHoldIsAckedAndTheCallGoesOn) {
    const auto hold = Hold();
    ASSERT_TRUE(hold);
    ASSERT_TRUE(engine.Send(AnswerTo(*hold, 488, "Not Acceptable Here", "")));
    EXPECT_TRUE(engine.NextRequest("ACK"));
    // The state before this offer was connected, so that is where the refusal leads back to,
    // unlike the refused retrieve above.
    EXPECT_TRUE(WaitState(QZ_SIPCC_CONNECTED));
    EXPECT_EQ(call->GetStatus(), QZAPI::QZ_CALL_CONNECTED);
}

TEST(HoldCallStates, OnlyAConfirmedCallCanBeHeldOrTransferred) {
    IncomingEngine engine;
    ASSERT_TRUE(engine.Started());
    ASSERT_TRUE(engine.Send(engine.Invite("0")));
    ASSERT_TRUE(engine.NextStatus(180));
    CQZSIPAPICC* call = engine.Call(0);
    // The 180 can reach the peer before the engine has recorded the new state, so the test waits
    // before it relies on ringing.
    ASSERT_TRUE(WaitUntil([&] { return call->GetSIPState() == QZ_SIPCC_RINGING_SENT; }));
    EXPECT_EQ(call->HoldCall(), 0);
    EXPECT_FALSE(engine.NextRequest("INVITE", 300));
    EXPECT_EQ(call->TransferCall("sip:carol@127.0.0.1:5064", -1), 0);
    EXPECT_EQ(call->TransferCall("sip:carol@127.0.0.1:5064", 1), 0) << "no call on channel 1";
    // A return value of 0 alone would not show that nothing was sent, so the socket is watched for
    // 300 ms as well.
    EXPECT_FALSE(engine.NextRequest("REFER", 300));
}


// A second of a 440 Hz tone as a 16-bit PCM WAV file.
std::string ToneWav() {
    std::string data;
    // 8000 samples at 8000 Hz make the second. Each is written low byte first, as WAV wants it,
    // which gives 16000 bytes of data.
    for (int i = 0; i < 8000; ++i) {
        const auto sample = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * i / 8000.0));
        data.push_back(static_cast<char>(sample & 0xff));
        data.push_back(static_cast<char>((sample >> 8) & 0xff));
    }
    auto le = [](uint32_t v, int bytes) {
        std::string s;
        for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
        return s;
    };
    // The RIFF size counts all that follows it: 36 header bytes + 16000 = 16036. The format fields
    // are PCM (1), one channel, 8000 samples and 16000 bytes per second, 2 bytes per sample frame
    // and 16 bits.
    return "RIFF" + le(36 + data.size(), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) +
           le(8000, 4) + le(16000, 4) + le(2, 2) + le(16, 2) + "data" + le(data.size(), 4) + data;
}

// RTP packets that reach the peer within the time, and how many of them
// carry more than PCMU silence.
std::pair<int, int> SentPackets(IncomingEngine& engine, int ms) {
    int packets = 0;
    int sounding = 0;
    for (const Datagram& d : engine.rtp.rtp->ReceiveAll(ms, 1000)) {
        // The first 12 bytes are the fixed RTP header; a packet with nothing after it carries no
        // audio and is not counted.
        if (d.bytes.size() <= 12) continue;
        ++packets;
        int loud = 0;
        // PCMU stores its bits inverted, so without the sign bit silence is 0x7F and louder
        // samples have smaller values. 0xFF gives 0x7F and is quiet, 0x35 is loud. More than 20
        // loud bytes are asked for, so a few stray ones do not make a packet sound.
        for (size_t i = 12; i < d.bytes.size(); ++i) loud += (d.bytes[i] & 0x7f) < 0x70;
        sounding += loud > 20;
    }
    return {packets, sounding};
}

class MusicOnHold : public HoldCall {
  protected:
    bool StartMusic() {
        if (!WriteFileBytes(music.File("moh.wav"), ToneWav())) return false;
        auto* audio = dynamic_cast<QZAPI::CQZAudioControl*>(engine.Channel(0)->GetAudioControl());
        // The music source is the directory and not the file, so the file must be in place before
        // the start. A failed write, a missing audio control and a failed start all give false.
        return audio != nullptr && audio->StartMusicOnHold(music.Path().c_str(), false);
    }
    ScratchDir music;
};

TEST_F(MusicOnHold, ThePeerWeHoldHearsTheMusic) {
    const auto hold = Hold();
    ASSERT_TRUE(hold);
    ASSERT_TRUE(engine.Send(AnswerTo(*hold, 200, "OK", engine.Sdp("0") + "a=recvonly\r\n")));
    ASSERT_TRUE(WaitState(QZ_SIPCC_HELD));
    ASSERT_TRUE(StartMusic());
    const auto [packets, sounding] = SentPackets(engine, 600);
    // At 20 ms a frame, 600 ms would bring about 30 packets; the limits lie well below that to
    // allow for a slow machine.
    EXPECT_GT(packets, 15) << "a held peer still gets our audio";
    EXPECT_GT(sounding, 10) << "and it is the music";
}

TEST_F(MusicOnHold, WhileThePeerHoldsUsNothingIsSent) {
    // The peer's first INVITE had CSeq 1, so its re-INVITE takes 2 and the ACK below repeats that
    // number. Its sendonly must be answered with recvonly.
    ASSERT_TRUE(engine.Send(engine.InDialog("INVITE", 2, "", engine.Sdp("0") + "a=sendonly\r\n")));
    const auto ok = engine.NextStatus(200);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(Has(*ok, "a=recvonly\r\n")) << ok->text;
    ASSERT_TRUE(engine.Send(engine.Ack(2)));
    ASSERT_TRUE(WaitState(QZ_SIPCC_REMOTE_HELD));
    ASSERT_TRUE(StartMusic());
    // Packets already on their way would be counted as sent during the hold, so they are read and
    // dropped first.
    engine.rtp.rtp->ReceiveAll(100, 1000);  // what left before the hold
    EXPECT_EQ(SentPackets(engine, 500).first, 0);
}

} // namespace
} // namespace qztest
