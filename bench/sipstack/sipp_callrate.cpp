// The highest call rate sipp's built-in UAC reaches with no failed call,
// against the test user agent built on the SIP stack and, in the same run,
// against sipp's own built-in UAS (the reference). Each rate is tried with
// three seconds' worth of calls; the search doubles the rate until a run
// fails, then halves the gap twice.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/peer_process.h"
#include "support/run_command.h"
#include "support/sip_test_ua.h"
#include "support/udp_probe.h"

namespace {

constexpr int kFirstRate = 500;
constexpr int kMaxRate = 64000;
constexpr int kSeconds = 3;

bool CallsSucceed(uint16_t port, int rate) {
    const int calls = std::max(rate * kSeconds, 300);
    const auto result = qztest::RunCommand(
        {"sipp", "-sn", "uac", "127.0.0.1:" + std::to_string(port), "-i", "127.0.0.1", "-p", "0",
         "-m", std::to_string(calls), "-r", std::to_string(rate), "-nostdin", "-timeout", "20s",
         "-timeout_error", "-recv_timeout", "4000"},
        40000);
    std::printf("  %6d calls/s: %s\n", rate, result.exit_code == 0 ? "no failed call" : "failures");
    std::fflush(stdout);
    return result.exit_code == 0;
}

int HighestRate(uint16_t port, const std::function<void()>& settle) {
    int good = 0;
    int bad = 0;
    for (int rate = kFirstRate; rate <= kMaxRate; rate *= 2) {
        const bool ok = CallsSucceed(port, rate);
        settle();
        if (!ok) {
            bad = rate;
            break;
        }
        good = rate;
    }
    for (int step = 0; step < 2 && bad > good + 1; ++step) {
        const int middle = (good + bad) / 2;
        const bool ok = CallsSucceed(port, middle);
        settle();
        (ok ? good : bad) = middle;
    }
    return good;
}

}  // namespace

int main() {
    std::printf("sipp -sn uac against the SIP stack's test user agent:\n");
    qztest::SipTestUA ua;
    if (!ua.Start()) {
        std::fprintf(stderr, "the test user agent did not start\n");
        return 1;
    }
    const int stack = HighestRate(ua.Port(), [&] {
        for (int i = 0; i < 300 && ua.DialogCount() != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });

    std::printf("sipp -sn uac against sipp -sn uas:\n");
    uint16_t uasPort = 0;
    {
        const qztest::UdpProbe probe;  // a port that is free a moment ago
        uasPort = probe.Port();
    }
    qztest::PeerProcess uas({"sipp", "-sn", "uas", "-i", "127.0.0.1", "-p",
                             std::to_string(uasPort), "-nostdin"},
                            "");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int reference = HighestRate(uasPort, [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    });
    uas.Stop();

    std::printf("\nhighest rate with no failed call\n");
    std::printf("  test user agent on the stack: %d calls/s\n", stack);
    std::printf("  sipp built-in UAS:            %d calls/s\n", reference);
    if (reference > 0) std::printf("  ratio stack / sipp:           %.2f\n", double(stack) / reference);
    return 0;
}
