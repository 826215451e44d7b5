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
using qztest::kHost;
using qztest::PortOf;
using qztest::QzsiphostTest;
using qztest::UdpPortIsFree;

TEST_F(QzsiphostTest, RunsUntilSigtermAndLogsItsStartAndStop) {
    StartedHost run = StartOnFreeSipPort([](uint16_t sipPort) {
        return "qzsrv.net.port=0\nqzsrv.sip.ip.address=127.0.0.1\nqzsrv.sip.ip.port=" +
               std::to_string(sipPort) +
               "\nqzsrv.sip.use.nat.addr=1\nqzsrv.set.process.priority=0\n";
    });
    qztest::ChildProcess& host = *run.process;
    const uint16_t sipPort = run.sipPort;
    ASSERT_TRUE(host.Started());
    const auto& started = run.startLine;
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

// A call to the engine's own SIP address is answered at once: its INVITE
// comes back as a new call on the other channel, which can take it; with
// no channel free it is refused, and the Make ends with that cause.
TEST_F(QzsiphostTest, ACallToItsOwnAddressIsServedNeverLeftToTimeOut) {
    for (const int channels : {2, 1}) {
        SCOPED_TRACE(channels);
        StartedHost run = StartOnFreeSipPort([channels](uint16_t sipPort) {
            const uint16_t rtp = qztest::FreeUdpPortRange(20);
            return "qzsrv.net.port=0\nqzsrv.sip.ip.address=127.0.0.1\nqzsrv.sip.ip.port=" +
                   std::to_string(sipPort) + "\nqzsrv.sip.use.nat.addr=1\n" +
                   "qzsrv.set.process.priority=0\nqzsrv.sip.channum.per.span=" +
                   std::to_string(channels) + "\nqzsrv.sip.rtpstartrange=" + std::to_string(rtp) +
                   "\nqzsrv.sip.rtpendrange=" + std::to_string(rtp + 20) + "\n";
        });
        qztest::ChildProcess& host = *run.process;
        const uint16_t sipPort = run.sipPort;
        const auto& started = run.startLine;
        ASSERT_TRUE(started);
        qztest::LineClient client(PortOf(*started));
        ASSERT_TRUE(client.Connected());
        const std::string self = "sip:100@127.0.0.1:" + std::to_string(sipPort);
        ASSERT_TRUE(client.Send("Make CH 0|Caller sip:200@127.0.0.1|Callee " + self + "\n"));
        if (channels == 2) {
            const std::vector<std::string> offered = client.ReadUntil("Ringing CH 0", 5s);
            ASSERT_FALSE(offered.empty());
            EXPECT_EQ(offered.back(), "Ringing CH 0");
            bool second = false;
            for (const std::string& line : offered)
                second = second || line.rfind("Offered CH 1|", 0) == 0;
            EXPECT_TRUE(second) << "the INVITE came back as channel 1's call";
            ASSERT_TRUE(client.Send("Answer CH 1\n"));
            const std::vector<std::string> up = client.ReadUntil("Connected CH 0", 5s);
            ASSERT_FALSE(up.empty());
            EXPECT_EQ(up.back(), "Connected CH 0");
            ASSERT_TRUE(client.Send("HangUp CH 0\n"));
            const std::vector<std::string> down = client.ReadUntil("Idle CH 1|CODE 0|DESC ", 5s);
            ASSERT_FALSE(down.empty());
            EXPECT_EQ(down.back(), "Idle CH 1|CODE 0|DESC ");
        } else {
            const std::vector<std::string> lines = client.ReadUntil("Idle CH 0|CODE 486|DESC Busy Here", 5s);
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), "Idle CH 0|CODE 486|DESC Busy Here");
        }
        ASSERT_TRUE(host.Signal(SIGTERM));
        EXPECT_EQ(host.Wait(20s), 0);
    }
}

// Closing the terminal of `make run` stops the engine as Ctrl-C does.
TEST_F(QzsiphostTest, SighupStopsItCleanly) {
    StartedHost run = StartOnFreeSipPort([](uint16_t sipPort) {
        return "qzsrv.net.port=0\nqzsrv.sip.ip.address=127.0.0.1\nqzsrv.sip.ip.port=" +
               std::to_string(sipPort) + "\nqzsrv.set.process.priority=0\n";
    });
    qztest::ChildProcess& host = *run.process;
    ASSERT_TRUE(run.startLine);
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
