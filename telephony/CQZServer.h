#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/CBaseThread.h"
#include "base/CMutex.h"
#include "base/CQZEventInterface.h"
#include "base/CString.h"
#include "base/log.h"
#include "telephony/CQZObject.h"

namespace QZAPI {

class CQZBoard;
class CQZChannel;
class CQZDSPInterface;
class CQZSpan;

// Process priority classes for CQZServer::SetProcessPriority.
enum QZProcessPriority : int32_t {
    QZ_PROCESS_PRIORITY_NORMAL = 0,
    QZ_PROCESS_PRIORITY_HIGH = 1,
    QZ_PROCESS_PRIORITY_REALTIME = 2,
};

// The root of the telephony object tree: the boards (made through the object
// factory, type 2 or 258), the global numbering of spans and channels,
// channel look-up and reservation, the conference rooms and the server's own
// event queue, drained by the server thread. The SIP server derives from it
// and overrides what it needs; every other operation answers a neutral value.
//
// There is one server per process (GetServer): the constructor registers it
// and the destructor clears it. The tree is built by Init before Start and
// torn down by Uninit after Stop, so look-ups and numbering take no lock;
// reservation runs under the server mutex.
// Event code of a channel whose call media posted reports: the server
// thread has the channel take them (CQZChannel::OnCallMediaReports).
inline constexpr uint32_t QZ_EVENT_CALL_MEDIA_REPORTS = 0x2F02;

class CQZServer : public CQZObject,
                  public CQZLogInterface,
                  public CBaseThread,
                  public CQZEventInterface {
  public:
    static constexpr int32_t kMaxBoards = 512;
    static constexpr int32_t kDefaultAudioFormat = 7; // 16-bit linear PCM, 8000 Hz
    static constexpr int32_t kConferenceFramePeriodMs = 20;

    CQZServer();
    ~CQZServer() override;

    using CBaseThread::Start;
    using CBaseThread::Stop;

    // Drains the event queue, then sleeps until the next event is posted.
    bool DoUnblockedLoop() override;

    // Lifecycle: Init builds the tree (and starts the command server while
    // the command-server switch is on), Start starts the server thread and
    // every board, Stop stops them, Uninit destroys the tree.
    virtual bool Init();
    virtual bool Start();
    virtual bool Stop();
    virtual bool Uninit();

    // Built counts.
    virtual int32_t GetBoardCount();
    virtual int32_t GetSpanCount();
    virtual int32_t GetChannelCount();

    // True when the process now runs at the class.
    virtual bool SetProcessPriority(int32_t priorityClass);
    virtual CQZBoard* CreateBoard(int32_t index, bool sip);
    virtual void DestroyBoard(CQZBoard* board, bool sip);
    // Reserves the first idle, unblocked channel of a matching mask on the
    // boards of the kind (0: every board); null when none.
    virtual CQZChannel* ReserveChannel(int32_t boardKind, uint32_t mask);
    virtual CQZChannel* ReserveChannelOnBoard(int32_t boardIndex, int32_t boardKind, uint32_t mask);
    virtual bool LoadHardwareConfig(const char* /*fileName*/) { return true; }
    virtual bool UnloadHardwareConfig(const char* /*fileName*/) { return true; }

    // NAT and public address (the SIP server's).
    virtual int32_t GetDetectedNATType() { return -1; }
    virtual CString GetMappedPublicSIPIPAddress();
    virtual uint16_t GetMappedPublicSIPIPPort() { return 0; }

    // SIP messages and accounts (the SIP server's).
    virtual void SendMessageText(int32_t /*channel*/, const char* /*caller*/,
                                 const char* /*callee*/, const char* /*content*/) {}
    // True when SendMessageText sends (the SIP server's does).
    virtual bool SendsMessageText() const { return false; }
    virtual void GetSIPAccountRegStatus(int32_t account, int32_t* status, int32_t* regTime);
    virtual uint32_t SIPAccountAdd(const char* displayName, const char* user, const char* domain,
                                   const char* proxy, const char* authUser, const char* password,
                                   int32_t expires, int32_t registerFlag, int32_t maxCalls,
                                   int32_t retryInterval, int32_t enabled);
    virtual void SIPAccountRemove(uint32_t /*handle*/) {}
    virtual int32_t SIPAccountCount() { return 0; }
    virtual int32_t SIPAccountIndex(uint32_t /*handle*/) { return -1; }
    virtual uint32_t SIPAccountHandle(int32_t /*index*/) { return 0; }
    virtual CString SIPAccountGet(int32_t index, int32_t infoType);
    virtual void SIPAccountEnable(uint32_t /*handle*/, int32_t /*flag*/) {}

    // Video: no behaviour in this system.
    virtual int32_t OpenVideo(uint32_t /*window*/) { return 0; }
    virtual void SetVideoOption(int32_t /*value*/, int32_t /*option*/) {}
    virtual void CloseVideo() {}

    // The configured number of generic and SIP boards; read by Init only.
    virtual int32_t GetGenericBoardCount() { return 0; }
    virtual int32_t GetSIPBoardCount() { return 0; }

    // The local sound card (the SIP server's).
    virtual CQZDSPInterface* GetLocalDSP(int32_t /*flag*/) { return m_pLocalDSP; }
    virtual void ReleaseLocalSoundDSP() {}
    virtual int32_t StartDXAudio(int32_t /*channel*/) { return 0; }
    virtual int32_t StopDXAudio(int32_t /*channel*/) { return 0; }
    virtual int32_t ResetDXAudio(int32_t /*channel*/) { return 0; }
    // Writes the DXAudioStatus event line while the command-server switch is on.
    virtual void OnDXAudioStatus(int32_t channel, int32_t status, const char* file);
    virtual void SetMicMuteStatus(int32_t /*flag*/) {}
    virtual int32_t GetMicMuteStatus() { return 0; }

    // The built-in proxy and registrar (the SIP server's).
    virtual int32_t InitProxySites() { return 0; }
    virtual int32_t FreeProxySites() { return 0; }
    virtual int32_t ProxySetNewCallSessionAddr(int32_t /*proxy*/, int32_t /*session*/,
                                               const char* /*address*/) {
        return 0;
    }
    virtual int32_t ProxyConnectCallSessions(int32_t /*proxy1*/, int32_t /*session1*/,
                                             int32_t /*direction1*/, int32_t /*proxy2*/,
                                             int32_t /*session2*/, int32_t /*direction2*/) {
        return 0;
    }
    virtual void ProxySetUserInfo(int32_t site, const char* user, const char* password,
                                  int64_t regTime, int32_t expires, const char* contact,
                                  const char* mappedContact, const char* userAgent, int32_t natType,
                                  const char* sourceAddress, uint16_t sourcePort);
    virtual void ProxySetUserMsg(int32_t site, const char* user, int32_t waiting,
                                 const char* account, int32_t count1, int32_t count2,
                                 int32_t count3, int32_t count4);
    virtual void ProxyDisableAllUsers(int32_t /*site*/) {}
    virtual void ProxySetUserAuthType(int32_t /*site*/, const char* /*user*/, int32_t /*type*/) {}

    // Hands a relayed RTP packet to its channel and frees the record, or
    // has a channel take its call media's reports. Records still queued
    // when the server is destroyed are freed undelivered.
    void OnEvent(const TQZEvent& event) override;

    // Look-ups by global number or board index; null outside the built tree.
    CQZSpan* GetSpan(int32_t number) const;
    CQZChannel* GetChannel(int32_t number) const;
    CQZBoard* GetBoard(int32_t index) const;
    // The first channel, on the boards of the kind in board order, whose call
    // holds the connection id; null when none.
    CQZChannel* FindChannelByConnection(int32_t boardKind, int32_t connectionId) const;
    // Sets the blocked word of one channel's call control, or of all of them
    // for a negative number.
    void SetChannelBlocked(int32_t channel, int32_t value);

    // Conference rooms, by their position in the list from 0.
    CQZDSPInterface* CreateConferenceRoom();
    CQZDSPInterface* GetConferenceRoom(int32_t index) const;
    int32_t GetConferenceRoomCount() const;
    bool StartConferenceRoom(int32_t index);
    bool StopConferenceRoom(int32_t index);
    // The room's position in the list; -1 when it is not in it.
    int32_t FindConferenceRoom(const CQZDSPInterface* room) const;
    // Stops the room's frame timer and takes it out of the list (later rooms
    // move up); the object stays until Uninit, so a route that still names
    // it never reaches freed memory. False when it is not in the list.
    bool RetireConferenceRoom(CQZDSPInterface* room);
    // Mode 0 leaves the room, 1 joins it both ways, 2 only listens; channel -1
    // is the local sound card. False without the room or the member.
    bool RouteToConference(CQZDSPInterface* room, int32_t channel, int32_t mode);
    bool SetChanInConference(int32_t roomIndex, int32_t channel, int32_t mode);

    CMutex& GetServerMutex() { return m_ServerMutex; }
    CMutex& GetLocalSoundMutex() { return m_LocalSoundMutex; }
    int32_t GetAudioFormat() const { return m_nAudioFormat; }
    uint32_t GetHostWindow() const { return m_hHostWindow; }
    void SetHostWindow(uint32_t window) { m_hHostWindow = window; }
    uint32_t GetVideoDevice() const { return m_hVideoDevice; }
    void SetVideoDevice(uint32_t device) { m_hVideoDevice = device; }
    // Why Init or Start failed, in words that name the setting or socket
    // ("SIP port 5060 on 0.0.0.0 is in use by another program"); "" when
    // nothing failed. The first failure noted is kept.
    const std::string& GetStartFailure() const { return m_sStartFailure; }
    void NoteStartFailure(const std::string& reason) {
        if (m_sStartFailure.empty())
            m_sStartFailure = reason;
    }

  protected:
    void OnEventPosted() override { WakeThread(); }
    // A new conference-room DSP; null here (no media engine at this level).
    virtual CQZDSPInterface* CreateConferenceDSP() { return nullptr; }
    void SetLocalDSP(CQZDSPInterface* dsp) { m_pLocalDSP = dsp; }

  private:
    void FreeQueuedPackets();
    void RaiseProcessPriority();
    bool BuildBoards();
    void NumberSpansAndChannels();
    void CreateConfiguredRooms();
    void DestroyConferenceRooms();
    void DestroyBoards();
    bool RouteChannelToConference(CQZDSPInterface* room, CQZChannel* channel, int32_t mode);
    void RouteLocalSoundToConference(CQZDSPInterface* room, CQZDSPInterface* local, int32_t mode);

    std::vector<CQZBoard*> m_Boards; // made through the factory, freed by Uninit
    int32_t m_nGenericBoards = 0;
    int32_t m_nSIPBoards = 0;
    int32_t m_nAudioFormat = kDefaultAudioFormat;
    uint32_t m_hHostWindow = 0;
    uint32_t m_hVideoDevice = 0;
    std::string m_sStartFailure; // written and read on the starting thread
    CMutex m_ServerMutex;
    CQZDSPInterface* m_pLocalDSP = nullptr; // owned by the SIP server
    CMutex m_LocalSoundMutex;
    // Rooms are added from the host's thread while commands look them up.
    mutable std::mutex m_RoomsMutex;
    std::vector<std::unique_ptr<CQZDSPInterface>> m_Rooms;
    std::vector<std::unique_ptr<CQZDSPInterface>> m_RetiredRooms; // under m_RoomsMutex
};

// The single server of the process, or null.
CQZServer* GetServer();

} // namespace QZAPI
