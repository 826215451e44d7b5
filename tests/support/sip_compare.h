#pragma once
// Compares the elements of two messages, value by value; header-only so the
// fuzz targets can use it too.

#include <string>

#include "sipstack/sip_msg.h"

namespace qztest {

// Empty when both messages hold the same values under the same numbers,
// else the first difference. Content-Length is framing, which the writer
// computes afresh, so it is left out.
inline std::string SipElementDifference(const QZSIPAPI::sip_msg& a, const QZSIPAPI::sip_msg& b) {
    auto describe = [](const QZSIPAPI::sip_msg& x, const QZSIPAPI::sip_msg& y) -> std::string {
        for (int p = 0; p < x.GetIEListSize(); ++p) {
            const QZSIPAPI::sip_ie* ie = x.GetIEAt(p);
            if (ie->m_number == QZSIPAPI::QZ_IE_SIP_CONTENT_LENGTH) continue;
            for (int i = 0; i < QZSIPAPI::QZ_SIP_IE_MAX_VALUES; ++i) {
                const std::string v(ie->GetValue(i));
                if (v != y.IEValue(ie->m_number, i))
                    return "element " + std::to_string(ie->m_number) + "/" + std::to_string(i) +
                           ": [" + v + "] against [" + std::string(y.IEValue(ie->m_number, i)) +
                           "]";
            }
        }
        return {};
    };
    std::string d = describe(a, b);
    return d.empty() ? describe(b, a) : d;
}

}  // namespace qztest
