// The per-state hooks of a call: the idle clean-up and the event lines.
#include "telephony/CQZCall.h"
#include "telephony/CQZChannel.h"
#include "telephony/CQZEventLineWriter.h"
#include "telephony/CQZServer.h"

namespace QZAPI {

namespace {

// Optional texts of the Offered line are left out when empty.
const char* NullWhenEmpty(const char* text) { return text[0] != '\0' ? text : nullptr; }

} // namespace

CQZEventLineWriter* CQZCall::ActiveEventWriter(int32_t& channel) const {
    if (m_pOwner == nullptr) {
        return nullptr;
    }
    channel = m_pOwner->GetGlobalNumber();
    return GetActiveEventLineWriter();
}

// Runs under the channel mutex; each step is skipped when its part is missing.
void CQZCall::OnCallIdle() {
    CQZChannel* channel = m_pOwner;
    if (channel == nullptr) {
        return;
    }
    const int32_t number = channel->GetGlobalNumber();
    CQZServer* server = channel->GetServer();
    if (server != nullptr) {
        server->StopDXAudio(number);
    }
    channel->StopApplicationControls();
    if (server != nullptr && channel->GetConferenceRoom() != nullptr) {
        server->RouteToConference(channel->GetConferenceRoom(), number, 0);
    }
    channel->RTPDuplexDisconnect();
    channel->HalfDisconnect();
    channel->DuplexDisconnect();
    int32_t ch = 0;
    if (CQZEventLineWriter* writer = ActiveEventWriter(ch)) {
        writer->SendEvent_Idle(ch, m_nIdleCauseCode, m_szIdleCauseText);
    }
}

void CQZCall::OnCallDialing() {
    int32_t ch = 0;
    if (CQZEventLineWriter* writer = ActiveEventWriter(ch)) {
        writer->SendEvent_Dialing(ch, m_szCaller, m_szCallee);
    }
}

void CQZCall::OnCallRinging() {
    int32_t ch = 0;
    if (CQZEventLineWriter* writer = ActiveEventWriter(ch)) {
        writer->SendEvent_Ringing(ch);
    }
}

void CQZCall::OnCallOffered() {
    int32_t ch = 0;
    if (CQZEventLineWriter* writer = ActiveEventWriter(ch)) {
        writer->SendEvent_Offered(ch, m_szCaller, m_szCallee, NullWhenEmpty(m_szDestAddr),
                                  NullWhenEmpty(m_szViaAddr), NullWhenEmpty(m_szRemoteIP),
                                  m_nRemotePort);
    }
}

void CQZCall::OnCallConnected() {
    int32_t ch = 0;
    if (CQZEventLineWriter* writer = ActiveEventWriter(ch)) {
        writer->SendEvent_Connected(ch);
    }
}

void CQZCall::OnCallSessionProgress() {
    int32_t ch = 0;
    if (CQZEventLineWriter* writer = ActiveEventWriter(ch)) {
        writer->SendEvent_SessionProgress(ch);
    }
}

void CQZCall::OnCallHolding(int32_t status) {
    int32_t ch = 0;
    if (CQZEventLineWriter* writer = ActiveEventWriter(ch)) {
        writer->SendEvent_Holding(ch, status);
    }
}

void CQZCall::OnCallTransfering(const char* callee, const char* callId, const char* fromTag,
                                const char* toTag) {
    int32_t ch = 0;
    if (CQZEventLineWriter* writer = ActiveEventWriter(ch)) {
        writer->SendEvent_Transfering(ch, callee, callId, fromTag, toTag);
    }
}

} // namespace QZAPI
