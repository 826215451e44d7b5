// The callback TCP server and client through the C interface on loopback:
// bytes both ways reach the other side's callback with their count, and ids
// that name nothing (or no longer) are refused.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "include/qzsip/qzsipapi.h"

namespace {

// Runs a server and a client against each other on loopback, each handing its own Reports object
// to the shared callback as the user pointer. Record files every report under the mutex, and
// WaitFor polls that list, so the test can follow events that arrive on their own schedule. The
// reports seen here are 0 for connected, 1 for closed, 2 for received and 3 for sent. Both objects
// must outlive the connections that point at them.
struct Reports {
    std::mutex mutex;
    std::vector<std::string> seen; // "type socket bytes"
    int32_t lastSocket = 0;

    static void Record(int32_t type, int32_t socket, const char* data, int32_t length,
                       void* user) {
        auto* self = static_cast<Reports*>(user);
        std::lock_guard lock(self->mutex);
        // The text is built from the count, not from a terminator, so a report without bytes reads
        // as the type and a trailing space, such as "0 ".
        self->seen.push_back(std::to_string(type) + " " + std::string(data, length));
        self->lastSocket = socket;
    }

    // Gives up after 500 rounds of 10 ms, about 5 seconds. Reports are kept, so one that came
    // before the call still matches.
    bool WaitFor(const std::string& report) {
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard lock(mutex);
                for (const std::string& s : seen)
                    if (s == report)
                        return true;
            }
            // Sleeps with the lock released, otherwise Record could not add the awaited report.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

TEST(QZAPITcp, BytesBothWaysAndStaleIdsRefused) {
    Reports server, client;
    const int32_t listener = QZAPI_CreateCmdTCPServer(&Reports::Record, &server, 0, "127.0.0.1", 0);
    ASSERT_GT(listener, 0);
    const int32_t port = QZAPI_GetCmdTCPServerPort(listener);
    ASSERT_GT(port, 0);
    const int32_t connection = QZAPI_CreateCmdTCPClient(&Reports::Record, &client, "127.0.0.1", port);
    ASSERT_GT(connection, 0);
    // Both sides must have reported the connection before lastSocket is read, or it could still be
    // 0.
    ASSERT_TRUE(client.WaitFor("0 "));
    ASSERT_TRUE(server.WaitFor("0 "));

    int32_t clientSocket = 0;
    int32_t serverSocket = 0;
    {
        std::lock_guard lock(client.mutex);
        clientSocket = client.lastSocket;
    }
    {
        std::lock_guard lock(server.mutex);
        serverSocket = server.lastSocket;
    }
    EXPECT_EQ(QZAPI_SendCmdTCPClient(connection, clientSocket, "abc", 3), 1);
    EXPECT_TRUE(server.WaitFor("2 abc"));
    EXPECT_EQ(QZAPI_SendCmdTCPServer(listener, serverSocket, "xyz12", 5), 1);
    EXPECT_TRUE(client.WaitFor("2 xyz12"));
    EXPECT_TRUE(server.WaitFor("3 xyz12")); // sent, with what was sent

    EXPECT_EQ(QZAPI_SendCmdTCPServer(listener, serverSocket + 1000, "x", 1), 0);
    EXPECT_EQ(QZAPI_SendCmdTCPClient(connection + 1000, clientSocket, "x", 1), 0);
    EXPECT_EQ(QZAPI_DestroyCmdTCPClient(connection), 1);
    // The server learns of the close asynchronously, so the refused send below is only certain
    // after this report.
    EXPECT_TRUE(server.WaitFor("1 "));
    EXPECT_EQ(QZAPI_SendCmdTCPServer(listener, serverSocket, "x", 1), 0); // closed
    EXPECT_EQ(QZAPI_DestroyCmdTCPServer(listener), 1);
    EXPECT_EQ(QZAPI_DestroyCmdTCPServer(listener), 0);
    EXPECT_EQ(QZAPI_GetCmdTCPServerPort(listener), 0);
    EXPECT_EQ(QZAPI_CreateCmdTCPServer(nullptr, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(QZAPI_CreateCmdTCPClient(&Reports::Record, &client, "127.0.0.1", 0), 0);
}

} // namespace
