// Feeds one received message to what a call reads from a peer's answer:
// the SDP media line, formats, direction and telephone-event, and the
// redirect target of its Contact. Any crash, hang or sanitizer report is a
// finding; the target's form is checked as well.

#include <cstddef>
#include <cstdint>
#include <string>

#include "sip/redirect_target.h"
#include "sip/sdp_reading.h"
#include "sipstack/sip_msg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    QZSIPAPI::sip_msg msg;
    QZSIPAPI::QZSIPEvent event;
    msg.Parse(text.c_str(), &event);
    QZSIPAPI::SdpMediaLine line;
    QZSIPAPI::FindSdpMediaLine(msg, "audio", line);
    QZSIPAPI::FindSdpMediaLine(msg, "video", line);
    QZSIPAPI::ReadSdpFormats(msg, QZSIPAPI::QZ_IE_SIP_PAYLOAD, QZSIPAPI::QZ_IE_SDP_MEDIA_ATTR_RTPMAP);
    QZSIPAPI::ReadSdpFormats(msg, QZSIPAPI::QZ_IE_SIP_PAYLOAD_VIDEO,
                             QZSIPAPI::QZ_IE_SDP_MEDIA_ATTR_RTPMAP_VIDEO);
    int32_t direction = 0;
    int32_t ptime = 0;
    QZSIPAPI::ReadSdpDirection(msg, QZSIPAPI::QZ_IE_SDP_MEDIA_ATTR_RTPMAP, direction, ptime);
    if (ptime <= 0) __builtin_trap();
    QZSIPAPI::FindTelephoneEventPayload(msg);
    QZSIPAPI::HasSilenceSuppOn(msg);
    const std::string target = QZSIPAPI::RedirectTargetOf(
        std::string(msg.IEValue(QZSIPAPI::QZ_IE_SIP_CONTACT)), "sip:bob@192.0.2.20:5062");
    if (!target.empty() && (target.front() != '<' || target.back() != '>' ||
                            target.find_first_of("|\r\n\" ?") != std::string::npos))
        __builtin_trap();
    return 0;
}
