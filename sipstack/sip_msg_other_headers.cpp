// Header lines the stack does not read: kept as received so a relayed or
// copied message carries them (RFC 3261 8.2.2.2 and 16.6 ask that what is
// not understood be ignored, not lost), and readable by name.

#include <string>
#include <utility>

#include "base/ascii.h"
#include "sipstack/sip_grammar.h"
#include "sipstack/sip_msg.h"
#include "sipstack/sip_text.h"

namespace QZSIPAPI {

namespace {

using sipgrammar::IsLwsChar;

// Compact forms (RFC 3261 7.3.3 and the registry) of headers the stack
// does not read itself, so a look-up by either name finds a line sent
// with the other.
struct CompactName {
    char compact;
    std::string_view full;
};
constexpr CompactName kCompactNames[] = {
    {'a', "Accept-Contact"}, {'d', "Request-Disposition"}, {'e', "Content-Encoding"},
    {'j', "Reject-Contact"}, {'n', "Identity-Info"},       {'s', "Subject"},
    {'u', "Allow-Events"},   {'x', "Session-Expires"},     {'y', "Identity"},
};

bool SameHeaderName(std::string_view a, std::string_view b) {
    if (QZAPI::EqualsNoCaseAscii(a, b)) return true;
    if (a.size() != 1) std::swap(a, b);
    if (a.size() != 1) return false;
    const char c = QZAPI::AsciiToLower(a[0]);
    for (const CompactName& n : kCompactNames)
        if (n.compact == c) return QZAPI::EqualsNoCaseAscii(n.full, b);
    return false;
}

// One header line: `name` and the value after the colon, LWS skipped;
// false when the line is no header.
bool SplitHeaderLine(std::string_view line, std::string_view& name, std::string_view& value) {
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    name = sipgrammar::TrimLws(line.substr(0, colon));
    value = sipgrammar::SkipLws(line.substr(colon + 1));
    return sipgrammar::IsToken(name);
}

// The line without its line end and outer blanks; a folded line end, or a
// CR that is no line end, with the blanks around it becomes one blank
// (RFC 3261 7.3.1).
std::string_view Unfold(std::string_view raw, std::string& scratch) {
    size_t b = 0;
    size_t e = raw.size();
    while (b < e && IsLwsChar(raw[b])) ++b;
    while (e > b && IsLwsChar(raw[e - 1])) --e;
    raw = raw.substr(b, e - b);
    // Two scans: find_first_of would look up every character in the set.
    if (raw.find('\r') == std::string_view::npos && raw.find('\n') == std::string_view::npos)
        return raw;
    scratch.clear();
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\r' && raw[i] != '\n') {
            scratch.push_back(raw[i]);
            continue;
        }
        while (!scratch.empty() && sipgrammar::IsWsp(scratch.back())) scratch.pop_back();
        while (i + 1 < raw.size() && IsLwsChar(raw[i + 1])) ++i;
        scratch.push_back(' ');
    }
    return scratch;
}

}  // namespace

int sip_msg::KeepOtherHeader(std::string_view raw) {
    std::string scratch;
    const std::string_view line = Unfold(raw, scratch);
    std::string_view name;
    std::string_view value;
    // A line that is no header (no colon, a name that is no token) is
    // skipped as before: it cannot be written back as one.
    if (!SplitHeaderLine(line, name, value)) return 0;
    constexpr int kLast = QZ_SIP_IE_MAX_VALUES - 1;
    const int count = GetIECount(QZ_IE_SIP_OTHER_HEADERS);
    if (count < kLast) return AddIE(QZ_IE_SIP_OTHER_HEADERS, count, line) == QZ_SIP_OK ? 0 : -1;
    // The last value gathers the rest, one line each.
    sip_ie& ie = ElementOf(QZ_IE_SIP_OTHER_HEADERS);
    std::string_view kept = ie.GetValue(kLast);
    if (kept.empty()) {
        StoreValue(ie, kLast, Own(line));
        return 0;
    }
    if (InParsedText(kept)) kept = m_store.Keep(kept);
    StoreValue(ie, kLast, m_store.Append(m_store.Append(kept, "\r\n"), line));
    return 0;
}

std::string_view sip_msg::OtherHeader(std::string_view name, int occurrence) const {
    const int count = GetIECount(QZ_IE_SIP_OTHER_HEADERS);
    for (int i = 0; i < count; ++i) {
        const std::string_view lines = IEValue(QZ_IE_SIP_OTHER_HEADERS, i);
        size_t pos = 0;
        while (pos < lines.size()) {
            size_t lf = lines.find('\n', pos);
            if (lf == std::string_view::npos) lf = lines.size();
            const std::string_view line = siptext::StripLineEnd(lines.substr(pos, lf - pos));
            pos = lf + 1;
            std::string_view lineName;
            std::string_view value;
            if (!SplitHeaderLine(line, lineName, value) || !SameHeaderName(lineName, name))
                continue;
            if (occurrence-- == 0) return value;
        }
    }
    return {};
}

}  // namespace QZSIPAPI
