#include "base/digit_trie.h"

namespace QZAPI {
namespace {

// The node for c among the siblings that start at *slot, added at the end
// when absent.
TDigitNode* FindOrAdd(std::unique_ptr<TDigitNode>* slot, char c) {
    while (*slot) {
        if ((*slot)->character == c)
            return slot->get();
        slot = &(*slot)->next;
    }
    *slot = std::make_unique<TDigitNode>();
    (*slot)->character = c;
    return slot->get();
}

const TDigitNode* FindSibling(const TDigitNode* node, char c) {
    while (node && node->character != c)
        node = node->next.get();
    return node;
}

}  // namespace

TDigitNode* InsertDigits(TDigitNode* root, const char* text) {
    if (!text || *text == '\0')
        return root;
    std::unique_ptr<TDigitNode> top(root);
    TDigitNode* node = FindOrAdd(&top, *text);
    for (const char* p = text + 1; *p != '\0'; ++p)
        node = FindOrAdd(&node->child, *p);
    return top.release();
}

bool MatchDigits(const TDigitNode* root, const char* text) {
    if (!text)
        return false;
    const TDigitNode* level = root;
    for (const char* p = text; *p != '\0'; ++p) {
        const TDigitNode* node = FindSibling(level, *p);
        if (!node)
            return false;
        level = node->child.get();
    }
    return true;
}

void FreeDigitTree(TDigitNode* root) {
    // Siblings are unlinked one by one so long sibling lists do not recurse deeply.
    std::unique_ptr<TDigitNode> node(root);
    while (node)
        node = std::move(node->next);
}

}  // namespace QZAPI
