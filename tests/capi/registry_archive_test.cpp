// Registry save and restore through the C interface, in a scratch store:
// the round trip, the refusals (sub-keys that climb or are absolute, a root
// outside the store, an existing or linked target file, an archive whose
// entry escapes its key or that is cut short) and that a refused restore
// leaves the store unchanged.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "capi/registry_archive.h"
#include "control/automation/RegistrationStore.h"
#include "include/qzsip/qzsipapi.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// Seeds a small registration store in a scratch directory, saves keys of it to archive files and
// restores them, checking both the answers and what is left on disk. RegistryKeys opens a fresh
// store for each test, and its Files lists what the store holds, so a test can compare the state
// before and after a call. ReadFile and WriteFile work on plain files outside the store, such as
// hand-made archives. The last two tests need no store and check the archive coding and the
// privilege answers.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream is closed at the end of the statement, so the file is complete when this
// returns. An existing file is replaced.
void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class RegistryKeys : public ::testing::Test {
  protected:
    void SetUp() override {
        root = dir.File("store");
        auto store = qzcom::RegistrationStore::Open(root, true);
        ASSERT_TRUE(store);
        ASSERT_TRUE(store->WriteValues("Soft/App/settings.reg", {{"Port", "5060"}}));
        ASSERT_TRUE(store->WriteText("Soft/App/Sub/notes.txt", "two\nlines\n"));
        // A neighbour of the key under test, there to show that a restore of Soft/App touches
        // nothing beside it.
        ASSERT_TRUE(store->WriteValues("Soft/Other/keep.reg", {{"x", "1"}}));
    }

    // Opens the store anew on each call, so the list comes from the disk. The result is used
    // unchecked, so root must already hold a store.
    std::vector<std::string> Files() const { return qzcom::RegistrationStore::Open(root, false)->List(); }

    qztest::ScratchDir dir;
    std::string root;
};

TEST_F(RegistryKeys, SaveThenRestoreGivesBackTheKeyAsSaved) {
    const std::string archive = dir.File("app.archive");
    // The backslash spelling names the same key as "Soft/App", which the restore below uses.
    ASSERT_EQ(QZAPI_SaveRegistryKeyAt(root.c_str(), "Soft\\App", archive.c_str()), 1);
    struct stat info {};
    ASSERT_EQ(stat(archive.c_str(), &info), 0);
    // The mask drops the file type bits; what remains is read and write for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    auto store = qzcom::RegistrationStore::Open(root, false);
    // One value is changed and one file added after the save. The restore has to undo both, which
    // shows that it replaces the key and does not merge into it.
    ASSERT_TRUE(store->WriteValues("Soft/App/settings.reg", {{"Port", "1"}}));
    ASSERT_TRUE(store->WriteText("Soft/App/added.reg", "new=1\n"));

    ASSERT_EQ(QZAPI_RestoreRegistryKeyAt(root.c_str(), "Soft/App", archive.c_str()), 1);
    EXPECT_EQ(Files(), (std::vector<std::string>{"Soft/App/Sub/notes.txt",
                                                 "Soft/App/settings.reg", "Soft/Other/keep.reg"}));
    EXPECT_EQ(store->ReadValues("Soft/App/settings.reg")->at("Port"), "5060");
    EXPECT_EQ(*store->ReadText("Soft/App/Sub/notes.txt"), "two\nlines\n");

    // Restored under a key that did not exist yet.
    ASSERT_EQ(QZAPI_RestoreRegistryKeyAt(root.c_str(), "Copy/App", archive.c_str()), 1);
    EXPECT_EQ(store->ReadValues("Copy/App/settings.reg")->at("Port"), "5060");
}

TEST_F(RegistryKeys, SubKeysThatClimbOrAreAbsoluteAreRefused) {
    const std::string archive = dir.File("a.archive");
    // Some of these would resolve to a real key, such as "Soft/../Soft/App", and are refused all
    // the same: the spelling decides, not where the path leads.
    for (const char* subKey : {"../x", "Soft/../Soft/App", "/etc", "\\Soft", "Soft//App", "",
                               "Soft/App/", ".", "Soft/./App"}) {
        EXPECT_EQ(QZAPI_SaveRegistryKeyAt(root.c_str(), subKey, archive.c_str()), 0) << subKey;
        // A refusal must come before the target is created, so no empty archive is left behind.
        EXPECT_FALSE(fs::exists(archive)) << subKey;
    }
    EXPECT_EQ(QZAPI_SaveRegistryKey(3, "Soft/App", archive.c_str()), 0);
    EXPECT_EQ(QZAPI_RestoreRegistryKey(-1, "Soft/App", archive.c_str()), 0);
    EXPECT_EQ(QZAPI_SaveRegistryKeyAt(root.c_str(), "Soft/Missing", archive.c_str()), 0);
    EXPECT_EQ(QZAPI_SaveRegistryKeyAt(root.c_str(), nullptr, archive.c_str()), 0);
}

TEST_F(RegistryKeys, SaveNeverOverwritesOrFollowsALink) {
    const std::string existing = dir.File("existing");
    WriteFile(existing, "keep me");
    EXPECT_EQ(QZAPI_SaveRegistryKeyAt(root.c_str(), "Soft/App", existing.c_str()), 0);
    EXPECT_EQ(ReadFile(existing), "keep me");

    const std::string victim = dir.File("victim");
    const std::string link = dir.File("link");
    // The link dangles, so a save that followed it would create victim; its absence is the proof.
    fs::create_symlink(victim, link);
    EXPECT_EQ(QZAPI_SaveRegistryKeyAt(root.c_str(), "Soft/App", link.c_str()), 0);
    EXPECT_FALSE(fs::exists(victim));
}

TEST_F(RegistryKeys, ARefusedRestoreLeavesTheStoreUnchanged) {
    const std::vector<std::string> before = Files();
    // After this head, an entry is its path and byte count on one line, then the bytes and a
    // newline. In "ok.reg 2\na\n\n" the two bytes are "a" and a newline, and the second newline
    // ends the entry.
    const std::string head = "qzsip-registry-archive 1\n";
    // The first case puts a valid entry ahead of the bad one, so a restore that wrote while it was
    // still reading would leave ok.reg behind. The cut entry promises 10 bytes and has only 4.
    const struct {
        const char* what;
        std::string archive;
    } cases[] = {
        {"an entry that climbs", head + "ok.reg 2\na\n\n../../evil.reg 2\nx\n\n"},
        {"an absolute entry", head + "/etc/evil 1\nx\n"},
        {"a cut entry", head + "ok.reg 10\nabc\n"},
        {"a wrong count", head + "ok.reg x\nabc\n"},
        {"no head", "ok.reg 1\na\n"},
        {"no entries", head},
    };
    for (const auto& c : cases) {
        const std::string file = dir.File("bad.archive");
        fs::remove(file);
        WriteFile(file, c.archive);
        EXPECT_EQ(QZAPI_RestoreRegistryKeyAt(root.c_str(), "Soft/App", file.c_str()), 0) << c.what;
        EXPECT_EQ(Files(), before) << c.what;
    }
    const std::string link = dir.File("archive-link");
    fs::create_symlink(dir.File("bad.archive"), link);
    EXPECT_EQ(QZAPI_RestoreRegistryKeyAt(root.c_str(), "Soft/App", link.c_str()), 0);
    EXPECT_EQ(QZAPI_RestoreRegistryKeyAt(root.c_str(), "Soft/App", dir.File("none").c_str()), 0);
    EXPECT_EQ(Files(), before);
}

TEST(RegistryArchive, EntriesRoundTripWithAnyBytes) {
    // The second text holds blank lines and " 12 3", which resembles an entry line, so the decoder
    // must go by the count of 11 bytes. The third entry has no bytes at all.
    const std::vector<QZAPI::RegistryEntry> entries = {
        {"a.reg", "k=v\n"}, {"b/c.txt", std::string("x y\n\n 12 3\n", 11)}, {"empty", ""}};
    const auto decoded = QZAPI::DecodeRegistryArchive(QZAPI::EncodeRegistryArchive(entries));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ((*decoded)[i].path, entries[i].path);
        EXPECT_EQ((*decoded)[i].text, entries[i].text);
    }
}

TEST(RegistryPrivilege, OnlyTheTwoKnownNamesAndNeverRaised) {
    EXPECT_EQ(QZAPI_EnablePrivilege("SeDebugPrivilege"), 0);
    EXPECT_EQ(QZAPI_EnablePrivilege(nullptr), 0);
    const int32_t backup = QZAPI_EnablePrivilege("SeBackupPrivilege");
    // The answer depends on the process running the test, so the two names are compared with each
    // other and not with a fixed value.
    EXPECT_EQ(QZAPI_EnablePrivilege("SeRestorePrivilege"), backup);
}

} // namespace
