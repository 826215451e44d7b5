/*
 * Turns a fatal signal into a numbered report file. Installation fills one static state with the
 * name, the folder and the alternate stack, and only then hooks the signals, so the handler finds
 * its data ready. The handler writes the report, puts the earlier disposition back and raises the
 * signal again.
 */
#include "base/CrashDumpFilter.h"

#include <atomic>
#include <cstring>
#include <string>
#include <unistd.h>

#include "platform/crash_report.h"
#include "platform/paths.h"

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kSignalCount = sizeof kFatalSignals / sizeof kFatalSignals[0];

// Everything the handler reads is prepared at install time: it may neither
// allocate nor lock.
struct CrashFilterState {
    char name[256] = {};
    char folder[4096] = {};
    char last_path[4352] = {};
    struct sigaction previous[kSignalCount] = {};
    alignas(16) unsigned char alternate_stack[128 * 1024] = {};
};

CrashFilterState g_state;
std::atomic<bool> g_installed{false};

void copy_bounded(char* to, size_t capacity, const std::string& from) {
    // One byte is kept for the terminator: with capacity 256, a 300-byte name is cut to 255 bytes.
    const size_t n = from.size() < capacity - 1 ? from.size() : capacity - 1;
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

void on_fatal_signal(int signal, siginfo_t* info, void*) {
    CrashDumpFilter(signal, info);
    for (size_t i = 0; i < kSignalCount; ++i) {
        if (kFatalSignals[i] == signal)
            sigaction(signal, &g_state.previous[i], nullptr);
    }
    // Pending until this handler returns, then delivered to the previous
    // disposition; a fault would also recur on return.
    raise(signal);
}

}  // namespace

bool CrashDumpFilter(int signal, const siginfo_t* info) {
    // The folder is empty until installation has filled it, so a direct call before that writes
    // nothing.
    if (g_state.folder[0] == '\0')
        return false;
    const int fd = qzplat::create_numbered_report(g_state.folder, g_state.name, g_state.last_path,
                                                  sizeof g_state.last_path);
    if (fd < 0)
        return false;
    qzplat::write_crash_report(fd, signal, info);
    close(fd);
    return true;
}

bool InstallCrashDumpFilter(const char* application_name, const char* folder) {
    bool expected = false;
    // The exchange admits one caller even when threads race; a second pass would save this handler
    // as its own previous disposition.
    if (!g_installed.compare_exchange_strong(expected, true))
        return false;

    const std::string name =
        application_name != nullptr && application_name[0] != '\0' ? application_name : "Application";
    copy_bounded(g_state.name, sizeof g_state.name, name);
    const std::string chosen = folder != nullptr ? std::string(folder) : qzplat::temp_folder();
    copy_bounded(g_state.folder, sizeof g_state.folder, chosen);

    qzplat::prepare_crash_backtrace();

    stack_t stack{};
    stack.ss_sp = g_state.alternate_stack;
    stack.ss_size = sizeof g_state.alternate_stack;
    sigaltstack(&stack, nullptr);

    struct sigaction action{};
    action.sa_sigaction = on_fatal_signal;
    // Without SA_ONSTACK the handler would start on the overflowed stack and fault again.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // Each old disposition is saved at its signal's index, where the handler looks it up.
    for (size_t i = 0; i < kSignalCount; ++i)
        sigaction(kFatalSignals[i], &action, &g_state.previous[i]);
    return true;
}
