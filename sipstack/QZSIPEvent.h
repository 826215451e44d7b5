#pragma once
// The stack's event record. The parser fills the code and the type; the
// stack's event queue fills the rest.

#include <cstdint>

namespace QZSIPAPI {

class sip_group;
class sip_msg;

enum : uint32_t {
    QZ_EVENT_SIP_REQUEST = 0x5700,
    QZ_EVENT_SIP_RESPONSE = 0x5701,
    QZ_EVENT_SIP_OUTGOING_MESSAGE_ERROR_UNREACHABLE_HOST = 0x5702,
    QZ_EVENT_SIP_EXTERNAL_MESSAGE = 0x5703,  // a received text that is not SIP
    QZ_EVENT_SIP_ERROR_NO_RESPONSE_FROM_APP = 0x5704,
    QZ_EVENT_SIP_ERROR_INVITE_NO_FINAL_RESPONSE_FROM_APP = 0x5705,
    QZ_EVENT_SIP_ERROR_NO_RESPONSE_FROM_REMOTE = 0x5706,
    QZ_EVENT_SIP_ERROR_INVITE_NO_ACK_FROM_REMOTE = 0x5707,
    QZ_EVENT_SIP_ERROR_INVITE_NO_FINAL_RESPONSE_FROM_REMOTE = 0x5708,
    QZ_EVENT_SIP_OUTGOING_MESSAGE_ERROR_INVALID_MESSAGE = 0x5709,
    QZ_EVENT_SIP_OUTGOING_MESSAGE_ERROR_INVALID_CONNECTIONID = 0x570A,
    QZ_EVENT_SIP_OUTGOING_MESSAGE_ERROR_INVALID_IE = 0x570B,
};

struct QZSIPEvent {
    uint32_t code = 0;
    sip_group* stack = nullptr;
    uint32_t reserved = 0;
    void* app_value = nullptr;  // the value given when the queue was attached
    // Requests: method code << 24; responses: status code; a text that is not
    // SIP: its length.
    uint32_t type = 0;
    uint32_t connection_id = 0;
    sip_msg* message = nullptr;
};

}  // namespace QZSIPAPI
