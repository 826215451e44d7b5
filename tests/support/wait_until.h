#pragma once
// Waiting in tests on what a thread does: poll the outcome, never sleep a
// guessed time and hope.

#include <chrono>
#include <functional>

namespace qztest {

// Polls condition every millisecond until it holds or timeout passes; the
// condition's last answer.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace qztest
