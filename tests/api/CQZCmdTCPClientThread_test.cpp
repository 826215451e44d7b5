// The callback TCP client against the callback TCP server and against a
// port nobody listens on: connect, data both ways, the connected flag, a
// refused connect, and the close reports of a destroyed client.

#include "api/CQZCmdTCPClientThread.h"

#include <gtest/gtest.h>

#include <memory>

#include "api/CQZCmdTCPServerThread.h"
#include "support/CmdTCPRecorder.h"
#include "support/LoopbackPeer.h"

namespace {

using namespace qztest;  // peers, waits and report types
using QZAPI::CreateCmdTCPClient;
using QZAPI::CreateCmdTCPServer;
using QZAPI::SendCmdTCPClient;
using QZAPI::SendCmdTCPServer;

// A callback client connected to a callback server.
class ClientOfServer : public testing::Test {
  protected:
    // Waits for the connect report on both sides, because creating the client only begins the
    // connection. After this each recorder holds a socket id the tests can send with.
    void SetUp() override {
        server = CreateCmdTCPServer(&CmdTCPRecorder::Callback, &server_reports, 0, nullptr, 0);
        ASSERT_NE(server, nullptr);
        client = CreateCmdTCPClient(&CmdTCPRecorder::Callback, &client_reports, "127.0.0.1",
                                    server->GetListenPort());
        ASSERT_NE(client, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return client_reports.Count(kConnected) == 1; }));
        ASSERT_TRUE(WaitUntil([&] { return server_reports.Count(kConnected) == 1; }));
    }

    // The recorders are declared before the threads and so outlive them: close reports made while
    // client and server are destroyed still find their target.
    CmdTCPRecorder server_reports;
    CmdTCPRecorder client_reports;
    std::unique_ptr<QZAPI::CQZCmdTCPServerThread> server;
    std::unique_ptr<QZAPI::CQZCmdTCPClientThread> client;
};

TEST_F(ClientOfServer, TalksToTheServerBothWays) {
    EXPECT_TRUE(client->IsConnected());
    // Each side has its own id for the one connection, and a send takes the id of the side that
    // sends.
    const int32_t client_socket = client_reports.FirstSocket(kConnected);
    const int32_t server_socket = server_reports.FirstSocket(kConnected);

    // 1 means the bytes were taken for sending; the sent and received reports follow from the
    // threads.
    EXPECT_EQ(SendCmdTCPClient(client.get(), client_socket, "abc", 3), 1);
    ASSERT_TRUE(WaitUntil([&] { return server_reports.Bytes(kReceived, server_socket) == "abc"; }));
    ASSERT_TRUE(WaitUntil([&] { return client_reports.Bytes(kSent, client_socket) == "abc"; }));
    EXPECT_EQ(SendCmdTCPServer(server.get(), server_socket, "reply", 5), 1);
    ASSERT_TRUE(WaitUntil([&] { return client_reports.Bytes(kReceived, client_socket) == "reply"; }));

    // The client learns of the lost server on its own thread. Only after its close report are the
    // cleared flag and the refused send certain.
    QZAPI::DestroyCmdTCPServer(std::move(server));
    ASSERT_TRUE(WaitUntil([&] { return client_reports.Count(kClosed) == 1; }));
    EXPECT_FALSE(client->IsConnected());
    EXPECT_EQ(SendCmdTCPClient(client.get(), client_socket, "late", 4), 0);
}

TEST(CmdTCPClient, RefusedConnectReportsAnErrorAndAClose) {
    CmdTCPRecorder reports;
    // Creation succeeds although nobody listens; the refusal arrives later through the callback.
    auto client = CreateCmdTCPClient(&CmdTCPRecorder::Callback, &reports, "127.0.0.1",
                                     qztest::UnusedTcpPort());
    ASSERT_NE(client, nullptr);
    // The close is the last of the two reports, so the copy taken below is complete.
    ASSERT_TRUE(WaitUntil([&] { return reports.Count(kClosed) == 1; }));
    const auto got = reports.Reports();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].type, kError);
    EXPECT_EQ(got[0].bytes, "");
    EXPECT_EQ(got[1].type, kClosed);
    EXPECT_FALSE(client->IsConnected());
}

TEST(CmdTCPClient, HostWithoutAddressGivesNoClient) {
    CmdTCPRecorder reports;
    EXPECT_EQ(CreateCmdTCPClient(&CmdTCPRecorder::Callback, &reports, "", 80), nullptr);
    EXPECT_EQ(SendCmdTCPClient(nullptr, 1, "x", 1), 0);
}

TEST_F(ClientOfServer, DestroyReportsTheCloseOfItsSockets) {
    QZAPI::DestroyCmdTCPClient(std::move(client));
    // Checked without waiting: the client's close report must have been delivered by the time the
    // destroy call returns. The server notices on its own thread, so that check waits.
    EXPECT_EQ(client_reports.Count(kClosed), 1);
    EXPECT_TRUE(WaitUntil([&] { return server_reports.Count(kClosed) == 1; }));
}

}  // namespace
