#pragma once
// Where the local sound card hands the host its played and captured frames,
// when the host asked for them. Implemented above the media layer; calls
// come from the local sound DSP's thread. The host may change the bytes.
#include <cstdint>

namespace QZSIPAPI {

class CQZLocalSoundReports {
public:
    virtual ~CQZLocalSoundReports() = default;
    virtual void OnLocalSoundRendered(int32_t channel, int32_t format, uint8_t* data, int32_t length,
                                      uint16_t sequence, uint32_t timestamp, int64_t utcMs) = 0;
    virtual void OnLocalSoundCaptured(int32_t channel, int32_t format, uint8_t* data, int32_t length,
                                      uint16_t sequence, uint32_t timestamp, int64_t utcMs) = 0;
};

}  // namespace QZSIPAPI
