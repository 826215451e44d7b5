#pragma once
// Reading the parts of a received SDP that a call needs, from the elements
// of its message. Pure functions over the message.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "media/codec/QZMediaFormat.h"

namespace QZSIPAPI {

class sip_msg;

// A reader keeps at most this many codec candidates of one media line.
constexpr size_t kMaxSdpCandidates = 50;

struct SdpMediaLine {
    int index = -1;       // position among the m= lines
    uint16_t port = 0;    // 0 when absent or not a port
    bool hasPort = false; // the port is a port of the grammar (0 included)
    std::string address;  // its c= address, else the session's; empty when none
};

// The first m= line of the type ("audio", "video"); false when none.
bool FindSdpMediaLine(const sip_msg& message, const char* type, SdpMediaLine& out);

struct SdpFormat {
    int32_t payload = -1;
    std::string text;  // the format as written on the m= line
    bool known = false;
    QZAPI::QZMediaFormat format;
};

// The formats of a media line (element 256 or 257) with what the engine
// makes of each, from its number alone or from its "rtpmap:" and "fmtp:"
// attributes (element 608 or 609).
std::vector<SdpFormat> ReadSdpFormats(const sip_msg& message, uint32_t formatsElement,
                                      uint32_t attributesElement);

// The direction the attributes ask us to answer with (a "sendonly" offer is
// answered recvonly) and the peer's ptime (20 when absent or 0).
void ReadSdpDirection(const sip_msg& message, uint32_t attributesElement, int32_t& direction,
                      int32_t& ptime);

// The telephone-event payload type of the audio attributes; -1 when none.
int32_t FindTelephoneEventPayload(const sip_msg& message);

// True when an attribute holds "silenceSupp:on" before any "silenceSupp:off".
bool HasSilenceSuppOn(const sip_msg& message);

// The formats on the m= lines; 0 means no SDP offer.
int CountSdpFormats(const sip_msg& message);

} // namespace QZSIPAPI
