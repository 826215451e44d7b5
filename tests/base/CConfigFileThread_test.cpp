// The configuration store: the file format (comment marks anywhere, pieces of
// 2047 characters, trimming, the first "="), the 127/511 limits, number
// conversions, the reload on a new modification time and copies under reload.

#include "base/CConfigFileThread.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/log_capture.h"
#include "support/scratch_dir.h"
#include "support/wait_until.h"

namespace {

using namespace QZAPI;

// A store that never runs its thread, fed from text.
struct ParsedStore {
    // Opens the text as a read-only stream, so the const_cast never leads to a write. Parse leaves
    // the stream open and it is closed here. The text should not be empty, as some C libraries
    // refuse a stream of length zero.
    explicit ParsedStore(const std::string& text) : store(5000) {
        FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
        store.Parse(f);
        fclose(f);
    }
    // The marker default tells a missing key from a key stored with an empty value.
    std::string Get(const char* key) { return store.GetValue(key, "<absent>"); }
    CConfigFileThread store;
};

// Sets the file's modification time to `seconds` after the epoch.
void SetModified(const std::string& path, time_t seconds) {
    // The first entry is the access time and the second the modification time. Setting them by
    // hand makes two writes in quick succession differ for certain, whatever the file system's
    // time resolution.
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

constexpr auto kPatience = std::chrono::seconds(10);

TEST(CConfigFileThread, FileFormat) {
    // Each literal is one line of the file. A comment mark counts even inside a value: the url
    // line is cut at its two slashes and leaves "http:". The line hash#in=key is cut to "hash",
    // which has no equals sign and stores nothing.
    ParsedStore s(
        "qzsrv.net.port = 9220 # the command port\n"
        "url=http://example.com/x\n"
        "a=b=c\n"
        "=orphan\n"
        "no equals sign\n"
        "empty=\n"
        "\t  spaced.key \t=\t value with  blanks \t\r\n"
        "dup=first\n"
        "dup=second\n"
        "Key=upper\n"
        "key=lower\n"
        "// whole comment=1\n"
        "# another=1\n"
        "hash#in=key\n");
    struct Case {
        const char* key;
        const char* want;
    } cases[] = {
        {"qzsrv.net.port", "9220"},
        {"url", "http:"},
        {"a", "b=c"},
        {"", "<absent>"},
        {"empty", ""},
        {"spaced.key", "value with  blanks"},
        {"dup", "second"},
        {"Key", "upper"},
        {"key", "lower"},
        {"whole comment", "<absent>"},
        {"another", "<absent>"},
        {"hash", "<absent>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.Get(c.key), c.want) << c.key;
    // The eight are qzsrv.net.port, url, a, empty, spaced.key, dup, Key and key. The repeated dup
    // fills one entry, and keys that differ in case are separate.
    EXPECT_EQ(s.store.GetEntries().size(), 8u);
}

TEST(CConfigFileThread, LongLinesAreReadInPiecesOf2047) {
    // This line has 3001 characters with its newline. The first piece holds "k=" and 2045 of the
    // v's; the second holds the other 953, has no equals sign and adds no entry.
    const std::string longValue = "k=" + std::string(2998, 'v') + "\n";
    // The mark and its 2046 characters fill the first piece exactly, so the comment ends there and
    // the text behind it is parsed as a fresh line.
    const std::string hidden = "#" + std::string(2046, 'c') + "second=piece\n";
    ParsedStore s(longValue + hidden);
    EXPECT_EQ(s.Get("k"), std::string(511, 'v'));   // first piece, value cut to 511
    EXPECT_EQ(s.Get("second"), "piece");           // the second piece is a line of its own
    EXPECT_EQ(s.store.GetEntries().size(), 2u);
}

TEST(CConfigFileThread, LongKeysAreCutBeforeLookUpAndInsert) {
    CConfigFileThread store(5000);
    // The key is longer than the 127 characters kept. If only the insert cut it, the second
    // SetValue would search for 200 characters, miss the first entry and add another.
    const std::string key(200, 'k');
    store.SetValue(key.c_str(), "1");
    store.SetValue(key.c_str(), "2");
    EXPECT_EQ(store.GetEntries().size(), 1u);
    EXPECT_EQ(store.GetValue(key.c_str(), ""), "2");
    EXPECT_EQ(store.GetValue(key.substr(0, 127).c_str(), ""), "2");
    // A key one character shorter is not found, so the look-up compares whole keys and not
    // prefixes.
    EXPECT_FALSE(store.KeyExists(key.substr(0, 126).c_str()));
    EXPECT_EQ(std::string(store.GetEntries()[0].key).size(), 127u);
}

TEST(CConfigFileThread, NumbersAndDefaults) {
    // Conversion stops at the first character that is not part of a decimal number: 12ab gives 12
    // and 0x10 gives 0. A present value without digits gives 0, not the default, and one too large
    // is held at the 32-bit maximum.
    ParsedStore s("n=12ab\nhex=0x10\nword=abc\nbig=99999999999\nneg=  -5\n");
    EXPECT_EQ(s.store.GetInt("n", 7), 12);
    EXPECT_EQ(s.store.GetInt("hex", 7), 0);
    EXPECT_EQ(s.store.GetInt("word", 7), 0);
    EXPECT_EQ(s.store.GetInt("absent", 7), 7);
    EXPECT_EQ(s.store.GetLong("big", 0), 2147483647);
    EXPECT_EQ(s.store.GetLong("neg", 0), -5);
    // A null default comes back as an empty string.
    EXPECT_EQ(s.store.GetValue("absent", nullptr), "");
}

TEST(CConfigFileThread, LoadLogsThePathAndWarnsWhenOthersCanRead) {
    qztest::ScratchDir dir;
    const std::string path = dir.File("QZAPISrv.ini");
    ASSERT_TRUE(qztest::WriteFileBytes(path, "qzsrv.sip.reg0.password=secret\n"));
    // Group and others may read the file with 0644, which brings the warning; with 0600 below only
    // the owner may.
    chmod(path.c_str(), 0644);
    CConfigFileThread store(5000);
    qztest::LogCapture log;
    EXPECT_TRUE(store.Load(path.c_str()));
    EXPECT_EQ(log.Count(QZ_LOG_DETAIL, "CConfigFileThread::Load() - loading{" + path + "}"), 1u);
    EXPECT_EQ(log.Count(QZ_LOG_WARNING, path), 1u);
    // The value must not reach the log, even while the path does.
    EXPECT_FALSE(log.Contains("secret"));
    chmod(path.c_str(), 0600);
    EXPECT_TRUE(store.Load(path.c_str()));
    // Still the one warning from the first load, so the second load added none.
    EXPECT_EQ(log.Count(QZ_LOG_WARNING), 1u);
    EXPECT_EQ(store.GetLoadedPath(), path);
}

TEST(CConfigFileThread, MissingFileChangesNothing) {
    CConfigFileThread store(5000);
    store.SetValue("k", "v");
    qztest::LogCapture log;
    // A failed load leaves the stored value and the loaded path untouched and writes no log line.
    EXPECT_FALSE(store.Load("/no/such/folder/x.ini"));
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(store.GetValue("k", ""), "v");
    EXPECT_EQ(store.GetLoadedPath(), "");
}

TEST(CConfigFileThread, ReloadsWhenTheModificationTimeMoves) {
    qztest::ScratchDir dir;
    const std::string path = dir.File("a.ini");
    ASSERT_TRUE(qztest::WriteFileBytes(path, "kept=1\nchanged=old\n"));
    // Fixes the starting time before the first load; each later step moves it by ten seconds, so
    // every change is seen as a new time.
    SetModified(path, 1000000);
    CConfigFileThread store(20);
    ASSERT_TRUE(store.Load(path.c_str()));
    ASSERT_TRUE(store.Start(true));

    // This value exists only in memory, so seeing "new" later shows that a reload overwrites it.
    store.SetValue("changed", "in memory");
    ASSERT_TRUE(qztest::WriteFileBytes(path, "changed=new\nadded=yes\n"));
    SetModified(path, 1000010);
    // Waits for the last key in the file, so the line before it has been read as well when the
    // next check runs.
    EXPECT_TRUE(qztest::WaitUntil([&] { return store.GetValue("added", "") == "yes"; }, kPatience));
    EXPECT_EQ(store.GetValue("changed", ""), "new");
    EXPECT_EQ(store.GetValue("kept", ""), "1");  // removed from the file, kept in the store

    store.SetValue("changed", "in memory again");
    // Only the time moves here. The reload shows because the file's value replaces the one set in
    // memory.
    SetModified(path, 1000020);  // touched, same content
    EXPECT_TRUE(
        qztest::WaitUntil([&] { return store.GetValue("changed", "") == "new"; }, kPatience));

    unlink(path.c_str());  // gone: values stay, and it comes back later
    // Several 20 ms periods pass with the file gone, enough for the thread to notice before the
    // values are checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(store.GetValue("added", ""), "yes");
    ASSERT_TRUE(qztest::WriteFileBytes(path, "added=again\n"));
    // The thread may already load the file with the time of the write. The wait below holds either
    // way, since the content is the same.
    SetModified(path, 1000030);
    EXPECT_TRUE(
        qztest::WaitUntil([&] { return store.GetValue("added", "") == "again"; }, kPatience));
    EXPECT_TRUE(store.Stop(1000));
}

TEST(CConfigFileThread, ReadersGetWholeValuesDuringRewrites) {
    CConfigFileThread store(5000);
    // Both values have the full length of 511 and differ in every character, so a copy taken
    // halfway through a rewrite equals neither.
    const std::string a(511, 'a'), b(511, 'b');
    store.SetValue("v", a.c_str());
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i)
            store.SetValue("v", (i % 2 ? a : b).c_str());
        done = true;
    });
    // Mixed values are counted and not asserted in the loop: a failed ASSERT would leave the test
    // with the writer still joinable, and destroying such a std::thread ends the program.
    int mixed = 0;
    while (!done) {
        const std::string v = store.GetValue("v", "");
        mixed += (v != a && v != b);
    }
    writer.join();
    EXPECT_EQ(mixed, 0);
}

}  // namespace
