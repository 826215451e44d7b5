#pragma once
// CQZSIPEventHandler: turns the SIP stack's events into actions. The SIP
// server makes it through the object factory (type 6) when its thread
// starts and frees it when the thread ends; every 2 ms the thread, holding
// the server mutex, calls PumpEvents with the server's SIP group. So every
// handler below runs on the server thread under the server mutex; a handler
// that acts on a channel takes that channel's mutex inside it.
//
// The dispatch picks one handler by event code, request method or response
// status. The handlers here answer nothing and act on nothing: the request,
// response and error handling of calls, accounts and the proxy override
// them. An exception out of any handler is logged and the pump goes on.
#include <cstdint>

#include "sipstack/QZSIPEvent.h"
#include "telephony/CQZEventHandler.h"

namespace QZAPI {
class CQZChannel;
}

namespace QZSIPAPI {

class CQZSIPGroup;

class CQZSIPEventHandler : public QZAPI::CQZEventHandler {
  public:
    // At most this many events are served by one PumpEvents call.
    static constexpr int32_t kMaxEventsPerPump = 1001;

    CQZSIPEventHandler() = default;
    ~CQZSIPEventHandler() override = default;

    // Takes events from the group's stack and serves each, until the stack
    // has none or `limit` (at most kMaxEventsPerPump) were served; answers
    // how many.
    virtual int32_t PumpEvents(CQZSIPGroup* group, int32_t limit);
    int32_t PumpEvents(CQZSIPGroup* group) { return PumpEvents(group, kMaxEventsPerPump); }

    virtual void ProcessSIPEvent_REQUEST_INVITE(CQZSIPGroup* group, const QZSIPEvent& event);
    virtual void ProcessSIPEvent_REQUEST_BYE(CQZSIPGroup* group, const QZSIPEvent& event);
    virtual void ProcessSIPEvent_REQUEST_ACK(CQZSIPGroup* group, const QZSIPEvent& event);
    virtual void ProcessSIPEvent_REQUEST_REGISTER(CQZSIPGroup* group, const QZSIPEvent& event);
    virtual void ProcessSIPEvent_REQUEST_CANCEL(CQZSIPGroup* group, const QZSIPEvent& event);
    virtual void ProcessSIPEvent_REQUEST_OPTIONS(CQZSIPGroup* group, const QZSIPEvent& event);
    virtual void ProcessSIPEvent_REQUEST_SUBSCRIBE(CQZSIPGroup* group, const QZSIPEvent& event);
    virtual void ProcessSIPEvent_REQUEST_NOTIFY(CQZSIPGroup* group, const QZSIPEvent& event);
    virtual void ProcessSIPEvent_REQUEST_REFER(CQZSIPGroup* group, const QZSIPEvent& event);
    virtual void ProcessSIPEvent_REQUEST_MESSAGE(CQZSIPGroup* group, const QZSIPEvent& event);
    virtual void ProcessSIPEvent_REQUEST_INFO(CQZSIPGroup* group, const QZSIPEvent& event);
    virtual void ProcessSIPEvent_REQUEST_OTHER(CQZSIPGroup* group, const QZSIPEvent& event);
    virtual void ProcessSIPEvent_RESPONSE_TRYING(CQZSIPGroup* group, const QZSIPEvent& event);
    virtual void ProcessSIPEvent_RESPONSE_RINGING(CQZSIPGroup* group, const QZSIPEvent& event);
    virtual void ProcessSIPEvent_RESPONSE_SESSIONPROGRESS(CQZSIPGroup* group,
                                                          const QZSIPEvent& event);
    virtual void ProcessSIPEvent_RESPONSE_OK(CQZSIPGroup* group, const QZSIPEvent& event);
    virtual void ProcessSIPEvent_RESPONSE_UNAUTHORIZED(CQZSIPGroup* group, const QZSIPEvent& event);
    // The spelling is the system's own and kept.
    virtual void ProcessSIPEvent_RESPONSE_ProxyAuthenicationRequired(CQZSIPGroup* group,
                                                                     const QZSIPEvent& event);
    virtual void ProcessSIPEvent_RESPONSE_Non2xxFinalResponse(CQZSIPGroup* group,
                                                              const QZSIPEvent& event);
    virtual void ProcessSIPEvent_RESPONSE_3xxFinalResponse(CQZSIPGroup* group,
                                                           const QZSIPEvent& event);
    virtual void ProcessSIPEvent_NO_RESPONSE_FROM_APP(CQZSIPGroup* group, const QZSIPEvent& event);
    virtual void ProcessSIPEvent_SIP_ERROR(CQZSIPGroup* group, const QZSIPEvent& event);

    // In-dialog traffic of proxy sessions (the built-in proxy).
    virtual void ProcessProxySIP_Request(CQZSIPGroup* group, const QZSIPEvent& event);
    virtual void ProcessProxySIP_Response(CQZSIPGroup* group, const QZSIPEvent& event);

    // Runs the event's handler; every exception out of it is caught and
    // logged.
    void ProcessSIPEvent(CQZSIPGroup* group, const QZSIPEvent& event);

  protected:
    // The next event of the group's stack; 0 when one was taken.
    virtual int32_t NextEvent(CQZSIPGroup* group, QZSIPEvent* event);

    // The SIP channel the event's connection id names, with a call control;
    // otherwise null after the line "<< ------ <tag>, Cannot find chan for
    // Connection ID:%d" (or "... call control ...").
    QZAPI::CQZChannel* FindEventChannel(const QZSIPEvent& event, const char* tag) const;

  private:
    void Dispatch(CQZSIPGroup* group, const QZSIPEvent& event);
    void DispatchRequest(CQZSIPGroup* group, const QZSIPEvent& event);
    void DispatchResponse(CQZSIPGroup* group, const QZSIPEvent& event);
    // The stack's error codes 0x5702 and 0x5705 to 0x570B.
    void DispatchError(CQZSIPGroup* group, const QZSIPEvent& event);
};

} // namespace QZSIPAPI
