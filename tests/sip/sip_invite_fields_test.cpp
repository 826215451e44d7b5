// Reading what answering an INVITE needs from a parsed message, and the
// remote SIP address of a Via sent-by (5060 without a usable port).
#include <gtest/gtest.h>

#include "sip/sip_invite_fields.h"
#include "sipstack/sip_msg.h"

namespace {

using namespace QZSIPAPI;

// A first INVITE: the From has a tag and the To has none yet. The blank line at the end closes the
// headers, and the length of 0 says that no body follows.
constexpr char kInvite[] =
    "INVITE sip:chan@127.0.0.1:5060 SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK-1\r\n"
    "From: sipp <sip:sipp@127.0.0.1:5070>;tag=abc\r\n"
    "To: chan <sip:chan@127.0.0.1:5060>\r\n"
    "Call-ID: 42@host\r\n"
    "CSeq: 1 INVITE\r\n"
    "Contact: <sip:sipp@127.0.0.1:5070>\r\n"
    "Content-Length: 0\r\n\r\n";

TEST(InviteFields, ReadsPartiesIdentifiersAndVia) {
    sip_msg message;
    QZSIPEvent event;
    message.Parse(std::string_view(kInvite), &event);
    const InviteFields f = ReadInviteFields(message);
    EXPECT_NE(f.from.find("sip:sipp@127.0.0.1:5070"), std::string::npos);
    EXPECT_NE(f.to.find("sip:chan@127.0.0.1:5060"), std::string::npos);
    EXPECT_EQ(f.fromTag, "abc");
    EXPECT_EQ(f.toTag, "");
    EXPECT_EQ(f.callId, "42@host");
    // Only the sent-by part is kept, without transport or branch, which is the host and port form
    // SplitSentBy takes.
    EXPECT_EQ(f.via, "127.0.0.1:5070");
    EXPECT_EQ(f.requestUri, "sip:chan@127.0.0.1:5060");
    EXPECT_TRUE(f.CanAnswer());
}

// The message is never parsed, so this also checks that the fields can be read from an empty one.
TEST(InviteFields, MissingPartMeansNoAnswer) {
    sip_msg message;
    const InviteFields f = ReadInviteFields(message);
    EXPECT_FALSE(f.CanAnswer());
}

TEST(SplitSentBy, Table) {
    struct Case {
        const char* text;
        const char* host;
        uint16_t port;
    };
    // A port that is absent, empty, zero or above 65535 gives 5060. Cut to 16 bits, 99999 would
    // pass as 34463.
    const Case cases[] = {
        {"10.0.0.1:5070", "10.0.0.1", 5070}, {"10.0.0.1", "10.0.0.1", 5060},
        {"host.example", "host.example", 5060}, {"h:0", "h", 5060},
        {"h:99999", "h", 5060}, {"h:", "h", 5060}, {"", "", 5060},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string host;
        // No case expects port 1, so a call that leaves the output untouched fails.
        uint16_t port = 1;
        SplitSentBy(c.text, host, port);
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
    }
}

} // namespace
