#pragma once
#include <atomic>
#include <cstdint>

#include "telephony/CQZAppControl.h"
#include "telephony/CQZObject.h"
#include "telephony/qz_call_status.h"

namespace QZAPI {

// One call of a channel: its parties, addresses and dialog identifiers, its
// state among the twelve call states and one hook per state. The channel owns
// its call (through the call control it creates) and is the call's owner
// channel as for every application control: log lines carry the channel's
// prefix and the channel mutex guards the call. Every state change and
// every hook runs under the owner channel's mutex, on whatever thread made the
// change. Fields other than the state and the connection id are read and
// written under that mutex.
class CQZCall : public CQZObject, public CQZAppControl {
  public:
    static constexpr int kPartySize = 128;    // caller, callee, addresses
    static constexpr int kDialogIdSize = 512; // Call-ID, tags, extra headers, causes

    CQZCall() = default;
    ~CQZCall() override = default;

    // Clears the per-call fields; keeps the idle cause, state and availability.
    virtual void ResetCallInfo();

    // The one way to change the state; see the .cpp for the rules.
    virtual void SetStatus(int32_t status);
    // Logs the change and runs the new state's hook.
    virtual void OnStatusChanged(int32_t oldStatus, int32_t newStatus);

    // Per-state hooks; the event lines are written only while the
    // command-server switch is on and the call has an owner channel.
    virtual void OnCallIdle();
    virtual void OnCallDialing();
    virtual void OnCallRinging();
    virtual void OnCallOffered();
    virtual void OnCallConnecting() {}
    virtual void OnCallConnected();
    virtual void OnCallDisconnecting() {}
    virtual void OnCallReleasing() {}
    virtual void OnCallOffLine() {}
    virtual void OnCallMarkedBusy() {}
    virtual void OnCallNotAvailable() {}
    virtual void OnCallSessionProgress();
    virtual void OnCallHolding(int32_t status);
    virtual void OnCallTransfering(const char* callee, const char* callId, const char* fromTag,
                                   const char* toTag);

    // The state's name ("QZ_CALL_IDLE" ...), null outside the twelve states.
    static const char* GetStatusName(int32_t status);
    int32_t GetStatus() const { return m_nStatus.load(); }

    // Availability follows the channel: available makes the call idle, not
    // available makes it QZ_CALL_NOT_AVAILABLE; an unchanged flag does nothing.
    void SetAvailable(bool available);
    bool IsAvailable() const { return m_bAvailable.load(); }

    // Setters copy a C text cut at the field's size; null stores "".
    void SetCaller(const char* text);
    void SetCallee(const char* text);
    void SetDestAddr(const char* text);
    void SetViaAddr(const char* text);
    void SetRemoteIP(const char* text);
    void SetTargetAddress(const char* text);
    void SetCallID(const char* text);
    void SetFromTag(const char* text);
    void SetToTag(const char* text);
    void SetExtraHeaders(const char* text);
    void SetIdleCause(int32_t code, const char* text);

    const char* GetCaller() const { return m_szCaller; }
    const char* GetCallee() const { return m_szCallee; }
    const char* GetDestAddr() const { return m_szDestAddr; }
    const char* GetViaAddr() const { return m_szViaAddr; }
    const char* GetRemoteIP() const { return m_szRemoteIP; }
    const char* GetTargetAddress() const { return m_szTargetAddress; }
    const char* GetCallID() const { return m_szCallID; }
    const char* GetFromTag() const { return m_szFromTag; }
    const char* GetToTag() const { return m_szToTag; }
    const char* GetExtraHeaders() const { return m_szExtraHeaders; }
    int32_t GetIdleCauseCode() const { return m_nIdleCauseCode; }
    const char* GetIdleCauseText() const { return m_szIdleCauseText; }

    // Names the call's dialog in the SIP stack; 0 when none. A change is
    // told to the owner channel (CQZChannel::OnConnectionIdChanged).
    void SetConnectionId(int32_t id);
    int32_t GetConnectionId() const { return m_nConnectionId.load(); }
    void SetRemotePort(uint16_t port) { m_nRemotePort = port; }
    uint16_t GetRemotePort() const { return m_nRemotePort; }
    void SetTargetPort(uint16_t port) { m_nTargetPort = port; }
    uint16_t GetTargetPort() const { return m_nTargetPort; }
    // Set when the far end's answer connected the call, cleared by OnConnAck.
    void SetAnswered(bool answered) { m_bAnswered = answered; }
    bool IsAnswered() const { return m_bAnswered; }

  private:
    void SetStatusLocked(int32_t status);

    std::atomic<int32_t> m_nConnectionId{0};
    char m_szCaller[kPartySize] = {};
    char m_szCallee[kPartySize] = {};
    char m_szDestAddr[kPartySize] = {};
    char m_szViaAddr[kPartySize] = {};
    char m_szRemoteIP[kPartySize] = {};
    uint16_t m_nRemotePort = 0;
    char m_szCallID[kDialogIdSize] = {};
    char m_szFromTag[kDialogIdSize] = {};
    char m_szToTag[kDialogIdSize] = {};
    char m_szTargetAddress[kPartySize] = {};
    uint16_t m_nTargetPort = 0;
    char m_szExtraHeaders[kDialogIdSize] = {};
    bool m_bAnswered = false;
    int32_t m_nIdleCauseCode = 0;
    char m_szIdleCauseText[kDialogIdSize] = {};
    std::atomic<int32_t> m_nStatus{QZ_CALL_NOT_AVAILABLE};
    std::atomic<bool> m_bAvailable{false};
};

} // namespace QZAPI
