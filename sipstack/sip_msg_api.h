#pragma once
// C-style entries over sip_msg, as the stack's function table hands them
// out. Each checks its message first: QZ_SIP_ERR_NULL_HANDLE for null.

#include <cstdint>

#include "sipstack/sip_msg.h"

namespace QZSIPAPI {

// A new empty message, freed with QZ_SIP_FreeMsg; 0, or -1 (out set to null)
// when it cannot be allocated.
int32_t QZ_SIP_AllocMsg(sip_msg** message);
// -1 for null, else 0.
int32_t QZ_SIP_FreeMsg(sip_msg* message);

int32_t QZ_SIP_AddIE(sip_msg* message, uint32_t number, int index, const char* text);
int32_t QZ_SIP_DeleteIE(sip_msg* message, uint32_t number, int index);
int32_t QZ_SIP_SetIE(sip_msg* message, uint32_t number, int index, const char* text);
int32_t QZ_SIP_GetIE(sip_msg* message, uint32_t number, int index, char* buffer,
                     int32_t* length);
int32_t SipPutIE(sip_msg* message, uint32_t number, int index, const char* text);
// -1 when either is null, else 0.
int32_t SipCopyMsg(sip_msg* destination, const sip_msg* source);

}  // namespace QZSIPAPI
