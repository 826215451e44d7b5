// The TCP server thread over real loopback connections: the client limit,
// peers that misbehave (connect and close, stay silent, half-close, send
// 10 MB), listening again at once on the same port, and descriptors above
// 1024. What the clients' bytes mean is left to subclasses and not checked.

#include "base/CTCPServerThread.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "support/LoopbackPeer.h"

namespace {

using QZAPI::CTCPServerThread;
using QZAPI::CTCPSocket;

// Counts callbacks and reads everything a client sends; a client that sends
// "ping" gets "pong" back.
class CountingServer : public CTCPServerThread {
  public:
    // The thread calls the overrides and counters of this class, so it has to be joined while they
    // still exist; in a base destructor they would already be gone. CloseAll comes after the join,
    // when no pass can be using a client.
    ~CountingServer() override {
        Stop(-1);
        Join();
        CloseAll();
    }

    void OnClientReady(CTCPSocket* /*socket*/) override { ++ready; }
    void OnClientDisconnected(CTCPSocket* socket) override {
        ++disconnected;
        CTCPServerThread::OnClientDisconnected(socket);
    }
    // Takes at most one buffer per call: a larger byte_count is cut to ReceiveBufferSize() and the
    // rest stays in the socket. Zero and negative results leave before the cast, which would turn
    // -1 into a huge count.
    void OnClientReadable(CTCPSocket* socket, int byte_count) override {
        const int n = socket->Receive(ReceiveBuffer(), std::min(byte_count, ReceiveBufferSize()));
        if (n <= 0)
            return;
        received += static_cast<size_t>(n);
        // Looks at this one read only and joins nothing across calls, so a "ping" split over two
        // reads, or one with more bytes behind it, gets no answer.
        if (std::string(ReceiveBuffer(), static_cast<size_t>(n)) == "ping")
            socket->Send("pong", 4);
    }

    // Written on the server thread and polled by the test thread, hence atomic. They only grow, so
    // they count events since the start, not present clients.
    std::atomic<int> ready{0};
    std::atomic<int> disconnected{0};
    std::atomic<size_t> received{0};
};

// Port 0 lets the system pick a free port, which the tests read back with GetListenPort(). The
// checks are EXPECT because a fatal ASSERT cannot be used in a function that returns a value.
std::unique_ptr<CountingServer> StartServer(uint16_t port = 0) {
    auto server = std::make_unique<CountingServer>();
    EXPECT_TRUE(server->Listen("127.0.0.1", port));
    EXPECT_TRUE(server->Start(true));
    return server;
}

bool Running(CTCPServerThread& server) {
    return server.GetState() == QZAPI::CBaseThread::STATE_RUNNING && !server.IsStopRequested();
}

TEST(CTCPServerThread, ClientPastTheLimitIsClosedAtOnceWithoutCallback) {
    auto server = StartServer();
    // The loop and the counts below are written for 200 clients, so a different default ends the
    // test here.
    ASSERT_EQ(server->GetClientLimit(), 200);
    std::vector<std::unique_ptr<qztest::TcpPeer>> peers;
    for (int i = 0; i < 200; ++i) {
        peers.push_back(std::make_unique<qztest::TcpPeer>(server->GetListenPort()));
        ASSERT_TRUE(peers.back()->connected());
    }
    // A connect succeeds as soon as the kernel has queued the connection. Only ready == 200 shows
    // that the server has taken them all and that the next client really is one too many.
    ASSERT_TRUE(qztest::WaitUntil([&] { return server->ready == 200; }));

    qztest::TcpPeer extra(server->GetListenPort());
    ASSERT_TRUE(extra.connected());
    EXPECT_TRUE(extra.closed_by_server());
    EXPECT_EQ(server->ready, 200);
    EXPECT_EQ(server->disconnected, 0);
    EXPECT_EQ(server->GetClientCount(), 200);

    // A place freed by a client that leaves is taken by the next one.
    peers.pop_back();
    // The next peer connects only after the departure was noticed, or it could still meet a full
    // server. ready then goes to 200 + 1 = 201, as departures do not lower it.
    ASSERT_TRUE(qztest::WaitUntil([&] { return server->disconnected == 1; }));
    qztest::TcpPeer next(server->GetListenPort());
    EXPECT_TRUE(qztest::WaitUntil([&] { return server->ready == 201; }));
}

TEST(CTCPServerThread, MisbehavingPeersStopNeitherTheThreadNorOtherClients) {
    auto server = StartServer();
    const uint16_t port = server->GetListenPort();

    // Connected before the others misbehave and used after them, so its "pong" shows that an
    // existing client is still served.
    qztest::TcpPeer good(port);
    { qztest::TcpPeer leaves_at_once(port); }
    qztest::TcpPeer silent(port);
    qztest::TcpPeer half_closed(port);
    half_closed.shutdown_write();
    qztest::TcpPeer flooding(port);
    ASSERT_TRUE(flooding.send_all(std::string(10 * 1024 * 1024, 'z')));

    // The total is over all clients, but only the flooding one has sent anything so far.
    ASSERT_TRUE(qztest::WaitUntil([&] { return server->received >= 10u * 1024 * 1024; }));
    EXPECT_TRUE(half_closed.closed_by_server());
    ASSERT_TRUE(good.send_all("ping"));
    EXPECT_EQ(good.receive(4), "pong");
    EXPECT_TRUE(Running(*server));
    // The two are leaves_at_once and half_closed: five connected, two gone, three left.
    EXPECT_TRUE(qztest::WaitUntil([&] { return server->disconnected == 2; }));
    EXPECT_EQ(server->GetClientCount(), 3);  // good, silent, flooding
}

TEST(CTCPServerThread, PeerCloseIsReportedAndTheClientRemoved) {
    auto server = StartServer();
    {
        qztest::TcpPeer peer(server->GetListenPort());
        ASSERT_TRUE(qztest::WaitUntil([&] { return server->ready == 1; }));
    }
    EXPECT_TRUE(qztest::WaitUntil([&] { return server->disconnected == 1; }));
    EXPECT_EQ(server->GetClientCount(), 0);
}

TEST(CTCPServerThread, ListensAgainOnTheSamePortRightAfterAClose) {
    uint16_t port = 0;
    {
        auto server = StartServer();
        port = server->GetListenPort();
        qztest::TcpPeer peer(port);
        // The server must hold the connection before it can be the side that closes first.
        ASSERT_TRUE(qztest::WaitUntil([&] { return server->ready == 1; }));
        server->Stop(-1);
        server->CloseAll();  // the server closes first: its side waits in TIME_WAIT
    }
    CountingServer again;
    EXPECT_TRUE(again.Listen("127.0.0.1", port));
    EXPECT_EQ(again.GetListenPort(), port);
}

TEST(CTCPServerThread, ListenFailuresAreReported) {
    auto first = StartServer();
    CountingServer second;
    EXPECT_FALSE(second.Listen("127.0.0.1", first->GetListenPort()));
    CountingServer named;
    // Port 0 rules out a busy port as the cause: the host name itself is refused.
    EXPECT_FALSE(named.Listen("localhost", 0));
}

TEST(CTCPServerThread, ServesDescriptorsAbove1024) {
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    // 1200 leaves room above the fillers for the server and the peer. The soft limit can be raised
    // only up to the hard one, hence the skip.
    if (limit.rlim_cur < 1200) {
        if (limit.rlim_max < 1200)
            GTEST_SKIP() << "descriptor limit below 1200";
        limit.rlim_cur = 1200;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    std::vector<int> fillers;
    // open() returns the lowest free number, so the loop fills every gap up to 1030 and later
    // sockets land above it, beyond what a select() set of 1024 can hold.
    for (int fd = -1; fd < 1030;) {
        fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        fillers.push_back(fd);
    }
    auto server = StartServer();
    qztest::TcpPeer peer(server->GetListenPort());
    EXPECT_GT(peer.fd(), 1024);
    ASSERT_TRUE(peer.send_all("ping"));
    EXPECT_EQ(peer.receive(4), "pong");
    server.reset();
    for (int fd : fillers)
        ::close(fd);
}

}  // namespace
