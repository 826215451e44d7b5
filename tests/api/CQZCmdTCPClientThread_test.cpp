// The callback TCP client against the callback TCP server and against a
// port nobody listens on: connect, data both ways, the connected flag, a
// refused connect, and the close reports of a destroyed client.

#include "api/CQZCmdTCPClientThread.h"

#include <gtest/gtest.h>

#include "api/CQZCmdTCPServerThread.h"
#include "support/CmdTCPRecorder.h"
#include "support/LoopbackPeer.h"

namespace {

using QZAPI::CreateCmdTCPClient;
using QZAPI::CreateCmdTCPServer;
using QZAPI::SendCmdTCPClient;
using QZAPI::SendCmdTCPServer;
using qztest::CmdTCPRecorder;
using qztest::WaitUntil;

constexpr int32_t kConnected = QZAPI::QZ_CMDTCP_CONNECTED;
constexpr int32_t kClosed = QZAPI::QZ_CMDTCP_CLOSED;
constexpr int32_t kReceived = QZAPI::QZ_CMDTCP_RECEIVED;
constexpr int32_t kSent = QZAPI::QZ_CMDTCP_SENT;
constexpr int32_t kError = QZAPI::QZ_CMDTCP_ERROR;

TEST(CmdTCPClient, TalksToTheServerBothWays) {
    CmdTCPRecorder server_reports;
    auto server = CreateCmdTCPServer(&CmdTCPRecorder::Callback, &server_reports, 0, nullptr, 0);
    ASSERT_NE(server, nullptr);
    CmdTCPRecorder client_reports;
    auto client = CreateCmdTCPClient(&CmdTCPRecorder::Callback, &client_reports, "127.0.0.1",
                                     server->GetListenPort());
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return client_reports.Count(kConnected) == 1; }));
    EXPECT_TRUE(client->IsConnected());
    ASSERT_TRUE(WaitUntil([&] { return server_reports.Count(kConnected) == 1; }));
    const int32_t client_socket = client_reports.FirstSocket(kConnected);
    const int32_t server_socket = server_reports.FirstSocket(kConnected);

    EXPECT_EQ(SendCmdTCPClient(client.get(), client_socket, "abc", 3), 1);
    ASSERT_TRUE(WaitUntil([&] { return server_reports.Bytes(kReceived, server_socket) == "abc"; }));
    ASSERT_TRUE(WaitUntil([&] { return client_reports.Bytes(kSent, client_socket) == "abc"; }));
    EXPECT_EQ(SendCmdTCPServer(server.get(), server_socket, "reply", 5), 1);
    ASSERT_TRUE(WaitUntil([&] { return client_reports.Bytes(kReceived, client_socket) == "reply"; }));

    QZAPI::DestroyCmdTCPServer(std::move(server));
    ASSERT_TRUE(WaitUntil([&] { return client_reports.Count(kClosed) == 1; }));
    EXPECT_FALSE(client->IsConnected());
    EXPECT_EQ(SendCmdTCPClient(client.get(), client_socket, "late", 4), 0);
}

TEST(CmdTCPClient, RefusedConnectReportsAnErrorAndAClose) {
    CmdTCPRecorder reports;
    auto client = CreateCmdTCPClient(&CmdTCPRecorder::Callback, &reports, "127.0.0.1",
                                     qztest::UnusedTcpPort());
    ASSERT_NE(client, nullptr);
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

TEST(CmdTCPClient, DestroyReportsTheCloseOfItsSockets) {
    CmdTCPRecorder server_reports;
    auto server = CreateCmdTCPServer(&CmdTCPRecorder::Callback, &server_reports, 0, nullptr, 0);
    ASSERT_NE(server, nullptr);
    CmdTCPRecorder reports;
    auto client = CreateCmdTCPClient(&CmdTCPRecorder::Callback, &reports, "127.0.0.1",
                                     server->GetListenPort());
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return reports.Count(kConnected) == 1; }));
    QZAPI::DestroyCmdTCPClient(std::move(client));
    EXPECT_EQ(reports.Count(kClosed), 1);
    EXPECT_TRUE(WaitUntil([&] { return server_reports.Count(kClosed) == 1; }));
}

}  // namespace
