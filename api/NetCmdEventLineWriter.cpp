// Each operation names the free writer with QZAPI:: so that it does not
// call itself.
#include "api/NetCmdEventLineWriter.h"

#include "api/netcmd_events.h"
#include "api/netcmd_transport.h"

namespace QZAPI {

void NetCmdEventLineWriter::SendEvent_Connected(int32_t channel) {
    // Inside the class the unqualified name finds the member before the free function. With the
    // same signature that compiles and recurses without end, so the compiler gives no help if the
    // qualifier is lost.
    QZAPI::SendEvent_Connected(channel);
}

// This object keeps no count or flag: a hold and its release are tied together only by state
// behind the two free functions, which every instance shares.
void NetCmdEventLineWriter::HoldWakes() { HoldEventLineWakes(); }

void NetCmdEventLineWriter::ReleaseWakes() { ReleaseEventLineWakes(); }

void NetCmdEventLineWriter::SendEvent_Dialing(int32_t channel, const char* caller,
                                              const char* callee) {
    // The text pointers go on as they came, without a copy or a null check here, so the caller
    // keeps the strings alive until the call returns.
    QZAPI::SendEvent_Dialing(channel, caller, callee);
}

void NetCmdEventLineWriter::SendEvent_Ringing(int32_t channel) {
    QZAPI::SendEvent_Ringing(channel);
}

void NetCmdEventLineWriter::SendEvent_SessionProgress(int32_t channel) {
    QZAPI::SendEvent_SessionProgress(channel);
}

void NetCmdEventLineWriter::SendEvent_Offered(int32_t channel, const char* caller,
                                              const char* callee, const char* destAddr,
                                              const char* viaAddr, const char* ip, uint16_t port) {
    // Five neighbouring arguments are of type const char*, so two swapped ones would still compile
    // and put a value under the wrong field. Keep the order equal in the interface, here and in
    // the free writer.
    QZAPI::SendEvent_Offered(channel, caller, callee, destAddr, viaAddr, ip, port);
}

void NetCmdEventLineWriter::SendEvent_Idle(int32_t channel, int32_t code, const char* text) {
    // The code comes before its text, as in SendEvent_MessageTextDelivered.
    QZAPI::SendEvent_Idle(channel, code, text);
}

void NetCmdEventLineWriter::SendEvent_Holding(int32_t channel, int32_t status) {
    QZAPI::SendEvent_Holding(channel, status);
}

void NetCmdEventLineWriter::SendEvent_Transfering(int32_t channel, const char* callee,
                                                  const char* callId, const char* fromTag,
                                                  const char* toTag) {
    // The first text is the callee; unlike the dialing event there is no caller, and the three
    // texts after it name the call.
    QZAPI::SendEvent_Transfering(channel, callee, callId, fromTag, toTag);
}

void NetCmdEventLineWriter::SendEvent_AudioPlayDone(int32_t dspKind, int32_t channel,
                                                    int32_t reason, const char* digits) {
    // dspKind stands before the channel in the audio play, record and status events. Both are
    // int32_t, so passing the channel first, as the other calls do, would go unnoticed by the
    // compiler.
    QZAPI::SendEvent_AudioPlayDone(dspKind, channel, reason, digits);
}

void NetCmdEventLineWriter::SendEvent_AudioRecordDone(int32_t dspKind, int32_t channel,
                                                      int32_t reason, const char* digits) {
    // The parameter types match those of SendEvent_AudioPlayDone, so forwarding to the wrong one
    // of the two would compile and report a recording as a playback.
    QZAPI::SendEvent_AudioRecordDone(dspKind, channel, reason, digits);
}

void NetCmdEventLineWriter::SendEvent_AudioStatus(int32_t dspKind, int32_t channel,
                                                  int32_t resource, int32_t status,
                                                  uint32_t bytesDone) {
    QZAPI::SendEvent_AudioStatus(dspKind, channel, resource, status, bytesDone);
}

void NetCmdEventLineWriter::SendEvent_DTMFDone(int32_t channel, int32_t reason,
                                               const char* digits) {
    // There is no dspKind here, so the channel is the first argument again.
    QZAPI::SendEvent_DTMFDone(channel, reason, digits);
}

void NetCmdEventLineWriter::SendEvent_DTMFKeyDown(int32_t channel, int32_t key, uint32_t ticks) {
    // No clock is read on the way: ticks is the value the caller supplied, for key down and key up
    // alike.
    QZAPI::SendEvent_DTMFKeyDown(channel, key, ticks);
}

void NetCmdEventLineWriter::SendEvent_DTMFKeyUp(int32_t channel, int32_t key, uint32_t ticks) {
    QZAPI::SendEvent_DTMFKeyUp(channel, key, ticks);
}

void NetCmdEventLineWriter::SendEvent_ToneDetected(int32_t channel, int32_t frequency) {
    QZAPI::SendEvent_ToneDetected(channel, frequency);
}

void NetCmdEventLineWriter::SendEvent_FaxDone(int32_t channel, int32_t pages, int32_t error,
                                              bool remoteFax, const char* faxId) {
    // error and remoteFax convert to each other silently, so their order needs the same care as
    // that of the texts.
    QZAPI::SendEvent_FaxDone(channel, pages, error, remoteFax, faxId);
}

void NetCmdEventLineWriter::SendEvent_DXAudioStatus(int32_t channel, int32_t status,
                                                    const char* file) {
    QZAPI::SendEvent_DXAudioStatus(channel, status, file);
}

void NetCmdEventLineWriter::SendEvent_RegStatus(int32_t account, int32_t status, int32_t regTime) {
    // The first number is an account, not a channel, and must not be mixed up with one when the
    // line is routed.
    QZAPI::SendEvent_RegStatus(account, status, regTime);
}

void NetCmdEventLineWriter::SendEvent_SubscribeStatus(int32_t account, int32_t status,
                                                      int32_t regTime) {
    QZAPI::SendEvent_SubscribeStatus(account, status, regTime);
}

void NetCmdEventLineWriter::SendEvent_MessageTextDelivered(int32_t channel, int32_t code,
                                                           const char* text) {
    QZAPI::SendEvent_MessageTextDelivered(channel, code, text);
}

void NetCmdEventLineWriter::SendEvent_NotifySMS(const char* msgWaiting, const char* msgAccount,
                                                const char* voiceMsg) {
    // No channel or account number is passed, so the free writer has only these three texts to
    // work from and must settle the routing itself.
    QZAPI::SendEvent_NotifySMS(msgWaiting, msgAccount, voiceMsg);
}

} // namespace QZAPI
