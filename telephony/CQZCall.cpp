/*
 * Keeps one call's data and runs its state machine. SetStatus and SetAvailable take the channel
 * mutex and meet in SetStatusLocked, which checks the change, stores it, tells the owner when the
 * call enters or leaves idle, and then has OnStatusChanged log it and run the hook. Hooks
 * therefore run with the mutex held and the new state already visible. The text setters take no
 * lock themselves.
 */
#include "telephony/CQZCall.h"

#include "base/safe_str.h"
#include "telephony/CQZChannel.h"

namespace QZAPI {

namespace {

// Indexed by the status value, so the order must follow the status constants. An entry left out at
// the end would be a null name.
const char* const kStatusNames[QZ_CALL_STATUS_COUNT] = {
    "QZ_CALL_IDLE",          "QZ_CALL_DIALING",   "QZ_CALL_RINGING",       "QZ_CALL_OFFERED",
    "QZ_CALL_CONNECTING",    "QZ_CALL_CONNECTED", "QZ_CALL_DISCONNECTING", "QZ_CALL_RELEASING",
    "QZ_CALL_NOT_AVAILABLE", "QZ_CALL_OFF_LINE",  "QZ_CALL_MARKED_BUSY",   "QZ_CALL_RESERVED",
};

// For log lines: a name for every value, so a bad state never prints null.
const char* PrintableStatusName(int32_t status) {
    const char* name = CQZCall::GetStatusName(status);
    return name != nullptr ? name : "QZ_CALL_UNKNOWN";
}

// Copies a C text into a fixed field, cut at its size; null stores "".
template <size_t N> void CopyField(char (&field)[N], const char* text) {
    // N comes from the array type, so each field is cut at its own size, 128 or 512 bytes, and a
    // plain pointer does not compile.
    SafeStrCopy(field, N, text != nullptr ? text : "");
}

} // namespace

const char* CQZCall::GetStatusName(int32_t status) {
    return IsValidCallStatus(status) ? kStatusNames[status] : nullptr;
}

void CQZCall::SetConnectionId(int32_t id) {
    // The exchange stores the id and fetches the old one in a single step, so when two threads set
    // the same new id only one of them reports the change.
    if (m_nConnectionId.exchange(id) != id && GetOwnerChannel() != nullptr) {
        GetOwnerChannel()->OnConnectionIdChanged();
    }
}

void CQZCall::ResetCallInfo() {
    // Goes through the setter so that the owner hears of the lost connection id; the texts below
    // are emptied by their first byte alone.
    SetConnectionId(0);
    m_szCaller[0] = m_szCallee[0] = '\0';
    m_szDestAddr[0] = m_szViaAddr[0] = m_szRemoteIP[0] = '\0';
    m_nRemotePort = 0;
    m_szCallID[0] = m_szFromTag[0] = m_szToTag[0] = '\0';
    m_szTargetAddress[0] = '\0';
    m_nTargetPort = 0;
    m_szExtraHeaders[0] = '\0';
    m_bAnswered = false;
}

void CQZCall::SetStatus(int32_t status) {
    // Callers such as the call control may hold this mutex already, so it has to allow a second
    // lock by the same thread.
    CMutexLock lock(GetChannelMutex());
    SetStatusLocked(status);
}

// With the channel mutex held (when there is an owner).
void CQZCall::SetStatusLocked(int32_t status) {
    // Without an owner there is no mutex, hence nothing to check.
    if (CMutex* channelMutex = GetChannelMutex()) QZ_ASSERT_HELD(*channelMutex);
    if (!IsValidCallStatus(status)) {
        WriteLog(QZ_LOG_ERROR, "Refused to set call status to unknown value %d!", status);
        return;
    }
    const int32_t old = m_nStatus.load();
    if (!m_bAvailable.load()) {
        // A call that is not available only ever enters QZ_CALL_NOT_AVAILABLE,
        // and it runs the change even when it is in that state already.
        if (status != QZ_CALL_NOT_AVAILABLE) {
            WriteLog(QZ_LOG_INFO, "Trying set call status to %s when it is not available!",
                     GetStatusName(status));
            return;
        }
    } else if (status == old) {
        return;
    }
    // Stored before the owner and the hook are called, so both read the new state from GetStatus.
    m_nStatus.store(status);
    // True only when exactly one of the two states is idle: idle to dialing tells the owner,
    // dialing to connected does not.
    if ((old == QZ_CALL_IDLE) != (status == QZ_CALL_IDLE) && GetOwnerChannel() != nullptr) {
        GetOwnerChannel()->OnCallIdleChanged();
    }
    OnStatusChanged(old, status);
}

// Picks the hook by the new state alone. An override that does not call this version loses both
// the log line and the hook.
void CQZCall::OnStatusChanged(int32_t oldStatus, int32_t newStatus) {
    // The level is tested first to spare the name look-ups when the line would not be written.
    if (LogLevelEnabled(QZ_LOG_INFO)) {
        WriteLog(QZ_LOG_INFO, "Call status changed! %s ---> %s", PrintableStatusName(oldStatus),
                 PrintableStatusName(newStatus));
    }
    switch (newStatus) {
    case QZ_CALL_IDLE: OnCallIdle(); break;
    case QZ_CALL_DIALING: OnCallDialing(); break;
    case QZ_CALL_RINGING: OnCallRinging(); break;
    case QZ_CALL_OFFERED: OnCallOffered(); break;
    case QZ_CALL_CONNECTING: OnCallConnecting(); break;
    case QZ_CALL_CONNECTED: OnCallConnected(); break;
    case QZ_CALL_DISCONNECTING: OnCallDisconnecting(); break;
    case QZ_CALL_RELEASING: OnCallReleasing(); break;
    case QZ_CALL_NOT_AVAILABLE: OnCallNotAvailable(); break;
    case QZ_CALL_OFF_LINE: OnCallOffLine(); break;
    case QZ_CALL_MARKED_BUSY: OnCallMarkedBusy(); break;
    default: break; // QZ_CALL_RESERVED has no hook
    }
}

// Calls SetStatusLocked directly, so an override of SetStatus does not see availability changes. A
// new call starts as not available, and false does nothing to it.
void CQZCall::SetAvailable(bool available) {
    CMutexLock lock(GetChannelMutex());
    if (available == m_bAvailable.load()) {
        return;
    }
    // The flag must change first: SetStatusLocked refuses idle while the call still counts as not
    // available.
    m_bAvailable.store(available);
    SetStatusLocked(available ? QZ_CALL_IDLE : QZ_CALL_NOT_AVAILABLE);
}

// Hold the channel mutex around these setters when other threads can reach the call; MakeCall in
// the call control does so.
void CQZCall::SetCaller(const char* text) { CopyField(m_szCaller, text); }
void CQZCall::SetCallee(const char* text) { CopyField(m_szCallee, text); }
void CQZCall::SetDestAddr(const char* text) { CopyField(m_szDestAddr, text); }
void CQZCall::SetViaAddr(const char* text) { CopyField(m_szViaAddr, text); }
void CQZCall::SetRemoteIP(const char* text) { CopyField(m_szRemoteIP, text); }
void CQZCall::SetTargetAddress(const char* text) { CopyField(m_szTargetAddress, text); }
void CQZCall::SetCallID(const char* text) { CopyField(m_szCallID, text); }
void CQZCall::SetFromTag(const char* text) { CopyField(m_szFromTag, text); }
void CQZCall::SetToTag(const char* text) { CopyField(m_szToTag, text); }
void CQZCall::SetExtraHeaders(const char* text) { CopyField(m_szExtraHeaders, text); }
// Code and text are replaced together, so they describe the same cause as long as the mutex is
// held.
void CQZCall::SetIdleCause(int32_t code, const char* text) {
    m_nIdleCauseCode = code;
    CopyField(m_szIdleCauseText, text);
}

} // namespace QZAPI
