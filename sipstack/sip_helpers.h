#pragma once
// Free helpers of the SIP message model: method and type codes, URI
// splitting, host classification and the rtpmap payload of an SDP attribute.

#include <cstdint>
#include <string_view>

#include "sipstack/sip_defs.h"

namespace QZSIPAPI {

// Method code of a method text (ASCII case ignored) in the top byte; any
// other text, and null, gives QZ_SIP_METHOD_OTHER.
uint32_t SipMethodCode(std::string_view method);
inline uint32_t SipMethodCode(const char* method) {
    return SipMethodCode(method ? std::string_view(method) : std::string_view());
}
inline bool SipTypeIsRequest(uint32_t type) { return (type & QZ_SIP_TYPE_REQUEST) != 0; }
inline bool SipTypeIsResponse(uint32_t type) { return (type & QZ_SIP_TYPE_RESPONSE) != 0; }

// True for a non-null, non-empty text of the digits 0 to 9 only.
bool SipIsAllDigits(const char* text);
bool SipIsAllDigits(std::string_view text);

// The IPv4 address (network order) of a name, 0 when none is found. A dotted
// quad is converted; a longer name, or a short one with a dot, is looked up
// with the system resolver, which may block: call it only for a destination
// we send to, never on the receive path.
uint32_t SipResolveHostIPv4(const char* name);
// True when SipResolveHostIPv4 asks the resolver for the name: no dotted
// quad, no user part, no digits and dots that are no address.
bool SipHostIsName(const char* name);

// Host kinds of SipClassifyHost.
enum : int { QZ_SIP_HOST_KIND_USER = 1, QZ_SIP_HOST_KIND_HOST = 2 };

// 0 for a null name; else 1 with the kind: a host for a dotted quad, a
// dotted host name or "localhost", a user otherwise. Classified by syntax
// alone, so no peer text ever causes a look-up.
int SipClassifyHost(const char* name, int* kind);
int SipClassifyHost(std::string_view name, int* kind);

// Splits a URI (a name-addr or an addr-spec) into user, host and port views
// of `text`: the address after "<" and "sip:", cut at ">", "rinstance=",
// "user=" and ";". Without "@" the token is the user or the host as
// SipClassifyHost says. A port outside 1 to 65535, or not all digits, is
// reported as no port. 1 when split, 0 for a null argument or nothing found.
int SipSplitUri(std::string_view text, std::string_view* user, std::string_view* host,
                std::string_view* port);

// The payload number of an attribute "rtpmap:%d" or "rtpmap: %d" (0 to 127),
// else -1.
int SdpRtpmapPayload(std::string_view attribute);

}  // namespace QZSIPAPI
