// The direct calls of the C interface that the server answers: SIP
// accounts, the built-in proxy's users and sessions, instant messages, the
// microphone mute and a channel's conference groups. Without an environment
// or a running engine each answers its neutral value.
#include "base/CString.h"
#include "capi/CQZAPIEnvWrapper.h"
#include "capi/capi_guard.h"
#include "telephony/CQZChannel.h"
#include "telephony/CQZServer.h"

namespace QZAPI {
namespace {

// The environment is tested first: without one GetServer is not asked at all. The result can be
// null in either case, so each caller must test it before use.
CQZServer* Server() { return GetGlobalEnvWrapper() != nullptr ? GetServer() : nullptr; }

// Lets a host pass null for a text it does not have: the server then gets an empty string, never a
// null pointer.
const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

// Runs the action on the running server: 1, or 0 without one.
template <typename Action> int32_t WithServer(Action&& action) {
    // The 1 says only that the action was run. Whatever the server call inside it returns is
    // dropped, so this helper does not suit calls whose own result the host needs; those look up
    // the server themselves. An exception gives 0.
    return Guarded<int32_t>(0, [&]() -> int32_t {
        CQZServer* server = Server();
        if (server == nullptr)
            return 0;
        action(*server);
        return 1;
    });
}

} // namespace
} // namespace QZAPI

using namespace QZAPI;

extern "C" {

// SIP accounts

uint32_t QZAPI_SIPAccountAdd(const char* displayName, const char* user, const char* domain,
                             const char* proxy, const char* authUser, const char* password,
                             int32_t expires, int32_t registerFlag, int32_t maxCalls,
                             int32_t retryInterval, int32_t enabled) {
    // Written out instead of using WithServer because the host needs the new account's handle,
    // which the later remove and enable calls take. A 0 stands for no server.
    return Guarded<uint32_t>(0, [&]() -> uint32_t {
        CQZServer* server = Server();
        // The texts lose their nulls on the way, while the numbers go on unchanged, among them
        // enabled, which QZAPI_SIPAccountEnable does reduce to 0 or 1.
        return server != nullptr
                   ? server->SIPAccountAdd(OrEmpty(displayName), OrEmpty(user), OrEmpty(domain),
                                           OrEmpty(proxy), OrEmpty(authUser), OrEmpty(password),
                                           expires, registerFlag, maxCalls, retryInterval,
                                           enabled)
                   : 0;
    });
}

int32_t QZAPI_SIPAccountRemove(uint32_t handle) {
    // Answers 1 whenever a server is there to ask, so the result does not prove that the handle
    // named an account.
    return WithServer([&](CQZServer& server) { server.SIPAccountRemove(handle); });
}

int32_t QZAPI_SIPAccountCount(void) {
    CQZServer* server = Server();
    return server != nullptr ? server->SIPAccountCount() : 0;
}

int32_t QZAPI_SIPAccountIndex(uint32_t handle) {
    CQZServer* server = Server();
    // The fallback is -1, since 0 could be read as the first index.
    return server != nullptr ? server->SIPAccountIndex(handle) : -1;
}

uint32_t QZAPI_SIPAccountHandle(int32_t index) {
    CQZServer* server = Server();
    // The way back from an index to a handle; here the fallback is 0, the same value that a failed
    // add gives.
    return server != nullptr ? server->SIPAccountHandle(index) : 0;
}

const char* QZAPI_SIPAccountGet(int32_t index, int32_t infoType) {
    // One slot serves every index and infoType. Reading two fields of an account in a row on one
    // thread overwrites the first, so the host must copy it in between.
    thread_local std::string slot;
    return Guarded<const char*>("", [&] {
        CQZServer* server = Server();
        // Both arms of the choice end as a std::string, so KeepText gets a text independent of the
        // object that SIPAccountGet returned.
        return KeepText(slot, server != nullptr
                                  ? server->SIPAccountGet(index, infoType).GetString()
                                  : std::string());
    });
}

int32_t QZAPI_SIPAccountEnable(uint32_t handle, int32_t enabled) {
    // Any nonzero value counts as enabled: 5 and -1 both reach the server as 1.
    return WithServer([&](CQZServer& server) { server.SIPAccountEnable(handle, enabled ? 1 : 0); });
}

int32_t QZAPI_SendMessageText(int32_t channel, const char* from, const char* to,
                              const char* content) {
    // A 1 means that the message was handed to the server, not that it was delivered.
    return WithServer([&](CQZServer& server) {
        server.SendMessageText(channel, OrEmpty(from), OrEmpty(to), OrEmpty(content));
    });
}

// The built-in proxy

int32_t QZAPI_InitProxySites(void) {
    CQZServer* server = Server();
    // The && is evaluated before the ?:, so the result is 1 only with a server and a nonzero
    // answer from it. Any nonzero answer becomes 1.
    return server != nullptr && server->InitProxySites() != 0 ? 1 : 0;
}

int32_t QZAPI_FreeProxySites(void) {
    CQZServer* server = Server();
    return server != nullptr && server->FreeProxySites() != 0 ? 1 : 0;
}

int32_t QZAPI_ProxySetNewCallSessionAddr(int32_t proxy, int32_t session, const char* address) {
    return Guarded<int32_t>(0, [&] {
        CQZServer* server = Server();
        // The server's own number is returned here as it is, so a 0 may be its answer or stand for
        // no server.
        return server != nullptr
                   ? server->ProxySetNewCallSessionAddr(proxy, session, OrEmpty(address))
                   : 0;
    });
}

int32_t QZAPI_ProxyConnectCallSessions(int32_t proxy1, int32_t session1, int32_t direction1,
                                       int32_t proxy2, int32_t session2, int32_t direction2) {
    CQZServer* server = Server();
    // Each side is given as proxy, session and direction, in that order. All six are plain
    // integers, so the compiler will not notice a swap.
    return server != nullptr ? server->ProxyConnectCallSessions(proxy1, session1, direction1,
                                                               proxy2, session2, direction2)
                             : 0;
}

int32_t QZAPI_ProxySetUserInfo(int32_t proxy, const char* user, const char* password,
                               int64_t regTime, int32_t expires, const char* contact,
                               const char* mappedContact, const char* userAgent, int32_t natType,
                               const char* sourceIp, int32_t sourcePort) {
    // Must come before the cast to uint16_t below, which would wrap silently: 65536 would become
    // port 0 and -1 port 65535. A port out of range changes nothing on the server; 0 itself is
    // accepted.
    if (sourcePort < 0 || sourcePort > 65535)
        return 0;
    return WithServer([&](CQZServer& server) {
        server.ProxySetUserInfo(proxy, OrEmpty(user), OrEmpty(password), regTime, expires,
                                OrEmpty(contact), OrEmpty(mappedContact), OrEmpty(userAgent),
                                natType, OrEmpty(sourceIp), static_cast<uint16_t>(sourcePort));
    });
}

int32_t QZAPI_ProxySetUserMsg(int32_t proxy, const char* user, int32_t waiting,
                              const char* account, int32_t count1, int32_t count2,
                              int32_t count3, int32_t count4) {
    return WithServer([&](CQZServer& server) {
        // The waiting flag is reduced to 1 or 0, while the four counts are passed in the order
        // given and without a check.
        server.ProxySetUserMsg(proxy, OrEmpty(user), waiting ? 1 : 0, OrEmpty(account), count1,
                               count2, count3, count4);
    });
}

int32_t QZAPI_ProxyDisableAllUsers(int32_t proxy) {
    return WithServer([&](CQZServer& server) { server.ProxyDisableAllUsers(proxy); });
}

int32_t QZAPI_ProxySetUserAuthType(int32_t proxy, const char* user, int32_t type) {
    return WithServer(
        [&](CQZServer& server) { server.ProxySetUserAuthType(proxy, OrEmpty(user), type); });
}

// Channels and the microphone

int32_t QZAPI_SetChanConferenceGroupMask(int32_t channel, uint32_t mask) {
    return Guarded<int32_t>(0, [&] {
        CQZServer* server = Server();
        // Two things can be absent, the server and the channel, and both give 0. WithServer would
        // answer 1 for an unknown channel, so the lookup is done here.
        CQZChannel* target = server != nullptr ? server->GetChannel(channel) : nullptr;
        if (target == nullptr)
            return 0;
        target->SetConferenceGroupMask(mask);
        return 1;
    });
}

int32_t QZAPI_SetMicMuteStatus(int32_t muted) {
    // The value is not reduced to 0 or 1 before the server gets it.
    return WithServer([&](CQZServer& server) { server.SetMicMuteStatus(muted); });
}

int32_t QZAPI_GetMicMuteStatus(void) {
    CQZServer* server = Server();
    // Without a server the answer is 0, whatever was last set.
    return server != nullptr ? server->GetMicMuteStatus() : 0;
}

} // extern "C"
