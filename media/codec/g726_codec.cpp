/*
 * Codes G.726 with spandsp one code word per byte and does the bit packing itself, through an
 * accumulator in g726_state. Encoding turns samples into code words and packs them low bits first;
 * decoding unpacks code words and feeds them to the coder in chunks. Both check sizes first and
 * then call Select, which makes the spandsp state on first use or when the rate changes. The coder
 * adapts as it runs, so the payloads of a stream must pass through the same object in order.
 */
#include "media/codec/g726_codec.h"

#include <spandsp.h>

namespace QZAUDIO {
namespace {

// 0xA3 becomes 0x3A.
uint8_t SwapHalves(uint8_t b) { return static_cast<uint8_t>((b << 4) | (b >> 4)); }

constexpr size_t kChunk = 160;

}  // namespace

g726_state::~g726_state() {
    if (m_coder != nullptr) g726_free(m_coder);
}

// A call at the current rate keeps the adapted coder; another rate replaces it and empties the
// accumulator. After a failed init the coder is null and the rate 0, so the next call tries again.
bool g726_state::Select(int32_t bit_rate) {
    if (m_coder != nullptr && m_bit_rate == bit_rate) return true;
    if (m_coder != nullptr) g726_free(m_coder);
    // Without spandsp's packing each code word takes a byte of its own, which the packing loops
    // here rely on.
    m_coder = g726_init(nullptr, bit_rate, G726_ENCODING_LINEAR, G726_PACKING_NONE);
    m_bit_rate = m_coder != nullptr ? bit_rate : 0;
    m_bits = 0;
    m_bit_count = 0;
    return m_coder != nullptr;
}

std::unique_ptr<g726_state> G726CoderCreate() { return std::unique_ptr<g726_state>(new g726_state()); }

int G726BitsPerSample(int32_t bit_rate) {
    switch (bit_rate) {
        case 16000: return 2;
        case 24000: return 3;
        case 32000: return 4;
        case 40000: return 5;
        default: return 0;
    }
}

size_t G726Encode(g726_state* c, int32_t bit_rate, const int16_t* samples, size_t n, uint8_t* out,
                  size_t out_size) {
    const int b = G726BitsPerSample(bit_rate);
    if (c == nullptr || b == 0 || n == 0) return 0;
    // Bytes this call writes: code words, then zero words until the
    // accumulator is empty.
    size_t words = n;
    // Works out the final size before anything is coded. At 24000 one sample is 3 bits and needs
    // zero words up to 24 bits, so 3 bytes; 160 samples are 480 bits, 60 bytes with no padding.
    size_t held = static_cast<size_t>(c->m_bit_count) + n * b;
    while (held % 8 != 0) {
        held += b;
        ++words;
    }
    // Refusing before the coder runs leaves its adaptive state untouched.
    if (held / 8 > out_size || !c->Select(bit_rate)) return 0;

    size_t written = 0;
    auto put = [&](uint8_t code) {
        c->m_bits |= static_cast<uint32_t>(code) << c->m_bit_count;
        c->m_bit_count += b;
        while (c->m_bit_count >= 8) {
            // The first word lands in the low bits: 4-bit codes 1 and 2 give 0x21, or 0x12 in
            // packing mode 1.
            const uint8_t byte = static_cast<uint8_t>(c->m_bits & 0xFF);
            out[written++] = c->packing_mode == 1 ? SwapHalves(byte) : byte;
            c->m_bits >>= 8;
            c->m_bit_count -= 8;
        }
    };
    uint8_t codes[kChunk];
    for (size_t done = 0; done < n;) {
        const size_t k = std::min(kChunk, n - done);
        g726_encode(c->m_coder, codes, samples + done, static_cast<int>(k));
        for (size_t i = 0; i < k; ++i) put(codes[i]);
        done += k;
    }
    while (c->m_bit_count > 0) put(0);
    return written;
}

size_t G726Decode(g726_state* c, int32_t bit_rate, const uint8_t* payload, size_t n,
                  int16_t* samples, size_t max_samples) {
    const int b = G726BitsPerSample(bit_rate);
    if (c == nullptr || b == 0 || n == 0) return 0;
    // Rounds down: at 3 bits, 61 bytes hold 162 words and the last 2 bits are ignored.
    const size_t count = n * 8 / b;
    if (count > max_samples || !c->Select(bit_rate)) return 0;

    c->m_bits = 0;
    c->m_bit_count = 0;
    const uint32_t mask = (1u << b) - 1;
    size_t next = 0;
    size_t produced = 0;
    uint8_t codes[kChunk];
    size_t pending = 0;
    while (produced + pending < count) {
        // One byte is enough, as a word has at most 5 bits. Since count x b never exceeds n x 8,
        // next stays inside the payload.
        if (c->m_bit_count < b) {
            const uint8_t byte = c->packing_mode == 1 ? SwapHalves(payload[next]) : payload[next];
            ++next;
            c->m_bits |= static_cast<uint32_t>(byte) << c->m_bit_count;
            c->m_bit_count += 8;
        }
        codes[pending++] = static_cast<uint8_t>(c->m_bits & mask);
        c->m_bits >>= b;
        c->m_bit_count -= b;
        if (pending == kChunk) {
            produced += g726_decode(c->m_coder, samples + produced, codes, static_cast<int>(pending));
            pending = 0;
        }
    }
    if (pending > 0)
        produced += g726_decode(c->m_coder, samples + produced, codes, static_cast<int>(pending));
    return produced;
}

}  // namespace QZAUDIO
