/*
 * Copies a valid datagram into a recyclable record and sets its header, sender and arrival time.
 */
#include "media/rtp/rtp_packet.h"

#include <cstring>

namespace qzrtp {

RtpParseResult RtpPacket::Assign(const uint8_t* data, size_t length, const RtpIPv4Address& sender,
                                 double receive_time) {
    // Parsing the caller's bytes first leaves the record untouched on failure.
    RtpHeaderView probe;
    const RtpParseResult result = ParseRtpHeader(data, length, probe);
    if (result != RtpParseResult::kOk) {
        return result;
    }
    // resize keeps the capacity of a recycled record.
    m_bytes.resize(length);
    std::memcpy(m_bytes.data(), data, length);
    // Parsed again so the view's pointers lead into m_bytes, not the caller's buffer.
    ParseRtpHeader(m_bytes.data(), length, m_header);
    m_extendedSequence = m_header.sequence;
    m_sender = sender;
    m_receiveTime = receive_time;
    return RtpParseResult::kOk;
}

}  // namespace qzrtp
