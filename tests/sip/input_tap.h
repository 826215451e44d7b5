#pragma once
// Counts the received frames a DSP hands its applications: those that carry
// sound (any sample off zero) and those that are silent.
#include <atomic>
#include <cstdint>

#include "media/dsp/CQZDSPApp.h"

namespace qztest {

class InputTap : public QZAPI::CQZDSPApp {
  public:
    void OnInputFrame(uint16_t, uint32_t, const uint8_t* data, int32_t bytes) override {
        for (int32_t i = 0; i < bytes; ++i) {
            if (data[i] != 0) {
                ++loud;
                return;
            }
        }
        ++quiet;
    }
    std::atomic<int> loud{0};
    std::atomic<int> quiet{0};
};

}  // namespace qztest
