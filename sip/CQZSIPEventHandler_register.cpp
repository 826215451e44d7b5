// Every REGISTER goes to the built-in registrar.
#include <memory>

#include "sip/CQZSIPEventHandler.h"
#include "sip/CQZSIPServer.h"
#include "sip/proxy_registrar.h"
#include "sipstack/CQZSIPGroup.h"

namespace QZSIPAPI {

void CQZSIPEventHandler::ProcessSIPEvent_REQUEST_REGISTER(CQZSIPGroup* group,
                                                          const QZSIPEvent& event) {
    CQZSIPServer* server = GetSIPServer();
    // Without a group or a server the event is dropped here, with no response sent.
    if (group == nullptr || server == nullptr) return;
    sip_msg* copy = nullptr;
    char address[256] = {};
    int32_t size = sizeof address;
    uint16_t port = 0;
    if (group->GetEventMessage(&copy, address, &size, &port) != 0 || copy == nullptr) return;
    // Owns the message before ServeRegister runs, so it is freed on return or exception;
    // ServeRegister gets only a reference, which is dead once this handler ends.
    const std::unique_ptr<sip_msg> request(copy);
    ServeRegister(*server, group, *request, event.connection_id, address, port);
}

} // namespace QZSIPAPI
