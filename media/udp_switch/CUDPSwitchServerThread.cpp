/*
 * Forwards datagrams between the sockets of a group on the UDP server's loop thread, while other
 * threads open, change and close groups. OnDatagram finds the socket's item in m_owners,
 * AcceptSource checks or learns the sender, and Relay updates the group's timing and sends to the
 * other items. A DTMF packet also goes through PostDTMF into this thread's queue, from which
 * OnEvent passes it to the server. m_groups, m_owners and m_items describe the same objects and
 * must change together under the socket list lock.
 */
#include "media/udp_switch/CUDPSwitchServerThread.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/socket.h"
#include "platform/tick.h"
#include "telephony/CQZServer.h"
#include "telephony/qz_switch_rtp_packet.h"

namespace QZAPI {
namespace {

constexpr uint32_t kCheckAtLeastEveryMs = 5000;
// Limits AwaitPassAfter to 100 sleeps of 1 ms, so a stalled loop cannot hold up CloseGroup for
// good.
constexpr int kAwaitPassMaxMs = 100;
// A stranger's datagrams are logged at the first and then once per this many.
constexpr uint64_t kStrangerLogEvery = 1000;

std::string AddressText(uint32_t address) { return qzplat::ipv4_to_text(address); }

// Takes the shorter way round the 32-bit tick counter, so a wrap between the two ticks does no
// harm: a = 5 and b = 4294967290 are 11 apart. The window itself is excluded.
bool WithinWindow(uint32_t a, uint32_t b, uint32_t window) {
    const uint32_t forward = a - b;
    const uint32_t backward = b - a;
    return std::min(forward, backward) < window;
}

}  // namespace

CUDPSwitchServerThread::CUDPSwitchServerThread(std::function<uint32_t()> clock)
    : m_clock(clock ? std::move(clock) : std::function<uint32_t()>(qzplat::tick_now)) {
    m_lastCheck = m_clock();
}

CUDPSwitchServerThread::~CUDPSwitchServerThread() {
    RequestStop();
    // The thread has to end before the teardown, as a running pass would go on using the groups
    // and items freed below.
    Join();
    LockSocketList();
    for (auto& group : m_groups)
        CloseGroupLocked(*group);
    m_groups.clear();
    UnlockSocketList();
    // DTMF packets the loop never handed on.
    TQZEvent event;
    // PostDTMF gave up ownership when it queued these packets, so the event's raw pointer is all
    // that still refers to them.
    while (m_pEventQueue && m_pEventQueue->Pop(&event, 0)) {
        if (event.code == QZ_EVENT_SWITCH_RTP_PACKET)
            delete static_cast<qz_switch_rtp_packet*>(event.data);
    }
}

bool CUDPSwitchServerThread::StartServer() {
    if (!Start(true))
        return false;
    // A refused priority is only logged; the thread is already running and the start still counts
    // as a success.
    if (!SetPriority(QZ_THREAD_PRIORITY_TIME_CRITICAL))
        WriteLog(QZ_LOG_ERROR,
                 "Cannot set UDP Switch Server thread to priority THREAD_PRIORITY_TIME_CRITICAL. "
                 "error %d",
                 errno);
    return true;
}

void CUDPSwitchServerThread::StopServer() {
    Stop(200);
    // Groups go before CloseAll because CloseGroupLocked still asks each socket for its local
    // address and removes its m_owners entry.
    LockSocketList();
    for (auto& group : m_groups)
        CloseGroupLocked(*group);
    m_groups.clear();
    UnlockSocketList();
    CloseAll();
}

bool CUDPSwitchServerThread::DoUnblockedLoop() {
    // Counted at the top of a pass: a changed number tells AwaitPassAfter that the pass before it
    // has ended.
    const uint64_t passes = ++m_passes;
    const uint32_t now = m_clock();
    // A busy loop gets to the check by its pass count, a quiet one by the clock.
    if (passes % kCheckEveryPasses == 0 ||
        qzplat::tick_elapsed(now, m_lastCheck) >= kCheckAtLeastEveryMs)
        CheckGroups();
    // DTMF packets queued during one pass are handed on here in the next, before it turns to the
    // sockets.
    ProcessEvents();
    return CUDPServerThread::DoUnblockedLoop();
}

int CUDPSwitchServerThread::NextOwnWakeMs() {
    // Without groups there is no switching to end and no socket to keep alive, so no wake-up is
    // asked for. Otherwise the rest of the interval is returned: 1200 ms after the last check that
    // is 3800.
    if (m_groups.empty()) return -1;
    const uint32_t since = qzplat::tick_elapsed(m_clock(), m_lastCheck);
    return since >= kCheckAtLeastEveryMs ? 0 : static_cast<int>(kCheckAtLeastEveryMs - since);
}

void CUDPSwitchServerThread::CheckGroups() {
    LockSocketList();
    const uint32_t now = m_clock();
    m_lastCheck = now;
    for (auto& group : m_groups) {
        // WithinWindow excludes its limit, hence the + 1: a group silent for 4999 ms goes on
        // switching, one silent for 5000 ms stops.
        if (group->switching && !WithinWindow(now, group->lastTime, kSilenceMs + 1))
            SetSwitching(group.get(), false);
    }
    // Keep-alives stay off until both address and port are set. They leave from each item's own
    // socket because a NAT mapping belongs to the local port that sends.
    if (m_keepAliveAddress != 0 && m_keepAlivePort != 0) {
        static constexpr char kKeepAlive[2] = {0, 0};
        for (auto& group : m_groups)
            for (auto& item : group->items)
                if (item->socket != nullptr)
                    item->socket->SendToAddr(kKeepAlive, sizeof kKeepAlive, m_keepAliveAddress,
                                             m_keepAlivePort);
    }
    UnlockSocketList();
}

CUDPSwitchServerThread::SwitchGroup_t* CUDPSwitchServerThread::OpenGroup() {
    auto group = std::make_unique<SwitchGroup_t>();
    LockSocketList();
    group->id = m_nextGroupId++;
    SwitchGroup_t* opened = group.get();
    // Growth of the vector moves the unique_ptrs, not the groups, so the pointer returned to the
    // caller stays good.
    m_groups.push_back(std::move(group));
    UnlockSocketList();
    WriteLog(QZ_LOG_DETAIL, "Switch Group %x opened", opened->id);
    return opened;
}

bool CUDPSwitchServerThread::IsOurs(const SwitchGroup_t* group) const {
    // Compares the pointer without following it, so one to a group closed earlier yields false
    // instead of being read. The caller holds the switch lock.
    return group != nullptr &&
           std::any_of(m_groups.begin(), m_groups.end(),
                       [&](const auto& held) { return held.get() == group; });
}

// Must be called under the switch lock.
void CUDPSwitchServerThread::CloseGroupLocked(SwitchGroup_t& group) {
    for (auto& item : group.items) {
        if (item->socket == nullptr)
            continue;
        char local[64] = {};
        uint16_t port = 0;
        item->socket->GetLocalAddressText(local, sizeof local, port);
        // Erased before the socket goes: a stale entry would lead a later socket at the same
        // address to an item that is gone.
        m_owners.erase(item->socket);
        CloseSocket(item->socket);
        item->socket = nullptr;
        WriteLog(QZ_LOG_DETAIL, "Switch Group %x closed socket %s:%d", group.id, local, port);
    }
    // From here on SetItemSource and SetItemDTMFPayload refuse these pointers.
    for (auto& item : group.items)
        m_items.erase(item.get());
    group.switching = false;
    group.lastTime = 0;
    group.items.clear();
}

void CUDPSwitchServerThread::CloseGroup(SwitchGroup_t* group) {
    // Declared outside the locked part so that the group is freed after the unlock and its id can
    // still be logged.
    std::unique_ptr<SwitchGroup_t> closed;
    LockSocketList();
    // Read under the lock and before the sockets close, so the wait below is for the pass that may
    // still hold them.
    const uint64_t pass = m_passes.load();
    auto found = std::find_if(m_groups.begin(), m_groups.end(),
                              [&](const auto& held) { return held.get() == group; });
    if (found != m_groups.end()) {
        CloseGroupLocked(**found);
        closed = std::move(*found);
        m_groups.erase(found);
    }
    UnlockSocketList();
    if (closed) {
        // Waits with the lock released, since the loop needs that lock to finish its pass.
        AwaitPassAfter(pass);
        WriteLog(QZ_LOG_DETAIL, "Switch Group %x closed", closed->id);
    }
}

// A pass that was waiting in poll when sockets closed still holds them,
// and so their ports, until it wakes (within a millisecond). Callers that
// bind the ports again next (a bridge's calls restarting their RTP) wait
// for that pass to end.
void CUDPSwitchServerThread::AwaitPassAfter(uint64_t pass) {
    // On the loop's own thread the count cannot move until this call returns, so waiting would
    // only use up the whole limit.
    if (!IsActive() || GetThreadId() == static_cast<uint32_t>(::gettid()))
        return;
    // With pass 41 noted, the wait ends when the counter reads 42, when the thread is no longer
    // active, or at the limit.
    for (int waited = 0; waited < kAwaitPassMaxMs && m_passes.load() == pass && IsActive();
         ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

CUDPSwitchServerThread::UDPItem_t* CUDPSwitchServerThread::AddItem(
    SwitchGroup_t* group, const char* localAddress, uint16_t localPort, const char* peer,
    uint16_t peerPort, int32_t channel, int32_t dtmfPayloadType) {
    const char* local = localAddress != nullptr ? localAddress : "";
    const char* peerText = peer != nullptr ? peer : "";
    UDPItem_t* added = nullptr;
    LockSocketList();
    if (IsOurs(group)) {
        if (CUDPSocket* socket = OpenSocket(local, localPort)) {
            auto item = std::make_unique<UDPItem_t>();
            item->socket = socket;
            uint32_t address = 0;
            // Text that does not parse counts as no address; the item is added all the same.
            if (peerText[0] != '\0' && !qzplat::parse_ipv4(peerText, address))
                address = 0;
            item->peerAddress = item->signalledAddress = address;
            item->peerPort = item->signalledPort = peerPort;
            item->channel = channel;
            item->dtmfPayloadType = dtmfPayloadType;
            added = item.get();
            // The group owns the item, m_items tells whether a caller's pointer is still live, and
            // m_owners leads from the socket to both. CloseGroupLocked has to undo all three.
            m_items.insert(added);
            m_owners[socket] = {group, added};
            group->items.push_back(std::move(item));
        }
    }
    UnlockSocketList();
    WriteLog(QZ_LOG_DETAIL, "Added switch group item: %s:%d(src %s:%d) [DTMF:%d]", local,
             localPort, peerText, peerPort, dtmfPayloadType);
    return added;
}

bool CUDPSwitchServerThread::SetItemSource(UDPItem_t* item, const char* address, uint16_t port) {
    const char* text = address != nullptr ? address : "";
    LockSocketList();
    // Looked up by pointer value, so an item whose group has closed gives false without being
    // touched.
    const bool ours = m_items.count(item) != 0;
    if (ours) {
        uint32_t peer = 0;
        if (text[0] != '\0' && !qzplat::parse_ipv4(text, peer))
            peer = 0;
        // Both pairs change: the peer in use is replaced at once, and a later silence falls back
        // to the new one rather than the old.
        item->peerAddress = item->signalledAddress = peer;
        item->peerPort = item->signalledPort = port;
    }
    UnlockSocketList();
    if (ours)
        WriteLog(QZ_LOG_DETAIL, "Switch group item source changed to %s:%d", text, port);
    return ours;
}

bool CUDPSwitchServerThread::SetItemDTMFPayload(UDPItem_t* item, int32_t payloadType) {
    LockSocketList();
    const bool ours = m_items.count(item) != 0;
    if (ours)
        item->dtmfPayloadType = payloadType;
    UnlockSocketList();
    if (ours)
        WriteLog(QZ_LOG_DETAIL, "Switch group item DTMF changed to %d", payloadType);
    return ours;
}

void CUDPSwitchServerThread::SetKeepAliveAddress(const char* address, uint16_t port) {
    // Null or unreadable text leaves 0, which turns the keep-alives off in CheckGroups.
    uint32_t target = 0;
    if (address == nullptr || !qzplat::parse_ipv4(address, target))
        target = 0;
    LockSocketList();
    m_keepAliveAddress = target;
    m_keepAlivePort = port;
    UnlockSocketList();
}

CUDPSwitchServerThread::SwitchGroup_t* CUDPSwitchServerThread::FindGroup(const CUDPSocket* socket) {
    LockSocketList();
    auto found = m_owners.find(socket);
    SwitchGroup_t* group = found != m_owners.end() ? found->second.group : nullptr;
    UnlockSocketList();
    return group;
}

CUDPSwitchServerThread::UDPItem_t* CUDPSwitchServerThread::FindItem(const CUDPSocket* socket) {
    LockSocketList();
    auto found = m_owners.find(socket);
    UDPItem_t* item = found != m_owners.end() ? found->second.item : nullptr;
    UnlockSocketList();
    return item;
}

void CUDPSwitchServerThread::SetSwitching(SwitchGroup_t* group, bool on) {
    if (group == nullptr)
        return;
    // CheckGroups and Relay come here with the lock already held, so it has to allow nested
    // locking by one thread.
    LockSocketList();
    group->switching = on;
    if (!on) {
        // Peers are learned again from their next packets; what signalling
        // named stays expected.
        for (auto& item : group->items) {
            item->peerAddress = item->signalledAddress;
            item->peerPort = item->signalledPort;
        }
    }
    UnlockSocketList();
    if (on)
        WriteLog(QZ_LOG_DETAIL, "Group %x is switching!", group->id);
    else
        WriteLog(QZ_LOG_DETAIL, "Group %x stopped switching!", group->id);
}

uint64_t CUDPSwitchServerThread::GetStrangerDropCount() {
    LockSocketList();
    const uint64_t count = m_strangerDrops;
    UnlockSocketList();
    return count;
}

// Runs on this thread under the switch lock (the UDP server thread's pass).
void CUDPSwitchServerThread::OnDatagram(CUDPSocket* socket, const char* data, int length,
                                        uint32_t address, uint16_t port) {
    auto found = m_owners.find(socket);
    // A pass may still hold a socket whose group has just closed; with its entry gone, the
    // datagram is dropped.
    if (found == m_owners.end())
        return;
    // An item uses 0 for "no peer", so a zero source must not be learned. The minimum length also
    // guarantees that Relay can read data[1].
    if (address == 0 || port == 0 || length < kMinDatagram || length > kMaxDatagram)
        return;
    Relay(*found->second.group, *found->second.item, data, length, address, port);
}

bool CUDPSwitchServerThread::AcceptSource(SwitchGroup_t& group, UDPItem_t& item,
                                          uint32_t address, uint16_t port) {
    if (address == item.peerAddress && port == item.peerPort)
        return true;
    // With peer A:4000 known, a packet from A:4002 moves the peer to port 4002, while one from
    // B:4000 is a stranger's.
    const bool learn = !item.HasPeer() || address == item.peerAddress;
    if (!learn) {
        ++item.strangerDrops;
        // The count runs over all items, so the drops logged are the 1st, the 1001st, the 2001st
        // and so on, whichever item they hit.
        if (m_strangerDrops++ % kStrangerLogEvery == 0) {
            char local[64] = {};
            uint16_t localPort = 0;
            item.socket->GetLocalAddressText(local, sizeof local, localPort);
            WriteLog(QZ_LOG_WARNING,
                     "Switch group(%X) dropped a datagram from %s:%d to %s:%d: its peer is "
                     "%s:%d (%llu dropped so far)",
                     group.id, AddressText(address).c_str(), port, local, localPort,
                     AddressText(item.peerAddress).c_str(), item.peerPort,
                     static_cast<unsigned long long>(m_strangerDrops));
        }
        return false;
    }
    // A new peer, or the known one from a new port (NAT rebinding): its
    // first packet only teaches the address.
    item.peerAddress = address;
    item.peerPort = port;
    char local[64] = {};
    uint16_t localPort = 0;
    item.socket->GetLocalAddressText(local, sizeof local, localPort);
    WriteLog(QZ_LOG_DETAIL, "Switch group(%X) received package from %s:%d to %s:%d", group.id,
             AddressText(address).c_str(), port, local, localPort);
    // Refusing the teaching packet also keeps it out of lastTime. From an unknown peer in an idle
    // group, packets at ticks 10000, 10020 and 10040 are learned, timed and relayed in turn.
    return false;
}

void CUDPSwitchServerThread::Relay(SwitchGroup_t& group, UDPItem_t& item, const char* data,
                                   int length, uint32_t address, uint16_t port) {
    if (!AcceptSource(group, item, address, port))
        return;
    const uint32_t now = m_clock();
    // Must compare before lastTime is overwritten, or the distance would be 0 and a single packet
    // would start switching. Packets on any item of the group count.
    if (!group.switching && WithinWindow(now, group.lastTime, kSwitchWindowMs))
        SetSwitching(&group, true);
    group.lastTime = now;
    // The top bit of the second RTP byte is the marker, the lower seven the payload type: 0xE5
    // gives 101.
    const int32_t payloadType = static_cast<uint8_t>(data[1]) & 0x7F;
    if (payloadType != item.dtmfPayloadType)
        item.lastPayloadType = payloadType;
    if (!group.switching)
        return;
    for (auto& other : group.items) {
        // The sender's own item is skipped so that nothing is echoed, and an item without a
        // complete peer gets nothing until one is learned or signalled.
        if (other.get() == &item || other->socket == nullptr || other->peerAddress == 0 ||
            other->peerPort == 0)
            continue;
        // A failed send is not reported; the next packet tries again.
        other->socket->SendToAddr(data, length, other->peerAddress, other->peerPort);
    }
    // An unset DTMF type of -1 never matches, as payloadType is 0 to 127. The length test is what
    // bounds the copy in PostDTMF, which makes no check of its own; a longer packet is relayed but
    // not posted.
    if (item.channel >= 0 && payloadType == item.dtmfPayloadType &&
        length < qz_switch_rtp_packet::kMaxData)
        PostDTMF(item, data, length, address, port);
}

void CUDPSwitchServerThread::PostDTMF(const UDPItem_t& item, const char* data, int length,
                                      uint32_t address, uint16_t port) {
    auto packet = std::make_unique<qz_switch_rtp_packet>();
    std::memcpy(packet->data, data, static_cast<size_t>(length));
    packet->length = length;
    const std::string source = AddressText(address);
    std::snprintf(packet->sourceAddress, sizeof packet->sourceAddress, "%s", source.c_str());
    packet->sourcePort = port;
    TQZEvent event;
    event.code = QZ_EVENT_SWITCH_RTP_PACKET;
    event.id = item.channel;
    event.data = packet.get();
    // Ownership passes to the queue only when it took the event; otherwise the packet is freed on
    // return.
    if (PostEvent(event))
        packet.release();
}

void CUDPSwitchServerThread::OnEvent(const TQZEvent& event) {
    // Other events leave before the cast below, which is right only for this code.
    if (event.code != QZ_EVENT_SWITCH_RTP_PACKET)
        return;
    std::unique_ptr<qz_switch_rtp_packet> packet(static_cast<qz_switch_rtp_packet*>(event.data));
    CQZServer* server = GetServer();
    // Without a server, or when its queue refuses the event, the packet is freed here and that
    // DTMF packet is lost to the channel.
    if (server != nullptr && server->PostEvent(event))
        packet.release();  // the server's thread hands it to the channel and frees it
}

}  // namespace QZAPI
