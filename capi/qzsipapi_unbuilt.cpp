// Direct calls of the C interface whose answers the environment cannot give
// yet: a call's details, the sound card, conferences and video. Each does
// nothing and answers "not available" (-1 for numbers, "" for texts, 0 for
// done), with or without an environment, so no host mistakes it for a
// result.
#include "include/qzsip/qzsipapi.h"

extern "C" {

int32_t QZAPI_GetChanAudioCodec(int32_t) { return -1; }
int32_t QZAPI_SetChanAudioCodec(int32_t, int32_t) { return 0; }
int32_t QZAPI_SetChanAudioLevel(int32_t, float, float) { return 0; }
int32_t QZAPI_SetChanCallExtraSIPHeader(int32_t, const char*) { return 0; }
int32_t QZAPI_GetChanLastMsgCode(int32_t) { return -1; }
const char* QZAPI_GetChanLastMsgText(int32_t) { return ""; }
const char* QZAPI_GetChanAudioRecordFileName(int32_t) { return ""; }
const char* QZAPI_GetChanCallID(int32_t) { return ""; }
const char* QZAPI_GetChanCallFromTag(int32_t) { return ""; }
const char* QZAPI_GetChanCallToTag(int32_t) { return ""; }
const char* QZAPI_GetPeerSIPIPAddress(int32_t) { return ""; }
int32_t QZAPI_GetPeerSIPIPPort(int32_t) { return -1; }
const char* QZAPI_GetPeerRTPIPAddress(int32_t) { return ""; }
int32_t QZAPI_GetPeerRTPIPPort(int32_t) { return -1; }
const char* QZAPI_GetPeerSIPContactAddress(int32_t) { return ""; }

int32_t QZAPI_SetMicVolume(double) { return 0; }
double QZAPI_GetMicVolume(void) { return -1.0; }
int32_t QZAPI_SetSpeakerVolume(double) { return 0; }
double QZAPI_GetSpeakerVolume(void) { return -1.0; }
int32_t QZAPI_SetSpeakerMuteStatus(int32_t) { return 0; }
int32_t QZAPI_GetSpeakerMuteStatus(void) { return -1; }
int32_t QZAPI_PlayNumberTone(int32_t) { return 0; }
int32_t QZAPI_PlayLocalRingSound(void) { return 0; }
int32_t QZAPI_PlayRemoteRingSound(void) { return 0; }
int32_t QZAPI_PlayBusySound(void) { return 0; }
int32_t QZAPI_StopSound(void) { return 0; }
const char* QZAPI_GetMixerDeviceName(int32_t) { return ""; }
int32_t QZAPI_GetRenderDeviceCount(void) { return -1; }
const char* QZAPI_GetRenderDeviceName(int32_t) { return ""; }
int32_t QZAPI_IsRenderDevicePrimary(int32_t) { return 0; }
int32_t QZAPI_GetCaptureDeviceCount(void) { return -1; }
const char* QZAPI_GetCaptureDeviceName(int32_t) { return ""; }
int32_t QZAPI_IsCaptureDevicePrimary(int32_t) { return 0; }

int32_t QZAPI_CreateConf(void) { return 0; }
int32_t QZAPI_DestroyConf(int32_t) { return 0; }
int32_t QZAPI_SetChanInConf(int32_t, int32_t, int32_t) { return 0; }
int32_t QZAPI_GetConfIndex(int32_t) { return -1; }

int32_t QZAPI_SetVideoResolution(int32_t, int32_t) { return 0; }

} // extern "C"
