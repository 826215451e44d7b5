/*
 * Turns requests and far-end events into the state changes of a call. An incoming call goes from
 * OnOffered through OnAlerting to OnConnAck; an outgoing one starts with MakeCall and connects in
 * OnRemoteAnswered. EndCall and Release either wait in an intermediate state for OnDisconnected or
 * OnReleased, or go straight to idle. Handlers that take several steps hold the channel mutex
 * across them.
 */
#include "telephony/CQZCallControl.h"

namespace QZAPI {

// Repeating Open changes nothing and still returns 1.
int32_t CQZCallControl::Open() {
    SetAvailable(true);
    return 1;
}

int32_t CQZCallControl::Close() {
    // Takes the call to not available from whatever state it is in, without calling Disconnect.
    SetAvailable(false);
    return 1;
}

int32_t CQZCallControl::MakeCall(const char* caller, const char* callee) {
    CMutexLock lock(GetChannelMutex());
    // The check and the two writes share one lock. Success leaves the state idle; the move to
    // dialing is not made here. A call that is not available also gets 0.
    if (GetStatus() != QZ_CALL_IDLE) {
        return 0;
    }
    SetCaller(caller);
    SetCallee(callee);
    return 1;
}

int32_t CQZCallControl::MakeCallEx(const char* caller, const char* callee, const char* /*uri*/,
                                   const char* /*contact*/, const char* /*authName*/,
                                   const char* /*authPassword*/, const char* /*destIP*/,
                                   uint16_t /*destPort*/) {
    // Only the two parties are used; the other arguments are dropped.
    return MakeCall(caller, callee);
}

void CQZCallControl::OnRemoteSessionProgress() { OnCallSessionProgress(); }

// A non-zero Disconnect means that the end is still to come, so the call waits for OnDisconnected.
void CQZCallControl::EndCall() { SetStatus(Disconnect() ? QZ_CALL_DISCONNECTING : QZ_CALL_IDLE); }

int32_t CQZCallControl::OnRemoteAnswered() {
    CMutexLock lock(GetChannelMutex());
    if (ProcessAnswer()) {
        SetStatus(QZ_CALL_CONNECTED);
        // Set after the state change, so the connected hook still sees the earlier flag.
        SetAnswered(true);
        return 1;
    }
    EndCall();
    return 0;
}

int32_t CQZCallControl::OnOffered(const char* caller, const char* callee) {
    CMutexLock lock(GetChannelMutex());
    // The parties are stored first so that the offered hook can read them.
    SetCaller(caller);
    SetCallee(callee);
    SetStatus(QZ_CALL_OFFERED);
    if (IsAutoAcceptCall()) {
        Accept();
    }
    // This test precedes do-not-disturb: with automatic ringing off the result is 0 even when
    // do-not-disturb is set.
    if (!IsAutoRingCall()) {
        return 0;
    }
    if (const int32_t dnd = IsDoNotDisturb()) {
        return dnd;
    }
    return Ring();
}

int32_t CQZCallControl::SendSessionProgress(const char* /*file*/) { return 1; }

int32_t CQZCallControl::OnAlerting() {
    CMutexLock lock(GetChannelMutex());
    if (!IsDoNotDisturb()) {
        // Returns 0 with the state unchanged, whereas do-not-disturb or a failed Answer also
        // returns 0 but ends the call.
        if (!IsAutoAnswerCall()) {
            return 0;
        }
        if (Answer()) {
            SetStatus(QZ_CALL_CONNECTING);
            return 1;
        }
    }
    EndCall();
    return 0;
}

int32_t CQZCallControl::OnConnAck() {
    CMutexLock lock(GetChannelMutex());
    SetStatus(QZ_CALL_CONNECTED);
    SetAnswered(false);
    return 1;
}

// Reports success without acting, as do SendSessionProgress and RedirectCall.
int32_t CQZCallControl::TransferCall(const char* /*target*/, int32_t /*channel*/) { return 1; }

int32_t CQZCallControl::RedirectCall(const char* /*target*/, const char* /*codeText*/,
                                     const char* /*text*/) {
    return 1;
}

int32_t CQZCallControl::OnDisconnected() {
    CMutexLock lock(GetChannelMutex());
    // Runs before the change to idle, so the owner and the idle hook find the clean-up done.
    CleanUp();
    SetStatus(QZ_CALL_IDLE);
    return 1;
}

int32_t CQZCallControl::Release() {
    CMutexLock lock(GetChannelMutex());
    // Non-zero from OnRemoteRelease keeps the call in releasing until OnReleased arrives.
    SetStatus(OnRemoteRelease() ? QZ_CALL_RELEASING : QZ_CALL_IDLE);
    return 1;
}

int32_t CQZCallControl::OnReleased() {
    SetStatus(QZ_CALL_IDLE);
    return 1;
}

CString CQZCallControl::GetLastMsgText() { return CString(""); }
CString CQZCallControl::GetPeerSIPIPAddress() { return CString(""); }
CString CQZCallControl::GetPeerRTPIPAddress() { return CString(""); }
CString CQZCallControl::GetPeerSIPContactAddress() { return CString(""); }

} // namespace QZAPI
