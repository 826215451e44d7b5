// The command-line functions of the C interface: each writes one line with
// the engine's writers (which refuse a value that could split a field or the
// line) and queues it on the environment's command client.
#include "api/netcmd_transport.h"
#include "api/netcmd_writers.h"
#include "capi/CQZAPIEnvWrapper.h"
#include "capi/capi_guard.h"

namespace QZAPI {
namespace {

// 1 when the line went to a connected command client.
template <typename Writer> int32_t Send(Writer&& writer) {
    // The writer is a lambda that refers to its caller's parameters by reference. That holds
    // because it runs inside this call and is not kept afterwards; queuing the lambda itself
    // instead of its line would leave dangling references. Anything it throws, such as a failed
    // allocation while the line is built, ends as 0 here.
    return Guarded<int32_t>(0, [&]() -> int32_t {
        // Tested before the writer runs, so without an environment or a connection no line is
        // built. A 0 from here therefore says nothing about whether the values would have been
        // accepted.
        if (GetGlobalEnvWrapper() == nullptr || !IsCmdClientConnected())
            return 0;
        const std::string line = writer();
        // An empty line is how a writer's refusal shows. The host gets the same 0 as for a missing
        // connection and cannot tell the two apart from the result.
        if (line.empty())
            return 0;
        // No outcome is read back, so the 1 that follows means the line was handed over, not that
        // the command was carried out.
        SendCmdLine(0, line);
        return 1;
    });
}

} // namespace
} // namespace QZAPI

using namespace QZAPI;

extern "C" {

// Calls

int32_t QZAPI_SendMake(int32_t ch, const char* caller, const char* callee) {
    // The lambda delays the formatting until Send has found a connection. The functions below
    // follow the same pattern: pick the writer, pass the arguments in its order and return Send's
    // 0 or 1.
    return Send([&] { return NetCmdMake(ch, caller, callee); });
}

// Functions with C linkage cannot be overloaded, so the longer form of QZAPI_SendMake needs a name
// of its own.
int32_t QZAPI_SendMakeEx(int32_t ch, const char* caller, const char* callee, const char* uri,
                         const char* contact, const char* authName, const char* authPassword,
                         const char* destIp, int32_t destPort) {
    return Send([&] {
        // Six neighbouring arguments are all texts, so the compiler would not notice two of them
        // swapped. Keep their order in step with the writer when changing either side.
        return NetCmdMakeEx(ch, caller, callee, uri, contact, authName, authPassword, destIp,
                            destPort);
    });
}

int32_t QZAPI_SendAnswer(int32_t ch) { return Send([&] { return NetCmdAnswer(ch); }); }
int32_t QZAPI_SendAccept(int32_t ch) { return Send([&] { return NetCmdAccept(ch); }); }
int32_t QZAPI_SendRing(int32_t ch) { return Send([&] { return NetCmdRing(ch); }); }
int32_t QZAPI_SendHold(int32_t ch) { return Send([&] { return NetCmdHold(ch); }); }

int32_t QZAPI_SendSessionProgress(int32_t ch, const char* file) {
    return Send([&] { return NetCmdSessionProgress(ch, file); });
}

// The 1 or 0 concerns the queued line. The channel's state is not looked at, so a hang-up for a
// channel without a call is still sent if the writer accepts the values.
int32_t QZAPI_SendHangUp(int32_t ch, int32_t code, const char* description) {
    return Send([&] { return NetCmdHangUp(ch, code, description); });
}

int32_t QZAPI_SendTransfer(int32_t ch, const char* target) {
    return Send([&] { return NetCmdTransfer(ch, target); });
}

// Two channel numbers travel in one command: ch is the one it is addressed to, and replaceCh
// follows the target as an ordinary argument. Both are plain integers, so a swap would compile.
int32_t QZAPI_SendTransferEx(int32_t ch, const char* target, int32_t replaceCh) {
    return Send([&] { return NetCmdTransferEx(ch, target, replaceCh); });
}

int32_t QZAPI_SendRedirect(int32_t ch, const char* target, int32_t code, const char* text) {
    // This writer takes the code as text, unlike NetCmdHangUp, which gets the number; 302 becomes
    // "302". The conversion is done inside the lambda so that an exception from it is caught by
    // Send, and the temporary string lives until the writer has returned.
    return Send([&] { return NetCmdRedirect(ch, target, std::to_string(code), text); });
}

// Audio of a channel

int32_t QZAPI_SendPlayAudio(int32_t ch, const char* file, int32_t maxDigit, const char* termStr,
                            int32_t maxTime, uint32_t beginByte) {
    // The limits go to the writer as the host gave them, with no range check at this level.
    // beginByte is unsigned, so a negative offset from the host would arrive as a very large one.
    return Send([&] { return NetCmdPlayAudio(ch, file, maxDigit, termStr, maxTime, beginByte); });
}

int32_t QZAPI_SendRecordAudio(int32_t ch, const char* file, int32_t maxDigit,
                              const char* termStr, int32_t maxTime, uint32_t beginByte) {
    return Send(
        [&] { return NetCmdRecordAudio(ch, file, maxDigit, termStr, maxTime, beginByte); });
}

int32_t QZAPI_SendRecordAudio2(int32_t ch, const char* file, int32_t maxDigit,
                               const char* termStr, int32_t maxTime, uint32_t beginByte) {
    // Same arguments as QZAPI_SendRecordAudio but another writer, so the two produce separate
    // commands. A change to the shared argument list has to be made in both, and in the conference
    // pair below.
    return Send(
        [&] { return NetCmdRecordAudio2(ch, file, maxDigit, termStr, maxTime, beginByte); });
}

int32_t QZAPI_SendAddAudio(int32_t ch, const char* file, uint32_t beginByte) {
    return Send([&] { return NetCmdAddAudio(ch, file, beginByte); });
}

int32_t QZAPI_SendClearAudio(int32_t ch) { return Send([&] { return NetCmdClearAudio(ch); }); }
int32_t QZAPI_SendStopAudio(int32_t ch) { return Send([&] { return NetCmdStopAudio(ch); }); }

// The result tells whether the request was sent. The audio status itself is not in it, so a host
// must not read the 1 as a status value.
int32_t QZAPI_SendGetAudioStatus(int32_t ch) {
    return Send([&] { return NetCmdGetAudioStatus(ch); });
}

int32_t QZAPI_SendSetAudioFormat(int32_t ch, int32_t code, int32_t sample, int32_t bits) {
    return Send([&] { return NetCmdSetAudioFormat(ch, code, sample, bits); });
}

// Audio of a conference room

int32_t QZAPI_SendConfPlayAudio(int32_t room, const char* file, int32_t maxDigit,
                                const char* termStr, int32_t maxTime, uint32_t beginByte) {
    // The first argument is a room number here, not a channel. Both are int32_t, so passing a
    // channel by mistake compiles and addresses whichever room has that number.
    return Send(
        [&] { return NetCmdConfPlayAudio(room, file, maxDigit, termStr, maxTime, beginByte); });
}

int32_t QZAPI_SendConfRecordAudio(int32_t room, const char* file, int32_t maxDigit,
                                  const char* termStr, int32_t maxTime, uint32_t beginByte) {
    return Send(
        [&] { return NetCmdConfRecordAudio(room, file, maxDigit, termStr, maxTime, beginByte); });
}

int32_t QZAPI_SendConfRecordAudio2(int32_t room, const char* file, int32_t maxDigit,
                                   const char* termStr, int32_t maxTime, uint32_t beginByte) {
    return Send([&] {
        return NetCmdConfRecordAudio2(room, file, maxDigit, termStr, maxTime, beginByte);
    });
}

int32_t QZAPI_SendConfAddAudio(int32_t room, const char* file, uint32_t beginByte) {
    return Send([&] { return NetCmdConfAddAudio(room, file, beginByte); });
}

int32_t QZAPI_SendConfClearAudio(int32_t room) {
    return Send([&] { return NetCmdConfClearAudio(room); });
}

int32_t QZAPI_SendConfStopAudio(int32_t room) {
    return Send([&] { return NetCmdConfStopAudio(room); });
}

int32_t QZAPI_SendGetConfAudioStatus(int32_t room) {
    return Send([&] { return NetCmdGetConfAudioStatus(room); });
}

int32_t QZAPI_SendConfSetAudioFormat(int32_t room, int32_t code, int32_t sample, int32_t bits) {
    return Send([&] { return NetCmdConfSetAudioFormat(room, code, sample, bits); });
}

// Music on hold and the local sound card

int32_t QZAPI_SendStartMusicOnHold(int32_t ch, const char* folder, int32_t randomOrder,
                                   int32_t maxTime) {
    // randomOrder stays an integer because the C interface uses int32_t for flags. It is not
    // reduced to 0 or 1 here; a 5 reaches the writer as 5.
    return Send([&] { return NetCmdStartMusicOnHold(ch, folder, randomOrder, maxTime); });
}

int32_t QZAPI_SendStopMusicOnHold(int32_t ch) {
    return Send([&] { return NetCmdStopMusicOnHold(ch); });
}

int32_t QZAPI_SendStartDXAudio(int32_t ch) { return Send([&] { return NetCmdStartDXAudio(ch); }); }
int32_t QZAPI_SendStopDXAudio(int32_t ch) { return Send([&] { return NetCmdStopDXAudio(ch); }); }
int32_t QZAPI_SendResetDXAudio(int32_t ch) { return Send([&] { return NetCmdResetDXAudio(ch); }); }

// Both volumes go out in one command, so a host that wants to change one of them still has to
// supply a value for the other.
int32_t QZAPI_SendSetDXAudioVolume(int32_t ch, int32_t speaker, int32_t microphone) {
    return Send([&] { return NetCmdSetDXAudioVolume(ch, speaker, microphone); });
}

// Fax

int32_t QZAPI_SendFax(int32_t ch, const char* file, const char* header, const char* footer) {
    return Send([&] { return NetCmdSendFax(ch, file, header, footer); });
}

// The "Send" in the name refers to the command line; the writer used is the one for receiving.
// QZAPI_SendFax above is its counterpart for sending.
int32_t QZAPI_SendReceiveFax(int32_t ch, const char* file, const char* header,
                             const char* footer) {
    return Send([&] { return NetCmdReceiveFax(ch, file, header, footer); });
}

int32_t QZAPI_SendGetFaxStatus(int32_t ch) { return Send([&] { return NetCmdGetFaxStatus(ch); }); }
int32_t QZAPI_SendClearFax(int32_t ch) { return Send([&] { return NetCmdClearFax(ch); }); }

int32_t QZAPI_SendAddFax(int32_t ch, const char* file) {
    return Send([&] { return NetCmdAddFax(ch, file); });
}

// Channel connections

int32_t QZAPI_SendDuplexConnect(int32_t ch1, int32_t ch2) {
    // Both numbers are passed in the caller's order. This layer neither sorts them nor checks that
    // they differ, so equal numbers are left to the writer to judge.
    return Send([&] { return NetCmdDuplexConnect(ch1, ch2); });
}

int32_t QZAPI_SendDuplexDisconnect(int32_t ch1, int32_t ch2) {
    return Send([&] { return NetCmdDuplexDisconnect(ch1, ch2); });
}

int32_t QZAPI_SendRTPDuplexConnect(int32_t ch1, int32_t ch2) {
    return Send([&] { return NetCmdRTPDuplexConnect(ch1, ch2); });
}

int32_t QZAPI_SendRTPDuplexDisconnect(int32_t ch1, int32_t ch2) {
    return Send([&] { return NetCmdRTPDuplexDisconnect(ch1, ch2); });
}

int32_t QZAPI_SendHalfConnect(int32_t ch1, int32_t ch2) {
    // The order of the two channels must be kept: unlike a duplex connection, a half connection is
    // not the same in both directions. The matching disconnect below passes them in the same
    // order.
    return Send([&] { return NetCmdHalfConnect(ch1, ch2); });
}

int32_t QZAPI_SendHalfDisconnect(int32_t ch1, int32_t ch2) {
    return Send([&] { return NetCmdHalfDisconnect(ch1, ch2); });
}

// DTMF, voice activity and tones

int32_t QZAPI_SendPlayDTMF(int32_t ch, const char* digits) {
    return Send([&] { return NetCmdPlayDTMF(ch, digits); });
}

int32_t QZAPI_SendEnableDTMF(int32_t ch, int32_t maxDigit, const char* termStr, int32_t maxTime) {
    // termStr sits between the two limits, as in the audio functions, so the three values share
    // one order across the interface.
    return Send([&] { return NetCmdEnableDTMF(ch, maxDigit, termStr, maxTime); });
}

int32_t QZAPI_SendDisableDTMF(int32_t ch) { return Send([&] { return NetCmdDisableDTMF(ch); }); }
int32_t QZAPI_SendEnableVAD(int32_t ch) { return Send([&] { return NetCmdEnableVAD(ch); }); }
int32_t QZAPI_SendDisableVAD(int32_t ch) { return Send([&] { return NetCmdDisableVAD(ch); }); }

int32_t QZAPI_SendClearToneList(int32_t ch) {
    return Send([&] { return NetCmdClearToneList(ch); });
}

int32_t QZAPI_SendStartToneDetection(int32_t ch) {
    return Send([&] { return NetCmdStartToneDetection(ch); });
}

int32_t QZAPI_SendStopToneDetection(int32_t ch) {
    return Send([&] { return NetCmdStopToneDetection(ch); });
}

int32_t QZAPI_SendAddTone(int32_t ch, int32_t frequency, int32_t maxTime) {
    // Adds one frequency per call, so a host that needs several tones calls this once for each.
    return Send([&] { return NetCmdAddTone(ch, frequency, maxTime); });
}

// Status, channel ranges and conferences

int32_t QZAPI_SendGetStatus(int32_t ch) { return Send([&] { return NetCmdGetStatus(ch); }); }

// Asks over the command connection and returns whether the question was sent. QZAPI_GetChanStatus,
// by contrast, reads the state from the environment directly and needs no connection.
int32_t QZAPI_SendGetChanStatus(int32_t ch) {
    return Send([&] { return NetCmdGetChanStatus(ch); });
}

int32_t QZAPI_SendSetChanStatus(int32_t ch, int32_t status) {
    return Send([&] { return NetCmdSetChanStatus(ch, status); });
}

// The number is an account, not a channel, although it has the same type as in the neighbouring
// status requests.
int32_t QZAPI_SendGetRegStatus(int32_t account) {
    return Send([&] { return NetCmdGetRegStatus(account); });
}

int32_t QZAPI_SendHandle(int32_t begin, int32_t end) {
    // The bounds are passed on unsorted and unchecked, so begin greater than end is not caught at
    // this level.
    return Send([&] { return NetCmdHandle(begin, end); });
}

int32_t QZAPI_SendStartConference(int32_t room) {
    return Send([&] { return NetCmdStartConference(room); });
}

int32_t QZAPI_SendStopConference(int32_t room) {
    return Send([&] { return NetCmdStopConference(room); });
}

// The room comes first and the channel second, the reverse of the habit of leading with ch. One
// function covers both directions, with add passed through unchanged as the selector.
int32_t QZAPI_SendSetChanInConference(int32_t room, int32_t ch, int32_t add) {
    return Send([&] { return NetCmdSetChanInConference(room, ch, add); });
}

// Video

int32_t QZAPI_SendPlayAndRecordVideo(int32_t ch, const char* inFile, const char* outFile) {
    return Send([&] { return NetCmdPlayAndRecordVideo(ch, inFile, outFile); });
}

// flag reaches the writer unchanged; no value of it is given a meaning here.
int32_t QZAPI_SendStopVideo(int32_t ch, int32_t flag) {
    return Send([&] { return NetCmdStopVideo(ch, flag); });
}

} // extern "C"
