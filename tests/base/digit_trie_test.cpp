// The digit trie: whole texts and their prefixes match, others do not.

#include "base/digit_trie.h"

#include <gtest/gtest.h>

namespace {

using namespace QZAPI;

TEST(DigitTrie, MatchesInsertedTextsAndPrefixes) {
    TDigitNode* root = nullptr;
    for (const char* text : {"123", "145", "2", "1234"})
        root = InsertDigits(root, text);
    for (const char* text : {"1", "12", "123", "1234", "14", "145", "2", ""})
        EXPECT_TRUE(MatchDigits(root, text)) << text;
    for (const char* text : {"3", "13", "1235", "22", "1450"})
        EXPECT_FALSE(MatchDigits(root, text)) << text;
    EXPECT_FALSE(MatchDigits(root, nullptr));
    FreeDigitTree(root);
    EXPECT_EQ(InsertDigits(nullptr, ""), nullptr);
}

}  // namespace
