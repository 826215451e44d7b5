// The direct calls: answers read from the environment's channel records, the
// server or the host, without a command line. Each answers its neutral value
// without an environment. EncryptStr and the local addresses need no
// environment.
#include <cstring>

#include "base/CString.h"
#include "base/HostAddresses.h"
#include "base/config.h"
#include "base/string_cipher.h"
#include "control/CQZSIPAPICtrl.h"
#include "control/CQZSIPCtrlEnv.h"
#include "control/ole_date.h"
#include "telephony/CQZServer.h"

namespace QZAPI {
namespace {

// Copies the characters into a std::string of its own, so an answer does not depend on how long
// the server's CString lives.
std::string Text(const CString& text) { return text.GetString(); }

} // namespace

// Engine

int32_t CQZSIPAPICtrl::GetTotalChannelNumber() { return m_pEnv ? m_pEnv->GetChannelCount() : 0; }

// The port is squeezed into a signed 16-bit result, so ports above 32767 reach the host as
// negative numbers: 40000 comes back as -25536. The bits are intact, and masking with 0xFFFF gives
// 40000 again. The other port getters in this file narrow in the same way.
int16_t CQZSIPAPICtrl::GetLocalSIPPort() {
    return m_pEnv ? static_cast<int16_t>(m_pEnv->GetLocalSIPPort()) : 0;
}

int16_t CQZSIPAPICtrl::GetLocalRTPPort() {
    return m_pEnv ? static_cast<int16_t>(m_pEnv->GetLocalRTPPort()) : 0;
}

// Counts the machine's own addresses without touching m_pEnv. It is the companion of GetLocalIP,
// which takes an index into the same list.
int32_t CQZSIPAPICtrl::GetLocalIPCount() { return GetLocalAddressCount(); }

std::string CQZSIPAPICtrl::GetLocalIP(int32_t Index) {
    // The null test has to come before the conversion to std::string, because building a
    // std::string from a null pointer is undefined. A null address becomes an empty answer.
    const char* address = GetLocalIPAddress(Index);
    return address != nullptr ? address : "";
}

int32_t CQZSIPAPICtrl::GetDetectedNATType() {
    // GetServer is reached only when there is an environment, and its own answer is tested again,
    // since it can still be null. The server-backed calls below repeat this two-step test. Here
    // both cases give -1, not the 0 that most numeric getters fall back to.
    CQZServer* server = m_pEnv ? GetServer() : nullptr;
    return server != nullptr ? server->GetDetectedNATType() : -1;
}

std::string CQZSIPAPICtrl::GetMappedPublicSIPIPAddress() {
    CQZServer* server = m_pEnv ? GetServer() : nullptr;
    // The server's text is copied through Text. An empty answer can therefore mean no environment,
    // no server, or simply an empty text from the server.
    return server != nullptr ? Text(server->GetMappedPublicSIPIPAddress()) : "";
}

int16_t CQZSIPAPICtrl::GetMappedPublicSIPIPPort() {
    CQZServer* server = m_pEnv ? GetServer() : nullptr;
    return server != nullptr ? static_cast<int16_t>(server->GetMappedPublicSIPIPPort()) : 0;
}

// Channel records

int32_t CQZSIPAPICtrl::GetChanStatus(int32_t ChanID) {
    return m_pEnv ? m_pEnv->GetChanState(ChanID) : 0;
}

// Takes a 16-bit channel number, while the other channel getters take 32 bits. Channel numbers
// above 32767 cannot be passed through this member.
std::string CQZSIPAPICtrl::GetChanCallerNum(int16_t ChanID) {
    return m_pEnv ? m_pEnv->GetChanCallerNum(ChanID) : "";
}

std::string CQZSIPAPICtrl::GetChanCalleeNum(int32_t ChanID) {
    return m_pEnv ? m_pEnv->GetChanCalleeNum(ChanID) : "";
}

// OLE dates count days from 30 December 1899, so the fallback 0.0 is itself a valid date to a host
// that formats it. Callers have to test for 0.0 before showing the time.
double CQZSIPAPICtrl::GetChanCallStartTime(int32_t ChanID) {
    return m_pEnv ? UnixTimeToOleDate(m_pEnv->GetChanCallStartTime(ChanID)) : 0.0;
}

double CQZSIPAPICtrl::GetChanCallEndTime(int32_t ChanID) {
    return m_pEnv ? UnixTimeToOleDate(m_pEnv->GetChanCallEndTime(ChanID)) : 0.0;
}

bool CQZSIPAPICtrl::GetChanCallOriginate(int32_t ChanID) {
    return m_pEnv && m_pEnv->GetChanCallOriginate(ChanID);
}

bool CQZSIPAPICtrl::StartTimer(int32_t ChanID, int32_t MilliSeconds) {
    // The record pointer comes from the environment and can be null, so it is tested before use.
    // The test stands first in the chain below, which stops at the first failure.
    QZAPI_Channel* record = m_pEnv ? m_pEnv->GetAPIChannel(ChanID) : nullptr;
    // The sign is tested before the cast to unsigned. Without that, -1 would turn into 4294967295
    // milliseconds, a timer of almost 50 days. A delay of 0 passes the test and goes on to the
    // record.
    return record != nullptr && MilliSeconds >= 0 &&
           record->StartTimer(static_cast<uint32_t>(MilliSeconds));
}

bool CQZSIPAPICtrl::StopTimer(int32_t ChanID) {
    QZAPI_Channel* record = m_pEnv ? m_pEnv->GetAPIChannel(ChanID) : nullptr;
    // False covers both a channel without a record and a record whose own StopTimer answers false.
    return record != nullptr && record->StopTimer();
}

int16_t CQZSIPAPICtrl::SetChanUserData(int32_t ChanID, int32_t DataIdx, int32_t UserData) {
    // The && binds tighter than the ?:, so the whole chain is the condition: 1 needs both an
    // environment and a successful store. The result is a 16-bit number instead of a bool, as in
    // the other user data calls that report success.
    return m_pEnv && m_pEnv->SetChanUserData(ChanID, DataIdx, UserData) ? 1 : 0;
}

int16_t CQZSIPAPICtrl::GetChanUserData(int32_t ChanID, int32_t DataIdx, int32_t* UserData) {
    // The null test must stay ahead of the call, because *UserData is bound to a reference there.
    // Callers should read the value only after an answer of 1; on 0 this method itself has written
    // nothing to it.
    return m_pEnv && UserData != nullptr && m_pEnv->GetChanUserData(ChanID, DataIdx, *UserData)
               ? 1
               : 0;
}

int16_t CQZSIPAPICtrl::SetChanUserStr(int32_t ChanID, int32_t DataIdx, std::string_view StrVal) {
    return m_pEnv && m_pEnv->SetChanUserStr(ChanID, DataIdx, StrVal) ? 1 : 0;
}

// Gives no success flag, unlike GetChanUserData, so a string stored as empty looks the same as a
// missing environment.
std::string CQZSIPAPICtrl::GetChanUserStr(int32_t ChanID, int32_t DataIdx) {
    return m_pEnv ? m_pEnv->GetChanUserStr(ChanID, DataIdx) : "";
}

// What the channel's call control knows.

int32_t CQZSIPAPICtrl::GetChanAudioCodec(int32_t ChanID) {
    return m_pEnv ? m_pEnv->GetChanAudioCodec(ChanID) : 0;
}
// The code and the text of the last message are fetched by separate calls, each asking the
// environment anew. If a message arrives between the two, the pair a host reads may not belong
// together.
int32_t CQZSIPAPICtrl::GetChanLastMsgCode(int32_t ChanID) {
    return m_pEnv ? m_pEnv->GetChanLastMsgCode(ChanID) : 0;
}
std::string CQZSIPAPICtrl::GetChanLastMsgText(int32_t ChanID) {
    return m_pEnv ? m_pEnv->GetChanLastMsgText(ChanID) : "";
}
std::string CQZSIPAPICtrl::GetChanAudioRecordFileName(int32_t ChanID) {
    return m_pEnv ? m_pEnv->GetChanAudioRecordFileName(ChanID) : "";
}
std::string CQZSIPAPICtrl::GetChanCallID(int32_t ChanID) {
    return m_pEnv ? m_pEnv->GetChanCallID(ChanID) : "";
}
std::string CQZSIPAPICtrl::GetChanCallFromTag(int32_t ChanID) {
    return m_pEnv ? m_pEnv->GetChanCallFromTag(ChanID) : "";
}
std::string CQZSIPAPICtrl::GetChanCallToTag(int32_t ChanID) {
    return m_pEnv ? m_pEnv->GetChanCallToTag(ChanID) : "";
}
std::string CQZSIPAPICtrl::GetPeerSIPIPAddress(int32_t ChanID) {
    return m_pEnv ? m_pEnv->GetPeerSIPIPAddress(ChanID) : "";
}
int16_t CQZSIPAPICtrl::GetPeerSIPIPPort(int32_t ChanID) {
    // Narrowed to signed 16 bits: 5060 is unchanged, while 65535 becomes -1.
    return m_pEnv ? static_cast<int16_t>(m_pEnv->GetPeerSIPIPPort(ChanID)) : 0;
}
std::string CQZSIPAPICtrl::GetPeerRTPIPAddress(int32_t ChanID) {
    return m_pEnv ? m_pEnv->GetPeerRTPIPAddress(ChanID) : "";
}
int16_t CQZSIPAPICtrl::GetPeerRTPIPPort(int32_t ChanID) {
    return m_pEnv ? static_cast<int16_t>(m_pEnv->GetPeerRTPIPPort(ChanID)) : 0;
}
std::string CQZSIPAPICtrl::GetPeerSIPContactAddress(int32_t ChanID) {
    return m_pEnv ? m_pEnv->GetPeerSIPContactAddress(ChanID) : "";
}
// False has two meanings in these three setters: there is no environment, or the environment
// turned the request down. The host cannot tell which from the answer alone.
bool CQZSIPAPICtrl::SetChanAudioCodec(int32_t ChanID, int32_t Codec) {
    return m_pEnv && m_pEnv->SetChanAudioCodec(ChanID, Codec);
}
bool CQZSIPAPICtrl::SetChanAudioLevel(int32_t ChanID, float InputGain, float OutputGain) {
    return m_pEnv && m_pEnv->SetChanAudioLevel(ChanID, InputGain, OutputGain);
}
// The header text is passed on as a view, without a copy. It stays the caller's memory and is sure
// to be there only while this call runs.
bool CQZSIPAPICtrl::SetChanCallExtraSIPHeader(int32_t ChanID, std::string_view ExtraHeader) {
    return m_pEnv && m_pEnv->SetChanCallExtraSIPHeader(ChanID, ExtraHeader);
}

// SIP accounts

int32_t CQZSIPAPICtrl::SIPAccountAdd(std::string_view DisplayName, std::string_view UserName,
                                     std::string_view Domain, std::string_view Proxy,
                                     std::string_view Authorization, std::string_view Password,
                                     int32_t ExpireInSeconds, int32_t RegOnServer,
                                     int32_t MaxSimultaneousCalls, int32_t RetryInterval) {
    // Without a server the answer is 0, so a host has to treat 0 as no account handle.
    CQZServer* server = m_pEnv ? GetServer() : nullptr;
    if (server == nullptr)
        return 0;
    // A string_view need not end in a NUL, so each text is first copied into a temporary
    // std::string to get a C string. The temporaries live until the end of this full statement,
    // which covers the server call but nothing after it. The handle is unsigned on the server's
    // side and signed for the host; the account calls below cast it back to the same bits, so a
    // handle that shows as negative still works. The last argument is fixed at 1 and is not open
    // to the host.
    return static_cast<int32_t>(server->SIPAccountAdd(
        std::string(DisplayName).c_str(), std::string(UserName).c_str(),
        std::string(Domain).c_str(), std::string(Proxy).c_str(),
        std::string(Authorization).c_str(), std::string(Password).c_str(), ExpireInSeconds,
        RegOnServer, MaxSimultaneousCalls, RetryInterval, 1));
}

bool CQZSIPAPICtrl::SIPAccountRemove(int32_t AccHandle) {
    CQZServer* server = m_pEnv ? GetServer() : nullptr;
    if (server == nullptr)
        return false;
    // The server call reports nothing back here. True means only that a server was there to take
    // the request, not that the handle belonged to an account.
    server->SIPAccountRemove(static_cast<uint32_t>(AccHandle));
    return true;
}

int32_t CQZSIPAPICtrl::SIPAccountCount() {
    CQZServer* server = m_pEnv ? GetServer() : nullptr;
    return server != nullptr ? server->SIPAccountCount() : 0;
}

// Translates a handle into a position, and SIPAccountHandle goes the other way. Their fallbacks
// differ: -1 here, 0 there. A host that chains the two has to check each against its own value.
int32_t CQZSIPAPICtrl::SIPAccountIndex(int32_t AccHandle) {
    CQZServer* server = m_pEnv ? GetServer() : nullptr;
    return server != nullptr ? server->SIPAccountIndex(static_cast<uint32_t>(AccHandle)) : -1;
}

int32_t CQZSIPAPICtrl::SIPAccountHandle(int32_t AccIndex) {
    CQZServer* server = m_pEnv ? GetServer() : nullptr;
    return server != nullptr ? static_cast<int32_t>(server->SIPAccountHandle(AccIndex)) : 0;
}

std::string CQZSIPAPICtrl::SIPAccountGet(int32_t AccIndex, int32_t InfoType) {
    // Info type 5 is the password: it goes back to the host only, never
    // into a log line.
    CQZServer* server = m_pEnv ? GetServer() : nullptr;
    // Index and info type go to the server unchecked by this method, so what an unknown value
    // yields is decided there.
    return server != nullptr ? Text(server->SIPAccountGet(AccIndex, InfoType)) : "";
}

bool CQZSIPAPICtrl::SIPAccountEnable(int32_t AccHandle, bool Enabled) {
    CQZServer* server = m_pEnv ? GetServer() : nullptr;
    if (server == nullptr)
        return false;
    // As with SIPAccountRemove, true says that the request was handed over, not that the account
    // was found.
    server->SIPAccountEnable(static_cast<uint32_t>(AccHandle), Enabled ? 1 : 0);
    return true;
}

void CQZSIPAPICtrl::SendMessageText(int32_t ChanID, std::string_view MsgFromAddr,
                                    std::string_view MsgToAddr, std::string_view MsgContent) {
    CQZServer* server = m_pEnv ? GetServer() : nullptr;
    // There is no answer to the host: without a server the message is dropped silently. The
    // temporary strings last for the length of the call.
    if (server != nullptr)
        server->SendMessageText(ChanID, std::string(MsgFromAddr).c_str(),
                                std::string(MsgToAddr).c_str(), std::string(MsgContent).c_str());
}

// The built-in proxy

bool CQZSIPAPICtrl::InitProxySites() {
    CQZServer* server = m_pEnv ? GetServer() : nullptr;
    return server != nullptr && server->InitProxySites() != 0;
}

bool CQZSIPAPICtrl::FreeProxySites() {
    CQZServer* server = m_pEnv ? GetServer() : nullptr;
    return server != nullptr && server->FreeProxySites() != 0;
}

int32_t CQZSIPAPICtrl::ProxySetNewCallSessionAddr(int32_t ProxyID, int32_t SessionID,
                                                  std::string_view DestSIPAddr) {
    CQZServer* server = m_pEnv ? GetServer() : nullptr;
    // The address is copied to gain its closing NUL, and the copy ends with this statement. The
    // server's number is returned as it is, so a 0 from the server and a missing server look
    // alike.
    return server != nullptr ? server->ProxySetNewCallSessionAddr(
                                   ProxyID, SessionID, std::string(DestSIPAddr).c_str())
                             : 0;
}

int32_t CQZSIPAPICtrl::ProxyConnectCallSessions(int32_t ProxyID1, int32_t SessionID1,
                                                int32_t Direction1, int32_t ProxyID2,
                                                int32_t SessionID2, int32_t Direction2) {
    CQZServer* server = m_pEnv ? GetServer() : nullptr;
    // The six numbers form two triples of proxy, session and direction. They are all of one type,
    // so a swapped pair would compile without complaint; the order has to be kept.
    return server != nullptr ? server->ProxyConnectCallSessions(ProxyID1, SessionID1, Direction1,
                                                                ProxyID2, SessionID2, Direction2)
                             : 0;
}

// RegTime is widened through uint32_t so that its sign bit is not spread into the upper half. A
// host value of -2147483648 becomes 2147483648, a moment in January 2038, where a direct cast to
// 64 bits would give a time before 1970. The server call also takes arguments that this method has
// no parameter for; they are fixed in the call.
bool CQZSIPAPICtrl::ProxySetUserInfo(int32_t ProxyID, std::string_view UserName,
                                     std::string_view Passwd, int32_t RegTime,
                                     int32_t RegExpireSec, std::string_view ContactAddr,
                                     std::string_view UAName, int32_t NATType) {
    CQZServer* server = m_pEnv ? GetServer() : nullptr;
    if (server == nullptr)
        return false;
    // The registration time is 32-bit seconds from the host: the high half 0.
    server->ProxySetUserInfo(ProxyID, std::string(UserName).c_str(), std::string(Passwd).c_str(),
                             static_cast<int64_t>(static_cast<uint32_t>(RegTime)), RegExpireSec,
                             std::string(ContactAddr).c_str(), "", std::string(UAName).c_str(),
                             NATType, "", 0);
    // Reached whenever there was a server. No outcome of the call itself is examined.
    return true;
}

bool CQZSIPAPICtrl::ProxySetUserMsg(int32_t ProxyID, std::string_view UserName, bool MsgWaiting,
                                    std::string_view MsgSIPAcct, int32_t Cnt1, int32_t Cnt2,
                                    int32_t Cnt3, int32_t Cnt4) {
    CQZServer* server = m_pEnv ? GetServer() : nullptr;
    if (server == nullptr)
        return false;
    // The flag is passed as 1 or 0, and the four counts go on in the order received, without a
    // range check.
    server->ProxySetUserMsg(ProxyID, std::string(UserName).c_str(), MsgWaiting ? 1 : 0,
                            std::string(MsgSIPAcct).c_str(), Cnt1, Cnt2, Cnt3, Cnt4);
    return true;
}

bool CQZSIPAPICtrl::ProxyDisableAllUsers(int32_t ProxyID) {
    CQZServer* server = m_pEnv ? GetServer() : nullptr;
    if (server == nullptr)
        return false;
    // Acts on the whole proxy named by ProxyID. As above, true only confirms that a server took
    // the call.
    server->ProxyDisableAllUsers(ProxyID);
    return true;
}

// Conferences, by the environment's handles.

int32_t CQZSIPAPICtrl::CreateConf() { return m_pEnv ? m_pEnv->CreateConf() : 0; }
bool CQZSIPAPICtrl::DestroyConf(int32_t ConfHandle) {
    return m_pEnv && m_pEnv->DestroyConf(ConfHandle);
}
// Answers true without an environment, while DestroyConf answers false. True is therefore no proof
// that a channel was moved.
bool CQZSIPAPICtrl::SetChanInConf(int32_t ConfHandle, int32_t ChanID, int32_t Action) {
    return !m_pEnv || m_pEnv->SetChanInConf(ConfHandle, ChanID, Action);
}
// The fallback is -1 here, whereas CreateConf falls back to 0 for a handle.
int32_t CQZSIPAPICtrl::GetConfIndex(int32_t ConfHandle) {
    return m_pEnv ? m_pEnv->GetConfIndex(ConfHandle) : -1;
}

// Volume and mute through the environment's mixer controls; the results
// of the writes are dropped.

void CQZSIPAPICtrl::SetMicVolume(float Volume) {
    if (m_pEnv)
        m_pEnv->SetMicVolume(Volume);
}
float CQZSIPAPICtrl::GetMicVolume() { return m_pEnv ? m_pEnv->GetMicVolume() : 0.0f; }
void CQZSIPAPICtrl::SetSpeakerVolume(float Volume) {
    if (m_pEnv)
        m_pEnv->SetSpeakerVolume(Volume);
}
float CQZSIPAPICtrl::GetSpeakerVolume() { return m_pEnv ? m_pEnv->GetSpeakerVolume() : 0.0f; }
// The Ex forms only convert and go through the float forms, so both share one path. The precision
// is that of a float: 0.1 written here can at best be read back as about 0.10000000149, so hosts
// should compare with a tolerance.
void CQZSIPAPICtrl::SetMicVolumeEx(double Volume) { SetMicVolume(static_cast<float>(Volume)); }
double CQZSIPAPICtrl::GetMicVolumeEx() { return GetMicVolume(); }
void CQZSIPAPICtrl::SetSpeakerVolumeEx(double Volume) {
    SetSpeakerVolume(static_cast<float>(Volume));
}
double CQZSIPAPICtrl::GetSpeakerVolumeEx() { return GetSpeakerVolume(); }
// Goes to the environment directly and so needs no server, unlike the microphone mute below.
void CQZSIPAPICtrl::SetSpeakerMuteStatus(int32_t EnableMute) {
    if (m_pEnv)
        m_pEnv->SetSpeakerMute(EnableMute);
}
int32_t CQZSIPAPICtrl::GetSpeakerMuteStatus() { return m_pEnv ? m_pEnv->GetSpeakerMute() : 0; }

void CQZSIPAPICtrl::SetMicMuteStatus(int32_t EnableMute) {
    // The microphone mute is the server's, not a mixer control, although the volume beside it goes
    // through the environment. Without a server the request is dropped, and GetMicMuteStatus then
    // answers 0.
    if (CQZServer* server = m_pEnv ? GetServer() : nullptr)
        server->SetMicMuteStatus(EnableMute);
}

int32_t CQZSIPAPICtrl::GetMicMuteStatus() {
    CQZServer* server = m_pEnv ? GetServer() : nullptr;
    return server != nullptr ? server->GetMicMuteStatus() : 0;
}

// Without an environment nothing is played and the answer is TRUE.
bool CQZSIPAPICtrl::PlayNumberTone(int16_t Key) { return !m_pEnv || m_pEnv->PlayNumberTone(Key); }
// The || skips the call when there is no environment, so true does not prove that a sound was
// started. The same holds for the other sound calls down to StopSound.
bool CQZSIPAPICtrl::PlayLocalRingSound() { return !m_pEnv || m_pEnv->PlayLocalRingSound(); }
bool CQZSIPAPICtrl::PlayRemoteRingSound() { return !m_pEnv || m_pEnv->PlayRemoteRingSound(); }
bool CQZSIPAPICtrl::PlayBusySound() { return !m_pEnv || m_pEnv->PlayBusySound(); }
bool CQZSIPAPICtrl::StopSound() { return !m_pEnv || m_pEnv->StopSound(); }

// Sound devices: the mixers and the environment's device lists.

int32_t CQZSIPAPICtrl::GetSoundDeviceCount() { return m_pEnv ? m_pEnv->GetMixerDeviceCount() : 0; }
// Index belongs to the mixer list counted by GetSoundDeviceCount.
std::string CQZSIPAPICtrl::GetSoundDeviceName(int32_t Index) {
    return m_pEnv ? m_pEnv->GetMixerDeviceName(Index) : "";
}
// Render devices, capture devices and mixers are three separate lists, each with its own count. An
// index taken from one must not be used to ask for a name in another.
int32_t CQZSIPAPICtrl::GetRenderDeviceCount() {
    return m_pEnv ? m_pEnv->GetSoundDevices().RenderCount() : 0;
}
std::string CQZSIPAPICtrl::GetRenderDeviceName(int32_t Index) {
    return m_pEnv ? m_pEnv->GetSoundDevices().RenderName(Index) : "";
}
// False also when there is no environment, so a loop looking for the primary device can end
// without finding one.
bool CQZSIPAPICtrl::IsRenderDevicePrimary(int32_t Index) {
    return m_pEnv && m_pEnv->GetSoundDevices().IsRenderPrimary(Index);
}
int32_t CQZSIPAPICtrl::GetCaptureDeviceCount() {
    return m_pEnv ? m_pEnv->GetSoundDevices().CaptureCount() : 0;
}
std::string CQZSIPAPICtrl::GetCaptureDeviceName(int32_t Index) {
    return m_pEnv ? m_pEnv->GetSoundDevices().CaptureName(Index) : "";
}
bool CQZSIPAPICtrl::IsCaptureDevicePrimary(int32_t Index) {
    return m_pEnv && m_pEnv->GetSoundDevices().IsCapturePrimary(Index);
}

// The salted cipher form; an empty key is the setting's (or built-in) key
// of its place. "" for an empty source or when enciphering fails.
std::string CQZSIPAPICtrl::EncryptStr(std::string_view SourceStr, std::string_view KeyStr1,
                                      std::string_view KeyStr2) {
    // Returned early, before any buffer is made. A host that gets an empty answer for a source
    // that was not empty knows that enciphering failed.
    if (SourceStr.empty())
        return "";
    // The room grows with the source: 10 characters give 4 * 10 + 20 = 60 bytes. That size is also
    // passed as the limit for writing, so a change to the formula changes both. The source goes in
    // as a C string and is therefore read only up to its first NUL.
    std::string output(4 * SourceStr.size() + 20, '\0');
    if (!EncipherString(std::string(SourceStr).c_str(), std::string(KeyStr1).c_str(),
                        std::string(KeyStr2).c_str(), output.data(), output.size(), false))
        return "";
    // Cuts the zero padding off behind the text; otherwise it would count as part of the string
    // and reach the host. The strlen always finds an end, since std::string keeps a NUL behind its
    // last character.
    output.resize(std::strlen(output.c_str()));
    return output;
}

} // namespace QZAPI
