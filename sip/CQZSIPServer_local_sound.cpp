// The phone model's local sound card: the local sound DSP, the process-wide
// sound app that outlives a server, and the channels attached to them.
#include <memory>

#include "base/config.h"
#include "base/log.h"
#include "media/localsound/CQZDXSoundApp.h"
#include "media/localsound/CQZDxDSP.h"
#include "sip/CQZSIPAPIChan.h"
#include "sip/CQZSIPHostReports.h"
#include "sip/CQZSIPServer.h"
#include "sip/local_sound_system.h"

namespace QZSIPAPI {

namespace {

// Given both to the sound app's Open and to the DSP's frame timer, so the two work with the same
// frame length.
constexpr int32_t kLocalSoundFrameMs = 20;

// The sound app survives the DSPs and servers of the process: a later DSP
// made with reuse takes it without opening the devices again.
std::unique_ptr<CQZDXSoundApp>& ProcessSoundApp() {
    // Made on first use and kept until the process ends. The returned reference lets
    // GetLocalSoundDSP replace the app; the methods here use it while holding the local sound
    // mutex.
    static std::unique_ptr<CQZDXSoundApp> app;
    return app;
}

// Hands the local sound frames to the environment, when one listens.
class LocalSoundHostReports final : public CQZLocalSoundReports {
public:
    // The listener is looked up for each frame, so it may come or go while sound is running.
    // Without one the frame is dropped.
    void OnLocalSoundRendered(int32_t channel, int32_t format, uint8_t* data, int32_t length, uint16_t sequence,
                              uint32_t timestamp, int64_t utcMs) override {
        if (CQZSIPHostReports* reports = GetSIPHostReports())
            reports->OnLocalSoundRendered(channel, format, data, length, sequence, timestamp, utcMs);
    }
    void OnLocalSoundCaptured(int32_t channel, int32_t format, uint8_t* data, int32_t length, uint16_t sequence,
                              uint32_t timestamp, int64_t utcMs) override {
        if (CQZSIPHostReports* reports = GetSIPHostReports())
            reports->OnLocalSoundCaptured(channel, format, data, length, sequence, timestamp, utcMs);
    }
};

// Has static lifetime because the sound app is handed its address and may outlive the server that
// did so.
LocalSoundHostReports g_localSoundReports;

std::shared_ptr<qzplat::SoundSystem>& ChosenSoundSystem() {
    static std::shared_ptr<qzplat::SoundSystem> system;
    return system;
}

}  // namespace

// Affects the next DSP that is made, since GetLocalSoundDSP returns an existing one unchanged.
// Passing null brings back the shared ALSA system. No lock is taken, so set it before other
// threads ask for local sound.
void SetLocalSoundSystem(std::shared_ptr<qzplat::SoundSystem> system) { ChosenSoundSystem() = std::move(system); }

std::shared_ptr<qzplat::SoundSystem> GetLocalSoundSystem() {
    return ChosenSoundSystem() ? ChosenSoundSystem() : qzplat::SharedAlsaSoundSystem();
}

// With create false this is a plain lookup that may return null. An existing DSP is returned
// whatever reuse says; reuse matters only when a new DSP needs its sound app. The server keeps
// ownership of the result.
QZAPI::CQZDSPInterface* CQZSIPServer::GetLocalSoundDSP(bool create, bool reuse) {
    QZAPI::CMutexLock lock(GetLocalSoundMutex());
    if (m_pLocalSoundDSP || !create) return m_pLocalSoundDSP.get();

    m_pLocalSoundDSP = std::make_unique<CQZDxDSP>(this, QZAPI::QZ_DSP_SHARED);
    std::unique_ptr<CQZDXSoundApp>& shared = ProcessSoundApp();
    const std::shared_ptr<qzplat::SoundSystem> devices = GetLocalSoundSystem();
    // An app on other sound devices than the chosen ones is not reused.
    const bool fresh = !reuse || !shared || shared->GetSoundSystem() != devices.get();
    std::unique_ptr<CQZDXSoundApp> app;
    if (fresh) app = std::make_unique<CQZDXSoundApp>(devices);
    // From here on a new and a reused app are treated alike, so a reused one also takes over this
    // server's settings.
    CQZDXSoundApp* sound = fresh ? app.get() : shared.get();
    m_pLocalSoundDSP->AddApp(sound);
    sound->SetEchoCancellerKind(m_Settings.echoCancellerKind);
    sound->SetBufferLengths(QZAPI::GetConfigInt("qzsrv.dx.play.buf.len", 640),
                            QZAPI::GetConfigInt("qzsrv.dx.record.buf.len", 80));
    const int32_t onDXAudio = m_Settings.onDXAudio;
    // Only the values 1 to 3 connect the reports: 2 passes the report object, while 0 or 4 passes
    // null and so removes one left by an earlier server.
    sound->SetReports(onDXAudio >= 1 && onDXAudio <= 3 ? &g_localSoundReports : nullptr, onDXAudio);
    // A reused app skips this, as its devices are to stay open.
    if (fresh) {
        if (!sound->Open(nullptr, GetAudioFormat(), 8000, 16, kLocalSoundFrameMs)) {
            QZAPI::WriteLog(QZAPI::QZ_LOG_ERROR, "DirectX Sound Buffer Error! You softphone cannot work correctly!");
        }
        // The move hands over ownership but leaves the object where it is, so the pointer given to
        // AddApp stays valid. An app held here before is destroyed.
        shared = std::move(app);
    }
    m_pLocalSoundDSP->StartFrameTimer(kLocalSoundFrameMs);
    SetLocalDSP(m_pLocalSoundDSP.get());  // conference rooms route to it
    if (m_Settings.serverModel == 1) m_Settings.serverModel = 2;
    return m_pLocalSoundDSP.get();
}

// Undoes GetLocalSoundDSP in a fixed order: the timer stops before the DSP is taken apart, and the
// server's local DSP pointer is cleared before the object goes. The sound app is only detached and
// waits in ProcessSoundApp for the next DSP.
void CQZSIPServer::ReleaseLocalSoundDSP() {
    QZAPI::CMutexLock lock(GetLocalSoundMutex());
    if (!m_pLocalSoundDSP) return;
    m_pLocalSoundDSP->StopFrameTimer();
    if (CQZDXSoundApp* app = ProcessSoundApp().get()) m_pLocalSoundDSP->RemoveApp(app);
    SetLocalDSP(nullptr);
    m_pLocalSoundDSP.reset();
}

// Makes the DSP on demand, reusing the app of the process. The cast holds because m_pLocalSoundDSP
// is only ever filled with a CQZDxDSP here.
int32_t CQZSIPServer::StartDXAudio(int32_t number) {
    auto* dsp = static_cast<CQZDxDSP*>(GetLocalSoundDSP(true, true));
    QZAPI::CMutexLock lock(GetLocalSoundMutex());
    CQZDXSoundApp* app = ProcessSoundApp().get();
    if (dsp == nullptr || app == nullptr) return 0;
    auto* channel = dynamic_cast<CQZSIPAPIChan*>(GetChannel(number));
    app->AttachChannel(channel);  // none: a conference room routed to the card
    if (channel != nullptr) {
        if (QZAPI::CQZDSPInterface* own = channel->GetDSP()) own->DuplexConnect(dsp);
        channel->SetDXAudioAttached(true);
    }
    return 1;
}

// Stopping a SIP channel that is not attached counts as success, so a repeated stop does no harm.
// A number that gives no SIP channel goes on with null, matching the conference case in
// StartDXAudio.
int32_t CQZSIPServer::StopDXAudio(int32_t number) {
    auto* channel = dynamic_cast<CQZSIPAPIChan*>(GetChannel(number));
    if (channel != nullptr && !channel->IsDXAudioAttached()) return 1;
    QZAPI::CMutexLock lock(GetLocalSoundMutex());
    CQZDXSoundApp* app = ProcessSoundApp().get();
    if (!m_pLocalSoundDSP || app == nullptr) return 0;
    app->DetachChannel(channel);
    if (channel != nullptr) {
        if (QZAPI::CQZDSPInterface* own = channel->GetDSP()) own->DuplexDisconnect(m_pLocalSoundDSP.get());
        channel->SetDXAudioAttached(false);
    }
    return 1;
}

// The channel number is ignored because the channels share one sound app, which is set up again as
// a whole.
int32_t CQZSIPServer::ResetDXAudio(int32_t /*channel*/) {
    QZAPI::CMutexLock lock(GetLocalSoundMutex());
    CQZDXSoundApp* app = ProcessSoundApp().get();
    if (!m_pLocalSoundDSP || app == nullptr) return 0;
    return app->Reinit(nullptr) ? 1 : 0;
}

void CQZSIPServer::SetMicMuteStatus(int32_t flag) {
    QZAPI::CMutexLock lock(GetLocalSoundMutex());
    // The app may be left over from an earlier server, so this server's own DSP is required as
    // well; without it the call has no effect.
    if (CQZDXSoundApp* app = ProcessSoundApp().get(); m_pLocalSoundDSP && app != nullptr)
        app->SetMicMuted(flag != 0);
}

int32_t CQZSIPServer::GetMicMuteStatus() {
    QZAPI::CMutexLock lock(GetLocalSoundMutex());
    CQZDXSoundApp* app = ProcessSoundApp().get();
    // 0 means not muted, but also that this server has no local sound.
    return m_pLocalSoundDSP && app != nullptr && app->IsMicMuted() ? 1 : 0;
}

}  // namespace QZSIPAPI
