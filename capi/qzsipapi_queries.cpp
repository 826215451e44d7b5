// Direct calls of the C interface answered by the environment: a channel's
// call, the sound card's mixer and devices, the built-in sounds and the
// conference rooms. Without an environment each answers its neutral value
// and does nothing, also where the control would answer true: nothing is
// reported done that was not done.
#include <string>

#include "capi/CQZAPIEnvWrapper.h"
#include "capi/capi_guard.h"

namespace QZAPI {
namespace {

// The environment's answer, or fallback without one (or when it throws).
template <typename Result, typename Body> Result WithEnv(Result fallback, Body&& body) {
    // The lambda names its return type so that both outcomes are a Result. The cast brings
    // whatever number type the body yields to that type.
    return Guarded<Result>(fallback, [&]() -> Result {
        // The pointer is fetched once per call and tested before use, so a body always gets a real
        // environment and needs no check of its own.
        CQZAPIEnvWrapper* env = GetGlobalEnvWrapper();
        return env != nullptr ? static_cast<Result>(body(*env)) : fallback;
    });
}

// The environment's text in the caller's per-thread slot; "" without one.
template <typename Body> const char* WithEnvText(std::string& slot, Body&& body) {
    // The returned pointer leads into the slot, so it holds until the same function runs again on
    // the same thread. If the body throws, the caller gets the literal "" instead.
    return Guarded<const char*>("", [&] {
        CQZAPIEnvWrapper* env = GetGlobalEnvWrapper();
        // Without an environment an empty string still goes through the slot, so a text kept from
        // an earlier call is replaced, not returned again. Building a std::string first detaches
        // the text from whatever the environment returned.
        return KeepText(slot, env != nullptr ? std::string(body(*env)) : std::string());
    });
}

// Turns a control's bool into the C interface's 1 or 0. With the fallback 0 of the callers, a
// refused action and a missing environment look the same to the host.
int32_t Done(bool done) { return done ? 1 : 0; }

} // namespace
} // namespace QZAPI

using namespace QZAPI;

extern "C" {

// A channel's call

int32_t QZAPI_GetChanAudioCodec(int32_t channel) {
    // The fallback is -1 and not 0, so a missing environment cannot be taken for a codec numbered
    // 0.
    return WithEnv<int32_t>(-1,
                            [&](CQZAPIEnvWrapper& env) { return env.GetChanAudioCodec(channel); });
}

int32_t QZAPI_SetChanAudioCodec(int32_t channel, int32_t codec) {
    return WithEnv<int32_t>(
        0, [&](CQZAPIEnvWrapper& env) { return Done(env.SetChanAudioCodec(channel, codec)); });
}

int32_t QZAPI_SetChanAudioLevel(int32_t channel, float inLevel, float outLevel) {
    // Both levels are handed on as given; no range is applied at this layer.
    return WithEnv<int32_t>(0, [&](CQZAPIEnvWrapper& env) {
        return Done(env.SetChanAudioLevel(channel, inLevel, outLevel));
    });
}

int32_t QZAPI_SetChanCallExtraSIPHeader(int32_t channel, const char* header) {
    return WithEnv<int32_t>(0, [&](CQZAPIEnvWrapper& env) {
        // A null header is passed on as an empty string, so the environment is still asked and its
        // answer decides the result.
        return Done(env.SetChanCallExtraSIPHeader(channel, header != nullptr ? header : ""));
    });
}

int32_t QZAPI_GetChanLastMsgCode(int32_t channel) {
    // A 0 may be the environment's own answer or the fallback; the host cannot tell them apart
    // from this call alone.
    return WithEnv<int32_t>(0,
                            [&](CQZAPIEnvWrapper& env) { return env.GetChanLastMsgCode(channel); });
}

const char* QZAPI_GetChanLastMsgText(int32_t channel) {
    // Each text function has a slot of its own. Asking for channel 1 and then channel 2 here
    // overwrites the first text, while a call to QZAPI_GetChanCallID in between leaves it alone.
    thread_local std::string slot;
    return WithEnvText(slot,
                       [&](CQZAPIEnvWrapper& env) { return env.GetChanLastMsgText(channel); });
}

const char* QZAPI_GetChanAudioRecordFileName(int32_t channel) {
    thread_local std::string slot;
    return WithEnvText(
        slot, [&](CQZAPIEnvWrapper& env) { return env.GetChanAudioRecordFileName(channel); });
}

const char* QZAPI_GetChanCallID(int32_t channel) {
    // In SIP the call id and the two tags together identify a dialog. They sit in three separate
    // slots, so a host can hold all three for one channel at once.
    thread_local std::string slot;
    return WithEnvText(slot, [&](CQZAPIEnvWrapper& env) { return env.GetChanCallID(channel); });
}

const char* QZAPI_GetChanCallFromTag(int32_t channel) {
    thread_local std::string slot;
    return WithEnvText(slot,
                       [&](CQZAPIEnvWrapper& env) { return env.GetChanCallFromTag(channel); });
}

const char* QZAPI_GetChanCallToTag(int32_t channel) {
    thread_local std::string slot;
    return WithEnvText(slot, [&](CQZAPIEnvWrapper& env) { return env.GetChanCallToTag(channel); });
}

const char* QZAPI_GetPeerSIPIPAddress(int32_t channel) {
    // The address and its port come from two separate calls, each asking the environment anew, so
    // they are not one snapshot.
    thread_local std::string slot;
    return WithEnvText(slot,
                       [&](CQZAPIEnvWrapper& env) { return env.GetPeerSIPIPAddress(channel); });
}

int32_t QZAPI_GetPeerSIPIPPort(int32_t channel) {
    return WithEnv<int32_t>(0,
                            [&](CQZAPIEnvWrapper& env) { return env.GetPeerSIPIPPort(channel); });
}

const char* QZAPI_GetPeerRTPIPAddress(int32_t channel) {
    // Kept apart from the slot of the SIP address, so both peer addresses can be compared without
    // copying the first.
    thread_local std::string slot;
    return WithEnvText(slot,
                       [&](CQZAPIEnvWrapper& env) { return env.GetPeerRTPIPAddress(channel); });
}

int32_t QZAPI_GetPeerRTPIPPort(int32_t channel) {
    return WithEnv<int32_t>(0,
                            [&](CQZAPIEnvWrapper& env) { return env.GetPeerRTPIPPort(channel); });
}

const char* QZAPI_GetPeerSIPContactAddress(int32_t channel) {
    thread_local std::string slot;
    return WithEnvText(
        slot, [&](CQZAPIEnvWrapper& env) { return env.GetPeerSIPContactAddress(channel); });
}

// The sound card's mixer

int32_t QZAPI_SetMicVolume(double volume) {
    return WithEnv<int32_t>(0, [&](CQZAPIEnvWrapper& env) {
        // The C interface takes a double but the environment gets a float, so 0.1 arrives as about
        // 0.1000000015. A host should not compare a volume it set with one it reads back for exact
        // equality.
        return Done(env.SetMicVolume(static_cast<float>(volume)));
    });
}

double QZAPI_GetMicVolume(void) {
    // The fallback 0.0 reads the same as a volume of zero.
    return WithEnv<double>(0.0, [](CQZAPIEnvWrapper& env) { return env.GetMicVolume(); });
}

int32_t QZAPI_SetSpeakerVolume(double volume) {
    return WithEnv<int32_t>(0, [&](CQZAPIEnvWrapper& env) {
        return Done(env.SetSpeakerVolume(static_cast<float>(volume)));
    });
}

double QZAPI_GetSpeakerVolume(void) {
    return WithEnv<double>(0.0, [](CQZAPIEnvWrapper& env) { return env.GetSpeakerVolume(); });
}

int32_t QZAPI_SetSpeakerMuteStatus(int32_t muted) {
    // The value is passed on unchanged and not reduced to 0 or 1, so the environment sees a 2 as
    // 2.
    return WithEnv<int32_t>(0,
                            [&](CQZAPIEnvWrapper& env) { return Done(env.SetSpeakerMute(muted)); });
}

int32_t QZAPI_GetSpeakerMuteStatus(void) {
    return WithEnv<int32_t>(0, [](CQZAPIEnvWrapper& env) { return env.GetSpeakerMute(); });
}

// The built-in sounds

int32_t QZAPI_PlayNumberTone(int32_t digit) {
    // The digit is not checked here; whether it has a tone is the environment's decision, reported
    // through its bool.
    return WithEnv<int32_t>(0,
                            [&](CQZAPIEnvWrapper& env) { return Done(env.PlayNumberTone(digit)); });
}

int32_t QZAPI_PlayLocalRingSound(void) {
    return WithEnv<int32_t>(0,
                            [](CQZAPIEnvWrapper& env) { return Done(env.PlayLocalRingSound()); });
}

int32_t QZAPI_PlayRemoteRingSound(void) {
    return WithEnv<int32_t>(0,
                            [](CQZAPIEnvWrapper& env) { return Done(env.PlayRemoteRingSound()); });
}

int32_t QZAPI_PlayBusySound(void) {
    return WithEnv<int32_t>(0, [](CQZAPIEnvWrapper& env) { return Done(env.PlayBusySound()); });
}

int32_t QZAPI_StopSound(void) {
    return WithEnv<int32_t>(0, [](CQZAPIEnvWrapper& env) { return Done(env.StopSound()); });
}

// Sound devices

const char* QZAPI_GetMixerDeviceName(int32_t index) {
    thread_local std::string slot;
    return WithEnvText(slot, [&](CQZAPIEnvWrapper& env) { return env.GetMixerDeviceName(index); });
}

int32_t QZAPI_GetRenderDeviceCount(void) {
    // Without an environment the count is 0, so a host that loops up to the count asks for no
    // names.
    return WithEnv<int32_t>(
        0, [](CQZAPIEnvWrapper& env) { return env.GetSoundDevices().RenderCount(); });
}

const char* QZAPI_GetRenderDeviceName(int32_t index) {
    // Listing the devices reuses this one slot: the name for index 1 replaces that for index 0, so
    // a host must copy each name before asking for the next.
    thread_local std::string slot;
    return WithEnvText(
        slot, [&](CQZAPIEnvWrapper& env) { return env.GetSoundDevices().RenderName(index); });
}

int32_t QZAPI_IsRenderDevicePrimary(int32_t index) {
    return WithEnv<int32_t>(0, [&](CQZAPIEnvWrapper& env) {
        return Done(env.GetSoundDevices().IsRenderPrimary(index));
    });
}

int32_t QZAPI_GetCaptureDeviceCount(void) {
    // Capture devices are counted apart from render devices, so an index from one list must not be
    // used with the other's functions.
    return WithEnv<int32_t>(
        0, [](CQZAPIEnvWrapper& env) { return env.GetSoundDevices().CaptureCount(); });
}

const char* QZAPI_GetCaptureDeviceName(int32_t index) {
    thread_local std::string slot;
    return WithEnvText(
        slot, [&](CQZAPIEnvWrapper& env) { return env.GetSoundDevices().CaptureName(index); });
}

int32_t QZAPI_IsCaptureDevicePrimary(int32_t index) {
    // A 0 means not primary, but also no environment.
    return WithEnv<int32_t>(0, [&](CQZAPIEnvWrapper& env) {
        return Done(env.GetSoundDevices().IsCapturePrimary(index));
    });
}

// Conference rooms, by the environment's handles

int32_t QZAPI_CreateConf(void) {
    // The returned handle is what the other conference functions take; 0 is the answer when there
    // is no environment to create a room.
    return WithEnv<int32_t>(0, [](CQZAPIEnvWrapper& env) { return env.CreateConf(); });
}

int32_t QZAPI_DestroyConf(int32_t conference) {
    return WithEnv<int32_t>(
        0, [&](CQZAPIEnvWrapper& env) { return Done(env.DestroyConf(conference)); });
}

int32_t QZAPI_SetChanInConf(int32_t conference, int32_t channel, int32_t action) {
    // Room, channel and action all go on unchecked, and a refusal by the environment comes back as
    // 0.
    return WithEnv<int32_t>(0, [&](CQZAPIEnvWrapper& env) {
        return Done(env.SetChanInConf(conference, channel, action));
    });
}

int32_t QZAPI_GetConfIndex(int32_t conference) {
    // The fallback is -1, so that no environment is not mistaken for index 0.
    return WithEnv<int32_t>(-1,
                            [&](CQZAPIEnvWrapper& env) { return env.GetConfIndex(conference); });
}

// The engine has no video: nothing to size.
int32_t QZAPI_SetVideoResolution(int32_t, int32_t) { return 0; }

} // extern "C"
