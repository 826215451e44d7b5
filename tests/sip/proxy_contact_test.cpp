// The registrar's reading of Contact values and expiry numbers.
#include "sip/proxy_contact.h"

#include <gtest/gtest.h>

namespace QZSIPAPI {
namespace {

// Pins down the text helpers for Contact values with literal strings in and out: taking the first
// list entry, finding and cutting its expires parameter, reading that as a number, and comparing
// two addresses. Here a comma inside quotes does not end an entry, and surrounding blanks are
// trimmed.
TEST(ProxyContact, FirstContactOfAList) {
    EXPECT_EQ(FirstContact("<sip:a@h:1>, <sip:b@h:2>"), "<sip:a@h:1>");
    EXPECT_EQ(FirstContact("\"Smith, J\" <sip:a@h>;expires=5, <sip:b@h>"),
              "\"Smith, J\" <sip:a@h>;expires=5");
    EXPECT_EQ(FirstContact("  *  "), "*");
    EXPECT_EQ(FirstContact(""), "");
}

TEST(ProxyContact, ExpiresParameter) {
    struct Case {
        const char* contact;
        const char* param; // null: none
        const char* cut;
    };
    // Inside angle brackets ;expires belongs to the URI and stays; without brackets it is the
    // Contact's own. The name matches in any case, but only as a whole.
    const Case cases[] = {
        {"<sip:a@h>;expires=60", "60", "<sip:a@h>"},
        {"<sip:a@h>;q=0.5;EXPIRES=0;x=1", "0", "<sip:a@h>;q=0.5;x=1"},
        {"<sip:a@h;expires=9>", nullptr, "<sip:a@h;expires=9>"},
        {"sip:a@h;expires=30", "30", "sip:a@h"},
        {"<sip:a@h>;expiresx=1", nullptr, "<sip:a@h>;expiresx=1"},
    };
    for (const Case& c : cases) {
        const auto param = ContactExpiresParam(c.contact);
        EXPECT_EQ(param.has_value(), c.param != nullptr) << c.contact;
        if (param && c.param) {
            EXPECT_EQ(*param, c.param) << c.contact;
        }
        EXPECT_EQ(CutExpiresParam(c.contact), c.cut) << c.contact;
    }
}

TEST(ProxyContact, ExpiresNumbers) {
    EXPECT_EQ(ExpiresNumber("3600"), 3600);
    EXPECT_EQ(ExpiresNumber(" 0 "), 0);
    // Too large a number is capped, while malformed or empty text gives -2, distinct from a valid
    // 0.
    EXPECT_EQ(ExpiresNumber("99999999999999"), INT32_MAX);
    EXPECT_EQ(ExpiresNumber("-1"), -2);
    EXPECT_EQ(ExpiresNumber("12a"), -2);
    EXPECT_EQ(ExpiresNumber(""), -2);
}

TEST(ProxyContact, SameContactAddress) {
    // A missing port equals 5060.
    EXPECT_TRUE(SameContactAddress("<sip:a@h>", "<sip:a@H:5060>;expires=0"));
    EXPECT_FALSE(SameContactAddress("<sip:a@h:5071>", "<sip:a@h:5072>"));
    EXPECT_FALSE(SameContactAddress("<sip:a@h>", "<sip:b@h>"));
}

} // namespace
} // namespace QZSIPAPI
