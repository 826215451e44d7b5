#include "host/StopSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

namespace qzhost {
namespace {

// The handler writes the signal number into a pipe that the main thread
// polls: the only things a handler may safely do.
int g_pipe[2] = {-1, -1};
// SIGHUP too: closing the terminal of the host must end its calls as well.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
struct sigaction g_previous[kSignalCount];

void OnStopSignal(int signal) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &number, 1);
    errno = saved;
}

} // namespace

StopSignals::StopSignals() {
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    m_installed = true;
    for (int i = 0; i < kSignalCount; ++i)
        m_installed = ::sigaction(kSignals[i], &action, &g_previous[i]) == 0 && m_installed;
}

StopSignals::~StopSignals() {
    for (int i = 0; i < kSignalCount; ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    for (int& fd : g_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

int StopSignals::WaitForStop(int ms) {
    pollfd entry{g_pipe[0], POLLIN, 0};
    if (::poll(&entry, 1, ms) <= 0)
        return 0;
    unsigned char number = 0;
    return ::read(g_pipe[0], &number, 1) == 1 ? number : 0;
}

} // namespace qzhost
