/*
 * Lets C-style callers work with a sip_msg through a plain pointer: one function creates it, one
 * destroys it, and the others forward to the message's own method and hand back its result. The
 * caller owns a message from creation until it is freed and must not use the pointer afterwards.
 * No lock is taken, so a message stays with one thread at a time.
 */
#include "sipstack/sip_msg_api.h"

#include <new>

namespace QZSIPAPI {

int32_t QZ_SIP_AllocMsg(sip_msg** message) {
    if (!message) return QZ_SIP_ERR_NULL_VALUE;
    *message = new (std::nothrow) sip_msg();
    // The nothrow new turns a failed allocation into a null pointer, which becomes -1 here.
    return *message ? QZ_SIP_OK : -1;
}

int32_t QZ_SIP_FreeMsg(sip_msg* message) {
    if (!message) return -1;
    delete message;
    return QZ_SIP_OK;
}

int32_t QZ_SIP_AddIE(sip_msg* message, uint32_t number, int index, const char* text) {
    return message ? message->AddIE(number, index, text) : QZ_SIP_ERR_NULL_HANDLE;
}

int32_t QZ_SIP_DeleteIE(sip_msg* message, uint32_t number, int index) {
    return message ? message->DeleteIE(number, index) : QZ_SIP_ERR_NULL_HANDLE;
}

int32_t QZ_SIP_SetIE(sip_msg* message, uint32_t number, int index, const char* text) {
    return message ? message->SetIE(number, index, text) : QZ_SIP_ERR_NULL_HANDLE;
}

int32_t QZ_SIP_GetIE(sip_msg* message, uint32_t number, int index, char* buffer,
                     int32_t* length) {
    return message ? message->GetIE(number, index, buffer, length) : QZ_SIP_ERR_NULL_HANDLE;
}

int32_t SipPutIE(sip_msg* message, uint32_t number, int index, const char* text) {
    return message ? message->PutIE(number, index, text) : QZ_SIP_ERR_NULL_HANDLE;
}

int32_t SipCopyMsg(sip_msg* destination, const sip_msg* source) {
    if (!destination || !source) return -1;
    destination->Copy(*source);
    return QZ_SIP_OK;
}

}  // namespace QZSIPAPI
