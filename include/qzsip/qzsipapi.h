/*
 * qzsipapi.h: the engine's flat C interface (libqzsipapi.so).
 *
 * One environment per process: QZAPI_CreateGlobalEnvWrapper makes it,
 * QZAPI_Start starts the engine from its configuration file, and the
 * callbacks set here report what happens. A process uses either this
 * interface or the control module, not both.
 *
 * Threads: every function runs on the caller's thread. Callbacks run on the
 * engine's threads (most on its command client thread), never on the
 * caller's; a callback may call the command functions (QZAPI_Send...) but
 * must not call QZAPI_Stop or QZAPI_DestroyGlobalEnvWrapper.
 *
 * Texts are UTF-8, zero-terminated; a null text reads as "". Texts handed
 * to a callback are valid during the call only. Texts answered by a
 * function stay valid until the same thread calls that function again.
 * Results: 1 for done, 0 for refused or not done, unless noted.
 */
#ifndef QZSIP_QZSIPAPI_H
#define QZSIP_QZSIPAPI_H

#include <stdint.h>

#if defined(QZAPI_BUILDING)
#define QZAPI_EXPORT __attribute__((visibility("default")))
#else
#define QZAPI_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Lifetime ----------------------------------------------------------- */

/* Makes the environment; nothing when one exists. 1 when one exists after. */
QZAPI_EXPORT int32_t QZAPI_CreateGlobalEnvWrapper(void);
/* Stops the engine when it runs, then deletes the environment. */
QZAPI_EXPORT void QZAPI_DestroyGlobalEnvWrapper(void);
/* The host's window token, handed to the engine (an opaque number). */
QZAPI_EXPORT int32_t QZAPI_SetWindowHandle(uint32_t window);
/* Starts the engine: 1 when it runs. 0 without an environment, when a step
 * fails (QZAPI_GetStartFailure says which) or when it runs already. */
QZAPI_EXPORT int32_t QZAPI_Start(void);
/* Stops the engine (hangs up busy channels first); 1, 0 without an
 * environment. */
QZAPI_EXPORT int32_t QZAPI_Stop(void);
/* Why the last start failed ("" when it did not or without an environment). */
QZAPI_EXPORT const char* QZAPI_GetStartFailure(void);

/* ---- Callbacks -----------------------------------------------------------
 * One setter per callback; null removes it. A setter answers 0 and stores
 * nothing without an environment. Ports and keys are widened to 32 bits. */

typedef void (*QZAPI_On_RecvConnected_t)(int32_t channel);
typedef void (*QZAPI_On_RecvOffered_t)(int32_t channel, const char* caller, const char* callee,
                                       const char* dest_addr, const char* via_addr,
                                       const char* ip, int32_t port);
typedef void (*QZAPI_On_RecvDialing_t)(int32_t channel, const char* caller, const char* callee);
typedef void (*QZAPI_On_RecvIdle_t)(int32_t channel, int32_t code, const char* description);
typedef void (*QZAPI_On_RecvRinging_t)(int32_t channel);
typedef void (*QZAPI_On_RecvSessionProgress_t)(int32_t channel);
typedef void (*QZAPI_On_RecvRegStatus_t)(int32_t account, int32_t status, int32_t reg_time);
typedef void (*QZAPI_On_RecvStatus_t)(int32_t first, int32_t second, int32_t status);
typedef void (*QZAPI_On_RecvError_t)(int32_t channel, int32_t reason);
typedef void (*QZAPI_On_RecvAudioPlayDone_t)(int32_t channel, int32_t reason, const char* digits);
typedef void (*QZAPI_On_RecvAudioRecordDone_t)(int32_t channel, int32_t reason,
                                               const char* digits);
typedef void (*QZAPI_On_RecvAudioStatus_t)(int32_t channel, int32_t resource, int32_t status,
                                           uint32_t bytes_done);
typedef void (*QZAPI_On_RecvConfAudioPlayDone_t)(int32_t conference, int32_t reason,
                                                 const char* digits);
typedef void (*QZAPI_On_RecvConfAudioRecordDone_t)(int32_t conference, int32_t reason,
                                                   const char* digits);
typedef void (*QZAPI_On_RecvConfAudioStatus_t)(int32_t conference, int32_t resource,
                                               int32_t status, uint32_t bytes_done);
typedef void (*QZAPI_On_RecvDTMFDone_t)(int32_t channel, int32_t reason, const char* digits);
typedef void (*QZAPI_On_RecvDTMFKeyDown_t)(int32_t channel, int32_t key, uint32_t ticks);
typedef void (*QZAPI_On_RecvDTMFKeyUp_t)(int32_t channel, int32_t key, uint32_t ticks);
typedef void (*QZAPI_On_RecvHolding_t)(int32_t channel, int32_t status);
typedef void (*QZAPI_On_RecvTransfering_t)(int32_t channel, const char* target,
                                           const char* call_id, const char* from_tag,
                                           const char* to_tag);
typedef void (*QZAPI_On_RecvNotifySMS_t)(const char* msg_waiting, const char* msg_account,
                                         const char* voice_msg);
typedef void (*QZAPI_On_RecvSubscribeStatus_t)(int32_t account, int32_t status, int32_t time);
typedef void (*QZAPI_On_RecvNotifyPresence_t)(int32_t id, const char* state,
                                              const char* content_type, const char* content);
typedef void (*QZAPI_On_RecvMessageText_t)(int32_t channel, const char* from, const char* to,
                                           const char* dest_addr, const char* via_addr,
                                           const char* content);
typedef void (*QZAPI_On_RecvMessageTextDelivered_t)(int32_t channel, int32_t code,
                                                    const char* text);
typedef void (*QZAPI_On_RecvTimer_t)(int32_t channel);
/* Audio reports: the buffer may be changed in place during the call and
 * must not be kept. utc_ms: wall-clock milliseconds since 1970. */
typedef void (*QZAPI_On_AudioPacket_t)(int32_t channel, int32_t format, void* data,
                                       int32_t length, uint32_t sequence, uint32_t timestamp,
                                       int64_t utc_ms);
typedef QZAPI_On_AudioPacket_t QZAPI_On_RTPPacketIn_t;
typedef QZAPI_On_AudioPacket_t QZAPI_On_RTPPacketOut_t;
typedef QZAPI_On_AudioPacket_t QZAPI_On_LocalSoundCaptured_t;
typedef QZAPI_On_AudioPacket_t QZAPI_On_LocalSoundRendered_t;
/* Times are seconds since 1970. */
typedef void (*QZAPI_On_ProxyUserRegistered_t)(int32_t proxy, const char* user, int64_t reg_time,
                                               int32_t expires, const char* contact,
                                               const char* mapped_contact,
                                               const char* user_agent, int32_t nat_type,
                                               const char* from, const char* to,
                                               const char* source_ip, int32_t source_port);
typedef void (*QZAPI_On_ProxyCallTransaction_t)(int32_t proxy, int32_t session, const char* from,
                                                const char* to, const char* request_uri,
                                                const char* via, const char* real_contact,
                                                int64_t begin, int64_t end, int32_t status_code,
                                                int32_t result_code, const char* result_text);
/* The routing answer of a new proxied call: the callback writes it into
 * answer (answer_size bytes, terminator included), which holds "channel"
 * when the call comes in. Without a callback the answer is "channel". */
typedef void (*QZAPI_On_ProxyNewCallSession_t)(int32_t proxy, int32_t session, int32_t message,
                                               const char* from, const char* to,
                                               const char* request_uri, const char* via,
                                               const char* source_ip, int32_t source_port,
                                               int32_t credit, char* answer,
                                               int32_t answer_size);
typedef void (*QZAPI_On_ProxyCallSessionStatus_t)(int32_t proxy, int32_t session, int64_t begin,
                                                  int64_t end, int32_t status, const char* from,
                                                  const char* to, const char* request_uri,
                                                  const char* via, const char* real_contact);
/* direction 1 incoming, 0 outgoing; on 1 voice starts, 0 it stops. */
typedef void (*QZAPI_On_VoiceActivity_t)(int32_t channel, int32_t direction, int32_t on,
                                         int32_t level, void* reserved);
typedef void (*QZAPI_On_DetectHumanVoiceDone_t)(int32_t channel, int32_t result);
typedef void (*QZAPI_On_RecvNoAudio_t)(int32_t channel, void* reserved);
typedef void (*QZAPI_On_RecvDXAudioStatus_t)(int32_t channel, int32_t status, const char* file);
typedef void (*QZAPI_On_RecvToneDetected_t)(int32_t channel, int32_t frequency);
/* direction 0 received, 1 sent. */
typedef void (*QZAPI_On_SIPMsg_t)(int32_t direction, const char* source_ip, int32_t source_port,
                                  const char* dest_ip, int32_t dest_port, const char* text,
                                  int32_t length);
typedef void (*QZAPI_On_ProxyUserSubscribed_t)(int32_t proxy, const char* from, const char* to,
                                               const char* request_uri, const char* via,
                                               const char* call_id, const char* source_ip,
                                               int32_t source_port);

QZAPI_EXPORT int32_t QZAPI_Set_On_RecvConnected(QZAPI_On_RecvConnected_t callback);
QZAPI_EXPORT int32_t QZAPI_Set_On_RecvOffered(QZAPI_On_RecvOffered_t callback);
QZAPI_EXPORT int32_t QZAPI_Set_On_RecvDialing(QZAPI_On_RecvDialing_t callback);
QZAPI_EXPORT int32_t QZAPI_Set_On_RecvIdle(QZAPI_On_RecvIdle_t callback);
QZAPI_EXPORT int32_t QZAPI_Set_On_RecvRinging(QZAPI_On_RecvRinging_t callback);
QZAPI_EXPORT int32_t QZAPI_Set_On_RecvSessionProgress(QZAPI_On_RecvSessionProgress_t callback);
QZAPI_EXPORT int32_t QZAPI_Set_On_RecvRegStatus(QZAPI_On_RecvRegStatus_t callback);
QZAPI_EXPORT int32_t QZAPI_Set_On_RecvStatus(QZAPI_On_RecvStatus_t callback);
QZAPI_EXPORT int32_t QZAPI_Set_On_RecvError(QZAPI_On_RecvError_t callback);
QZAPI_EXPORT int32_t QZAPI_Set_On_RecvAudioPlayDone(QZAPI_On_RecvAudioPlayDone_t callback);
QZAPI_EXPORT int32_t QZAPI_Set_On_RecvAudioRecordDone(QZAPI_On_RecvAudioRecordDone_t callback);
QZAPI_EXPORT int32_t QZAPI_Set_On_RecvAudioStatus(QZAPI_On_RecvAudioStatus_t callback);
QZAPI_EXPORT int32_t QZAPI_Set_On_RecvConfAudioPlayDone(QZAPI_On_RecvConfAudioPlayDone_t callback);
QZAPI_EXPORT int32_t
QZAPI_Set_On_RecvConfAudioRecordDone(QZAPI_On_RecvConfAudioRecordDone_t callback);
QZAPI_EXPORT int32_t QZAPI_Set_On_RecvConfAudioStatus(QZAPI_On_RecvConfAudioStatus_t callback);
QZAPI_EXPORT int32_t QZAPI_Set_On_RecvDTMFDone(QZAPI_On_RecvDTMFDone_t callback);
QZAPI_EXPORT int32_t QZAPI_Set_On_RecvDTMFKeyDown(QZAPI_On_RecvDTMFKeyDown_t callback);
QZAPI_EXPORT int32_t QZAPI_Set_On_RecvDTMFKeyUp(QZAPI_On_RecvDTMFKeyUp_t callback);
QZAPI_EXPORT int32_t QZAPI_Set_On_RecvHolding(QZAPI_On_RecvHolding_t callback);
QZAPI_EXPORT int32_t QZAPI_Set_On_RecvTransfering(QZAPI_On_RecvTransfering_t callback);
QZAPI_EXPORT int32_t QZAPI_Set_On_RecvNotifySMS(QZAPI_On_RecvNotifySMS_t callback);
QZAPI_EXPORT int32_t QZAPI_Set_On_RecvSubscribeStatus(QZAPI_On_RecvSubscribeStatus_t callback);
QZAPI_EXPORT int32_t QZAPI_Set_On_RecvNotifyPresence(QZAPI_On_RecvNotifyPresence_t callback);
QZAPI_EXPORT int32_t QZAPI_Set_On_RecvMessageText(QZAPI_On_RecvMessageText_t callback);
QZAPI_EXPORT int32_t
QZAPI_Set_On_RecvMessageTextDelivered(QZAPI_On_RecvMessageTextDelivered_t callback);
QZAPI_EXPORT int32_t QZAPI_Set_On_RecvTimer(QZAPI_On_RecvTimer_t callback);
QZAPI_EXPORT int32_t QZAPI_Set_On_RTPPacketIn(QZAPI_On_RTPPacketIn_t callback);
QZAPI_EXPORT int32_t QZAPI_Set_On_RTPPacketOut(QZAPI_On_RTPPacketOut_t callback);
QZAPI_EXPORT int32_t QZAPI_Set_On_LocalSoundCaptured(QZAPI_On_LocalSoundCaptured_t callback);
QZAPI_EXPORT int32_t QZAPI_Set_On_LocalSoundRendered(QZAPI_On_LocalSoundRendered_t callback);
QZAPI_EXPORT int32_t QZAPI_Set_On_ProxyUserRegistered(QZAPI_On_ProxyUserRegistered_t callback);
QZAPI_EXPORT int32_t QZAPI_Set_On_ProxyCallTransaction(QZAPI_On_ProxyCallTransaction_t callback);
QZAPI_EXPORT int32_t QZAPI_Set_On_ProxyNewCallSession(QZAPI_On_ProxyNewCallSession_t callback);
QZAPI_EXPORT int32_t
QZAPI_Set_On_ProxyCallSessionStatus(QZAPI_On_ProxyCallSessionStatus_t callback);
QZAPI_EXPORT int32_t QZAPI_Set_On_VoiceActivity(QZAPI_On_VoiceActivity_t callback);
QZAPI_EXPORT int32_t QZAPI_Set_On_DetectHumanVoiceDone(QZAPI_On_DetectHumanVoiceDone_t callback);
QZAPI_EXPORT int32_t QZAPI_Set_On_RecvNoAudio(QZAPI_On_RecvNoAudio_t callback);
QZAPI_EXPORT int32_t QZAPI_Set_On_RecvDXAudioStatus(QZAPI_On_RecvDXAudioStatus_t callback);
QZAPI_EXPORT int32_t QZAPI_Set_On_RecvToneDetected(QZAPI_On_RecvToneDetected_t callback);
QZAPI_EXPORT int32_t QZAPI_Set_On_SIPMsg(QZAPI_On_SIPMsg_t callback);
QZAPI_EXPORT int32_t QZAPI_Set_On_ProxyUserSubscribed(QZAPI_On_ProxyUserSubscribed_t callback);

/* ---- Command lines -------------------------------------------------------
 * Each writes one line of the text command protocol to the engine: 1 when
 * it was queued, 0 without an environment or when the line was refused (a
 * value holding "|", CR, LF, or a line past 1023 characters). Optional
 * texts may be null or "". What the engine then does comes back through
 * the callbacks (an error through On_RecvError). */

QZAPI_EXPORT int32_t QZAPI_SendMake(int32_t channel, const char* caller, const char* callee);
/* dest_port 0: none. auth_password is never logged. */
QZAPI_EXPORT int32_t QZAPI_SendMakeEx(int32_t channel, const char* caller, const char* callee,
                                      const char* uri, const char* contact,
                                      const char* auth_name, const char* auth_password,
                                      const char* dest_ip, int32_t dest_port);
QZAPI_EXPORT int32_t QZAPI_SendAnswer(int32_t channel);
QZAPI_EXPORT int32_t QZAPI_SendAccept(int32_t channel);
QZAPI_EXPORT int32_t QZAPI_SendRing(int32_t channel);
QZAPI_EXPORT int32_t QZAPI_SendSessionProgress(int32_t channel, const char* file);
QZAPI_EXPORT int32_t QZAPI_SendHold(int32_t channel);
QZAPI_EXPORT int32_t QZAPI_SendHangUp(int32_t channel, int32_t code, const char* description);
QZAPI_EXPORT int32_t QZAPI_SendTransfer(int32_t channel, const char* target);
QZAPI_EXPORT int32_t QZAPI_SendTransferEx(int32_t channel, const char* target,
                                          int32_t replace_channel);
QZAPI_EXPORT int32_t QZAPI_SendRedirect(int32_t channel, const char* target, int32_t code,
                                        const char* text);

QZAPI_EXPORT int32_t QZAPI_SendPlayAudio(int32_t channel, const char* file, int32_t max_digit,
                                         const char* term_str, int32_t max_time,
                                         uint32_t begin_byte);
QZAPI_EXPORT int32_t QZAPI_SendRecordAudio(int32_t channel, const char* file, int32_t max_digit,
                                           const char* term_str, int32_t max_time,
                                           uint32_t begin_byte);
QZAPI_EXPORT int32_t QZAPI_SendRecordAudio2(int32_t channel, const char* file, int32_t max_digit,
                                            const char* term_str, int32_t max_time,
                                            uint32_t begin_byte);
QZAPI_EXPORT int32_t QZAPI_SendAddAudio(int32_t channel, const char* file, uint32_t begin_byte);
QZAPI_EXPORT int32_t QZAPI_SendClearAudio(int32_t channel);
QZAPI_EXPORT int32_t QZAPI_SendStopAudio(int32_t channel);
QZAPI_EXPORT int32_t QZAPI_SendGetAudioStatus(int32_t channel);
QZAPI_EXPORT int32_t QZAPI_SendSetAudioFormat(int32_t channel, int32_t code, int32_t sample,
                                              int32_t bits);

QZAPI_EXPORT int32_t QZAPI_SendConfPlayAudio(int32_t room, const char* file, int32_t max_digit,
                                             const char* term_str, int32_t max_time,
                                             uint32_t begin_byte);
QZAPI_EXPORT int32_t QZAPI_SendConfRecordAudio(int32_t room, const char* file, int32_t max_digit,
                                               const char* term_str, int32_t max_time,
                                               uint32_t begin_byte);
QZAPI_EXPORT int32_t QZAPI_SendConfRecordAudio2(int32_t room, const char* file,
                                                int32_t max_digit, const char* term_str,
                                                int32_t max_time, uint32_t begin_byte);
QZAPI_EXPORT int32_t QZAPI_SendConfAddAudio(int32_t room, const char* file, uint32_t begin_byte);
QZAPI_EXPORT int32_t QZAPI_SendConfClearAudio(int32_t room);
QZAPI_EXPORT int32_t QZAPI_SendConfStopAudio(int32_t room);
QZAPI_EXPORT int32_t QZAPI_SendGetConfAudioStatus(int32_t room);
QZAPI_EXPORT int32_t QZAPI_SendConfSetAudioFormat(int32_t room, int32_t code, int32_t sample,
                                                  int32_t bits);

QZAPI_EXPORT int32_t QZAPI_SendStartMusicOnHold(int32_t channel, const char* folder,
                                                int32_t random_order, int32_t max_time);
QZAPI_EXPORT int32_t QZAPI_SendStopMusicOnHold(int32_t channel);

QZAPI_EXPORT int32_t QZAPI_SendStartDXAudio(int32_t channel);
QZAPI_EXPORT int32_t QZAPI_SendStopDXAudio(int32_t channel);
QZAPI_EXPORT int32_t QZAPI_SendResetDXAudio(int32_t channel);
QZAPI_EXPORT int32_t QZAPI_SendSetDXAudioVolume(int32_t channel, int32_t speaker,
                                                int32_t microphone);

QZAPI_EXPORT int32_t QZAPI_SendFax(int32_t channel, const char* file, const char* header,
                                   const char* footer);
QZAPI_EXPORT int32_t QZAPI_SendReceiveFax(int32_t channel, const char* file, const char* header,
                                          const char* footer);
QZAPI_EXPORT int32_t QZAPI_SendGetFaxStatus(int32_t channel);
QZAPI_EXPORT int32_t QZAPI_SendClearFax(int32_t channel);
QZAPI_EXPORT int32_t QZAPI_SendAddFax(int32_t channel, const char* file);

/* The duplex forms take -1 for a missing side; the half forms need both. */
QZAPI_EXPORT int32_t QZAPI_SendDuplexConnect(int32_t channel1, int32_t channel2);
QZAPI_EXPORT int32_t QZAPI_SendDuplexDisconnect(int32_t channel1, int32_t channel2);
QZAPI_EXPORT int32_t QZAPI_SendRTPDuplexConnect(int32_t channel1, int32_t channel2);
QZAPI_EXPORT int32_t QZAPI_SendRTPDuplexDisconnect(int32_t channel1, int32_t channel2);
QZAPI_EXPORT int32_t QZAPI_SendHalfConnect(int32_t channel1, int32_t channel2);
QZAPI_EXPORT int32_t QZAPI_SendHalfDisconnect(int32_t channel1, int32_t channel2);

QZAPI_EXPORT int32_t QZAPI_SendPlayDTMF(int32_t channel, const char* digits);
QZAPI_EXPORT int32_t QZAPI_SendEnableDTMF(int32_t channel, int32_t max_digit,
                                          const char* term_str, int32_t max_time);
QZAPI_EXPORT int32_t QZAPI_SendDisableDTMF(int32_t channel);
QZAPI_EXPORT int32_t QZAPI_SendEnableVAD(int32_t channel);
QZAPI_EXPORT int32_t QZAPI_SendDisableVAD(int32_t channel);
QZAPI_EXPORT int32_t QZAPI_SendClearToneList(int32_t channel);
QZAPI_EXPORT int32_t QZAPI_SendStartToneDetection(int32_t channel);
QZAPI_EXPORT int32_t QZAPI_SendStopToneDetection(int32_t channel);
QZAPI_EXPORT int32_t QZAPI_SendAddTone(int32_t channel, int32_t frequency, int32_t max_time);

/* channel -1 asks for every channel. */
QZAPI_EXPORT int32_t QZAPI_SendGetStatus(int32_t channel);
QZAPI_EXPORT int32_t QZAPI_SendGetChanStatus(int32_t channel);
QZAPI_EXPORT int32_t QZAPI_SendSetChanStatus(int32_t channel, int32_t status);
QZAPI_EXPORT int32_t QZAPI_SendGetRegStatus(int32_t account);
QZAPI_EXPORT int32_t QZAPI_SendHandle(int32_t begin, int32_t end);

/* add: 0 leave, 1 join, 2 listen only. */
QZAPI_EXPORT int32_t QZAPI_SendStartConference(int32_t room);
QZAPI_EXPORT int32_t QZAPI_SendStopConference(int32_t room);
QZAPI_EXPORT int32_t QZAPI_SendSetChanInConference(int32_t room, int32_t channel, int32_t add);

QZAPI_EXPORT int32_t QZAPI_SendPlayAndRecordVideo(int32_t channel, const char* in_file,
                                                  const char* out_file);
QZAPI_EXPORT int32_t QZAPI_SendStopVideo(int32_t channel, int32_t flag);

/* ---- Direct calls --------------------------------------------------------
 * Answered by the environment without a command line; without an
 * environment (or engine) the neutral value: 0, "" or -1 where noted. */

QZAPI_EXPORT int32_t QZAPI_GetTotalChannelNumber(void);
/* Record state: 0 idle, 1 offered, 2 dialing, 3 connected, 5 reserved. */
QZAPI_EXPORT int32_t QZAPI_GetChanStatus(int32_t channel);
QZAPI_EXPORT const char* QZAPI_GetChanCallerNum(int32_t channel);
QZAPI_EXPORT const char* QZAPI_GetChanCalleeNum(int32_t channel);
/* Seconds since 1970. */
QZAPI_EXPORT int64_t QZAPI_GetChanCallStartTime(int32_t channel);
QZAPI_EXPORT int64_t QZAPI_GetChanCallEndTime(int32_t channel);
QZAPI_EXPORT int32_t QZAPI_GetChanCallOriginate(int32_t channel);
/* The user timer of a channel: On_RecvTimer after ms, once. */
QZAPI_EXPORT int32_t QZAPI_StartTimer(int32_t channel, int32_t ms);
QZAPI_EXPORT int32_t QZAPI_StopTimer(int32_t channel);
/* Ten user integers and ten user texts per channel (index 0 to 9). */
QZAPI_EXPORT int32_t QZAPI_SetChanUserData(int32_t channel, int32_t index, int32_t value);
QZAPI_EXPORT int32_t QZAPI_GetChanUserData(int32_t channel, int32_t index, int32_t* value);
QZAPI_EXPORT int32_t QZAPI_SetChanUserStr(int32_t channel, int32_t index, const char* text);
QZAPI_EXPORT const char* QZAPI_GetChanUserStr(int32_t channel, int32_t index);
/* reserve 1 reserves an idle channel (state 5), 0 releases a reserved one. */
QZAPI_EXPORT int32_t QZAPI_SetChanReserved(int32_t channel, int32_t reserve);
QZAPI_EXPORT const char* QZAPI_GetAppName(void);
QZAPI_EXPORT int32_t QZAPI_SetAppName(const char* name);
/* The configured SIP port and the first RTP port. */
QZAPI_EXPORT int32_t QZAPI_GetLocalSIPPort(void);
QZAPI_EXPORT int32_t QZAPI_GetLocalRTPPort(void);
/* -1 without an engine. */
QZAPI_EXPORT int32_t QZAPI_GetDetectedNATType(void);
QZAPI_EXPORT const char* QZAPI_GetMappedPublicSIPIPAddress(void);
QZAPI_EXPORT int32_t QZAPI_GetMappedPublicSIPIPPort(void);
/* Need no environment. */
QZAPI_EXPORT int32_t QZAPI_GetLocalIPCount(void);
QZAPI_EXPORT const char* QZAPI_GetLocalIP(int32_t index);
QZAPI_EXPORT const char* QZAPI_GetFirstLocalIP(void);
QZAPI_EXPORT const char* QZAPI_EncryptStr(const char* text, const char* key1, const char* key2);

/* A channel's call, the sound card and conferences, as the environment
 * answers them: 0, "" or -1 where noted for a channel without a call, and
 * without an environment (nothing is then played, set or joined). */

/* -1 unless the channel is connected. */
QZAPI_EXPORT int32_t QZAPI_GetChanAudioCodec(int32_t channel);
QZAPI_EXPORT int32_t QZAPI_SetChanAudioCodec(int32_t channel, int32_t codec);
QZAPI_EXPORT int32_t QZAPI_SetChanAudioLevel(int32_t channel, float in_level, float out_level);
/* Whole "Name: value" lines only (at most 511 characters); "" clears. */
QZAPI_EXPORT int32_t QZAPI_SetChanCallExtraSIPHeader(int32_t channel, const char* header);
QZAPI_EXPORT int32_t QZAPI_GetChanLastMsgCode(int32_t channel);
QZAPI_EXPORT const char* QZAPI_GetChanLastMsgText(int32_t channel);
QZAPI_EXPORT const char* QZAPI_GetChanAudioRecordFileName(int32_t channel);
QZAPI_EXPORT const char* QZAPI_GetChanCallID(int32_t channel);
QZAPI_EXPORT const char* QZAPI_GetChanCallFromTag(int32_t channel);
QZAPI_EXPORT const char* QZAPI_GetChanCallToTag(int32_t channel);
QZAPI_EXPORT const char* QZAPI_GetPeerSIPIPAddress(int32_t channel);
QZAPI_EXPORT int32_t QZAPI_GetPeerSIPIPPort(int32_t channel);
QZAPI_EXPORT const char* QZAPI_GetPeerRTPIPAddress(int32_t channel);
QZAPI_EXPORT int32_t QZAPI_GetPeerRTPIPPort(int32_t channel);
QZAPI_EXPORT const char* QZAPI_GetPeerSIPContactAddress(int32_t channel);
/* Volumes 0.0 to 1.0 on the devices the engine opened at start (0 without). */
QZAPI_EXPORT int32_t QZAPI_SetMicVolume(double volume);
QZAPI_EXPORT double QZAPI_GetMicVolume(void);
QZAPI_EXPORT int32_t QZAPI_SetSpeakerVolume(double volume);
QZAPI_EXPORT double QZAPI_GetSpeakerVolume(void);
QZAPI_EXPORT int32_t QZAPI_SetSpeakerMuteStatus(int32_t muted);
QZAPI_EXPORT int32_t QZAPI_GetSpeakerMuteStatus(void);
QZAPI_EXPORT int32_t QZAPI_PlayNumberTone(int32_t digit);
QZAPI_EXPORT int32_t QZAPI_PlayLocalRingSound(void);
QZAPI_EXPORT int32_t QZAPI_PlayRemoteRingSound(void);
QZAPI_EXPORT int32_t QZAPI_PlayBusySound(void);
QZAPI_EXPORT int32_t QZAPI_StopSound(void);
QZAPI_EXPORT const char* QZAPI_GetMixerDeviceName(int32_t index);
QZAPI_EXPORT int32_t QZAPI_GetRenderDeviceCount(void);
QZAPI_EXPORT const char* QZAPI_GetRenderDeviceName(int32_t index);
QZAPI_EXPORT int32_t QZAPI_IsRenderDevicePrimary(int32_t index);
QZAPI_EXPORT int32_t QZAPI_GetCaptureDeviceCount(void);
QZAPI_EXPORT const char* QZAPI_GetCaptureDeviceName(int32_t index);
QZAPI_EXPORT int32_t QZAPI_IsCaptureDevicePrimary(int32_t index);
/* Conference handles: 0 none; GetConfIndex -1 for an unknown handle. */
QZAPI_EXPORT int32_t QZAPI_CreateConf(void);
QZAPI_EXPORT int32_t QZAPI_DestroyConf(int32_t conference);
QZAPI_EXPORT int32_t QZAPI_SetChanInConf(int32_t conference, int32_t channel, int32_t action);
QZAPI_EXPORT int32_t QZAPI_GetConfIndex(int32_t conference);
/* The engine has no video: does nothing and answers 0. */
QZAPI_EXPORT int32_t QZAPI_SetVideoResolution(int32_t width, int32_t height);

/* ---- SIP accounts, the built-in proxy, messages -----------------------------
 * Answered by the running engine; 0 (-1 for SIPAccountIndex) without it. */

/* The new account's handle; registers at once when enabled and register_flag
 * are set. */
QZAPI_EXPORT uint32_t QZAPI_SIPAccountAdd(const char* display_name, const char* user,
                                          const char* domain, const char* proxy,
                                          const char* auth_user, const char* password,
                                          int32_t expires, int32_t register_flag,
                                          int32_t max_calls, int32_t retry_interval,
                                          int32_t enabled);
QZAPI_EXPORT int32_t QZAPI_SIPAccountRemove(uint32_t handle);
QZAPI_EXPORT int32_t QZAPI_SIPAccountCount(void);
QZAPI_EXPORT int32_t QZAPI_SIPAccountIndex(uint32_t handle);
QZAPI_EXPORT uint32_t QZAPI_SIPAccountHandle(int32_t index);
/* One field of an account by index (info types as the control's). */
QZAPI_EXPORT const char* QZAPI_SIPAccountGet(int32_t index, int32_t info_type);
QZAPI_EXPORT int32_t QZAPI_SIPAccountEnable(uint32_t handle, int32_t enabled);
QZAPI_EXPORT int32_t QZAPI_SendMessageText(int32_t channel, const char* from, const char* to,
                                           const char* content);
QZAPI_EXPORT int32_t QZAPI_InitProxySites(void);
QZAPI_EXPORT int32_t QZAPI_FreeProxySites(void);
QZAPI_EXPORT int32_t QZAPI_ProxySetNewCallSessionAddr(int32_t proxy, int32_t session,
                                                      const char* address);
QZAPI_EXPORT int32_t QZAPI_ProxyConnectCallSessions(int32_t proxy1, int32_t session1,
                                                    int32_t direction1, int32_t proxy2,
                                                    int32_t session2, int32_t direction2);
/* A proxy site's user with its whole record; reg_time in seconds since 1970. */
QZAPI_EXPORT int32_t QZAPI_ProxySetUserInfo(int32_t proxy, const char* user,
                                            const char* password, int64_t reg_time,
                                            int32_t expires, const char* contact,
                                            const char* mapped_contact, const char* user_agent,
                                            int32_t nat_type, const char* source_ip,
                                            int32_t source_port);
QZAPI_EXPORT int32_t QZAPI_ProxySetUserMsg(int32_t proxy, const char* user, int32_t waiting,
                                           const char* account, int32_t count1, int32_t count2,
                                           int32_t count3, int32_t count4);
QZAPI_EXPORT int32_t QZAPI_ProxyDisableAllUsers(int32_t proxy);
QZAPI_EXPORT int32_t QZAPI_ProxySetUserAuthType(int32_t proxy, const char* user, int32_t type);
/* The conference groups a channel may join (one bit per group). */
QZAPI_EXPORT int32_t QZAPI_SetChanConferenceGroupMask(int32_t channel, uint32_t mask);
QZAPI_EXPORT int32_t QZAPI_SetMicMuteStatus(int32_t muted);
QZAPI_EXPORT int32_t QZAPI_GetMicMuteStatus(void);

/* ---- Configuration and log (need no environment) ------------------------- */

QZAPI_EXPORT int32_t QZAPI_ConfigKeyExists(const char* key);
QZAPI_EXPORT const char* QZAPI_ConfigGetValue(const char* key, const char* default_value);
QZAPI_EXPORT int32_t QZAPI_ConfigGetInt(const char* key, int32_t default_value);
QZAPI_EXPORT int32_t QZAPI_ConfigGetLong(const char* key, int32_t default_value);
QZAPI_EXPORT void QZAPI_ConfigSetValue(const char* key, const char* value);
/* Levels: 1 error, 2 warning, 3 information, 4 detail; the text is written
 * as it stands. */
QZAPI_EXPORT void QZAPI_Log(int32_t level, const char* text);

/* ---- Text utilities -------------------------------------------------------- */

/* part 1 the user, 2 the host, 3 the port text of a SIP address; "" for any
 * other part, an address that does not split or an empty part. */
QZAPI_EXPORT const char* QZAPI_GetSIPAddressPart(int32_t part, const char* address);
/* Local time "YYYY-MM-DD hh:mm:ss" of seconds since 1970, and back;
 * TextToTime answers -1 for a text it cannot read. */
QZAPI_EXPORT const char* QZAPI_TimeToText(int64_t seconds);
QZAPI_EXPORT int64_t QZAPI_TextToTime(const char* text);

/* ---- Audio files ---------------------------------------------------------------
 * Conversion between headerless audio and WAV, and the buffered writer of
 * recordings, its files named by positive ids (0: not opened). Codes: 0 for
 * done, QZAPI_ERR_ARGUMENT for a null argument or an unknown id, the
 * engine's file codes (-2 and below) otherwise. */

#define QZAPI_ERR_ARGUMENT (-1)

/* The layout of a WAV "fmt " record. */
typedef struct QZAPI_WaveFormat {
    uint16_t format_tag; /* 1 linear, 6 A-law, 7 mu-law */
    uint16_t channels;
    uint32_t samples_per_sec;
    uint32_t avg_bytes_per_sec;
    uint16_t block_align;
    uint16_t bits_per_sample;
} QZAPI_WaveFormat;

/* Wraps the headerless input in a WAV file; output null derives its name
 * from the input. The record's rate-derived fields are written back. */
QZAPI_EXPORT int32_t QZAPI_ConvertRawToWav(const char* input, QZAPI_WaveFormat* format,
                                           const char* output);
/* Writes the WAV file's audio data to output and hands back its format. */
QZAPI_EXPORT int32_t QZAPI_ConvertWavToRaw(const char* wav, const char* output,
                                           QZAPI_WaveFormat* format);
/* mode as fopen's. OpenWave writes the header first; its close patches the
 * sizes. */
QZAPI_EXPORT int32_t QZAPI_FILE_Open(const char* path, const char* mode);
QZAPI_EXPORT int32_t QZAPI_FILE_OpenWave(const char* path, const char* mode,
                                         const QZAPI_WaveFormat* format);
/* Answers the bytes taken. */
QZAPI_EXPORT int32_t QZAPI_FILE_Write(int32_t file, const void* data, int32_t size);
/* 1 when the file was open. */
QZAPI_EXPORT int32_t QZAPI_FILE_Close(int32_t file);
/* The size patch's code. */
QZAPI_EXPORT int32_t QZAPI_FILE_CloseWave(int32_t file);
/* At the file's current position (after what was written). */
QZAPI_EXPORT int32_t QZAPI_WriteWavHeader(int32_t file, const QZAPI_WaveFormat* format);
QZAPI_EXPORT int32_t QZAPI_PatchWavSizes(int32_t file, uint32_t data_bytes, int32_t non_pcm);

/* ---- Ring buffer -------------------------------------------------------------
 * A byte FIFO named by a positive id (0: not made). A read takes exactly the
 * bytes asked or none. An unknown id does nothing and answers 0. */

QZAPI_EXPORT int32_t QZAPI_RTMB_Create(int32_t with_mutex);
QZAPI_EXPORT void QZAPI_RTMB_Destroy(int32_t buffer);
QZAPI_EXPORT int32_t QZAPI_RTMB_GetDataLen(int32_t buffer);
/* Answer the bytes moved. */
QZAPI_EXPORT int32_t QZAPI_RTMB_Read(int32_t buffer, void* data, int32_t size);
QZAPI_EXPORT int32_t QZAPI_RTMB_Write(int32_t buffer, const void* data, int32_t size);
QZAPI_EXPORT void QZAPI_RTMB_Reset(int32_t buffer);

/* ---- Timers on the engine's timer thread -------------------------------------
 * A timer is named by a positive id (0: not made); an unknown id answers 0. */

/* Runs on the timer thread: context, the timer's own number and the tick. */
typedef void (*QZAPI_TimerCallback_t)(void* context, int32_t number, uint32_t tick);
QZAPI_EXPORT int32_t QZAPI_TIMER_Create(int32_t number, QZAPI_TimerCallback_t callback,
                                        void* context);
QZAPI_EXPORT int32_t QZAPI_TIMER_SetCallback(int32_t timer, QZAPI_TimerCallback_t callback,
                                             void* context);
/* No callback of the timer runs after it answers. */
QZAPI_EXPORT int32_t QZAPI_TIMER_Destroy(int32_t timer);
/* count -1 fires for ever, n fires n times. */
QZAPI_EXPORT int32_t QZAPI_TIMER_Start(int32_t timer, uint32_t interval_ms, int32_t count);
QZAPI_EXPORT int32_t QZAPI_TIMER_Stop(int32_t timer);

/* ---- Registration store ------------------------------------------------------
 * Save and restore one key of the registration store (the folder tree of
 * key=value files the control registers in). Roots: 0 and 1 this user's
 * store (the machine store as root), 2 the machine store; any other is
 * refused. A sub-key is a relative path of names ("A\B" or "A/B"); an absolute
 * one, "." or "..", or an empty name is refused, and no link is followed.
 * Save writes a new file (never an existing one or through a link, mode
 * 0600); restore replaces the key's whole contents in one step, or changes
 * nothing. The ...At forms name the store's folder. */

/* 1 for "SeBackupPrivilege" or "SeRestorePrivilege" when this process may
 * write the store; nothing is ever raised. */
QZAPI_EXPORT int32_t QZAPI_EnablePrivilege(const char* name);
QZAPI_EXPORT int32_t QZAPI_SaveRegistryKey(int32_t root, const char* sub_key, const char* file);
QZAPI_EXPORT int32_t QZAPI_RestoreRegistryKey(int32_t root, const char* sub_key,
                                              const char* file);
QZAPI_EXPORT int32_t QZAPI_SaveRegistryKeyAt(const char* store, const char* sub_key,
                                             const char* file);
QZAPI_EXPORT int32_t QZAPI_RestoreRegistryKeyAt(const char* store, const char* sub_key,
                                                const char* file);

/* ---- Callback TCP server and client ---------------------------------------------
 * A TCP socket channel of the host's own, named by a positive id (0: not
 * made). The callback runs on the socket thread: type 0 accepted or
 * connected, 1 closed, 2 data received, 3 data sent, 4 error; the bytes (""
 * for 0, 1 and 4) are valid during the call only. It may send, but must not
 * destroy the server or client that calls it. */

typedef void (*QZAPI_TCPCallback_t)(int32_t type, int32_t socket, const char* data,
                                    int32_t length, void* user);
/* address null or "": 127.0.0.1; "0.0.0.0" all interfaces; port 0 any free
 * port; max_clients 0: 200. */
QZAPI_EXPORT int32_t QZAPI_CreateCmdTCPServer(QZAPI_TCPCallback_t callback, void* user,
                                              int32_t port, const char* address,
                                              int32_t max_clients);
/* The port the server listens on; 0 for an unknown id. */
QZAPI_EXPORT int32_t QZAPI_GetCmdTCPServerPort(int32_t server);
QZAPI_EXPORT int32_t QZAPI_DestroyCmdTCPServer(int32_t server);
/* 1 when the bytes were queued for the socket. */
QZAPI_EXPORT int32_t QZAPI_SendCmdTCPServer(int32_t server, int32_t socket, const char* data,
                                            int32_t length);
QZAPI_EXPORT int32_t QZAPI_CreateCmdTCPClient(QZAPI_TCPCallback_t callback, void* user,
                                              const char* host, int32_t port);
QZAPI_EXPORT int32_t QZAPI_DestroyCmdTCPClient(int32_t client);
QZAPI_EXPORT int32_t QZAPI_SendCmdTCPClient(int32_t client, int32_t socket, const char* data,
                                            int32_t length);

/* ---- Addresses (need no environment) ---------------------------------------- */

QZAPI_EXPORT int32_t QZAPI_GetPrivateAddressClass(const char* address);
/* The local address to show a peer ("" when none). */
QZAPI_EXPORT const char* QZAPI_ChooseLocalAddress(const char* peer);
QZAPI_EXPORT int32_t QZAPI_IsLocalAddress(const char* address);

#ifdef __cplusplus
}
#endif

#endif /* QZSIP_QZSIPAPI_H */
