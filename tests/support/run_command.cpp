/*
 * Runs the program with its standard output on a pipe, reads until the pipe closes or time runs
 * out, then collects the exit status, all against one deadline. Reading while the program runs
 * keeps a large output from filling the pipe and blocking it. When nothing could be started, the
 * default result goes back, with exit code -1 and no output.
 */
#include "support/run_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

extern char** environ;

namespace qztest {

CommandResult RunCommand(const std::vector<std::string>& argv, int timeout_ms) {
    CommandResult result;
    if (argv.empty()) {
        return result;
    }
    int out[2];
    // Close-on-exec keeps the pipe's own descriptors out of the started program; the copy made as
    // descriptor 1 stays open there.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    // The parent must then close its write end too, or the read below would never see the end of
    // the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return result;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            result.timed_out = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd pfd{out[0], POLLIN, 0};
        const int n = ::poll(&pfd, 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // On a time-out the top of the loop finds no time left and kills the program.
        if (n <= 0) {
            continue;
        }
        // The end comes when the last write end closes, so a child of the program that keeps the
        // output open holds this loop up to the limit.
        const ssize_t got = ::read(out[0], buffer, sizeof buffer);
        if (got <= 0) {
            break;  // end of output
        }
        result.output.append(buffer, static_cast<size_t>(got));
    }
    ::close(out[0]);
    int status = 0;
    // Output closed: give the program the rest of the time to exit.
    while (!result.timed_out) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) {
            break;
        }
        // A program can close its output and run on, so the limit holds here too.
        if (std::chrono::steady_clock::now() >= end) {
            result.timed_out = true;
            ::kill(pid, SIGKILL);
            break;
        }
        ::usleep(1000);
    }
    if (result.timed_out) {
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // A run that timed out keeps -1, with the output read so far.
    if (!result.timed_out && WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    }
    return result;
}

}  // namespace qztest
