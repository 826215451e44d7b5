// The lifetime, callback and direct-call functions of the C interface: each
// reaches the one environment and answers its neutral value without it.
#include <cstring>

#include "base/CString.h"
#include "base/HostAddresses.h"
#include "base/config.h"
#include "base/string_cipher.h"
#include "capi/CQZAPIEnvWrapper.h"
#include "capi/capi_guard.h"
#include "telephony/CQZServer.h"

namespace QZAPI {
namespace {

// Gives a borrowed pointer into the environment's records, or null without an environment. Callers
// use it at once and do not store it, since destroying the environment would leave a stored one
// dangling.
QZAPI_Channel* Record(int32_t channel) {
    CQZAPIEnvWrapper* env = GetGlobalEnvWrapper();
    return env != nullptr ? env->GetAPIChannel(channel) : nullptr;
}

// The server while the environment's engine runs.
CQZServer* Server() { return GetGlobalEnvWrapper() != nullptr ? GetServer() : nullptr; }

// The entry is named by a pointer to member, and Callback is deduced from both arguments, so a
// function of another signature does not compile against an entry. Passing null clears the entry.
// The release store lets an engine thread that loads the entry with acquire also see what the host
// wrote before setting it.
template <typename Callback>
int32_t SetCallback(std::atomic<Callback> QZAPICallbackTable::*entry, Callback callback) {
    CQZAPIEnvWrapper* env = GetGlobalEnvWrapper();
    // The table lives inside the environment, so callbacks can be set only after it is created,
    // and they are gone once it is destroyed. A host sets them again after each new creation.
    if (env == nullptr)
        return 0;
    (env->Callbacks().*entry).store(callback, std::memory_order_release);
    return 1;
}

} // namespace
} // namespace QZAPI

using namespace QZAPI;

extern "C" {

// Lifetime

int32_t QZAPI_CreateGlobalEnvWrapper(void) {
    return Guarded<int32_t>(0, [] {
        // The result is ignored on purpose of the check below: creation answers false when an
        // environment exists already, yet the host should get 1 then too. Calling this twice gives
        // 1 both times and leaves the first environment in place.
        CreateGlobalEnvWrapper();
        return GetGlobalEnvWrapper() != nullptr ? 1 : 0;
    });
}

void QZAPI_DestroyGlobalEnvWrapper(void) {
    // Guarded has to return something, so the body yields a 0 that nobody reads. The wrapper is
    // there for its catch, which keeps an exception from crossing into C.
    Guarded<int>(0, [] {
        DestroyGlobalEnvWrapper();
        return 0;
    });
}

int32_t QZAPI_SetWindowHandle(uint32_t window) {
    CQZAPIEnvWrapper* env = GetGlobalEnvWrapper();
    if (env == nullptr)
        return 0;
    env->SetHostWindow(window);
    return 1;
}

int32_t QZAPI_Start(void) {
    return Guarded<int32_t>(0, [] {
        CQZAPIEnvWrapper* env = GetGlobalEnvWrapper();
        // The 0 covers a missing environment, a refused start and an exception alike;
        // QZAPI_GetStartFailure is the way to ask for a text about it.
        return env != nullptr && env->Start() ? 1 : 0;
    });
}

int32_t QZAPI_Stop(void) {
    return Guarded<int32_t>(0, [] {
        CQZAPIEnvWrapper* env = GetGlobalEnvWrapper();
        return env != nullptr && env->Stop() ? 1 : 0;
    });
}

const char* QZAPI_GetStartFailure(void) {
    // A variable with thread storage needs no capture, which is why the lambda can use it with
    // empty brackets. The same holds for the other slots.
    thread_local std::string slot;
    return Guarded<const char*>("", [] {
        CQZAPIEnvWrapper* env = GetGlobalEnvWrapper();
        return KeepText(slot, env != nullptr ? env->GetStartFailure() : "");
    });
}

// Callback setters, one per table entry.
#define QZAPI_CALLBACK(name)                                                                      \
    int32_t QZAPI_Set_##name(QZAPI_##name##_t callback) {                                         \
        return SetCallback(&QZAPICallbackTable::name, callback);                                  \
    }
#include "capi/callback_list.def"

// Channel records

int32_t QZAPI_GetTotalChannelNumber(void) {
    CQZAPIEnvWrapper* env = GetGlobalEnvWrapper();
    return env != nullptr ? env->GetChannelCount() : 0;
}

int32_t QZAPI_GetChanStatus(int32_t channel) {
    CQZAPIEnvWrapper* env = GetGlobalEnvWrapper();
    return env != nullptr ? env->GetChanState(channel) : 0;
}

const char* QZAPI_GetChanCallerNum(int32_t channel) {
    // Each text function has a slot of its own, so a thread can hold the caller's and the callee's
    // number together. Asking for the caller of channel 1 and then of channel 2 overwrites the
    // first text, so a host copies it in between.
    thread_local std::string slot;
    return Guarded<const char*>("", [&] {
        CQZAPIEnvWrapper* env = GetGlobalEnvWrapper();
        return KeepText(slot, env != nullptr ? env->GetChanCallerNum(channel) : "");
    });
}

const char* QZAPI_GetChanCalleeNum(int32_t channel) {
    thread_local std::string slot;
    return Guarded<const char*>("", [&] {
        CQZAPIEnvWrapper* env = GetGlobalEnvWrapper();
        return KeepText(slot, env != nullptr ? env->GetChanCalleeNum(channel) : "");
    });
}

int64_t QZAPI_GetChanCallStartTime(int32_t channel) {
    CQZAPIEnvWrapper* env = GetGlobalEnvWrapper();
    return env != nullptr ? env->GetChanCallStartTime(channel) : 0;
}

int64_t QZAPI_GetChanCallEndTime(int32_t channel) {
    CQZAPIEnvWrapper* env = GetGlobalEnvWrapper();
    return env != nullptr ? env->GetChanCallEndTime(channel) : 0;
}

int32_t QZAPI_GetChanCallOriginate(int32_t channel) {
    CQZAPIEnvWrapper* env = GetGlobalEnvWrapper();
    return env != nullptr && env->GetChanCallOriginate(channel) ? 1 : 0;
}

int32_t QZAPI_StartTimer(int32_t channel, int32_t ms) {
    QZAPI_Channel* record = Record(channel);
    // The sign is tested before the cast, because -1 would turn into 4294967295 ms, a timer of
    // about 49 days. The null test has to stay first, since the last operand uses the record.
    return record != nullptr && ms >= 0 && record->StartTimer(static_cast<uint32_t>(ms)) ? 1 : 0;
}

int32_t QZAPI_StopTimer(int32_t channel) {
    QZAPI_Channel* record = Record(channel);
    return record != nullptr && record->StopTimer() ? 1 : 0;
}

int32_t QZAPI_SetChanUserData(int32_t channel, int32_t index, int32_t value) {
    CQZAPIEnvWrapper* env = GetGlobalEnvWrapper();
    return env != nullptr && env->SetChanUserData(channel, index, value) ? 1 : 0;
}

int32_t QZAPI_GetChanUserData(int32_t channel, int32_t index, int32_t* value) {
    CQZAPIEnvWrapper* env = GetGlobalEnvWrapper();
    // The value goes out through the pointer, so the return can report success separately and a
    // stored 0 is not mistaken for a failure. The pointer is tested before it is dereferenced into
    // a reference.
    return env != nullptr && value != nullptr && env->GetChanUserData(channel, index, *value)
               ? 1
               : 0;
}

int32_t QZAPI_SetChanUserStr(int32_t channel, int32_t index, const char* text) {
    return Guarded<int32_t>(0, [&] {
        CQZAPIEnvWrapper* env = GetGlobalEnvWrapper();
        // A null text is treated as an empty one, so a host can pass null to blank the entry.
        return env != nullptr && env->SetChanUserStr(channel, index, text != nullptr ? text : "")
                   ? 1
                   : 0;
    });
}

const char* QZAPI_GetChanUserStr(int32_t channel, int32_t index) {
    thread_local std::string slot;
    return Guarded<const char*>("", [&] {
        CQZAPIEnvWrapper* env = GetGlobalEnvWrapper();
        return KeepText(slot, env != nullptr ? env->GetChanUserStr(channel, index) : "");
    });
}

int32_t QZAPI_SetChanReserved(int32_t channel, int32_t reserve) {
    CQZAPIEnvWrapper* env = GetGlobalEnvWrapper();
    // C has no bool in this interface: any nonzero reserve, also a negative one, counts as true.
    return env != nullptr && env->SetChanReserved(channel, reserve != 0) ? 1 : 0;
}

// The environment and the engine

const char* QZAPI_GetAppName(void) {
    thread_local std::string slot;
    return Guarded<const char*>("", [] {
        CQZAPIEnvWrapper* env = GetGlobalEnvWrapper();
        return KeepText(slot, env != nullptr ? env->GetAppName() : "");
    });
}

int32_t QZAPI_SetAppName(const char* name) {
    CQZAPIEnvWrapper* env = GetGlobalEnvWrapper();
    if (env == nullptr)
        return 0;
    env->SetAppName(name != nullptr ? name : "");
    return 1;
}

int32_t QZAPI_GetLocalSIPPort(void) {
    if (GetGlobalEnvWrapper() == nullptr)
        return 0;
    // Read from the configuration, with 5060, the standard SIP port, as the default. The engine
    // need not be running; the environment is merely required to exist.
    return Guarded<int32_t>(0, [] { return GetConfigInt("qzsrv.sip.ip.port", 5060); });
}

int32_t QZAPI_GetLocalRTPPort(void) {
    if (GetGlobalEnvWrapper() == nullptr)
        return 0;
    return Guarded<int32_t>(0, [] {
        const int32_t first = GetConfigInt("qzsrv.sip.rtpstartrange", 28400);
        // Rounds up to the next even number and leaves an even one alone: 28400 gives 28401, and
        // clearing the lowest bit returns 28400, while 28401 gives 28402.
        return (first + 1) & ~1; // RTP takes the even port
    });
}

int32_t QZAPI_GetDetectedNATType(void) {
    CQZServer* server = Server();
    // Without a running engine the answer is -1, not the 0 used by most functions here, so a
    // caller has to test for it separately.
    return server != nullptr ? server->GetDetectedNATType() : -1;
}

const char* QZAPI_GetMappedPublicSIPIPAddress(void) {
    thread_local std::string slot;
    return Guarded<const char*>("", [] {
        CQZServer* server = Server();
        // The std::string in the other branch makes the whole expression a std::string, so the
        // address is copied before any temporary from the server goes away.
        return KeepText(slot, server != nullptr
                                  ? server->GetMappedPublicSIPIPAddress().GetString()
                                  : std::string());
    });
}

int32_t QZAPI_GetMappedPublicSIPIPPort(void) {
    CQZServer* server = Server();
    return server != nullptr ? server->GetMappedPublicSIPIPPort() : 0;
}

int32_t QZAPI_GetLocalIPCount(void) { return GetLocalAddressCount(); }

const char* QZAPI_GetLocalIP(int32_t index) {
    // Works without an environment. A null answer becomes an empty text, so the host never gets
    // null, and the pointer is passed through without a slot of this thread.
    const char* address = GetLocalIPAddress(index);
    return address != nullptr ? address : "";
}

const char* QZAPI_GetFirstLocalIP(void) { return QZAPI_GetLocalIP(0); }

const char* QZAPI_EncryptStr(const char* text, const char* key1, const char* key2) {
    thread_local std::string slot;
    return Guarded<const char*>("", [&] {
        const char* source = text != nullptr ? text : "";
        // Two hexadecimal digits per byte, the salt and the terminator.
        std::string output(2 * std::strlen(source) + 20, '\0');
        // For a source of 3 bytes the buffer is 2 * 3 + 20 = 26 bytes, and its size goes along as
        // the limit. On failure the slot is emptied, so no partly written output reaches the host.
        if (!EncipherString(source, key1 != nullptr ? key1 : "", key2 != nullptr ? key2 : "",
                            output.data(), output.size(), false))
            return KeepText(slot, "");
        // The buffer is sized for the longest result and filled with zeros, so it is cut at the
        // first zero to make the string's length match its text.
        output.resize(std::strlen(output.c_str()));
        return KeepText(slot, std::move(output));
    });
}

} // extern "C"
