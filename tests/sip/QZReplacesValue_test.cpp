// Replaces values as INVITEs and Refer-To headers carry them: both tag
// orders, the optional "Replaces=" prefix, blanks and case, and broken
// values that must name no dialog.
#include <gtest/gtest.h>

#include "sip/QZReplacesValue.h"

namespace {

using QZSIPAPI::ParseReplacesValue;

struct Case {
    const char* text;
    const char* callId;
    const char* toTag;
    const char* fromTag;
    bool complete;
};

TEST(QZReplacesValue, Table) {
    const Case cases[] = {
        {"abc@h;to-tag=1;from-tag=2", "abc@h", "1", "2", true},
        {"abc@h;from-tag=2;to-tag=1", "abc@h", "1", "2", true},
        {"Replaces=abc@h;to-tag=1;from-tag=2", "abc@h", "1", "2", true},
        {" abc@h ; TO-TAG = 1 ; From-Tag=2 ;", "abc@h", "1", "2", true},
        {"abc@h;to-tag=1;early-only;from-tag=2", "abc@h", "1", "2", true},
        {"abc@h;to-tag=1", "abc@h", "1", "", false},
        {"abc@h;from-tag=2", "abc@h", "", "2", false},
        {"abc@h", "abc@h", "", "", false},
        {";to-tag=1;from-tag=2", "", "1", "2", false},
        {"abc;to-tag=;from-tag=2", "abc", "", "2", false},
        {"abc;to-tagx=1;from-tag=2", "abc", "", "2", false},
        {"", "", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto value = ParseReplacesValue(c.text);
        EXPECT_EQ(value.callId, c.callId);
        EXPECT_EQ(value.toTag, c.toTag);
        EXPECT_EQ(value.fromTag, c.fromTag);
        EXPECT_EQ(value.IsComplete(), c.complete);
    }
}

} // namespace
