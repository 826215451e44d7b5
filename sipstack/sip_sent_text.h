#pragma once
// A message of ours as it went out: its encoded text and where it went,
// kept to be sent again unchanged (a repeated answer costs a copy of its
// bytes, not a second message and a second encoding).

#include <cstdint>
#include <string>

namespace QZSIPAPI {

struct sip_sent_text {
    std::string text;  // empty: nothing kept
    uint32_t addr = 0;
    uint16_t port = 0;

    bool Kept() const { return !text.empty(); }
};

}  // namespace QZSIPAPI
