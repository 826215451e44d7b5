// The route words of a channel under its route lock.
#include "telephony/CQZChannel.h"

namespace QZAPI {

namespace {

using RouteLock = std::lock_guard<std::mutex>;

} // namespace

// The lock covers only the read: the answer is a snapshot, and another thread may change the word
// right after. A decision that depends on several words needs one method that holds the lock
// throughout.
CQZDSPInterface* CQZChannel::GetConferenceRoom() const {
    RouteLock lock(m_RouteMutex);
    return m_pConferenceRoom;
}

void CQZChannel::SetConferenceRoom(CQZDSPInterface* room) {
    RouteLock lock(m_RouteMutex);
    m_pConferenceRoom = room;
}

bool CQZChannel::IsDuplexConnected() const {
    RouteLock lock(m_RouteMutex);
    return m_bDuplexConnected;
}

void CQZChannel::SetDuplexConnected(bool connected) {
    RouteLock lock(m_RouteMutex);
    m_bDuplexConnected = connected;
}

bool CQZChannel::IsHalfConnected() const {
    RouteLock lock(m_RouteMutex);
    return m_bHalfConnected;
}

void CQZChannel::SetHalfConnected(bool connected) {
    RouteLock lock(m_RouteMutex);
    m_bHalfConnected = connected;
}

CQZChannel* CQZChannel::GetPartnerChannel() const {
    RouteLock lock(m_RouteMutex);
    return m_pPartnerChannel;
}

void CQZChannel::SetPartnerChannel(CQZChannel* channel) {
    RouteLock lock(m_RouteMutex);
    m_pPartnerChannel = channel;
}

CQZDSPInterface* CQZChannel::GetPartnerDSP() const {
    RouteLock lock(m_RouteMutex);
    return m_pPartnerDSP;
}

void CQZChannel::SetPartnerDSP(CQZDSPInterface* dsp) {
    RouteLock lock(m_RouteMutex);
    m_pPartnerDSP = dsp;
}

void* CQZChannel::GetRTPBridge() const {
    RouteLock lock(m_RouteMutex);
    return m_pRTPBridge;
}

void* CQZChannel::GetRTPBridgeItem() const {
    RouteLock lock(m_RouteMutex);
    return m_pRTPBridgeItem;
}

// Group and item change under one lock, so no reader sees this write half done.
void CQZChannel::SetRTPBridge(void* group, void* item) {
    RouteLock lock(m_RouteMutex);
    m_pRTPBridge = group;
    m_pRTPBridgeItem = item;
}

void CQZChannel::ClearRouteWords() {
    RouteLock lock(m_RouteMutex);
    // Compared before the partner DSP is cleared below, or the match would be lost. With room R
    // and partner DSP R the room is forgotten; with partner DSP D the room stays R and only the
    // route goes.
    if (m_pConferenceRoom != nullptr && m_pPartnerDSP == m_pConferenceRoom) {
        m_pConferenceRoom = nullptr;
    }
    m_pPartnerChannel = nullptr;
    m_pPartnerDSP = nullptr;
    m_bDuplexConnected = false;
    m_bHalfConnected = false;
}

bool CQZChannel::RecordDuplexRouteIfFree(CQZChannel* partner, CQZDSPInterface* dsp) {
    RouteLock lock(m_RouteMutex);
    // Reads the flags directly, because IsDuplexConnected would lock the non-recursive mutex a
    // second time. Test and write share one lock, so of two threads recording at once only the
    // first succeeds; the other gets false and changes nothing.
    if (m_bDuplexConnected || m_bHalfConnected) {
        return false;
    }
    m_pPartnerChannel = partner;
    m_pPartnerDSP = dsp;
    m_bDuplexConnected = true;
    return true;
}

bool CQZChannel::ClearDuplexRouteTo(const CQZChannel* partner) {
    RouteLock lock(m_RouteMutex);
    // If the route has meanwhile moved from channel A to B, a late call for A answers false and
    // leaves B's route alone.
    if (m_pPartnerChannel != partner || !m_bDuplexConnected) {
        return false;
    }
    m_pPartnerChannel = nullptr;
    m_pPartnerDSP = nullptr;
    m_bDuplexConnected = false;
    return true;
}

} // namespace QZAPI
