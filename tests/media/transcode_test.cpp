// TranscodeFromRTP / TranscodeToRTP: round trips of a 1 kHz sine and of a
// speech-like signal through every built codec with a minimum SNR per codec,
// the payload and frame sizes of each conversion, multi-frame payloads, and
// bad input (any length, garbage, null objects, small outputs). Interop with
// real peers is not checked here.
#include "media/codec/transcode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include <spandsp.h>
#include <speex/speex.h>

#include "media/codec/g711.h"
#include "media/codec/g726_codec.h"
#include "media/codec/gsm_codec.h"
#include "media/codec/ilbc_codec.h"
#include "media/codec/speex_codec.h"
#include "tests/media/codec_signals.h"

using namespace QZAPI;

namespace {

// Parses a format for a test. A parse failure is recorded with the text but does not stop the
// caller, which then goes on with whatever f holds.
QZMediaFormat Format(int32_t pt, const char* text) {
    QZMediaFormat f;
    EXPECT_TRUE(ParseMediaFormat(pt, text, &f)) << text;
    return f;
}

// One row of the round-trip table. pt and text go to Format, and the two floors are compared with
// the measured SNR.
struct Codec {
    const char* name;
    int32_t pt;
    const char* text;
    double sine_snr;    // minimum dB for the 1 kHz sine
    double speech_snr;  // minimum dB for the speech-like signal
};

// Waveform coders keep a high SNR; the parametric ones (GSM, G.729, speex,
// AMR) reproduce the spectrum rather than the waveform, so their floors are
// low but still show a working decoder (a broken one lands below 0 dB).
const Codec kCodecs[] = {
    {"PCMU", 0, "0", 45.0, 33.0},
    {"PCMA", 8, "8", 34.0, 34.0},
    {"G726-16", 96, "rtpmap:96 G726-16/8000", 19.0, 8.0},
    {"G726-24", 97, "rtpmap:97 G726-24/8000", 23.0, 12.0},
    {"G726-32", 98, "rtpmap:98 G726-32/8000", 32.0, 19.0},
    {"G726-40", 99, "rtpmap:99 G726-40/8000", 38.0, 27.0},
    {"GSM", 3, "3", 30.0, 11.0},
    {"G729", 18, "18", 8.0, 4.0},
    {"speex", 102, "rtpmap:102 speex/8000", 11.0, 4.5},
    {"AMR", 105, "rtpmap:105 AMR/8000", 10.0, 4.5},
    {"AMR-octet", 105, "rtpmap:105 AMR/8000\r\nfmtp:105 octet-align=1", 10.0, 4.5},
};

// Separate coder objects for the two directions, so that encoding a frame cannot disturb the state
// the decoder has built up from earlier ones.
struct Pair {
    std::unique_ptr<QZAUDIO::QZCodecObject> enc, dec;
};

Pair MakePair(const QZMediaFormat& f) {
    QZCodecSettings s;
    // Mode 7 is the 12.2 kbit/s AMR mode that AmrFraming also uses; the AMR floors in kCodecs are
    // measured at this rate.
    s.amr_mode = 7;
    return {CreateCodecObject(f, true, s), CreateCodecObject(f, false, s)};
}

// Codes the signal to RTP payloads and back in 20 ms frames of 160 samples. One pair of objects
// serves the whole signal, because codecs with memory need the state of the previous frame. A tail
// shorter than 160 samples is dropped; the 16000-sample signals used here give exactly 100 frames.
std::vector<int16_t> RoundTrip(const QZMediaFormat& f, const std::vector<int16_t>& in) {
    Pair p = MakePair(f);
    std::vector<int16_t> out;
    uint8_t payload[1024];
    uint8_t frame[4096];
    for (size_t at = 0; at + 160 <= in.size(); at += 160) {
        // The size argument counts bytes, not samples: 160 samples of 16 bits are 320 bytes.
        const size_t n = TranscodeToRTP(QZ_AUDIO_LINEAR16, reinterpret_cast<const uint8_t*>(&in[at]),
                                        320, f, p.enc.get(), payload, sizeof payload);
        // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
        // function that returns a vector.
        EXPECT_GT(n, 0u);
        const size_t m = TranscodeFromRTP(f, p.dec.get(), payload, n, QZ_AUDIO_LINEAR16, frame,
                                          sizeof frame);
        EXPECT_EQ(m, 320u);
        const auto* s = reinterpret_cast<const int16_t*>(frame);
        // m is in bytes, so m / 2 is the number of decoded samples.
        out.insert(out.end(), s, s + m / 2);
    }
    return out;
}

}  // namespace

TEST(Transcode, RoundTripKeepsSnr) {
    const auto sine = codec_test::Sine1k(16000);
    const auto speech = codec_test::SpeechLike(16000);
    for (const Codec& c : kCodecs) {
        SCOPED_TRACE(c.name);
        const QZMediaFormat f = Format(c.pt, c.text);
        // Each RoundTrip call makes new objects, so the speech run does not inherit codec state
        // from the sine run.
        const double sine_snr = codec_test::SnrDb(sine, RoundTrip(f, sine), 1600, 200);
        const double speech_snr = codec_test::SnrDb(speech, RoundTrip(f, speech), 1600, 200);
        // The measured values go into the test report as well as to the console, so a drop that
        // still clears the floor can be noticed.
        RecordProperty(std::string(c.name) + ".sine_db", std::to_string(sine_snr));
        RecordProperty(std::string(c.name) + ".speech_db", std::to_string(speech_snr));
        std::printf("%-10s sine %6.1f dB  speech %6.1f dB\n", c.name, sine_snr, speech_snr);
        EXPECT_GE(sine_snr, c.sine_snr);
        EXPECT_GE(speech_snr, c.speech_snr);
    }
}

namespace {

// Copies the samples as bytes in the host's own byte order, the form in which RoundTrip also hands
// over linear audio.
std::vector<uint8_t> Linear(const std::vector<int16_t>& s) {
    std::vector<uint8_t> b(s.size() * 2);
    std::memcpy(b.data(), s.data(), b.size());
    return b;
}

// Returns only the byte count of a conversion from RTP. The output vector has exactly out_size
// bytes, so AddressSanitizer can catch a write past the stated limit.
size_t From(const QZMediaFormat& f, QZAUDIO::QZCodecObject* obj, const std::vector<uint8_t>& p,
            int32_t local, size_t out_size = 4096) {
    std::vector<uint8_t> out(out_size);
    return TranscodeFromRTP(f, obj, p.data(), p.size(), local, out.data(), out.size());
}

// The opposite direction of From, with the same exactly sized output; 0 means that the conversion
// was refused.
size_t To(int32_t local, const std::vector<uint8_t>& frame, const QZMediaFormat& f,
          QZAUDIO::QZCodecObject* obj, size_t out_size = 2048) {
    std::vector<uint8_t> out(out_size);
    return TranscodeToRTP(local, frame.data(), frame.size(), f, obj, out.data(), out.size());
}

}  // namespace

TEST(Transcode, G711Sizes) {
    const QZMediaFormat pcmu = Format(0, "0");
    const QZMediaFormat pcma = Format(8, "8");
    // G.711 itself needs no object. This coder is for the local side, when the decoded samples
    // have to be coded again as GSM.
    auto gsm = QZAUDIO::GsmCoderCreate();
    const std::vector<uint8_t> p160(160, 0x7E), p240(240, 0x7E);
    EXPECT_EQ(From(pcmu, nullptr, p160, QZ_AUDIO_LINEAR16), 320u);
    EXPECT_EQ(From(pcmu, nullptr, p160, QZ_AUDIO_PCM16), 320u);
    EXPECT_EQ(From(pcmu, nullptr, p160, QZ_AUDIO_MULAW), 160u);
    EXPECT_EQ(From(pcmu, nullptr, p160, QZ_AUDIO_ALAW), 160u);
    EXPECT_EQ(From(pcmu, gsm.get(), p160, QZ_AUDIO_GSM), 33u);
    // 240 samples are one and a half GSM frames. The conversion is refused as a whole, rather than
    // giving one frame and losing the rest.
    EXPECT_EQ(From(pcmu, gsm.get(), p240, QZ_AUDIO_GSM), 0u);
    EXPECT_EQ(From(pcmu, nullptr, p160, QZ_AUDIO_GSM), 0u);
    EXPECT_EQ(From(pcma, nullptr, p160, QZ_AUDIO_G729), 0u);
    // One byte less than the 320 needed gives nothing, not a shortened result.
    EXPECT_EQ(From(pcmu, nullptr, p160, QZ_AUDIO_LINEAR16, 319), 0u);
    EXPECT_EQ(To(QZ_AUDIO_LINEAR16, std::vector<uint8_t>(320), pcma, nullptr), 160u);
    // Mu-law to A-law maps byte to byte, so the size stays 160.
    EXPECT_EQ(To(QZ_AUDIO_MULAW, p160, pcma, nullptr), 160u);
    EXPECT_EQ(To(QZ_AUDIO_LINEAR16, std::vector<uint8_t>(320), pcma, nullptr, 159), 0u);

    // Conversions agree with the sample tables.
    std::vector<uint8_t> out(160);
    ASSERT_EQ(TranscodeFromRTP(pcmu, nullptr, p160.data(), 160, QZ_AUDIO_ALAW, out.data(), 160), 160u);
    EXPECT_EQ(out[0], QZAUDIO::UlawToAlaw(0x7E));
}

// A frame of one repeated sample (the tick's silence, or any level) codes
// to the very payload the whole-frame path gives, for every local format
// G.711 takes; codecs with state and other local formats are refused.
TEST(Transcode, UniformFramesCodeAsTheWholeFrameDoes) {
    const QZMediaFormat pcmu = Format(0, "0");
    const QZMediaFormat pcma = Format(8, "8");
    struct Case {
        int32_t local;
        std::vector<uint8_t> frame;
    };
    // A constant level other than silence, to show that the uniform path codes the actual sample
    // value. Both bytes of the sample differ, so swapped bytes would show up too.
    std::vector<uint8_t> level(320);
    for (size_t i = 0; i < level.size(); i += 2) {
        level[i] = 0x34;  // 0x1234, little-endian
        level[i + 1] = 0x12;
    }
    const Case cases[] = {
        {QZ_AUDIO_LINEAR16, std::vector<uint8_t>(320, 0)},
        {QZ_AUDIO_PCM16, std::vector<uint8_t>(320, 0)},
        {QZ_AUDIO_LINEAR16, level},
        {QZ_AUDIO_MULAW, std::vector<uint8_t>(160, 0xFF)},
        {QZ_AUDIO_ALAW, std::vector<uint8_t>(160, 0xD5)},
        {QZ_AUDIO_ALAW, std::vector<uint8_t>(80, 0x2A)},
    };
    for (const QZMediaFormat* f : {&pcmu, &pcma}) {
        for (const Case& c : cases) {
            // The 0x11 fill is a marker: the byte just past the payload must still hold it after
            // the call.
            std::vector<uint8_t> whole(512), uniform(512, 0x11);
            // The ordinary path supplies the expected size and bytes, so the test holds no payload
            // constants of its own.
            const size_t n = TranscodeToRTP(c.local, c.frame.data(), c.frame.size(), *f, nullptr,
                                            whole.data(), whole.size());
            ASSERT_GT(n, 0u);
            EXPECT_EQ(TranscodeUniformToRTP(c.local, c.frame.data(), c.frame.size(), *f,
                                            uniform.data(), uniform.size()),
                      n)
                << "pt " << f->payload_type << " local " << c.local;
            EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + n, uniform.begin()));
            EXPECT_EQ(uniform[n], 0x11) << "nothing past the payload";
            // With room for n - 1 bytes the call must refuse. For a 160-byte payload, that is an
            // output of 159.
            EXPECT_EQ(TranscodeUniformToRTP(c.local, c.frame.data(), c.frame.size(), *f,
                                            uniform.data(), n - 1),
                      0u);
        }
    }
    const std::vector<uint8_t> silence(320, 0);
    std::vector<uint8_t> out(512);
    // GSM coding depends on earlier frames, so a repeated sample does not give one repeated code,
    // and the shortcut does not apply.
    EXPECT_EQ(TranscodeUniformToRTP(QZ_AUDIO_LINEAR16, silence.data(), silence.size(),
                                    Format(3, "3"), out.data(), out.size()),
              0u);
    EXPECT_EQ(TranscodeUniformToRTP(QZ_AUDIO_GSM, silence.data(), 33, pcmu, out.data(),
                                    out.size()),
              0u);
    // One byte is only half of a 16-bit sample, so there is no value to repeat.
    EXPECT_EQ(TranscodeUniformToRTP(QZ_AUDIO_LINEAR16, silence.data(), 1, pcmu, out.data(),
                                    out.size()),
              0u);
}

TEST(Transcode, GsmSizesAndEveryFrameOfAPayload) {
    const QZMediaFormat f = Format(3, "3");
    auto enc = QZAUDIO::GsmCoderCreate();
    auto dec = QZAUDIO::GsmCoderCreate();
    const auto frame = Linear(codec_test::Sine1k(160));
    EXPECT_EQ(To(QZ_AUDIO_LINEAR16, frame, f, enc.get()), 33u);
    // 300 bytes are 150 samples, ten short of a GSM frame; the encoder side does not pad.
    EXPECT_EQ(To(QZ_AUDIO_LINEAR16, std::vector<uint8_t>(300), f, enc.get()), 0u);
    EXPECT_EQ(To(QZ_AUDIO_MULAW, std::vector<uint8_t>(160, 0xFF), f, enc.get()), 33u);
    // The local audio is GSM already, so the frame passes through and no coder object is needed.
    EXPECT_EQ(To(QZ_AUDIO_GSM, std::vector<uint8_t>(33), f, nullptr), 33u);
    std::vector<uint8_t> two(66, 0);
    // Each 33-byte frame starts with its own marker, hence offsets 0 and 33.
    two[0] = two[33] = 0xD0;  // GSM magic nibble
    EXPECT_EQ(From(f, dec.get(), two, QZ_AUDIO_MULAW), 320u);
    EXPECT_EQ(From(f, dec.get(), two, QZ_AUDIO_LINEAR16), 640u);
    EXPECT_EQ(From(f, dec.get(), two, QZ_AUDIO_LINEAR16, 320), 320u);  // as many as fit
    EXPECT_EQ(From(f, dec.get(), two, QZ_AUDIO_GSM), 66u);
    // One byte short of a frame decodes to nothing.
    EXPECT_EQ(From(f, dec.get(), std::vector<uint8_t>(32), QZ_AUDIO_LINEAR16), 0u);
    EXPECT_EQ(From(f, nullptr, two, QZ_AUDIO_LINEAR16), 0u);
}

TEST(Transcode, G729Sizes) {
    const QZMediaFormat f = Format(18, "18");
    QZCodecSettings s;
    auto enc = CreateCodecObject(f, true, s);
    auto dec = CreateCodecObject(f, false, s);
    // A G.729 frame covers 80 samples in 10 bytes, so 160 samples give two frames, or 20 bytes.
    EXPECT_EQ(To(QZ_AUDIO_LINEAR16, std::vector<uint8_t>(320), f, enc.get()), 20u);
    EXPECT_EQ(To(QZ_AUDIO_ALAW, std::vector<uint8_t>(160, 0xD5), f, enc.get()), 20u);
    // 240 samples would be three whole G.729 frames, yet this size is refused. Being a multiple of
    // 80 samples is not enough.
    EXPECT_EQ(To(QZ_AUDIO_LINEAR16, std::vector<uint8_t>(480), f, enc.get()), 0u);
    EXPECT_EQ(To(QZ_AUDIO_LINEAR16, std::vector<uint8_t>(320), f, dec.get()), 0u);  // wrong object
    EXPECT_EQ(From(f, dec.get(), std::vector<uint8_t>(20), QZ_AUDIO_LINEAR16), 320u);
    // Two whole frames are decoded, and the five bytes left over add no output.
    EXPECT_EQ(From(f, dec.get(), std::vector<uint8_t>(25), QZ_AUDIO_LINEAR16), 320u);
    EXPECT_EQ(From(f, dec.get(), std::vector<uint8_t>(20), QZ_AUDIO_MULAW), 160u);
    EXPECT_EQ(From(f, dec.get(), std::vector<uint8_t>(9), QZ_AUDIO_LINEAR16), 0u);
}

// Checks the sizes at the four G.726 rates. The code words have 2, 3, 4 or 5 bits, so 160 samples
// take 160 * bits / 8 bytes: 40, 60, 80 or 100.
TEST(Transcode, G726Sizes) {
    struct Row {
        int32_t pt;
        const char* text;
        size_t bytes_per_160;
        // The local format with the same code word size as the payload; converting to it keeps the
        // payload's length.
        int32_t raw;
    };
    const Row rows[] = {{96, "G726-16/8000", 40, QZ_AUDIO_G726_16},
                        {97, "G726-24/8000", 60, QZ_AUDIO_G726_24},
                        {2, "2", 80, QZ_AUDIO_G726_32},
                        {99, "G726-40/8000", 100, QZ_AUDIO_G726_40}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        const QZMediaFormat f = Format(r.pt, r.text);
        auto enc = QZAUDIO::G726CoderCreate();
        auto dec = QZAUDIO::G726CoderCreate();
        EXPECT_EQ(To(QZ_AUDIO_LINEAR16, std::vector<uint8_t>(320), f, enc.get()), r.bytes_per_160);
        EXPECT_EQ(To(QZ_AUDIO_MULAW, std::vector<uint8_t>(160, 0xFF), f, enc.get()), r.bytes_per_160);
        const std::vector<uint8_t> payload(r.bytes_per_160, 0x5A);
        EXPECT_EQ(From(f, dec.get(), payload, QZ_AUDIO_LINEAR16), 320u);
        EXPECT_EQ(From(f, dec.get(), payload, QZ_AUDIO_ALAW), 160u);
        EXPECT_EQ(From(f, dec.get(), payload, r.raw), r.bytes_per_160);
        // Raw G.726 of another rate is refused: there is no conversion between two G.726 rates.
        EXPECT_EQ(From(f, dec.get(), payload, r.raw == QZ_AUDIO_G726_16 ? QZ_AUDIO_G726_40 : QZ_AUDIO_G726_16), 0u);
        // Unlike GSM and speex, which return as many frames as fit, G.726 gives nothing when the
        // output cannot hold all samples.
        EXPECT_EQ(From(f, dec.get(), payload, QZ_AUDIO_LINEAR16, 100), 0u);
    }
    const QZMediaFormat g24 = Format(97, "G726-24/8000");
    auto enc = QZAUDIO::G726CoderCreate();
    // 322 bytes are 161 samples. Eight 3-bit codes fill 3 bytes, so the 160 samples before the
    // last take 60 bytes, and the single one left still takes a full group of 3, giving 63.
    EXPECT_EQ(To(QZ_AUDIO_LINEAR16, std::vector<uint8_t>(322), g24, enc.get()), 63u);
}

TEST(Transcode, G726PacksFromTheLowBits) {
    // Two 4-bit code words per byte, the first in the low half (RFC 3551).
    auto a = QZAUDIO::G726CoderCreate();
    auto b = QZAUDIO::G726CoderCreate();
    const auto pcm = codec_test::Sine1k(160);
    uint8_t packed[80];
    ASSERT_EQ(QZAUDIO::G726Encode(a.get(), 32000, pcm.data(), 160, packed, 80), 80u);
    // spandsp's own encoder without packing writes one code per byte, which gives a reference to
    // pack by hand in the loop below.
    g726_state_t* ref = g726_init(nullptr, 32000, G726_ENCODING_LINEAR, G726_PACKING_NONE);
    uint8_t codes[160];
    ASSERT_EQ(g726_encode(ref, codes, pcm.data(), 160), 160);
    g726_free(ref);
    for (int i = 0; i < 80; ++i) ASSERT_EQ(packed[i], codes[2 * i] | (codes[2 * i + 1] << 4)) << i;
    int16_t back[160];
    EXPECT_EQ(QZAUDIO::G726Decode(b.get(), 32000, packed, 80, back, 160), 160u);
    // One sample of room too few refuses the whole payload.
    EXPECT_EQ(QZAUDIO::G726Decode(b.get(), 32000, packed, 80, back, 159), 0u);
}

TEST(Transcode, SpeexFrameAndMultiFramePayload) {
    const QZMediaFormat f = Format(102, "speex/8000");
    auto enc = QZAUDIO::SpeexCodecCreate(3, 8);
    auto dec = QZAUDIO::SpeexCodecCreate(3, 8);
    const auto sine = codec_test::Sine1k(320);
    // An output with no room must give 0 even though the pointer is null.
    EXPECT_EQ(QZAUDIO::SpeexEncode(enc.get(), sine.data(), nullptr, 0), 0u);
    uint8_t one[64];
    EXPECT_EQ(QZAUDIO::SpeexEncode(enc.get(), sine.data(), one, sizeof one), 38u);
    EXPECT_EQ(From(f, dec.get(), std::vector<uint8_t>(one, one + 38), QZ_AUDIO_LINEAR16), 320u);
    // Two frames in one bit stream, as a 40 ms packet carries them.
    SpeexBits bits;
    speex_bits_init(&bits);
    // The two-frame payload is built with the speex library directly, because SpeexEncode takes no
    // frame count and codes one frame per call. The quality is 8, as in the codec objects above.
    void* st = speex_encoder_init(&speex_nb_mode);
    int q = 8;
    speex_encoder_ctl(st, SPEEX_SET_QUALITY, &q);
    // speex_encode_int takes a pointer to non-const samples, so it gets a copy and not the const
    // sine.
    std::vector<int16_t> buf(sine);
    // The bits are not reset between the two calls, so the second frame follows the first in the
    // same stream.
    speex_encode_int(st, buf.data(), &bits);
    speex_encode_int(st, buf.data() + 160, &bits);
    std::vector<uint8_t> two(200);
    // Cut to the bytes written, so that the unused rest of the buffer is not taken for more
    // frames.
    two.resize(speex_bits_write(&bits, reinterpret_cast<char*>(two.data()), 200));
    speex_encoder_destroy(st);
    speex_bits_destroy(&bits);
    EXPECT_EQ(From(f, dec.get(), two, QZ_AUDIO_LINEAR16), 640u);
    EXPECT_EQ(From(f, dec.get(), two, QZ_AUDIO_MULAW), 320u);
    EXPECT_EQ(From(f, dec.get(), two, QZ_AUDIO_LINEAR16, 320), 320u);
}

TEST(Transcode, AmrFraming) {
    const QZMediaFormat be = Format(105, "AMR/8000");
    const QZMediaFormat oa = Format(105, "AMR/8000\r\nfmtp:105 octet-align=1");
    QZCodecSettings s;
    s.amr_mode = 7;
    // This one object serves the whole test, both to encode and to decode. The framing comes from
    // the format passed to each call, so an object created for the bandwidth-efficient format also
    // works with the octet-aligned one.
    auto amr = CreateCodecObject(be, true, s);
    const auto frame = Linear(codec_test::Sine1k(160));
    // 12.2 kbit/s: 244 speech bits.
    EXPECT_EQ(To(QZ_AUDIO_LINEAR16, frame, be, amr.get()), (10u + 244u + 7u) / 8u);
    std::vector<uint8_t> out(64);
    // Octet-aligned framing rounds each part up to bytes: 1 for the mode request, 1 for the table
    // entry and 31 for 244 speech bits, 33 in all.
    ASSERT_EQ(TranscodeToRTP(QZ_AUDIO_LINEAR16, frame.data(), 320, oa, amr.get(), out.data(), 64), 33u);
    EXPECT_EQ(out[0], 0xF0);           // no mode request
    // A table entry is the F bit, four bits of frame type, the quality bit and two bits of
    // padding, so the type is found after a shift by 3.
    EXPECT_EQ((out[1] >> 3) & 15, 7);  // frame type 7
    EXPECT_EQ(out[1] & 0x80, 0);       // last frame
    EXPECT_EQ(From(oa, amr.get(), std::vector<uint8_t>(out.begin(), out.begin() + 33), QZ_AUDIO_LINEAR16), 320u);
    // A frame type 7 table entry with only 30 speech bytes is concealed.
    EXPECT_EQ(From(oa, amr.get(), std::vector<uint8_t>(out.begin(), out.begin() + 32), QZ_AUDIO_LINEAR16), 320u);
    // No data (frame type 15) reads no speech bits and conceals.
    EXPECT_EQ(From(oa, amr.get(), {0xF0, 15 << 3 | 4}, QZ_AUDIO_LINEAR16), 320u);
    // The same no-data frame without octet alignment. The bits 1111 0 1111 1 are the mode request,
    // F, frame type 15 and the quality bit, then padding.
    EXPECT_EQ(From(be, amr.get(), {0xF7, 0xC0}, QZ_AUDIO_LINEAR16), 320u);
    // Two table entries (F bit on the first) give two frames.
    EXPECT_EQ(From(oa, amr.get(), {0xF0, 0x80 | 15 << 3 | 4, 15 << 3 | 4}, QZ_AUDIO_LINEAR16), 640u);
    // A mode request with no table entry still gives one concealed frame; only the empty payload
    // below gives nothing.
    EXPECT_EQ(From(oa, amr.get(), {0xF0}, QZ_AUDIO_LINEAR16), 320u);
    EXPECT_EQ(From(oa, amr.get(), {}, QZ_AUDIO_LINEAR16), 0u);
}

TEST(Transcode, UnbuiltAndVideoGiveNothing) {
    // Filled in by hand, without Format, so the case does not depend on what the parser accepts.
    QZMediaFormat g723;
    g723.payload_type = 4;
    g723.frame_bytes = 24;
    EXPECT_EQ(From(g723, nullptr, std::vector<uint8_t>(24), QZ_AUDIO_LINEAR16), 0u);
    EXPECT_EQ(To(QZ_AUDIO_LINEAR16, std::vector<uint8_t>(480), g723, nullptr), 0u);
    EXPECT_EQ(To(QZ_AUDIO_MULAW, std::vector<uint8_t>(240), g723, nullptr), 0u);
    const QZMediaFormat h264 = Format(124, "H264/90000");
    EXPECT_EQ(From(h264, nullptr, std::vector<uint8_t>(100), QZ_AUDIO_LINEAR16), 0u);
    EXPECT_EQ(CreateCodecObject(h264, true, {}), nullptr);
    QZMediaFormat ilbc;
    ilbc.codec_id = QZ_CODEC_ILBC_20;
    ilbc.frame_ms = 20;
    // Whether iLBC is available depends on the build, so the test asks only that object creation
    // agrees with kIlbcBuilt.
    EXPECT_EQ(CreateCodecObject(ilbc, true, {}) != nullptr, QZAUDIO::kIlbcBuilt);
}

// Every decoder over payloads of every length from 0 to 300 bytes of random
// bytes: the output is whole frames or nothing, and (under AddressSanitizer)
// nothing is read past the payload or written past the output.
TEST(Transcode, GarbageOfAnyLength) {
    // The fixed seed repeats the same payloads on each run, so a failure can be reproduced.
    std::mt19937 rng(1234);
    for (const Codec& c : kCodecs) {
        SCOPED_TRACE(c.name);
        const QZMediaFormat f = Format(c.pt, c.text);
        // The same decoder takes all the payloads in turn, so its state after garbage is exercised
        // as well as its first call.
        Pair p = MakePair(f);
        for (size_t n = 0; n <= 300; ++n) {
            // Allocated at exactly n bytes, so that a read past the payload leaves the heap block
            // and is reported.
            std::vector<uint8_t> payload(n);
            for (auto& b : payload) b = static_cast<uint8_t>(rng());
            for (int32_t local : {QZ_AUDIO_LINEAR16, QZ_AUDIO_MULAW}) {
                // Room for eight frames of 160 samples. Longer payloads can decode to more than
                // that, which also exercises the output limit.
                const size_t out_size = local == QZ_AUDIO_LINEAR16 ? 320 * 8 : 160 * 8;
                const size_t got = From(f, p.dec.get(), payload, local, out_size);
                ASSERT_LE(got, out_size);
                // G.711 and G.726 are left out of the frame check, because their output follows
                // the number of payload bytes and need not end on a frame boundary.
                const bool frames = c.pt != 0 && c.pt != 8 &&
                                    (f.codec_id < QZ_CODEC_G726_16 || f.codec_id > QZ_CODEC_G726_40);
                if (frames) {
                    // The unit is 80 samples, 160 bytes linear or 80 bytes mu-law: the G.729
                    // frame. The 160-sample frames of the other codecs are multiples of it.
                    ASSERT_EQ(got % (local == QZ_AUDIO_LINEAR16 ? 160 : 80), 0u) << n;
                }
            }
        }
    }
}
