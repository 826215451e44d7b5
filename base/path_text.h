#pragma once
// Path texts: the program's folders, combining, file names and extensions.
// "/" separates folders; a "\" in a combined path is taken as "/", since
// paths in settings may be written either way.

#include <cstddef>
#include <string>

#include "base/CString.h"

namespace QZAPI {

// The folder of the running program, with a trailing "/"; "" when the
// program's file cannot be found. Kept after the first successful call.
std::string GetRunningPath();
// The parent of the running folder, with a trailing "/"; kept the same way.
std::string GetWorkingPath();
// "<working path>bin/", "config/" and "log/" cut to the buffer; the length,
// 0 when the working path is empty.
size_t GetBinPath(char* buffer, size_t size);
size_t GetConfigPath(char* buffer, size_t size);
size_t GetLogPath(char* buffer, size_t size);

// The relative part resolved against base: "" without a relative part; an
// absolute relative part unchanged; otherwise the folder of base (base itself
// when it ends with "/", else the folder of the file it names) joined with
// the relative part and made a full normalised path ("." and ".." resolved,
// a relative base taken from the current folder), with a trailing "/" when
// the relative part ends with one. "" when the result passes PATH_MAX.
CString CombinePath(const char* base, const char* relative);

// The last "." of the file name (after the last "/"); null when there is none.
const char* FindFileExtension(const char* name);
// The text after the last "/".
const char* GetFileNamePart(const char* path);
// Copies the text after the last "\" or "/" into buffer; answers its length.
size_t CopyFileNamePart(char* buffer, size_t size, const char* path);

}  // namespace QZAPI
