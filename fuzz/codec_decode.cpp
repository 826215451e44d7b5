// Every decoder on arbitrary payloads. The first byte picks the codec and
// the local format; the rest is the payload, copied into a buffer of its
// exact size so any read past its end is caught.
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/codec/codec_table.h"
#include "media/codec/transcode.h"

using namespace QZAPI;

namespace {

struct Target {
    int32_t pt;
    const char* text;
};

const Target kTargets[] = {
    {0, "0"},
    {8, "8"},
    {3, "3"},
    {18, "18"},
    {96, "G726-16/8000"},
    {97, "G726-24/8000"},
    {98, "G726-32/8000"},
    {99, "G726-40/8000"},
    {102, "speex/8000"},
    {105, "AMR/8000"},
    {105, "AMR/8000\r\nfmtp:105 octet-align=1"},
    {97, "iLBC/8000\r\nfmtp:97 mode=20"},
    {97, "iLBC/8000"},
};

const int32_t kLocal[] = {QZ_AUDIO_LINEAR16, QZ_AUDIO_MULAW, QZ_AUDIO_ALAW, QZ_AUDIO_GSM,
                          QZ_AUDIO_G726_32, QZ_AUDIO_G729, 0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const Target& t = kTargets[data[0] % (sizeof kTargets / sizeof kTargets[0])];
    const int32_t local = kLocal[(data[0] >> 4) % (sizeof kLocal / sizeof kLocal[0])];
    QZMediaFormat f;
    if (!ParseMediaFormat(t.pt, t.text, &f)) return 0;  // not built
    auto dec = CreateCodecObject(f, false, {});
    std::vector<uint8_t> payload(data + 1, data + size);
    std::vector<uint8_t> out(data[0] & 8 ? 321 : 8192);
    // Twice, so decoder state carried between payloads is exercised too.
    for (int i = 0; i < 2; ++i)
        TranscodeFromRTP(f, dec.get(), payload.data(), payload.size(), local, out.data(), out.size());
    return 0;
}
