// The peer's transfer requests while the engine has no transfer road: each
// is refused with a final response, so the call stays as it was and the
// request does not wait in the stack until the dialog times out.
#include "sip/CQZSIPAPICC.h"
#include "sip/sip_invite_fields.h"
#include "sipstack/sip_msg.h"

namespace QZSIPAPI {

int32_t CQZSIPAPICC::RefuseCurrentRequest(int32_t code, const char* reason) {
    QZAPI::CMutexLock lock(GetChannelMutex());
    if (!m_pIncomingMsg) return 0;
    const InviteFields f = ReadInviteFields(*m_pIncomingMsg);
    return SendSIPResponse(*m_pIncomingMsg, code, reason, f.via, f.callId, f.to, f.from,
                           m_szContact, false, QZ_SDP_SENDRECV)
                   .ok()
               ? 1
               : 0;
}

int32_t CQZSIPAPICC::OnRefer(CQZSIPGroup* /*group*/) {
    return RefuseCurrentRequest(488, "Not Acceptable Here");
}

int32_t CQZSIPAPICC::OnReferNotify(CQZSIPGroup* /*group*/) {
    return RefuseCurrentRequest(481, "Subscription Does Not Exist");
}

} // namespace QZSIPAPI
