// The parser's line cutter against the plain rule it stands for: each
// line ends where the first LF not followed by a blank ends it (or, unfolded,
// at the first LF; the empty line is never continued), and a line said to
// be plain reads the same as normalised. Any difference is a finding.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sipstack/sip_text.h"

namespace {

using namespace QZSIPAPI::siptext;

size_t ReferenceEnd(std::string_view all, size_t pos, bool folding) {
    const size_t start = pos;
    while (true) {
        const size_t lf = all.find('\n', pos);
        if (lf == std::string_view::npos) return all.size();
        if (!folding) return lf + 1;
        const bool empty = StripLineEnd(all.substr(start, lf + 1 - start)).empty();
        if (empty || lf + 1 >= all.size() || !IsBlank(all[lf + 1])) return lf + 1;
        pos = lf + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks folding, the rest is the text.
    const bool folding = (data[0] & 1) != 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string scratch;
    size_t pos = 0;
    while (pos < text.size()) {
        bool plain = false;
        const size_t end = ScanLine(text, pos, folding, plain);
        if (end != ReferenceEnd(text, pos, folding) || end <= pos) __builtin_trap();
        const std::string_view raw = text.substr(pos, end - pos);
        if (plain && NormaliseLine(raw, scratch) != StripLineEnd(raw)) __builtin_trap();
        pos = end;
    }
    return 0;
}
