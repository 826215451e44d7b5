#pragma once
// G.726 at 16, 24, 32 and 40 kbit/s through spandsp, with the code words
// packed from the least significant bit of each byte (RFC 3551 order).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "media/codec/QZCodecObject.h"

struct g726_state_s;

namespace QZAUDIO {

// One direction of a G.726 stream: the spandsp coder state and the bit
// accumulator of the packing. The coder state carries over from payload to
// payload; it is made again only when the rate changes.
class g726_state : public QZCodecObject {
public:
    ~g726_state() override;

    // Packing mode 1 swaps the two halves of each packed byte.
    int packing_mode = 0;

private:
    friend std::unique_ptr<g726_state> G726CoderCreate();
    friend size_t G726Encode(g726_state*, int32_t, const int16_t*, size_t, uint8_t*, size_t);
    friend size_t G726Decode(g726_state*, int32_t, const uint8_t*, size_t, int16_t*, size_t);
    g726_state() = default;
    bool Select(int32_t bit_rate);

    g726_state_s* m_coder = nullptr;
    int32_t m_bit_rate = 0;
    uint32_t m_bits = 0;    // accumulator
    int m_bit_count = 0;    // bits held in it
};

std::unique_ptr<g726_state> G726CoderCreate();

// Bits per code word for a bit rate of 16000, 24000, 32000 or 40000; else 0.
int G726BitsPerSample(int32_t bit_rate);

// Encodes n samples and returns the packed bytes; zero code words complete
// the last byte. 0 for a null coder, a bad rate or too small an output.
size_t G726Encode(g726_state* c, int32_t bit_rate, const int16_t* samples, size_t n,
                  uint8_t* out, size_t out_size);

// Decodes every whole code word of one payload and returns the samples.
// Each payload starts on a byte boundary: bits left over from the previous
// payload are dropped. 0 for a null coder, a bad rate or too small an output.
size_t G726Decode(g726_state* c, int32_t bit_rate, const uint8_t* payload, size_t n,
                  int16_t* samples, size_t max_samples);

}  // namespace QZAUDIO
