#pragma once
// Identifiers of the automation layer: comparison, text form and the ids of
// its own interfaces.
#include <optional>
#include <string>
#include <string_view>

#include "control/automation/qzcom.h"

namespace qzcom {

constexpr bool operator==(const QZGuid& a, const QZGuid& b) {
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3)
        return false;
    for (int i = 0; i < 8; ++i) {
        if (a.data4[i] != b.data4[i])
            return false;
    }
    return true;
}

// "{7FDE6790-E4EC-4E68-BF6C-34517FB6F8A0}".
std::string GuidToText(const QZGuid& guid);
// Reads the text form, braces optional, hexadecimal digits of either case.
std::optional<QZGuid> GuidFromText(std::string_view text);

inline constexpr QZGuid kIID_IQZUnknown{
    0x7FDE6790, 0xE4EC, 0x4E68, {0xBF, 0x6C, 0x34, 0x51, 0x7F, 0xB6, 0xF8, 0xA0}};
inline constexpr QZGuid kIID_IQZDispatch{
    0x917337DE, 0x7379, 0x4739, {0xAB, 0x2E, 0x67, 0x22, 0xE2, 0x5E, 0x7B, 0x3F}};
inline constexpr QZGuid kIID_IQZClassFactory{
    0x00FDA6D9, 0x8039, 0x40AE, {0xB7, 0xED, 0xD6, 0x70, 0xC0, 0x2E, 0xBC, 0x11}};
inline constexpr QZGuid kIID_IQZConnectionPoint{
    0x61680FE7, 0x67EF, 0x4714, {0xBC, 0x92, 0x77, 0x52, 0x4B, 0xEB, 0x3A, 0xAA}};
inline constexpr QZGuid kIID_IQZConnectionPointContainer{
    0x8C0148D8, 0x4A8C, 0x463B, {0xB4, 0xA7, 0x5A, 0xDF, 0xD3, 0xA0, 0xC1, 0x96}};

} // namespace qzcom
