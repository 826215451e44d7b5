// File and folder functions on a scratch folder: tests, move without
// overwriting, copy with overwriting, sizes, free space and a started program.

#include "base/file_utils.h"

#include <gtest/gtest.h>

#include "support/scratch_dir.h"

namespace {

using namespace QZAPI;
using qztest::ReadFileBytes;
using qztest::WriteFileBytes;

TEST(FileUtils, FoldersAndAccessTests) {
    qztest::ScratchDir dir;
    const std::string sub = dir.File("sub");
    EXPECT_FALSE(IsDirectory(sub.c_str()));
    EXPECT_TRUE(MakeDirectory(sub.c_str()));
    EXPECT_TRUE(IsDirectory(sub.c_str()));
    // Making a folder that already exists reports failure, so a caller that only needs the folder
    // to be there has to test with IsDirectory as well.
    EXPECT_FALSE(MakeDirectory(sub.c_str()));
    const std::string file = dir.File("f.txt");
    EXPECT_FALSE(FileExists(file.c_str()));
    ASSERT_TRUE(WriteFileBytes(file, "hello"));
    EXPECT_TRUE(FileExists(file.c_str()));
    EXPECT_TRUE(IsFileReadWrite(file.c_str()));
    EXPECT_TRUE(IsFileReadable(file.c_str()));
    EXPECT_TRUE(IsFileWritable(file.c_str()));
    EXPECT_FALSE(IsDirectory(file.c_str()));
    EXPECT_EQ(GetFileLength(file.c_str()), 5);
    // A missing file has length 0, the same answer as an empty one; only FileExists tells them
    // apart.
    EXPECT_EQ(GetFileLength(dir.File("none").c_str()), 0);
    EXPECT_TRUE(DeleteDirectory(sub.c_str()));
    EXPECT_FALSE(IsDirectory(sub.c_str()));
    EXPECT_FALSE(FileExists(nullptr));
}

TEST(FileUtils, MoveRefusesToOverwriteCopyOverwrites) {
    qztest::ScratchDir dir;
    const std::string a = dir.File("a"), b = dir.File("b"), c = dir.File("c");
    ASSERT_TRUE(WriteFileBytes(a, "first"));
    ASSERT_TRUE(WriteFileBytes(b, "second"));
    // The target exists, so the move fails and must leave both files as they were: b still reads
    // "second", and a is needed as the source of the next move.
    EXPECT_FALSE(MoveFileTo(a.c_str(), b.c_str()));
    EXPECT_EQ(ReadFileBytes(b), "second");
    EXPECT_TRUE(MoveFileTo(a.c_str(), c.c_str()));
    EXPECT_FALSE(FileExists(a.c_str()));
    EXPECT_EQ(ReadFileBytes(c), "first");
    EXPECT_TRUE(CopyFileTo(c.c_str(), b.c_str()));
    EXPECT_EQ(ReadFileBytes(b), "first");
    EXPECT_FALSE(CopyFileTo(dir.File("none").c_str(), b.c_str()));
}

TEST(FileUtils, FreeSpaceOfAVolume) {
    uint64_t bytes = 0;
    // The return value is only a status, nonzero for success; the number of bytes comes back
    // through the pointer.
    EXPECT_NE(GetDiskFreeBytes("/tmp", &bytes), 0);
    EXPECT_GT(bytes, 0u);
    EXPECT_EQ(GetDiskFreeBytes("/no/such/folder", &bytes), 0);
}

TEST(FileUtils, RunProgramPassesArgumentsWithoutAShell) {
    qztest::ScratchDir dir;
    // The blanks and the semicolon belong to one quoted argument. If the line were split at blanks
    // despite the quotes, touch would create a file called "made", which is checked for below.
    const std::string target = dir.File("made by touch; echo x");
    const std::string line = "touch \"" + target + "\"";
    EXPECT_TRUE(RunProgram("/usr/bin/touch", line.c_str(), true));
    // There is no waiting loop here, so the check relies on the call above returning only after
    // touch has finished.
    EXPECT_TRUE(FileExists(target.c_str()));
    EXPECT_FALSE(FileExists(dir.File("made").c_str()));
    EXPECT_FALSE(RunProgram("/no/such/program", "x", true));
    EXPECT_FALSE(RunProgram(nullptr, "", true));
}

}  // namespace
