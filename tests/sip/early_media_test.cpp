// "SessionProgress" with a file: the 183 goes out and the file plays in a
// loop into the early media, until the answer stops it.
#include <gtest/gtest.h>

#include <string>

#include "incoming_engine.h"
#include "media/audio/CQZAudioControl.h"
#include "media/audio_fixture.h"
#include "sip/CQZSIPAPICC.h"
#include "sip/CQZSIPAPIChan.h"
#include "sip/qz_sipcc_state.h"
#include "support/wait_until.h"

namespace qztest {
namespace {

using namespace QZSIPAPI;

TEST(EarlyMedia, SessionProgressPlaysItsFileInALoop) {
    ScratchDir dir;
    const std::string file = dir.File("ringback.wav");
    // 0.1 s of one mu-law value: the loop must outlast it many times.
    ASSERT_TRUE(WriteFileBytes(file, audio_test::WavBytes(3, std::string(800, '\x35'))));
    IncomingEngine engine(std::vector<std::pair<std::string, std::string>>{
        {"qzsrv.sip.callcontrol.auto.ringcall", "0"}});
    ASSERT_TRUE(engine.Started());
    ASSERT_TRUE(engine.Send(engine.Invite("0")));
    ASSERT_TRUE(engine.NextStatus(100));
    CQZSIPAPICC* call = engine.Call(0);
    ASSERT_TRUE(WaitUntil([&] { return call->GetSIPState() == QZ_SIPCC_TRYING_SENT; }));
    ASSERT_EQ(call->SendSessionProgress(file.c_str()), 1);
    ASSERT_TRUE(engine.NextStatus(183));
    auto* audio = dynamic_cast<QZAPI::CQZAudioControl*>(engine.Channel(0)->GetAudioControl());
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->GetPlayStatus(), QZAPI::QZ_AUDIO_PLAYING);
    int fromFile = 0;
    for (const Datagram& d : engine.rtp.rtp->ReceiveAll(1200, 50)) {
        if (d.bytes.size() == 12 + 160 && d.bytes[12] == 0x35 && d.bytes.back() == 0x35) ++fromFile;
    }
    EXPECT_GE(fromFile, 20) << "the file's frames, over and over";
    EXPECT_EQ(audio->GetPlayStatus(), QZAPI::QZ_AUDIO_PLAYING);
    ASSERT_EQ(call->Answer(), 1);
    EXPECT_EQ(audio->GetPlayStatus(), QZAPI::QZ_AUDIO_IDLE);
}

}  // namespace
}  // namespace qztest
