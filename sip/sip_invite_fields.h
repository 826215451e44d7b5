#pragma once
// The fields of a received INVITE (or ACK) that answering it needs, read
// once from the message: parties, Call-ID, tags, top Via and the remote
// SIP address that Via names. Pure reading, no side effect.
#include <cstdint>
#include <string>

namespace QZSIPAPI {

class sip_msg;

struct InviteFields {
    std::string from;
    std::string to;
    std::string fromTag;
    std::string toTag;
    std::string callId; // with "@host" when the Call-ID has one
    std::string via;    // top Via sent-by
    std::string requestUri;
    std::string contact;

    // From, To, Call-ID and Via: what every answer to the INVITE needs.
    bool CanAnswer() const {
        return !from.empty() && !to.empty() && !callId.empty() && !via.empty();
    }
};

InviteFields ReadInviteFields(const sip_msg& message);
// The same into fields kept from an earlier message: their texts keep their
// room, so a call reads each of its messages without allocating.
void ReadInviteFields(const sip_msg& message, InviteFields& into);

// The host and port of a "host[:port]" sent-by; 5060 without a usable port.
void SplitSentBy(const std::string& sentBy, std::string& host, uint16_t& port);

} // namespace QZSIPAPI
