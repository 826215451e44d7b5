#pragma once
// Credentials for a challenge the callee (or a hop after the proxy) sent
// to a forwarded INVITE, from the user and password of the host's routing
// instruction (RFC 2617, RFC 3261 22.2).
#include "sip/proxy_routing.h"

namespace QZSIPAPI {

class sip_msg;

// True when the request carries credentials of the challenge's kind
// (Authorization for a 401, Proxy-Authorization for a 407).
bool CarriesCredentialsFor(const sip_msg& challenge, const sip_msg& request);

// Writes the credentials into the request: realm, nonce, algorithm and
// opaque copied, the digest URI the Request-URI, qop "auth" only when the
// challenge offers that token; the request takes the challenge's Call-ID
// and its CSeq plus one. False (nothing written) without user and password
// or when the challenge offers only a qop other than "auth".
bool BuildAuthorization(const sip_msg& challenge, sip_msg& request,
                        RoutingInstruction& instruction);

} // namespace QZSIPAPI
