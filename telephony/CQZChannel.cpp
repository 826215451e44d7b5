/*
 * Makes and frees the call control and DSP of a channel, passes Open and Close on to the call
 * control, and answers questions about the channel's place in the tree. Board, server and board
 * kind are all reached through the span stored by SetParent, so before that call they come out as
 * null or 0. Setting the call control also refreshes the span's idle mark, so SetParent has to
 * precede Init for that first mark to be recorded.
 */
#include "telephony/CQZChannel.h"

#include <cstdarg>

#include "telephony/CQZBoard.h"
#include "telephony/CQZCallControl.h"
#include "telephony/CQZSpan.h"
#include "telephony/QZChannelLog.h"
#include "telephony/qz_object_factory.h"

namespace QZAPI {

bool CQZChannel::Init() {
    SetCallControl(CreateCallControl());
    // The base creator has already set the owner; repeating it covers an override of
    // CreateCallControl that does not.
    if (m_pCallControl != nullptr) {
        m_pCallControl->SetOwnerChannel(this);
    }
    m_pDSP = CreateDSP();
    return true;
}

// A channel without a call control counts as opened; otherwise any non-zero result of OnOpen is
// success.
bool CQZChannel::Open() { return m_pCallControl == nullptr || m_pCallControl->OnOpen() != 0; }

bool CQZChannel::Close() { return m_pCallControl == nullptr || m_pCallControl->OnClose() != 0; }

bool CQZChannel::Uninit() {
    // Runs while m_pDSP is still set, so an override can still reach the DSP through GetDSP.
    DestroyDSP();
    m_pDSP = nullptr;
    if (CQZCallControl* control = m_pCallControl) {
        // Unhooked before it is destroyed: GetCallControl stops handing it out, and the span is
        // told the channel is not idle.
        SetCallControl(nullptr);
        DestroyCallControl(control);
    }
    return true;
}

CQZCallControl* CQZChannel::CreateCallControl() {
    CQZCallControl* control = CreateFactoryObjectAs<CQZCallControl>(QZ_OBJECT_CALL_CONTROL);
    if (control != nullptr) {
        control->SetOwnerChannel(this);
    }
    return control;
}

void CQZChannel::DestroyCallControl(CQZCallControl* control) {
    DestroyFactoryObject(QZ_OBJECT_CALL_CONTROL, control);
}

void CQZChannel::WriteLogModule(int module, int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteChannelLogV(this, module, level, format, args);
    va_end(args);
}

void CQZChannel::WriteLog(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteChannelLogV(this, -1, level, format, args);
    va_end(args);
}

bool CQZChannel::GetBoardFlag() {
    const CQZBoard* board = GetBoard();
    return board != nullptr && board->GetBoardFlag();
}

// Also true when the channel has no board, since GetBoardFlag is then false.
bool CQZChannel::IsBoardFlagClear() { return !GetBoardFlag(); }

int32_t CQZChannel::GetBoardKind() { return m_pSpan != nullptr ? m_pSpan->GetBoardKind() : 0; }

void CQZChannel::OnCallIdleChanged() {
    if (m_pSpan != nullptr) {
        m_pSpan->MarkChannelIdle(m_nIndex, m_pCallControl != nullptr &&
                                               m_pCallControl->GetStatus() == QZ_CALL_IDLE);
    }
}

void CQZChannel::SetParent(CQZSpan* span, int32_t index) {
    m_pSpan = span;
    m_nIndex = index;
}

CQZBoard* CQZChannel::GetBoard() const {
    return m_pSpan != nullptr ? m_pSpan->GetBoard() : nullptr;
}

CQZServer* CQZChannel::GetServer() const {
    const CQZBoard* board = GetBoard();
    return board != nullptr ? board->GetServer() : nullptr;
}

} // namespace QZAPI
