#pragma once
// Files and folders: tests, moves and copies, sizes, free space, and the
// starting of a helper program.

#include <cstdint>

namespace QZAPI {

bool IsDirectory(const char* path);     // exists and is a folder
bool MakeDirectory(const char* path);   // one folder, mode 0777 under the umask
bool DeleteDirectory(const char* path); // one empty folder
bool FileExists(const char* path);
bool IsFileWritable(const char* path);
bool IsFileReadable(const char* path);
bool IsFileReadWrite(const char* path);

// Moves a file; fails when the target exists. Across file systems the file is
// copied and the original removed.
bool MoveFileTo(const char* from, const char* to);
// Copies a file, overwriting an existing target.
bool CopyFileTo(const char* from, const char* to);

// Size in bytes from the file system; 0 when the file cannot be examined.
int64_t GetFileLength(const char* path);

// The bytes available to the caller on the path's volume; nonzero on success.
int GetDiskFreeBytes(const char* path, uint64_t* bytes);

// Starts the program at the path application (no shell, no search of PATH)
// in a session of its own, with the arguments of commandLine: split at
// blanks, double quotes grouping an argument. The first argument is the
// program's name as it sees it; without one, the application path serves.
// With a null application the first argument is the program path. When wait
// is true, waits for the program to end. True when it was started.
bool RunProgram(const char* application, const char* commandLine, bool wait);

}  // namespace QZAPI
