// The registrar's half of a proxy site: digest challenges, the check of an
// answer against the user's whole password, the expiry asked for, and the
// binding that a proven REGISTER records.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string.h>

#include "base/HostAddresses.h"
#include "base/ascii.h"
#include "base/digest.h"
#include "base/hmac_sha256.h"
#include "base/sip_address.h"
#include "platform/random.h"
#include "sip/CQZSIPProxySite.h"
#include "sip/proxy_contact.h"
#include "sip/proxy_digest_credentials.h"
#include "sip/sip_uri_parts.h"
#include "sipstack/CQZSIPGroup.h"
#include "sipstack/sip_msg.h"

namespace QZSIPAPI {

using QZAPI::QZ_LOG_DETAIL;
using QZAPI::QZ_LOG_ERROR;
using QZAPI::QZ_LOG_WARNING;

namespace {

// The whole value is compared, so a list such as "auth,auth-int" does not count as auth.
bool IsAuth(const std::string& qop) { return QZAPI::EqualsNoCaseAscii(qop, "auth"); }

// The opaque of a challenge: MD5 of the time's halves and two random numbers.
std::string NewOpaque(int64_t now) {
    // Four 32-bit numbers of at most 11 characters, three colons and the end mark need 48 bytes,
    // so nothing is cut off.
    char text[64];
    const auto time = static_cast<uint64_t>(now);
    std::snprintf(text, sizeof text, "%d:%d:%d:%d", static_cast<int32_t>(time & 0xffffffffu),
                  static_cast<int32_t>(time >> 32), qzplat::random_next(), qzplat::random_next());
    auto context = QZAPI::DigestMD5New();
    QZAPI::DigestMD5Update(context.get(), text, std::strlen(text));
    uint8_t hash[16];
    // Finishing takes ownership of the context, so nothing can be added to the hash after this
    // call.
    QZAPI::DigestMD5Final(std::move(context), hash);
    char hex[33];
    QZAPI::DigestHashToHex(hash, hex);
    return hex;
}

// The NAT type a user agent of ours announces ("QZAPISIPUA-N3P1H0" is 3).
int32_t AnnouncedNATType(const std::string& userAgent) {
    static constexpr std::string_view kPrefix = "QZAPISIPUA-";
    if (userAgent.compare(0, kPrefix.size(), kPrefix) != 0) return -1;
    const size_t n = kPrefix.size();
    // At least one character must follow the N; the size test also keeps the index within the
    // string.
    if (userAgent.size() <= n + 1 || userAgent[n] != 'N') return -1;
    // In "QZAPISIPUA-N3P1H0" the prefix is 11 long, the N stands at 11 and the P at 13, so one
    // character from 12 is taken: "3". Without a P the rest of the string is taken, and "N3H0"
    // then fails the digit test and gives -1.
    const size_t end = userAgent.find('P', n + 1);
    const std::string digits = userAgent.substr(n + 1, end == std::string::npos ? end : end - n - 1);
    if (digits.empty() || digits.find_first_not_of("-0123456789") != std::string::npos) return -1;
    return static_cast<int32_t>(std::strtol(digits.c_str(), nullptr, 10));
}

// The mapped contact when the binding's address is not where the REGISTER
// came from. Only a literal address can match: a host name is never looked
// up on the receive path, so it counts as different.
std::string MappedContact(const SipUriParts& contact, const std::string& sourceAddress,
                          uint16_t sourcePort) {
    // The port counts as well as the address: a contact naming port 5060 whose REGISTER came from
    // port 40000 is mapped to 40000, even when the hosts are equal.
    const bool same = QZAPI::IsIPv4Text(contact.host.c_str()) && contact.host == sourceAddress &&
                      SipPortOr5060(contact.port) == sourcePort;
    if (same) return {};
    const std::string port = std::to_string(sourcePort);
    return contact.user.empty() ? "mapped<sip:" + sourceAddress + ":" + port + ">"
                                : "mapped<sip:" + contact.user + "@" + sourceAddress + ":" + port +
                                      ">";
}

} // namespace

// Builds the answer from the request's headers, adds the challenge and sends it on the request's
// connection. Returns 1 once the stack took the message and 0 on any failure, the reverse of
// SendMessage, where 0 is success.
int CQZSIPProxySite::SendDigestChallenge(CQZSIPGroup* group, const sip_msg& request,
                                         uint32_t connectionId, int32_t code, const char* reason,
                                         const std::string& realm, int64_t now) {
    if (group == nullptr) return 0;
    auto response = std::make_unique<sip_msg>();
    response->PutIE(QZ_IE_SIP_RESPONSE_LINE_STATUS_CODE, 0, std::to_string(code));
    response->PutIE(QZ_IE_SIP_RESPONSE_LINE_STATUS_STRING, 0, reason);
    if (BuildResponseHeaders(&request, response.get(), group) != 0) return 0;
    const bool www = code == 401;
    // The offsets below serve both header families, so the 401 and 407 elements must keep the same
    // order; a shift in either would put values under the wrong parameter.
    const uint32_t base = www ? QZ_IE_SIP_WWW_AUTH_REQ_REALM : QZ_IE_SIP_PROXY_AUTH_REQ_REALM;
    // realm, nonce, algorithm, opaque, scheme and qop follow each other.
    response->PutIE(base + 4, 0, "Digest");
    response->PutIE(base + 2, 0, "MD5");
    response->PutIE(base, 0, realm);
    response->PutIE(base + 1, 0, m_NonceKey.Make(now, realm));
    // The same two switches drive CheckDigestResponse, which demands from the client what was
    // offered here. Changing a switch between challenge and answer makes that answer fail.
    if (m_Switches.registerQop) response->PutIE(base + 5, 0, "auth");
    if (m_Switches.registerOpaque) response->PutIE(base + 3, 0, NewOpaque(now));
    return group->SendMessage(response.get(), nullptr, 0, connectionId) == 0 ? 1 : 0;
}

int CQZSIPProxySite::SendUnauthorized(CQZSIPGroup* group, const sip_msg& request,
                                      uint32_t connectionId, const std::string& realm,
                                      int64_t now) {
    // The code also picks the header: 401 fills the WWW-Authenticate elements, any other code the
    // Proxy-Authenticate ones.
    return SendDigestChallenge(group, request, connectionId, 401, "Unauthorized", realm, now);
}

int CQZSIPProxySite::SendProxyAuthenticationRequired(CQZSIPGroup* group, const sip_msg& request,
                                                     uint32_t connectionId,
                                                     const std::string& realm, int64_t now) {
    return SendDigestChallenge(group, request, connectionId, 407,
                               "Proxy Authentication Required", realm, now);
}

// Recomputes the response from the user's stored password and compares it with the one sent. Nonce
// and realm are taken as the credentials give them; this method only decides whether the response
// fits them.
bool CQZSIPProxySite::CheckDigestResponse(const DigestCredentials& c, const sip_msg& request) {
    if (m_Switches.registerQop) {
        // With qop on, auth and a cnonce are both required. With it off, a client may send both or
        // neither, but one without the other is refused.
        if (!IsAuth(c.qop) || c.cnonce.empty()) return false;
    } else if (!(IsAuth(c.qop) && !c.cnonce.empty()) && !(c.qop.empty() && c.cnonce.empty())) {
        return false;
    }
    // The opaque must be there exactly when the switch is on; only its presence is tested.
    if (m_Switches.registerOpaque != !c.opaque.empty()) return false;
    std::string password = GetUserPassword(c.user);
    const std::string method(request.IEValue(QZ_IE_SIP_REQUEST_LINE_METHOD));
    // An empty password means the user cannot log in, rather than that an empty one would match.
    if (password.empty() || method.empty()) return false;
    char ha1[33];
    // Nonce and cnonce go in because the MD5-sess form of HA1 depends on them.
    QZAPI::CalcDigestHA1(c.algorithm.c_str(), c.user.c_str(), c.realm.c_str(), password.c_str(),
                         c.nonce.c_str(), c.cnonce.c_str(), ha1);
    // A plain memset before the end of a string's life may be optimised away; explicit_bzero is
    // not. HA1 is wiped below for the same reason, as it can stand in for the password within its
    // realm.
    explicit_bzero(password.data(), password.size());
    char expected[33];
    QZAPI::CalcDigestResponse(ha1, c.nonce.c_str(), c.nc.c_str(), c.cnonce.c_str(), c.qop.c_str(),
                              method.c_str(), c.uri.c_str(), "", expected);
    explicit_bzero(ha1, sizeof ha1);
    // The comparison's duration does not tell how much of the response was right.
    return QZAPI::ConstantTimeEquals(expected, c.response);
}

// The first contact's own expires parameter wins over the Expires header: "expires=60" beside
// "Expires: 3600" gives 60. With neither, the result is -1.
int32_t CQZSIPProxySite::GetRegisterExpires(const sip_msg& request) {
    const std::string contact = FirstContact(request.IEValue(QZ_IE_SIP_CONTACT));
    if (const std::optional<std::string> param = ContactExpiresParam(contact)) {
        return ExpiresNumber(*param);
    }
    if (request.HasIEValue(QZ_IE_SIP_EXPIRES, 0)) {
        return ExpiresNumber(request.IEValue(QZ_IE_SIP_EXPIRES));
    }
    return -1;
}

// Proves the user first, then sorts the request into query, removal of all, new binding or removal
// of one. Only kUnchanged and kRecorded write *granted; after the other verdicts the caller must
// not read it.
RegisterVerdict CQZSIPProxySite::Verify_Register(const DigestCredentials& credentials,
                                                 const sip_msg& request,
                                                 const std::string& sourceAddress,
                                                 uint16_t sourcePort, int64_t now,
                                                 int32_t maxExpires, int32_t* granted) {
    // Filled before the password check, but handed on only after it has passed.
    ProxyRegistration r;
    r.user = credentials.user;
    r.from = std::string(request.IEValue(QZ_IE_SIP_FROM));
    r.to = std::string(request.IEValue(QZ_IE_SIP_TO));
    r.userAgent = std::string(request.IEValue(QZ_IE_SIP_USER_AGENT));
    r.sourceAddress = sourceAddress;
    r.sourcePort = sourcePort;
    r.regTime = now;
    int32_t expires = GetRegisterExpires(request);
    // The parameter is cut so that the stored contact does not carry a lifetime that the cap below
    // may have lowered.
    const std::string contact = CutExpiresParam(FirstContact(request.IEValue(QZ_IE_SIP_CONTACT)));

    WriteLog(QZ_LOG_DETAIL, "CQZSIPProxySite::Verify_Register => Verifying user %s",
             credentials.user.c_str());
    if (!CheckDigestResponse(credentials, request)) {
        WriteLog(QZ_LOG_DETAIL,
                 "CQZSIPProxySite::Verify_Register => user(%s) doesn't have right credit",
                 credentials.user.c_str());
        WriteLog(QZ_LOG_WARNING, "Registrar: failed authentication of user %s, realm %s, from %s:%u",
                 credentials.user.c_str(), credentials.realm.c_str(), sourceAddress.c_str(),
                 static_cast<unsigned>(sourcePort));
        return RegisterVerdict::kBadCredentials;
    }
    const ProxyUserInfo current = GetUserInfo(credentials.user);
    // The answer is the time left: registered at 1000 for 3600 seconds and asked at 1600, 3000
    // remain; asked at 5000, the negative rest becomes 0.
    if (contact.empty()) {
        // A query (RFC 3261 section 10.2.3): the binding stays as it is.
        *granted = current.contact.empty() ? 0
                                           : static_cast<int32_t>(std::max<int64_t>(
                                                 0, current.regTime + current.expires - now));
        return RegisterVerdict::kUnchanged;
    }
    // This case skips the comparison with the bound contact, so "*" applies whichever device is
    // bound. A missing expiry (-1) is refused like a positive one.
    if (contact == "*") {
        // RFC 3261 section 10.3 step 6: "*" only removes, with expiry 0.
        if (expires != 0) return RegisterVerdict::kBadRequest;
    } else if (expires > 0) {
        // Only a cap: with a maximum of 3600, 7200 becomes 3600 and 60 stays 60.
        expires = std::min(expires, maxExpires);
        const SipUriParts parts = SplitSipAddress(contact);
        if (m_Switches.mapRegSource) {
            // Without a host there is nothing to compare with the source address; this is demanded
            // only while mapping is on.
            if (parts.host.empty()) {
                WriteLog(QZ_LOG_DETAIL, "CQZSIPProxySite::Verify_Register Contact: %s",
                         contact.c_str());
                return RegisterVerdict::kBadRequest;
            }
            r.mappedContact = MappedContact(parts, sourceAddress, sourcePort);
        }
        // Contact and NAT type are set only for a new binding; a removal is recorded without them.
        r.contact = contact;
        r.natType = AnnouncedNATType(r.userAgent);
    } else if (!current.contact.empty() && !SameContactAddress(current.contact, contact)) {
        // The removal of a device that is not the bound one leaves the
        // binding of the other.
        *granted = 0;
        return RegisterVerdict::kUnchanged;
    }
    // The record and the caller get the same number, after the cap, so the answer to the client
    // agrees with what is stored.
    r.expires = expires;
    *granted = expires;
    // A handler that throws must not unwind through the caller; the error is logged and the
    // verdict stays the same.
    try {
        OnProxyUserRegistered(r);
    } catch (...) {
        WriteLog(QZ_LOG_ERROR, "**********OnProxyUserRegistered Exception Reached *********");
    }
    return RegisterVerdict::kRecorded;
}

} // namespace QZSIPAPI
