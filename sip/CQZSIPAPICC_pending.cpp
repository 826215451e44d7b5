// Operations of the SIP call control whose roads are built in their own
// files: hold, transfer and redirect. Until then each answers the
// neutral value of the base. Each definition here goes when its road's
// file defines it.
#include <string>

#include "sip/CQZSIPAPICC.h"
#include "sip/QZSIPServerSettings.h"
#include "sip/target_resolver.h"
#include "sipstack/CQZSIPGroup.h"
#include "sipstack/sip_msg.h"

namespace QZSIPAPI {

// ---- hold, transfer, redirect ----
int32_t CQZSIPAPICC::HoldCall() { return 0; }
int32_t CQZSIPAPICC::TransferCall(const char* /*target*/, int32_t /*channel*/) { return 0; }
int32_t CQZSIPAPICC::RedirectCall(const char* /*target*/, const char* /*codeText*/,
                                  const char* /*text*/) {
    return 0;
}
int32_t CQZSIPAPICC::SendReferNotifyDone(CQZSIPGroup* /*group*/, int32_t /*mode*/) { return 0; }
int32_t CQZSIPAPICC::SendSIPRefer(CQZSIPGroup* /*group*/, const char* /*target*/,
                                  CQZSIPAPICC* /*partner*/) {
    return 0;
}
int32_t CQZSIPAPICC::SendSIPNotify(CQZSIPGroup* /*group*/, const char* /*event*/,
                                   const char* /*state*/, const char* /*version*/,
                                   const char* /*code*/, const char* /*reason*/) {
    return 0;
}

// A redirected call on this channel, once the old call is over. This runs
// under locks: a target host that wants a look-up is looked up off them
// first, and the call is placed from the server thread afterwards (0 now).
int32_t CQZSIPAPICC::MakeReferredCall() {
    QZAPI::CMutexLock lock(GetChannelMutex());
    if (m_szTransferTarget.empty() || IsAutoTransferCall() == 0) {
        m_szTransferTarget.clear();
        m_szTransferFrom.clear();
        return 0;
    }
    if (!TargetsReadyOrResolve({m_szTransferTarget, GetSettings().outboundViaProxy},
                               [this] { DialReferredTarget(); })) {
        WriteLog(QZAPI::QZ_LOG_DETAIL, "Looking up %s before it is called.",
                 m_szTransferTarget.c_str());
        return 0;
    }
    return DialReferredTarget();
}

int32_t CQZSIPAPICC::DialReferredTarget() {
    QZAPI::CMutexLock lock(GetChannelMutex());
    if (m_szTransferTarget.empty()) return 0;
    const std::string from = m_szTransferFrom;
    const std::string target = m_szTransferTarget;
    m_szTransferTarget.clear();
    m_szTransferFrom.clear();
    m_bPlacingRedirect = true;
    const int32_t placed = MakeCall(from.c_str(), target.c_str());
    m_bPlacingRedirect = false;
    return placed;
}

} // namespace QZSIPAPI
