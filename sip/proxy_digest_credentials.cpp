/*
 * Reads one set of digest credentials out of a request by choosing a header group once and reading
 * each field at its offset from that group's first element.
 */
#include "sip/proxy_digest_credentials.h"

#include "sipstack/sip_defs.h"
#include "sipstack/sip_msg.h"

namespace QZSIPAPI {

namespace {

using namespace digest_field;

} // namespace

DigestCredentials ReadDigestCredentials(const sip_msg& request) {
    DigestCredentials c;
    uint32_t base = QZ_IE_SIP_WWW_AUTH_RESP_USERNAME;
    // The type element alone is enough to stay with Authorization; when neither group has values,
    // proxyKind ends up true while present is false.
    if (!request.HasIEValue(base, 0) && !request.HasIEValue(QZ_IE_SIP_WWW_AUTH_RESP_TYPE, 0)) {
        base = QZ_IE_SIP_PROXY_AUTH_RESP_USERNAME;
        c.proxyKind = true;
    }
    const auto field = [&](uint32_t offset) { return std::string(request.IEValue(base + offset)); };
    c.user = field(kUser);
    c.present = !c.user.empty() || request.HasIEValue(base + kScheme, 0);
    c.realm = field(kRealm);
    c.nonce = field(kNonce);
    c.uri = field(kUri);
    c.algorithm = field(kAlgorithm);
    if (c.algorithm.empty()) c.algorithm = "MD5";
    c.opaque = field(kOpaque);
    c.response = field(kResponse);
    c.cnonce = field(kCnonce);
    c.nc = field(kNonceCount);
    if (c.nc.empty()) c.nc = "00000001";
    c.qop = field(kQop);
    return c;
}

} // namespace QZSIPAPI
