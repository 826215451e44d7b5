#pragma once
// One exchange the stack takes part in: a transaction that may grow into a
// SIP dialog. Owned by the stack's dialog list and changed only under the
// stack's mutex.

#include <cstdint>
#include <string>
#include <string_view>

#include "sipstack/sip_dialog_request.h"
#include "sipstack/sip_msg.h"
#include "sipstack/sip_sent_text.h"

namespace QZSIPAPI {

enum : int { DLG_IDLE = 0, DLG_ESTABLISHING = 1, DLG_CONNECTED = 2 };

// Which side sent the first request.
enum : int { DLG_DIRECTION_RECEIVED = 0, DLG_DIRECTION_SENT = 1 };

struct sip_dialog {
    uint32_t connection_id = 0;
    uint32_t cseq = 0;
    std::string call_id;     // the whole Call-ID, "id@host" or "id"
    std::string remote_tag;  // the peer's tag
    std::string local_tag;   // this side's tag
    std::string branch;      // top Via branch of the first request

    // Times are monotonic seconds; 0 means "not set".
    int64_t request_received_time = 0;  // last peer request still unanswered
    // The peer's requests after its first one; read through
    // LastReceivedRequest, which gives the first one until another comes.
    sip_dialog_request last_received_request;
    int64_t request_sent_time = 0;  // our last request still unanswered
    sip_msg last_sent_request;

    int state = DLG_IDLE;
    int direction = DLG_DIRECTION_RECEIVED;
    // The request that opened the exchange, never changed afterwards for
    // direction 0: the peer's (first_received), or ours (first_request).
    // Set through KeepFirstRequest, which notes its method beside it: the
    // checks of every dialog then need not read the request.
    sip_dialog_request first_received;
    sip_msg first_request;
    uint32_t first_method = 0;
    // Direction 1: the status of the last response received; direction 0:
    // of the final response sent. 0 while none.
    int last_status = 0;
    // Direction 0: that final response as it went out, repeated until its
    // ACK (empty when it could not be sent).
    sip_sent_text final_response;
    // Direction 0: the last provisional answer to the INVITE as it went
    // out, sent again when the INVITE is repeated before its final answer
    // (RFC 3261 17.2.1).
    sip_sent_text last_provisional;
    // A final response to the INVITE was sent or received and its ACK is
    // still outstanding.
    int64_t final_response_time = 0;
    int64_t last_activity = 0;
    bool trying_sent = false;
    // A response (any) arrived for the request now outstanding; a request
    // is repeated only while none has.
    bool answered = false;

    // When the message now being repeated last went out, so repeats keep a
    // steady cadence even when a check is late.
    int64_t last_transmit_time = 0;
    // Created by a request of the peer (counted against the peer's limit).
    bool peer_created = false;

    // Kept by the dialog list: the place in list order, and the next
    // listed dialog whose Call-ID, and whose connection ID, has the same
    // hash.
    uint64_t list_sequence = 0;
    sip_dialog* next_with_call_id_hash = nullptr;
    sip_dialog* next_with_id_hash = nullptr;

    // The last request the peer sent in this exchange (none kept for one
    // we started, while the peer sent none). The first request is kept
    // once: keeping it twice costs each new call for nothing.
    const sip_dialog_request& LastReceivedRequest() const;

    // Ours, for direction 1.
    void KeepFirstRequest(const sip_msg& request) {
        first_request.Copy(request);
        first_method = request.GetMethodCode();
    }
    // The peer's, for direction 0, with the text it was parsed from.
    void KeepFirstRequest(const sip_msg& request, std::string_view text) {
        first_received.Keep(request, text);
        first_method = request.GetMethodCode();
    }
    bool OpenedByInvite() const { return first_method == QZ_SIP_METHOD_INVITE; }
    // The Request-URI of the request that opened the exchange.
    std::string_view FirstRequestUri() const {
        return direction == DLG_DIRECTION_RECEIVED
                   ? first_received.Value(sip_dialog_request::kRequestUri)
                   : first_request.IEValue(QZ_IE_SIP_REQUEST_LINE_URI);
    }
};

inline bool HasMessage(const sip_msg& message) { return message.GetIEListSize() > 0; }

inline const sip_dialog_request& sip_dialog::LastReceivedRequest() const {
    if (direction == DLG_DIRECTION_RECEIVED && !last_received_request.Kept())
        return first_received;
    return last_received_request;
}

}  // namespace QZSIPAPI
