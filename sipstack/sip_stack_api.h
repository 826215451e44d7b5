#pragma once
// The SIP stack's entry table: 28 entry points, filled once by
// InstallSipStackApi. Everything above the stack reaches it through this
// table, in practice only through CQZSIPGroup.
//
// Every entry that takes a stack, queue or message answers
// QZ_SIP_ERR_NULL_HANDLE when it is null; other results are 0 for success,
// -1 for a general failure or one of the QZ_SIP_ERR_ codes.

#include <cstdint>

#include "sipstack/CSIPProcessThread.h"
#include "sipstack/QZSIPEvent.h"
#include "sipstack/sip_group.h"
#include "sipstack/sip_group_config.h"
#include "sipstack/sip_msg.h"

namespace QZSIPAPI {

struct sip_stack_api {
    int32_t (*QZ_SIP_Open)(sip_group** stack);
    int32_t (*QZ_SIP_Close)(sip_group* stack);
    int32_t (*QZ_SIP_Start)(sip_group* stack);
    int32_t (*QZ_SIP_Stop)(sip_group* stack);
    int32_t (*QZ_SIP_GetConfig)(sip_group* stack, sip_group_config* config);
    int32_t (*QZ_SIP_SetConfig)(sip_group* stack, const sip_group_config* config);
    int32_t (*QZ_SIP_AllocMsg)(sip_msg** message);
    int32_t (*QZ_SIP_FreeMsg)(sip_msg* message);
    // A new copy of the current event's message, with its source address
    // as dotted text (cut to *addressSize - 1) and its source port.
    int32_t (*QZ_SIP_GetEventMsg)(sip_group* stack, sip_msg** message, char* address,
                                  int32_t* addressSize, uint16_t* port);
    // The raw text of the current message when it was not SIP.
    int32_t (*QZ_SIP_GetExternalMsg)(sip_group* stack, char* text, int32_t* textSize,
                                     char* address, int32_t* addressSize, uint16_t* port);
    int32_t (*QZ_SIP_AddIE)(sip_msg* message, uint32_t element, int index, const char* text);
    int32_t (*QZ_SIP_DeleteIE)(sip_msg* message, uint32_t element, int index);
    int32_t (*QZ_SIP_SetIE)(sip_msg* message, uint32_t element, int index, const char* text);
    int32_t (*QZ_SIP_GetIE)(sip_msg* message, uint32_t element, int index, char* buffer,
                            int32_t* length);
    int32_t (*QZ_SIP_SendMsg)(sip_group* stack, sip_msg* message, const char* destination,
                              uint16_t port, uint32_t connectionId);
    int32_t (*QZ_SIP_SendCancel)(sip_group* stack, sip_msg* cancel, const char* destination,
                                 uint16_t port, uint32_t newConnectionId,
                                 uint32_t inviteConnectionId);
    int32_t (*QZ_SIP_NewConnectionID)(sip_group* stack, uint32_t* connectionId);
    int32_t (*QZ_SIP_Reserved1)(uintptr_t first, uintptr_t second);
    int32_t (*QZ_SIP_SendRaw)(sip_group* stack, const char* text, uint16_t length,
                              const char* destination, uint16_t port);
    int32_t (*QZ_QUEUE_Create)(int32_t startFlag, CSIPProcessThread** queue);
    int32_t (*QZ_QUEUE_Destroy)(CSIPProcessThread* queue);
    int32_t (*QZ_QUEUE_Attach)(CSIPProcessThread* queue, sip_group* stack, void* appValue);
    int32_t (*QZ_SIP_Detach)(CSIPProcessThread* queue, sip_group* stack);
    // 0 with an event, -1 without; the wait is not used (it never blocks).
    int32_t (*QZ_QUEUE_GetEvent)(CSIPProcessThread* queue, int32_t waitMs, QZSIPEvent* event);
    int32_t (*QZ_SIP_Reserved2)(uintptr_t word);
    int32_t (*QZ_QUEUE_SetCallback)(CSIPProcessThread* queue, QZSIPEventCallback callback);
    int32_t (*QZ_QUEUE_GetCallback)(CSIPProcessThread* queue, QZSIPEventCallback* callback);
    int32_t (*QZ_SIP_Reserved3)(uintptr_t word);
};

// The current event's message handed over instead of copied, with its
// source as QZ_SIP_GetEventMsg gives it: the receiving path's own road for
// a message it keeps. A later fetch for the same event finds none (-1).
int32_t TakeSipEventMessage(sip_group* stack, sip_msg** message, char* address,
                            int32_t* addressSize, uint16_t* port);

// Fills the table once; later calls change nothing.
void InstallSipStackApi();
// The table, or null until it is installed.
const sip_stack_api* GetSipStackApi();

}  // namespace QZSIPAPI
