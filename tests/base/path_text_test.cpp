// Path texts: combining and normalising, the program's folders, file names
// and extensions.

#include "base/path_text.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

namespace {

using namespace QZAPI;

// The base counts up to its last slash, so a program path serves as its folder:
// "/opt/qz/bin/qzsiphost" with "../" first loses the program name, then "bin", and leaves
// "/opt/qz/". An absolute second path replaces the base, and an empty or null one gives an empty
// result. Going up stops at the root, and backslashes turn into slashes.
TEST(PathText, CombinePath) {
    struct Case {
        const char* base;
        const char* relative;
        const char* want;
    } cases[] = {
        {"/opt/qz/", "", ""},
        {"/opt/qz/", nullptr, ""},
        {"/opt/qz/", "/etc/qzsip/a.ini", "/etc/qzsip/a.ini"},
        {"/opt/qz/bin/", "../config/a.ini", "/opt/qz/config/a.ini"},
        {"/opt/qz/bin/qzsiphost", "./", "/opt/qz/bin/"},
        {"/opt/qz/bin/qzsiphost", "../", "/opt/qz/"},
        {"/a/b/", "../c/", "/a/c/"},
        {"/a/b/", "./x/./y", "/a/b/x/y"},
        {"/a/", "../../../x", "/x"},
        {"\\opt\\qz\\bin\\", "..\\log\\", "/opt/qz/log/"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(CombinePath(c.base, c.relative).GetString(), c.want) << c.base << " " << (c.relative ? c.relative : "null");
}

TEST(PathText, RelativeBaseStartsAtTheCurrentFolder) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const std::string want = std::string(cwd) + "/x.txt";
    EXPECT_EQ(CombinePath("", "x.txt").GetString(), want);
}

TEST(PathText, ProgramFolders) {
    const std::string running = GetRunningPath();
    ASSERT_FALSE(running.empty());
    EXPECT_EQ(running.back(), '/');
    // "/tests/" has 7 characters, so its last occurrence must start 7 before the end, which makes
    // it the final folder.
    EXPECT_EQ(running.rfind("/tests/"), running.size() - 7);  // this test program's folder
    const std::string working = GetWorkingPath();
    EXPECT_EQ(running.compare(0, working.size(), working), 0);
    char buffer[4096];
    // The returned length leaves out the terminator: "config/" adds 7 characters to the working
    // path.
    EXPECT_EQ(GetConfigPath(buffer, sizeof buffer), working.size() + 7);
    EXPECT_EQ(std::string(buffer), working + "config/");
    // In a buffer of 5 the path is cut to 4 characters and the cut length is returned, not the
    // length needed.
    EXPECT_EQ(GetBinPath(buffer, 5), 4u);
    GetLogPath(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), working + "log/");
}

TEST(PathText, FileNamesAndExtensions) {
    EXPECT_STREQ(FindFileExtension("/var/log/qz.log.txt"), ".txt");
    // The dot belongs to the folder "x.d", not to the file name, so there is no extension and the
    // result is null.
    EXPECT_EQ(FindFileExtension("/var/lib/x.d/qzlog"), nullptr);
    EXPECT_STREQ(GetFileNamePart("/var/log/qz.txt"), "qz.txt");
    EXPECT_STREQ(GetFileNamePart("qz.txt"), "qz.txt");
    char name[8];
    // A backslash also ends a folder. "call1.wav" has 9 characters, but 8 bytes hold 7 and the
    // terminator, so the name is cut to "call1.w".
    EXPECT_EQ(CopyFileNamePart(name, sizeof name, "c:\\rec\\call1.wav"), 7u);
    EXPECT_STREQ(name, "call1.w");
    EXPECT_EQ(CopyFileNamePart(name, sizeof name, "/rec/a.wav"), 5u);
}

}  // namespace
