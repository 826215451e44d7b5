#pragma once
// A plain blocking client of the text command protocol on 127.0.0.1, for
// tests: sends bytes, reads whole lines.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/LoopbackPeer.h"

namespace qztest {

class LineClient {
  public:
    explicit LineClient(uint16_t port) : m_peer(port) {}

    bool Connected() const { return m_peer.connected(); }
    bool Send(const std::string& bytes) { return m_peer.send_all(bytes); }

    // The next line without its line feed; empty when none came in time.
    std::optional<std::string>
    ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Every line up to and including the first that equals last; the lines
    // read so far when it did not come in time.
    std::vector<std::string> ReadUntil(const std::string& last,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Sends the command and then the sync command, and answers the lines
    // that came before the sync command's answer (which ends the wait).
    std::vector<std::string> Exchange(const std::string& command, const std::string& sync,
                                      const std::string& syncAnswer);
    // True when the server closed the connection within the time.
    bool ClosedByServer(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        return m_peer.closed_by_server(timeout);
    }
    TcpPeer& Peer() { return m_peer; }

  private:
    TcpPeer m_peer;
    std::string m_buffer;
};

} // namespace qztest
