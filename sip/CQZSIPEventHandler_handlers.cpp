// The handlers' bodies in this build: the event is taken and dropped (the
// dialog then ends by the stack's own timers). The request, response and
// error handling of calls, accounts and the proxy replace them.
#include "sip/CQZSIPEventHandler.h"

namespace QZSIPAPI {

void CQZSIPEventHandler::ProcessSIPEvent_REQUEST_SUBSCRIBE(CQZSIPGroup* /*group*/,
                                        const QZSIPEvent& /*event*/) {}

void CQZSIPEventHandler::ProcessProxySIP_Request(CQZSIPGroup* /*group*/,
                                                 const QZSIPEvent& /*event*/) {}

void CQZSIPEventHandler::ProcessProxySIP_Response(CQZSIPGroup* /*group*/,
                                                  const QZSIPEvent& /*event*/) {}

} // namespace QZSIPAPI
