#include "sip/proxy_digest_credentials.h"

#include "sipstack/sip_defs.h"
#include "sipstack/sip_msg.h"

namespace QZSIPAPI {

namespace {

// Offsets of the fields from the user name element (113 WWW, 81 proxy).
enum : uint32_t {
    kUser = 0,
    kRealm = 1,
    kNonce = 2,
    kUri = 3,
    kAlgorithm = 4,
    kOpaque = 5,
    kResponse = 8,
    kCnonce = 10,
    kNc = 11,
    kQop = 12,
};

} // namespace

DigestCredentials ReadDigestCredentials(const sip_msg& request) {
    DigestCredentials c;
    uint32_t base = QZ_IE_SIP_WWW_AUTH_RESP_USERNAME;
    if (!request.HasIEValue(base, 0) && !request.HasIEValue(QZ_IE_SIP_WWW_AUTH_RESP_TYPE, 0)) {
        base = QZ_IE_SIP_PROXY_AUTH_RESP_USERNAME;
        c.proxyKind = true;
    }
    const auto field = [&](uint32_t offset) { return std::string(request.IEValue(base + offset)); };
    c.user = field(kUser);
    c.present = !c.user.empty() || request.HasIEValue(base + 6, 0);
    c.realm = field(kRealm);
    c.nonce = field(kNonce);
    c.uri = field(kUri);
    c.algorithm = field(kAlgorithm);
    if (c.algorithm.empty()) c.algorithm = "MD5";
    c.opaque = field(kOpaque);
    c.response = field(kResponse);
    c.cnonce = field(kCnonce);
    c.nc = field(kNc);
    if (c.nc.empty()) c.nc = "00000001";
    c.qop = field(kQop);
    return c;
}

} // namespace QZSIPAPI
