#pragma once
// The walks that the server, its boards and their spans share over their
// tables of children (boards, spans, channels). Tables hold only the children
// that were made, so every walk sees built entries only.
#include <cstdint>
#include <vector>

namespace QZAPI {

// Makes `count` children with make(index) and initialises each; a child that
// was made stays in the table even when its Init fails. False at the first
// child that cannot be made or initialised.
template <class Child, class Make>
bool BuildChildren(std::vector<Child*>& children, int32_t count, Make make) {
    children.reserve(count > 0 ? static_cast<size_t>(count) : 0);
    for (int32_t index = 0; index < count; ++index) {
        Child* child = make(index);
        if (child == nullptr) {
            return false;
        }
        children.push_back(child);
        if (!child->Init()) {
            return false;
        }
    }
    return true;
}

// Runs operation on every child in order; false at the first that fails.
template <class Child, class Operation>
bool EveryChild(const std::vector<Child*>& children, Operation operation) {
    for (Child* child : children) {
        if (!operation(child)) {
            return false;
        }
    }
    return true;
}

// Uninitialises every child and hands it to destroy(child, index); the table
// is empty afterwards.
template <class Child, class Destroy>
void DestroyChildren(std::vector<Child*>& children, Destroy destroy) {
    for (size_t index = 0; index < children.size(); ++index) {
        Child* child = children[index];
        children[index] = nullptr;
        child->Uninit();
        destroy(child, static_cast<int32_t>(index));
    }
    children.clear();
}

// Numbers run across the children in order, each covering size(child)
// consecutive numbers. Answers the child that covers `number` and turns
// `number` into the position inside it; null for a number outside them all.
template <class Child, class Size>
Child* ChildCovering(const std::vector<Child*>& children, int32_t& number, Size size) {
    if (number < 0) {
        return nullptr;
    }
    for (Child* child : children) {
        const int32_t covered = size(child);
        if (number < covered) {
            return child;
        }
        number -= covered;
    }
    return nullptr;
}

} // namespace QZAPI
