#pragma once
// A plain socket that listens on a free port of 127.0.0.1 and never accepts:
// a stand-in for another program holding a port. Closed with the object.

#include <chrono>
#include <cstdint>

namespace qztest {

class PortHolder {
  public:
    PortHolder();
    ~PortHolder();
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    uint16_t Port() const { return m_port; }
    // True when a connection to the port waited to be accepted within the time.
    bool SawConnection(std::chrono::milliseconds timeout) const;

  private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

} // namespace qztest
