#pragma once
// A DSP application a test adds to a channel's DSP: it plays a sine tone
// into the DSP's output pipe (what the call sends) on every frame tick and
// counts the received frames the DSP hands its applications that carry
// sound, so a test hears what the engine decoded.
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/dsp/CQZDSPApp.h"

namespace qztest {

class AudioTap : public QZAPI::CQZDSPApp {
  public:
    explicit AudioTap(double toneHz = 0) : m_toneHz(toneHz) {}

    void OnInputFrame(uint16_t, uint32_t, const uint8_t* data, int32_t bytes) override {
        int32_t peak = 0;
        for (int32_t i = 0; i + 1 < bytes; i += 2) {
            int16_t s;
            std::memcpy(&s, data + i, sizeof s);
            peak = std::max<int32_t>(peak, std::abs(static_cast<int32_t>(s)));
        }
        ++(peak > 1000 ? loud : quiet);
    }

    void OnFrameTick(int32_t periodMs, uint8_t*, int32_t) override {
        if (m_toneHz <= 0 || periodMs <= 0) return;
        std::vector<int16_t> frame(static_cast<size_t>(periodMs) * 8);
        for (int16_t& s : frame) {
            s = static_cast<int16_t>(8000 * std::sin(2 * M_PI * m_toneHz * m_nSample++ / 8000.0));
        }
        WriteOutput(0, 0, reinterpret_cast<const uint8_t*>(frame.data()),
                    static_cast<int32_t>(frame.size() * 2));
    }

    std::atomic<int> loud{0};
    std::atomic<int> quiet{0};

  private:
    double m_toneHz;
    uint64_t m_nSample = 0;
};

} // namespace qztest
