#pragma once
// Opening the audio files that commands name. Play opens regular files
// only, without ever blocking on a FIFO or a device; record never follows a
// link in the last component, never writes into anything but a regular
// file and creates new files with mode 0640 (under the umask), since
// recordings are personal data.
#include <cstddef>
#include <cstdio>
#include <memory>

namespace QZAPI {

// The longest file name a play-list entry or a recording takes; longer
// names are refused rather than cut to another path.
constexpr size_t kMaxAudioFileName = 255;

struct FileCloser {
    void operator()(FILE* f) const {
        if (f != nullptr) fclose(f);
    }
};
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

// "rb" on a regular file; null (errno set) for anything else.
FILE* OpenPlayFile(const char* path);

enum class RecordOpenMode {
    kCreate,  // "wb": created or emptied
    kUpdate,  // "rb+": an existing file, written from a position
};

// The record target in the mode; null (errno set) when it exists and is not
// a regular file, is a link, or cannot be opened.
FILE* OpenRecordFile(const char* path, RecordOpenMode mode);

}  // namespace QZAPI
