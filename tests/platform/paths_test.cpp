// Checks the path helpers: executable path, configuration folder, the
// private temporary folder and its refusals, and "\" read as "/".
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A fresh folder for one test, removed with what it holds.
class ScratchFolder {
  public:
    ScratchFolder() {
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/qzplat-paths-XXXXXX";
        m_path = mkdtemp(name);
    }
    // Runs on an early return from a failed ASSERT too, so the folder does not stay behind.
    ~ScratchFolder() { std::system(("rm -rf '" + m_path + "'").c_str()); }
    const std::string& path() const { return m_path; }

  private:
    std::string m_path;
};

TEST(Paths, ExecutablePathIsThisProgram) {
    const std::string path = qzplat::executable_path();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    // Tied to the name of the test binary: renaming that target breaks this check.
    EXPECT_NE(path.find("test_platform"), std::string::npos);
}

TEST(Paths, ConfigFolder) { EXPECT_EQ(qzplat::config_folder(), "/etc/qzsip/"); }

TEST(Paths, TempFolderIsPrivateAndOurs) {
    const std::string folder = qzplat::temp_folder();
    // The effective user id in the name gives each user a separate folder.
    ASSERT_EQ(folder, "/tmp/qzsip-" + std::to_string(geteuid()) + "/");
    struct stat st{};
    // lstat does not follow a link, so a link to a folder would fail the directory check.
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, geteuid());
    // No permission bit for group or others may be set.
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST(Paths, PrivateFolderRefusesLinksFilesAndOpenModes) {
    ScratchFolder scratch;
    const std::string made = scratch.path() + "/made";
    EXPECT_TRUE(qzplat::ensure_private_folder(made));
    EXPECT_TRUE(qzplat::ensure_private_folder(made));  // exists already

    // The target was accepted above, so the refusal can only be due to the link.
    const std::string link = scratch.path() + "/link";
    ASSERT_EQ(symlink(made.c_str(), link.c_str()), 0);
    EXPECT_FALSE(qzplat::ensure_private_folder(link));

    const std::string file = scratch.path() + "/file";
    std::system(("touch '" + file + "'").c_str());
    EXPECT_FALSE(qzplat::ensure_private_folder(file));

    const std::string open = scratch.path() + "/open";
    ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
    // mkdir's mode is cut by the umask; chmod sets exactly 0755.
    ASSERT_EQ(chmod(open.c_str(), 0755), 0);
    EXPECT_FALSE(qzplat::ensure_private_folder(open));
}

TEST(Paths, BackslashesReadAsSlashes) {
    EXPECT_EQ(qzplat::from_config_path("rec\\2024\\a.wav"), "rec/2024/a.wav");
    EXPECT_EQ(qzplat::from_config_path("/var/x"), "/var/x");
    EXPECT_EQ(qzplat::from_config_path(""), "");
}

}  // namespace
