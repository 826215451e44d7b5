#pragma once
#include <atomic>
#include <cstdint>

#include "base/CString.h"
#include "telephony/CQZCall.h"

namespace QZAPI {

// The call control of one channel: the default call flow as virtual
// operations with neutral results, and the per-call switches. The SIP call
// control overrides what it needs; command executors and the SIP event
// handler drive calls only through these operations. Results are integers,
// non-zero meaning success. Made through the object factory (type 5, or 261
// for SIP) and owned by its channel; every operation that changes the call
// runs under the channel mutex.
class CQZCallControl : public CQZCall {
  public:
    CQZCallControl() = default;
    ~CQZCallControl() override = default;

    // Availability: Open makes the call idle, Close not available.
    virtual int32_t Open();
    virtual int32_t Close();

    // Outgoing calls.
    virtual int32_t MakeCall(const char* caller, const char* callee);
    virtual int32_t MakeCallEx(const char* caller, const char* callee, const char* uri,
                               const char* contact, const char* authName, const char* authPassword,
                               const char* destIP, uint16_t destPort);
    virtual void OnRemoteTrying() {}
    virtual void OnRemoteRinging() {}
    virtual void OnRemoteSessionProgress();
    virtual int32_t OnRemoteAnswered();
    virtual int32_t ProcessAnswer() { return 1; }

    // Incoming calls.
    virtual int32_t OnOffered(const char* caller, const char* callee);
    virtual int32_t SendSessionProgress(const char* file);
    virtual int32_t OnAlerting();
    virtual int32_t Accept() { return 1; }
    virtual int32_t Ring() { return 1; }
    virtual int32_t Answer() { return 1; }
    virtual int32_t OnConnAck();

    // In a call.
    virtual int32_t HoldCall() { return 1; }
    virtual int32_t TransferCall(const char* target, int32_t channel);
    virtual int32_t RedirectCall(const char* target, const char* codeText, const char* text);

    // Ending.
    virtual int32_t Disconnect() { return 1; }
    virtual int32_t OnDisconnected();
    virtual int32_t CleanUp() { return 1; }
    virtual int32_t Release();
    virtual int32_t OnRemoteRelease() { return 1; }
    virtual int32_t OnReleased();

    // Called by the channel's Open and Close.
    virtual int32_t OnOpen() { return 1; }
    virtual int32_t OnClose() { return 1; }

    // Media and peer facts; neutral here.
    virtual int32_t GetAudioCodec() { return -1; }
    virtual void SetAudioCodec(int32_t /*codec*/) {}
    virtual int32_t GetLastMsgCode() { return 0; }
    virtual CString GetLastMsgText();
    virtual CString GetPeerSIPIPAddress();
    virtual uint16_t GetPeerSIPIPPort() { return 0; }
    virtual CString GetPeerRTPIPAddress();
    virtual uint16_t GetPeerRTPIPPort() { return 0; }
    virtual CString GetPeerSIPContactAddress();
    // The last call's media stop was posted to the channel's media thread
    // and has not run yet: the channel is idle, but its media still hold the
    // port. Read without the channel mutex by a reservation, so cheap and
    // thread-safe.
    virtual bool IsMediaStopPending() const { return false; }

    // The switches.
    virtual int32_t IsAutoAnswerCall() { return m_nAutoAnswer.load(); }
    virtual int32_t IsAutoTransferCall() { return m_nAutoTransfer.load(); }
    virtual int32_t IsAutoAcceptCall() { return m_nAutoAccept.load(); }
    virtual int32_t IsAutoRingCall() { return m_nAutoRing.load(); }
    virtual int32_t IsBlocked() { return m_nBlocked.load(); }
    virtual int32_t IsDoNotDisturb() { return m_nDoNotDisturb.load(); }
    virtual int32_t IsVADEnabled() { return m_nVAD.load(); }
    virtual int32_t IsVideoEnabled() { return m_nVideo.load(); }

    virtual void PlayAndRecordVideo(const char* /*inputFile*/, const char* /*outputFile*/) {}
    virtual void StopVideo(int32_t /*flag*/) {}

    void SetAutoAnswer(int32_t value) { m_nAutoAnswer.store(value); }
    void SetAutoTransfer(int32_t value) { m_nAutoTransfer.store(value); }
    void SetAutoAccept(int32_t value) { m_nAutoAccept.store(value); }
    void SetAutoRing(int32_t value) { m_nAutoRing.store(value); }
    void SetDoNotDisturb(int32_t value) { m_nDoNotDisturb.store(value); }
    void SetBlocked(int32_t value) { m_nBlocked.store(value); }
    void SetVADEnabled(int32_t value) { m_nVAD.store(value); }
    void SetVideoEnabled(int32_t value) { m_nVideo.store(value); }

  private:
    // Ends a call that cannot go on: disconnecting when Disconnect succeeds,
    // else straight back to idle.
    void EndCall();

    // Read by other threads than the ones that set them, hence atomic.
    std::atomic<int32_t> m_nAutoAnswer{0};
    std::atomic<int32_t> m_nAutoTransfer{0};
    std::atomic<int32_t> m_nAutoAccept{1};
    std::atomic<int32_t> m_nAutoRing{1};
    std::atomic<int32_t> m_nDoNotDisturb{0};
    std::atomic<int32_t> m_nBlocked{0};
    std::atomic<int32_t> m_nVAD{0};
    std::atomic<int32_t> m_nVideo{0};
};

} // namespace QZAPI
