#include "sip/CQZSIPAPICC.h"

namespace QZSIPAPI {

int32_t CQZSIPAPICC::MakeCall(const char* /*caller*/, const char* /*callee*/) {
    WriteLog(QZAPI::QZ_LOG_ERROR, "Cannot place a call: no SIP call flow in this build.");
    return 0;
}

int32_t CQZSIPAPICC::MakeCallEx(const char* caller, const char* callee, const char* /*uri*/,
                                const char* /*contact*/, const char* /*authName*/,
                                const char* /*authPassword*/, const char* /*destIP*/,
                                uint16_t /*destPort*/) {
    return MakeCall(caller, callee);
}

} // namespace QZSIPAPI
