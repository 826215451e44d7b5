// The environment's command client against the engine's command server, both
// in this process over loopback: commands go out, event lines come back as
// receiver calls on the client thread, which also drains the receiver's own
// event queue; a dropped connection is made again with the channel range.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "api/netcmd_transport.h"
#include "support/LoopbackPeer.h"
#include "support/NetCmdEngine.h"
#include "support/RecordingReceiver.h"

namespace {

using Calls = std::vector<std::string>;

TEST(NetCmdClient, DrivesAChannelAndReceivesItsEvents) {
    qztest::NetCmdEngine engine;
    ASSERT_TRUE(engine.Started());
    qztest::RecordingReceiver receiver;
    EXPECT_FALSE(QZAPI::IsCmdClientConnected());
    ASSERT_TRUE(QZAPI::ConnectCmdClient("127.0.0.1", engine.Port()));
    ASSERT_TRUE(qztest::WaitUntil([] { return QZAPI::IsCmdClientConnected(); }));

    QZAPI::SendCmdLine(0, "Make CH 1|Caller a|Callee b\n");
    QZAPI::SendCmdLine(0, "Make CH 5|Callee b\nGetStatus\n");
    // The answer for channel 5, outside the tree, still reaches its sender.
    ASSERT_TRUE(receiver.WaitForCalls(4));
    EXPECT_EQ(receiver.Calls(), (Calls{"Dialing ch=1 caller=\"a\" callee=\"b\"", "Connected ch=1",
                                       "Error ch=5 reason=100001",
                                       "Status first=0 last=1 status=0"}));

    QZAPI::TQZEvent event;
    event.code = 0x2001;
    ASSERT_TRUE(receiver.PostEvent(event));
    ASSERT_TRUE(receiver.WaitForCalls(5));
    EXPECT_EQ(receiver.Calls().back(), "OnEvent 8193");

    EXPECT_TRUE(QZAPI::DisconnectCmdClient(500));
    EXPECT_FALSE(QZAPI::IsCmdClientConnected());
    QZAPI::SendCmdLine(0, "GetStatus\n"); // without a client: nothing happens
    EXPECT_TRUE(QZAPI::DisconnectCmdClient(500));
}

TEST(NetCmdClient, ConnectingToNoServerLeavesTheClientDisconnected) {
    const uint16_t port = qztest::UnusedTcpPort();
    // The connection starts; the refusal comes later on the client thread.
    EXPECT_TRUE(QZAPI::ConnectCmdClient("127.0.0.1", port));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(QZAPI::IsCmdClientConnected());
    EXPECT_TRUE(QZAPI::DisconnectCmdClient(500));
}

// A plain listener on a free loopback port, so the test plays a command
// server that drops its client.
class PlainListener {
  public:
    PlainListener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(m_fd, 4) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &length) != 0)
            return;
        m_port = ntohs(a.sin_port);
    }
    ~PlainListener() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    PlainListener(const PlainListener&) = delete;
    PlainListener& operator=(const PlainListener&) = delete;

    uint16_t port() const { return m_port; }
    // The next accepted connection within the time, or -1.
    int Accept(int timeoutMs = 5000) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1)
            return -1;
        return ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    }

  private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

// Reads from fd until `text` arrived or the time is over.
bool ReadUntil(int fd, const std::string& text, int timeoutMs = 5000) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) != 1)
            continue;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        got.append(buffer, static_cast<size_t>(n));
    }
    return got.find(text) != std::string::npos;
}

// The command server drops the environment's connection (as it does to a
// client whose output is capped): the client connects again by itself and
// sends its channel range again, each time it is dropped.
TEST(NetCmdClient, ADroppedConnectionIsMadeAgainWithTheChannelRange) {
    PlainListener server;
    ASSERT_NE(server.port(), 0);
    ASSERT_TRUE(QZAPI::ConnectCmdClient("127.0.0.1", server.port()));
    const std::string greeting = "Handle Begin 0|End 3\n";
    QZAPI::SetCmdClientGreeting(greeting);
    int connection = server.Accept();
    ASSERT_GE(connection, 0);
    ASSERT_TRUE(qztest::WaitUntil([] { return QZAPI::IsCmdClientConnected(); }));
    for (uint32_t drop = 1; drop <= 3; ++drop) {
        SCOPED_TRACE(drop);
        ::close(connection);
        connection = server.Accept();
        ASSERT_GE(connection, 0);
        EXPECT_TRUE(ReadUntil(connection, greeting));
        ASSERT_TRUE(qztest::WaitUntil([&] { return QZAPI::CmdClientReconnectCount() == drop; }));
        EXPECT_TRUE(QZAPI::IsCmdClientConnected());
    }
    // Commands of the host go out on the new connection.
    QZAPI::SendCmdLine(0, "GetStatus\n");
    EXPECT_TRUE(ReadUntil(connection, "GetStatus\n"));
    ::close(connection);
    EXPECT_TRUE(QZAPI::DisconnectCmdClient(500));
}

} // namespace
