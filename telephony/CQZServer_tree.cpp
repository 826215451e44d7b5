// The server's board table: building and tearing down the tree, the global
// numbering of spans and channels, look-ups, blocking and reservation.
#include <algorithm>

#include "telephony/CQZBoard.h"
#include "telephony/CQZCallControl.h"
#include "telephony/CQZChannel.h"
#include "telephony/CQZServer.h"
#include "telephony/CQZSpan.h"
#include "telephony/QZTreeTable.h"
#include "telephony/qz_object_factory.h"

namespace QZAPI {

// Generic boards take the low indexes and SIP boards follow: with 2 generic and 1 SIP, indexes 0
// and 1 are generic and 2 is SIP. A negative count is taken as 0. After a failure part-way the
// boards already made stay in the table, so DestroyBoards is still needed to free them.
bool CQZServer::BuildBoards() {
    m_nGenericBoards = std::max(GetGenericBoardCount(), 0);
    m_nSIPBoards = std::max(GetSIPBoardCount(), 0);
    // Added in 64 bits, since two large 32-bit counts could overflow before the limit is tested.
    const int64_t total = static_cast<int64_t>(m_nGenericBoards) + m_nSIPBoards;
    if (total > kMaxBoards) {
        QZAPI::WriteLog(QZ_LOG_ERROR,
                        "%lld boards configured (%d generic, %d SIP), at most %d; no board is "
                        "built.",
                        static_cast<long long>(total), m_nGenericBoards, m_nSIPBoards, kMaxBoards);
        return false;
    }
    return BuildChildren(m_Boards, static_cast<int32_t>(total), [this](int32_t index) {
        return CreateBoard(index, index >= m_nGenericBoards);
    });
}

// Needs the finished tree, because a number is a position counted across the boards in order.
// GetChannel(n) then finds the channel whose global number is n, and ChannelPairLock takes its
// locking order from these numbers.
void CQZServer::NumberSpansAndChannels() {
    const int32_t spans = GetSpanCount();
    for (int32_t number = 0; number < spans; ++number) {
        if (CQZSpan* span = GetSpan(number)) {
            span->SetGlobalNumber(number);
        }
    }
    const int32_t channels = GetChannelCount();
    for (int32_t number = 0; number < channels; ++number) {
        if (CQZChannel* channel = GetChannel(number)) {
            channel->SetGlobalNumber(number);
        }
    }
}

void CQZServer::DestroyBoards() {
    // m_nGenericBoards must still hold the value BuildBoards gave it, or a board would go back to
    // the factory under the other type.
    DestroyChildren(m_Boards, [this](CQZBoard* board, int32_t index) {
        DestroyBoard(board, index >= m_nGenericBoards);
    });
}

CQZBoard* CQZServer::CreateBoard(int32_t index, bool sip) {
    CQZBoard* board = CreateFactoryObjectAs<CQZBoard>(sip ? QZ_OBJECT_SIP_BOARD : QZ_OBJECT_BOARD);
    if (board != nullptr) {
        // BuildChildren calls Init right after this returns, so the board already has its server
        // and index by then.
        board->SetParent(this, index);
    }
    return board;
}

void CQZServer::DestroyBoard(CQZBoard* board, bool sip) {
    DestroyFactoryObject(sip ? QZ_OBJECT_SIP_BOARD : QZ_OBJECT_BOARD, board);
}

int32_t CQZServer::GetBoardCount() { return static_cast<int32_t>(m_Boards.size()); }

int32_t CQZServer::GetSpanCount() {
    int32_t count = 0;
    for (const CQZBoard* board : m_Boards) {
        count += board->GetBuiltSpanCount();
    }
    return count;
}

int32_t CQZServer::GetChannelCount() {
    int32_t count = 0;
    for (const CQZBoard* board : m_Boards) {
        count += board->GetChannelCount();
    }
    return count;
}

CQZBoard* CQZServer::GetBoard(int32_t index) const {
    if (index < 0 || index >= static_cast<int32_t>(m_Boards.size())) {
        return nullptr;
    }
    return m_Boards[index];
}

CQZSpan* CQZServer::GetSpan(int32_t number) const {
    // ChildCovering lowers number to the position inside the board it finds. With boards of 2 and
    // 3 spans, number 3 passes the first board, becomes 1 and asks the second board for its span
    // 1.
    const CQZBoard* board = ChildCovering(
        m_Boards, number, [](const CQZBoard* candidate) { return candidate->GetBuiltSpanCount(); });
    return board != nullptr ? board->GetSpan(number) : nullptr;
}

CQZChannel* CQZServer::GetChannel(int32_t number) const {
    const CQZBoard* board = ChildCovering(
        m_Boards, number, [](const CQZBoard* candidate) { return candidate->GetChannelCount(); });
    return board != nullptr ? board->GetChannel(number) : nullptr;
}

CQZChannel* CQZServer::FindChannelByConnection(int32_t boardKind, int32_t connectionId) const {
    for (CQZBoard* board : m_Boards) {
        // The kind must match exactly: 0 does not stand for every kind here, as it does in the two
        // reservation methods.
        if (board->GetBoardKind() != boardKind) {
            continue;
        }
        if (CQZChannel* channel = board->FindChannelByConnection(connectionId)) {
            return channel;
        }
    }
    return nullptr;
}

// A negative channel applies the value to every channel. A number past the last one finds no
// channel and changes nothing, and a channel without a call control is skipped.
void CQZServer::SetChannelBlocked(int32_t channel, int32_t value) {
    auto block = [value](CQZChannel* target) {
        if (target == nullptr) {
            return;
        }
        if (CQZCallControl* control = target->GetCallControl()) {
            control->SetBlocked(value);
        }
    };
    if (channel >= 0) {
        block(GetChannel(channel));
        return;
    }
    const int32_t count = GetChannelCount();
    for (int32_t number = 0; number < count; ++number) {
        block(GetChannel(number));
    }
}

CQZChannel* CQZServer::ReserveChannel(int32_t boardKind, uint32_t mask) {
    // Held over both passes, so two reservations made through the server cannot interleave. A
    // boardKind of 0 accepts boards of every kind.
    CMutexLock lock(m_ServerMutex);
    // A channel whose media stop still waits is taken only when no board
    // has another.
    using Pass = CQZSpan::ReservePass;
    for (const Pass pass : {Pass::kSettled, Pass::kAny}) {
        for (CQZBoard* board : m_Boards) {
            if (boardKind != 0 && board->GetBoardKind() != boardKind) {
                continue;
            }
            if (CQZChannel* channel = board->ReserveChannel(mask, pass)) {
                return channel;
            }
        }
    }
    return nullptr;
}

// Tries the named board only: an index outside the table, or a kind that differs from a non-zero
// boardKind, gives null without a look at the other boards.
CQZChannel* CQZServer::ReserveChannelOnBoard(int32_t boardIndex, int32_t boardKind, uint32_t mask) {
    CMutexLock lock(m_ServerMutex);
    CQZBoard* board = GetBoard(boardIndex);
    if (board == nullptr || (boardKind != 0 && board->GetBoardKind() != boardKind)) {
        return nullptr;
    }
    return board->ReserveChannel(mask);
}

} // namespace QZAPI
