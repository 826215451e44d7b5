#pragma once
#include <csignal>
#include <cstddef>

namespace qzplat {

// A text crash report written from inside a fatal-signal handler. Everything
// here is async-signal-safe: no allocation, no locks, no stdio. The caller
// keeps the folder and name in its own storage, prepared before any crash.

// Writes "<folder><name><NNNN>.dmp" for the first NNNN from 0000 to 9999
// whose file does not exist yet into out (capacity bytes) and creates it
// O_EXCL|O_NOFOLLOW with mode 0600. When all 10000 exist, number 9999 is
// replaced: its entry is unlinked (a planted link is removed, never
// followed) and created afresh. Returns the descriptor, or -1 when no file
// could be created (folder missing, unwritable, name too long).
int create_numbered_report(const char* folder, const char* name, char* out, size_t capacity);

// Writes the report of one fatal signal to fd: the signal and its name, the
// faulting address, the kernel thread id, a backtrace of the faulting thread
// and a copy of /proc/self/maps, so the addresses can be resolved later.
void write_crash_report(int fd, int signal, const siginfo_t* info);

// Loads what backtrace() needs, so its first call in a handler does not
// allocate. Call once before installing a handler.
void prepare_crash_backtrace();

}  // namespace qzplat
