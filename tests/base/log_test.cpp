// The log: the line format, the level filter before and after start, text
// formatted once, batches of 2000 lines, a queue bounded by bytes that says
// how many lines it dropped, passes that write all that is queued, rotation
// into copies 1 to 9 (also in the final write), safe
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

// The queue holds bytes, not line counts: past its limit lines are dropped,
// and one line in their place says how many.
TEST_F(Log, FullQueueDropsLinesAndSaysHowMany) {
    const std::string text(900, 'x');
    size_t logged = 0;
    while (logged * 900 < kLogQueueByteLimit + (1u << 20)) {
        WriteLog(QZ_LOG_INFO, "%s", text.c_str());
        ++logged;
    }
    const size_t kept = GetQueuedLogLineCount();
    EXPECT_LT(kept, logged);
    const uint64_t dropped = GetDroppedLogLineCount();
    EXPECT_EQ(kept + dropped, logged);
    WriteLog(QZ_LOG_INFO, "%s", text.c_str());  // does not fit either
    ASSERT_EQ(WriteAllQueuedLogLines(LogPass::Batch), static_cast<int>(kept + 1));
    EXPECT_EQ(GetQueuedLogLineCount(), 0u);
    const std::string file = ReadFileBytes(LogPath());
    EXPECT_EQ(CountLines(file), kept + 1);
    // The notice comes once, where the lines went missing: at the end.
    const std::string notice = "! [";
    const size_t last = file.rfind('\n', file.size() - 2);
    EXPECT_EQ(file.substr(last + 1, notice.size()), notice);
    EXPECT_NE(file.find(std::to_string(dropped + 1) + " log lines were dropped", last),
              std::string::npos);
    EXPECT_EQ(file.find(" log lines were dropped"), file.rfind(" log lines were dropped"));

    // Once there is room again, lines are kept and the next notice counts
    // only the new drops.
    WriteLog(QZ_LOG_INFO, "room again");
    EXPECT_EQ(GetQueuedLogLineCount(), 1u);
    EXPECT_EQ(GetDroppedLogLineCount(), 0u);
}

// A pass writes everything queued at its start, in batches of 2000, each
// with its rotation check; the final write at stop rotates the same way.
TEST_F(Log, PassesWriteEverythingQueuedInRotatedBatches) {
    for (const LogPass pass : {LogPass::Batch, LogPass::Final}) {
        SCOPED_TRACE(pass == LogPass::Batch ? "writer pass" : "final write");
        SetLogTraceSettings(LogPath().c_str(), QZ_LOG_DETAIL, 50000);
        for (int i = 0; i < 5000; ++i)
            WriteLog(QZ_LOG_INFO, "line %d", i);
        EXPECT_EQ(WriteAllQueuedLogLines(pass), 5000);
        EXPECT_EQ(GetQueuedLogLineCount(), 0u);
        // Each batch of 2000 lines passes the limit, so the next one rotated.
        EXPECT_NE(ReadFileBytes(LogPath()).find("line 4999\n"), std::string::npos);
        EXPECT_EQ(CountLines(ReadFileBytes(LogPath())), 1000u);
        EXPECT_NE(ReadFileBytes(m_dir.File("qz.1")).find("line 3999\n"), std::string::npos);
        EXPECT_NE(ReadFileBytes(m_dir.File("qz.2")).find("line 1999\n"), std::string::npos);
        for (const char* name : {"qz.log", "qz.1", "qz.2", "qz.3", "qz.4"})
            unlink(m_dir.File(name).c_str());
    }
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
