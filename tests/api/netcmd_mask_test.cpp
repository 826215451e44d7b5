// Secret masking of logged command text.

#include "api/netcmd_mask.h"

#include <gtest/gtest.h>

namespace {

using QZAPI::MaskSecrets;

// Runs command texts through MaskSecrets and compares the whole result. The key matches in any
// case, but only as a complete field name. Its value runs to the next bar or line end, spaces
// included, and becomes eight stars whatever its length, even when empty. Spacing before the value
// and the line ending stay as they were.
TEST(NetCmdMask, HidesEveryAuthPasswordValue) {
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        {"MakeEx CH 1|Callee 100|AuthPassword s3cret|DestIP 1.2.3.4",
         "MakeEx CH 1|Callee 100|AuthPassword ********|DestIP 1.2.3.4"},
        {"MakeEx CH 1|AuthPassword a very long secret\n", "MakeEx CH 1|AuthPassword ********\n"},
        {"MakeEx CH 1|authpassword x\r\n", "MakeEx CH 1|authpassword ********\r\n"},
        {"MakeEx CH 1|AuthPassword   x|AuthPassword y",
         "MakeEx CH 1|AuthPassword   ********|AuthPassword ********"},
        {"MakeEx CH 1|AuthPassword |Callee 1", "MakeEx CH 1|AuthPassword ********|Callee 1"},
        {"MakeEx CH 1|AuthName AuthPassword", "MakeEx CH 1|AuthName AuthPassword"},
        {"MakeEx CH 1|XAuthPassword x", "MakeEx CH 1|XAuthPassword x"},
        {"Make CH 1|Callee 100", "Make CH 1|Callee 100"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MaskSecrets(c.text), c.want) << c.text;
}

}  // namespace
