// The buffered writer: small blocks are held until the buffer would overflow,
// large blocks go straight to the file, close writes the rest.

#include "base/qz_file.h"

#include <gtest/gtest.h>

#include <string>

#include "base/file_utils.h"
#include "support/scratch_dir.h"

namespace {

using namespace QZAPI;

// Compares what the buffered writer returns with the file's length on disk, which shows when bytes
// leave the buffer. The tests fill the buffer to its edge, mix held and large writes with a seek,
// and write through a wrapper whose open failed.
TEST(QZFile, HundredBlocksOfAThousandBytes) {
    qztest::ScratchDir dir;
    const std::string path = dir.File("rec.raw");
    QZ_FILE_wrap* f = QZ_FILE_Open(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string block(1000, 'x');
    for (int i = 1; i <= 65; ++i)
        ASSERT_EQ(QZ_FILE_Write(f, block.data(), block.size()), 1000u);
    EXPECT_EQ(GetFileLength(path.c_str()), 0);
    QZ_FILE_Write(f, block.data(), block.size());  // the 66th block flushes 65000 bytes
    EXPECT_EQ(GetFileLength(path.c_str()), 65000);
    for (int i = 67; i <= 100; ++i)
        QZ_FILE_Write(f, block.data(), block.size());
    // Blocks 66 to 100, 35000 bytes, are still held here, so the length does not move until close.
    EXPECT_EQ(GetFileLength(path.c_str()), 65000);
    QZ_FILE_Close(f);
    EXPECT_EQ(GetFileLength(path.c_str()), 100000);
}

TEST(QZFile, LargeBlocksAndSeeks) {
    qztest::ScratchDir dir;
    const std::string path = dir.File("big.raw");
    QZ_FILE_wrap* f = QZ_FILE_Open(path.c_str(), "wb");
    QZ_FILE_Write(f, "head", 4);
    const std::string big(70000, 'b');
    EXPECT_EQ(QZ_FILE_Write(f, big.data(), big.size()), big.size());
    // The 4 held bytes must reach the file ahead of the large block to keep the order: 4 + 70000 =
    // 70004.
    EXPECT_EQ(GetFileLength(path.c_str()), 70004);
    EXPECT_EQ(QZ_FILE_Seek(f, 0, SEEK_SET), 0);
    QZ_FILE_Write(f, "HEAD", 4);
    QZ_FILE_Close(f);
    EXPECT_EQ(qztest::ReadFileBytes(path).substr(0, 5), "HEADb");
}

TEST(QZFile, FailedOpenStillGivesAWrapperThatWritesNothing) {
    QZ_FILE_wrap* f = QZ_FILE_Open("/no/such/folder/x.raw", "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(QZ_FILE_Write(f, "abc", 3), 0u);
    // Seek answers 0 here as it does on an open file, so its result does not reveal a failed open.
    EXPECT_EQ(QZ_FILE_Seek(f, 0, SEEK_SET), 0);
    QZ_FILE_Close(f);
    QZ_FILE_Close(nullptr);
}

}  // namespace
