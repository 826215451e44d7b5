// Digest values of RFC 2617: the worked example of section 3.5, the RFC 2069
// form, md5-sess and auth-int, and the MD5 context functions.

#include "base/digest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace QZAPI;

// Runs one context through start, update and final, then turns the 16 hash bytes into 32 hex
// digits plus a terminator, hence 33 characters. The context is moved into the final call, so it
// cannot be updated afterwards. Expected values below are built with this helper, which is itself
// pinned to a known hash in NullContextIsRefused.
std::string Md5Hex(const std::string& text) {
    auto ctx = DigestMD5New();
    EXPECT_TRUE(DigestMD5Update(ctx.get(), text.data(), text.size()));
    uint8_t hash[16];
    EXPECT_TRUE(DigestMD5Final(std::move(ctx), hash));
    char hex[33];
    DigestHashToHex(hash, hex);
    return hex;
}

TEST(Digest, Rfc2617Section35Example) {
    char ha1[33];
    char response[33];
    CalcDigestHA1("MD5", "Mufasa", "testrealm@host.com", "Circle Of Life",
                  "dcd98b7102dd2f0e8b11d0f600bfb0c093", "0a4f113b", ha1);
    EXPECT_STREQ(ha1, "939e7578ed9e3c518a452acee763bce9");
    // The entity hash argument is deliberately not a hash: with "auth" it must not enter the
    // result, or the published response would no longer match.
    CalcDigestResponse(ha1, "dcd98b7102dd2f0e8b11d0f600bfb0c093", "00000001", "0a4f113b", "auth",
                       "GET", "/dir/index.html", "ignored for auth", response);
    EXPECT_STREQ(response, "6629fae49393a05397450978507c4ef1");
}

TEST(Digest, WithoutQopIsTheRfc2069Form) {
    char ha1[33];
    char response[33];
    CalcDigestHA1(nullptr, "u", "r", "p", "n", "c", ha1);
    EXPECT_EQ(std::string(ha1), Md5Hex("u:r:p"));
    // An empty qop leaves the nonce count and client nonce out, so the text hashed is just ha1,
    // "n" and ha2 joined by colons. The entity hash may be null here.
    CalcDigestResponse(ha1, "n", "00000001", "c", "", "REGISTER", "sip:r", nullptr, response);
    const std::string ha2 = Md5Hex("REGISTER:sip:r");
    EXPECT_EQ(std::string(response), Md5Hex(std::string(ha1) + ":n:" + ha2));
}

TEST(Digest, Md5SessHashesTheRawHa1InAnyCase) {
    uint8_t raw[16];
    auto ctx = DigestMD5New();
    DigestMD5Update(ctx.get(), "u:r:p", 5);
    DigestMD5Final(std::move(ctx), raw);
    // The session form continues from the 16 raw bytes, not from their 32 hex digits. The length
    // is given explicitly because a raw hash may contain a zero byte, which would end a C string
    // early.
    std::string sess(reinterpret_cast<const char*>(raw), 16);
    sess += ":n:c";
    const std::string expected = Md5Hex(sess);
    for (const char* name : {"md5-sess", "MD5-SESS", "Md5-Sess"}) {
        char ha1[33];
        CalcDigestHA1(name, "u", "r", "p", "n", "c", ha1);
        EXPECT_EQ(std::string(ha1), expected) << name;
    }
}

TEST(Digest, AuthIntAddsTheEntityHash) {
    const std::string entity = Md5Hex("body");
    char response[33];
    CalcDigestResponse("0123456789abcdef0123456789abcdef", "n", "00000002", "c", "AUTH-INT",
                       "INVITE", "sip:b", entity.c_str(), response);
    const std::string ha2 = Md5Hex("INVITE:sip:b:" + entity);
    // The qop is recognised in capitals but hashed as it was passed, so "AUTH-INT" must appear
    // unchanged in the expected text.
    EXPECT_EQ(std::string(response),
              Md5Hex("0123456789abcdef0123456789abcdef:n:00000002:c:AUTH-INT:" + ha2));
}

TEST(Digest, NullContextIsRefused) {
    uint8_t out[16];
    EXPECT_FALSE(DigestMD5Update(nullptr, "x", 1));
    EXPECT_FALSE(DigestMD5Final(nullptr, out));
    EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
}

}  // namespace
