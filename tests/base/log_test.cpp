// The log: the line format, the level filter before and after start, text
// formatted once, batches of 2000 lines, rotation into copies 1 to 9, safe
// opening of the file, and the writer thread's start and stop.

#include "base/log.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <regex>
#include <string>
#include <thread>

#include "base/file_utils.h"
#include "base/log_queue.h"
#include "support/scratch_dir.h"

namespace {

using namespace QZAPI;
using qztest::ReadFileBytes;

class Log : public ::testing::Test {
protected:
    void SetUp() override {
        StopLogTrace();
        ClearQueuedLogLines();
        SetLogTraceSettings(m_dir.File("qz.log").c_str(), QZ_LOG_DETAIL, 1 << 30);
    }
    void TearDown() override {
        StopLogTrace();
        ClearQueuedLogLines();
        SetLogTraceSettings("", QZ_LOG_DETAIL, 1048576);
    }
    std::string LogPath() const { return m_dir.File("qz.log"); }
    qztest::ScratchDir m_dir;
};

size_t CountLines(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

TEST_F(Log, LineFormat) {
    char line[1024] = "call connected";
    FormatLogLine(line, sizeof line, QZ_LOG_ERROR);
    EXPECT_TRUE(std::regex_match(line, std::regex(
        R"(X \[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] call connected\n)")));
    struct Case {
        int level;
        char mark;
    } marks[] = {{1, 'X'}, {2, '!'}, {3, ' '}, {4, ' '}};
    for (const Case& c : marks) {
        char text[1024] = "x";
        FormatLogLine(text, sizeof text, c.level);
        EXPECT_EQ(text[0], c.mark);
    }
    char longText[1024];
    memset(longText, 'a', 1023);
    longText[1023] = '\0';
    EXPECT_EQ(FormatLogLine(longText, sizeof longText, 3), 1023);
    EXPECT_NE(longText[1022], '\n');  // a text over 998 characters loses its line end
}

TEST_F(Log, TextIsFormattedOnce) {
    WriteLog(QZ_LOG_INFO, "%s", "sip:100%40host %d %s");
    WriteLogText(QZ_LOG_INFO, "100% sure %n");
    WriteLogModule(1792, QZ_LOG_INFO, "module %d", 5);
    char prefixed[1024];
    FormatChannelLogText(prefixed, sizeof prefixed, 0, 1, 2, 3, "Call status changed! %s");
    WriteLogText(QZ_LOG_INFO, prefixed);
    ASSERT_EQ(WriteQueuedLogLines(kLogLinesPerPass, LogPass::Batch), 4);
    const std::string text = ReadFileBytes(LogPath());
    EXPECT_NE(text.find("] sip:100%40host %d %s\n"), std::string::npos);
    EXPECT_NE(text.find("] 100% sure %n\n"), std::string::npos);
    EXPECT_NE(text.find("] module 5\n"), std::string::npos);
    EXPECT_NE(text.find("] [B:0,S:1,C2,CH3] Call status changed! %s\n"), std::string::npos);
}

TEST_F(Log, LevelFilter) {
    WriteLog(QZ_LOG_DETAIL, "queued before start");
    SetLogTraceSettings(LogPath().c_str(), QZ_LOG_WARNING, 1 << 30);
    WriteLog(QZ_LOG_INFO, "dropped");
    WriteLog(QZ_LOG_DETAIL, "dropped too");
    WriteLog(QZ_LOG_WARNING, "kept");
    ASSERT_EQ(WriteQueuedLogLines(kLogLinesPerPass, LogPass::Batch), 2);
    const std::string text = ReadFileBytes(LogPath());
    EXPECT_NE(text.find("queued before start"), std::string::npos);
    EXPECT_NE(text.find("kept"), std::string::npos);
    EXPECT_EQ(text.find("dropped"), std::string::npos);
}

void IgnoreLine(int, const char*, ...) {}

// Callers ask before they build costly texts; WriteLog asks before it
// formats. Another installed writer filters for itself, none drops all.
TEST_F(Log, LevelIsKnownBeforeAnythingIsFormatted) {
    SetLogTraceSettings(LogPath().c_str(), QZ_LOG_WARNING, 1 << 30);
    EXPECT_TRUE(LogLevelEnabled(QZ_LOG_ERROR));
    EXPECT_TRUE(LogLevelEnabled(QZ_LOG_WARNING));
    EXPECT_FALSE(LogLevelEnabled(QZ_LOG_INFO));
    EXPECT_FALSE(LogLevelEnabled(QZ_LOG_DETAIL));
    WriteLog(QZ_LOG_DETAIL, "dropped %s", "before formatting");
    WriteLogText(QZ_LOG_INFO, "dropped as well");
    EXPECT_EQ(GetQueuedLogLineCount(), 0u);

    static const qz_log_provider other = {nullptr, nullptr,    nullptr, nullptr,
                                          IgnoreLine, nullptr, nullptr, nullptr};
    const qz_log_provider* previous = SetLogProvider(&other);
    EXPECT_TRUE(LogLevelEnabled(QZ_LOG_DETAIL));
    SetLogProvider(nullptr);
    EXPECT_FALSE(LogLevelEnabled(QZ_LOG_ERROR));
    SetLogProvider(previous);
}

TEST_F(Log, PassesWriteAtMost2000Lines) {
    for (int i = 0; i < 5000; ++i)
        WriteLog(QZ_LOG_INFO, "line %d", i);
    EXPECT_EQ(WriteQueuedLogLines(kLogLinesPerPass, LogPass::Batch), 2000);
    EXPECT_EQ(WriteQueuedLogLines(kLogLinesPerPass, LogPass::Batch), 2000);
    EXPECT_EQ(WriteQueuedLogLines(kLogLinesPerPass, LogPass::Batch), 1000);
    EXPECT_EQ(GetQueuedLogLineCount(), 0u);
    const std::string text = ReadFileBytes(LogPath());
    EXPECT_EQ(CountLines(text), 5000u);
    EXPECT_LT(text.find("line 0\n"), text.find("line 4999\n"));
}

TEST_F(Log, FileIsPrivateAndNeverALink) {
    WriteLog(QZ_LOG_INFO, "first");
    ASSERT_EQ(WriteQueuedLogLines(kLogLinesPerPass, LogPass::Batch), 1);
    struct stat st {};
    ASSERT_EQ(stat(LogPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::string target = m_dir.File("target");
    ASSERT_TRUE(qztest::WriteFileBytes(target, "untouched"));
    const std::string link = m_dir.File("link.log");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    SetLogTraceSettings(link.c_str(), QZ_LOG_DETAIL, 0);  // limit 0: would rotate too
    WriteLog(QZ_LOG_INFO, "through a link");
    EXPECT_EQ(WriteQueuedLogLines(kLogLinesPerPass, LogPass::Batch), -1);
    EXPECT_EQ(ReadFileBytes(target), "untouched");
    EXPECT_FALSE(FileExists(m_dir.File("link.1").c_str()));
    EXPECT_EQ(GetQueuedLogLineCount(), 0u);  // a failed pass drops its lines
}

TEST_F(Log, FinalWriteKeepsLinesWhenTheFileCannotBeOpened) {
    SetLogTraceSettings(m_dir.File("no/such/folder.log").c_str(), QZ_LOG_DETAIL, 1 << 30);
    WriteLog(QZ_LOG_INFO, "waits");
    EXPECT_EQ(WriteQueuedLogLines(SIZE_MAX, LogPass::Final), -1);
    EXPECT_EQ(GetQueuedLogLineCount(), 1u);
}

TEST_F(Log, RotatesIntoNineCopies) {
    SetLogTraceSettings(LogPath().c_str(), QZ_LOG_DETAIL, 0);  // rotate before every batch
    for (int batch = 1; batch <= 11; ++batch) {
        WriteLog(QZ_LOG_INFO, "batch %d", batch);
        ASSERT_EQ(WriteQueuedLogLines(kLogLinesPerPass, LogPass::Batch), 1);
    }
    EXPECT_NE(ReadFileBytes(LogPath()).find("batch 11"), std::string::npos);
    for (int k = 1; k <= 9; ++k) {
        const std::string copy = m_dir.File("qz." + std::to_string(k));
        EXPECT_NE(ReadFileBytes(copy).find("batch " + std::to_string(11 - k) + "\n"),
                  std::string::npos) << copy;
    }
    EXPECT_FALSE(FileExists(m_dir.File("qz.10").c_str()));
}

TEST_F(Log, NoRotationWithoutADotInTheFileName) {
    const std::string folder = m_dir.File("x.d");
    ASSERT_TRUE(MakeDirectory(folder.c_str()));
    for (const std::string& path : {m_dir.File("qzlog"), folder + "/qzlog"}) {
        SetLogTraceSettings(path.c_str(), QZ_LOG_DETAIL, 0);
        WriteLog(QZ_LOG_INFO, "one");
        WriteQueuedLogLines(kLogLinesPerPass, LogPass::Batch);
        WriteLog(QZ_LOG_INFO, "two");
        WriteQueuedLogLines(kLogLinesPerPass, LogPass::Batch);
        EXPECT_EQ(CountLines(ReadFileBytes(path)), 2u) << path;
    }
    EXPECT_FALSE(FileExists(m_dir.File("x.1").c_str()));  // never moved out of its folder
}

TEST_F(Log, WriterThreadWritesAndStopFlushes) {
    WriteLog(QZ_LOG_INFO, "before start");
    testing::internal::CaptureStdout();
    StartLogTrace(LogPath().c_str(), QZ_LOG_INFO, 1 << 30);
    for (int i = 0; i < 200 && ReadFileBytes(LogPath()).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    WriteLog(QZ_LOG_INFO, "before stop");
    StartLogTrace(LogPath().c_str(), QZ_LOG_INFO, 1 << 30);  // a second start changes settings only
    StopLogTrace();
    const std::string echoed = testing::internal::GetCapturedStdout();
    const std::string text = ReadFileBytes(LogPath());
    EXPECT_EQ(CountLines(text), 2u);
    EXPECT_NE(text.find("before start"), std::string::npos);
    EXPECT_NE(text.find("before stop"), std::string::npos);
    EXPECT_NE(echoed.find(text), std::string::npos);
    EXPECT_EQ(GetLogTraceLevel(), QZ_LOG_INFO);  // the level stays after the stop
    StopLogTrace();                              // nothing to stop
}

TEST_F(Log, DefaultFileLivesInThePrivateTemporaryFolder) {
    const std::string path = DefaultLogFilePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.rfind("/QZAPILog.txt"), path.size() - 13);
    struct stat st {};
    ASSERT_EQ(stat(path.substr(0, path.size() - 12).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
}

}  // namespace
