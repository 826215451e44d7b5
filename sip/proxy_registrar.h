#pragma once
// The registrar's answer to one REGISTER (RFC 3261 section 10.3): the site
// of the To domain, a digest challenge, the check of the answer and the
// binding of the user whose credentials it proves. Runs on the server
// thread under the server mutex.
#include <cstdint>
#include <string>

namespace QZSIPAPI {

class CQZSIPGroup;
class CQZSIPServer;
class sip_msg;

void ServeRegister(CQZSIPServer& server, CQZSIPGroup* group, const sip_msg& request,
                   uint32_t connectionId, const std::string& sourceAddress, uint16_t sourcePort);

} // namespace QZSIPAPI
