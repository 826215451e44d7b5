#pragma once
// One element of a sip_msg: a start-line part, a header field or part of one,
// an SDP field or a body, with up to 20 values, one per occurrence (value i
// is the i-th Via, the i-th Route entry, ...). All values start empty.

#include <array>
#include <cstdint>
#include <memory>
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
        while (n < m_used && !GetValue(n).empty()) ++n;
        return n;
    }

    // Value `index` (0 to 19); empty when none was stored there.
    const std::string& GetValue(int index) const {
        if (index == 0) return m_first;
        if (index < 0 || index >= m_used || !m_rest) return Empty();
        return (*m_rest)[static_cast<size_t>(index - 1)];
    }

    uint32_t m_number;

private:
    friend class sip_msg;  // the only writer of values

    // Writable value `index`, which the caller has checked to be 0 to 19.
    std::string& ValueSlot(int index) {
        if (index >= m_used) m_used = index + 1;
        if (index == 0) return m_first;
        if (!m_rest) m_rest = std::make_unique<std::array<std::string, QZ_SIP_IE_MAX_VALUES - 1>>();
        return (*m_rest)[static_cast<size_t>(index - 1)];
    }

    // Empties every value and keeps the storage for reuse.
    void ClearValues() {
        m_first.clear();
        if (m_rest)
            for (int i = 1; i < m_used; ++i) (*m_rest)[static_cast<size_t>(i - 1)].clear();
        m_used = 0;
    }

    static const std::string& Empty() {
        static const std::string empty;
        return empty;
    }

    // Most elements hold one value, so the other 19 come only when needed.
    std::string m_first;
    std::unique_ptr<std::array<std::string, QZ_SIP_IE_MAX_VALUES - 1>> m_rest;
    int m_used = 0;  // every value from this index on is empty
};

}  // namespace QZSIPAPI
