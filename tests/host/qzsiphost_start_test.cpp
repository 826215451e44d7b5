// qzsiphost refusing to start, as a user meets it: a setting it cannot run
// with names its key; a socket it cannot open names its real cause; a
// configuration path that is no file is refused. And a bad value of any
// other numeric setting is logged with its key while the default is used.
#include <arpa/inet.h>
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
#include "support/PortHolder.h"

namespace {

using namespace std::chrono_literals;
using qztest::kHost;
using qztest::QzsiphostTest;

// A UDP socket holding a port of 127.0.0.1 for the test's lifetime.
class UdpHolder {
  public:
    // Runs qzsiphost as a child process with settings that are wrong on purpose, and checks what
    // it prints, what it logs and how it exits. ExpectRefused writes the settings to a file, waits
    // for the refusal line and then for exit code 1. Ports that must be taken are held by sockets
    // of the test itself; the one here binds to port 0 and asks the system which port it got. The
    // last test needs a host that does start, so it goes through the fixture's retrying start and
    // reads the log after the stop.
    UdpHolder() : m_fd(socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~UdpHolder() { close(m_fd); }
    // Stays 0 when bind or getsockname failed, so a caller has to check for 0 before using it as a
    // taken port.
    uint16_t Port() const { return m_port; }

  private:
    int m_fd;
    uint16_t m_port = 0;
};

class QzsiphostStartTest : public QzsiphostTest {
  protected:
    // Runs the host with the settings; expects the start to fail with the
    // message and exit code 1.
    void ExpectRefused(const std::string& settings, const std::string& message) {
        // Many cases share this helper, so a failure prints the settings that caused it.
        SCOPED_TRACE(settings);
        qztest::ChildProcess host({kHost, "--config", Settings(settings)});
        const auto line = host.WaitForLine("qzsiphost: the engine could not start", 20s);
        // Leaves the helper before the empty optional is read below. It ends only this helper, so
        // the remaining cases of the caller still run.
        ASSERT_TRUE(line) << "no refusal";
        EXPECT_NE(line->find(message), std::string::npos) << *line;
        EXPECT_NE(line->find(LogFile()), std::string::npos) << "the log is named";
        EXPECT_EQ(host.Wait(20s), 1);
    }
};

TEST_F(QzsiphostStartTest, SettingsItCannotRunWithNameTheirKey) {
    // Port 0 lets the system choose the command port and SIP stays on loopback, which leaves the
    // value under test as the cause of the refusal.
    const std::string freeSip = "qzsrv.net.port=0\nqzsrv.sip.ip.address=127.0.0.1\n";
    struct Case {
        std::string settings;
        std::string message;
    };
    // Covers text that is no number, values outside a range (70000 is above 65535, -3 is below 1)
    // and a pair in conflict: 29000 is a valid port but lies below the start 30000, so the message
    // names both keys.
    const Case cases[] = {
        {"qzsrv.net.port=abc\n", "qzsrv.net.port=abc is not a number"},
        {"qzsrv.net.port=70000\n", "qzsrv.net.port=70000 is not a whole number from 0 to 65535"},
        {freeSip + "qzsrv.sip.ip.port=xyz\n", "qzsrv.sip.ip.port=xyz is not a number"},
        {freeSip + "qzsrv.sip.channum.per.span=-3\n",
         "qzsrv.sip.channum.per.span=-3 is not a whole number from 1 to 128"},
        {freeSip + "qzsrv.sip.channum.per.span=two\n", "qzsrv.sip.channum.per.span=two is not"},
        {freeSip + "qzsrv.sip.channum.per.span=0\n", "qzsrv.sip.channum.per.span=0 is not"},
        {freeSip + "qzsrv.sip.boardnum.per.server=0\n", "qzsrv.sip.boardnum.per.server=0 is not"},
        {freeSip + "qzsrv.sip.rtpstartrange=30000\nqzsrv.sip.rtpendrange=29000\n",
         "qzsrv.sip.rtpendrange=29000 lies below qzsrv.sip.rtpstartrange=30000"},
    };
    for (const Case& c : cases)
        ExpectRefused(c.settings, c.message);
}

TEST_F(QzsiphostStartTest, ASocketItCannotOpenNamesTheRealCause) {
    // Both holders live to the end of the test, so their ports stay taken during each start below.
    qztest::PortHolder command;
    UdpHolder sip;
    ASSERT_NE(sip.Port(), 0);
    const std::string sipPort = std::to_string(sip.Port());
    ExpectRefused("qzsrv.net.port=" + std::to_string(command.Port()) + "\n",
                  "command port " + std::to_string(command.Port()) +
                      " on 127.0.0.1 is in use by another program");
    ExpectRefused("qzsrv.net.port=0\nqzsrv.sip.ip.address=127.0.0.1\nqzsrv.sip.ip.port=" + sipPort +
                      "\n",
                  "SIP port " + sipPort + " on 127.0.0.1 is in use by another program");
    // 192.0.2.1 (TEST-NET-1) is no address of this host.
    ExpectRefused("qzsrv.net.port=0\nqzsrv.sip.ip.address=192.0.2.1\nqzsrv.sip.ip.port=" +
                      std::to_string(qztest::FreeUdpPort()) + "\n",
                  "address 192.0.2.1 is not an address of this host");
}

TEST_F(QzsiphostStartTest, AFolderIsNoConfigurationFile) {
    qztest::ChildProcess host({kHost, "--config", scratch.Path()});
    EXPECT_TRUE(host.WaitForLine("is not a regular file", 10s));
    // An unusable configuration path ends with 2, unlike the 1 of an engine that could not start.
    EXPECT_EQ(host.Wait(10s), 2);
}

TEST_F(QzsiphostStartTest, AnyOtherBadNumberIsLoggedAndItsDefaultUsed) {
    StartedHost run = StartOnFreeSipPort([](uint16_t sipPort) {
        return "qzsrv.net.port=0\nqzsrv.sip.ip.address=127.0.0.1\nqzsrv.sip.ip.port=" +
               std::to_string(sipPort) +
               "\nqzsrv.set.process.priority=0\nqzsrv.sip.dtmf.method=abc\n"
               "qzsrv.sip.default.dtmf.payload=300\n";
    });
    // The process is set even when the start failed, so this reference is valid before the start
    // line is checked.
    qztest::ChildProcess& host = *run.process;
    ASSERT_TRUE(run.startLine);
    ASSERT_TRUE(host.Signal(SIGTERM));
    // The log is read only after the host has exited, when it can write nothing more.
    EXPECT_EQ(host.Wait(20s), 0);
    const std::string log = qztest::ReadFileBytes(LogFile());
    // "abc" is no number, so method 3 is used; 300 is a number but lies outside 96 to 127, so the
    // payload becomes 101. Neither stops the host from starting.
    EXPECT_NE(log.find("Setting qzsrv.sip.dtmf.method=abc is not a number; the default 3 is used"),
              std::string::npos);
    EXPECT_NE(log.find("Setting qzsrv.sip.default.dtmf.payload=300 is not a whole number from 96 "
                       "to 127; the default 101 is used"),
              std::string::npos);
}

} // namespace
