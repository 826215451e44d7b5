#pragma once
// The event-line writers: one per event line of the text command protocol.
// Each writes its line (at most 1023 characters, always ended by its line
// feed: an over-long line is cut before it) and hands it to the command
// server for the clients whose channel range holds the routing channel.
// Text values may come from a remote SIP peer, so "|" and control
// characters in them become blanks and can never split a field or a line;
// a null text is empty. Any thread may call them.

#include <cstdint>
#include <string>
#include <string_view>

namespace QZAPI {

// The value with "|" and every control character (below 0x20, and 0x7F)
// turned into a blank; null gives "".
std::string SanitizeEventValue(const char* text);

// Calls (routed by the channel). Dialing and Offered first clear the idle
// cause of the channel's call, so every call starts without one.
void SendEvent_Connected(int32_t channel);
void SendEvent_Dialing(int32_t channel, const char* caller, const char* callee);
void SendEvent_Ringing(int32_t channel);
void SendEvent_SessionProgress(int32_t channel);
// destAddr, viaAddr and ip are written when not null (each field cut to 255
// characters), the port when not 0.
void SendEvent_Offered(int32_t channel, const char* caller, const char* callee,
                       const char* destAddr, const char* viaAddr, const char* ip, uint16_t port);
void SendEvent_Idle(int32_t channel, int32_t code, const char* text);
void SendEvent_Holding(int32_t channel, int32_t status);
void SendEvent_Transfering(int32_t channel, const char* callee, const char* callId,
                           const char* fromTag, const char* toTag);

// Audio (dspKind 0 channel, 1 conference room: channel is then the room
// index, 2 local sound card); the digits only when not empty.
void SendEvent_AudioPlayDone(int32_t dspKind, int32_t channel, int32_t reason, const char* digits);
void SendEvent_AudioRecordDone(int32_t dspKind, int32_t channel, int32_t reason,
                               const char* digits);
void SendEvent_AudioStatus(int32_t dspKind, int32_t channel, int32_t resource, int32_t status,
                           uint32_t bytesDone);
// The GetAudioStatus answer: the same line, to the command's sender only.
void AnswerAudioStatus(int32_t dspKind, int32_t channel, int32_t resource, int32_t status,
                       uint32_t bytesDone);
void SendEvent_DXAudioStatus(int32_t channel, int32_t status, const char* file);

// DTMF, tones and fax. The key is written as its character code, 0 to 255.
void SendEvent_DTMFDone(int32_t channel, int32_t reason, const char* digits);
void SendEvent_DTMFKeyDown(int32_t channel, int32_t key, uint32_t ticks);
void SendEvent_DTMFKeyUp(int32_t channel, int32_t key, uint32_t ticks);
void SendEvent_ToneDetected(int32_t channel, int32_t frequency);
void SendEvent_FaxDone(int32_t channel, int32_t pages, int32_t error, bool remoteFax,
                       const char* faxId);
void SendEvent_FaxStatus(int32_t channel, int32_t status);

// Command answers: a failure, and the two forms of the Status line (one
// channel's call state, routed by the channel; the channel range
// "Begin 0|End last", routed as channel 0). Written while a client's
// command runs, they and FaxStatus go to that client only (NetCmdAnswer.h).
void SendEvent_Error(int32_t channel, int32_t reason);
void SendEvent_ChanStatus(int32_t channel, int32_t callState);
void SendEvent_StatusRange(int32_t lastChannel);

// Accounts, subscriptions and messages (routed as channel 0, except
// MessageText, routed by its channel).
void SendEvent_RegStatus(int32_t account, int32_t status, int32_t regTime);
// The GetRegStatus answer: the same line, to the command's sender only.
void AnswerRegStatus(int32_t account, int32_t status, int32_t regTime);
void SendEvent_SubscribeStatus(int32_t account, int32_t status, int32_t regTime);
void SendEvent_MessageTextDelivered(int32_t channel, int32_t code, const char* text);
void SendEvent_NotifySMS(const char* msgWaiting, const char* msgAccount, const char* voiceMsg);
void SendEvent_NotifyPresence(int32_t channel, const char* msgWaiting, const char* msgAccount,
                              const char* voiceMsg);
// destAddr, viaAddr and content are written when not null (each field cut to
// 255 characters).
void SendEvent_MessageText(int32_t channel, const char* caller, const char* callee,
                           const char* destAddr, const char* viaAddr, const char* content);

} // namespace QZAPI
