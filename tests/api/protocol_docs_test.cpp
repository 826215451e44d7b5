// docs/protocol.md against the code's own tables: every command with the
// fields it reads (needed ones marked), every event line, every reason of
// the Error line, every call state and every idle cause the engine gives.
#include <gtest/gtest.h>

#include <string>

#include "api/handleClientCmd.h"
#include "api/netcmd_commands.h"
#include "support/scratch_dir.h"
#include "telephony/CQZCall.h"
#include "telephony/qz_call_status.h"
#include "telephony/qz_idle_causes.h"

namespace {

// Read once, before the tests run, from the source tree whose path the build passes in
// QZ_SOURCE_DIR. The tests then walk the tables in the code and look for a matching row for each
// entry, so the check runs from code to document.
const std::string kDoc = qztest::ReadFileBytes(QZ_SOURCE_DIR "/docs/protocol.md");

// The newline in front ties the match to the start of a line, so text in the middle of a row does
// not count.
bool HasRow(const std::string& start) { return kDoc.find("\n" + start) != std::string::npos; }

TEST(ProtocolDocs, ListsEveryCommandWithTheFieldsItReads) {
    ASSERT_FALSE(kDoc.empty());
    size_t listed = 0;
    for (const QZAPI::NetCmdCommand& command : QZAPI::NetCmdCommands()) {
        const std::string row = std::string("| ") + command.name + " | " + command.fields + " |";
        EXPECT_TRUE(HasRow(row)) << row;
        ++listed;
    }
    // Pins the size of the command table, since a loop over a shortened table would pass
    // unnoticed. Adding a command means raising this number as well as writing its row.
    EXPECT_EQ(listed, 63u);
}

TEST(ProtocolDocs, ListsEveryEventLine) {
    for (std::string_view name : QZAPI::NetCmdEventNames())
        EXPECT_TRUE(HasRow("| " + std::string(name) + " |")) << name;
}

TEST(ProtocolDocs, ListsEveryReasonCallStateAndIdleCause) {
    for (const QZAPI::NetCmdReasonText& reason : QZAPI::NetCmdReasons()) {
        const std::string row = "| " + std::to_string(reason.reason) + " | " + reason.meaning + " |";
        EXPECT_TRUE(HasRow(row)) << row;
    }
    // States are numbered from 0 without gaps up to QZ_CALL_STATUS_COUNT - 1.
    for (int32_t state = 0; state < QZAPI::QZ_CALL_STATUS_COUNT; ++state) {
        const std::string row =
            "| " + std::to_string(state) + " | " + QZAPI::CQZCall::GetStatusName(state) + " |";
        EXPECT_TRUE(HasRow(row)) << row;
    }
    for (const QZAPI::QZIdleCause& cause : QZAPI::EngineIdleCauses()) {
        // The document spells out an empty cause text as (empty), so the row is built the same
        // way.
        const std::string text = cause.text[0] != '\0' ? cause.text : "(empty)";
        const std::string row = "| " + std::to_string(cause.code) + " | " + text + " | " +
                                cause.when + " |";
        EXPECT_TRUE(HasRow(row)) << row;
    }
}

} // namespace
