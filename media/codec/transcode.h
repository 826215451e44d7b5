#pragma once
// Conversion between one RTP payload of a call's codec and one frame of
// local audio (an audio format code, as a rule 16-bit linear PCM).
//
// The codec objects belong to one call and are used only on the thread that
// runs that call's media ticks. Sizes are in bytes; the result is the number
// of bytes written, 0 when nothing is written: a null or mismatched codec
// object, an unsupported pair, a payload too short for one frame, or an
// output buffer too small. Payloads of several frames are decoded whole,
// as many frames as the output holds. Between PCMU or PCMA and the local
// GSM format (8) the codec object is a GSM coder of the local side.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "media/codec/QZCodecObject.h"
#include "media/codec/QZMediaFormat.h"

namespace QZAPI {

size_t TranscodeFromRTP(const QZMediaFormat& format, QZAUDIO::QZCodecObject* decoder,
                        const uint8_t* payload, size_t n, int32_t local_format, uint8_t* out,
                        size_t out_size);

size_t TranscodeToRTP(int32_t local_format, const uint8_t* frame, size_t n,
                      const QZMediaFormat& format, QZAUDIO::QZCodecObject* encoder, uint8_t* out,
                      size_t out_size);

// TranscodeToRTP for a frame of one sample repeated (silence) where the
// codec codes each sample on its own (G.711): the same payload, for one
// sample's work. 0 for any other codec or local format, which take
// TranscodeToRTP.
size_t TranscodeUniformToRTP(int32_t local_format, const uint8_t* frame, size_t n,
                             const QZMediaFormat& format, uint8_t* out, size_t out_size);

// Settings a call reads when its media start.
struct QZCodecSettings {
    int speex_complexity = 3;  // qzsrv.sip.speex.complexity
    int speex_quality = 8;     // qzsrv.sip.speex.quality
    int amr_mode = 0;          // qzsrv.sip.codec.amr.mode
    bool amr_dtx = false;      // qzsrv.sip.codec.amr.dtx
};

// The codec object one direction of a stream needs, or null for a codec
// that needs none (G.711), is not built, or whose state cannot be made.
// Speex and AMR objects serve both directions; one per direction is fine.
std::unique_ptr<QZAUDIO::QZCodecObject> CreateCodecObject(const QZMediaFormat& format, bool encoder,
                                                          const QZCodecSettings& settings);

// True when the codec of the format needs a codec object to be coded.
bool CodecNeedsObject(const QZMediaFormat& format);

}  // namespace QZAPI
