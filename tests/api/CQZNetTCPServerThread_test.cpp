// The command server over real loopback TCP: per-client line cutting, the
// limits on lines, clients and waiting output, who may connect, and event
// routing by channel range. The commands themselves are checked in
// netcmd_executors_test.cpp.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/netcmd_transport.h"
#include "support/LineClient.h"
#include "support/LoopbackPeer.h"
#include "support/NetCmdEngine.h"
#include "support/PortHolder.h"
#include "support/log_capture.h"

namespace {

using qztest::LineClient;
using qztest::NetCmdEngine;

// Runs a fresh two-channel engine with its command server for each test and talks to it as one or
// more loopback clients. Most tests send a command, then a second one whose known answer marks the
// end, and compare the lines that came before that mark. Other tests queue event lines directly
// and look at which clients get them. The last two tests do without the engine and check starting
// the server and numbering commands.
class NetCmdServerTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(engine.Started()); }

    NetCmdEngine engine;
};

TEST_F(NetCmdServerTest, PartialLinesOfTwoClientsNeverMix) {
    auto clients = engine.ConnectClients(2);
    ASSERT_EQ(clients.size(), 2u);
    LineClient* a = clients[0].get();
    LineClient* b = clients[1].get();
    // Half a command stays in a's buffer while b runs whole ones; the rest sent below completes it
    // to GetStatus. With a shared buffer, b's first command would be spoilt.
    ASSERT_TRUE(a->Send("GetSt"));
    EXPECT_EQ(b->Exchange("GetChanStatus CH 1", "GetChanStatus CH 0", "Status CH 0|In 0"),
              std::vector<std::string>{"Status CH 1|In 0"});
    ASSERT_TRUE(a->Send("atus\n"));
    // b's answers went to b alone.
    EXPECT_EQ(a->ReadUntil(engine.StatusRange()), std::vector<std::string>{engine.StatusRange()});
}

TEST_F(NetCmdServerTest, TwoLinesOfOneReadRunInOrder) {
    // The answers must come in the order of the commands, channel 1 first, so sorting by channel
    // would show.
    auto client = engine.Connect();
    ASSERT_TRUE(client);
    EXPECT_EQ(engine.Ask(*client, "GetChanStatus CH 1\nGetChanStatus CH 0"),
              (std::vector<std::string>{"Status CH 1|In 0", "Status CH 0|In 0"}));
}

TEST_F(NetCmdServerTest, LinesAreTrimmedAndCleaned) {
    struct Case {
        std::string bytes;
        std::vector<std::string> answer;
    };
    // The length 20 is needed in the last case: without it the string would end at the NUL after
    // 16 characters and the line would lose its " 1" and its line feed.
    const Case cases[] = {
        {"GetChanStatus CH 1\r\n", {"Status CH 1|In 0"}},     // one CR stripped
        {"   GetChanStatus CH 1   \n", {"Status CH 1|In 0"}}, // blanks at both ends
        {"   \n\n", {}},                                      // nothing to run
        {std::string("GetChanStatus CH\0 1\n", 20), {}},      // a NUL drops its line
    };
    // One client serves all cases, so bytes left over from one would spoil the next.
    auto client = engine.Connect();
    ASSERT_TRUE(client);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        ASSERT_TRUE(client->Send(c.bytes));
        EXPECT_EQ(engine.Ask(*client, ""), c.answer);
    }
}

TEST_F(NetCmdServerTest, OverLongLineIsDroppedAndLoggedOnceAndTheNextLineRuns) {
    qztest::LogCapture log;
    auto client = engine.Connect();
    ASSERT_TRUE(client);
    // 23 characters of command and 5000 of padding, 5023 in all, go out as seven pieces of 700 and
    // one of 123.
    const std::string tooLong = "GetChanStatus CH 1|Pad " + std::string(5000, 'x');
    // In pieces, so the line grows over several reads before its line feed.
    for (size_t at = 0; at < tooLong.size(); at += 700)
        ASSERT_TRUE(client->Send(tooLong.substr(at, 700)));
    // The first line feed only ends the over-long line. An answer for channel 1 would be read
    // first, so reading channel 0 shows that the long command never ran.
    ASSERT_TRUE(client->Send("\nGetChanStatus CH 0\n"));
    EXPECT_EQ(client->ReadLine(), "Status CH 0|In 0");
    // One warning for the line, not one for each piece that arrived.
    EXPECT_EQ(log.Count(QZAPI::QZ_LOG_WARNING, "over-long command line"), 1u);
}

TEST_F(NetCmdServerTest, LineOfTheLongestLengthRuns) {
    auto client = engine.Connect();
    ASSERT_TRUE(client);
    std::string line = "GetChanStatus CH 1|Pad ";
    // The 23 characters so far and 999 of padding make 1022, not counting the line feed.
    line += std::string(1022 - line.size(), 'x');
    EXPECT_EQ(engine.Ask(*client, line), std::vector<std::string>{"Status CH 1|In 0"});
}

TEST_F(NetCmdServerTest, TheClientPastTheLimitIsClosedAtOnce) {
    std::vector<std::unique_ptr<qztest::TcpPeer>> clients;
    for (int i = 0; i < 200; ++i) {
        clients.push_back(std::make_unique<qztest::TcpPeer>(engine.Port()));
        ASSERT_TRUE(clients.back()->connected());
    }
    // The last of the 200 is served, so all of them were accepted.
    LineClient last(engine.Port());
    ASSERT_TRUE(last.Connected());
    // The connect succeeds because the system completes it before the server decides; the refusal
    // shows as a close.
    EXPECT_TRUE(last.ClosedByServer());
    ASSERT_TRUE(clients.back()->send_all("GetChanStatus CH 1\n"));
    EXPECT_EQ(clients.back()->receive(17), "Status CH 1|In 0\n");
}

TEST_F(NetCmdServerTest, EventLinesFollowEachClientsRange) {
    auto clients = engine.ConnectClients(2);
    ASSERT_EQ(clients.size(), 2u);
    LineClient* narrow = clients[0].get();
    LineClient* wide = clients[1].get();
    // Handle narrows its sender only; a bound of -1 is refused and changes
    // nothing. Answers, whatever channel they name, reach their sender only.
    ASSERT_TRUE(narrow->Send("Handle Begin 1|End 1\nHandle Begin -1|End 9\nHangUp CH 0\n"));
    // The valid Handle is silent, the refused one and the HangUp answer with errors. The error for
    // channel 0 arrives although the client's range is now 1 to 1, since ranges filter events and
    // not answers.
    EXPECT_EQ(narrow->Exchange("", "GetChanStatus CH 1", "Status CH 1|In 0"),
              (std::vector<std::string>{"Error CH -1|Reason 100053", "Error CH 0|Reason 100012"}));

    // Of these four, the narrow client gets channel 1 alone and the wide one, which never sent
    // Handle, gets 0 and 1. Channels -1 and 7 lie outside both ranges.
    QZAPI::SendEventToClients(0, "Ringing CH 0\n");
    QZAPI::SendEventToClients(1, "Ringing CH 1\n");
    QZAPI::SendEventToClients(-1, "Ringing CH -1\n");
    QZAPI::SendEventToClients(7, "Ringing CH 7\n");
    EXPECT_EQ(narrow->Exchange("", "GetChanStatus CH 1", "Status CH 1|In 0"),
              std::vector<std::string>{"Ringing CH 1"});
    EXPECT_EQ(engine.Ask(*wide, ""),
              (std::vector<std::string>{"Ringing CH 0", "Ringing CH 1"}));
}

// Lines queued while wakes are held (nested, and from another thread) all
// arrive once the last hold ends, in their order; a release without a hold
// changes nothing.
TEST_F(NetCmdServerTest, LinesQueuedDuringHeldWakesArriveAfterTheRelease) {
    auto client = engine.Connect();
    ASSERT_TRUE(client);
    // If this stray release counted below zero, the holds that follow would be cancelled too
    // early.
    QZAPI::ReleaseEventLineWakes();
    QZAPI::HoldEventLineWakes();
    QZAPI::HoldEventLineWakes();
    QZAPI::SendEventToClients(0, "Offered CH 0\n");
    std::thread other([] { QZAPI::SendEventToClients(1, "Ringing CH 1\n"); });
    // Joining before the next line is queued fixes the order the client must see.
    other.join();
    // Ends the inner hold only; the line queued next is still held back.
    QZAPI::ReleaseEventLineWakes();
    QZAPI::SendEventToClients(0, "Connected CH 0\n");
    QZAPI::ReleaseEventLineWakes();
    EXPECT_EQ(client->ReadUntil("Connected CH 0"),
              (std::vector<std::string>{"Offered CH 0", "Ringing CH 1", "Connected CH 0"}));
    // Sent with no hold left: it arrives only if the holds and releases have balanced out.
    QZAPI::SendEventToClients(1, "Idle CH 1\n");
    EXPECT_EQ(client->ReadLine(), std::optional<std::string>("Idle CH 1"));
}

TEST_F(NetCmdServerTest, ClientThatLeavesTooMuchUnreadIsClosed) {
    qztest::LogCapture log;
    auto reader = engine.Connect();
    ASSERT_TRUE(reader);
    // Narrowed to channel 0, this client gets none of the flood on channel 1 and cannot run into
    // the output limit itself.
    EXPECT_EQ(reader->Exchange("Handle Begin 0|End 0", "GetChanStatus CH 0", "Status CH 0|In 0"),
              std::vector<std::string>{});
    qztest::TcpPeer sleeper(engine.Port());
    // One answered command proves the sleeper is being served; from here on it reads nothing while
    // lines pile up.
    ASSERT_TRUE(sleeper.send_all("GetChanStatus CH 1\n"));
    ASSERT_EQ(sleeper.receive(17), "Status CH 1|In 0\n");
    // 17 characters, 1000 of padding and the line feed make 1018 bytes. The loop sends at most
    // 12000 of them, about 12 MB, and ends early once the warning is logged.
    const std::string line = "Ringing CH 1|Pad " + std::string(1000, 'x') + "\n";
    for (int i = 0; i < 12000 && !log.Contains("unread"); ++i)
        QZAPI::SendEventToClients(1, line);
    EXPECT_TRUE(sleeper.closed_by_server(std::chrono::seconds(20)));
    EXPECT_EQ(log.Count(QZAPI::QZ_LOG_WARNING, "unread"), 1u);
    // The reader of channel 0 is still served.
    EXPECT_EQ(engine.Ask(*reader, "GetChanStatus CH 0").front(), "Status CH 0|In 0");
}

// The client runs in a child process as user nobody; it reports through its
// exit code: 0 closed (or reset) without a byte, 1 it got an answer, 2 a
// failure.
int ConnectAsNobody(uint16_t port) {
    // The child has only the forking thread, while locks held by other threads stay locked in its
    // copy. It therefore keeps to plain system calls and leaves through _exit, which skips the
    // exit handlers and buffers copied from the test process.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group changes first: once the user is no longer root, the process may not change its
        // group any more.
        if (::syscall(SYS_setresgid, 65534, 65534, 65534) != 0 ||
            ::syscall(SYS_setresuid, 65534, 65534, 65534) != 0)
            ::_exit(2);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        server.sin_port = htons(port);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0)
            ::_exit(2);
        // The server may have closed already, so the result of the send is ignored, and
        // MSG_NOSIGNAL keeps a broken connection from killing the child. The size less one leaves
        // out the closing NUL.
        static const char kLine[] = "GetStatus\n";
        ::send(fd, kLine, sizeof kLine - 1, MSG_NOSIGNAL);
        pollfd entry{fd, POLLIN, 0};
        // A close wakes the poll just as data does; the recv below tells them apart, with 0 or an
        // error for a closed connection. Silence for five seconds counts as a failure.
        if (::poll(&entry, 1, 5000) <= 0)
            ::_exit(2);
        char byte = 0;
        ::_exit(::recv(fd, &byte, 1, 0) > 0 ? 1 : 0);
    }
    int status = 0;
    // A child ended by a signal has no exit code and counts as a failure too.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return 2;
    return WEXITSTATUS(status);
}

TEST_F(NetCmdServerTest, ClientOfAnotherUserIsRefused) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a client as another user (nobody)";
    qztest::LogCapture log;
    EXPECT_EQ(ConnectAsNobody(engine.Port()), 0);
    EXPECT_EQ(log.Count(QZAPI::QZ_LOG_WARNING, "Refused 127.0.0.1:"), 1u);
    // The refusal concerns the other user's connection alone; a client of the server's own user
    // still gets in.
    auto own = engine.Connect();
    EXPECT_TRUE(own);
}

TEST(NetCmdServerStartTest, StartFailsWhereItWouldNotServeThisHostAlone) {
    qztest::LogCapture log;
    // Keeps a port occupied, so that the first start fails on the port and not on its address.
    auto holder = std::make_unique<qztest::PortHolder>();
    const uint16_t taken = holder->Port();

    EXPECT_FALSE(QZAPI::StartNetCmdServer("127.0.0.1", taken, 0));
    EXPECT_EQ(QZAPI::GetNetCmdServerPort(), 0);
    EXPECT_FALSE(QZAPI::StartNetCmdServer("0.0.0.0", 0, 0));
    EXPECT_FALSE(QZAPI::StartNetCmdServer("", 0, 0));
    // The same address and free port are accepted below with 0 as the last argument, so it is the
    // 1 that is refused.
    EXPECT_FALSE(QZAPI::StartNetCmdServer("127.0.0.1", 0, 1));
    holder.reset();

    ASSERT_TRUE(QZAPI::StartNetCmdServer("127.0.0.1", 0, 0));
    EXPECT_NE(QZAPI::GetNetCmdServerPort(), 0);
    // A second start is refused while the server runs; a second stop, below, answers true.
    EXPECT_FALSE(QZAPI::StartNetCmdServer("127.0.0.1", 0, 0));
    EXPECT_TRUE(QZAPI::StopNetCmdServer());
    EXPECT_EQ(QZAPI::GetNetCmdServerPort(), 0);
    EXPECT_TRUE(QZAPI::StopNetCmdServer());
}

TEST(NetCmdSequenceTest, StartsAt5001AndFollows32767With1) {
    // Only a fresh process shows the first number.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In the threadsafe style the child runs the test program anew, so its counter is untouched. A
    // plain fork would inherit the numbers already used by earlier tests.
    EXPECT_EXIT(std::exit(QZAPI::NextCmdSequence() == 5001 ? 0 : 1), ::testing::ExitedWithCode(0),
                "");
    int32_t number = QZAPI::NextCmdSequence();
    // Starts wherever earlier tests left the counter; from 5001 it takes 27766 steps to reach
    // 32767. The number after that is 1, so 0 is skipped.
    while (number != 32767)
        number = QZAPI::NextCmdSequence();
    EXPECT_EQ(QZAPI::NextCmdSequence(), 1);
    EXPECT_EQ(QZAPI::NextCmdSequence(), 2);
}

} // namespace
