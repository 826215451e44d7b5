/*
 * Brings the telephony engine up and down for the process and owns the table of channel records.
 * Start works through configuration, log, object factory, server, records and command client in
 * that order, because later steps rely on earlier ones. The factory set here forwards object
 * creation and destruction to the registered framework functions. A non-null m_pServer marks an
 * engine that needs stopping: it makes Start refuse and Stop do its work. The record table is
 * filled and emptied on the host's thread while the command client thread looks records up, so
 * m_recordsMutex guards access to it.
 */
#include "api/CQZAPIEnv.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "api/QZFrameworkObjects.h"
#include "api/netcmd_transport.h"
#include "api/netcmd_writers.h"
#include "api/qz_env_events.h"
#include "api/release_calls.h"
#include "media/mixer/CMicVolumeCtrl.h"
#include "media/mixer/CSpeakerVolumeCtrl.h"
#include "base/CBaseThread.h"
#include "base/CrashDumpFilter.h"
#include "base/config.h"
#include "base/config_checks.h"
#include "base/path_text.h"
#include "base/safe_str.h"
#include "platform/paths.h"
#include "telephony/CQZChannel.h"
#include "telephony/CQZServer.h"
#include "telephony/QZNetCmdServerAddress.h"
#include "telephony/qz_idle_causes.h"

namespace QZAPI {
namespace {

constexpr const char* kCommandAddress = "127.0.0.1";
constexpr uint32_t kChannelAttributes = 15;
constexpr uint32_t kConnectPauseMs = 500;
constexpr uint32_t kHandlePauseMs = 100;
// Paces the hang-up commands sent one after another: 40 busy channels take 40 x 50 ms, about 2
// seconds.
constexpr uint32_t kHangUpPauseMs = 50;
// Length of one wait step in Stop, which takes at most one step per channel: with 4 channels, up
// to 4 seconds.
constexpr uint32_t kBusyCheckMs = 1000;
constexpr uint32_t kReleaseWaitMs = 5000;
// Code and text go both to ReleaseLiveCalls and into the hang-up commands, so a call ends with the
// same cause whichever of the two reaches it.
constexpr int32_t kShutdownCode = kIdleShutdown.code;
constexpr const char* kShutdownText = kIdleShutdown.text;

std::atomic<CQZAPIEnv*> g_env{nullptr};

// Starts the log; answers its file.
std::string StartEngineLog() {
    // The name is appended without a separator, so the folder must come with its trailing slash.
    const std::string folder = qzplat::temp_folder();
    const std::string fallback = folder.empty() ? std::string() : folder + "QZAPILog.txt";
    const std::string path = GetConfigString("qzsrv.log.filename", fallback.c_str());
    const qz_log_provider* log = GetLogProvider();
    // A provider may leave entries null, so the function pointer is tested as well as the table.
    // The path is answered in either case.
    if (log != nullptr && log->StartLogTrace != nullptr)
        log->StartLogTrace(path.c_str(), GetConfigInt("qzsrv.log.level", 1),
                           GetConfigLong("qzsrv.log.size", 10000000));
    return path;
}

// Only a regular file is a configuration file: a folder would load nothing.
bool IsReadableFile(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(path.c_str(), R_OK) == 0;
}

void StopEngineLog() {
    const qz_log_provider* log = GetLogProvider();
    if (log != nullptr && log->StopLogTrace != nullptr)
        log->StopLogTrace();
}

} // namespace

CQZAPIEnv* GetAPIEnv() { return g_env.load(); }

// Installed as the factory's create entry. Null comes back when no framework function is
// registered or when that function makes nothing; dynamic_cast of a null pointer gives null, so
// the attribute step is then skipped.
CQZObject* EnvFactoryCreate(int32_t type) {
    const QZFrameworkObjects& objects = GetFrameworkObjects();
    if (objects.create == nullptr)
        return nullptr;
    CQZObject* object = objects.create(type);
    if (type == QZ_OBJECT_CHANNEL || type == QZ_OBJECT_SIP_CHANNEL) {
        if (auto* channel = dynamic_cast<CQZChannel*>(object))
            channel->SetAttributes(kChannelAttributes);
    }
    return object;
}

void EnvFactoryDestroy(int32_t type, CQZObject* object) {
    const QZFrameworkObjects& objects = GetFrameworkObjects();
    if (objects.destroy != nullptr && object != nullptr)
        objects.destroy(type, object);
}

// The environment constructed last takes over the global pointer and the three SIP report hooks,
// replacing an earlier one.
CQZAPIEnv::CQZAPIEnv()
    : m_pMixerSystem(&qzplat::AlsaMixerSystem()), m_soundDevices(qzplat::AlsaSoundSystem()) {
    g_env.store(this);
    QZSIPAPI::SetSIPProxyReports(this);
    QZSIPAPI::SetSIPHostReports(this);
    QZSIPAPI::SetSIPMessageTap(this);
}

CQZAPIEnv::~CQZAPIEnv() {
    // Its factory record and records go with it: an engine left running
    // would reach freed memory.
    if (m_pServer != nullptr) {
        WriteLog(QZ_LOG_WARNING, "The environment is destroyed while the engine runs; stopping it");
        // Virtual calls made during destruction resolve to this class, so records still present
        // are freed by the base DestroyAPIChannel. A derived class with its own record type must
        // therefore be stopped before it is destroyed.
        CQZAPIEnv::Stop();
    }
    DestroyRecords();
    CQZAPIEnv* self = this;
    // Clears the pointer if it still names this object; a newer environment that has taken over
    // stays registered. The three hooks below follow the same rule.
    g_env.compare_exchange_strong(self, nullptr);
    if (QZSIPAPI::GetSIPProxyReports() == this) QZSIPAPI::SetSIPProxyReports(nullptr);
    if (QZSIPAPI::GetSIPHostReports() == this) QZSIPAPI::SetSIPHostReports(nullptr);
    if (QZSIPAPI::GetSIPMessageTap() == this) QZSIPAPI::SetSIPMessageTap(nullptr);
}

void CQZAPIEnv::SetAppName(const char* name) {
    SafeStrCopy(m_szAppName, sizeof m_szAppName, name != nullptr ? name : "");
}

bool CQZAPIEnv::LoadConfigFile() {
    const std::string name =
        qzplat::from_config_path(GetConfigString("qzsrv.config.filename", "QZAPISrv.ini"));
    std::vector<std::string> candidates;
    // An absolute name is the sole candidate and has no fallback. A relative one is tried in up to
    // three places, and the first file that loads wins.
    if (!name.empty() && name[0] == '/') {
        candidates.push_back(name);
    } else {
        char folder[4096];
        if (GetConfigPath(folder, sizeof folder) > 0)
            candidates.push_back(folder + name);
        candidates.push_back(qzplat::config_folder() + name);
        candidates.push_back(name);
    }
    // Cleared first, so that a search without success does not leave the name from an earlier
    // start.
    m_sConfigFile.clear();
    for (const std::string& candidate : candidates) {
        // A readable file that fails to load does not end the search; the next candidate is tried.
        if (IsReadableFile(candidate) && ConfigLoadFile(candidate.c_str())) {
            m_sConfigFile = candidate;
            return true;
        }
    }
    return false;
}

// Keeps the reason for GetStartFailure, logs it and answers false, so that a step in Start can end
// with "return Fail(...)". It undoes nothing: once the server object exists, m_pServer stays set
// and Stop runs the full shut-down.
bool CQZAPIEnv::Fail(std::string reason) {
    m_sStartFailure = std::move(reason);
    WriteLog(QZ_LOG_ERROR, "The engine cannot start: %s", m_sStartFailure.c_str());
    return false;
}

bool CQZAPIEnv::Start() {
    // Returns without Fail, so the running engine's recorded start results stay as they are.
    if (m_pServer != nullptr) {
        WriteLog(QZ_LOG_WARNING, "The engine runs already: Start refused until Stop");
        return false;
    }
    m_sStartFailure.clear();
    m_sAppVersion = GetConfigString("qzsrv.app.version", "2.03");
    const bool loaded = LoadConfigFile();
    m_sHardwareConfig = GetConfigString("qzsrv.hardware.config.file", "");
    // Must follow LoadConfigFile, since the log's name, level and size may come from that file.
    // That is also why the outcome of the load is reported further down and not at once.
    m_sLogFile = StartEngineLog();
    if (loaded)
        WriteLog(QZ_LOG_INFO, "Configuration file: %s", m_sConfigFile.c_str());
    else
        WriteLog(QZ_LOG_WARNING, "No configuration file %s found: every setting has its default",
                 GetConfigString("qzsrv.config.filename", "QZAPISrv.ini").c_str());
    // Ports, channel counts and the RTP range are never guessed.
    if (const std::string fault = FindStartSettingFault(); !fault.empty())
        return Fail(fault);

    m_pFactory = std::make_unique<qz_object_factory>();
    m_pFactory->create = EnvFactoryCreate;
    m_pFactory->destroy = EnvFactoryDestroy;
    // The factory gets a raw pointer while m_pFactory keeps ownership, so Stop has to unregister
    // it before the reset.
    SetObjectFactory(m_pFactory.get());

    m_pServer = CreateFactoryObjectAs<CQZServer>(QZ_OBJECT_SERVER);
    if (m_pServer == nullptr)
        return Fail("no server object could be made");
    const auto port = static_cast<uint16_t>(GetConfigInt("qzsrv.net.port", 9220));
    // The address has to be set before the server starts below.
    SetNetCmdServerAddress(kCommandAddress, port, 0);
    m_pServer->SetHostWindow(m_hWindow);
    // The steps short-circuit: when one fails, the later ones do not run. The server's own reason
    // is preferred over the general text.
    if (!m_pServer->LoadHardwareConfig(m_sHardwareConfig.c_str()) || !m_pServer->Init() ||
        !m_pServer->Start()) {
        const std::string cause = m_pServer->GetStartFailure();
        return Fail(cause.empty() ? "the server did not start (see the log)" : cause);
    }
    WriteLog(QZ_LOG_DETAIL, "Application Version:%s", m_sAppVersion.c_str());
    WriteLog(QZ_LOG_DETAIL, "Working Path:%s", GetWorkingPath().c_str());
    WriteLog(QZ_LOG_DETAIL, "Running Path:%s", GetRunningPath().c_str());

    const int32_t channels = m_pServer->GetChannelCount();
    // The records must exist before the client connects, because its receivers ignore a channel
    // that has no record.
    CreateRecords(channels);
    CBaseThread::SleepMs(kConnectPauseMs);
    // Port 0 in the settings lets the command server pick a free port.
    const uint16_t listening = GetNetCmdServerPort();
    if (!ConnectCmdClient(kCommandAddress, listening)) {
        WriteLog(QZ_LOG_ERROR, "Error on connecting to %s:%d", kCommandAddress, listening);
        return Fail("the environment cannot connect to the command server on 127.0.0.1:" +
                    std::to_string(listening));
    }
    // The range runs from the first to the last channel number: 8 channels give 0 and 7.
    const std::string handle = NetCmdHandle(0, channels - 1);
    // Sent again by the client itself whenever its connection is made again.
    SetCmdClientGreeting(handle);
    SendCmdLine(0, handle);
    CBaseThread::SleepMs(kHandlePauseMs);
    // Without an account the query could only be refused.
    if (m_pServer->SIPAccountCount() > 0)
        SendCmdLine(0, NetCmdGetRegStatus(0));
    if (m_hWindow != 0) {
        OpenMicVolumeCtrl();
        OpenSpeakerVolumeCtrl();
    }
    m_bHumanDetect = GetConfigInt("qzsrv.human.detect.enabled", 0) != 0;
    m_nHumanDetectDuration = GetConfigInt("qzsrv.human.detect.duration", 4000);
    m_nHumanDetectVoiceOn = GetConfigInt("qzsrv.human.detect.voiceon", 2000);
    // Once per process: later starts leave the first installation in place.
    InstallCrashDumpFilter("SDKAppCrash");
    WriteLog(QZ_LOG_INFO, "Engine started: %d channels, command server on %s:%d", channels,
             kCommandAddress, listening);
    return true;
}

// Calls are ended first, while the client can still report them idle; then the command threads
// end, then the records go, and the server last.
bool CQZAPIEnv::Stop() {
    if (m_pServer == nullptr)
        return true;
    const int32_t channels = m_pFactory ? m_pServer->GetChannelCount() : 0;
    m_pServer->SetChannelBlocked(-1, 1);
    // Every live call ends with its peer told, whatever the records know.
    ReleaseLiveCalls(*m_pServer, kShutdownCode, kShutdownText, kReleaseWaitMs);
    if (HangUpBusyChannels(channels)) {
        // The records turn idle through On_RecvIdle on the client thread, so the client must stay
        // connected during this wait. The count is tested before each sleep, so the loop ends
        // early once it reaches 0, and a call that never goes idle cannot hold up Stop for good.
        for (int32_t check = 0; check < channels && CountBusyChannels() > 0; ++check)
            CBaseThread::SleepMs(kBusyCheckMs);
        DisconnectCmdClient(1000);
        CBaseThread::SleepMs(kConnectPauseMs);
    } else {
        DisconnectCmdClient(500);
    }
    // Both command threads end before the tree goes: the client (joined
    // above) reconnects while it lives, and the server's thread counts the
    // channels for each connection it accepts and runs commands on them.
    StopNetCmdServer();
    DestroyRecords();
    ForgetConferences();
    if (m_pFactory) {
        m_pServer->Stop();
        m_pServer->Uninit();
        m_pServer->UnloadHardwareConfig(m_sHardwareConfig.c_str());
        // The server is destroyed through the factory that made it, so this must come before the
        // factory is unregistered and freed.
        m_pFactory->destroy(QZ_OBJECT_SERVER, m_pServer);
        m_pServer = nullptr;
        SetObjectFactory(nullptr);
        m_pFactory.reset();
    }
    WriteLog(QZ_LOG_INFO, "Engine stopped");
    StopEngineLog();
    CloseMicVolumeCtrl();
    CloseSpeakerVolumeCtrl();
    return true;
}

// Sends the commands without waiting for their effect; Stop does the waiting, and skips it on
// false. A missing record counts as idle, so after a Start that failed before CreateRecords
// nothing is sent.
bool CQZAPIEnv::HangUpBusyChannels(int32_t count) {
    bool hungUp = false;
    for (int32_t channel = 0; channel < count; ++channel) {
        QZAPI_Channel* record = GetAPIChannel(channel);
        const int32_t state = record != nullptr ? record->GetState() : QZAPI_Channel::kIdle;
        if (state == QZAPI_Channel::kIdle)
            continue;
        // A reserved channel holds no call that a hang-up could end.
        if (state == QZAPI_Channel::kReserved) {
            record->Release();
            continue;
        }
        SendCmdLine(channel, NetCmdHangUp(channel, kShutdownCode, kShutdownText));
        CBaseThread::SleepMs(kHangUpPauseMs);
        hungUp = true;
    }
    return hungUp;
}

QZAPI_Channel* CQZAPIEnv::CreateAPIChannel() { return new QZAPI_Channel; }

void CQZAPIEnv::DestroyAPIChannel(QZAPI_Channel* record) { delete record; }

// Runs CreateAPIChannel with the table's mutex held. An override must not answer null, since the
// fields are written at once, and its records are handed back to DestroyAPIChannel through the
// deleter.
void CQZAPIEnv::CreateRecords(int32_t count) {
    CMutexLock lock(m_recordsMutex);
    m_records.clear();
    for (int32_t channel = 0; channel < count; ++channel) {
        Record record(CreateAPIChannel(), RecordDeleter{this});
        record->m_nChannel = channel;
        record->m_pEnv = this;
        m_records.push_back(std::move(record));
    }
}

void CQZAPIEnv::DestroyRecords() {
    CMutexLock lock(m_recordsMutex);
    m_records.clear();
}

// The lock covers the lookup and not the later use: the pointer is good until the table is cleared
// by CreateRecords or DestroyRecords.
QZAPI_Channel* CQZAPIEnv::GetAPIChannel(int32_t channel) {
    CMutexLock lock(m_recordsMutex);
    if (channel < 0 || static_cast<size_t>(channel) >= m_records.size())
        return nullptr;
    return m_records[static_cast<size_t>(channel)].get();
}

int32_t CQZAPIEnv::GetChannelCount() {
    CMutexLock lock(m_recordsMutex);
    return static_cast<int32_t>(m_records.size());
}

// A reserved channel counts as busy too, because its state is not idle.
int32_t CQZAPIEnv::CountBusyChannels() {
    CMutexLock lock(m_recordsMutex);
    int32_t busy = 0;
    for (const Record& record : m_records)
        busy += record->GetState() != QZAPI_Channel::kIdle ? 1 : 0;
    return busy;
}

} // namespace QZAPI
