/*
 * Converts between 160-sample PCM frames and AMR payloads. The library works on byte-aligned
 * storage frames, a header byte followed by speech bits, so encoding repacks such a frame into the
 * payload layout and decoding rebuilds one for each table entry. In the bandwidth-efficient layout
 * fields cross byte borders, which is why bit readers and writers are used. Encoder and decoder
 * states live in one AmrCodec and carry over from frame to frame, so payloads should be passed in
 * stream order.
 */
#include "media/codec/amr_codec.h"

#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>

#include <algorithm>
#include <cstring>

namespace QZAUDIO {
namespace {

constexpr int kNoData = 15;
constexpr int kMaxFramesPerPayload = 16;
// Speech bits of frame types 0 to 8 (8 is SID); 9 to 15 carry none.
constexpr int kSpeechBits[16] = {95, 103, 118, 134, 148, 159, 204, 244, 39, 0, 0, 0, 0, 0, 0, 0};

// Rounds up to whole bytes: 95 bits take 12 bytes, 244 bits take 31.
int SpeechBytes(int ft) { return (kSpeechBits[ft] + 7) / 8; }

// MSB-first reader over one payload; reading past the end fails.
class BitReader {
public:
    BitReader(const uint8_t* p, size_t n) : m_p(p), m_bits(n * 8) {}
    // A failed read moves nothing and leaves *v as it was.
    bool Read(int count, uint32_t* v) {
        if (m_pos + count > m_bits) return false;
        uint32_t r = 0;
        for (int i = 0; i < count; ++i, ++m_pos) r = (r << 1) | ((m_p[m_pos / 8] >> (7 - m_pos % 8)) & 1);
        *v = r;
        return true;
    }
    bool CopyBits(int count, uint8_t* out) {  // MSB-first into zeroed bytes
        if (m_pos + count > m_bits) return false;
        for (int i = 0; i < count; ++i, ++m_pos)
            if ((m_p[m_pos / 8] >> (7 - m_pos % 8)) & 1) out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
        return true;
    }
    // Has no bounds check of its own; a skip past the end makes the next read of one or more bits
    // fail.
    void Skip(size_t count) { m_pos += count; }

private:
    const uint8_t* m_p;
    size_t m_bits;
    size_t m_pos = 0;
};

class BitWriter {
public:
    explicit BitWriter(uint8_t* out) : m_out(out) {}
    void Put(int count, uint32_t v) {
        for (int i = count - 1; i >= 0; --i, ++m_pos) {
            // Each byte is cleared when its first bit arrives, so the output needs no zeroing
            // beforehand. The writer doesn't know the buffer's size; the caller checks it first.
            if (m_pos % 8 == 0) m_out[m_pos / 8] = 0;
            if ((v >> i) & 1) m_out[m_pos / 8] |= static_cast<uint8_t>(0x80 >> (m_pos % 8));
        }
    }
    size_t Bytes() const { return (m_pos + 7) / 8; }

private:
    uint8_t* m_out;
    size_t m_pos = 0;
};

struct TocEntry {
    int ft;
    int q;
};

// A storage-format frame (RFC 4867 section 5.3) for the decoder: header
// byte, then the speech bits. Unknown types become "no data".
void DecodeOne(void* decoder, TocEntry toc, const uint8_t* speech, int16_t* out) {
    uint8_t frame[1 + 32] = {};
    // Missing speech and types without speech bits both become a "no data" frame, which lets the
    // decoder fill the gap from its own state.
    if (speech == nullptr || kSpeechBits[toc.ft] == 0) toc = {kNoData, 1};
    frame[0] = static_cast<uint8_t>((toc.ft << 3) | (toc.q << 2));
    if (toc.ft != kNoData) std::memcpy(frame + 1, speech, SpeechBytes(toc.ft));
    Decoder_Interface_Decode(decoder, frame, out, 0);
}

}  // namespace

AmrCodec::~AmrCodec() {
    if (m_encoder != nullptr) Encoder_Interface_exit(m_encoder);
    if (m_decoder != nullptr) Decoder_Interface_exit(m_decoder);
}

std::unique_ptr<AmrCodec> AmrCodecCreate() {
    std::unique_ptr<AmrCodec> c(new AmrCodec());
    c->m_encoder = Encoder_Interface_init(0);
    c->m_decoder = Decoder_Interface_init();
    // If just one state was made, the destructor releases it as the unique_ptr goes out of scope.
    if (c->m_encoder == nullptr || c->m_decoder == nullptr) return nullptr;
    return c;
}

bool AmrSetDtx(AmrCodec* c, bool on) {
    if (c == nullptr) return false;
    if (c->m_dtx == on) return true;
    // The new encoder is made before the old one is released, so a failure leaves the codec
    // working with its former setting.
    void* fresh = Encoder_Interface_init(on ? 1 : 0);
    if (fresh == nullptr) return false;
    Encoder_Interface_exit(c->m_encoder);
    c->m_encoder = fresh;
    c->m_dtx = on;
    return true;
}

void AmrSetEncoderMode(AmrCodec* c, int mode) {
    if (c != nullptr) c->m_encoder_mode = std::clamp(mode, 0, 7);
}

void AmrSetDecoderMode(AmrCodec* c, int mode) {
    if (c != nullptr) c->m_decoder_mode = std::clamp(mode, 0, 7);
}

size_t AmrEncode(AmrCodec* c, const int16_t samples[kAmrFrameSamples], bool octet_align,
                 uint8_t* out, size_t out_size) {
    if (c == nullptr) return 0;
    uint8_t frame[64] = {};
    const int len = Encoder_Interface_Encode(c->m_encoder, static_cast<Mode>(c->m_encoder_mode),
                                             samples, frame, 0);
    if (len < 1) return 0;
    // The type is taken from the encoded frame, not from the requested mode, because with DTX on
    // the encoder may answer with SID or "no data".
    const int ft = (frame[0] >> 3) & 0x0F;
    const int q = (frame[0] >> 2) & 1;
    c->m_last_mode = ft;
    const int bits = kSpeechBits[ft];
    // The octet-aligned layout spends one byte each on mode request and table entry; the other
    // packs them into 4 + 6 = 10 bits. For 244 speech bits that makes 33 bytes against 32.
    const size_t need = octet_align ? 2 + SpeechBytes(ft) : (10 + bits + 7) / 8;
    if (need > out_size) return 0;
    if (octet_align) {
        out[0] = 0xF0;  // no mode request
        out[1] = static_cast<uint8_t>((ft << 3) | (q << 2));
        std::memcpy(out + 2, frame + 1, SpeechBytes(ft));
        return need;
    }
    BitWriter w(out);
    w.Put(4, 15);  // no mode request
    w.Put(1, 0);   // last frame of the payload
    w.Put(4, ft);
    w.Put(1, q);
    // Speech starts at bit 10 of the payload, in the middle of a byte, so it is moved bit by bit.
    for (int i = 0; i < bits; ++i) w.Put(1, (frame[1 + i / 8] >> (7 - i % 8)) & 1);
    return w.Bytes();
}

size_t AmrDecode(AmrCodec* c, const uint8_t* payload, size_t n, bool octet_align,
                 int16_t* samples, size_t max_samples) {
    if (c == nullptr || n == 0 || max_samples < kAmrFrameSamples) return 0;
    const int room = static_cast<int>(std::min<size_t>(max_samples / kAmrFrameSamples, kMaxFramesPerPayload));
    // The whole table of contents is read first: the speech bits follow it.
    TocEntry toc[kMaxFramesPerPayload];
    int frames = 0;
    BitReader r(payload, n);
    uint32_t v = 0;
    r.Skip(octet_align ? 8 : 4);  // codec mode request
    bool more = true;
    while (more && frames < kMaxFramesPerPayload) {
        uint32_t f = 0, ft = 0, q = 0;
        if (!r.Read(1, &f) || !r.Read(4, &ft) || !r.Read(1, &q)) break;
        // Two padding bits fill an octet-aligned table entry up to a byte.
        if (octet_align && !r.Read(2, &v)) break;
        more = f == 1;
        toc[frames++] = {static_cast<int>(ft), static_cast<int>(q)};
    }
    if (frames == 0) {
        DecodeOne(c->m_decoder, {kNoData, 1}, nullptr, samples);
        return kAmrFrameSamples;
    }
    // Limited only after the table has been read: stopping earlier would take the remaining
    // entries for speech bits.
    frames = std::min(frames, room);
    for (int i = 0; i < frames; ++i) {
        uint8_t speech[32] = {};
        const int bits = kSpeechBits[toc[i].ft];
        bool have = bits > 0;
        if (have) {
            have = r.CopyBits(bits, speech);
            // Octet-aligned speech is padded to a byte border: 95 bits skip 1, 244 bits skip 4,
            // and 104 would skip none.
            if (have && octet_align) r.Skip((8 - bits % 8) % 8);
            if (have && toc[i].ft < 8) c->m_decoder_mode = toc[i].ft;
        }
        DecodeOne(c->m_decoder, toc[i], have ? speech : nullptr, samples + i * kAmrFrameSamples);
    }
    return static_cast<size_t>(frames) * kAmrFrameSamples;
}

}  // namespace QZAUDIO
