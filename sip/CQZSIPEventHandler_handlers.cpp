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

void CQZSIPEventHandler::ProcessProxySIP_Request(CQZSIPGroup* /*group*/,
                                                 const QZSIPEvent& /*event*/) {}

void CQZSIPEventHandler::ProcessProxySIP_Response(CQZSIPGroup* /*group*/,
                                                  const QZSIPEvent& /*event*/) {}

} // namespace QZSIPAPI
