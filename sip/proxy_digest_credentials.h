#pragma once
// The digest credentials of a request to the registrar (RFC 2617 section
// 3.2.2): from Authorization when there is one, else from
// Proxy-Authorization.
#include <string>

namespace QZSIPAPI {

class sip_msg;

struct DigestCredentials {
    bool present = false; // either header carried a user name
    bool proxyKind = false; // read from Proxy-Authorization
    std::string user;
    std::string realm;
    std::string nonce;
    std::string uri;
    std::string response;
    std::string algorithm; // "MD5" when absent
    std::string opaque;
    std::string cnonce;
    std::string nc; // "00000001" when absent
    std::string qop;

    // User name, realm, nonce, URI and response are all there.
    bool Complete() const {
        return !user.empty() && !realm.empty() && !nonce.empty() && !uri.empty() &&
               !response.empty();
    }
};

DigestCredentials ReadDigestCredentials(const sip_msg& request);

} // namespace QZSIPAPI
