#pragma once
// Path texts: combining, file names and extensions. "/" separates folders; a
// "\" in a path read from a setting is taken as "/".

#include <cstddef>

#include "base/CString.h"

namespace QZAPI {

// The relative part resolved against base: "" without a relative part; an
// absolute relative part unchanged; a base without a trailing "/" is a file
// whose folder takes the relative part; otherwise base and relative part are
// joined and made a full normalised path ("." and ".." resolved, a relative
// base taken from the working folder), with a trailing "/" when the relative
// part ends with one.
CString CombinePath(const char* base, const char* relative);

// The last "." of the file name (after the last "/"); null when there is none.
const char* FindFileExtension(const char* name);
// The text after the last "/".
const char* GetFileNamePart(const char* path);
// Copies the text after the last "\" or "/" into buffer; answers its length.
size_t CopyFileNamePart(char* buffer, size_t size, const char* path);

}  // namespace QZAPI
