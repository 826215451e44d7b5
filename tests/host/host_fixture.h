#pragma once
// What the qzsiphost process tests share: the program, a configuration file
// in a scratch folder with the log beside it, and a check of UDP ports.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "support/ChildProcess.h"
#include "support/free_ports.h"
#include "support/scratch_dir.h"

namespace qztest {

inline const std::string kHost = QZ_BINARY_DIR "/host/qzsiphost";

// True when the host said it could not start because a port is taken.
inline bool RefusedForAPortInUse(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        if (line.find("could not start") != std::string::npos &&
            line.find("in use by another program") != std::string::npos)
            return true;
    }
    return false;
}

class QzsiphostTest : public ::testing::Test {
  protected:
    // A configuration file of these lines, with the log in the scratch folder.
    std::string Settings(const std::string& lines) {
        const std::string file = scratch.File("host.ini");
        qztest::WriteFileBytes(file,
                               lines + "qzsrv.log.level=3\nqzsrv.log.filename=" + LogFile() + "\n");
        return file;
    }
    std::string LogFile() const { return scratch.File("host.log"); }

    // qzsiphost started with the setting lines made for a free SIP port, and
    // its start line. Another program can take that port between the pick
    // and the host's bind; a start refused for a port in use is tried again
    // on a new one.
    struct StartedHost {
        std::unique_ptr<ChildProcess> process;
        uint16_t sipPort = 0;
        std::optional<std::string> startLine;
    };
    StartedHost StartOnFreeSipPort(const std::function<std::string(uint16_t)>& linesFor) {
        StartedHost host;
        for (int attempt = 0; attempt < 3; ++attempt) {
            host.sipPort = FreeUdpPort();
            host.process = std::make_unique<ChildProcess>(
                std::vector<std::string>{kHost, "--config", Settings(linesFor(host.sipPort))});
            host.startLine =
                host.process->WaitForLine("qzsiphost: engine started", std::chrono::seconds(20));
            if (host.startLine || !RefusedForAPortInUse(host.process->Lines()))
                break;
            host.process->Wait(std::chrono::seconds(10));
        }
        return host;
    }

    qztest::ScratchDir scratch;
};

// The port in "... command server on 127.0.0.1:<port>; ...".
inline uint16_t PortOf(const std::string& line) {
    const size_t at = line.find("127.0.0.1:");
    return at == std::string::npos ? 0 : static_cast<uint16_t>(std::stoi(line.substr(at + 10)));
}

// True when a UDP socket can be bound on 127.0.0.1 at the port now.
inline bool UdpPortIsFree(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return bound;
}

} // namespace qztest
