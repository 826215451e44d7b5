// Executors of the audio commands: play, record, the play list, the audio
// format and status, and music on hold, for a channel (CH: the channel) or a
// conference room (the Conf forms, CH: the room index).
//
// Every one of them works on an audio control: the channel's, or that of the
// room's audio application. The media engine's audio control is not part of
// this build yet, so no channel and no room has one, and each command answers
// that its target is missing.
#include "api/netcmd_executors.h"

namespace QZAPI {

void ExecAudio(const NetCmdRequest& r) { AnswerError(r.ch, kReasonNoTarget); }

} // namespace QZAPI
