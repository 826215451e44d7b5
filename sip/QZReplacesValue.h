#pragma once
// The value of a Replaces header (RFC 3891 section 6.1): the Call-ID of the
// dialog to replace and its to-tag and from-tag, as an INVITE or a Refer-To
// carries them. Pure text work, no allocation beyond the three strings.
#include <string>
#include <string_view>

namespace QZSIPAPI {

struct QZReplacesValue {
    std::string callId;
    std::string toTag;
    std::string fromTag;

    // A Replaces names a dialog only with all three parts.
    bool IsComplete() const { return !callId.empty() && !toTag.empty() && !fromTag.empty(); }
};

// Reads "[Replaces=]callid;to-tag=X;from-tag=Y" with the tags in either
// order and any other parameters ignored. Blanks around parts are trimmed;
// parameter names are matched without case. Missing parts stay empty, so
// a broken value simply names no dialog.
QZReplacesValue ParseReplacesValue(std::string_view text);

} // namespace QZSIPAPI
