// Writing digest challenges and credentials (RFC 2617 3.2.1, 3.2.2). The
// password elements are only ever read here to compute the response; they
// are never written.

#include <cstdio>
#include <random>
#include <string>

#include "base/digest.h"
#include "base/number_text.h"
#include "sipstack/sip_msg.h"
#include "sipstack/sip_text.h"

namespace QZSIPAPI {

namespace {

using namespace digest_field;

// name="value" as a quoted-string (RFC 3261 25.1): backslash pairs pass as
// they stand, a quote or a trailing backslash outside a pair is escaped, so
// the value never ends the string early.
void AppendQuoted(std::string& out, std::string_view name, std::string_view value) {
    out.append(name).append("=\"");
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // Skipping past the second character keeps a pair whole: a value holding a\"b is written
        // unchanged, while a lone quote gains a backslash. A final backslash has no partner, fails
        // this test and is doubled below, so it cannot escape the closing quote.
        if (c == '\\' && i + 1 < value.size()) {
            out.push_back(c);
            out.push_back(value[++i]);
        } else if (c == '\\' || c == '"') {
            out.push_back('\\');
            out.push_back(c);
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
}

// 32 lower-case hexadecimal digits from the system's random source.
std::string NewCnonce() {
    std::random_device random;
    uint8_t bytes[16];
    for (size_t i = 0; i < sizeof bytes; i += 4) {
        // Each draw supplies four bytes, lowest byte first, so four draws fill the 16 bytes.
        const uint32_t r = random();
        for (size_t k = 0; k < 4; ++k) bytes[i + k] = static_cast<uint8_t>(r >> (8 * k));
    }
    char hex[33];
    QZAPI::DigestHashToHex(bytes, hex);
    return hex;
}

}  // namespace

// The offsets are added to `base`, so one routine serves both challenge headers. Scheme, realm and
// nonce are required; without any of them it returns -1 and `out` is unchanged, because the line
// is built apart and appended only when complete.
int sip_msg::EncodeChallenge(std::string& out, std::string_view name, uint32_t base) const {
    if (!HasIEValue(base + kChScheme, 0) || !HasIEValue(base + kChRealm, 0) ||
        !HasIEValue(base + kChNonce, 0))
        return -1;
    std::string line(name);
    line.append(IEValue(base + kChScheme)).append(" ");
    AppendQuoted(line, "realm", IEValue(base + kChRealm));
    line.append(", ");
    AppendQuoted(line, "nonce", IEValue(base + kChNonce));
    line.append(", ");
    const std::pair<std::string_view, uint32_t> optional[] = {
        {"qop", kChQop}, {"opaque", kChOpaque}, {"algorithm", kChAlgorithm}};
    for (const auto& [param, offset] : optional) {
        if (!HasIEValue(base + offset, 0)) continue;
        AppendQuoted(line, param, IEValue(base + offset));
        // Every parameter leaves a separator behind it, whichever optional ones are present. The
        // loop below strips the last one and stops at the closing quote, so commas or blanks
        // inside a value survive.
        line.append(", ");
    }
    while (!line.empty() && (line.back() == ' ' || line.back() == ',')) line.pop_back();
    out.append(line).append("\r\n");
    return 0;
}

// Not const, unlike the challenge writer: the nonce count, cnonce and response made here are
// stored back into the message. The check for required elements comes first, so a -1 return leaves
// both the message and `out` untouched.
int sip_msg::EncodeCredentials(std::string& out, std::string_view name, uint32_t base) {
    if (!HasIEValue(base + kScheme, 0) || !HasIEValue(base + kUser, 0) ||
        !HasIEValue(base + kRealm, 0) || !HasIEValue(base + kNonce, 0))
        return -1;
    // Makes an owned copy, because the digest functions take NUL-terminated text and a view does
    // not promise a terminator.
    auto value = [&](uint32_t offset) { return std::string(IEValue(base + offset)); };
    std::string line(name);
    line.append(IEValue(base + kScheme)).append(" ");
    AppendQuoted(line, "username", IEValue(base + kUser));
    line.append(",");
    AppendQuoted(line, "realm", IEValue(base + kRealm));
    line.append(",");
    AppendQuoted(line, "nonce", IEValue(base + kNonce));
    line.append(",");
    AppendQuoted(line, "uri", IEValue(base + kUri));
    if (HasIEValue(base + kOpaque, 0)) {
        line.append(",");
        AppendQuoted(line, "opaque", IEValue(base + kOpaque));
    }

    // The nonce count is kept as a decimal number and written with 8 digits.
    // A first count is stored before writing, so a retransmission writes the
    // same text.
    std::string nonceCount = "00000001";
    if (HasIEValue(base + kQop, 0) && !HasIEValue(base + kNonceCount, 0))
        PutIE(base + kNonceCount, 0, std::string_view(nonceCount));
    if (HasIEValue(base + kNonceCount, 0)) {
        char digits[16];
        // A stored "2" becomes "00000002". The longest int, sign included, takes 11 characters, so
        // 16 bytes always hold it with its terminator.
        std::snprintf(digits, sizeof digits, "%08d",
                      QZAPI::ParseInt32Prefix(IEValue(base + kNonceCount)));
        // The padded text replaces the stored form because the same characters must go into both
        // the header and the hash; a server recomputes the response from the nc it receives.
        nonceCount = digits;
        line.append(",nc=").append(nonceCount);
    }
    // Both stay empty when the message has no qop, and are passed to the digest functions that
    // way.
    std::string qop, cnonce;
    if (HasIEValue(base + kQop, 0)) {
        qop = value(kQop);
        line.append(",");
        AppendQuoted(line, "qop", qop);
        // Kept in the message, so a retransmission repeats the same values.
        if (HasIEValue(base + kCnonce, 0)) {
            cnonce = value(kCnonce);
        } else {
            cnonce = NewCnonce();
            PutIE(base + kCnonce, 0, std::string_view(cnonce));
        }
        line.append(",");
        AppendQuoted(line, "cnonce", cnonce);
    }
    // This default only feeds the hash. When the message names no algorithm, none is written,
    // which the receiver reads as MD5.
    std::string algorithm = "MD5";
    if (HasIEValue(base + kAlgorithm, 0)) {
        algorithm = value(kAlgorithm);
        // A token as it stands; anything that would cut the line is quoted.
        if (algorithm.find_first_of(",\"\\") == std::string::npos) {
            line.append(",algorithm=").append(algorithm);
        } else {
            line.append(",");
            AppendQuoted(line, "algorithm", algorithm);
        }
    }

    std::string response;
    // With a password the response is computed and replaces any stored one; without it the stored
    // response is written as it stands.
    if (HasIEValue(base + kPassword, 0)) {
        // The method is part of the hash, so it has to match the one in the request line.
        const std::string method = IsRegister() ? "REGISTER"
                                   : IsInvite() ? "INVITE"
                                                : std::string(IEValue(QZ_IE_SIP_REQUEST_LINE_METHOD));
        char ha1[33];
        char digest[33];
        // Runs after the cnonce and algorithm are settled above, since both are inputs, and before
        // the response, which is built from `ha1`.
        QZAPI::CalcDigestHA1(algorithm.c_str(), value(kUser).c_str(), value(kRealm).c_str(),
                      value(kPassword).c_str(), value(kNonce).c_str(), cnonce.c_str(), ha1);
        QZAPI::CalcDigestResponse(ha1, value(kNonce).c_str(), nonceCount.c_str(), cnonce.c_str(),
                           qop.c_str(), method.c_str(), value(kUri).c_str(), "", digest);
        response = digest;
        PutIE(base + kResponse, 0, std::string_view(response));
    } else {
        response = value(kResponse);
    }
    line.append(",");
    AppendQuoted(line, "response", response);
    out.append(line).append("\r\n");
    return 0;
}

int sip_msg::EncodeProxyAuthenticate(std::string& out) const {
    return EncodeChallenge(out, "Proxy-Authenticate: ", QZ_IE_SIP_PROXY_AUTH_REQ_REALM);
}

int sip_msg::EncodeWWWAuthenticate(std::string& out) const {
    return EncodeChallenge(out, "WWW-Authenticate: ", QZ_IE_SIP_WWW_AUTH_REQ_REALM);
}

int sip_msg::EncodeProxyAuthorization(std::string& out) {
    // The constant is the base of the element group: each field is found by adding its offset to
    // it.
    return EncodeCredentials(out, "Proxy-Authorization: ", QZ_IE_SIP_PROXY_AUTH_RESP_USERNAME);
}

int sip_msg::EncodeAuthorization(std::string& out) {
    return EncodeCredentials(out, "Authorization: ", QZ_IE_SIP_WWW_AUTH_RESP_USERNAME);
}

}  // namespace QZSIPAPI
