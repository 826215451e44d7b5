// Fuzzes the readers of audio file headers: the WAV chunk walk, the play
// format of WAV and AU files, and the WAV images of the sound player. Any
// bytes are read without a crash, and a found data chunk lies inside the
// file's RIFF walk.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/log.h"
#include "media/audio/audio_file_format.h"
#include "media/audio/riff_chunks.h"
#include "platform/sound_player.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (QZAPI::SetLogProvider(nullptr), true);
    (void)quiet;
    qzplat::SoundImage image;
    if (qzplat::parse_sound_image(data, size, &image) &&
        (image.data < data || image.data + image.bytes > data + size))
        abort();
    FILE* file = tmpfile();
    if (file == nullptr) return 0;
    if (size > 0) fwrite(data, 1, size, file);
    fflush(file);
    QZAPI::QZWaveLayout layout;
    if (QZAPI::ReadWaveLayout(file, &layout, false) == 0 &&
        (layout.dataOffset < 12 || layout.dataOffset > static_cast<int64_t>(size)))
        abort();
    QZAPI::QZPlayFileFormat format;
    for (const char* name : {"x.wav", "x.au", "x.pcm"}) QZAPI::ReadPlayFileFormat(file, name, {}, &format);
    fclose(file);
    return 0;
}
