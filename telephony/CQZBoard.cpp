/*
 * Builds a board's spans, passes start and stop on to them, and finds or reserves channels across
 * them. Init fills the span table that all other methods walk, and Uninit empties it, so look-ups
 * find nothing before the one or after the other. Channels are reached only through their spans.
 */
#include "telephony/CQZBoard.h"

#include "telephony/CQZChannel.h"
#include "telephony/CQZSpan.h"
#include "telephony/QZTreeTable.h"
#include "telephony/qz_object_factory.h"

namespace QZAPI {

bool CQZBoard::Init() {
    m_nBoardKind = GetBoardKind();
    // A SIP board (kind 10) gets the flag; a generic one (kind 0) does not.
    m_bBoardFlag = m_nBoardKind == 2 || m_nBoardKind == 3 || m_nBoardKind == 10;
    const int32_t count = GetSpanCount();
    // Checked before anything is built: 256 spans pass, 257 leave the table untouched.
    if (count > kMaxSpans) {
        QZAPI::WriteLog(QZ_LOG_ERROR,
                        "Board %d: %d spans configured, at most %d per board; no span is built.",
                        m_nIndex, count, kMaxSpans);
        return false;
    }
    return BuildChildren(m_Spans, count, [this](int32_t index) { return CreateSpan(index); });
}

bool CQZBoard::Start() {
    return EveryChild(m_Spans, [](CQZSpan* span) { return span->Start(); });
}

bool CQZBoard::Stop() {
    for (CQZSpan* span : m_Spans) {
        // The span's result is not looked at, so one span cannot keep the later ones from being
        // stopped.
        span->Stop();
    }
    return true;
}

bool CQZBoard::Uninit() {
    DestroyChildren(m_Spans, [this](CQZSpan* span, int32_t) { DestroySpan(span); });
    return true;
}

CQZChannel* CQZBoard::ReserveChannel(uint32_t mask) {
    // The settled pass covers the whole board first. If span 0 has a channel only for the kAny
    // pass and span 1 has a settled one, span 1 supplies the channel.
    if (CQZChannel* channel = ReserveChannel(mask, CQZSpan::ReservePass::kSettled)) {
        return channel;
    }
    return ReserveChannel(mask, CQZSpan::ReservePass::kAny);
}

CQZChannel* CQZBoard::ReserveChannel(uint32_t mask, CQZSpan::ReservePass pass) {
    for (CQZSpan* span : m_Spans) {
        if (CQZChannel* channel = span->ReserveIdleChannel(mask, pass)) {
            return channel;
        }
    }
    return nullptr;
}

CQZSpan* CQZBoard::CreateSpanOfType(int32_t type, int32_t index) {
    CQZSpan* span = CreateFactoryObjectAs<CQZSpan>(type);
    if (span != nullptr) {
        // Board and index are stored before the span is handed back, so whoever initialises it can
        // already use them.
        span->SetParent(this, index);
    }
    return span;
}

CQZSpan* CQZBoard::CreateSpan(int32_t index) { return CreateSpanOfType(QZ_OBJECT_SPAN, index); }

// Names the same factory type as CreateSpan; the two must stay in step when either is overridden.
void CQZBoard::DestroySpan(CQZSpan* span) { DestroyFactoryObject(QZ_OBJECT_SPAN, span); }

int32_t CQZBoard::GetChannelCount() const {
    int32_t count = 0;
    for (const CQZSpan* span : m_Spans) {
        count += span->GetBuiltChannelCount();
    }
    return count;
}

CQZSpan* CQZBoard::GetSpan(int32_t index) const {
    if (index < 0 || index >= GetBuiltSpanCount()) {
        return nullptr;
    }
    return m_Spans[index];
}

CQZChannel* CQZBoard::GetChannel(int32_t index) const {
    // ChildCovering also reduces index to a position within the span it finds: with two spans of
    // 30 channels, board index 35 becomes channel 5 of the second.
    const CQZSpan* span = ChildCovering(
        m_Spans, index, [](const CQZSpan* candidate) { return candidate->GetBuiltChannelCount(); });
    return span != nullptr ? span->GetChannel(index) : nullptr;
}

CQZChannel* CQZBoard::FindChannelByConnection(int32_t connectionId) const {
    for (const CQZSpan* span : m_Spans) {
        if (CQZChannel* channel = span->FindChannelByConnection(connectionId)) {
            return channel;
        }
    }
    return nullptr;
}

void CQZBoard::SetParent(CQZServer* server, int32_t index) {
    m_pServer = server;
    m_nIndex = index;
}

} // namespace QZAPI
