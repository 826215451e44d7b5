#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/QZAPI_Channel.h"
#include "api/QZNetCmdClientI.h"
#include "base/CMutex.h"
#include "base/log.h"
#include "sip/CQZSIPProxyReports.h"
#include "telephony/qz_object_factory.h"

namespace QZAPI {

class CQZServer;

// The one environment of a process: starts the engine (configuration file,
// log, object factory, server, command client) and stops it again, and keeps
// one QZAPI_Channel record per channel while the engine runs. Start, Stop,
// construction and destruction run on the host's thread; the receivers run
// on the command client thread. Constructing it makes it the environment of
// GetAPIEnv and the global event interface; destroying it clears both while
// they still name it. The host calls Stop before destroying it.
class CQZAPIEnv : public QZNetCmdClientI, public QZSIPAPI::CQZSIPProxyReports {
  public:
    static constexpr int kMaxName = 79;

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
    void CreateRecords(int32_t count);
    void DestroyRecords();
    // Hangs up every busy channel through the command client and waits for
    // the calls to go idle; false when none was busy.
    bool HangUpBusyChannels(int32_t count);

    CMutex m_recordsMutex; // guards the table, not the records' fields
    std::vector<Record> m_records;
    uint32_t m_hWindow = 0;
    char m_szAppName[kMaxName + 1] = {};
    bool m_bHumanDetect = false;
    int32_t m_nHumanDetectDuration = 4000;
    int32_t m_nHumanDetectVoiceOn = 1500;
    std::string m_sAppVersion;
    std::string m_sHardwareConfig;
    std::string m_sConfigFile;
    std::string m_sLogFile;
    std::string m_sStartFailure;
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
