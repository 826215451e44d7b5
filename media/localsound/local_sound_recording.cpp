#include "media/localsound/CQZSIPSoundApp.h"

namespace QZSIPAPI {

// Recordings of local calls come with the WAV writer.
void CQZSIPSoundApp::OpenRecording(Attached&) {}
void CQZSIPSoundApp::CloseRecording(Attached&) {}
void CQZSIPSoundApp::WriteRecording(Attached&, const int16_t*, int32_t) {}

}  // namespace QZSIPAPI
