// A REGISTER from the network as the registrar reads it: the parsed
// message's expiry, Contact pieces and digest credentials, a nonce check,
// and the cipher's reading of a cipher text. Any crash, hang or sanitizer
// report is a finding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/string_cipher.h"
#include "sip/CQZSIPProxySite.h"
#include "sip/proxy_contact.h"
#include "sip/proxy_digest_credentials.h"
#include "sip/proxy_nonce.h"
#include "sipstack/sip_msg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    QZSIPAPI::sip_msg request;
    QZSIPAPI::QZSIPEvent event;
    request.Parse(text.c_str(), &event);

    const int32_t expires = QZSIPAPI::CQZSIPProxySite::GetRegisterExpires(request);
    if (expires < -2) __builtin_trap();
    const std::string contact = QZSIPAPI::FirstContact(request.IEValue(QZSIPAPI::QZ_IE_SIP_CONTACT));
    if (contact.size() > size) __builtin_trap();
    const std::string cut = QZSIPAPI::CutExpiresParam(contact);
    if (cut.size() > contact.size()) __builtin_trap();
    QZSIPAPI::ContactExpiresParam(contact);
    QZSIPAPI::SameContactAddress(contact, cut);

    const QZSIPAPI::DigestCredentials credentials = QZSIPAPI::ReadDigestCredentials(request);
    static const QZSIPAPI::ProxyNonceKey key("fuzz secret");
    key.IsFresh(credentials.nonce, credentials.realm, 1700000000);

    char plain[600];
    QZAPI::DecipherString(text.c_str(), "k1", "k2", plain, sizeof plain, size % 2 == 0);
    return 0;
}
