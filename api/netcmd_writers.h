#pragma once
// The command-line writers: one function per command of the text command
// protocol. Each answers the finished line with its line feed, ready for the
// command client, or "" when nothing is to be sent: a value that holds "|",
// CR, LF or NUL, or a line longer than 1023 characters, is refused with one
// level-1 log line (see NetCmdLineBuilder), and a few forms are not written
// for some channel numbers (noted below). "ch" is the global channel number
// unless noted.

#include <cstdint>
#include <string>

#include "api/NetCmdLineBuilder.h"

namespace QZAPI {

// Calls
std::string NetCmdMake(int32_t ch, NetCmdText caller, NetCmdText callee);  // Caller only when given
// Caller, URI, Contact, AuthName, AuthPassword and DestIP only when given;
// DestPort only when not 0.
std::string NetCmdMakeEx(int32_t ch, NetCmdText caller, NetCmdText callee, NetCmdText uri,
                         NetCmdText contact, NetCmdText authName, NetCmdText authPassword,
                         NetCmdText destIp, int32_t destPort);
std::string NetCmdAnswer(int32_t ch);
std::string NetCmdAccept(int32_t ch);
std::string NetCmdRing(int32_t ch);
std::string NetCmdHold(int32_t ch);
std::string NetCmdSessionProgress(int32_t ch, NetCmdText file);  // File only when given
std::string NetCmdHangUp(int32_t ch, int32_t code, NetCmdText desc);
std::string NetCmdTransfer(int32_t ch, NetCmdText callee);
// replaceCh: the channel whose call takes the transferred call's place.
std::string NetCmdTransferEx(int32_t ch, NetCmdText callee, int32_t replaceCh);
std::string NetCmdRedirect(int32_t ch, NetCmdText callee, NetCmdText respCode, NetCmdText respText);

// Audio of a channel (TermStr only when given)
std::string NetCmdPlayAudio(int32_t ch, NetCmdText file, int32_t maxDigit, NetCmdText termStr,
                            int32_t maxTime, uint32_t beginByte);
std::string NetCmdRecordAudio(int32_t ch, NetCmdText file, int32_t maxDigit, NetCmdText termStr,
                              int32_t maxTime, uint32_t beginByte);
std::string NetCmdRecordAudio2(int32_t ch, NetCmdText file, int32_t maxDigit, NetCmdText termStr,
                               int32_t maxTime, uint32_t beginByte);
std::string NetCmdAddAudio(int32_t ch, NetCmdText file, uint32_t beginByte);
std::string NetCmdClearAudio(int32_t ch);
std::string NetCmdStopAudio(int32_t ch);
std::string NetCmdGetAudioStatus(int32_t ch);
std::string NetCmdSetAudioFormat(int32_t ch, int32_t code, int32_t sample, int32_t bit);

// Audio of a conference room (room: the room index, written as CH)
std::string NetCmdConfPlayAudio(int32_t room, NetCmdText file, int32_t maxDigit,
                                NetCmdText termStr, int32_t maxTime, uint32_t beginByte);
std::string NetCmdConfRecordAudio(int32_t room, NetCmdText file, int32_t maxDigit,
                                  NetCmdText termStr, int32_t maxTime, uint32_t beginByte);
std::string NetCmdConfRecordAudio2(int32_t room, NetCmdText file, int32_t maxDigit,
                                   NetCmdText termStr, int32_t maxTime, uint32_t beginByte);
std::string NetCmdConfAddAudio(int32_t room, NetCmdText file, uint32_t beginByte);
std::string NetCmdConfClearAudio(int32_t room);
std::string NetCmdConfStopAudio(int32_t room);
std::string NetCmdGetConfAudioStatus(int32_t room);
std::string NetCmdConfSetAudioFormat(int32_t room, int32_t code, int32_t sample, int32_t bit);

// Music on hold (folder: the folder of the music files)
std::string NetCmdStartMusicOnHold(int32_t ch, NetCmdText folder, int32_t random, int32_t maxTime);
std::string NetCmdStopMusicOnHold(int32_t ch);

// Local sound card
std::string NetCmdStartDXAudio(int32_t ch);
std::string NetCmdStopDXAudio(int32_t ch);
std::string NetCmdResetDXAudio(int32_t ch);
std::string NetCmdSetDXAudioVolume(int32_t ch, int32_t speaker, int32_t microphone);

// Fax
std::string NetCmdSendFax(int32_t ch, NetCmdText file, NetCmdText header, NetCmdText footer);
std::string NetCmdReceiveFax(int32_t ch, NetCmdText file, NetCmdText header, NetCmdText footer);
std::string NetCmdGetFaxStatus(int32_t ch);
std::string NetCmdClearFax(int32_t ch);
std::string NetCmdAddFax(int32_t ch, NetCmdText file);

// Channel connections. The duplex forms write both channels, or the one that
// is not -1 alone as CH1, and nothing when both are negative; the half forms
// are written only when both channels are 0 or more.
std::string NetCmdDuplexConnect(int32_t ch1, int32_t ch2);
std::string NetCmdDuplexDisconnect(int32_t ch1, int32_t ch2);
std::string NetCmdRTPDuplexConnect(int32_t ch1, int32_t ch2);
std::string NetCmdRTPDuplexDisconnect(int32_t ch1, int32_t ch2);
std::string NetCmdHalfConnect(int32_t ch1, int32_t ch2);
std::string NetCmdHalfDisconnect(int32_t ch1, int32_t ch2);

// DTMF, voice activity and tones (TermStr only when given)
std::string NetCmdPlayDTMF(int32_t ch, NetCmdText digits);
std::string NetCmdEnableDTMF(int32_t ch, int32_t maxDigit, NetCmdText termStr, int32_t maxTime);
std::string NetCmdDisableDTMF(int32_t ch);
std::string NetCmdEnableVAD(int32_t ch);
std::string NetCmdDisableVAD(int32_t ch);
std::string NetCmdClearToneList(int32_t ch);
std::string NetCmdStartToneDetection(int32_t ch);
std::string NetCmdStopToneDetection(int32_t ch);
std::string NetCmdAddTone(int32_t ch, int32_t freq, int32_t maxTime);

// Status and channel ranges
std::string NetCmdGetStatus(int32_t ch);  // a negative channel asks for all channels
std::string NetCmdGetChanStatus(int32_t ch);
std::string NetCmdSetChanStatus(int32_t ch, int32_t status);
std::string NetCmdGetRegStatus(int32_t account);  // the SIP account index, written as CH
std::string NetCmdHandle(int32_t begin, int32_t end);

// Conferences (add: 0 leave, 1 join, 2 listen only)
std::string NetCmdStartConference(int32_t conf);
std::string NetCmdStopConference(int32_t conf);
std::string NetCmdSetChanInConference(int32_t conf, int32_t ch, int32_t add);

// Video
std::string NetCmdPlayAndRecordVideo(int32_t ch, NetCmdText in, NetCmdText out);
std::string NetCmdStopVideo(int32_t ch, int32_t flag);

}  // namespace QZAPI
