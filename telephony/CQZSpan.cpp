/*
 * Builds, opens, closes and frees the channels of one span, and picks an idle one for a new call.
 * Init fills the table through CreateChannel, Start and Stop work on what was built, and Uninit
 * hands each channel to DestroyChannel. The destructor frees no channel, so Uninit has to run
 * first. A reservation walks the idle set for candidates, then settles the matter under the
 * candidate's own mutex.
 */
#include "telephony/CQZSpan.h"

#include "telephony/CQZBoard.h"
#include "telephony/CQZCallControl.h"
#include "telephony/CQZChannel.h"
#include "telephony/QZTreeTable.h"
#include "telephony/qz_object_factory.h"

namespace QZAPI {

bool CQZSpan::Init() {
    const int32_t count = GetChannelCount();
    // 128 channels pass and 129 are refused before any is made: the idle set has no bit for index
    // 128, so such a channel could never be found for a reservation.
    if (count > kMaxChannels) {
        QZAPI::WriteLog(QZ_LOG_ERROR,
                        "Span %d of board %d: %d channels configured, at most %d per span; "
                        "no channel is built.",
                        m_nIndex, m_pBoard != nullptr ? m_pBoard->GetIndex() : 0, count,
                        kMaxChannels);
        return false;
    }
    return BuildChildren(m_Channels, count, [this](int32_t index) { return CreateChannel(index); });
}

bool CQZSpan::Start() {
    // Channels opened before the failing one stay open; Stop closes them along with the rest.
    return EveryChild(m_Channels, [](CQZChannel* channel) { return channel->Open(); });
}

bool CQZSpan::Stop() {
    for (CQZChannel* channel : m_Channels) {
        channel->Close();
    }
    return true;
}

bool CQZSpan::Uninit() {
    DestroyChildren(m_Channels, [this](CQZChannel* channel, int32_t) { DestroyChannel(channel); });
    // Cleared after the channels are gone, so a mark made while one was being uninitialised does
    // not outlive it.
    m_IdleChannels.Clear();
    return true;
}

int32_t CQZSpan::GetBoardKind() { return m_pBoard != nullptr ? m_pBoard->GetBoardKind() : 0; }

void CQZSpan::OpenCallControls() {
    for (CQZChannel* channel : m_Channels) {
        if (CQZCallControl* control = channel->GetCallControl()) {
            control->Open();
        }
    }
}

void CQZSpan::CloseCallControls() {
    for (CQZChannel* channel : m_Channels) {
        if (CQZCallControl* control = channel->GetCallControl()) {
            control->Close();
        }
    }
}

CQZChannel* CQZSpan::ReserveIdleChannel(uint32_t mask) {
    if (CQZChannel* channel = ReserveIdleChannel(mask, ReservePass::kSettled)) {
        return channel;
    }
    return ReserveIdleChannel(mask, ReservePass::kAny);
}

CQZChannel* CQZSpan::ReserveIdleChannel(uint32_t mask, ReservePass pass) {
    const int32_t count = GetBuiltChannelCount();
    // The set is read afresh at each step, in rising index order. With bits 3 and 70 set, the walk
    // visits 3, then 70, then gets -1 and ends.
    for (int32_t index = m_IdleChannels.FindFrom(0); index >= 0 && index < count;
         index = m_IdleChannels.FindFrom(index + 1)) {
        CQZChannel* channel = m_Channels[index];
        CQZCallControl* control = channel->GetCallControl();
        // One shared bit is enough: an asked mask of 2 fits a channel mask of 6. An asked mask of
        // 0 fits no channel.
        if (control == nullptr || (mask & channel->GetReservationMask()) == 0) {
            continue;
        }
        // The set is a hint: a call that left idle a moment ago is passed over
        // without its mutex, which its span thread may hold on a frame tick.
        if (control->GetStatus() != QZ_CALL_IDLE) {
            continue;
        }
        if (pass == ReservePass::kSettled && control->IsMediaStopPending()) {
            continue;
        }
        // Test and change under the channel mutex, so no command or SIP event
        // takes the call between the test and the reservation.
        CMutexLock lock(channel->GetChannelMutex());
        if (control->GetStatus() == QZ_CALL_IDLE && !control->IsBlocked()) {
            control->SetStatus(QZ_CALL_RESERVED);
            // The channel is handed out only if its call now reads as reserved; otherwise the
            // search goes on. Once reserved, it fails the idle test of later searches, so the
            // mutex can be let go on return.
            if (control->GetStatus() == QZ_CALL_RESERVED) {
                return channel;
            }
        }
    }
    return nullptr;
}

CQZChannel* CQZSpan::CreateChannelOfType(int32_t type, int32_t index) {
    CQZChannel* channel = CreateFactoryObjectAs<CQZChannel>(type);
    if (channel != nullptr) {
        channel->SetParent(this, index);
    }
    return channel;
}

CQZChannel* CQZSpan::CreateChannel(int32_t index) {
    return CreateChannelOfType(QZ_OBJECT_CHANNEL, index);
}

// Gives the channel back under the type CreateChannel uses. A subclass that creates another type
// must override this as well.
void CQZSpan::DestroyChannel(CQZChannel* channel) {
    DestroyFactoryObject(QZ_OBJECT_CHANNEL, channel);
}

CQZChannel* CQZSpan::FindChannelByConnection(int32_t connectionId) const {
    if (connectionId <= 0) {
        return nullptr; // 0 means "no dialog"; it names no call
    }
    for (CQZChannel* channel : m_Channels) {
        const CQZCallControl* control = channel->GetCallControl();
        if (control != nullptr && control->GetConnectionId() == connectionId) {
            return channel;
        }
    }
    return nullptr;
}

CQZChannel* CQZSpan::GetChannel(int32_t index) const {
    if (index < 0 || index >= GetBuiltChannelCount()) {
        return nullptr;
    }
    return m_Channels[index];
}

void CQZSpan::SetParent(CQZBoard* board, int32_t index) {
    m_pBoard = board;
    m_nIndex = index;
}

} // namespace QZAPI
