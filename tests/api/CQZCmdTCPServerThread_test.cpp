// The callback TCP server over real loopback connections: what reaches the
// host's callback and in which order, sends by socket id (including a
// remainder left by partial writes), the loopback default, the client limit,
// and peers that misbehave. The bytes' meaning is the host's and not checked.

#include "api/CQZCmdTCPServerThread.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/CmdTCPRecorder.h"
#include "support/LoopbackPeer.h"

namespace {

using namespace qztest;  // peers, waits and report types
using QZAPI::CQZCmdTCPServerThread;
using QZAPI::CreateCmdTCPServer;
using QZAPI::SendCmdTCPServer;

// Runs one callback server on a free loopback port and records every report it makes, while plain
// TCP peers connect, send, read and leave. A test calls Start first, then ConnectPeer, whose
// socket id ties later reports and sends to that peer. Reports come from the server's thread, so
// checks on them follow a wait. The recorder is declared before the server and outlives it, as
// reports can still come while the server goes down.
class CmdTCPServer : public testing::Test {
  protected:
    void Start(int max_clients = 0, const char* address = nullptr) {
        server = CreateCmdTCPServer(&CmdTCPRecorder::Callback, &recorder, 0, address, max_clients);
        ASSERT_NE(server, nullptr);
        port = server->GetListenPort();
    }
    // Connects a peer and waits for its report 0; answers its socket id.
    int32_t ConnectPeer(std::unique_ptr<TcpPeer>& peer) {
        // Counting from the present number lets several peers connect in turn. The last report is
        // the new peer's only while no other peer causes one in between.
        const int before = recorder.Count(kConnected);
        peer = std::make_unique<TcpPeer>(port);
        EXPECT_TRUE(peer->connected());
        EXPECT_TRUE(WaitUntil([&] { return recorder.Count(kConnected) == before + 1; }));
        return recorder.Reports().back().socket;
    }

    CmdTCPRecorder recorder;
    std::unique_ptr<CQZCmdTCPServerThread> server;
    uint16_t port = 0;
};

TEST_F(CmdTCPServer, ReceivedBytesComeAsOneReportAfterTheAccept) {
    Start();
    std::unique_ptr<TcpPeer> peer;
    const int32_t socket = ConnectPeer(peer);
    EXPECT_GT(socket, 0);
    ASSERT_TRUE(peer->send_all("abc"));
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count(kReceived) == 1; }));
    const auto reports = recorder.Reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].type, kConnected);
    EXPECT_EQ(reports[0].length, 0);
    EXPECT_EQ(reports[1].socket, socket);
    EXPECT_EQ(reports[1].bytes, "abc");
    EXPECT_EQ(reports[1].length, 3);
}

TEST_F(CmdTCPServer, SentBytesAreReportedAndArrive) {
    Start();
    std::unique_ptr<TcpPeer> peer;
    const int32_t socket = ConnectPeer(peer);
    EXPECT_EQ(SendCmdTCPServer(server.get(), socket, "0123456789", 10), 1);
    EXPECT_EQ(peer->receive(10), "0123456789");
    // The peer can hold the bytes before the server's thread has made its sent report, hence the
    // wait.
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count(kSent) == 1; }));
    EXPECT_EQ(recorder.Bytes(kSent, socket), "0123456789");
    EXPECT_EQ(recorder.Reports().back().length, 10);
}

TEST_F(CmdTCPServer, SendToAClosedOrUnknownSocketAnswersZero) {
    Start();
    std::unique_ptr<TcpPeer> peer;
    const int32_t socket = ConnectPeer(peer);
    peer.reset();
    // The id stays usable until the server has noticed the close, so the send must not come before
    // this report.
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count(kClosed) == 1; }));
    EXPECT_EQ(recorder.Reports().back().socket, socket);
    EXPECT_EQ(SendCmdTCPServer(server.get(), socket, "x", 1), 0);
    EXPECT_EQ(SendCmdTCPServer(server.get(), socket + 1000, "x", 1), 0);
    EXPECT_EQ(SendCmdTCPServer(nullptr, socket, "x", 1), 0);
}

TEST_F(CmdTCPServer, PartialWritesKeepTheirRemainder) {
    Start();
    std::unique_ptr<TcpPeer> peer;
    const int32_t socket = ConnectPeer(peer);
    // Far more than the socket buffers hold while the peer does not read.
    std::string block;
    // Each line is 16 bytes: "block ", nine digits and a line feed. 8 MiB / 16 gives 524288 lines,
    // numbered 100000000 to 100524287, all different, so a lost, doubled or swapped piece shows in
    // the comparison.
    for (int i = 0; i < 8 * 1024 * 1024 / 16; ++i)
        block += "block " + std::to_string(100000000 + i).substr(0, 9) + "\n";
    // One call takes the whole block although the peer has read nothing yet; what the socket does
    // not accept has to wait in the server.
    ASSERT_EQ(SendCmdTCPServer(server.get(), socket, block.data(),
                               static_cast<int32_t>(block.size())),
              1);
    EXPECT_EQ(peer->receive(block.size(), std::chrono::seconds(20)), block);
    // Waits for the byte total, as the number of partial writes varies.
    ASSERT_TRUE(WaitUntil([&] { return recorder.Bytes(kSent, socket).size() == block.size(); }));
    // More than one sent report shows that the block really went out in pieces.
    EXPECT_GT(recorder.Count(kSent), 1);
    EXPECT_EQ(recorder.Bytes(kSent, socket), block);
}

TEST_F(CmdTCPServer, ListensOnLoopbackUnlessAskedOtherwise) {
    Start();
    char text[32] = {};
    uint16_t bound = 0;
    ASSERT_TRUE(server->GetListenSocket()->GetLocalAddressText(text, sizeof text, bound));
    EXPECT_STREQ(text, "127.0.0.1");

    CmdTCPRecorder other;
    // The wider address is bound only when it is named.
    auto everywhere = CreateCmdTCPServer(&CmdTCPRecorder::Callback, &other, 0, "0.0.0.0", 0);
    ASSERT_NE(everywhere, nullptr);
    ASSERT_TRUE(everywhere->GetListenSocket()->GetLocalAddressText(text, sizeof text, bound));
    EXPECT_STREQ(text, "0.0.0.0");
    QZAPI::DestroyCmdTCPServer(std::move(everywhere));
}

TEST_F(CmdTCPServer, ListenFailureGivesNoServer) {
    Start();
    CmdTCPRecorder other;
    // The fixture's server already holds this port.
    EXPECT_EQ(CreateCmdTCPServer(&CmdTCPRecorder::Callback, &other, port, "127.0.0.1", 0),
              nullptr);
}

TEST_F(CmdTCPServer, ClientPastTheLimitIsClosedAtOnce) {
    Start(200);
    std::vector<std::unique_ptr<TcpPeer>> peers;
    for (int i = 0; i < 200; ++i) {
        peers.push_back(std::make_unique<TcpPeer>(port));
        ASSERT_TRUE(peers.back()->connected());
    }
    // A peer counts as connected while it still waits in the listen queue, so the reports show
    // that all 200 places are taken before the extra one comes.
    ASSERT_TRUE(WaitUntil([&] { return recorder.Count(kConnected) == 200; }));
    TcpPeer extra(port);
    EXPECT_TRUE(extra.closed_by_server());
    // The refused client leaves no trace for the host: neither a connect nor a close is reported.
    EXPECT_EQ(recorder.Count(kConnected), 200);
    EXPECT_EQ(recorder.Count(kClosed), 0);
}

TEST_F(CmdTCPServer, MisbehavingPeersStopNeitherTheThreadNorOtherClients) {
    Start();
    std::unique_ptr<TcpPeer> good;
    const int32_t good_socket = ConnectPeer(good);
    std::unique_ptr<TcpPeer> flooding;
    const int32_t flood_socket = ConnectPeer(flooding);
    { TcpPeer leaves_at_once(port); }
    TcpPeer silent(port);
    TcpPeer half_closed(port);
    // The server reads the end of the stream and closes its side too, though this peer could still
    // receive.
    half_closed.shutdown_write();
    const std::string flood(10 * 1024 * 1024, 'f');
    ASSERT_TRUE(flooding->send_all(flood));

    // Compares sizes while polling; the 10 MiB of content are compared once, further down.
    ASSERT_TRUE(WaitUntil([&] {
        return recorder.Bytes(kReceived, flood_socket).size() == flood.size();
    }));
    EXPECT_TRUE(half_closed.closed_by_server());
    ASSERT_TRUE(good->send_all("still here"));
    ASSERT_TRUE(WaitUntil([&] { return recorder.Bytes(kReceived, good_socket) == "still here"; }));
    EXPECT_EQ(SendCmdTCPServer(server.get(), good_socket, "yes", 3), 1);
    EXPECT_EQ(good->receive(3), "yes");
    EXPECT_EQ(recorder.Bytes(kReceived, flood_socket), flood);
    // Exactly two closes: the peer that left at once and the half-closed one. The good, flooding
    // and silent peers are still connected.
    EXPECT_TRUE(WaitUntil([&] { return recorder.Count(kClosed) == 2; }));
}

TEST_F(CmdTCPServer, DestroyStopsTheThreadAndFreesUndeliveredReports) {
    Start();
    std::unique_ptr<TcpPeer> peer;
    ConnectPeer(peer);
    ASSERT_TRUE(peer->send_all("last words"));
    // Whether the last bytes were reported before the stop is left open; either way the call has
    // to return and the peer has to see the close. The fixture's pointer is null afterwards, and
    // destroying null is allowed as well.
    QZAPI::DestroyCmdTCPServer(std::move(server));
    QZAPI::DestroyCmdTCPServer(nullptr);
    EXPECT_TRUE(peer->closed_by_server());
}

}  // namespace
