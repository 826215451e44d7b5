// The TCP client thread against a plain loopback listener: a connect is
// reported only once it really succeeded, a refused one goes to OnError, and
// a peer that closes is reported and removed.

#include "base/CTCPClientThread.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "support/LoopbackPeer.h"

namespace {

using QZAPI::CTCPClientThread;
using QZAPI::CTCPSocket;

class CountingClient : public CTCPClientThread {
  public:
    // The thread must have ended before the sockets are closed, or it could still be using one.
    // Doing this in the derived destructor keeps the counters and the overrides alive for
    // callbacks that arrive during the stop.
    ~CountingClient() override {
        Stop(-1);
        Join();
        CloseAll();
    }
    void OnConnectionReady(CTCPSocket* /*socket*/) override { ++connected; }
    // Adds counting only; the base version is still called so that its own handling of the socket
    // takes place.
    void OnDisconnected(CTCPSocket* socket) override {
        ++disconnected;
        CTCPClientThread::OnDisconnected(socket);
    }
    void OnError(CTCPSocket* /*socket*/) override { ++errors; }
    void OnReadable(CTCPSocket* socket, int byte_count) override {
        // The announced byte count can exceed the buffer, so the read is limited to the smaller of
        // the two.
        const int n = socket->Receive(ReceiveBuffer(), std::min(byte_count, ReceiveBufferSize()));
        if (n > 0)
            received.append(ReceiveBuffer(), static_cast<size_t>(n));
        // Updated after the append. A test waits on this atomic size, because the string itself
        // may not be read while the client thread could be changing it.
        got = received.size();
    }

    std::atomic<int> connected{0};
    std::atomic<int> disconnected{0};
    std::atomic<int> errors{0};
    std::atomic<size_t> got{0};
    std::string received;  // written on the client thread only
};

// A blocking listener on 127.0.0.1 that accepts one connection.
class PlainListener {
  public:
    // The port stays 0, so the system picks a free one and getsockname reads it back. Tests
    // running side by side therefore do not compete for a fixed port.
    PlainListener() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_fd, 5);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~PlainListener() {
        CloseAccepted();
        ::close(m_fd);
    }
    uint16_t port() const { return m_port; }
    bool AcceptOne() {
        pollfd entry{m_fd, POLLIN, 0};
        // The descriptor blocks, so accept alone could hang the test; poll limits the wait to five
        // seconds.
        if (::poll(&entry, 1, 5000) <= 0)
            return false;
        m_accepted = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        return m_accepted >= 0;
    }
    bool Send(const std::string& bytes) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // signal that would end the test program. A partial send also counts as failure.
        return ::send(m_accepted, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    void CloseAccepted() {
        if (m_accepted >= 0)
            ::close(m_accepted);
        // Marks the connection as closed, so the destructor does not close the same descriptor
        // number again after a test already has.
        m_accepted = -1;
    }

  private:
    int m_fd;
    int m_accepted = -1;
    uint16_t m_port = 0;
};

// A running client connected to a plain listener.
class ConnectedClient : public testing::Test {
  protected:
    // Returns only when both ends are up: the listener has accepted and the client thread has
    // reported the connection. The wait is needed because Connect returns before that report.
    void SetUp() override {
        ASSERT_TRUE(client.Start(true));
        socket = client.Connect("127.0.0.1", listener.port());
        ASSERT_NE(socket, nullptr);
        ASSERT_TRUE(listener.AcceptOne());
        ASSERT_TRUE(qztest::WaitUntil([&] { return client.connected == 1; }));
    }

    // Declared before the client and so destroyed after it: the client thread is joined while the
    // listener still exists.
    PlainListener listener;
    CountingClient client;
    // Comes from Connect and is never deleted by the fixture.
    CTCPSocket* socket = nullptr;
};

TEST_F(ConnectedClient, ReceivesAndNoticesThePeerClosing) {
    ASSERT_TRUE(listener.Send("hello"));
    // The five bytes may arrive in more than one read, so the running total is awaited and not a
    // single callback.
    ASSERT_TRUE(qztest::WaitUntil([&] { return client.got == 5; }));
    listener.CloseAccepted();
    EXPECT_TRUE(qztest::WaitUntil([&] { return client.disconnected == 1; }));
    EXPECT_EQ(client.GetSocketCount(), 0);
    // An orderly close by the peer is reported as a disconnect and not as an error.
    EXPECT_EQ(client.errors, 0);
}

TEST(CTCPClientThread, RefusedConnectGoesToOnErrorNotOnConnected) {
    CountingClient client;
    ASSERT_TRUE(client.Start(true));
    // A socket is returned even though nothing listens there: the refusal comes later, on the
    // client thread, through OnError.
    ASSERT_NE(client.Connect("127.0.0.1", qztest::UnusedTcpPort()), nullptr);
    ASSERT_TRUE(qztest::WaitUntil([&] { return client.errors == 1; }));
    EXPECT_EQ(client.connected, 0);
    // Awaited separately, since the error count rises inside the callback, while the socket may
    // still be in the list.
    EXPECT_TRUE(qztest::WaitUntil([&] { return client.GetSocketCount() == 0; }));
}

TEST(CTCPClientThread, HostWithoutAddressGivesNoSocket) {
    CountingClient client;
    // This failure shows in the call itself and adds no socket, so the client thread does not even
    // have to be running.
    EXPECT_EQ(client.Connect("", 80), nullptr);
    EXPECT_EQ(client.GetSocketCount(), 0);
}

TEST_F(ConnectedClient, DisconnectFromAnotherThreadIsSafe) {
    EXPECT_TRUE(client.Disconnect(socket));
    // Checked without a wait: OnDisconnected must have run by the time Disconnect returns,
    // although the client thread is still active.
    EXPECT_EQ(client.disconnected, 1);
    EXPECT_EQ(client.GetSocketCount(), 0);
}

}  // namespace
