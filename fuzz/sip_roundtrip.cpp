// Parse, write, parse again: the two parses must agree on everything the
// writer writes, so writing the second gives the text written from the
// first. (Elements the writer cannot write, such as an SDP without its
// connection line, are left out of the text by design; so are the
// attribute lines of a description with two media lines of one kind, as
// each such line carries every attribute of its kind.)

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/ascii.h"
#include "sipstack/sip_msg.h"

namespace {

bool OneMediaLinePerKind(const QZSIPAPI::sip_msg& msg) {
    int audio = 0, video = 0;
    for (int i = 0; i < msg.GetIECount(QZSIPAPI::QZ_IE_SDP_MEDIA_TYPE); ++i) {
        const std::string_view type = msg.IEValue(QZSIPAPI::QZ_IE_SDP_MEDIA_TYPE, i);
        audio += QZAPI::EqualsNoCaseAscii(type, "audio");
        video += QZAPI::EqualsNoCaseAscii(type, "video");
    }
    return audio <= 1 && video <= 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    QZSIPAPI::sip_msg first, second;
    QZSIPAPI::QZSIPEvent event1, event2;
    first.Parse(input.c_str(), &event1);
    std::string written;
    if (first.Encode(written) != 0) return 0;
    const char* end = second.Parse(written.c_str(), &event2);
    std::string again;
    if (!OneMediaLinePerKind(first)) return 0;
    const bool same = second.Encode(again) == 0 && again == written &&
                      end == written.c_str() + written.size() && event1.code == event2.code &&
                      event1.type == event2.type;
    if (!same) {
        std::fprintf(stderr, "round trip differs (events %x/%x and %x/%x):\n%s\n--- against:\n%s\n",
                     event1.code, event1.type, event2.code, event2.type, again.c_str(),
                     written.c_str());
        __builtin_trap();
    }
    return 0;
}
