// The RTP relay of a proxy site's sessions: with the site's UDP relay
// switch on, a session whose caller or callee is outside our private
// networks takes a relay pair, and every SDP that leaves toward a leg is
// pointed at the pair: the callee's at the first port, the caller's at the
// second. Without a free pair the SDP leaves unchanged and media flows end
// to end.
#include "base/HostAddresses.h"
#include "base/log.h"
#include "sip/CQZSIPProxySession.h"
#include "sip/CQZSIPProxySite.h"
#include "sip/sdp_reading.h"
#include "sipstack/CQZSIPGroup.h"

namespace QZSIPAPI {

using QZAPI::QZ_LOG_DETAIL;
using QZAPI::QZ_LOG_WARNING;
using QZAPI::WriteLog;

namespace {

// Where the caller's media comes from: its SDP address, else the address
// its INVITE came from.
std::string CallerMediaHost(const CQZSIPProxySession& session) {
    SdpMediaLine audio;
    if (FindSdpMediaLine(session.origMsg, "audio", audio) && !audio.address.empty()) {
        return audio.address;
    }
    return session.sourceAddress;
}

} // namespace

void CQZSIPProxySite::AttachRelay(CQZSIPProxySession& session, const std::string& calleeHost) {
    if (session.relay.index >= 0 || !m_RelayPorts.alloc) return;
    const bool bothPrivate = QZAPI::ChooseLocalAddress(session.sourceAddress.c_str()) != nullptr &&
                             QZAPI::ChooseLocalAddress(calleeHost.c_str()) != nullptr;
    if (bothPrivate) return; // the parties reach each other
    if (!m_RelayPorts.alloc(session.relay)) {
        session.relay = ProxyRelayPair();
        WriteLog(QZ_LOG_WARNING, "Proxy: no free RTP relay pair for session %u; its media "
                                 "flows end to end",
                 session.upstreamId);
        return;
    }
    WriteLog(QZ_LOG_DETAIL, "Proxy: session %u relays its RTP through ports %u and %u",
             session.upstreamId, session.relay.localFirst, session.relay.localSecond);
}

void CQZSIPProxySite::PointAtRelay(CQZSIPGroup* group, const CQZSIPProxySession& session,
                                   sip_msg& message, bool towardCallee) const {
    if (session.relay.index < 0 || CountSdpFormats(message) == 0) return;
    const ProxyRelayPair& pair = session.relay;
    const RelayAddress to =
        towardCallee
            ? RelayAddressFor(session.termHost, group->GetMappedAddress(), pair.first,
                              pair.localFirst)
            : RelayAddressFor(CallerMediaHost(session), group->GetMappedAddress(), pair.second,
                              pair.localSecond);
    PointSdpAt(message, to);
}

} // namespace QZSIPAPI
