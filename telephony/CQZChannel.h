#pragma once
#include <cstdint>
#include <mutex>

#include "base/CMutex.h"
#include "base/log.h"
#include "telephony/CQZObject.h"

namespace QZAPI {

class CQZAudioControlInterface;
class CQZBoard;
class CQZCallControl;
class CQZDSPInterface;
class CQZDTMFControl;
class CQZFaxControl;
class CQZServer;
class CQZSpan;
class CQZToneControl;

// One line of telephony: its call control, its application controls and its
// DSP, the routes the host asks for, and the one mutex that guards the call
// and every control of the channel. Made by its span through the object
// factory (type 4, or 260 for SIP) and owned by it. The tree is built before
// the server starts and torn down after it stops, so the links and numbers
// are read without a lock; routes change on the threads that run commands
// and SIP events.
//
// The connection operations (DuplexConnectDSP to RTPDuplexDisconnect) answer
// 0 for success and non-zero for failure.
class CQZChannel : public CQZObject, public CQZLogInterface {
  public:
    static constexpr uint32_t kDefaultReservationMask = 17; // bits 0 and 4

    CQZChannel() = default;
    ~CQZChannel() override = default;

    // Makes the call control (owned by this channel), the resource and the DSP.
    virtual bool Init();
    // Opens and closes the call control (OnOpen, OnClose).
    virtual bool Open();
    virtual bool Close();
    // Destroys the DSP and the call control.
    virtual bool Uninit();

    // Log lines prefixed "[B:%d,S:%d,C%d,CH%d] " with this channel's position.
    virtual void WriteLogModule(int module, int level, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    virtual void WriteLog(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

    virtual bool GetBoardFlag();
    virtual bool IsBoardFlagClear();
    virtual int32_t GetBoardKind();

    virtual int32_t DuplexConnectDSP(CQZDSPInterface* /*dsp*/) { return 0; }
    virtual int32_t DuplexConnect(CQZChannel* /*channel*/) { return 0; }
    virtual int32_t DuplexDisconnect() { return 0; }
    virtual int32_t HalfConnectDSP(CQZDSPInterface* /*dsp*/) { return 0; }
    virtual int32_t HalfConnect(CQZChannel* /*channel*/) { return 0; }
    virtual int32_t HalfDisconnect() { return 0; }
    virtual int32_t RTPDuplexConnect(CQZChannel* /*channel*/) { return 0; }
    virtual int32_t RTPDuplexDisconnect() { return 0; }
    virtual void SetConferenceGroupMask(uint32_t /*mask*/) {}
    virtual void OnRelayedRTPPacket(const uint8_t* /*data*/, int32_t /*length*/,
                                    const char* /*sourceIP*/, uint16_t /*sourcePort*/) {}
    // On the server thread: the call media posted reports for signalling.
    virtual void OnCallMediaReports() {}
    virtual void SetVolumeGains(float /*inputGain*/, float /*outputGain*/) {}
    // The call control's connection id changed (on the thread that changed
    // it); the SIP channel keeps the server's id look-up current.
    virtual void OnConnectionIdChanged() {}
    // Keeps the span's idle set in step with the call control's state: run
    // under the channel mutex by a call of this channel that enters or leaves
    // QZ_CALL_IDLE, and whenever the call control is set.
    void OnCallIdleChanged();

    // Parts the channel owns; a creator answers a new object (null when this
    // kind of channel has none) and the matching destroyer frees it.
    virtual CQZDSPInterface* CreateDSP() { return nullptr; }
    virtual void DestroyDSP() {}
    virtual CQZCallControl* CreateCallControl();
    virtual void DestroyCallControl(CQZCallControl* control);
    virtual CQZAudioControlInterface* CreateAudioControl();
    virtual void DestroyAudioControl(CQZAudioControlInterface* control);
    virtual CQZDTMFControl* CreateDTMFControl();
    virtual void DestroyDTMFControl(CQZDTMFControl* control);
    virtual CQZFaxControl* CreateFaxControl();
    virtual void DestroyFaxControl(CQZFaxControl* control);
    virtual CQZToneControl* CreateToneControl();
    virtual void DestroyToneControl(CQZToneControl* control);

    // Stops whatever the application controls are doing: audio play and
    // record, a fax, DTMF collection and tone detection (the idle clean-up).
    void StopApplicationControls();

    // Position in the tree. The span stores itself and the index; the server
    // stores the global number once everything is built.
    void SetParent(CQZSpan* span, int32_t index);
    CQZSpan* GetSpan() const { return m_pSpan; }
    CQZBoard* GetBoard() const;
    CQZServer* GetServer() const;
    int32_t GetIndex() const { return m_nIndex; }
    void SetGlobalNumber(int32_t number) { m_nGlobalNumber = number; }
    int32_t GetGlobalNumber() const { return m_nGlobalNumber; }

    CMutex& GetChannelMutex() { return m_ChannelMutex; }

    CQZCallControl* GetCallControl() const { return m_pCallControl; }
    CQZDSPInterface* GetDSP() const { return m_pDSP; }
    CQZAudioControlInterface* GetAudioControl() const { return m_pAudioControl; }
    CQZDTMFControl* GetDTMFControl() const { return m_pDTMFControl; }
    CQZFaxControl* GetFaxControl() const { return m_pFaxControl; }
    CQZToneControl* GetToneControl() const { return m_pToneControl; }

    uint32_t GetAttributes() const { return m_nAttributes; }
    void SetAttributes(uint32_t attributes) { m_nAttributes = attributes; }
    // A reservation matches when its mask and this one share a bit.
    uint32_t GetReservationMask() const { return m_nReservationMask; }
    void SetReservationMask(uint32_t mask) { m_nReservationMask = mask; }

    // Route words: kept by the routes of subclasses and by the server's
    // conference routing, on the host's threads and on the server thread
    // alike. Each access holds the channel's route lock, a leaf: nothing
    // else is taken while it is held (CQZChannel_route.cpp).
    CQZDSPInterface* GetConferenceRoom() const;
    void SetConferenceRoom(CQZDSPInterface* room);
    bool IsDuplexConnected() const;
    void SetDuplexConnected(bool connected);
    bool IsHalfConnected() const;
    void SetHalfConnected(bool connected);
    CQZChannel* GetPartnerChannel() const;
    void SetPartnerChannel(CQZChannel* channel);
    CQZDSPInterface* GetPartnerDSP() const;
    void SetPartnerDSP(CQZDSPInterface* dsp);
    // The UDP switch group of an RTP bridge and this channel's item in it;
    // both belong to the switch and are opaque here.
    void* GetRTPBridge() const;
    void* GetRTPBridgeItem() const;
    void SetRTPBridge(void* group, void* item);
    // Clears partner, partner DSP and both route flags in one step; a route
    // to the conference room was the room membership, which goes with it.
    void ClearRouteWords();
    // In one step each: records a duplex route from `partner` (heard through
    // `dsp`) unless this channel has a route of its own, and clears the
    // duplex route when it leads to `partner`. True when done.
    bool RecordDuplexRouteIfFree(CQZChannel* partner, CQZDSPInterface* dsp);
    bool ClearDuplexRouteTo(const CQZChannel* partner);

  protected:
    // For subclasses that make their parts at other moments than Init.
    void SetCallControl(CQZCallControl* control) {
        m_pCallControl = control;
        OnCallIdleChanged();
    }
    void SetDSP(CQZDSPInterface* dsp) { m_pDSP = dsp; }
    void SetAudioControl(CQZAudioControlInterface* control) { m_pAudioControl = control; }
    void SetDTMFControl(CQZDTMFControl* control) { m_pDTMFControl = control; }
    void SetFaxControl(CQZFaxControl* control) { m_pFaxControl = control; }
    void SetToneControl(CQZToneControl* control) { m_pToneControl = control; }

  private:
    CQZSpan* m_pSpan = nullptr;
    int32_t m_nIndex = 0;
    int32_t m_nGlobalNumber = 0;
    CQZDSPInterface* m_pDSP = nullptr;
    CQZCallControl* m_pCallControl = nullptr;
    CQZAudioControlInterface* m_pAudioControl = nullptr;
    CQZDTMFControl* m_pDTMFControl = nullptr;
    CQZFaxControl* m_pFaxControl = nullptr;
    CQZToneControl* m_pToneControl = nullptr;
    uint32_t m_nAttributes = 0;
    uint32_t m_nReservationMask = kDefaultReservationMask;
    CMutex m_ChannelMutex;
    // The route words, each access under m_RouteMutex.
    mutable std::mutex m_RouteMutex;
    bool m_bDuplexConnected = false;
    bool m_bHalfConnected = false;
    CQZChannel* m_pPartnerChannel = nullptr;
    CQZDSPInterface* m_pPartnerDSP = nullptr;
    void* m_pRTPBridge = nullptr;
    void* m_pRTPBridgeItem = nullptr;
    CQZDSPInterface* m_pConferenceRoom = nullptr;
};

} // namespace QZAPI
