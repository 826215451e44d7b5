// The handlers' bodies in this build: the event is taken and dropped (the
// dialog then ends by the stack's own timers). The request, response and
// error handling of calls, accounts and the proxy replace them.
#include "sip/CQZSIPEventHandler.h"

namespace QZSIPAPI {

void CQZSIPEventHandler::ProcessSIPEvent_REQUEST_INVITE(CQZSIPGroup* /*group*/,
                                        const QZSIPEvent& /*event*/) {}

void CQZSIPEventHandler::ProcessSIPEvent_REQUEST_BYE(CQZSIPGroup* /*group*/,
                                        const QZSIPEvent& /*event*/) {}

void CQZSIPEventHandler::ProcessSIPEvent_REQUEST_ACK(CQZSIPGroup* /*group*/,
                                        const QZSIPEvent& /*event*/) {}

void CQZSIPEventHandler::ProcessSIPEvent_REQUEST_REGISTER(CQZSIPGroup* /*group*/,
                                        const QZSIPEvent& /*event*/) {}

void CQZSIPEventHandler::ProcessSIPEvent_REQUEST_CANCEL(CQZSIPGroup* /*group*/,
                                        const QZSIPEvent& /*event*/) {}

void CQZSIPEventHandler::ProcessSIPEvent_REQUEST_OPTIONS(CQZSIPGroup* /*group*/,
                                        const QZSIPEvent& /*event*/) {}

void CQZSIPEventHandler::ProcessSIPEvent_REQUEST_SUBSCRIBE(CQZSIPGroup* /*group*/,
                                        const QZSIPEvent& /*event*/) {}

void CQZSIPEventHandler::ProcessSIPEvent_REQUEST_NOTIFY(CQZSIPGroup* /*group*/,
                                        const QZSIPEvent& /*event*/) {}

void CQZSIPEventHandler::ProcessSIPEvent_REQUEST_REFER(CQZSIPGroup* /*group*/,
                                        const QZSIPEvent& /*event*/) {}

void CQZSIPEventHandler::ProcessSIPEvent_REQUEST_MESSAGE(CQZSIPGroup* /*group*/,
                                        const QZSIPEvent& /*event*/) {}

void CQZSIPEventHandler::ProcessSIPEvent_REQUEST_INFO(CQZSIPGroup* /*group*/,
                                        const QZSIPEvent& /*event*/) {}

void CQZSIPEventHandler::ProcessSIPEvent_REQUEST_OTHER(CQZSIPGroup* /*group*/,
                                        const QZSIPEvent& /*event*/) {}

void CQZSIPEventHandler::ProcessSIPEvent_RESPONSE_TRYING(CQZSIPGroup* /*group*/,
                                        const QZSIPEvent& /*event*/) {}

void CQZSIPEventHandler::ProcessSIPEvent_RESPONSE_RINGING(CQZSIPGroup* /*group*/,
                                        const QZSIPEvent& /*event*/) {}

void CQZSIPEventHandler::ProcessSIPEvent_RESPONSE_SESSIONPROGRESS(CQZSIPGroup* /*group*/,
                                        const QZSIPEvent& /*event*/) {}

void CQZSIPEventHandler::ProcessSIPEvent_RESPONSE_OK(CQZSIPGroup* /*group*/,
                                        const QZSIPEvent& /*event*/) {}

void CQZSIPEventHandler::ProcessSIPEvent_RESPONSE_UNAUTHORIZED(CQZSIPGroup* /*group*/,
                                        const QZSIPEvent& /*event*/) {}

void CQZSIPEventHandler::ProcessSIPEvent_RESPONSE_ProxyAuthenicationRequired(CQZSIPGroup* /*group*/,
                                        const QZSIPEvent& /*event*/) {}

void CQZSIPEventHandler::ProcessSIPEvent_RESPONSE_Non2xxFinalResponse(CQZSIPGroup* /*group*/,
                                        const QZSIPEvent& /*event*/) {}

void CQZSIPEventHandler::ProcessSIPEvent_RESPONSE_3xxFinalResponse(CQZSIPGroup* /*group*/,
                                        const QZSIPEvent& /*event*/) {}

void CQZSIPEventHandler::ProcessSIPEvent_NO_RESPONSE_FROM_APP(CQZSIPGroup* /*group*/,
                                        const QZSIPEvent& /*event*/) {}

void CQZSIPEventHandler::ProcessSIPEvent_SIP_ERROR(CQZSIPGroup* /*group*/,
                                        const QZSIPEvent& /*event*/) {}

void CQZSIPEventHandler::ProcessProxySIP_Request(CQZSIPGroup* /*group*/,
                                                 const QZSIPEvent& /*event*/) {}

void CQZSIPEventHandler::ProcessProxySIP_Response(CQZSIPGroup* /*group*/,
                                                  const QZSIPEvent& /*event*/) {}

} // namespace QZSIPAPI
