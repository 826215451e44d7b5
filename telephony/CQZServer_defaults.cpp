// Neutral answers of the server operations that only the SIP server fills.
#include "telephony/CQZServer.h"

namespace QZAPI {

CString CQZServer::GetMappedPublicSIPIPAddress() { return CString(""); }

void CQZServer::GetSIPAccountRegStatus(int32_t /*account*/, int32_t* status, int32_t* regTime) {
    if (status != nullptr) {
        *status = 0;
    }
    if (regTime != nullptr) {
        *regTime = 0;
    }
}

uint32_t CQZServer::SIPAccountAdd(const char* /*displayName*/, const char* /*user*/,
                                  const char* /*domain*/, const char* /*proxy*/,
                                  const char* /*authUser*/, const char* /*password*/,
                                  int32_t /*expires*/, int32_t /*registerFlag*/,
                                  int32_t /*maxCalls*/, int32_t /*retryInterval*/,
                                  int32_t /*enabled*/) {
    return 0;
}

CString CQZServer::SIPAccountGet(int32_t /*index*/, int32_t /*infoType*/) { return CString(""); }

void CQZServer::ProxySetUserInfo(int32_t /*site*/, const char* /*user*/, const char* /*password*/,
                                 int64_t /*regTime*/, int32_t /*expires*/, const char* /*contact*/,
                                 const char* /*mappedContact*/, const char* /*userAgent*/,
                                 int32_t /*natType*/, const char* /*sourceAddress*/,
                                 uint16_t /*sourcePort*/) {}

void CQZServer::ProxySetUserMsg(int32_t /*site*/, const char* /*user*/, int32_t /*waiting*/,
                                const char* /*account*/, int32_t /*count1*/, int32_t /*count2*/,
                                int32_t /*count3*/, int32_t /*count4*/) {}

} // namespace QZAPI
