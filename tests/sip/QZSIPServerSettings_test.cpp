// The SIP server's settings: the RTP port range rules, the STUN key list,
// the codec preference tables and the model-dependent jitter-buffer
// defaults. What the settings change elsewhere is tested there.

#include "sip/QZSIPServerSettings.h"

#include <gtest/gtest.h>

#include <string>

#include "support/log_capture.h"
#include "support/scoped_settings.h"

namespace {

using namespace QZSIPAPI;

TEST(SIPServerSettings, RTPRangeRaisesAnOddStartAndRepairsAnEndNotAboveIt) {
    // A null start or end leaves that key unset, so the default applies. An odd 28401 moves up to
    // 28402. An end of 28000 is not above 28400, so it becomes start plus 100, 28500. For
    // 2147483647, rounding up would overflow, so the start goes down to 2147483646, and the end
    // stops at 2147483647 instead of start plus 100.
    struct Case {
        const char* start;
        const char* end;
        int32_t wantStart;
        int32_t wantEnd;
    } const cases[] = {
        {nullptr, nullptr, 28400, 30000},
        {"28401", nullptr, 28402, 30000},
        {"28400", "28000", 28400, 28500},
        {"28400", "28400", 28400, 28500},
        {"2147483647", nullptr, 2147483646, 2147483647}, // saturated, no overflow
    };
    for (const Case& c : cases) {
        // Made anew for each case, because the cases count on the keys they don't name being
        // absent.
        qztest::ScopedSettings settings;
        if (c.start) settings.Set("qzsrv.sip.rtpstartrange", c.start);
        if (c.end) settings.Set("qzsrv.sip.rtpendrange", c.end);
        const QZAPI::QZRange range = ReadRTPRange();
        EXPECT_EQ(range.first, c.wantStart) << (c.start ? c.start : "default");
        EXPECT_EQ(range.last, c.wantEnd) << (c.end ? c.end : "default");
    }
}

TEST(SIPServerSettings, StunKeysFillSlotsFromTheFirstPresentKeyUpToTheFirstGap) {
    using Slots = std::vector<std::pair<int, std::string>>;
    // The slot is the number in the key, and the key without a number is slot 0. The first absent
    // key after a present one is returned as an empty slot that ends the list: server2 and server3
    // give slots 2, 3 and an empty 4. In the next case the gap at 1 hides server2. A key set to an
    // empty text still counts as present, and slot 5 gets no closing entry.
    struct Case {
        std::vector<std::pair<std::string, std::string>> keys;
        Slots want;
    } const cases[] = {
        {{}, {}},
        {{{"qzsrv.sip.stun.server2", "b"}, {"qzsrv.sip.stun.server3", "c"}},
         {{2, "b"}, {3, "c"}, {4, ""}}},
        {{{"qzsrv.sip.stun.server", "a"}, {"qzsrv.sip.stun.server2", "b"}}, {{0, "a"}, {1, ""}}},
        {{{"qzsrv.sip.stun.server", ""}}, {{0, ""}, {1, ""}}},
        {{{"qzsrv.sip.stun.server5", "f"}}, {{5, "f"}}},
    };
    for (const Case& c : cases) {
        qztest::ScopedSettings settings;
        for (const auto& [key, value] : c.keys) settings.Set(key, value);
        EXPECT_EQ(ReadStunServerKeys(), c.want);
    }
}

TEST(SIPServerSettings, CodecTableKeepsTheOrderAndEndsWithMinusOne) {
    QZSIPServerSettings::CodecTable table;
    ParseCodecTable("102,104,103,3,0,8", table, "key");
    const int32_t want[] = {102, 104, 103, 3, 0, 8, -1};
    for (size_t i = 0; i < std::size(want); ++i) EXPECT_EQ(table[i], want[i]) << i;

    // Parsed into the table that was just filled, so an empty list has to overwrite the old first
    // entry, 102, with the end mark.
    ParseCodecTable("", table, "key");
    EXPECT_EQ(table[0], -1);
}

TEST(SIPServerSettings, ALongCodecListIsCappedBeforeTheEndMark) {
    std::string list;
    // The list holds 61 codes, 0 to 60. Entries 0 to 48 keep the first 49, the end mark takes
    // entry 49, and 61 - 49 = 12 are reported as dropped.
    for (int i = 0; i < 60; ++i) list += std::to_string(i) + ",";
    list += "60";
    // Has to exist before the parse, or the warning would be logged with nobody counting it.
    qztest::LogCapture log;
    QZSIPServerSettings::CodecTable table;
    ParseCodecTable(list.c_str(), table, "qzsrv.sip.prefered.codec");
    EXPECT_EQ(table[48], 48);
    EXPECT_EQ(table[49], -1);
    EXPECT_EQ(log.Count(2, "qzsrv.sip.prefered.codec lists more than 49 codecs; 12 dropped."), 1u);
}

TEST(SIPServerSettings, JitterBufferDefaultsFollowTheModel) {
    {
        qztest::ScopedSettings settings;
        QZSIPServerSettings read;
        read.Read();
        EXPECT_FALSE(read.IsPhoneModel());
        EXPECT_EQ(read.jbMaxDelay, 25);
        EXPECT_FALSE(read.jbGetAllData);
        EXPECT_EQ(read.userAgent, "QZAPISIPUA");
        EXPECT_EQ(read.preferedVideoCodecs[2], 115);
    }
    {
        qztest::ScopedSettings settings;
        // Model 0 is the phone model, which lowers the delay from 25 to 10 and turns jbGetAllData
        // on. The 5 shows that a switch reads as true for a value other than 1.
        settings.Set("qzsrv.sip.server.model", 0).Set("qzsrv.sip.vad.enabled", 5);
        QZSIPServerSettings read;
        read.Read();
        EXPECT_TRUE(read.IsPhoneModel());
        EXPECT_EQ(read.jbMaxDelay, 10);
        EXPECT_TRUE(read.jbGetAllData);
        EXPECT_TRUE(read.vadEnabled);
    }
}

TEST(SIPServerSettings, CodecTablesAreEmptyUntilRead) {
    const QZSIPServerSettings fresh;
    // Read is left out on purpose: a walk that stops at -1 must find an empty list even then.
    EXPECT_EQ(fresh.preferedCodecs[0], -1);
    EXPECT_EQ(fresh.preferedVideoCodecs[0], -1);
}

} // namespace
