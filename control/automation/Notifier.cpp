/*
 * Passes a message to the installed callback, or to standard error and the log when there is none.
 */
#include "control/automation/Notifier.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "base/log.h"

namespace qzcom {
namespace {

struct NotifierSlot {
    std::mutex mutex;
    UserNotifier notifier = nullptr;
    void* user = nullptr;
};

NotifierSlot& Slot() {
    static NotifierSlot slot;
    return slot;
}

} // namespace

void SetUserNotifier(UserNotifier notifier, void* user) {
    NotifierSlot& slot = Slot();
    std::lock_guard lock(slot.mutex);
    // Both fields change under one lock, so NotifyUser cannot pair a callback with another's user
    // pointer.
    slot.notifier = notifier;
    slot.user = user;
}

void NotifyUser(const char* kind, const char* caption, const char* text, uint32_t owner) {
    UserNotifier notifier = nullptr;
    void* user = nullptr;
    {
        NotifierSlot& slot = Slot();
        std::lock_guard lock(slot.mutex);
        notifier = slot.notifier;
        user = slot.user;
    }
    // Called after the lock is released, so the callback may itself call SetUserNotifier or
    // NotifyUser.
    if (notifier != nullptr) {
        notifier(user, kind, caption, text, owner);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", caption, text);
    QZAPI::WriteLogText(QZAPI::QZ_LOG_INFO, (std::string(caption) + ": " + text).c_str());
}

} // namespace qzcom
