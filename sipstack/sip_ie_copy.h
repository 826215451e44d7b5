#pragma once
// Copying element values between messages, as the message builders and
// the layers above do. A missing value is reported at level 2 (module
// 2048), so copying an absent optional value always leaves a line.

#include <cstdint>

#include "sipstack/sip_msg.h"

namespace QZSIPAPI {

// The per-Via elements, in the order they are copied.
inline constexpr uint32_t kViaElements[] = {
    QZ_IE_SIP_VIA_ADDRESS, QZ_IE_SIP_VIA_PROTOCOL, QZ_IE_SIP_VIA_BRANCH,
    QZ_IE_SIP_VIA_PARAM,   QZ_IE_SIP_VIA_RECEIVED, QZ_IE_SIP_VIA_MADDR,
    QZ_IE_SIP_VIA_CID,     QZ_IE_SIP_VIA_ROUTE_TAG,
};

// One value; 0, or -1 when the source lacks it or the destination
// refuses it.
int CopySipIe(const sip_msg* source, sip_msg* destination, uint32_t sourceElement,
              uint32_t destinationElement, int sourceIndex, int destinationIndex);
int CopySipIeSameType(const sip_msg* source, sip_msg* destination, uint32_t element,
                      int sourceIndex, int destinationIndex);
// Values 0, 1, ... while the source has them; the destination's value at
// the first index not copied is deleted (index 0: the whole element).
int CopySipIeValues(const sip_msg* source, sip_msg* destination, uint32_t element);
// The same for all Via fields, Via by Via while the source has a sent-by.
int CopySipVias(const sip_msg* source, sip_msg* destination);
// Every value of elements 1 to 816 (indexes 0 to 9 while present), then
// the Vias.
int CopyAllSipIes(const sip_msg* source, sip_msg* destination);
// The source's Record-Route values as Record-Route (flag 0) or Route
// (flag 1) values of the destination, up to the first refused one; the
// destination's value at the first index not copied is deleted. 0.
int CopySipRecordRoute(const sip_msg* source, sip_msg* destination, int asRoute);
// INVITE, ACK, CANCEL, BYE, REFER, NOTIFY, REGISTER, OPTIONS and INFO as
// values 0 to 8 of Allow.
void SetSipAllow(sip_msg* message);

// Stores a value at (element, index); an empty text empties a value that
// is there and creates nothing.
void WriteValue(sip_msg& message, uint32_t element, int index, std::string_view text);

}  // namespace QZSIPAPI
