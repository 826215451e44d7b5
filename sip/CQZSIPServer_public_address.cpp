// The public SIP address the server learns from an account's response.
#include "base/HostAddresses.h"
#include "sip/CQZSIPAPICC.h"
#include "sip/CQZSIPAPIChan.h"
#include "sip/CQZSIPServer.h"
#include "sipstack/CQZSIPGroup.h"

namespace QZSIPAPI {

void CQZSIPServer::SetPublicSIPAddress(const std::string& address, uint16_t port) {
    CQZSIPGroup* group = GetSIPGroup();
    if (group == nullptr) return;
    group->SetMappedAddress(address, port);
    if (!QZAPI::IsLocalAddress(address.c_str())) {
        group->SetBehindNAT(true);
        group->SetUseLocalAddress(false);
        return;
    }
    // Our own address: no NAT between us and that server, and the calls
    // announce it as their media address.
    group->SetBehindNAT(false);
    group->SetUseLocalAddress(true);
    const int32_t count = GetChannelCount();
    for (int32_t number = 0; number < count; ++number) {
        auto* channel = dynamic_cast<CQZSIPAPIChan*>(GetChannel(number));
        if (CQZSIPAPICC* cc = channel != nullptr ? channel->GetSIPCallControl() : nullptr)
            cc->SetPublicRTPAddress(address);
    }
}

} // namespace QZSIPAPI
