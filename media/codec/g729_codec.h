#pragma once
// G.729 Annex A through bcg729: 80 samples <-> one 10-byte frame.
#include <cstdint>
#include <memory>

#include "media/codec/QZCodecObject.h"

struct bcg729EncoderChannelContextStruct_struct;
struct bcg729DecoderChannelContextStruct_struct;

namespace QZAUDIO {

constexpr int kG729FrameBytes = 10;
constexpr int kG729FrameSamples = 80;

class G729Encoder : public QZCodecObject {
public:
    ~G729Encoder() override;
    bcg729EncoderChannelContextStruct_struct* context() const { return m_ctx; }

private:
    friend std::unique_ptr<G729Encoder> G729EncoderCreate(bool vad);
    explicit G729Encoder(bcg729EncoderChannelContextStruct_struct* c) : m_ctx(c) {}
    bcg729EncoderChannelContextStruct_struct* m_ctx;
};

class G729Decoder : public QZCodecObject {
public:
    ~G729Decoder() override;
    bcg729DecoderChannelContextStruct_struct* context() const { return m_ctx; }

private:
    friend std::unique_ptr<G729Decoder> G729DecoderCreate();
    explicit G729Decoder(bcg729DecoderChannelContextStruct_struct* c) : m_ctx(c) {}
    bcg729DecoderChannelContextStruct_struct* m_ctx;
};

// The engine makes its encoders with voice activity detection off, so every
// frame gives 10 bytes.
std::unique_ptr<G729Encoder> G729EncoderCreate(bool vad);
std::unique_ptr<G729Decoder> G729DecoderCreate();

// 80 samples into `frame`; returns the bytes (10, or 0 for a silent frame
// under voice activity detection or a null encoder).
int G729Encode(G729Encoder* e, const int16_t samples[kG729FrameSamples], uint8_t frame[kG729FrameBytes]);
// One 10-byte frame into 80 samples; returns 80, or 0 for a null decoder.
int G729Decode(G729Decoder* d, const uint8_t frame[kG729FrameBytes], int16_t samples[kG729FrameSamples]);

}  // namespace QZAUDIO
