// The SIP server's media relays: the UDP switch with the RTP relay groups
// made at start, the relay port table, and the public mappings of the RTP
// ports through the first STUN server. The STUN queries run at start with
// no lock held; call controls later only read what they found.
#include <string>
#include <vector>

#include "base/config.h"
#include "base/log.h"
#include "media/udp_switch/udp_switch.h"
#include "sip/CQZSIPServer.h"
#include "sip/proxy_media_relay.h"
#include "sipstack/CQZSIPGroup.h"

namespace QZSIPAPI {

using QZAPI::QZ_LOG_DETAIL;
using QZAPI::QZ_LOG_WARNING;
using QZAPI::WriteLog;

namespace {

constexpr int32_t kRelayPortStep = 4;

// The first configured STUN server's slot, -1 when there is none.
int FirstStunSlot(const CQZSIPGroup& group) {
    for (int slot = 0; slot < CQZSIPGroup::kStunServerCount; ++slot)
        if (!group.GetStunServer(slot).empty()) return slot;
    return -1;
}

} // namespace

void CQZSIPServer::StartMediaRelays() {
    QZAPI::StartUDPSwitchServer();
    MapRTPPorts();
    BuildRelayGroups();
}

void CQZSIPServer::StopMediaRelays() {
    for (QZAPI::UDPSwitchGroup* group : m_RelayGroups) QZAPI::CloseSwitchGroup(group);
    m_RelayGroups.clear();
    QZAPI::StopUDPSwitchServer();
}

void CQZSIPServer::BuildRelayGroups() {
    int32_t count = QZAPI::GetConfigInt("qzsrv.sip.udp.switch.group", 0);
    const int nat = m_pSIPGroup->GetNATType();
    if (count > 0 && nat != QZ_NAT_OPEN && nat != QZ_NAT_INDEPENDENT_FILTER) {
        WriteLog(QZ_LOG_WARNING,
                 "qzsrv.sip.udp.switch.group is %d, but behind NAT type %d no RTP relay group "
                 "can be reached: none is made.",
                 count, nat);
        count = 0;
    }
    if (count <= 0) return;
    const int64_t base =
        m_RTPRange.first + int64_t{kRelayPortStep} * int64_t{GetChannelCount()};
    std::vector<QZRelayPortTable::Pair> pairs;
    std::vector<uint16_t> local;
    for (int32_t k = 0; k < count; ++k) {
        const int64_t first = base + int64_t{kRelayPortStep} * k;
        if (first + 2 > 65535) {
            WriteLog(QZ_LOG_WARNING, "RTP relay group %d would lie beyond port 65535: "
                     "only %d relay groups are made.", k, k);
            break;
        }
        pairs.push_back({static_cast<uint16_t>(first), static_cast<uint16_t>(first + 2), false});
        local.push_back(static_cast<uint16_t>(first));
        local.push_back(static_cast<uint16_t>(first + 2));
    }
    const int slot = FirstStunSlot(*m_pSIPGroup);
    if (nat == QZ_NAT_INDEPENDENT_FILTER && slot >= 0) {
        // What peers must send to: the public side of each relay port; a
        // port without an answer keeps its local number.
        const auto mapped = m_pSIPGroup->GetStunServerMappedPorts(slot, "", local);
        for (size_t i = 0; i < pairs.size(); ++i) {
            if (mapped[2 * i]) pairs[i].first = mapped[2 * i]->second;
            if (mapped[2 * i + 1]) pairs[i].second = mapped[2 * i + 1]->second;
        }
    }
    for (size_t i = 0; i < pairs.size(); ++i) {
        pairs[i].localFirst = local[2 * i];
        pairs[i].localSecond = local[2 * i + 1];
        QZAPI::UDPSwitchGroup* group = QZAPI::OpenSwitchGroup();
        if (group == nullptr) break;
        m_RelayGroups.push_back(group);
        pairs[i].firstItem = QZAPI::AddSwitchGroupItem(group, "", local[2 * i], nullptr, 0, -1, -1);
        pairs[i].secondItem =
            QZAPI::AddSwitchGroupItem(group, "", local[2 * i + 1], nullptr, 0, -1, -1);
    }
    m_RelayPorts.Reset(pairs);
}

void CQZSIPServer::MapRTPPorts() {
    {
        std::lock_guard<std::mutex> lock(m_RTPMappingMutex);
        m_RTPMappings.clear();
    }
    const int nat = m_pSIPGroup->GetNATType();
    if (m_Settings.dynMapRTP == 0 || m_pSIPGroup->GetStunServer(0).empty() ||
        nat == QZ_NAT_ERROR || nat == QZ_NAT_BLOCKED) {
        return;
    }
    std::vector<uint16_t> ports;
    for (int32_t n = 0; n < GetChannelCount(); ++n) {
        const int64_t port = m_RTPRange.first + int64_t{kRelayPortStep} * n;
        if (port + 3 > 65535) break;
        ports.push_back(static_cast<uint16_t>(port));
    }
    const std::string address = QZAPI::GetConfigString("qzsrv.sip.ip.address", "");
    const auto mapped = m_pSIPGroup->GetStunServerMappedPorts(0, address, ports);
    std::lock_guard<std::mutex> lock(m_RTPMappingMutex);
    for (size_t i = 0; i < ports.size(); ++i) {
        if (!mapped[i]) continue;
        m_RTPMappings[ports[i]] = *mapped[i];
        WriteLog(QZ_LOG_DETAIL, "RTP port %d is seen as %s:%d", ports[i],
                 mapped[i]->first.c_str(), mapped[i]->second);
    }
}

bool CQZSIPServer::LookupRTPMapping(std::string& address, uint16_t& port) const {
    std::lock_guard<std::mutex> lock(m_RTPMappingMutex);
    const auto found = m_RTPMappings.find(port);
    if (found == m_RTPMappings.end()) return false;
    address = found->second.first;
    port = found->second.second;
    return true;
}

int32_t CQZSIPServer::AllocRelayPortPair(uint16_t& first, uint16_t& second) {
    ProxyRelayPair pair;
    if (!AllocProxyRelayPair(pair)) return -1;
    first = pair.first;
    second = pair.second;
    return pair.index;
}

bool CQZSIPServer::AllocProxyRelayPair(ProxyRelayPair& out) {
    QZRelayPortTable::Pair pair;
    const int32_t index = m_RelayPorts.Alloc(pair);
    if (index < 0) return false;
    out = {index, pair.first, pair.second, pair.localFirst, pair.localSecond};
    // A new call's peers are learned afresh from their first packets: the
    // last call's parties get nothing more of this one.
    QZAPI::SetSwitchItemSource(pair.firstItem, "", 0);
    QZAPI::SetSwitchItemSource(pair.secondItem, "", 0);
    return true;
}

void CQZSIPServer::FreeRelayPortPair(int32_t index) { m_RelayPorts.Free(index); }

} // namespace QZSIPAPI
