// Value operations of the SIP group: set-or-add, Route and Via stacks.

#include <string>
#include <vector>

#include "sipstack/CQZSIPGroup.h"
#include "sipstack/sip_defs.h"
#include "sipstack/sip_ie_copy.h"

namespace QZSIPAPI {
namespace {

// Copies all QZ_SIP_IE_MAX_VALUES slots, so an index in the result is the same index in the
// message and callers can read any slot without a range check.
std::vector<std::string> Values(const sip_msg& message, uint32_t element) {
    std::vector<std::string> values;
    for (int index = 0; index < QZ_SIP_IE_MAX_VALUES; ++index)
        values.emplace_back(message.IEValue(element, index));
    return values;
}

// Moves every value of the element down one index (the last one drops
// off) and leaves index 0 empty.
void ShiftDown(sip_msg& message, uint32_t element) {
    if (!message.FindIE(element)) return;
    // The copy is taken first, so the writes below cannot change a value still to be moved. Slots
    // holding A and B become empty, A, B.
    const std::vector<std::string> values = Values(message, element);
    for (int index = QZ_SIP_IE_MAX_VALUES - 1; index > 0; --index)
        WriteValue(message, element, index, values[index - 1]);
    WriteValue(message, element, 0, "");
}

// Both pointers are checked before the shift, so a null text leaves the message as it was.
int32_t PushValue(sip_msg* message, uint32_t element, const char* text) {
    if (!message) return QZ_SIP_ERR_NULL_HANDLE;
    if (!text) return QZ_SIP_ERR_NULL_VALUE;
    ShiftDown(*message, element);
    return message->PutIE(element, 0, text);
}

}  // namespace

int32_t CQZSIPGroup::PutIE(sip_msg* message, uint32_t element, int index, const char* text) {
    if (!message) return QZ_SIP_ERR_NULL_HANDLE;
    return message->PutIE(element, index, text);
}

int32_t CQZSIPGroup::PopRoute(sip_msg* message) {
    if (!message) return QZ_SIP_ERR_NULL_HANDLE;
    const int count = message->GetIECount(QZ_IE_SIP_ROUTE);
    if (count == 0) return QZ_SIP_ERR_IE_MISSING;
    const std::vector<std::string> values = Values(*message, QZ_IE_SIP_ROUTE);
    // With routes A, B, C the count is 3: B and C are written to 0 and 1, then slot 2 is emptied.
    // With a single route the loop does not run and slot 0 is emptied.
    for (int index = 0; index + 1 < count; ++index)
        WriteValue(*message, QZ_IE_SIP_ROUTE, index, values[index + 1]);
    WriteValue(*message, QZ_IE_SIP_ROUTE, count - 1, "");
    return 0;
}

int32_t CQZSIPGroup::PushRoute(sip_msg* message, const char* text) {
    return PushValue(message, QZ_IE_SIP_ROUTE, text);
}

int32_t CQZSIPGroup::PushRecordRoute(sip_msg* message, const char* text) {
    return PushValue(message, QZ_IE_SIP_RECORD_ROUTE, text);
}

int32_t CQZSIPGroup::PushVia(sip_msg* message, const char* sentBy) {
    if (!message) return QZ_SIP_ERR_NULL_HANDLE;
    if (!sentBy) return QZ_SIP_ERR_NULL_VALUE;
    // The parts of one Via are spread over several elements that share an index, so all of them
    // have to shift together. Shifting only the two written below would pair the new address with
    // parts of the Via beneath it.
    for (uint32_t element : kViaElements) ShiftDown(*message, element);
    message->PutIE(QZ_IE_SIP_VIA_PROTOCOL, 0, "SIP/2.0/UDP");
    return message->PutIE(QZ_IE_SIP_VIA_ADDRESS, 0, sentBy);
}

int32_t CQZSIPGroup::GetTopViaAddress(sip_msg* message, char* buffer, int32_t* length) {
    if (!message) return QZ_SIP_ERR_NULL_HANDLE;
    // Index 0 is the top of the stack, the slot PushVia writes.
    return message->GetIE(QZ_IE_SIP_VIA_ADDRESS, 0, buffer, length);
}

}  // namespace QZSIPAPI
