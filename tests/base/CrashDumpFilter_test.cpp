// The crash report at a fatal signal, in forked children that fault: the file
// name and numbering, the report's content, that the child still dies of its
// signal, and that the report is never written through a planted link or
// into a folder it cannot create files in.
#include "base/CrashDumpFilter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

enum class Fault { NullWrite, Abort, StackOverflow };

__attribute__((no_sanitize_address, no_sanitize_undefined)) void write_through_null() {
    int* volatile target = nullptr;
    *target = 1;
}

// Bounded only by the stack; the bound keeps the compiler from calling it
// endless recursion.
__attribute__((no_sanitize_address, no_sanitize_undefined, noinline)) int recurse(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth == std::numeric_limits<int>::max())
        return 0;
    return recurse(depth + 1) + frame[0];
}

void fault(Fault kind) {
    switch (kind) {
    case Fault::NullWrite: write_through_null(); break;
    case Fault::Abort: std::abort();
    case Fault::StackOverflow: recurse(0); break;
    }
}

// Runs one faulting child and answers the signal it died of (0 when it
// exited instead).
int crash_child(const std::string& folder, Fault kind) {
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        // The test runner's own handlers would turn the death into an exit.
        for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
            signal(s, SIG_DFL);
        InstallCrashDumpFilter("SDKAppCrash", folder.c_str());
        fault(kind);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class CrashDumpFilterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/qzcrash-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }
    std::string folder() const { return m_dir.string() + "/"; }

    fs::path m_dir;
};

TEST_F(CrashDumpFilterTest, EachFaultLeavesTheNextNumberedReportAndStillKills) {
    struct Case {
        Fault kind;
        int signal;
        const char* file;
    };
    const Case cases[] = {
        {Fault::NullWrite, SIGSEGV, "SDKAppCrash0000.dmp"},
        {Fault::Abort, SIGABRT, "SDKAppCrash0001.dmp"},
        {Fault::StackOverflow, SIGSEGV, "SDKAppCrash0002.dmp"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(crash_child(folder(), c.kind), c.signal) << c.file;
        const fs::path report = m_dir / c.file;
        ASSERT_TRUE(fs::exists(report)) << c.file;
        EXPECT_EQ(fs::status(report).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        const std::string text = read_file(report);
        EXPECT_NE(text.find("Signal: " + std::to_string(c.signal)), std::string::npos) << text;
        EXPECT_NE(text.find("Thread: "), std::string::npos);
        EXPECT_NE(text.find("Backtrace:\n"), std::string::npos);
        EXPECT_NE(text.find("Memory map:\n"), std::string::npos);
        EXPECT_NE(text.find("[stack]"), std::string::npos) << "the memory map is copied";
    }
}

TEST_F(CrashDumpFilterTest, NoFolderToWriteInGivesNoReportButTheSignal) {
    // A folder under a regular file: not even root can create a file there.
    const fs::path blocker = m_dir / "not-a-folder";
    std::ofstream(blocker) << "x";
    EXPECT_EQ(crash_child(blocker.string() + "/", Fault::NullWrite), SIGSEGV);
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1);
}

TEST_F(CrashDumpFilterTest, APlantedLinkIsNeverFollowed) {
    const fs::path victim = m_dir / "victim.txt";
    std::ofstream(victim) << "keep me";
    fs::create_symlink(victim, m_dir / "SDKAppCrash0000.dmp");

    EXPECT_EQ(crash_child(folder(), Fault::Abort), SIGABRT);
    EXPECT_EQ(read_file(victim), "keep me");
    EXPECT_TRUE(fs::is_symlink(m_dir / "SDKAppCrash0000.dmp"));
    EXPECT_TRUE(fs::exists(m_dir / "SDKAppCrash0001.dmp"));
}

TEST(CrashDumpFilterInstall, OnlyTheFirstInstallTakesEffect) {
    const pid_t pid = fork();
    if (pid == 0) {
        const bool first = InstallCrashDumpFilter(nullptr, "/nonexistent/");
        const bool second = InstallCrashDumpFilter("Other", "/nonexistent/");
        _exit(first && !second ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
