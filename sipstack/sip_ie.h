#pragma once
// One element of a sip_msg: a start-line part, a header field or part of one,
// an SDP field or a body, with one value per occurrence.

#include <array>
#include <cstdint>
#include <string>

#include "sipstack/sip_defs.h"

namespace QZSIPAPI {

class sip_ie {
public:
    explicit sip_ie(uint32_t number) : m_number(number) {}
    virtual ~sip_ie() = default;

    // Leading non-empty values: counting stops at the first empty one.
    int GetValueCount() const {
        int n = 0;
        while (n < QZ_SIP_IE_MAX_VALUES && !m_values[n].empty()) ++n;
        return n;
    }

    uint32_t m_number;
    std::array<std::string, QZ_SIP_IE_MAX_VALUES> m_values;
};

}  // namespace QZSIPAPI
