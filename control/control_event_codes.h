#pragma once
// The codes of the records the control's environment queues on the
// control's own queue; each becomes one or two events on the host's thread.
// id, value1 to value3 and the texts (the record's data) carry the
// arguments; integer data words (reserved, result) travel in `reserved`.
#include <cstdint>

namespace QZAPI {

enum QZ_CTRL_EVENT : uint32_t {
    QZ_CTRL_EVENT_CONNECTED = 0xA000,        // id channel
    QZ_CTRL_EVENT_OFFERED = 0xA001,          // id channel; v1 port; caller, callee, dest, via, ip
    QZ_CTRL_EVENT_DIALING = 0xA002,          // id channel; texts caller, callee
    QZ_CTRL_EVENT_RINGING = 0xA003,          // id channel
    QZ_CTRL_EVENT_IDLE = 0xA004,             // id channel; texts code, description
    QZ_CTRL_EVENT_HOLDING = 0xA006,          // id channel; v1 status
    QZ_CTRL_EVENT_TRANSFERING = 0xA007,      // id channel; target, Call-ID, From tag, To tag
    QZ_CTRL_EVENT_SESSION_PROGRESS = 0xA008, // id channel
    QZ_CTRL_EVENT_PLAY_DONE = 0xA010,        // id channel; v1 reason; digits
    QZ_CTRL_EVENT_RECORD_DONE = 0xA011,      // id channel; v1 reason; digits
    QZ_CTRL_EVENT_AUDIO_STATUS = 0xA012,     // id channel; v1 resource, v2 status, v3 bytes
    QZ_CTRL_EVENT_CONF_PLAY_DONE = 0xA013,   // id conference; v1 reason; digits
    QZ_CTRL_EVENT_CONF_RECORD_DONE = 0xA014, // id conference; v1 reason; digits
    QZ_CTRL_EVENT_CONF_AUDIO_STATUS = 0xA015, // id conference; v1 resource, v2 status, v3 bytes
    QZ_CTRL_EVENT_DTMF_DONE = 0xA020,        // id channel; v1 reason; digits
    QZ_CTRL_EVENT_DTMF_KEY_DOWN = 0xA021,    // id channel; v1 key, v2 ticks
    QZ_CTRL_EVENT_DTMF_KEY_UP = 0xA022,      // id channel; v1 key, v2 ticks
    QZ_CTRL_EVENT_TONE = 0xA023,             // id channel; v1 frequency
    QZ_CTRL_EVENT_STATUS = 0xA030,           // id first channel; v1 second, v2 status
    QZ_CTRL_EVENT_REG_STATUS = 0xA031,       // id account; v1 status, v2 time
    QZ_CTRL_EVENT_ERROR = 0xA032,            // id channel; v1 reason
    QZ_CTRL_EVENT_NOTIFY_SMS = 0xA040,       // texts waiting, account, voice messages
    QZ_CTRL_EVENT_SIP_MSG = 0xA041,          // id direction; v1 src port, v2 dst port, v3 length;
                                             // texts src IP, dst IP, message
    QZ_CTRL_EVENT_TIMER = 0xA050,            // id channel
    QZ_CTRL_EVENT_VOICE_ACTIVITY = 0xA051,   // id channel; v1 dir, v2 on, v3 level; reserved
    QZ_CTRL_EVENT_HUMAN_DETECT = 0xA052,     // id channel; reserved result
    QZ_CTRL_EVENT_NO_AUDIO = 0xA053,         // id channel; reserved word
    QZ_CTRL_EVENT_DX_AUDIO_STATUS = 0xA054,  // id channel; v1 status; file
    QZ_CTRL_EVENT_PRESENCE = 0xA055,         // id; texts state, content type, content
    QZ_CTRL_EVENT_MESSAGE_TEXT = 0xA056,     // id channel; from, to, dest, via, content
    QZ_CTRL_EVENT_MESSAGE_DELIVERED = 0xA057, // id channel; v1 code; text
    QZ_CTRL_EVENT_PROXY_CALL_TRANSACTION = 0xA060, // id proxy; v1 session, v2 begin, v3 end;
                                                   // From, To, URI, via, contact, status,
                                                   // result code, result text
    QZ_CTRL_EVENT_PROXY_NEW_CALL_SESSION = 0xA061, // id proxy; v1 session, v2 message;
                                                   // From, To, URI, via, IP, port, credit
    QZ_CTRL_EVENT_PROXY_CALL_SESSION_STATUS = 0xA062, // id proxy; v1 session, v2 begin,
                                                      // v3 end; status, From, To, URI, via,
                                                      // contact
    QZ_CTRL_EVENT_PROXY_USER_REGISTERED = 0xA063, // id proxy; v1 time, v2 expiry, v3 NAT;
                                                  // user, contact, agent, From, To
    QZ_CTRL_EVENT_PROXY_USER_SUBSCRIBED = 0xA064, // id proxy; v1 port; From, To, URI, via,
                                                  // Call-ID, IP
};

} // namespace QZAPI
