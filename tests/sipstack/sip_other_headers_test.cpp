// Header lines the stack does not read are kept: in order, readable by
// name, written back unchanged, and carried by a copied (relayed) message.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sipstack/sip_msg.h"
#include "support/sip_samples.h"
#include "sipstack/sip_msg_api.h"

namespace {

using namespace QZSIPAPI;

using qztest::Crlf;

// Unknown lines between known ones, a compact form of one we do not read
// (s: Subject), a folded one, blank runs inside a quoted string, and lines
// that are no header.
const std::string kInvite = Crlf(
    "INVITE sip:bob@192.0.2.5 SIP/2.0\n"
    "Via: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bK-1\n"
    "X-Account:  4711\n"
    "From: <sip:alice@192.0.2.1>;tag=a1\n"
    "P-Asserted-Identity: \"Alice  Smith\" <sip:alice@example.com>\n"
    "To: <sip:bob@192.0.2.5>\n"
    "s: lunch\n"
    "Call-ID: c1@192.0.2.1\n"
    "X-Folded: one,\n"
    "   two\n"
    "CSeq: 1 INVITE\n"
    "no colon here\n"
    "Bad Name: x\n"
    "x-account: 4712\n"
    "Content-Length: 0\n\n");

const std::vector<std::string> kKept = {
    "X-Account:  4711",
    "P-Asserted-Identity: \"Alice  Smith\" <sip:alice@example.com>",
    "s: lunch",
    "X-Folded: one, two",
    "x-account: 4712",
};

std::vector<std::string> Kept(const sip_msg& m) {
    std::vector<std::string> lines;
    for (int i = 0; i < m.GetIECount(QZ_IE_SIP_OTHER_HEADERS); ++i)
        lines.emplace_back(m.IEValue(QZ_IE_SIP_OTHER_HEADERS, i));
    return lines;
}

// The header lines of a written text after its start line, in order.
std::vector<std::string> HeaderLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = text.find("\r\n") + 2;
    while (pos < text.size()) {
        const size_t end = text.find("\r\n", pos);
        if (end == std::string::npos || end == pos) break;
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

// The kept lines among `lines`, in their order.
std::vector<std::string> KeptAmong(const std::vector<std::string>& lines) {
    std::vector<std::string> found;
    for (const std::string& line : lines)
        for (const std::string& kept : kKept)
            if (line == kept) found.push_back(line);
    return found;
}

TEST(SipOtherHeaders, KeptInOrderAsReceived) {
    sip_msg m;
    QZSIPEvent ev;
    m.Parse(kInvite.c_str(), &ev);
    ASSERT_EQ(ev.code, QZ_EVENT_SIP_REQUEST);
    EXPECT_EQ(Kept(m), kKept);
    // What the stack reads stays in its elements only.
    EXPECT_EQ(m.IEValue(QZ_IE_SIP_FROM_TAG), "a1");
    EXPECT_EQ(m.IEValue(QZ_IE_SIP_CSEQ_METHOD), "INVITE");
}

TEST(SipOtherHeaders, ReadBackByName) {
    sip_msg m;
    QZSIPEvent ev;
    m.Parse(kInvite.c_str(), &ev);
    struct Case {
        const char* name;
        int occurrence;
        const char* value;
    };
    const Case cases[] = {
        {"X-Account", 0, "4711"},
        {"X-ACCOUNT", 1, "4712"},
        {"x-account", 2, ""},
        {"P-Asserted-Identity", 0, "\"Alice  Smith\" <sip:alice@example.com>"},
        {"Subject", 0, "lunch"},  // sent in its compact form
        {"S", 0, "lunch"},
        {"X-Folded", 0, "one, two"},
        {"From", 0, ""},  // read by the stack, not kept here
        {"no colon here", 0, ""},
        {"Bad Name", 0, ""},
        {"X-Missing", 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m.OtherHeader(c.name, c.occurrence), c.value) << c.name << " #" << c.occurrence;
}

TEST(SipOtherHeaders, WrittenBackUnchangedByWriterAndCopy) {
    sip_msg m;
    QZSIPEvent ev;
    m.Parse(kInvite.c_str(), &ev);
    std::string written;
    ASSERT_EQ(m.Encode(written), 0);
    EXPECT_EQ(KeptAmong(HeaderLines(written)), kKept) << written;

    // A relayed message is a copy of the received one with its own Via.
    sip_msg relayed;
    relayed.Copy(m);
    relayed.SetIE(QZ_IE_SIP_VIA_ADDRESS, 0, "192.0.2.9:5060");
    std::string relayedText;
    ASSERT_EQ(relayed.Encode(relayedText), 0);
    EXPECT_EQ(KeptAmong(HeaderLines(relayedText)), kKept) << relayedText;

    // The same through the message entries the host uses.
    sip_msg* copy = nullptr;
    ASSERT_EQ(QZ_SIP_AllocMsg(&copy), 0);
    ASSERT_EQ(SipCopyMsg(copy, &m), 0);
    char buffer[128];
    int32_t length = sizeof buffer;
    EXPECT_EQ(QZ_SIP_GetIE(copy, QZ_IE_SIP_OTHER_HEADERS, 3, buffer, &length), QZ_SIP_OK);
    EXPECT_STREQ(buffer, "X-Folded: one, two");
    QZ_SIP_FreeMsg(copy);

    // Read again, the written text keeps the same lines.
    sip_msg again;
    again.Parse(relayedText.c_str(), &ev);
    EXPECT_EQ(Kept(again), kKept);
}

TEST(SipOtherHeaders, MoreThanTwentyLinesAllKept) {
    std::string text = "OPTIONS sip:b@192.0.2.5 SIP/2.0\nCall-ID: many\n";
    std::vector<std::string> sent;
    for (int i = 0; i < 27; ++i) {
        std::string line = "X-H";
        line.append(std::to_string(i)).append(": v").append(std::to_string(i));
        sent.push_back(line);
        text.append(line).append("\n");
    }
    text += "CSeq: 2 OPTIONS\n\n";
    sip_msg m;
    QZSIPEvent ev;
    m.Parse(Crlf(text).c_str(), &ev);
    for (int i = 0; i < 27; ++i)
        EXPECT_EQ(m.OtherHeader(std::string("x-h").append(std::to_string(i))),
                  std::string("v").append(std::to_string(i)))
            << i;
    std::string written;
    ASSERT_EQ(m.Encode(written), 0);
    std::vector<std::string> out;
    for (const std::string& line : HeaderLines(written))
        if (line.rfind("X-H", 0) == 0) out.push_back(line);
    EXPECT_EQ(out, sent) << written;
}

// Lines handed in by the application (element 42) and kept lines go out
// side by side; a value with a stray CR is not written (it could end
// the line early at a peer).
TEST(SipOtherHeaders, BesideApplicationLines) {
    sip_msg m;
    QZSIPEvent ev;
    m.Parse(kInvite.c_str(), &ev);
    ASSERT_EQ(m.AddIE(QZ_IE_SIP_EXTRA_HEADERS, 0, "X-App: 1"), QZ_SIP_OK);
    ASSERT_EQ(m.AddIE(QZ_IE_SIP_OTHER_HEADERS, 5, "X-Evil: a\rInjected: b"), QZ_SIP_OK);
    std::string written;
    ASSERT_EQ(m.Encode(written), 0);
    const std::vector<std::string> lines = HeaderLines(written);
    EXPECT_EQ(KeptAmong(lines), kKept);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "X-App: 1"), lines.end());
    EXPECT_EQ(written.find("Injected"), std::string::npos) << written;
}

}  // namespace
