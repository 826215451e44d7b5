#pragma once
// TDigitNode: a trie of digit strings, one character per node.

#include <memory>

namespace QZAPI {

struct TDigitNode {
    char character = '\0';
    std::unique_ptr<TDigitNode> next;   // next sibling
    std::unique_ptr<TDigitNode> child;  // first child
};

// Adds the text and answers the root (a new one when root is null). The tree
// is released only by FreeDigitTree.
TDigitNode* InsertDigits(TDigitNode* root, const char* text);
// True when the whole text is a path from the root: it equals an inserted
// text or is a prefix of one (the empty text matches).
bool MatchDigits(const TDigitNode* root, const char* text);
void FreeDigitTree(TDigitNode* root);

}  // namespace QZAPI
