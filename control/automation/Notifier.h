#pragma once
// Messages for the user (what a desktop shows as a message box or an about
// dialog): the host installs a callback, called at once on the calling
// thread; without one the text goes to standard error and the log (level 3).
#include <cstdint>

namespace qzcom {

// kind: "message" or "about"; owner: the host's window token (0 none).
using UserNotifier = void (*)(void* user, const char* kind, const char* caption, const char* text,
                              uint32_t owner);

// Installs the callback (null: the default again) for the whole process.
void SetUserNotifier(UserNotifier notifier, void* user);
void NotifyUser(const char* kind, const char* caption, const char* text, uint32_t owner);

} // namespace qzcom
