#pragma once
// iLBC (RFC 3951) in 20 ms (38-byte) and 30 ms (50-byte) modes. The coder
// is built only when libilbc is found (QZ_HAVE_ILBC); without it the codec
// table marks iLBC as not built and payload types 103 and 104 are neither
// offered nor accepted.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "media/codec/QZCodecObject.h"

namespace QZAUDIO {

#if defined(QZ_HAVE_ILBC)
constexpr bool kIlbcBuilt = true;
#else
constexpr bool kIlbcBuilt = false;
#endif

// One direction of an iLBC stream in one mode.
class IlbcCodec : public QZCodecObject {
public:
    ~IlbcCodec() override;
    int frame_ms() const { return m_frame_ms; }
    size_t frame_samples() const { return m_frame_ms == 20 ? 160 : 240; }
    size_t frame_bytes() const { return m_frame_ms == 20 ? 38 : 50; }

private:
    friend std::unique_ptr<IlbcCodec> IlbcCodecCreate(int frame_ms);
    friend size_t IlbcEncode(IlbcCodec*, const int16_t*, uint8_t*, size_t);
    friend size_t IlbcDecode(IlbcCodec*, const uint8_t*, size_t, int16_t*, size_t);
    IlbcCodec() = default;

    int m_frame_ms = 30;
    [[maybe_unused]] void* m_encoder = nullptr;  // unused without libilbc
    [[maybe_unused]] void* m_decoder = nullptr;
};

// Null when the build has no iLBC coder or a state cannot be made. Any
// frame length other than 20 means 30 ms.
std::unique_ptr<IlbcCodec> IlbcCodecCreate(int frame_ms);

// One frame of samples into 38 or 50 bytes; returns the bytes or 0.
size_t IlbcEncode(IlbcCodec* c, const int16_t* samples, uint8_t* out, size_t out_size);

// Every whole frame of the payload, as many as fit; a null payload, or one
// with no whole frame, conceals one lost frame. Returns the samples.
size_t IlbcDecode(IlbcCodec* c, const uint8_t* payload, size_t n, int16_t* samples,
                  size_t max_samples);

}  // namespace QZAUDIO
