/*
 * Copies values between messages by way of CopySipIe, which checks the source, takes the text out
 * and stores it with PutIE; the Record-Route copy uses AddIE instead. The functions that copy a
 * whole list count up from index 0 and then delete the destination's value at the index reached,
 * because readers stop at the first empty value. CopyAllSipIes does this for the Vias alone and
 * otherwise overlays the source on what the destination holds.
 */
#include "sipstack/sip_ie_copy.h"

#include <string>

#include "base/log.h"
#include "sipstack/sip_defs.h"

namespace QZSIPAPI {
namespace {

constexpr int kSipLogModule = 2048;
constexpr int kCopiedIndexes = 10;
constexpr uint32_t kLastCopiedElement = 816;

}  // namespace

void WriteValue(sip_msg& message, uint32_t element, int index, std::string_view text) {
    if (text.empty()) {
        // SetIE empties just this value. DeleteIE at index 0 would remove the whole element, along
        // with its values at higher indexes.
        if (message.HasIEValue(element, index)) message.SetIE(element, index, "");
        return;
    }
    message.PutIE(element, index, std::string(text));
}

int CopySipIe(const sip_msg* source, sip_msg* destination, uint32_t sourceElement,
              uint32_t destinationElement, int sourceIndex, int destinationIndex) {
    if (!source || !source->HasIEValue(sourceElement, sourceIndex)) {
        QZAPI::WriteLogModule(kSipLogModule, 2, "Source msg doesn't have %d element!",
                              static_cast<int>(sourceElement));
        return -1;
    }
    // A string of its own keeps the text valid while the destination is written, even when both
    // pointers name the same message.
    const std::string value(source->IEValue(sourceElement, sourceIndex));
    // PutIE trims the text, and refuses an index outside 0 to 19 or a blank text where no value is
    // stored yet.
    if (!destination || destination->PutIE(destinationElement, destinationIndex, value) != 0) {
        QZAPI::WriteLogModule(kSipLogModule, 2, "Destination msg doesn't have %d element!",
                              static_cast<int>(sourceElement));
        return -1;
    }
    return 0;
}

int CopySipIeSameType(const sip_msg* source, sip_msg* destination, uint32_t element,
                      int sourceIndex, int destinationIndex) {
    return CopySipIe(source, destination, element, element, sourceIndex, destinationIndex);
}

int CopySipIeValues(const sip_msg* source, sip_msg* destination, uint32_t element) {
    if (!source || !destination) return -1;
    int index = 0;
    while (index < QZ_SIP_IE_MAX_VALUES && source->HasIEValue(element, index) &&
           CopySipIe(source, destination, element, element, index, index) == 0)
        ++index;
    // One deletion is enough to end the list: with two source values over four old ones, values 0
    // and 1 are replaced and value 2 is emptied, so GetValueCount gives 2 although value 3 is
    // still stored.
    if (destination->HasIEValue(element, index)) destination->DeleteIE(element, index);
    return 0;
}

int CopySipVias(const sip_msg* source, sip_msg* destination) {
    if (!source || !destination) return -1;
    int index = 0;
    for (; index < QZ_SIP_IE_MAX_VALUES && source->HasIEValue(QZ_IE_SIP_VIA_ADDRESS, index);
         ++index) {
        for (uint32_t element : kViaElements) {
            // A parameter this Via lacks must not stay from an earlier one.
            if (CopySipIe(source, destination, element, element, index, index) != 0)
                WriteValue(*destination, element, index, "");
        }
    }
    // Each parameter list has to end where the Vias end, or the branch of a dropped Via would stay
    // behind.
    for (uint32_t element : kViaElements)
        if (destination->FindIE(element) && (index == 0 || destination->HasIEValue(element, index)))
            destination->DeleteIE(element, index);
    return 0;
}

int CopyAllSipIes(const sip_msg* source, sip_msg* destination) {
    if (!source || !destination) return -1;
    for (uint32_t element = 1; element <= kLastCopiedElement; ++element) {
        if (!source->FindIE(element)) continue;
        // Old destination values past the source's last one stay: one value copied over three
        // leaves values 1 and 2 as they were.
        for (int index = 0; index < kCopiedIndexes && source->HasIEValue(element, index); ++index)
            CopySipIe(source, destination, element, element, index, index);
    }
    // Runs last, to carry Vias past the tenth and to empty parameters that the pass above left
    // from older Vias.
    return CopySipVias(source, destination);
}

int CopySipRecordRoute(const sip_msg* source, sip_msg* destination, int asRoute) {
    if (!source || !destination) return 0;
    const uint32_t target = asRoute ? QZ_IE_SIP_ROUTE : QZ_IE_SIP_RECORD_ROUTE;
    int index = 0;
    // AddIE, unlike PutIE, refuses an index that already holds a value, and that ends the loop
    // too.
    while (index < QZ_SIP_IE_MAX_VALUES && source->HasIEValue(QZ_IE_SIP_RECORD_ROUTE, index) &&
           destination->AddIE(target, index,
                              std::string(source->IEValue(QZ_IE_SIP_RECORD_ROUTE, index))) == 0)
        ++index;
    if (destination->FindIE(target) && (index == 0 || destination->HasIEValue(target, index)))
        destination->DeleteIE(target, index);
    return 0;
}

void SetSipAllow(sip_msg* message) {
    if (!message) return;
    static constexpr const char* kMethods[] = {"INVITE", "ACK",      "CANCEL",  "BYE", "REFER",
                                               "NOTIFY", "REGISTER", "OPTIONS", "INFO"};
    int index = 0;
    // PutIE replaces or adds as needed, so a second call gives the same nine values.
    for (const char* method : kMethods) message->PutIE(QZ_IE_SIP_ALLOW, index++, method);
}

}  // namespace QZSIPAPI
