/*
 * Builds the Warning text for a refused SDP offer, choosing the code by the address types in the
 * offer.
 */
#include "sip/sip_offer_warning.h"

#include "base/ascii.h"
#include "sip/sip_uri_parts.h"
#include "sipstack/sip_defs.h"

namespace QZSIPAPI {

// An offer without any address type counts as IPv4, so its warning becomes 305.
bool OfferUsesIPv4Only(const sip_msg& offer) {
    const int count = offer.GetIECount(QZ_IE_SDP_CONNECTION_ADDRESS_TYPE);
    for (int i = 0; i < count; ++i)
        if (!QZAPI::EqualsNoCaseAscii(offer.IEValue(QZ_IE_SDP_CONNECTION_ADDRESS_TYPE, i), "IP4"))
            return false;
    return true;
}

std::string UnusableOfferWarning(const sip_msg& offer, const std::string& contact) {
    const SipUriParts us = SplitSipAddress(contact);
    // Without a host in the contact the agent is "-", and a port is added only behind a host.
    std::string agent = us.host.empty() ? std::string("-") : us.host;
    if (!us.host.empty() && !us.port.empty()) agent += ":" + us.port;
    if (!OfferUsesIPv4Only(offer)) return "301 " + agent + " \"Incompatible network address formats\"";
    return "305 " + agent + " \"Incompatible media format\"";
}

} // namespace QZSIPAPI
