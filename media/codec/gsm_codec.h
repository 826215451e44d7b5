#pragma once
// GSM 06.10 full rate through libgsm: 160 samples <-> one 33-byte frame.
#include <cstdint>
#include <memory>

#include "media/codec/QZCodecObject.h"

struct gsm_state;

namespace QZAUDIO {

constexpr int kGsmFrameBytes = 33;
constexpr int kGsmFrameSamples = 160;

// One libgsm coder state; a call uses one per direction.
class GsmCoder : public QZCodecObject {
public:
    ~GsmCoder() override;
    gsm_state* state() const { return m_state; }

private:
    friend std::unique_ptr<GsmCoder> GsmCoderCreate();
    explicit GsmCoder(gsm_state* s) : m_state(s) {}
    gsm_state* m_state;
};

// Null when libgsm cannot make a state.
std::unique_ptr<GsmCoder> GsmCoderCreate();

// Each returns the bytes (or samples) written: 33, 160, or 0 for a null coder.
int GsmEncode(GsmCoder* c, const int16_t samples[kGsmFrameSamples], uint8_t frame[kGsmFrameBytes]);
int GsmEncodeUlaw(GsmCoder* c, const uint8_t ulaw[kGsmFrameSamples], uint8_t frame[kGsmFrameBytes]);
int GsmEncodeAlaw(GsmCoder* c, const uint8_t alaw[kGsmFrameSamples], uint8_t frame[kGsmFrameBytes]);
// A frame libgsm refuses decodes to silence.
int GsmDecode(GsmCoder* c, const uint8_t frame[kGsmFrameBytes], int16_t samples[kGsmFrameSamples]);
int GsmDecodeUlaw(GsmCoder* c, const uint8_t frame[kGsmFrameBytes], uint8_t ulaw[kGsmFrameSamples]);
int GsmDecodeAlaw(GsmCoder* c, const uint8_t frame[kGsmFrameBytes], uint8_t alaw[kGsmFrameSamples]);

}  // namespace QZAUDIO
