// qzsiphost as a process: started with a configuration file that gives a
// free command port and a free SIP port, driven by a separate loopback
// client, stopped by SIGTERM; and refusing to run with a taken port or an
// unreadable file. The engine runs the SIP server model: it binds its SIP
// port, its two channels are idle, and no call can be placed yet.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "host/host_fixture.h"
#include "support/ChildProcess.h"
#include "support/LineClient.h"
#include "support/PortHolder.h"
#include "support/scratch_dir.h"

namespace {

using namespace std::chrono_literals;
using qztest::FreeUdpPort;
using qztest::kHost;
using qztest::PortOf;
using qztest::QzsiphostTest;
using qztest::UdpPortIsFree;

TEST_F(QzsiphostTest, RunsUntilSigtermAndLogsItsStartAndStop) {
    const uint16_t sipPort = FreeUdpPort();
    ASSERT_NE(sipPort, 0);
    qztest::ChildProcess host(
        {kHost, "--config",
         Settings("qzsrv.net.port=0\nqzsrv.sip.ip.address=127.0.0.1\nqzsrv.sip.ip.port=" +
                  std::to_string(sipPort) +
                  "\nqzsrv.sip.use.nat.addr=1\nqzsrv.set.process.priority=0\n")});
    ASSERT_TRUE(host.Started());
    const auto started = host.WaitForLine("qzsiphost: engine started", 20s);
    ASSERT_TRUE(started) << "no start line";
    const uint16_t port = PortOf(*started);
    ASSERT_NE(port, 0);
    // Before it: which file was read, where SIP, RTP, commands and the log are.
    const std::vector<std::string> report(host.Lines().end() - 6, host.Lines().end() - 1);
    EXPECT_EQ(report, (std::vector<std::string>{
                          "qzsiphost: configuration: " + scratch.File("host.ini"),
                          "qzsiphost: SIP on 127.0.0.1:" + std::to_string(sipPort) + " (UDP)",
                          "qzsiphost: RTP ports 28400 to 30000",
                          "qzsiphost: commands on 127.0.0.1:" + std::to_string(port) + " (TCP)",
                          "qzsiphost: log file " + LogFile()}));
    EXPECT_FALSE(UdpPortIsFree(sipPort)) << "the engine holds its SIP port";

    qztest::LineClient client(port);
    qztest::LineClient other(port);
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(other.Connected());
    // Every line is answered, at its sender only: a refused one with its
    // reason, whatever channel it names.
    ASSERT_TRUE(client.Send("Handle Begin 0|End 1\nGetChanStatus CH 0\nGetChanStatus CH 1\n"
                            "Make CH 0|Callee 100\nHangUp CH 1\n"
                            "HangUp CH 2\nMake CH 9|Callee 100\nGetChanStatus CH 7\n"
                            "HangUp CH abc\nHangUp\nFoo CH 0\nHandle Begin 5|End 1\n"
                            "PlayDTMF CH 0|Str 12\n"
                            "GetStatus\n"));
    EXPECT_EQ(client.ReadUntil("Status Begin 0|End 1"),
              (std::vector<std::string>{"Status CH 0|In 0", "Status CH 1|In 0",
                                        "Error CH 0|Reason 100021", "Error CH 1|Reason 100012",
                                        "Error CH 2|Reason 100001", "Error CH 9|Reason 100001",
                                        "Error CH 7|Reason 100001", "Error CH -1|Reason 100053",
                                        "Error CH -1|Reason 100052", "Error CH 0|Reason 100051",
                                        "Error CH -1|Reason 100053", "Error CH 0|Reason 100012",
                                        "Status Begin 0|End 1"}));
    // The Handle refused above left the range whole: channel 1 still answers.
    ASSERT_TRUE(client.Send("GetChanStatus CH 1\n"));
    EXPECT_EQ(client.ReadLine(), "Status CH 1|In 0");
    ASSERT_TRUE(other.Send("GetChanStatus CH 0\n"));
    EXPECT_EQ(other.ReadLine(), "Status CH 0|In 0") << "nothing of the first client's answers";

    ASSERT_TRUE(host.Signal(SIGTERM));
    EXPECT_EQ(host.Wait(20s), 0);
    EXPECT_TRUE(client.ClosedByServer());
    EXPECT_TRUE(UdpPortIsFree(sipPort)) << "the SIP port is given back";
    bool stopped = false;
    for (const std::string& line : host.Lines())
        stopped = stopped || line == "qzsiphost: stopped";
    EXPECT_TRUE(stopped);
    const std::string log = qztest::ReadFileBytes(LogFile());
    EXPECT_NE(log.find("Engine started: 2 channels, command server on 127.0.0.1:"),
              std::string::npos);
    EXPECT_NE(log.find("Engine stopped"), std::string::npos);
    EXPECT_NE(log.find("Command refused: Error CH 0|Reason 100051 for [Foo CH 0]"),
              std::string::npos);
}

// Closing the terminal of `make run` stops the engine as Ctrl-C does.
TEST_F(QzsiphostTest, SighupStopsItCleanly) {
    qztest::ChildProcess host(
        {kHost, "--config",
         Settings("qzsrv.net.port=0\nqzsrv.sip.ip.address=127.0.0.1\nqzsrv.sip.ip.port=" +
                  std::to_string(FreeUdpPort()) + "\nqzsrv.set.process.priority=0\n")});
    ASSERT_TRUE(host.WaitForLine("qzsiphost: engine started", 20s));
    ASSERT_TRUE(host.Signal(SIGHUP));
    EXPECT_EQ(host.Wait(20s), 0);
    EXPECT_EQ(host.Lines().back(), "qzsiphost: stopped");
}

TEST_F(QzsiphostTest, ExitsWithAMessageWhenTheCommandPortIsTaken) {
    qztest::PortHolder holder;
    const std::string port = std::to_string(holder.Port());

    qztest::ChildProcess host({kHost, "--config", Settings("qzsrv.net.port=" + port + "\n")});
    EXPECT_TRUE(host.WaitForLine("qzsiphost: the engine could not start: command port " + port +
                                     " on 127.0.0.1 is in use by another program",
                                 20s));
    EXPECT_EQ(host.Wait(20s), 1);
}

TEST_F(QzsiphostTest, ExitsWithAMessageForAnUnusableCommandLine) {
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
        int exitCode;
    };
    const Case cases[] = {
        {{"--config", scratch.File("missing.ini")}, "cannot read the configuration file", 2},
        {{"--config"}, "--config needs a file name", 2},
        {{"--verbose"}, "unknown argument: --verbose", 2},
        {{"--help"}, "usage: qzsiphost [--config FILE]", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> argv{kHost};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        qztest::ChildProcess host(argv);
        EXPECT_TRUE(host.WaitForLine(c.message, 10s));
        EXPECT_EQ(host.Wait(10s), c.exitCode);
    }
}

} // namespace
