// RFC 2833 telephone events received by the SIP DTMF control: key down at
// the first packet, key up at the first end packet (repeats ignored), only
// while a collection runs, and the end of a collection reaching the audio
// control.
#include "sip/CQZSIPDTMFControl.h"

#include <gtest/gtest.h>

#include "media/audio_fixture.h"
#include "support/log_capture.h"
#include "telephony/CQZCallControl.h"

namespace {

using namespace QZAPI;
using namespace audio_test;
using QZSIPAPI::CQZSIPDTMFControl;

struct CallOwner : OwnerChannel {
    CallOwner() : OwnerChannel(4) { SetCallControl(&call); }
    ~CallOwner() override { SetCallControl(nullptr); }
    CQZCallControl call;
};

class SIPDTMF : public ::testing::Test {
protected:
    SIPDTMF() {
        dtmf.SetOwnerChannel(&owner);
        owner.SetDTMFControl(&dtmf);
    }
    ~SIPDTMF() override { owner.SetDTMFControl(nullptr); }

    void Packet(uint8_t event, bool end, uint16_t duration, uint16_t sequence) {
        const uint8_t payload[4] = {event, static_cast<uint8_t>((end ? 0x80 : 0) | 10),
                                    static_cast<uint8_t>(duration >> 8), static_cast<uint8_t>(duration)};
        dtmf.OnRfc2833Packet(payload, 4, sequence, 16000, sequence == 1);
    }
    // One key as RFC 4733 sends it: three start packets, three end packets.
    void Event(uint8_t event, uint16_t first) {
        for (uint16_t i = 0; i < 3; ++i) Packet(event, false, 160 * (i + 1), first + i);
        for (uint16_t i = 3; i < 6; ++i) Packet(event, true, 800, first + i);
    }

    AudioEvents events;
    CallOwner owner;
    CQZSIPDTMFControl dtmf;
};

TEST_F(SIPDTMF, EventsBecomeKeysOnlyWhileACollectionRuns) {
    Event(5, 1);
    EXPECT_TRUE(events.lines.empty());
    ASSERT_TRUE(dtmf.StartReceive(2, "", 0));
    EXPECT_TRUE(dtmf.IsDetecting());
    Event(11, 10);
    Event(16, 20);
    const std::vector<std::string> expected = {"DTMFKeyDown 4|#", "DTMFKeyUp 4|#", "DTMFKeyDown 4|X",
                                               "DTMFKeyUp 4|X", "DTMFDone 4|1|#X"};
    EXPECT_EQ(events.lines, expected);
    // Detection lasts until the collection is stopped, not just ended.
    EXPECT_TRUE(dtmf.IsDetecting());
    dtmf.StopReceive();
    EXPECT_FALSE(dtmf.IsDetecting());
    Event(1, 30);
    EXPECT_EQ(events.lines.size(), expected.size());
}

TEST_F(SIPDTMF, EventsAboveSixteenAndShortPayloadsAreIgnored) {
    ASSERT_TRUE(dtmf.StartReceive(1, "", 0));
    qztest::LogCapture log;
    Event(17, 1);
    const uint8_t cut[2] = {1, 0};
    dtmf.OnRfc2833Packet(cut, 2, 9, 0, false);
    EXPECT_TRUE(events.lines.empty());
    EXPECT_EQ(log.Count(QZ_LOG_DETAIL, "Ignoring RTP 2833 Event: 00000011. Not a DTMF Digit."), 6u);
}

TEST_F(SIPDTMF, NoDetectionWithoutACallControl) {
    owner.SetCallControl(nullptr);
    EXPECT_FALSE(dtmf.StartReceive(1, "", 0));
    EXPECT_FALSE(dtmf.IsDetecting());
    owner.SetCallControl(&owner.call);
}

}  // namespace
