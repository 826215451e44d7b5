// An offer the engine cannot use is refused with 488 and a Warning that
// says why (RFC 3261 13.3.1.3, 20.43), never with 486 (which tells the
// caller to try later), on a running engine with auto-answer on.
#include <gtest/gtest.h>

#include "incoming_engine.h"
#include "sip/CQZSIPAPICC.h"
#include "support/wait_until.h"
#include "telephony/qz_call_status.h"

namespace qztest {
namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;

// The INVITE with `from` replaced by `to` in its SDP and its Content-Length
// made right again.
std::string Rewritten(const std::string& invite, const std::string& from, const std::string& to) {
    const size_t split = invite.find("\r\n\r\n");
    std::string head = invite.substr(0, split + 4);
    std::string body = invite.substr(split + 4);
    const size_t at = body.find(from);
    if (at == std::string::npos) return std::string();
    body.replace(at, from.size(), to);
    const size_t length = head.find("Content-Length: ");
    const size_t end = head.find("\r\n", length);
    head.replace(length, end - length, "Content-Length: " + std::to_string(body.size()));
    return head + body;
}

TEST(UnusableOffer, IsRefused488WithAWarningThatSaysWhy) {
    struct Case {
        const char* name;
        std::string from;
        std::string to;
        const char* warning;
    };
    const Case cases[] = {
        {"IPv6 connection address", "c=IN IP4 127.0.0.1", "c=IN IP6 ::1",
         "301 127.0.0.1:"},
        {"no common codec", "RTP/AVP 0\r\na=rtpmap:0 PCMU/8000",
         "RTP/AVP 98\r\na=rtpmap:98 unknown/8000", "305 127.0.0.1:"},
        {"port beyond 65535", "m=audio ", "m=audio 6", "305 127.0.0.1:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IncomingEngine engine(Settings{{"qzsrv.sip.callcontrol.auto.answercall", "1"}});
        ASSERT_TRUE(engine.Started());
        const std::string invite = Rewritten(engine.Invite("0"), c.from, c.to);
        ASSERT_FALSE(invite.empty());
        ASSERT_TRUE(engine.Send(invite));
        std::optional<SipReply> final;
        for (int i = 0; i < 5 && !final; ++i) {
            const std::optional<SipReply> reply = engine.Next();
            ASSERT_TRUE(reply);
            if (reply->Status() >= 200) final = reply;
        }
        ASSERT_TRUE(final);
        EXPECT_EQ(488, final->Status()) << final->text;
        const std::string warning = final->Header("Warning");
        EXPECT_EQ(0u, warning.rfind(c.warning, 0)) << warning;
        EXPECT_TRUE(WaitUntil([&] {
            return engine.Call(0)->GetStatus() != QZAPI::QZ_CALL_CONNECTED;
        }));
    }
}

} // namespace
} // namespace qztest
