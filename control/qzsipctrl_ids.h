#pragma once
// The identifiers and names under which the control module registers.
#include "control/automation/qzcom.h"

namespace QZAPI {

inline constexpr QZGuid kCLSID_QZSIPAPICtrl{
    0x8945C9E9, 0x3B85, 0x40C8, {0x85, 0x50, 0x44, 0xA2, 0x12, 0x01, 0x97, 0x35}};
inline constexpr QZGuid kCLSID_QZSIPAPIPropPage{
    0x407BF2A8, 0xE241, 0x4E76, {0xAE, 0x8C, 0x38, 0x86, 0xC7, 0xE3, 0x37, 0x04}};
inline constexpr QZGuid kLIBID_QZSIPCTRLLib{
    0x7B661C59, 0xA983, 0x41B3, {0xA9, 0x10, 0x7A, 0xCC, 0x72, 0xEB, 0xB8, 0xCD}};
inline constexpr QZGuid kDIID_DQZSIPAPI{
    0x7817B4BD, 0x1F9A, 0x4D28, {0xB0, 0xE8, 0x8C, 0xBD, 0xED, 0x3C, 0xAD, 0xC6}};
inline constexpr QZGuid kDIID_DQZSIPAPIEvents{
    0xDF6051FB, 0x3766, 0x434B, {0x8E, 0x5B, 0x72, 0x95, 0x4C, 0xC2, 0x4D, 0x82}};
inline constexpr QZGuid kIID_IQZPropertyPage{
    0x9FA38A88, 0x858B, 0x457A, {0xBC, 0xD5, 0x1C, 0xDE, 0xE6, 0xFB, 0xC1, 0x48}};
// The two component categories the control claims. Nothing on this system
// grants a scripting host anything for them: they are recorded, not trusted.
inline constexpr QZGuid kCATID_SafeForScripting{
    0x8DBA448A, 0x73EC, 0x4DE6, {0x86, 0x17, 0x84, 0x72, 0xBE, 0x62, 0x2E, 0xCD}};
inline constexpr QZGuid kCATID_SafeForInitializing{
    0x9C657B30, 0xB92B, 0x46D2, {0xAA, 0xF5, 0x94, 0xB7, 0x5A, 0x53, 0x8D, 0xED}};

inline constexpr const char* kControlProgID = "QZSIPCTRL.QZSIPAPICtrl.1";
inline constexpr const char* kControlTypeName = "QZSIPAPI Control";
inline constexpr const char* kPropPageProgID = "QZSIPCTRL.QZSIPAPIPropPage.1";
inline constexpr const char* kPropPageTypeName = "QZSIPAPI Property Page";
inline constexpr const char* kTypeLibName = "QZSIPCTRLLib";
inline constexpr const char* kDispatchName = "_DQZSIPAPI";
inline constexpr const char* kEventsName = "_DQZSIPAPIEvents";
inline constexpr const char* kCoClassName = "QZSIPAPI";
inline constexpr uint32_t kControlMiscStatus = 0x20591;
inline constexpr uint32_t kTypeLibLcid = 1033;

} // namespace QZAPI
