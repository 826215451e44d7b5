// docs/configuration.md against config/QZAPISrv.ini and the engine's table
// of numeric settings: every key of the file is described, nothing else
// is, and each numeric setting shows its range and whether a bad value
// stops the start.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "base/config_checks.h"
#include "support/scratch_dir.h"

namespace {

const std::string kDoc = qztest::ReadFileBytes(QZ_SOURCE_DIR "/docs/configuration.md");

// The keys of the file, set or shown in a comment, with the number of an
// account or site written "#".
std::set<std::string> IniKeys() {
    std::istringstream in(qztest::ReadFileBytes(QZ_SOURCE_DIR "/config/QZAPISrv.ini"));
    const std::regex key(R"(^#?\s*(qz[a-z0-9.]+)=)");
    const std::regex numbered(R"((reg|site)1\.)");
    std::set<std::string> keys;
    std::string line;
    std::smatch match;
    while (std::getline(in, line)) {
        if (std::regex_search(line, match, key))
            keys.insert(std::regex_replace(match[1].str(), numbered, "$1#."));
    }
    return keys;
}

std::set<std::string> DocKeys() {
    std::istringstream in(kDoc);
    const std::regex row(R"(^\| `([^`]+)` \|)");
    std::set<std::string> keys;
    std::string line;
    std::smatch match;
    while (std::getline(in, line)) {
        if (std::regex_search(line, match, row))
            keys.insert(match[1].str());
    }
    return keys;
}

TEST(ConfigurationDocs, DescribesEveryKeyOfTheFileAndNoOther) {
    const std::set<std::string> ini = IniKeys();
    ASSERT_GT(ini.size(), 50u);
    EXPECT_EQ(DocKeys(), ini);
}

TEST(ConfigurationDocs, GivesEachNumericSettingItsRange) {
    const std::set<std::string> ini = IniKeys();
    for (const QZAPI::NumericSetting& setting : QZAPI::NumericSettings()) {
        EXPECT_TRUE(ini.count(setting.key)) << setting.key << " is missing from QZAPISrv.ini";
        const bool any = setting.min == INT32_MIN && setting.max == INT32_MAX;
        std::string values =
            any ? "any number" : std::to_string(setting.min) + " to " + std::to_string(setting.max);
        if (setting.neededToStart)
            values += " (**start**)";
        const std::string prefix = std::string("| `") + setting.key + "` | ";
        const size_t at = kDoc.find(prefix);
        ASSERT_NE(at, std::string::npos) << setting.key;
        const std::string row = kDoc.substr(at, kDoc.find('\n', at) - at);
        EXPECT_NE(row.find(" | " + values + " | "), std::string::npos) << row;
    }
}

} // namespace
