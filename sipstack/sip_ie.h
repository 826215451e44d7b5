#pragma once
// One element of a sip_msg: a start-line part, a header field or part of one,
// an SDP field or a body, with up to 20 values, one per occurrence (value i
// is the i-th Via, the i-th Route entry, ...). All values start empty.
//
// Values are views: into the message's copy of the text it was parsed
// from, or into the message's value store. An element belongs to its
// message and lives as long as it does.

#include <cstdint>
#include <string_view>

#include "sipstack/sip_defs.h"

namespace QZSIPAPI {

class sip_ie {
public:
    explicit sip_ie(uint32_t number = 0) : m_number(number) {}
    ~sip_ie() = default;
    sip_ie(const sip_ie&) = delete;
    sip_ie& operator=(const sip_ie&) = delete;

    // Leading non-empty values: counting stops at the first empty one.
    int GetValueCount() const {
        int n = 0;
        while (n < m_used && !GetValue(n).empty()) ++n;
        return n;
    }

    // Value `index` (0 to 19); empty when none was stored there.
    std::string_view GetValue(int index) const {
        if (index == 0) return m_first;
        if (index < 0 || index >= m_used || m_rest == nullptr) return {};
        return m_rest[index - 1];
    }

    uint32_t m_number;

private:
    friend class sip_msg;  // the only writer of values

    // Empties every value; the views of values 1 to 19 go with the store.
    void ClearValues() {
        m_first = {};
        m_rest = nullptr;
        m_used = 0;
    }

    // Most elements hold one value, so the other 19 come only when needed.
    std::string_view m_first;
    std::string_view* m_rest = nullptr;  // 19 views in the message's store; not owned
    int m_used = 0;                      // every value from this index on is empty
};

}  // namespace QZSIPAPI
