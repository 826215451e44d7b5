// The opening rules for files that commands name: play takes regular files
// only and never blocks on a FIFO; record refuses links and non-regular
// targets and creates files 0640 under the umask.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "media/audio/audio_file_open.h"
#include "support/scratch_dir.h"

namespace {

using namespace QZAPI;

// Nothing opens the FIFO for writing, so a blocking open for reading would wait for good and hang
// the test at the call. The time check catches only an open that returns late.
TEST(OpenPlayFile, RegularFilesOnlyAndAFifoDoesNotBlock) {
    qztest::ScratchDir dir;
    const std::string regular = dir.File("a.wav");
    ASSERT_TRUE(qztest::WriteFileBytes(regular, "abc"));
    const std::string fifo = dir.File("fifo.wav");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    FILE* f = OpenPlayFile(regular.c_str());
    ASSERT_NE(f, nullptr);
    fclose(f);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(OpenPlayFile(fifo.c_str()), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // A plain read-only open of a device or a directory can succeed, so the refusal has to come
    // from the file type.
    EXPECT_EQ(OpenPlayFile("/dev/zero"), nullptr);
    EXPECT_EQ(OpenPlayFile(dir.Path().c_str()), nullptr);
    EXPECT_EQ(OpenPlayFile(dir.File("missing").c_str()), nullptr);
    EXPECT_EQ(OpenPlayFile(""), nullptr);
}

TEST(OpenRecordFile, RefusesLinksAndNonRegularTargets) {
    qztest::ScratchDir dir;
    const std::string victim = dir.File("victim");
    ASSERT_TRUE(qztest::WriteFileBytes(victim, "keep"));
    // The link points to an existing regular file, which leaves the link itself as the reason for
    // the refusal.
    const std::string link = dir.File("link.wav");
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    const std::string fifo = dir.File("fifo.wav");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (auto mode : {RecordOpenMode::kCreate, RecordOpenMode::kUpdate}) {
        EXPECT_EQ(OpenRecordFile(link.c_str(), mode), nullptr);
        EXPECT_EQ(OpenRecordFile(fifo.c_str(), mode), nullptr);
        EXPECT_EQ(OpenRecordFile(dir.Path().c_str(), mode), nullptr);
    }
    // kCreate empties an existing file, so intact content shows that the link was not followed and
    // its target truncated before the refusal.
    EXPECT_EQ(qztest::ReadFileBytes(victim), "keep");
    EXPECT_EQ(OpenRecordFile(dir.File("new-but-update").c_str(), RecordOpenMode::kUpdate), nullptr);
}

TEST(OpenRecordFile, CreatesWithMode0640AndEmptiesAnOldFile) {
    qztest::ScratchDir dir;
    // With a umask of 0 the mode the opener asks for reaches the file unmasked. The umask belongs
    // to the whole process, so it is put back before an ASSERT can leave the test.
    const mode_t old = umask(0);
    const std::string path = dir.File("rec.wav");
    FILE* f = OpenRecordFile(path.c_str(), RecordOpenMode::kCreate);
    umask(old);
    ASSERT_NE(f, nullptr);
    fputs("first", f);
    fclose(f);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    f = OpenRecordFile(path.c_str(), RecordOpenMode::kCreate);
    ASSERT_NE(f, nullptr);
    fclose(f);
    EXPECT_EQ(qztest::ReadFileBytes(path), "");
    // kUpdate takes the file now that it exists; the test above shows that it does not create one.
    f = OpenRecordFile(path.c_str(), RecordOpenMode::kUpdate);
    ASSERT_NE(f, nullptr);
    fclose(f);
}

}  // namespace
