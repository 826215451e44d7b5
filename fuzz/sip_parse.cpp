// Feeds one datagram to the SIP parser the way the stack does: message after
// message from the returned position, each parsed message also written.
// Every kept header line the stack does not read must be found again by
// its name. Any crash, hang or sanitizer report is a finding.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "sipstack/sip_msg.h"

namespace {

// The first kept line of each name is found by that name.
void ReadKeptLinesBack(const QZSIPAPI::sip_msg& msg) {
    for (int i = 0; i < msg.GetIECount(QZSIPAPI::QZ_IE_SIP_OTHER_HEADERS); ++i) {
        const std::string_view line = msg.IEValue(QZSIPAPI::QZ_IE_SIP_OTHER_HEADERS, i);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) __builtin_trap();
        size_t nameEnd = colon;
        while (nameEnd > 0 && (line[nameEnd - 1] == ' ' || line[nameEnd - 1] == '\t')) --nameEnd;
        const std::string_view name = line.substr(0, nameEnd);
        if (name.empty() || line.find('\n') != std::string_view::npos) continue;  // gathered lines
        if (msg.OtherHeader(name).data() == nullptr) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const std::string datagram(reinterpret_cast<const char*>(data), size);
    const char* pos = datagram.c_str();
    const char* const end = pos + datagram.size();
    QZSIPAPI::sip_msg msg;
    std::string text;
    while (pos < end) {
        QZSIPAPI::QZSIPEvent event;
        const char* next = msg.Parse(pos, &event);
        if (next <= pos || next > end + 1) __builtin_trap();  // no progress, or past the text
        pos = next;
        ReadKeptLinesBack(msg);
        msg.Encode(text);
    }
    return 0;
}
