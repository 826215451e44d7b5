#pragma once
// What the qzsiphost process tests share: the program, a configuration file
// in a scratch folder with the log beside it, and a check of UDP ports.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "support/free_ports.h"
#include "support/scratch_dir.h"

namespace qztest {

inline const std::string kHost = QZ_BINARY_DIR "/host/qzsiphost";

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
