/*
 * Keeps the module's lock count in one atomic, so threads can change it without a mutex.
 */
#include "control/automation/ModuleLock.h"

#include <atomic>

namespace qzcom {
namespace {

std::atomic<int32_t> g_moduleLocks{0};

} // namespace

void LockModule() { g_moduleLocks.fetch_add(1); }

void UnlockModule() { g_moduleLocks.fetch_sub(1); }

int32_t ModuleLockCount() { return g_moduleLocks.load(); }

} // namespace qzcom
