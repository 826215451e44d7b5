#pragma once
// The Warning value (RFC 3261 20.43) of a 488 that refuses an SDP offer.
#include <string>

#include "sipstack/sip_msg.h"

namespace QZSIPAPI {

// True when every connection address of the SDP is IPv4 (RTP here runs
// over IPv4 only).
bool OfferUsesIPv4Only(const sip_msg& offer);

// "301 host:port \"Incompatible network address formats\"" for an offer
// whose connection address is not IPv4, else 305 "Incompatible media
// format"; the agent is the host and port of our Contact.
std::string UnusableOfferWarning(const sip_msg& offer, const std::string& contact);

} // namespace QZSIPAPI
