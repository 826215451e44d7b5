#pragma once
// The Refer-To of a received REFER (RFC 3515, RFC 3891 section 7.1), read
// and checked before anything is accepted: the call the engine would place
// for it goes out with our identity, so only a plain sip or sips target
// with a host is taken, and a Replaces value only with a Call-ID and both
// tags made of the characters RFC 3261 allows there.
#include <string>

#include "sip/QZReplacesValue.h"

namespace QZSIPAPI {

struct ReferToTarget {
    std::string target;        // "<sip:...>" without URI headers
    QZReplacesValue replaces;  // empty unless the Refer-To carries Replaces
    bool HasReplaces() const { return !replaces.callId.empty(); }
};

enum class ReferToVerdict {
    kAccepted,
    kMalformed,  // no readable sip or sips name-addr, or a broken Replaces
    kRefused,    // readable, but no host to call
};

// Reads the Refer-To value. URI headers other than Replaces are dropped;
// the Replaces value is unescaped (RFC 3986 %XX of the URI punctuation).
ReferToVerdict ReadReferTo(const std::string& referTo, ReferToTarget& out);

// The Refer-To we send: "<sip:user@host:port>" of a target with a host
// (user and port when it has them), with "?Replaces=" and the partner's
// dialog escaped when one is given; empty without a host.
std::string BuildReferTo(const std::string& target, const QZReplacesValue* replaces);

} // namespace QZSIPAPI
