#pragma once
// Detection of configured single frequencies held for a minimum time, on
// the frames a channel receives. The tone list is guarded by the channel
// mutex; frames arrive on the span thread, commands on the command server
// thread.
#include <cstdint>
#include <vector>

#include "telephony/CQZAppControl.h"

namespace QZAPI {

class CQZToneControl : public CQZAppControl {
public:
    // A frame counts towards a tone when its level reaches this.
    static constexpr float kDetectLevel = 0.6f;

    CQZToneControl() = default;
    ~CQZToneControl() override;

    virtual void Enable() { m_nEnabled = 1; }
    virtual void Disable() { m_nEnabled = 0; }
    bool IsEnabled() const { return m_nEnabled != 0; }

    // One received frame of 16-bit samples: every tone whose level held for
    // its whole duration is reported and starts counting again.
    virtual void DetectTones(const int16_t* samples, int32_t count, int32_t sampleRate, int32_t frameMs);
    // Reports one tone ("ToneDetected").
    virtual void OnToneDetected(float frequency);

    // False when the record cannot be stored.
    bool AddTone(float frequency, int32_t durationMs);
    void ClearTones();
    int32_t GetToneCount();

protected:
    // The level of one frequency in the frame, normalised so that a clean
    // tone reaches about 1. The media engine's tone control measures it;
    // the base hears nothing.
    virtual float ToneLevel(const int16_t* samples, int32_t count, float frequency, int32_t sampleRate);

private:
    struct Tone {
        float frequency;
        int32_t durationMs;
        int32_t accumulatedMs;
    };
    std::vector<Tone> m_Tones;
    int32_t m_nEnabled = 0;
};

}  // namespace QZAPI
