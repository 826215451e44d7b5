/*
 * Lists the playable WAV files of one folder as sorted full paths. Entries are filtered by name
 * before the costlier file check, and an entry that cannot be examined is skipped without ending
 * the listing.
 */
#include "media/audio/music_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace QZAPI {
namespace {

// The name must be longer than the extension, so a file called just ".wav" is left out.
bool EndsWithWav(const char* name) {
    const size_t n = strlen(name);
    return n > 4 && strcasecmp(name + n - 4, ".wav") == 0;
}

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};

}  // namespace

std::vector<std::string> ListMusicFiles(const std::string& folder, size_t maxPath) {
    std::vector<std::string> files;
    const bool endsWithSeparator = !folder.empty() && (folder.back() == '/' || folder.back() == '\\');
    const std::string prefix = endsWithSeparator ? folder : folder + "/";
    if (folder.empty() || prefix.size() + 5 > maxPath) return files;  // room for "*.wav"
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir) return files;
    while (const dirent* entry = readdir(dir.get())) {
        if (!EndsWithWav(entry->d_name)) continue;
        struct stat st {};
        // Flags 0 follow symbolic links, so a link to a regular file is listed too.
        if (fstatat(dirfd(dir.get()), entry->d_name, &st, 0) != 0 ||
            !S_ISREG(st.st_mode))
            continue;
        std::string path = prefix + entry->d_name;
        if (path.size() <= maxPath) files.push_back(std::move(path));
    }
    // readdir promises no order. The sort compares bytes, so "B.wav" comes before "a.wav".
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace QZAPI
