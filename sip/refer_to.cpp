/*
 * Reads the Refer-To of a transfer and writes the ones we send. ReadReferTo gets the URI and its
 * headers from CheckedSipUriOf, looks for Replaces among the headers, checks its parts and
 * requires a host. BuildReferTo goes the other way and escapes the Replaces value that the reading
 * side unescapes.
 */
#include "sip/refer_to.h"

#include <string_view>
#include <vector>

#include "base/ascii.h"
#include "base/sip_address.h"
#include "sip/redirect_target.h"
#include "sipstack/sip_helpers.h"

namespace QZSIPAPI {

namespace {

// RFC 3261 25.1: token characters, and the word characters a Call-ID adds
// (with "@" between its two words).
bool IsTokenChar(char c) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return alnum || std::string_view("-.!%*_+`'~").find(c) != std::string_view::npos;
}

bool IsCallIdChar(char c) {
    return IsTokenChar(c) || std::string_view("()<>:\\\"/[]?{}@").find(c) != std::string_view::npos;
}

template <typename Allowed>
bool AllOf(const std::string& text, Allowed allowed) {
    // Empty text fails, so a Replaces that lacks its Call-ID or one of its tags is malformed.
    if (text.empty()) return false;
    for (char c : text) {
        if (!allowed(c)) return false;
    }
    return true;
}

std::string Unescaped(std::string_view text) {
    const std::string source(text);
    // Unescaping shortens the text or leaves its length alone, so the source size plus the
    // terminator is enough.
    std::vector<char> buffer(source.size() + 1);
    QZAPI::UnescapeURIChars(source.c_str(), buffer.data(), buffer.size());
    return std::string(buffer.data());
}

// The value of the Replaces header among "name=value&name=value" URI
// headers; false when there is none.
bool FindReplacesHeader(std::string_view headers, std::string& value) {
    // Headers are split before unescaping, so an escaped "&" or "=" stays part of its value. In
    // "Subject=x&Replaces=a%40b" the first round drops 10 characters and the second finds "a@b".
    // The first Replaces wins.
    while (!headers.empty()) {
        const size_t amp = headers.find('&');
        const std::string_view header = headers.substr(0, amp);
        const size_t equals = header.find('=');
        if (equals != std::string_view::npos &&
            QZAPI::EqualsNoCaseAscii(header.substr(0, equals), "Replaces")) {
            value = Unescaped(header.substr(equals + 1));
            return true;
        }
        // Needed before the step below: npos + 1 is 0, which would remove nothing and loop
        // forever.
        if (amp == std::string_view::npos) break;
        headers.remove_prefix(amp + 1);
    }
    return false;
}

} // namespace

ReferToVerdict ReadReferTo(const std::string& referTo, ReferToTarget& out) {
    // Cleared first, so no failing path leaves the caller a target from an earlier call.
    out = ReferToTarget();
    std::string headers;
    const std::string uri = CheckedSipUriOf(referTo, &headers);
    if (uri.empty()) return ReferToVerdict::kMalformed;
    std::string replaces;
    if (FindReplacesHeader(headers, replaces)) {
        const QZReplacesValue value = ParseReplacesValue(replaces);
        if (!AllOf(value.callId, IsCallIdChar) || !AllOf(value.toTag, IsTokenChar) ||
            !AllOf(value.fromTag, IsTokenChar)) {
            return ReferToVerdict::kMalformed;
        }
        out.replaces = value;
    }
    std::string_view user, host, port;
    if (SipSplitUri(uri, &user, &host, &port) == 0 || host.empty()) {
        // A Replaces may already be stored at this point; a refusal must not hand it on.
        out = ReferToTarget();
        return ReferToVerdict::kRefused;
    }
    out.target = "<" + uri + ">";
    return ReferToVerdict::kAccepted;
}

std::string BuildReferTo(const std::string& target, const QZReplacesValue* replaces) {
    std::string_view user, host, port;
    if (SipSplitUri(target, &user, &host, &port) == 0 || host.empty()) return {};
    std::string_view scheme(target);
    // The target may come with or without its opening bracket; the scheme test needs it gone.
    if (!scheme.empty() && scheme.front() == '<') scheme.remove_prefix(1);
    const bool secure = QZAPI::EqualsNoCaseAscii(scheme.substr(0, 5), "sips:");
    std::string text = secure ? "<sips:" : "<sip:";
    if (!user.empty()) text.append(user).append("@");
    text.append(host);
    if (!port.empty()) text.append(":").append(port);
    if (replaces != nullptr) {
        // Call-ID "a@b" with tags 1 and 2 gives "a@b;to-tag=1;from-tag=2", 23 characters, and so a
        // buffer of 70 with the terminator.
        const std::string value =
            replaces->callId + ";to-tag=" + replaces->toTag + ";from-tag=" + replaces->fromTag;
        // Each character may become three.
        std::vector<char> escaped(value.size() * 3 + 1);
        QZAPI::EscapeURIChars(value.c_str(), escaped.data(), escaped.size());
        text.append("?Replaces=").append(escaped.data());
    }
    text.append(">");
    return text;
}

} // namespace QZSIPAPI
