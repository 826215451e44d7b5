// The command methods: each writes one command line through the writers,
// which refuse values that could split a field or the line.
#include "api/netcmd_writers.h"
#include "control/CQZSIPAPICtrl.h"
#include "control/CQZSIPCtrlEnv.h"

namespace QZAPI {

// Calls

void CQZSIPAPICtrl::SendMake(int32_t ChanID, std::string_view sCallee, std::string_view sCaller) {
    // The order changes here: this method takes the callee first, while the writer takes the
    // caller first. Both are string_views, so the compiler would not notice a mix-up.
    SendLine(ChanID, NetCmdMake(ChanID, sCaller, sCallee));
}

void CQZSIPAPICtrl::SendMakeEx(int32_t ChanID, std::string_view FromID, std::string_view ToID,
                               std::string_view URI, std::string_view ContactAddr) {
    // The writer's last four values have no parameter in this method, so they are fixed as three
    // empty texts and 0.
    SendLine(ChanID, NetCmdMakeEx(ChanID, FromID, ToID, URI, ContactAddr, "", "", "", 0));
}

void CQZSIPAPICtrl::SendAnswer(int32_t ChanID) { SendLine(ChanID, NetCmdAnswer(ChanID)); }

// A plain hang-up is SendHangUp with code 0 and no description, so both methods share one writer.
void CQZSIPAPICtrl::SendHungUp(int32_t ChanID) { SendHangUp(ChanID, 0, ""); }

void CQZSIPAPICtrl::SendHangUp(int32_t ChanID, int32_t Code, std::string_view Desc) {
    SendLine(ChanID, NetCmdHangUp(ChanID, Code, Desc));
}

void CQZSIPAPICtrl::SendHold(int32_t ChanID) { SendLine(ChanID, NetCmdHold(ChanID)); }

void CQZSIPAPICtrl::SendTransfer(int32_t ChanID, std::string_view sTransferTo) {
    SendLine(ChanID, NetCmdTransfer(ChanID, sTransferTo));
}

void CQZSIPAPICtrl::SendTransferEx(int32_t ChanID, std::string_view sTransferTo,
                                   int32_t ReplaceChanID) {
    // The line is queued under ChanID, the channel being transferred. ReplaceChanID travels only
    // as a value inside it.
    SendLine(ChanID, NetCmdTransferEx(ChanID, sTransferTo, ReplaceChanID));
}

void CQZSIPAPICtrl::SendRedirect(int32_t ChanID, std::string_view RedirectTo, int32_t RespCode,
                                 std::string_view RespText) {
    // The writer takes the response code as text, so 302 is passed as "302". The number is not
    // checked against a range here.
    SendLine(ChanID, NetCmdRedirect(ChanID, RedirectTo, std::to_string(RespCode), RespText));
}

// Status and channel ranges

void CQZSIPAPICtrl::SendHandle(int32_t ChanID1, int32_t ChanID2) {
    // A command for two channels is queued under the first one, and the second appears only in the
    // line. Swapping the arguments would change both the queueing and the line.
    SendLine(ChanID1, NetCmdHandle(ChanID1, ChanID2));
}

void CQZSIPAPICtrl::SendGetStatus(int32_t ChanID) { SendLine(ChanID, NetCmdGetStatus(ChanID)); }

void CQZSIPAPICtrl::SendGetRegStatus(int32_t SIPAccID) {
    // There is no channel in this request, so the account id takes the channel's place in SendLine
    // as well as in the line.
    SendLine(SIPAccID, NetCmdGetRegStatus(SIPAccID));
}

void CQZSIPAPICtrl::SendSetChanStatus(int32_t ChanID, int32_t StatusCode) {
    // StatusCode is passed on unchecked, and the method answers nothing, so the host is not told
    // here whether the line was refused.
    SendLine(ChanID, NetCmdSetChanStatus(ChanID, StatusCode));
}

void CQZSIPAPICtrl::SendGetChanStatus(int32_t ChanID) {
    SendLine(ChanID, NetCmdGetChanStatus(ChanID));
}

// DTMF, tones and voice activity

void CQZSIPAPICtrl::SendPlayDTMFStr(int32_t ChanID, std::string_view DTMFStr) {
    // The digits go to the writer as one text. If it refuses them it returns an empty line, which
    // SendLine drops, so no part of the string is sent.
    SendLine(ChanID, NetCmdPlayDTMF(ChanID, DTMFStr));
}

void CQZSIPAPICtrl::SendEnableDTMF(int32_t ChanID) {
    // The three values after the channel are fixed, as this method gives the host no way to choose
    // them.
    SendLine(ChanID, NetCmdEnableDTMF(ChanID, 0, "", 0));
}

void CQZSIPAPICtrl::SendDisableDTMF(int32_t ChanID) {
    SendLine(ChanID, NetCmdDisableDTMF(ChanID));
}

void CQZSIPAPICtrl::SendClearToneList(int32_t ChanID) {
    SendLine(ChanID, NetCmdClearToneList(ChanID));
}

void CQZSIPAPICtrl::SendAddTone(int32_t ChanID, int32_t Freq, int32_t Duration) {
    // Each call writes a line for one tone, so several tones need several calls. Freq and Duration
    // go on as given.
    SendLine(ChanID, NetCmdAddTone(ChanID, Freq, Duration));
}

void CQZSIPAPICtrl::SendStartToneDetection(int32_t ChanID) {
    SendLine(ChanID, NetCmdStartToneDetection(ChanID));
}

void CQZSIPAPICtrl::SendStopToneDetection(int32_t ChanID) {
    SendLine(ChanID, NetCmdStopToneDetection(ChanID));
}

void CQZSIPAPICtrl::SendEnableVAD(int32_t ChanID) { SendLine(ChanID, NetCmdEnableVAD(ChanID)); }

void CQZSIPAPICtrl::SendDisableVAD(int32_t ChanID) { SendLine(ChanID, NetCmdDisableVAD(ChanID)); }

// Channel connections

void CQZSIPAPICtrl::SendDuplexConnect(int32_t ChanID1, int32_t ChanID2) {
    // One line covers both channels, so the host does not repeat the call with the ids exchanged.
    SendLine(ChanID1, NetCmdDuplexConnect(ChanID1, ChanID2));
}

void CQZSIPAPICtrl::SendDuplexDisconnect(int32_t ChanID1, int32_t ChanID2) {
    SendLine(ChanID1, NetCmdDuplexDisconnect(ChanID1, ChanID2));
}

void CQZSIPAPICtrl::SendHalfConnect(int32_t ChanID1, int32_t ChanID2) {
    // The ids keep the caller's order in the line, and ChanID1 is also the channel it is queued
    // under.
    SendLine(ChanID1, NetCmdHalfConnect(ChanID1, ChanID2));
}

void CQZSIPAPICtrl::SendHalfDisconnect(int32_t ChanID1, int32_t ChanID2) {
    SendLine(ChanID1, NetCmdHalfDisconnect(ChanID1, ChanID2));
}

void CQZSIPAPICtrl::SendRTPDuplexConnect(int32_t ChanID1, int32_t ChanID2) {
    // This has its own writer, separate from SendDuplexConnect, so a connection made here is meant
    // to be undone with SendRTPDuplexDisconnect.
    SendLine(ChanID1, NetCmdRTPDuplexConnect(ChanID1, ChanID2));
}

void CQZSIPAPICtrl::SendRTPDuplexDisconnect(int32_t ChanID1, int32_t ChanID2) {
    SendLine(ChanID1, NetCmdRTPDuplexDisconnect(ChanID1, ChanID2));
}

// Audio of a channel

void CQZSIPAPICtrl::SendPlayAudio(int32_t ChanID, std::string_view AudioFileName,
                                  int32_t MaxDigits, std::string_view TermStr, int32_t TimeOut) {
    // The short form is the extended one with a byte offset of 0, so a change to how playing is
    // written belongs in SendPlayAudioEx alone.
    SendPlayAudioEx(ChanID, AudioFileName, MaxDigits, TermStr, TimeOut, 0);
}

void CQZSIPAPICtrl::SendPlayAudioEx(int32_t ChanID, std::string_view AudioFileName,
                                    int32_t MaxDigits, std::string_view TermStr, int32_t TimeOut,
                                    int32_t ByteOffset) {
    // The writer takes the offset unsigned. Values from 0 up are unchanged, while -1 would arrive
    // as 4294967295.
    SendLine(ChanID, NetCmdPlayAudio(ChanID, AudioFileName, MaxDigits, TermStr, TimeOut,
                                     static_cast<uint32_t>(ByteOffset)));
}

void CQZSIPAPICtrl::SendRecordAudio(int32_t ChanID, std::string_view AudioFileName,
                                    int32_t MaxDigits, std::string_view TermStr, int32_t TimeOut) {
    // As with playing, the short form adds only an offset of 0 and leaves the writing to
    // SendRecordAudioEx.
    SendRecordAudioEx(ChanID, AudioFileName, MaxDigits, TermStr, TimeOut, 0);
}

void CQZSIPAPICtrl::SendRecordAudioEx(int32_t ChanID, std::string_view AudioFileName,
                                      int32_t MaxDigits, std::string_view TermStr,
                                      int32_t TimeOut, int32_t ByteOffset) {
    SendLine(ChanID, NetCmdRecordAudio(ChanID, AudioFileName, MaxDigits, TermStr, TimeOut,
                                       static_cast<uint32_t>(ByteOffset)));
}

void CQZSIPAPICtrl::SendRecordAudio2(int32_t ChanID, std::string_view AudioFileName,
                                     int32_t MaxDigit, std::string_view TermStr, int32_t TimeOut,
                                     int32_t StartByte) {
    // The arguments match those of SendRecordAudioEx, but the line comes from a different writer,
    // so the two methods cannot be merged without changing what is sent.
    SendLine(ChanID, NetCmdRecordAudio2(ChanID, AudioFileName, MaxDigit, TermStr, TimeOut,
                                        static_cast<uint32_t>(StartByte)));
}

void CQZSIPAPICtrl::SendAddAudio(int32_t ChanID, std::string_view AudioFileName) {
    // Adding without an offset means offset 0, passed through the extended form so that the cast
    // stays in one place.
    SendAddAudioEx(ChanID, AudioFileName, 0);
}

void CQZSIPAPICtrl::SendAddAudioEx(int32_t ChanID, std::string_view AudioFileName,
                                   int32_t ByteOffset) {
    SendLine(ChanID, NetCmdAddAudio(ChanID, AudioFileName, static_cast<uint32_t>(ByteOffset)));
}

void CQZSIPAPICtrl::SendClearAudio(int32_t ChanID) { SendLine(ChanID, NetCmdClearAudio(ChanID)); }

void CQZSIPAPICtrl::SendStopAudio(int32_t ChanID) { SendLine(ChanID, NetCmdStopAudio(ChanID)); }

void CQZSIPAPICtrl::SendGetAudioStatus(int32_t ChanID) {
    SendLine(ChanID, NetCmdGetAudioStatus(ChanID));
}

void CQZSIPAPICtrl::SendSetAudioFormat(int32_t ChanID, int32_t AudioCode, int32_t AudioSample,
                                       int32_t AudioBit) {
    // Code, sample and bit values are passed in this order without a check. All are int32_t, so a
    // swapped pair would still compile.
    SendLine(ChanID, NetCmdSetAudioFormat(ChanID, AudioCode, AudioSample, AudioBit));
}

void CQZSIPAPICtrl::SendStartMusicOnHold(int32_t ChanID, std::string_view MusicFolder,
                                         int32_t RandomOrder, int32_t MaxTime) {
    // RandomOrder and MaxTime stay plain numbers and are not turned into flags or limited here.
    SendLine(ChanID, NetCmdStartMusicOnHold(ChanID, MusicFolder, RandomOrder, MaxTime));
}

void CQZSIPAPICtrl::SendStopMusicOnHold(int32_t ChanID) {
    SendLine(ChanID, NetCmdStopMusicOnHold(ChanID));
}

// Local sound card

void CQZSIPAPICtrl::SendStartDXAudio(int32_t ChanID) {
    SendLine(ChanID, NetCmdStartDXAudio(ChanID));
}

void CQZSIPAPICtrl::SendStopDXAudio(int32_t ChanID) { SendLine(ChanID, NetCmdStopDXAudio(ChanID)); }

void CQZSIPAPICtrl::SendResetDXAudio(int32_t ChanID) {
    // SendLine would cope without an environment, but the volume calls below use m_pEnv directly,
    // so the test has to come first.
    if (!m_pEnv)
        return;
    // The sound card is reset: its mixer controls are opened afresh.
    m_pEnv->CloseMicVolumeCtrl();
    // Both controls are closed before the line is handed over and opened again only afterwards, so
    // neither is held open across SendLine.
    m_pEnv->CloseSpeakerVolumeCtrl();
    SendLine(ChanID, NetCmdResetDXAudio(ChanID));
    // The controls are opened again even when SendLine dropped an empty line, so each close above
    // has its matching open.
    m_pEnv->OpenMicVolumeCtrl();
    m_pEnv->OpenSpeakerVolumeCtrl();
}

// Conferences

void CQZSIPAPICtrl::SendStartConference(int32_t ConfID) {
    // For conference commands the conference id takes the channel argument of SendLine, so it
    // shares one number range with the channels there.
    SendLine(ConfID, NetCmdStartConference(ConfID));
}

void CQZSIPAPICtrl::SendStopConference(int32_t ConfID) {
    SendLine(ConfID, NetCmdStopConference(ConfID));
}

void CQZSIPAPICtrl::SendSetChanInConference(int32_t ConfID, int32_t ChanID, int32_t AddIn) {
    // Unlike the other conference methods, this one is queued under the channel: for conference 1
    // and channel 7 the line goes under 7, and the 1 appears only inside it.
    SendLine(ChanID, NetCmdSetChanInConference(ConfID, ChanID, AddIn));
}

void CQZSIPAPICtrl::SendConfPlayAudio(int32_t ConfID, std::string_view AudioFileName,
                                      int32_t MaxDigit, std::string_view TermStr, int32_t TimeOut,
                                      int32_t StartByte) {
    // StartByte is signed in the interface and unsigned for the writer, so the cast is written
    // out. Values from 0 up pass unchanged.
    SendLine(ConfID, NetCmdConfPlayAudio(ConfID, AudioFileName, MaxDigit, TermStr, TimeOut,
                                         static_cast<uint32_t>(StartByte)));
}

void CQZSIPAPICtrl::SendConfRecordAudio(int32_t ConfID, std::string_view AudioFileName,
                                        int32_t MaxDigit, std::string_view TermStr,
                                        int32_t TimeOut, int32_t StartByte) {
    // This mirrors SendConfPlayAudio argument for argument, and only the writer differs, so a
    // change to the shared parameters has to be made in both.
    SendLine(ConfID, NetCmdConfRecordAudio(ConfID, AudioFileName, MaxDigit, TermStr, TimeOut,
                                           static_cast<uint32_t>(StartByte)));
}

void CQZSIPAPICtrl::SendConfAddAudio(int32_t ConfID, std::string_view AudioFileName,
                                     int32_t StartByte) {
    // There is no short form without StartByte for conferences, so a host that wants the beginning
    // of the file passes 0 itself.
    SendLine(ConfID,
             NetCmdConfAddAudio(ConfID, AudioFileName, static_cast<uint32_t>(StartByte)));
}

void CQZSIPAPICtrl::SendConfClearAudio(int32_t ConfID) {
    SendLine(ConfID, NetCmdConfClearAudio(ConfID));
}

void CQZSIPAPICtrl::SendConfStopAudio(int32_t ConfID) {
    SendLine(ConfID, NetCmdConfStopAudio(ConfID));
}

void CQZSIPAPICtrl::SendGetConfAudioStatus(int32_t ConfID) {
    // The method returns nothing itself: it only queues the request, so a host cannot read the
    // status from this call.
    SendLine(ConfID, NetCmdGetConfAudioStatus(ConfID));
}

void CQZSIPAPICtrl::SendConfSetAudioFormat(int32_t ConfIndex, int32_t AudioCode,
                                           int32_t SampleRate, int32_t Bits) {
    // ConfIndex is used just as ConfID is in the methods above, both to queue the line and as its
    // first value.
    SendLine(ConfIndex, NetCmdConfSetAudioFormat(ConfIndex, AudioCode, SampleRate, Bits));
}

} // namespace QZAPI
