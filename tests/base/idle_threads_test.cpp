// The framework's threads sleep while nothing happens: the timer thread with
// only stopped timers, a UDP thread with an open socket, a TCP server with
// a connected client and a TCP client with a connection are not scheduled
// at all over a quiet stretch; a socket opened, a timer started or output
// queued by another thread still wakes them at once.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "base/CTCPClientThread.h"
#include "base/CTCPServerThread.h"
#include "base/CTimerThread.h"
#include "base/CUDPServerThread.h"
#include "support/LoopbackPeer.h"
#include "support/thread_switches.h"
#include "support/wait_until.h"

namespace {

using namespace QZAPI;
using Clock = std::chrono::steady_clock;

constexpr auto kQuiet = std::chrono::milliseconds(300);
// A polling loop of 1 ms is scheduled some 300 times in the quiet stretch.
constexpr uint64_t kMostSwitchesWhenIdle = 3;

uint64_t SwitchesWhileQuiet(const CBaseThread& thread) {
    EXPECT_TRUE(qztest::WaitUntil([&] { return thread.GetThreadId() != 0; }));
    // Let the start-up passes settle first.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const uint64_t before = qztest::ThreadSwitches(thread.GetThreadId());
    std::this_thread::sleep_for(kQuiet);
    return qztest::ThreadSwitches(thread.GetThreadId()) - before;
}

void Count(void* context, int32_t, uint32_t) { ++*static_cast<std::atomic<int>*>(context); }

TEST(IdleThreads, TimerThreadSleepsUntilATimerStarts) {
    CTimerThread thread;
    std::atomic<int> fired{0};
    qz_timer_entry* stopped = QZ_TIMER_Create(1, Count, &fired);
    qz_timer_entry* later = QZ_TIMER_Create(2, Count, &fired);
    ASSERT_TRUE(QZ_TIMER_Start(stopped, 5, -1));
    ASSERT_TRUE(QZ_TIMER_Stop(stopped));
    EXPECT_LE(SwitchesWhileQuiet(thread), kMostSwitchesWhenIdle);
    const auto start = Clock::now();
    ASSERT_TRUE(QZ_TIMER_Start(later, 20, 1));
    ASSERT_TRUE(qztest::WaitUntil([&] { return fired == 1; }));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(19));
    EXPECT_TRUE(QZ_TIMER_Destroy(stopped));
    EXPECT_TRUE(QZ_TIMER_Destroy(later));
}

class CountingUDP : public CUDPServerThread {
  public:
    ~CountingUDP() override {
        Stop(-1);
        Join();
        CloseAll();
    }
    void OnDatagram(CUDPSocket*, const char*, int, uint32_t, uint16_t) override { ++count; }
    std::atomic<int> count{0};
};

TEST(IdleThreads, UDPThreadSleepsAndASocketOpenedLaterIsServedAtOnce) {
    CountingUDP thread;
    ASSERT_TRUE(thread.StartServer());
    ASSERT_TRUE(qztest::WaitUntil([&] { return thread.GetThreadId() != 0; }));
    CUDPSocket* first = thread.OpenSocket("127.0.0.1", 0);
    ASSERT_NE(first, nullptr);
    EXPECT_LE(SwitchesWhileQuiet(thread), kMostSwitchesWhenIdle);
    CUDPSocket* second = thread.OpenSocket("127.0.0.1", 0);  // while the thread sleeps
    ASSERT_NE(second, nullptr);
    qztest::UdpPeer peer;
    ASSERT_TRUE(peer.send_to(thread.FindRecord(second)->port, "hello"));
    EXPECT_TRUE(qztest::WaitUntil([&] { return thread.count == 1; }, std::chrono::seconds(2)));
}

// Answers "pong" to "ping", queueing the answer for the thread to send.
class PongSocket : public CTCPSocket {
  public:
    bool HasOutputWaiting() override { return waiting.load(); }
    void OnWritable() override {
        if (waiting.exchange(false))
            Send("pong", 4);
    }
    void Queue() {
        waiting = true;
        NotifyOutputQueued();
    }
    std::atomic<bool> waiting{false};
};

class PongServer : public CTCPServerThread {
  public:
    ~PongServer() override {
        Stop(-1);
        Join();
        CloseAll();
    }
    CTCPSocket* CreateClientSocket() override { return new PongSocket(); }
    void OnClientReady(CTCPSocket* socket) override { client = static_cast<PongSocket*>(socket); }
    void OnClientReadable(CTCPSocket* socket, int byte_count) override {
        char buffer[64];
        socket->Receive(buffer, std::min<int>(byte_count, sizeof buffer));
    }
    std::atomic<PongSocket*> client{nullptr};
};

class Reader : public CTCPClientThread {
  public:
    ~Reader() override {
        Stop(-1);
        Join();
        CloseAll();
    }
    void OnReadable(CTCPSocket* socket, int byte_count) override {
        char buffer[64];
        received += std::max(0, socket->Receive(buffer, std::min<int>(byte_count, sizeof buffer)));
    }
    std::atomic<int> received{0};
};

TEST(IdleThreads, TCPThreadsSleepAndQueuedOutputLeavesAtOnce) {
    PongServer server;
    ASSERT_TRUE(server.Listen("127.0.0.1", 0));
    ASSERT_TRUE(server.Start(true));
    Reader reader;
    ASSERT_TRUE(reader.Start(true));
    ASSERT_NE(reader.Connect("127.0.0.1", server.GetListenPort()), nullptr);
    ASSERT_TRUE(qztest::WaitUntil([&] { return server.client.load() != nullptr; }));
    EXPECT_LE(SwitchesWhileQuiet(server), kMostSwitchesWhenIdle);
    EXPECT_LE(SwitchesWhileQuiet(reader), kMostSwitchesWhenIdle);
    server.LockClientList();
    server.client.load()->Queue();  // from this thread, as an event writer does
    server.UnlockClientList();
    EXPECT_TRUE(qztest::WaitUntil([&] { return reader.received == 4; }, std::chrono::seconds(2)));
}

}  // namespace
