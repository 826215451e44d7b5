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

// Runs under the channel mutex; each step is skipped when its part is missing.
void CQZCall::OnCallIdle() {
    // With no owner channel the method returns before the event step too, so such a call sends no
    // Idle line.
    CQZChannel* channel = GetOwnerChannel();
    if (channel == nullptr) {
        return;
    }
    const int32_t number = channel->GetGlobalNumber();
    // GetServer climbs through span and board and answers null if a link is missing; only the
    // audio and conference steps depend on it, the rest of the clean-up runs regardless.
    CQZServer* server = channel->GetServer();
    if (server != nullptr) {
        server->StopDXAudio(number);
    }
    // A DTMF collection still armed is dropped here without a DTMFDone line, because StopReceive
    // disarms it instead of finishing it.
    channel->StopApplicationControls();
    // This test needs the room word intact, so it precedes the disconnects: once ClearRouteWords
    // has run on a channel whose partner DSP is the room, GetConferenceRoom answers null and this
    // step would be skipped.
    if (server != nullptr && channel->GetConferenceRoom() != nullptr) {
        server->RouteToConference(channel->GetConferenceRoom(), number, 0);
    }
    channel->RTPDuplexDisconnect();
    channel->HalfDisconnect();
    channel->DuplexDisconnect();
    // Sent last, so that the host reads Idle only after every stop and disconnect above has been
    // called. The cause code and text must be stored before the hook runs.
    if (CQZEventLineWriter* writer = EventWriter()) {
        writer->SendEvent_Idle(GetChannelNumber(), m_nIdleCauseCode, m_szIdleCauseText);
    }
}

void CQZCall::OnCallDialing() {
    if (CQZEventLineWriter* writer = EventWriter()) {
        writer->SendEvent_Dialing(GetChannelNumber(), m_szCaller, m_szCallee);
    }
}

void CQZCall::OnCallRinging() {
    if (CQZEventLineWriter* writer = EventWriter()) {
        writer->SendEvent_Ringing(GetChannelNumber());
    }
}

void CQZCall::OnCallOffered() {
    if (CQZEventLineWriter* writer = EventWriter()) {
        // Caller and callee are passed even when empty, while the three optional texts become
        // null. The port is passed as stored, even when the remote address is left out.
        writer->SendEvent_Offered(GetChannelNumber(), m_szCaller, m_szCallee,
                                  NullWhenEmpty(m_szDestAddr), NullWhenEmpty(m_szViaAddr),
                                  NullWhenEmpty(m_szRemoteIP), m_nRemotePort);
    }
}

void CQZCall::OnCallConnected() {
    if (CQZEventLineWriter* writer = EventWriter()) {
        writer->SendEvent_Connected(GetChannelNumber());
    }
}

void CQZCall::OnCallSessionProgress() {
    if (CQZEventLineWriter* writer = EventWriter()) {
        writer->SendEvent_SessionProgress(GetChannelNumber());
    }
}

void CQZCall::OnCallHolding(int32_t status) {
    if (CQZEventLineWriter* writer = EventWriter()) {
        writer->SendEvent_Holding(GetChannelNumber(), status);
    }
}

void CQZCall::OnCallTransfering(const char* callee, const char* callId, const char* fromTag,
                                const char* toTag) {
    if (CQZEventLineWriter* writer = EventWriter()) {
        writer->SendEvent_Transfering(GetChannelNumber(), callee, callId, fromTag, toTag);
    }
}

} // namespace QZAPI
