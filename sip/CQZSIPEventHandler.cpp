// The SIP event pump and the dispatch by event code, method and status.
#include "sip/CQZSIPEventHandler.h"

#include <algorithm>
#include <iterator>

#include "base/log.h"
#include "sip/CQZSIPServer.h"
#include "sipstack/CQZSIPGroup.h"
#include "sipstack/sip_defs.h"
#include "telephony/CQZCallControl.h"
#include "telephony/CQZChannel.h"

namespace QZSIPAPI {

using QZAPI::QZ_LOG_DETAIL;
using QZAPI::QZ_LOG_ERROR;
using QZAPI::WriteLog;

namespace {

// Codes the stack may hand out that carry nothing for the application.
constexpr uint32_t kIgnoredEventFirst = 0x5000;
constexpr uint32_t kIgnoredEventSecond = 0x5001;

using Handler = void (CQZSIPEventHandler::*)(CQZSIPGroup*, const QZSIPEvent&);

// Calling through the member pointer is still a virtual call, so a row naming the base method
// reaches the override of a derived handler.
struct RequestRoute {
    const char* name;
    Handler handler;
};

// By method code, from QZ_SIP_METHOD_INVITE (1) to QZ_SIP_METHOD_OTHER (12).
const RequestRoute kRequestRoutes[] = {
    {"QZ_SIP_METHOD_INVITE", &CQZSIPEventHandler::ProcessSIPEvent_REQUEST_INVITE},
    {"QZ_SIP_METHOD_REGISTER", &CQZSIPEventHandler::ProcessSIPEvent_REQUEST_REGISTER},
    {"QZ_SIP_METHOD_CANCEL", &CQZSIPEventHandler::ProcessSIPEvent_REQUEST_CANCEL},
    {"QZ_SIP_METHOD_BYE", &CQZSIPEventHandler::ProcessSIPEvent_REQUEST_BYE},
    {"QZ_SIP_METHOD_ACK", &CQZSIPEventHandler::ProcessSIPEvent_REQUEST_ACK},
    {"QZ_SIP_METHOD_OPTIONS", &CQZSIPEventHandler::ProcessSIPEvent_REQUEST_OPTIONS},
    {"QZ_SIP_METHOD_SUBSCRIBE", &CQZSIPEventHandler::ProcessSIPEvent_REQUEST_SUBSCRIBE},
    {"QZ_SIP_METHOD_NOTIFY", &CQZSIPEventHandler::ProcessSIPEvent_REQUEST_NOTIFY},
    {"QZ_SIP_METHOD_REFER", &CQZSIPEventHandler::ProcessSIPEvent_REQUEST_REFER},
    {"QZ_SIP_METHOD_MESSAGE", &CQZSIPEventHandler::ProcessSIPEvent_REQUEST_MESSAGE},
    {"QZ_SIP_METHOD_INFO", &CQZSIPEventHandler::ProcessSIPEvent_REQUEST_INFO},
    {"QZ_SIP_METHOD_OTHER", &CQZSIPEventHandler::ProcessSIPEvent_REQUEST_OTHER},
};
// Catches a missing or surplus row but not a wrong order; the rows must follow the method codes,
// because DispatchRequest indexes with the code minus one.
static_assert(std::size(kRequestRoutes) == QZ_SIP_METHOD_OTHER);

// Log texts of the error events 0x5702 and 0x5705 to 0x570A, in code order
// (0x5703 and 0x5704 have their own rows in the dispatch).
const char* ErrorEventText(uint32_t code) {
    // DispatchError uses each text as a format string with the connection id as its sole argument,
    // so a new text needs exactly one %d. Null marks a code that is not known here.
    switch (code) {
    case QZ_EVENT_SIP_OUTGOING_MESSAGE_ERROR_UNREACHABLE_HOST:
        return "<< ------ QZ_EVENT_SIP_OUTGOING_MESSAGE_ERROR_UNREACHABLE_HOST  Received. "
               "Connection ID:%d";
    case QZ_EVENT_SIP_ERROR_INVITE_NO_FINAL_RESPONSE_FROM_APP:
        return "<< ------ QZ_EVENT_SIP_ERROR_INVITE_NO_FINAL_RESPONSE_FROM_APP  Received. "
               "Connection ID:%d";
    case QZ_EVENT_SIP_ERROR_NO_RESPONSE_FROM_REMOTE:
        return "<< ------ QZ_EVENT_SIP_ERROR_NO_RESPONSE_FROM_REMOTE  Received. Connection ID:%d";
    case QZ_EVENT_SIP_ERROR_INVITE_NO_ACK_FROM_REMOTE:
        return "<< ------ QZ_EVENT_SIP_ERROR_INVITE_NO_ACK_FROM_REMOTE  Received. Connection "
               "ID:%d";
    case QZ_EVENT_SIP_ERROR_INVITE_NO_FINAL_RESPONSE_FROM_REMOTE:
        return "<< ------ QZ_EVENT_SIP_ERROR_INVITE_NO_FINAL_RESPONSE_FROM_REMOTE  Received. "
               "Connection ID:%d";
    case QZ_EVENT_SIP_OUTGOING_MESSAGE_ERROR_INVALID_MESSAGE:
        return "<< ------ QZ_EVENT_SIP_OUTGOING_MESSAGE_ERROR_INVALID_MESSAGE  Received. "
               "Connection ID:%d";
    case QZ_EVENT_SIP_OUTGOING_MESSAGE_ERROR_INVALID_CONNECTIONID:
        return "<< ------ QZ_EVENT_SIP_OUTGOING_MESSAGE_ERROR_INVALID_CONNECTIONID  Received. "
               "Connection ID:%d";
    default:
        return nullptr;
    }
}

// Despite its name this returns a number: the connection id as the int that %d in the log lines
// expects.
int ConnectionIdText(const QZSIPEvent& event) { return static_cast<int>(event.connection_id); }

} // namespace

int32_t CQZSIPEventHandler::NextEvent(CQZSIPGroup* group, QZSIPEvent* event) {
    return group->GetEvent(2, event);
}

// Takes one event at a time and finishes its handler before asking for the next, so events are
// served in the order the stack gives them. A limit of zero or less serves none, and one of 5000
// is cut to 1001, which bounds the work of a single call.
int32_t CQZSIPEventHandler::PumpEvents(CQZSIPGroup* group, int32_t limit) {
    if (group == nullptr) {
        return 0;
    }
    limit = std::min(limit, kMaxEventsPerPump);
    int32_t served = 0;
    while (served < limit) {
        QZSIPEvent event;
        // Any nonzero answer ends the pump, whether the stack is empty or failed to deliver.
        if (NextEvent(group, &event) != 0) {
            break;
        }
        // Counted before the handler runs, so an event whose handler throws still counts towards
        // the limit and the result.
        ++served;
        ProcessSIPEvent(group, event);
    }
    return served;
}

void CQZSIPEventHandler::ProcessSIPEvent(CQZSIPGroup* group, const QZSIPEvent& event) {
    // Nothing may escape from here: an exception would leave the loop in PumpEvents and hold up
    // the events still queued. The handler's remaining steps are lost, since the event is not
    // served again.
    try {
        Dispatch(group, event);
    } catch (...) {
        WriteLog(QZ_LOG_ERROR,
                 "************CQZSIPEventHandler::ProcessSIPEvent Catched Exception**************");
    }
}

void CQZSIPEventHandler::Dispatch(CQZSIPGroup* group, const QZSIPEvent& event) {
    CQZSIPServer* server = GetSIPServer();
    // The proxy sees every event first, even the ignored codes, and whatever it claims reaches no
    // handler below. Without a server the event goes straight to the dispatch.
    if (server != nullptr && server->OnProxyEvent(group, event)) return;
    switch (event.code) {
    // Listed so that they end here silently; in the default branch they would be logged as unknown
    // events.
    case kIgnoredEventFirst:
    case kIgnoredEventSecond:
        return;
    case QZ_EVENT_SIP_REQUEST:
        DispatchRequest(group, event);
        return;
    case QZ_EVENT_SIP_RESPONSE:
        DispatchResponse(group, event);
        return;
    case QZ_EVENT_SIP_EXTERNAL_MESSAGE:
        WriteLog(QZ_LOG_DETAIL, "<< ------ QZ_EVENT_SIP_EXTERNAL_MESSAGE, Connection ID:%d",
                 ConnectionIdText(event));
        return;
    // Has its own handler and so must not fall through to DispatchError, which knows no text for
    // it and would only log it as unknown.
    case QZ_EVENT_SIP_ERROR_NO_RESPONSE_FROM_APP:
        WriteLog(QZ_LOG_DETAIL, "<< ------ QZ_EVENT_SIP_ERROR_NO_RESPONSE_FROM_APP, Connection ID:%d",
                 ConnectionIdText(event));
        ProcessSIPEvent_NO_RESPONSE_FROM_APP(group, event);
        return;
    // Takes the stack's remaining error codes and also codes nobody knows; DispatchError tells
    // them apart.
    default:
        DispatchError(group, event);
        return;
    }
}

void CQZSIPEventHandler::DispatchError(CQZSIPGroup* group, const QZSIPEvent& event) {
    // Handled apart from the text table because its log line takes a second number. For this code
    // the message field holds that number rather than an address, so it must not be dereferenced.
    if (event.code == QZ_EVENT_SIP_OUTGOING_MESSAGE_ERROR_INVALID_IE) {
        // The event's message field carries the offending element's number.
        WriteLog(QZ_LOG_DETAIL,
                 "<< ------ QZ_EVENT_SIP_OUTGOING_MESSAGE_ERROR_INVALID_IE  Received. Connection "
                 "ID:%d, BADIE:%d",
                 ConnectionIdText(event),
                 static_cast<int>(reinterpret_cast<uintptr_t>(event.message)));
        ProcessSIPEvent_SIP_ERROR(group, event);
        return;
    }
    const char* text = ErrorEventText(event.code);
    // An unknown code is only logged; ProcessSIPEvent_SIP_ERROR is not called, so no call is ended
    // because of it.
    if (text == nullptr) {
        WriteLog(QZ_LOG_ERROR, "Unknown SIP event (%d)...", static_cast<int>(event.code));
        return;
    }
    WriteLog(QZ_LOG_DETAIL, text, ConnectionIdText(event));
    ProcessSIPEvent_SIP_ERROR(group, event);
}

void CQZSIPEventHandler::DispatchRequest(CQZSIPGroup* group, const QZSIPEvent& event) {
    // The method code sits in the top eight bits of the type: 0x02000000 gives 2, which picks row
    // 1, REGISTER.
    const uint32_t method = event.type >> 24;
    // Must come before the table access: method 0 would wrap to a huge unsigned index, and 13
    // would read past the last row.
    if (method < QZ_SIP_METHOD_INVITE || method > QZ_SIP_METHOD_OTHER) {
        WriteLog(QZ_LOG_ERROR, "Unknown SIP request message (%d)...", static_cast<int>(method));
        return;
    }
    const RequestRoute& route = kRequestRoutes[method - 1];
    WriteLog(QZ_LOG_DETAIL, "<< ------ %s, Connection ID:%d", route.name, ConnectionIdText(event));
    (this->*route.handler)(group, event);
}

void CQZSIPEventHandler::DispatchResponse(CQZSIPGroup* group, const QZSIPEvent& event) {
    // The low twelve bits carry the status, so a type ending in 0x0B4 is a 180.
    const int status = static_cast<int>(event.type & 0xFFF);
    const int id = ConnectionIdText(event);
    switch (status) {
    case 100:
        WriteLog(QZ_LOG_DETAIL, "<< ------ SIP_TRYING_VALUE, Connection ID:%d", id);
        ProcessSIPEvent_RESPONSE_TRYING(group, event);
        return;
    case 180:
        WriteLog(QZ_LOG_DETAIL, "<< ------ SIP_RINGING_VALUE, Connection ID:%d", id);
        ProcessSIPEvent_RESPONSE_RINGING(group, event);
        return;
    case 183:
        WriteLog(QZ_LOG_DETAIL, "<< ------ SIP_SESSIONPROGRESS_VALUE, Connection ID:%d", id);
        ProcessSIPEvent_RESPONSE_SESSIONPROGRESS(group, event);
        return;
    case 200:
    case 202:
        WriteLog(QZ_LOG_DETAIL, "<< ------ SIP_OK_VALUE, Connection ID:%d", id);
        ProcessSIPEvent_RESPONSE_OK(group, event);
        return;
    // These redirects alone reach the 3xx handler; another one, such as 303, takes the default
    // branch and ends in the Non2xx handler.
    case 300:
    case 301:
    case 302:
    case 305:
    case 380:
        ProcessSIPEvent_RESPONSE_3xxFinalResponse(group, event);
        return;
    // 401 and 407 are kept from the general failure path because each has a handler of its own,
    // where the request can be answered with credentials.
    case 401:
        WriteLog(QZ_LOG_DETAIL, "<< ------ SIP_DEC_UNAUTHORIZED, Connection ID:%d", id);
        ProcessSIPEvent_RESPONSE_UNAUTHORIZED(group, event);
        return;
    case 407:
        WriteLog(QZ_LOG_DETAIL, "<< ------ 407(Proxy Authenication Required), Connection ID:%d",
                 id);
        ProcessSIPEvent_RESPONSE_ProxyAuthenicationRequired(group, event);
        return;
    default:
        if (status >= 200 && status < 300) {
            // Every 2xx is a success (RFC 3261 section 21.2): the dialog it
            // may open on the far side is ended by the OK handling, never left.
            WriteLog(QZ_LOG_DETAIL, "<< ------ SIP_OK_VALUE, Connection ID:%d", id);
            ProcessSIPEvent_RESPONSE_OK(group, event);
            return;
        }
        // Ordinary rejections pass here too: a 486 is logged as unknown and then still handled as
        // a final response.
        WriteLog(QZ_LOG_ERROR, "Unknown SIP response message (%d)...", status);
        // Below 300 only provisional or invalid codes are left at this point. A 181, for example,
        // is logged and nothing more, since a provisional response does not end the transaction.
        if (status >= 300) {
            ProcessSIPEvent_RESPONSE_Non2xxFinalResponse(group, event);
        }
        return;
    }
}

// Gives handlers one lookup with both failures already logged, so a caller can simply return on
// null. The tag is printed with %s and must not be null.
QZAPI::CQZChannel* CQZSIPEventHandler::FindEventChannel(const QZSIPEvent& event,
                                                        const char* tag) const {
    CQZSIPServer* server = GetSIPServer();
    const int id = ConnectionIdText(event);
    // A missing server is treated like an unknown connection id and gives the same log line.
    QZAPI::CQZChannel* channel =
        server != nullptr ? server->FindSIPChannelByConnection(static_cast<int32_t>(id)) : nullptr;
    if (channel == nullptr) {
        WriteLog(QZ_LOG_ERROR, "<< ------ %s, Cannot find chan for Connection ID:%d", tag, id);
        return nullptr;
    }
    // A channel without call control counts as not found, so callers need no null test of their
    // own on GetCallControl right after the lookup.
    if (channel->GetCallControl() == nullptr) {
        WriteLog(QZ_LOG_ERROR, "<< ------ %s, Cannot find call control for Connection ID:%d", tag,
                 id);
        return nullptr;
    }
    return channel;
}

} // namespace QZSIPAPI
