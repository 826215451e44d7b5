#pragma once
// The files of a music-on-hold folder.
#include <cstddef>
#include <string>
#include <vector>

namespace QZAPI {

// The regular files of the folder whose names end in ".wav" (any case), in
// name order, each joined to the folder with '/' (a folder ending in '/' or
// '\' gets no second separator). Paths longer than maxPath are left out,
// never cut; an unreadable folder or one whose pattern would not fit gives
// none.
std::vector<std::string> ListMusicFiles(const std::string& folder, size_t maxPath);

}  // namespace QZAPI
