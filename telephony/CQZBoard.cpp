#include "telephony/CQZBoard.h"

#include "telephony/CQZChannel.h"
#include "telephony/CQZSpan.h"
#include "telephony/qz_object_factory.h"

namespace QZAPI {

bool CQZBoard::Init() {
    m_nBoardKind = GetBoardKind();
    m_bBoardFlag = m_nBoardKind == 2 || m_nBoardKind == 3 || m_nBoardKind == 10;
    const int32_t count = GetSpanCount();
    if (count > kMaxSpans) {
        QZAPI::WriteLog(QZ_LOG_ERROR,
                        "Board %d: %d spans configured, at most %d per board; no span is built.",
                        m_nIndex, count, kMaxSpans);
        return false;
    }
    m_Spans.reserve(count > 0 ? count : 0);
    for (int32_t index = 0; index < count; ++index) {
        CQZSpan* span = CreateSpan(index);
        if (span == nullptr) {
            return false;
        }
        m_Spans.push_back(span);
        if (!span->Init()) {
            return false;
        }
    }
    return true;
}

bool CQZBoard::Start() {
    for (CQZSpan* span : m_Spans) {
        if (!span->Start()) {
            return false;
        }
    }
    return true;
}

bool CQZBoard::Stop() {
    for (CQZSpan* span : m_Spans) {
        span->Stop();
    }
    return true;
}

bool CQZBoard::Uninit() {
    for (CQZSpan*& span : m_Spans) {
        span->Uninit();
        DestroySpan(span);
        span = nullptr;
    }
    m_Spans.clear();
    return true;
}

CQZChannel* CQZBoard::ReserveChannel(uint32_t mask) {
    for (CQZSpan* span : m_Spans) {
        if (CQZChannel* channel = span->ReserveIdleChannel(mask)) {
            return channel;
        }
    }
    return nullptr;
}

CQZSpan* CQZBoard::CreateSpanOfType(int32_t type, int32_t index) {
    CQZSpan* span = CreateFactoryObjectAs<CQZSpan>(type);
    if (span != nullptr) {
        span->SetParent(this, index);
    }
    return span;
}

CQZSpan* CQZBoard::CreateSpan(int32_t index) { return CreateSpanOfType(QZ_OBJECT_SPAN, index); }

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
    if (index < 0) {
        return nullptr;
    }
    for (const CQZSpan* span : m_Spans) {
        const int32_t count = span->GetBuiltChannelCount();
        if (index < count) {
            return span->GetChannel(index);
        }
        index -= count;
    }
    return nullptr;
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
