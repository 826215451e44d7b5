// The UDP server thread over real loopback sockets: every waiting datagram
// is handed over in one pass and in arrival order, an empty datagram is
// dropped without touching the socket, a real socket error reopens the same
// socket object on the same port, and a callback may close its own socket.

#include "base/CUDPServerThread.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "support/LoopbackPeer.h"
#include "support/udp_probe.h"

namespace {

using QZAPI::CBaseSocket;
using QZAPI::CUDPServerThread;
using QZAPI::CUDPSocket;

// One datagram as handed over: its bytes, the sender's port and the number of the pass that
// delivered it. Equal pass numbers mean the same DoUnblockedLoop call.
struct Delivery {
    std::string bytes;
    uint16_t port;
    int pass;
};

// Records what OnDatagram hands over and in which pass.
class RecordingThread : public CUDPServerThread {
  public:
    // Joins while the overrides and the members they use still exist, then closes the sockets with
    // no pass running.
    ~RecordingThread() override {
        Stop(-1);
        Join();
        CloseAll();
    }
    // The number goes up before the base pass reads anything, so all datagrams of one pass carry
    // the same number.
    bool DoUnblockedLoop() override {
        ++m_pass;
        return CUDPServerThread::DoUnblockedLoop();
    }
    void OnSocketOpened(CUDPSocket* /*socket*/) override { ++opened; }
    void OnDatagram(CUDPSocket* socket, const char* data, int length, uint32_t /*address*/,
                    uint16_t port) override {
        {
            // The lock covers only the list and is released before CloseSocket, so this mutex is
            // not held while the base class changes its socket list.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_deliveries.push_back({std::string(data, static_cast<size_t>(length)), port, m_pass});
        }
        // Raised after the entry is stored: a test that has seen count == 100 finds 100 deliveries
        // in the list.
        ++count;
        // Closes the socket from inside its own callback, so the pass that called must not go on
        // reading from it.
        if (close_on == std::string(data, static_cast<size_t>(length)))
            CloseSocket(socket);
    }
    // Returns a copy made under the lock, which the test can walk while the thread goes on
    // recording.
    std::vector<Delivery> Deliveries() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_deliveries;
    }

    std::atomic<int> opened{0};
    std::atomic<int> count{0};
    // The default matches no datagram the tests send, so sockets stay open unless a test sets it.
    // It is a plain string read on the server thread, so it must be set before StartServer.
    std::string close_on = "\x01never";

  private:
    std::mutex m_mutex;
    std::vector<Delivery> m_deliveries;
    int m_pass = 0;
};

// The record holds the port really bound, also when the socket was opened with port 0. The socket
// must still be in the thread's list, as the result is used without a null check.
uint16_t PortOf(CUDPServerThread& thread, CUDPSocket* socket) {
    return thread.FindRecord(socket)->port;
}

TEST(CUDPServerThread, WaitingDatagramsArriveInOnePassInOrder) {
    RecordingThread thread;
    CUDPSocket* socket = thread.OpenSocket("127.0.0.1", 0);
    ASSERT_NE(socket, nullptr);
    const uint16_t port = PortOf(thread, socket);
    ASSERT_NE(port, 0);
    qztest::UdpPeer peer;
    constexpr int kCount = 100;
    // The thread is not running yet, so the datagrams pile up in the socket's kernel queue.
    for (int i = 0; i < kCount; ++i)
        ASSERT_TRUE(peer.send_to(port, "datagram " + std::to_string(i)));
    // All of them wait before the first pass, even where loopback delivers late.
    ASSERT_TRUE(qztest::WaitUntil([&] {
        const int queued = qztest::QueuedDatagrams(socket->GetHandle());
        // A negative number means the queue could not be counted. The fallback is weaker:
        // IsReadable() tells only that something is waiting, not that all 100 are.
        return queued < 0 ? socket->IsReadable() : queued == kCount;
    }));

    ASSERT_TRUE(thread.StartServer());
    ASSERT_TRUE(qztest::WaitUntil([&] { return thread.count == kCount; }));
    const std::vector<Delivery> got = thread.Deliveries();
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(got[i].bytes, "datagram " + std::to_string(i));
        EXPECT_EQ(got[i].port, peer.port());
        // Compared with the first delivery, not with a fixed number, because what matters is that
        // no second pass was needed.
        EXPECT_EQ(got[i].pass, got[0].pass);
    }
}

TEST(CUDPServerThread, EmptyDatagramIsDroppedAndTheSocketKept) {
    RecordingThread thread;
    CUDPSocket* socket = thread.OpenSocket("127.0.0.1", 0);
    ASSERT_NE(socket, nullptr);
    const int handle = socket->GetHandle();
    ASSERT_TRUE(thread.StartServer());
    qztest::UdpPeer peer;
    // The empty datagram goes first, so once "after" has arrived the empty one has been dealt
    // with. A count of 1 then shows that it never reached OnDatagram.
    ASSERT_TRUE(peer.send_to(PortOf(thread, socket), ""));
    ASSERT_TRUE(peer.send_to(PortOf(thread, socket), "after"));
    ASSERT_TRUE(qztest::WaitUntil([&] { return thread.count == 1; }));
    EXPECT_EQ(thread.Deliveries()[0].bytes, "after");
    // A reopen would have raised this to 2, so it shows, together with the unchanged handle, that
    // the empty read was not taken for an error.
    EXPECT_EQ(thread.opened, 1);
    EXPECT_EQ(thread.GetSocket(0), socket);
    EXPECT_EQ(socket->GetHandle(), handle);
    EXPECT_EQ(socket->GetState(), CBaseSocket::kStateConnected);
}

TEST(CUDPServerThread, RealErrorReopensTheSameSocketOnTheSamePort) {
    RecordingThread thread;
    CUDPSocket* socket = thread.OpenSocket("127.0.0.1", 0);
    ASSERT_NE(socket, nullptr);
    // Read before the socket is broken: it was opened with port 0, and the reopen has to come back
    // to this very number, not to a newly chosen one.
    const uint16_t port = PortOf(thread, socket);
    ASSERT_TRUE(thread.StartServer());

    // Put a file where the socket was: the next read fails for real.
    const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(null_fd, 0);
    // dup2 closes the socket and puts /dev/null under the same number in one step, so GetHandle()
    // stays the same while its target changes. The list lock keeps this apart from the thread's
    // own work on the list.
    thread.LockSocketList();
    ASSERT_GE(::dup2(null_fd, socket->GetHandle()), 0);
    thread.UnlockSocketList();
    ::close(null_fd);
    // A poll already waiting still watches the socket it was given: the
    // next pass polls the descriptor anew.
    thread.WakeThread();

    // The first opening came from OpenSocket, the second can only be the thread's own reopen.
    ASSERT_TRUE(qztest::WaitUntil([&] { return thread.opened == 2; }));
    EXPECT_EQ(thread.GetSocketCount(), 1);
    // The object survives the reopen, so pointers held by callers stay good.
    EXPECT_EQ(thread.GetSocket(0), socket);
    EXPECT_EQ(PortOf(thread, socket), port);
    qztest::UdpPeer peer;
    // An open socket alone proves little; a delivered datagram shows that it is bound to the old
    // port and polled again.
    ASSERT_TRUE(peer.send_to(port, "again"));
    ASSERT_TRUE(qztest::WaitUntil([&] { return thread.count == 1; }));
    EXPECT_EQ(thread.Deliveries()[0].bytes, "again");
}

TEST(CUDPServerThread, CallbackMayCloseItsOwnSocket) {
    RecordingThread thread;
    thread.close_on = "close";
    CUDPSocket* socket = thread.OpenSocket("127.0.0.1", 0);
    ASSERT_NE(socket, nullptr);
    const uint16_t port = PortOf(thread, socket);
    // A second socket shows that closing the first one during a pass does not keep the others from
    // being served.
    CUDPSocket* other = thread.OpenSocket("127.0.0.1", 0);
    ASSERT_NE(other, nullptr);
    qztest::UdpPeer peer;
    ASSERT_TRUE(peer.send_to(port, "close"));
    // Waits in the queue of the socket that the first datagram closes, and is lost with it.
    // Delivered after all, it would bring the count to 3 instead of 2.
    ASSERT_TRUE(peer.send_to(port, "never seen"));
    ASSERT_TRUE(peer.send_to(PortOf(thread, other), "other"));
    ASSERT_TRUE(thread.StartServer());
    ASSERT_TRUE(qztest::WaitUntil([&] { return thread.count == 2; }));
    EXPECT_EQ(thread.GetSocketCount(), 1);
    // The remaining socket is now found at index 0, so an index does not stay tied to a socket
    // across a close.
    EXPECT_EQ(thread.GetSocket(0), other);
}

// The platform's way: OnReadable reads the datagram from the socket itself.
class ReadingThread : public CUDPServerThread {
  public:
    ~ReadingThread() override {
        Stop(-1);
        Join();
        CloseAll();
    }
    // Overriding this hook makes the subclass responsible for taking the datagram off the socket.
    // Only a read of exactly byte_count bytes is recorded, so a wrong size shows up as a missing
    // entry.
    void OnReadable(CUDPSocket* socket, int byte_count) override {
        // A dotted IPv4 address needs at most 16 bytes with its terminator, so 32 is ample.
        char text[32] = {};
        uint16_t port = 0;
        const int n = socket->ReceiveFromText(ReceiveBuffer(), ReceiveBufferSize(), text,
                                              sizeof text, port);
        std::lock_guard<std::mutex> lock(mutex);
        if (n == byte_count)
            got.push_back(std::string(ReceiveBuffer(), static_cast<size_t>(n)) + "@" + text);
    }
    std::mutex mutex;
    std::vector<std::string> got;
};

TEST(CUDPServerThread, OnReadableReadsTheDatagramsInOrder) {
    ReadingThread thread;
    CUDPSocket* socket = thread.OpenSocket("", 0);
    ASSERT_NE(socket, nullptr);
    ASSERT_TRUE(thread.StartServer());
    qztest::UdpPeer peer;
    for (const char* text : {"one", "two", "three"})
        ASSERT_TRUE(peer.send_to(thread.FindRecord(socket)->port, text));
    ASSERT_TRUE(qztest::WaitUntil([&] {
        // A vector cannot be read while the server thread appends to it, so even the size is
        // checked under the lock.
        std::lock_guard<std::mutex> lock(thread.mutex);
        return thread.got.size() == 3;
    }));
    EXPECT_EQ(thread.got, (std::vector<std::string>{"one@127.0.0.1", "two@127.0.0.1",
                                                    "three@127.0.0.1"}));
}

TEST(CUDPServerThread, SignalsDoNotStopTheThread) {
    struct sigaction quiet {};
    // SIGUSR1 would end the process by default, so a handler that does nothing has to be in place
    // before the first signal is sent.
    quiet.sa_handler = [](int) {};  // no SA_RESTART: every wait is cut short
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &quiet, &previous), 0);
    RecordingThread thread;
    CUDPSocket* socket = thread.OpenSocket("127.0.0.1", 0);
    ASSERT_NE(socket, nullptr);
    ASSERT_TRUE(thread.StartServer());
    // The signals are aimed at one thread by its id, which is 0 until the thread runs.
    ASSERT_TRUE(qztest::WaitUntil([&] { return thread.GetThreadId() != 0; }));
    qztest::UdpPeer peer;
    // Each round sends a signal and a datagram and then pauses for half a millisecond, so the
    // signals are spread over waits and reads.
    for (int i = 0; i < 50; ++i) {
        ::syscall(SYS_tgkill, ::getpid(), thread.GetThreadId(), SIGUSR1);
        ASSERT_TRUE(peer.send_to(PortOf(thread, socket), std::to_string(i)));
        ::usleep(500);
    }
    // All 50 have to arrive: an interrupted call may neither end the loop nor cost a datagram.
    EXPECT_TRUE(qztest::WaitUntil([&] { return thread.count == 50; }));
    EXPECT_EQ(thread.GetState(), QZAPI::CBaseThread::STATE_RUNNING);
    // The thread is stopped before the old handler returns, since a signal still pending for it
    // could then end the process.
    thread.StopServer();
    ::sigaction(SIGUSR1, &previous, nullptr);
}

TEST(CUDPServerThread, OpenSocketFailsOnAPortInUse) {
    RecordingThread thread;
    CUDPSocket* socket = thread.OpenSocket("127.0.0.1", 0);
    ASSERT_NE(socket, nullptr);
    // Both failures come back as null from the call itself, without a running thread, and neither
    // leaves an entry behind: the count stays at 1.
    EXPECT_EQ(thread.OpenSocket("127.0.0.1", PortOf(thread, socket)), nullptr);
    EXPECT_EQ(thread.OpenSocket("not an address", 0), nullptr);
    EXPECT_EQ(thread.GetSocketCount(), 1);
}

}  // namespace
