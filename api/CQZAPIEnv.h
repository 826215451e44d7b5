#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "api/QZAPI_Channel.h"
#include "api/SoundDeviceLists.h"
#include "api/qz_env_events.h"
#include "api/QZNetCmdClientI.h"
#include "base/CMutex.h"
#include "base/log.h"
#include "platform/tick.h"
#include "sip/CQZSIPHostReports.h"
#include "sip/CQZSIPProxyReports.h"
#include "sipstack/sip_message_tap.h"
#include "telephony/qz_object_factory.h"

namespace qzplat {
class MixerSystem;
}

namespace QZAPI {

class CQZServer;
class CQZDSPInterface;
class CMicVolumeCtrl;
class CSpeakerVolumeCtrl;

// The one environment of a process: starts the engine (configuration file,
// log, object factory, server, command client) and stops it again, and keeps
// one QZAPI_Channel record per channel while the engine runs. Start, Stop,
// construction and destruction run on the host's thread; the receivers run
// on the command client thread. Constructing it makes it the environment of
// GetAPIEnv and the global event interface; destroying it clears both while
// they still name it. The host calls Stop before destroying it.
class CQZAPIEnv : public QZNetCmdClientI,
                  public QZSIPAPI::CQZSIPProxyReports,
                  public QZSIPAPI::CQZSIPHostReports,
                  public QZSIPAPI::CSIPMessageTap {
  public:
    static constexpr int kMaxName = 79;
    // SIP message copies longer than this are cut (and their length too).
    static constexpr int32_t kMaxSIPMessage = 2047;
    // SIP message copies waiting for the client thread; past this the
    // oldest are dropped, so a stalled thread cannot exhaust memory.
    static constexpr int32_t kMaxQueuedSIPMessages = 1000;
    using TickSource = uint32_t (*)();

    CQZAPIEnv();
    ~CQZAPIEnv() override;

    // The start-up sequence; true when the engine runs. False, with nothing
    // undone, when a step fails (Stop then cleans up), and false at once
    // while this environment's engine runs already.
    virtual bool Start();
    // The shut-down sequence; always true, also when nothing runs.
    virtual bool Stop();
    virtual QZAPI_Channel* CreateAPIChannel();
    virtual void DestroyAPIChannel(QZAPI_Channel* record);

    // The built-in registrar's report of a user's registration, on the
    // engine's threads; nothing here, a derived environment raises it.
    void On_ProxyUserRegistered(int32_t /*site*/,
                                const QZSIPAPI::ProxyRegistration& /*registration*/) override {}

    // Receivers that keep the records current (on the command client
    // thread); a channel without a record is ignored.
    void On_RecvConnected(int32_t channel) override;
    void On_RecvOffered(int32_t channel, const char* caller, const char* callee,
                        const char* destAddr, const char* viaAddr, const char* ip,
                        uint16_t port) override;
    void On_RecvDialing(int32_t channel, const char* caller, const char* callee) override;
    void On_RecvRinging(int32_t channel) override;
    void On_RecvIdle(int32_t channel, int32_t code, const char* description) override;
    void On_VoiceActivity(int32_t channel, int32_t direction, int32_t on, int32_t level,
                          void* reserved) override;
    // The environment's own queue: timers, SIP message copies, no-audio and
    // voice-activity reports.
    void OnEvent(const TQZEvent& event) override;

    // Engine callbacks; nothing here, a derived environment raises them.
    virtual void On_DetectHumanVoiceDone(int32_t /*channel*/, int32_t /*result*/) {}
    virtual void On_RecvNoAudio(int32_t /*channel*/, void* /*reserved*/) {}
    virtual void On_RecvTimer(int32_t /*channel*/) {}
    // direction 0 received, 1 sent.
    virtual void On_SIPMsg(int32_t /*direction*/, const char* /*srcIp*/, uint16_t /*srcPort*/,
                           const char* /*dstIp*/, uint16_t /*dstPort*/, const char* /*text*/,
                           int32_t /*length*/) {}

    // The built-in proxy's reports (server thread); nothing here. A new
    // call session is answered with its routing: "channel" takes it into
    // the engine's channels.
    virtual void On_ProxyUserSubscribed(int32_t /*proxy*/, const char* /*from*/,
                                        const char* /*to*/, const char* /*requestUri*/,
                                        const char* /*via*/, const char* /*callId*/,
                                        const char* /*srcIp*/, uint16_t /*srcPort*/) {}
    virtual void On_ProxyCallTransaction(int32_t /*proxy*/, int32_t /*session*/,
                                         const char* /*from*/, const char* /*to*/,
                                         const char* /*requestUri*/, const char* /*via*/,
                                         const char* /*realContact*/, int64_t /*begin*/,
                                         int64_t /*end*/, int32_t /*statusCode*/,
                                         int32_t /*resultCode*/, const char* /*resultText*/) {}
    virtual std::string On_ProxyNewCallSession(int32_t /*proxy*/, int32_t /*session*/,
                                               int32_t /*message*/, const char* /*from*/,
                                               const char* /*to*/, const char* /*requestUri*/,
                                               const char* /*via*/, const char* /*srcIp*/,
                                               uint16_t /*srcPort*/, bool /*credit*/) {
        return "channel";
    }
    virtual void On_ProxyCallSessionStatus(int32_t /*proxy*/, int32_t /*session*/,
                                           int64_t /*begin*/, int64_t /*end*/,
                                           int32_t /*status*/, const char* /*from*/,
                                           const char* /*to*/, const char* /*requestUri*/,
                                           const char* /*via*/, const char* /*realContact*/) {}
    // The proxy's reports in its own terms, passed on to the receivers
    // above (a session has no message handle here: 0).
    std::string On_ProxyNewCallSession(int32_t site, const QZSIPAPI::ProxyCallParties& call,
                                       bool credited) override;
    void On_ProxyCallSessionStatus(int32_t site, const QZSIPAPI::ProxyCallParties& call,
                                   int32_t state) override;
    void On_ProxyCallTransaction(int32_t site, const QZSIPAPI::ProxyCallParties& call,
                                 int32_t state, int32_t code, const std::string& text) override;

    // Queue a notification for the command client thread; false when it is
    // lost (lock not had in 100 ms, queue full). A SIP message copy is always
    // kept, the oldest dropped past kMaxQueuedSIPMessages.
    bool PostSIPMessage(int32_t direction, const char* srcIp, uint16_t srcPort, const char* dstIp,
                        uint16_t dstPort, const char* text, int32_t length);
    bool PostNoAudio(int32_t channel, void* reserved);
    bool PostVoiceActivity(int32_t channel, int32_t direction, int32_t on, int32_t level,
                           void* reserved);

    // The SIP layer's direct reports, forwarded to the receivers.
    void PostNoAudio(int32_t channel) override { PostNoAudio(channel, nullptr); }
    void PostVoiceActivity(int32_t channel, int32_t direction, int32_t on) override {
        PostVoiceActivity(channel, direction, on, 0, nullptr);
    }
    void OnRTPPacketIn(int32_t channel, int32_t format, uint8_t* data, int32_t length,
                       uint16_t sequence, uint32_t timestamp, int64_t utcMs) override {
        On_RTPPacketIn(channel, format, data, length, sequence, timestamp, utcMs);
    }
    void OnRTPPacketOut(int32_t channel, int32_t format, uint8_t* data, int32_t length,
                        uint16_t sequence, uint32_t timestamp, int64_t utcMs) override {
        On_RTPPacketOut(channel, format, data, length, sequence, timestamp, utcMs);
    }
    void OnLocalSoundRendered(int32_t channel, int32_t format, uint8_t* data, int32_t length,
                              uint16_t sequence, uint32_t timestamp, int64_t utcMs) override {
        On_LocalSoundRendered(channel, format, data, length, sequence, timestamp, utcMs);
    }
    void OnLocalSoundCaptured(int32_t channel, int32_t format, uint8_t* data, int32_t length,
                              uint16_t sequence, uint32_t timestamp, int64_t utcMs) override {
        On_LocalSoundCaptured(channel, format, data, length, sequence, timestamp, utcMs);
    }
    void OnRecvMessageText(int32_t channel, const char* from, const char* to,
                           const char* requestUri, const char* via, const char* text) override {
        On_RecvMessageText(channel, from, to, requestUri, via, text);
    }
    void OnRecvNotifyPresence(int32_t id, const char* state, const char* contentType,
                              const char* body) override {
        On_RecvNotifyPresence(id, state, contentType, body);
    }

    // The SIP transport's copy of a message: queued for On_SIPMsg.
    void OnSIPMessageCopy(int32_t direction, const char* srcIp, uint16_t srcPort,
                          const char* dstIp, uint16_t dstPort, const char* text,
                          int32_t length) override {
        PostSIPMessage(direction, srcIp, srcPort, dstIp, dstPort, text, length);
    }

    // The detection timer of a record expired (on the timer thread).
    void OnHumanDetectExpired(QZAPI_Channel& record);
    // The millisecond clock of human detection (tests put in their own).
    void SetTickSource(TickSource source) { m_tickSource = source; }
    // Human detection settings (Start reads them from the configuration).
    void SetHumanDetect(bool enabled, int32_t durationMs, int32_t voiceOnMs);

    // The channel records as the receivers keep them (any thread): the
    // call's state, parties, times (seconds since 1970) and originate flag,
    // and the host's ten user integers and strings (1023 characters kept).
    // Neutral answers (idle, "", 0, false) for a channel without a record;
    // the user values fail for an index outside 0 to 9.
    QZAPI_Channel::CallView GetChanCall(int32_t channel);
    int32_t GetChanState(int32_t channel);
    std::string GetChanCallerNum(int32_t channel);
    std::string GetChanCalleeNum(int32_t channel);
    int64_t GetChanCallStartTime(int32_t channel);
    int64_t GetChanCallEndTime(int32_t channel);
    bool GetChanCallOriginate(int32_t channel);
    bool SetChanUserData(int32_t channel, int32_t index, int32_t value);
    bool GetChanUserData(int32_t channel, int32_t index, int32_t& value);
    bool SetChanUserStr(int32_t channel, int32_t index, std::string_view text);
    std::string GetChanUserStr(int32_t channel, int32_t index);

    // Queries of a channel's call (the host's thread); neutral answers
    // without a server, channel or call.
    int32_t GetChanAudioCodec(int32_t channel); // -1 unless connected
    bool SetChanAudioCodec(int32_t channel, int32_t codec);
    int32_t GetChanLastMsgCode(int32_t channel);
    std::string GetChanLastMsgText(int32_t channel);
    std::string GetPeerSIPIPAddress(int32_t channel);
    uint16_t GetPeerSIPIPPort(int32_t channel);
    std::string GetPeerRTPIPAddress(int32_t channel);
    uint16_t GetPeerRTPIPPort(int32_t channel);
    std::string GetPeerSIPContactAddress(int32_t channel);

    // Reserves an idle channel (record state 5) or releases a reserved one;
    // false when the call is busy otherwise, or without a record.
    bool SetChanReserved(int32_t channel, bool reserve);

    // The SIP port as the SIP server reads its setting (5060 by default) and
    // the first RTP port it derives from its range (the even port from
    // qzsrv.sip.rtpstartrange, 28400 by default).
    uint16_t GetLocalSIPPort();
    uint16_t GetLocalRTPPort();

    // The call's SIP identity: Call-ID, From tag and To tag ("" without a
    // call).
    std::string GetChanCallID(int32_t channel);
    std::string GetChanCallFromTag(int32_t channel);
    std::string GetChanCallToTag(int32_t channel);
    // The file the channel's latest recording went to ("" before any).
    std::string GetChanAudioRecordFileName(int32_t channel);
    // Header lines that the call's later INVITEs carry: "Name: value" lines,
    // at most 511 characters (cut after the last whole line). False, changing
    // nothing, for text with any other line, or without a call; "" clears.
    bool SetChanCallExtraSIPHeader(int32_t channel, std::string_view text);
    // The channel's gains on received and sent audio (1.0 leaves it as is).
    bool SetChanAudioLevel(int32_t channel, float inputGain, float outputGain);

    // Conference rooms by handle: ids from 1, never reused while this
    // environment lives, never addresses. CreateConf answers 0 when no room
    // can be made; DestroyConf stops the room and takes it out of the
    // server's list (false for an unknown handle); SetChanInConf routes a
    // channel (-1 the local card) with action 0 leave, 1 join, 2 listen;
    // GetConfIndex is the room's place in the server's list, -1 when none.
    int32_t CreateConf();
    bool DestroyConf(int32_t handle);
    bool SetChanInConf(int32_t handle, int32_t channel, int32_t action);
    int32_t GetConfIndex(int32_t handle);

    // The built-in sounds on the local card, asynchronously. The key's low
    // byte '0' to '9', '*' or '#' plays its tone once, any other value stops
    // the sound; the rings loop until stopped, busy plays once. Each answers
    // whether the sound started (StopSound: true).
    bool PlayNumberTone(int32_t key);
    bool PlayLocalRingSound();
    bool PlayRemoteRingSound();
    bool PlayBusySound();
    bool StopSound();

    // The sound card's mixer: the controls open on the devices the settings
    // name (qzsrv.sip.dxsound.device.capture / .playback, else
    // qzsrv.sip.dxsound.device). Volumes are 0.0 to 1.0.
    bool OpenMicVolumeCtrl() override;
    bool CloseMicVolumeCtrl() override;
    bool OpenSpeakerVolumeCtrl() override;
    bool CloseSpeakerVolumeCtrl() override;
    bool SetMicVolume(float volume);
    float GetMicVolume();
    bool SetSpeakerVolume(float volume);
    float GetSpeakerVolume();
    int32_t GetSpeakerMute();
    bool SetSpeakerMute(int32_t muted);
    // The mixers the controls open (ALSA unless a test puts in its own).
    void SetMixerSystem(qzplat::MixerSystem& system) { m_pMixerSystem = &system; }
    // The mixer devices: their count and product names ("" when unknown).
    int32_t GetMixerDeviceCount();
    std::string GetMixerDeviceName(int32_t index);
    // The sound card's playback and capture devices (ALSA unless a test puts
    // in its own sound system before the first count query).
    SoundDeviceLists& GetSoundDevices() { return m_soundDevices; }

    // The record of a channel number; null outside 0 to channel count - 1 or
    // while the engine does not run.
    QZAPI_Channel* GetAPIChannel(int32_t channel);
    // Records whose state is not idle.
    int32_t CountBusyChannels();
    // The number of records: the server's channels while the engine runs.
    int32_t GetChannelCount();

    // Finds the configuration file and loads it into the store: the name
    // qzsrv.config.filename (an absolute name is used as it is), looked for
    // in <executable folder>/../config/, then /etc/qzsip/, then the current
    // folder. False when no candidate could be loaded (every key keeps its
    // default).
    bool LoadConfigFile();

    // What the last Start found: the configuration file it loaded ("" when
    // every key kept its default), the log file, and why it failed ("" when
    // it did not), naming the setting, socket or step.
    const std::string& GetConfigFileRead() const { return m_sConfigFile; }
    const std::string& GetLogFile() const { return m_sLogFile; }
    const std::string& GetStartFailure() const { return m_sStartFailure; }

    // The host's window (an opaque token, handed to the server).
    void SetHostWindow(uint32_t window) { m_hWindow = window; }
    uint32_t GetHostWindow() const { return m_hWindow; }
    const char* GetAppName() const { return m_szAppName; }
    void SetAppName(const char* name);

    bool IsHumanDetectEnabled() const { return m_bHumanDetect; }
    int32_t GetHumanDetectDuration() const { return m_nHumanDetectDuration; }
    int32_t GetHumanDetectVoiceOn() const { return m_nHumanDetectVoiceOn; }

  private:
    struct RecordDeleter {
        CQZAPIEnv* env;
        void operator()(QZAPI_Channel* record) const { env->DestroyAPIChannel(record); }
    };
    using Record = std::unique_ptr<QZAPI_Channel, RecordDeleter>;

    bool Fail(std::string reason);
    // Delivers the SIP message copies waiting (client thread).
    void DrainSIPCopies();
    // Ends the measurement of a record once and reports its result.
    void EvaluateHumanDetect(QZAPI_Channel& record);
    void CreateRecords(int32_t count);
    void DestroyRecords();
    // Hangs up every busy channel through the command client and waits for
    // the calls to go idle; false when none was busy.
    bool HangUpBusyChannels(int32_t count);

    CQZDSPInterface* FindConference(int32_t handle);
    // The engine stops: its rooms go with the server.
    void ForgetConferences();

    CMutex m_recordsMutex; // guards the table; each record's fields have its own lock
    std::vector<Record> m_records;
    uint32_t m_hWindow = 0;
    char m_szAppName[kMaxName + 1] = {};
    bool m_bHumanDetect = false;
    int32_t m_nHumanDetectDuration = 4000;
    int32_t m_nHumanDetectVoiceOn = 1500;
    TickSource m_tickSource = qzplat::tick_now;
    qzplat::MixerSystem* m_pMixerSystem;
    std::unique_ptr<CMicVolumeCtrl> m_pMicCtrl;
    std::unique_ptr<CSpeakerVolumeCtrl> m_pSpeakerCtrl;
    SoundDeviceLists m_soundDevices;
    std::mutex m_sipCopiesMutex; // guards the three below
    std::deque<std::unique_ptr<qz_sip_msg_hook>> m_sipCopies;
    bool m_bSIPCopiesSignalled = false; // a drain record is queued
    bool m_bSIPCopiesDropped = false;   // logged since the last drain
    std::string m_sAppVersion;
    std::string m_sHardwareConfig;
    std::string m_sConfigFile;
    std::string m_sLogFile;
    std::string m_sStartFailure;
    std::mutex m_conferencesMutex; // guards the two below
    std::map<int32_t, CQZDSPInterface*> m_conferences;
    int32_t m_nLastConference = 0;
    std::unique_ptr<qz_object_factory> m_pFactory;
    CQZServer* m_pServer = nullptr;
};

// The environment of the process; null when none exists.
CQZAPIEnv* GetAPIEnv();

// The entries of the environment's object factory: they forward to the
// registered framework objects (QZFrameworkObjects); a new channel (type 4 or
// 260) gets the attribute word 15.
CQZObject* EnvFactoryCreate(int32_t type);
void EnvFactoryDestroy(int32_t type, CQZObject* object);

} // namespace QZAPI
