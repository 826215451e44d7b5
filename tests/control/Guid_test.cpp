// Identifier texts as the registration store writes and reads them, and the
// user notifier's fallback when the host installed none.
#include <gtest/gtest.h>

#include "control/automation/Guid.h"
#include "control/automation/Notifier.h"
#include "support/log_capture.h"

namespace {

using qzcom::operator==;

TEST(Guid, TextFormsRoundTripAndMalformedTextsAreRefused) {
    // The first three fields are written as whole numbers in upper-case hex. The eight bytes
    // follow in array order, cut after the second: BF6C, then 34517FB6F8A0.
    const QZGuid id{0x7FDE6790, 0xE4EC, 0x4E68, {0xBF, 0x6C, 0x34, 0x51, 0x7F, 0xB6, 0xF8, 0xA0}};
    EXPECT_EQ(qzcom::GuidToText(id), "{7FDE6790-E4EC-4E68-BF6C-34517FB6F8A0}");
    // Reading is looser than writing: the braces may be missing and the hex digits may be lower
    // case, yet all three texts give the same identifier.
    for (const char* text : {"{7FDE6790-E4EC-4E68-BF6C-34517FB6F8A0}",
                             "7FDE6790-E4EC-4E68-BF6C-34517FB6F8A0",
                             "{7fde6790-e4ec-4e68-bf6c-34517fb6f8a0}"}) {
        const auto read = qzcom::GuidFromText(text);
        ASSERT_TRUE(read) << text;
        EXPECT_TRUE(*read == id) << text;
    }
    // Each text breaks a rule of its own: nothing at all, empty braces, a last group of 11 digits,
    // one of 13, a dash one place late with the total length still right, the non-hex digit G,
    // round brackets, and a missing closing brace.
    for (const char* text : {"", "{}", "{7FDE6790-E4EC-4E68-BF6C-34517FB6F8A}",
                             "{7FDE6790-E4EC-4E68-BF6C-34517FB6F8A00}",
                             "{7FDE6790E-4EC-4E68-BF6C-34517FB6F8A0}",
                             "{7FDE6790-E4EC-4E68-BF6C-34517FB6F8AG}",
                             "(7FDE6790-E4EC-4E68-BF6C-34517FB6F8A0)",
                             "{7FDE6790-E4EC-4E68-BF6C-34517FB6F8A0"})
        EXPECT_FALSE(qzcom::GuidFromText(text)) << text;
}

TEST(Notifier, WithoutACallbackTheTextGoesToTheLog) {
    qztest::LogCapture log;
    qzcom::NotifyUser("message", "Caption", "What happened", 0);
    EXPECT_EQ(log.Count(QZAPI::QZ_LOG_INFO, "Caption: What happened"), 1u);

    struct Seen {
        std::string text;
        uint32_t owner = 0;
    } seen;
    // The lambda captures nothing and reaches the local record through the user pointer passed
    // beside it.
    qzcom::SetUserNotifier(
        [](void* user, const char* kind, const char*, const char* text, uint32_t owner) {
            auto* s = static_cast<Seen*>(user);
            s->text = std::string(kind) + ":" + text;
            s->owner = owner;
        },
        &seen);
    qzcom::NotifyUser("about", "Caption", "Version", 7);
    // Must come before seen goes out of scope, or the notifier would keep a pointer to a dead
    // local.
    qzcom::SetUserNotifier(nullptr, nullptr);
    EXPECT_EQ(seen.text, "about:Version");
    EXPECT_EQ(seen.owner, 7u);
    // An installed callback replaces the log fallback; the text does not go to both.
    EXPECT_EQ(log.Count(QZAPI::QZ_LOG_INFO, "Version"), 0u);
}

} // namespace
