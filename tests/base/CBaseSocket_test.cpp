// The socket wrappers over real loopback sockets: binding rules, error
// numbers, non-blocking accepted sockets, sends that never raise SIGPIPE,
// UDP ports that are never shared, and staged datagrams.

#include "base/CBaseSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/LoopbackPeer.h"
#include "base/CTCPSocket.h"
#include "base/CUDPSocket.h"
#include "platform/socket.h"

namespace {

using QZAPI::CBaseSocket;
using QZAPI::CTCPSocket;
using QZAPI::CUDPSocket;

// Tests bind to port 0, which lets the system pick a free port, and read the chosen one back here.
// This keeps them from clashing over fixed port numbers.
uint16_t LocalPort(const CBaseSocket& socket) {
    uint32_t address = 0;
    uint16_t port = 0;
    EXPECT_TRUE(socket.GetLocalAddress(address, port));
    return port;
}

TEST(CBaseSocket, CreateMakesANonBlockingCloseOnExecSocket) {
    CUDPSocket socket;
    EXPECT_EQ(socket.GetState(), CBaseSocket::kStateNew);
    ASSERT_TRUE(socket.Create());
    EXPECT_EQ(socket.GetState(), CBaseSocket::kStateCreated);
    EXPECT_STREQ(socket.GetProtocolName(), "udp");
    EXPECT_FALSE(socket.IsBlocking());
    // The flags are read from the descriptor itself, because the wrapper's own answer could differ
    // from what the system has set.
    EXPECT_NE(::fcntl(socket.GetHandle(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(socket.GetHandle(), F_GETFD) & FD_CLOEXEC, 0);

    ASSERT_TRUE(socket.Create());  // again: the first descriptor is closed
    EXPECT_EQ(socket.GetState(), CBaseSocket::kStateCreated);
    EXPECT_TRUE(socket.CloseSocket());
    EXPECT_EQ(socket.GetHandle(), -1);
    EXPECT_EQ(socket.GetState(), CBaseSocket::kStateClosed);
    // Closing a socket that is already closed succeeds.
    EXPECT_TRUE(socket.CloseSocket());
}

TEST(CBaseSocket, BindTakesDottedTextOnly) {
    CUDPSocket any;
    ASSERT_TRUE(any.Create());
    EXPECT_TRUE(any.Bind(0, "0.0.0.0"));

    CUDPSocket named;
    ASSERT_TRUE(named.Create());
    // Clears the last error, so that the 10022 below must come from this Bind and not from an
    // earlier call.
    qzplat::set_last_socket_error(0);
    EXPECT_FALSE(named.Bind(0, "localhost"));
    // Errors use the Winsock numbering, where 10022 is invalid argument.
    EXPECT_EQ(qzplat::last_socket_error(), 10022);
    EXPECT_FALSE(named.Bind(0, "127.0.0"));
}

TEST(CBaseSocket, UdpPortIsNeverShared) {
    CUDPSocket first;
    ASSERT_TRUE(first.Create());
    ASSERT_TRUE(first.Bind(0, "127.0.0.1"));
    CUDPSocket second;
    ASSERT_TRUE(second.Create());
    // Asks for the exact port the first socket holds; 10048 is the Winsock number for an address
    // already in use.
    EXPECT_FALSE(second.Bind(LocalPort(first), "127.0.0.1"));
    EXPECT_EQ(qzplat::last_socket_error(), 10048);
}

TEST(CBaseSocket, AcceptedSocketIsNonBlockingAndSendNeverRaisesSigpipe) {
    CTCPSocket listener;
    ASSERT_TRUE(listener.Create());
    ASSERT_TRUE(listener.Bind(0, "127.0.0.1"));
    ASSERT_TRUE(listener.Listen(5));
    EXPECT_EQ(listener.GetState(), CBaseSocket::kStateListening);

    qztest::TcpPeer peer(LocalPort(listener));
    ASSERT_TRUE(peer.connected());
    CTCPSocket accepted;
    // The listener does not block, so Accept fails until the connection has arrived and has to be
    // retried.
    ASSERT_TRUE(qztest::WaitUntil([&] { return listener.Accept(accepted); }));
    EXPECT_EQ(accepted.GetState(), CBaseSocket::kStateConnected);
    EXPECT_NE(::fcntl(accepted.GetHandle(), F_GETFL) & O_NONBLOCK, 0);

    char text[64];
    uint16_t port = 0;
    ASSERT_TRUE(accepted.GetPeerAddressText(text, sizeof text, port));
    EXPECT_STREQ(text, "127.0.0.1");

    // Nothing to read: would block, not an error of the connection.
    char byte = 0;
    // A return of -1 with 10035, would block, means no data yet; 0 is kept for the peer's orderly
    // close, which the wait further down relies on.
    EXPECT_EQ(accepted.Receive(&byte, 1), -1);
    EXPECT_EQ(qzplat::last_socket_error(), 10035);

    peer.close();
    ASSERT_TRUE(qztest::WaitUntil([&] { return accepted.Receive(&byte, 1) == 0; }));
    // Writing to the closed peer fails with an error instead of a signal.
    const std::string block(65536, 'x');
    int result = 0;
    // The first sends can still succeed, because the peer's reset comes back only after data has
    // reached it. The loop therefore sends up to 64 blocks and stops at the first failure. By
    // default SIGPIPE would end the process, so getting past the loop is part of the test.
    for (int i = 0; i < 64 && result >= 0; ++i)
        result = accepted.Send(block.data(), static_cast<int>(block.size()));
    EXPECT_EQ(result, -1);
}

TEST(CBaseSocket, ConnectToAHostWithoutAddressFailsWithInvalidArgument) {
    CTCPSocket socket;
    ASSERT_TRUE(socket.Create());
    EXPECT_FALSE(socket.Connect("", 9));
    EXPECT_EQ(qzplat::last_socket_error(), 10022);
}

TEST(CBaseSocket, DatagramsCarryTheirSender) {
    CUDPSocket socket;
    ASSERT_TRUE(socket.Create());
    ASSERT_TRUE(socket.Bind(0, "127.0.0.1"));
    qztest::UdpPeer peer;
    ASSERT_TRUE(peer.send_to(LocalPort(socket), "hello"));

    // Receiving does not block, so the test waits until the datagram has arrived before it looks
    // at the size.
    ASSERT_TRUE(qztest::WaitUntil([&] { return socket.IsReadable(); }));
    EXPECT_EQ(socket.PendingBytes(), 5);
    // Zeroed so that the five received bytes are followed by a NUL and can be compared as a C
    // string.
    char buffer[16] = {};
    char text[32] = {};
    uint16_t port = 0;
    EXPECT_EQ(socket.ReceiveFromText(buffer, sizeof buffer, text, sizeof text, port), 5);
    EXPECT_STREQ(buffer, "hello");
    EXPECT_STREQ(text, "127.0.0.1");
    EXPECT_EQ(port, peer.port());

    EXPECT_EQ(socket.SendToHost("back", 4, peer.port(), "127.0.0.1"), 4);
    std::string reply;
    ASSERT_TRUE(peer.receive(reply));
    EXPECT_EQ(reply, "back");
}

TEST(CBaseSocket, StagedDatagramIsHandedOutOnce) {
    CUDPSocket socket;
    ASSERT_TRUE(socket.Create());
    // The address is in network byte order and the port in host order, and both come back
    // unchanged. The socket is never bound: the datagram comes from memory, not from the network.
    CBaseSocket::StagedDatagram staged{"abcdef", 6, htonl(0x7F000001u), 4000, false};
    socket.StageDatagram(&staged);
    char buffer[4] = {};
    uint32_t address = 0;
    uint16_t port = 0;
    // Six bytes are staged for a buffer of four. "abcd" is delivered and the rest is dropped, so
    // the next call reports would block instead of returning "ef".
    EXPECT_EQ(socket.ReceiveFromAddr(buffer, sizeof buffer, address, port), 4);  // cut to fit
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    EXPECT_EQ(address, htonl(0x7F000001u));
    EXPECT_EQ(port, 4000);
    EXPECT_EQ(socket.ReceiveFromAddr(buffer, sizeof buffer, address, port), -1);
    EXPECT_EQ(qzplat::last_socket_error(), 10035);
    // Withdraws the pointer while staged still exists; being declared after the socket, it is
    // destroyed first.
    socket.StageDatagram(nullptr);
}

TEST(CBaseSocket, BroadcastOptionRoundTrips) {
    CUDPSocket socket;
    ASSERT_TRUE(socket.Create());
    // A new socket starts with broadcast off, so the later true must come from SetBroadcast.
    EXPECT_FALSE(socket.IsBroadcast());
    EXPECT_TRUE(socket.SetBroadcast(true));
    EXPECT_TRUE(socket.IsBroadcast());
}

}  // namespace
