// What registration writes into a store and what unregistration leaves,
// the store's refusal of links and escaping paths, and the type library's
// text form against the run-time type description.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "control/CQZSIPAPICtrl.h"
#include "control/QZSIPCtrlModule.h"
#include "control/automation/RegistrationStore.h"
#include "control/automation/TypeInfoText.h"
#include "support/scratch_dir.h"

namespace {

using qzcom::RegistrationStore;

// The path has to be absolute, since registration refuses a relative one. It is written into the
// store as text; no test here creates the file.
constexpr const char* kLibrary = "/opt/qzsip/lib/libqzsipctrl.so";

// A root that cannot be opened gives the same empty list as a store without entries.
std::vector<std::string> Listing(const std::string& root) {
    auto store = RegistrationStore::Open(root, false);
    return store ? store->List() : std::vector<std::string>{};
}

TEST(QZSIPCtrlRegistration, RegisteringTwiceLeavesOneSet) {
    qztest::ScratchDir scratch;
    // Only a path so far: registration creates the directory itself.
    const std::string root = scratch.File("registry");
    ASSERT_EQ(QZAPI::RegisterControlModule(root, kLibrary), QZ_S_OK);
    const std::vector<std::string> first = Listing(root);
    ASSERT_EQ(first.size(), 10u);
    ASSERT_EQ(QZAPI::RegisterControlModule(root, kLibrary), QZ_S_OK);
    // The lists are compared element by element, so the second run must add nothing and List must
    // return the entries in the same order.
    EXPECT_EQ(Listing(root), first);

    auto store = RegistrationStore::Open(root, false);
    ASSERT_TRUE(store);
    const auto control = store->ReadValues(QZAPI::ControlClassEntry());
    ASSERT_TRUE(control);
    EXPECT_EQ(control->at("ProgID"), "QZSIPCTRL.QZSIPAPICtrl.1");
    EXPECT_EQ(control->at("TypeName"), "QZSIPAPI Control");
    EXPECT_EQ(control->at("Library"), kLibrary);
    EXPECT_EQ(control->at("ThreadingModel"), "Apartment");
    EXPECT_EQ(control->at("MiscStatus"), "0x20591");
    const auto progId = store->ReadValues("ProgID/QZSIPCTRL.QZSIPAPICtrl.1.reg");
    ASSERT_TRUE(progId);
    EXPECT_EQ(progId->at("CLSID"), "{8945C9E9-3B85-40C8-8550-44A212019735}");

    struct stat info {};
    ASSERT_EQ(::stat((root + "/" + QZAPI::ControlClassEntry()).c_str(), &info), 0);
    // The mask drops the file type bits. Entries are writable by their owner and readable by
    // everyone else.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(QZSIPCtrlRegistration, UnregisteringLeavesTheCategories) {
    qztest::ScratchDir scratch;
    const std::string root = scratch.File("registry");
    ASSERT_EQ(QZAPI::RegisterControlModule(root, kLibrary), QZ_S_OK);
    ASSERT_EQ(QZAPI::UnregisterControlModule(root), QZ_S_OK);
    const std::vector<std::string> left = Listing(root);
    // Six of the ten entries go; the four that stay describe component categories, which other
    // controls may share.
    ASSERT_EQ(left.size(), 4u);
    // Searching backwards from position 0 can match only at the very start, so each rfind is a
    // prefix test.
    for (const std::string& entry : left)
        EXPECT_TRUE(entry.rfind("Component Categories/", 0) == 0 ||
                    entry.rfind("ImplementedCategories/", 0) == 0)
            << entry;
    auto store = RegistrationStore::Open(root, false);
    // Reads one survivor back, to show that its content is intact and not just its name.
    const auto scripting =
        store->ReadValues("Component Categories/{8DBA448A-73EC-4DE6-8617-8472BE622ECD}/409.reg");
    ASSERT_TRUE(scripting);
    EXPECT_EQ(scripting->at("Description"), "Controls that are safely scriptable");
    // Registered again after that, the set is whole again.
    ASSERT_EQ(QZAPI::RegisterControlModule(root, kLibrary), QZ_S_OK);
    EXPECT_EQ(Listing(root).size(), 10u);
}

TEST(QZSIPCtrlRegistration, LinksAndEscapingPathsAreRefused) {
    qztest::ScratchDir scratch;
    const std::string elsewhere = scratch.File("elsewhere");
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0755), 0);

    // A root that is a link.
    const std::string linkedRoot = scratch.File("linked");
    // The target is an ordinary directory that would do as a root, so the link itself is the only
    // reason for the refusal.
    ASSERT_EQ(::symlink(elsewhere.c_str(), linkedRoot.c_str()), 0);
    EXPECT_EQ(QZAPI::RegisterControlModule(linkedRoot, kLibrary), QZ_SELFREG_E_TYPELIB);
    EXPECT_FALSE(RegistrationStore::Open(linkedRoot, false));

    // A link inside the tree is neither followed nor written through.
    const std::string root = scratch.File("registry");
    ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
    // The link sits where the class entries have to go. The error code therefore names the class
    // step, while a root that cannot be opened reports the type library code.
    ASSERT_EQ(::symlink(elsewhere.c_str(), (root + "/CLSID").c_str()), 0);
    EXPECT_EQ(QZAPI::RegisterControlModule(root, kLibrary), QZ_SELFREG_E_CLASS);
    EXPECT_TRUE(Listing(elsewhere).empty());

    auto store = RegistrationStore::Open(root, false);
    ASSERT_TRUE(store);
    // In turn: a step to the parent, an absolute path, an empty component, a dot component and an
    // empty path.
    for (const char* path : {"../x.reg", "/etc/x.reg", "a//b.reg", "a/./b.reg", ""})
        EXPECT_FALSE(store->WriteText(path, "k=v\n")) << path;
    // Values are kept as one key=value pair per line. The line break would start a second line,
    // and the key "k=ey" would read back as key "k" with value "ey=v", so both are refused rather
    // than stored in a form that reads back differently.
    EXPECT_FALSE(store->WriteValues("a.reg", {{"key", "two\nlines"}}));
    EXPECT_FALSE(store->WriteValues("a.reg", {{"k=ey", "v"}}));
    // Removing the link removes the link, not what it names.
    ASSERT_TRUE(store->WriteText("../elsewhere-marker", "") == false);
    // Puts a file behind the link so that its survival can be checked. If open fails it returns -1
    // and close fails on that, so one assertion covers both calls.
    ASSERT_EQ(::close(::open((elsewhere + "/keep.reg").c_str(), O_CREAT | O_WRONLY, 0644)), 0);
    EXPECT_TRUE(store->Remove("CLSID"));
    EXPECT_EQ(Listing(elsewhere), (std::vector<std::string>{"keep.reg"}));

    // The link under the root is gone by now, which leaves the relative library path as the only
    // cause of failure.
    EXPECT_EQ(QZAPI::RegisterControlModule(root, "relative/lib.so"), QZ_SELFREG_E_TYPELIB);
}

TEST(QZSIPCtrlRegistration, TheTypeLibraryTextListsTheRunTimeDescription) {
    qztest::ScratchDir scratch;
    const std::string root = scratch.File("registry");
    ASSERT_EQ(QZAPI::RegisterControlModule(root, kLibrary), QZ_S_OK);
    auto store = RegistrationStore::Open(root, false);
    const auto text = store->ReadText(QZAPI::TypeLibraryTextEntry());
    ASSERT_TRUE(text);
    const QZTypeInfo& info = QZAPI::CQZSIPAPICtrl::TypeInfo();
    // Each search starts after the previous match, so the methods must appear in the text in the
    // order of the run-time table. Events are searched from the beginning, so their order is not
    // checked.
    size_t at = 0;
    for (uint32_t i = 0; i < info.methodCount; ++i) {
        const std::string line = qzcom::MemberLine(info.methods[i]);
        const size_t found = text->find(line, at);
        // Has to stop the test: going on with npos would wrap the next start position round to a
        // small number and make later searches meaningless.
        ASSERT_NE(found, std::string::npos) << line;
        at = found + line.size();
    }
    for (uint32_t i = 0; i < info.eventCount; ++i)
        EXPECT_NE(text->find(qzcom::MemberLine(info.events[i])), std::string::npos);
    // The loops compare the text with MemberLine's own output, so a mistake in MemberLine could
    // pass them. These literal lines pin the format itself: a by-reference parameter, a negative
    // id and an event.
    EXPECT_NE(text->find("[id(143)] short GetChanUserData(long ChanID, long DataIdx, long* "
                         "UserData);"),
              std::string::npos);
    EXPECT_NE(text->find("[id(-552)] void AboutBox();"), std::string::npos);
    EXPECT_NE(text->find("[id(21)] void OnProxyNewCallSession(BSTR* ResultStr, long ProxyID"),
              std::string::npos);
    EXPECT_NE(text->find("library QZSIPCTRLLib {"), std::string::npos);
}

} // namespace
