// Engine-wide settings the host reads, and the sound card's mixer controls
// and devices, on the host's thread.
#include "api/CQZAPIEnv.h"
#include "base/config.h"
#include "media/mixer/CMicVolumeCtrl.h"
#include "media/mixer/CSpeakerVolumeCtrl.h"

namespace QZAPI {
namespace {

// Raw controls run from 0 to 65535. RawVolume and ReadVolume share this scale, so a value that is
// set reads back at nearly the same level.
constexpr float kVolumeScale = 65535.0f;

// The setting for one direction wins. When it is empty, the device setting shared by capture and
// playback is used instead.
std::string DeviceSetting(const char* specific) {
    const std::string device = GetConfigString(specific, "");
    return device.empty() ? GetConfigString("qzsrv.sip.dxsound.device", "") : device;
}

// A volume of 0.0 to 1.0 as the control's raw value, truncated.
uint32_t RawVolume(float volume) {
    // Written as a negated test so that NaN, which fails every comparison, also ends up as 0 and
    // never reaches the cast below.
    if (!(volume > 0.0f))
        return 0;
    if (volume >= 1.0f)
        return 65535;
    // The result fits because only values between 0 and 1 get here: 0.5 gives 32767.5, which is
    // cut to 32767.
    return static_cast<uint32_t>(volume * kVolumeScale);
}

// A control that is not open and a failed read both give 0.0, which the host cannot tell from a
// volume that really is zero.
template <typename Control> float ReadVolume(Control* control) {
    uint32_t value = 0;
    if (control == nullptr || !control->GetVolume(value))
        return 0.0f;
    return static_cast<float>(value) / kVolumeScale;
}

} // namespace

uint16_t CQZAPIEnv::GetLocalSIPPort() {
    return static_cast<uint16_t>(GetConfigInt("qzsrv.sip.ip.port", 5060));
}

uint16_t CQZAPIEnv::GetLocalRTPPort() {
    const int32_t first = GetConfigInt("qzsrv.sip.rtpstartrange", 28400);
    // Adding 1 and clearing the lowest bit rounds up: 28400 stays 28400, while 28401 becomes
    // 28402.
    return static_cast<uint16_t>((first + 1) & ~1); // RTP takes the even port
}

int32_t CQZAPIEnv::GetMixerDeviceCount() { return m_pMixerSystem->Count(); }

std::string CQZAPIEnv::GetMixerDeviceName(int32_t index) {
    if (index < 0 || index >= m_pMixerSystem->Count())
        return "";
    return m_pMixerSystem->ProductName(index);
}

// Opening again replaces the control held so far; the old one is destroyed only after the new one
// has been constructed.
bool CQZAPIEnv::OpenMicVolumeCtrl() {
    void* window = reinterpret_cast<void*>(static_cast<uintptr_t>(m_hWindow));
    m_pMicCtrl = std::make_unique<CMicVolumeCtrl>(
        window, DeviceSetting("qzsrv.sip.dxsound.device.capture"), *m_pMixerSystem);
    return m_pMicCtrl->Init(window);
}

bool CQZAPIEnv::OpenSpeakerVolumeCtrl() {
    void* window = reinterpret_cast<void*>(static_cast<uintptr_t>(m_hWindow));
    m_pSpeakerCtrl = std::make_unique<CSpeakerVolumeCtrl>(
        window, DeviceSetting("qzsrv.sip.dxsound.device.playback"), *m_pMixerSystem);
    return m_pSpeakerCtrl->Init(window);
}

// Returns true even when nothing is open, so closing twice is harmless.
bool CQZAPIEnv::CloseMicVolumeCtrl() {
    if (m_pMicCtrl)
        m_pMicCtrl->Close();
    m_pMicCtrl.reset();
    return true;
}

bool CQZAPIEnv::CloseSpeakerVolumeCtrl() {
    if (m_pSpeakerCtrl)
        m_pSpeakerCtrl->Close();
    m_pSpeakerCtrl.reset();
    return true;
}

bool CQZAPIEnv::SetMicVolume(float volume) {
    return m_pMicCtrl && m_pMicCtrl->SetVolume(RawVolume(volume));
}

float CQZAPIEnv::GetMicVolume() { return ReadVolume(m_pMicCtrl.get()); }

bool CQZAPIEnv::SetSpeakerVolume(float volume) {
    return m_pSpeakerCtrl && m_pSpeakerCtrl->SetVolume(RawVolume(volume));
}

float CQZAPIEnv::GetSpeakerVolume() { return ReadVolume(m_pSpeakerCtrl.get()); }

// The order of the tests matters: muted is looked at only after GetMuteStatus has succeeded. A
// control that is not open or cannot be read counts as not muted.
int32_t CQZAPIEnv::GetSpeakerMute() {
    bool muted = false;
    return m_pSpeakerCtrl && m_pSpeakerCtrl->GetMuteStatus(muted) && muted ? 1 : 0;
}

bool CQZAPIEnv::SetSpeakerMute(int32_t muted) {
    return m_pSpeakerCtrl && m_pSpeakerCtrl->SetMuteStatus(muted != 0);
}

} // namespace QZAPI
