// The Refer-To of a received REFER, read before anything is accepted, and
// the one our REFER carries.
#include "sip/refer_to.h"

#include <gtest/gtest.h>

namespace QZSIPAPI {
namespace {

struct ReadCase {
    const char* referTo;
    ReferToVerdict verdict;
    const char* target;
    const char* callId;
    const char* toTag;
    const char* fromTag;
};

TEST(ReferTo, OnlySipTargetsWithAHostAndCleanReplacesAreTaken) {
    using V = ReferToVerdict;
    const ReadCase cases[] = {
        {"<sip:carol@127.0.0.1:5064>", V::kAccepted, "<sip:carol@127.0.0.1:5064>", "", "", ""},
        {"Carol <sips:carol@example.com;transport=tls>", V::kAccepted,
         "<sips:carol@example.com;transport=tls>", "", "", ""},
        {"sip:carol@pbx", V::kAccepted, "<sip:carol@pbx>", "", "", ""},
        // Escaped Replaces (RFC 3891 7.1), tags in either order.
        {"<sip:bob@10.0.0.2?Replaces=abc%40host%3Bto-tag%3D11%3Bfrom-tag%3D22>", V::kAccepted,
         "<sip:bob@10.0.0.2>", "abc@host", "11", "22"},
        {"<sip:bob@10.0.0.2?Replaces=abc%3Bfrom-tag%3D22%3Bto-tag%3D11&Priority=urgent>",
         V::kAccepted, "<sip:bob@10.0.0.2>", "abc", "11", "22"},
        // Other URI headers are dropped, never copied into our INVITE.
        {"<sip:bob@10.0.0.2?Subject=hi>", V::kAccepted, "<sip:bob@10.0.0.2>", "", "", ""},
        // No host to call.
        {"<sip:1234>", V::kRefused, "", "", "", ""},
        // Not a readable sip or sips URI.
        {"", V::kMalformed, "", "", "", ""},
        {"<tel:+15551234>", V::kMalformed, "", "", "", ""},
        {"<http://example.com/x>", V::kMalformed, "", "", "", ""},
        {"<sip:bob|x@10.0.0.2>", V::kMalformed, "", "", "", ""},
        {"<sip:bob%7Cx@10.0.0.2>", V::kAccepted, "<sip:bob%7Cx@10.0.0.2>", "", "", ""},
        // A Replaces must name a whole dialog in plain characters.
        {"<sip:bob@10.0.0.2?Replaces=abc%3Bto-tag%3D11>", V::kMalformed, "", "", "", ""},
        {"<sip:bob@10.0.0.2?Replaces=a%7Cb%3Bto-tag%3D11%3Bfrom-tag%3D22>", V::kMalformed, "",
         "", "", ""},
        {"<sip:bob@10.0.0.2?Replaces=abc%3Bto-tag%3D1%2C1%3Bfrom-tag%3D22>", V::kMalformed, "",
         "", "", ""},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.referTo);
        ReferToTarget out;
        EXPECT_EQ(ReadReferTo(c.referTo, out), c.verdict);
        EXPECT_EQ(out.target, c.target);
        EXPECT_EQ(out.replaces.callId, c.callId);
        EXPECT_EQ(out.replaces.toTag, c.toTag);
        EXPECT_EQ(out.replaces.fromTag, c.fromTag);
    }
}

TEST(ReferTo, OurReferToHasOneSchemeAndTheEscapedDialog) {
    EXPECT_EQ(BuildReferTo("<sip:carol@127.0.0.1:5064>", nullptr), "<sip:carol@127.0.0.1:5064>");
    EXPECT_EQ(BuildReferTo("sip:carol@127.0.0.1:5064", nullptr), "<sip:carol@127.0.0.1:5064>");
    EXPECT_EQ(BuildReferTo("<sips:carol@example.com>", nullptr), "<sips:carol@example.com>");
    EXPECT_EQ(BuildReferTo("<sip:10.0.0.9>", nullptr), "<sip:10.0.0.9>");
    EXPECT_EQ(BuildReferTo("<sip:1234>", nullptr), "") << "no host";
    const QZReplacesValue dialog{"abc@10.0.0.1", "t-1", "f.2"};
    const std::string referTo = BuildReferTo("<sip:bob@10.0.0.2>", &dialog);
    EXPECT_EQ(referTo, "<sip:bob@10.0.0.2?Replaces=abc%4010%2E0%2E0%2E1%3Bto%2Dtag%3Dt%2D1%3Bfrom%2Dtag%3Df%2E2>");
    // What we send, a peer like us reads back to the same dialog.
    ReferToTarget back;
    ASSERT_EQ(ReadReferTo(referTo, back), ReferToVerdict::kAccepted);
    EXPECT_EQ(back.target, "<sip:bob@10.0.0.2>");
    EXPECT_EQ(back.replaces.callId, dialog.callId);
    EXPECT_EQ(back.replaces.toTag, dialog.toTag);
    EXPECT_EQ(back.replaces.fromTag, dialog.fromTag);
}

} // namespace
} // namespace QZSIPAPI
