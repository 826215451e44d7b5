#pragma once
// The lines waiting to leave on one connection, with their own lock: any
// thread appends, the connection's socket thread sends.

#include <cstddef>
#include <string>
#include <string_view>

#include "base/CBaseSocket.h"
#include "base/CMutex.h"

namespace QZAPI {

// How much of the waiting text one send takes: all of it up to 512 bytes;
// beyond that the shortest prefix of at least 512 bytes that ends with a line
// feed, or all of it when no line feed lies at or after byte 511. So a pass
// sends whole lines in blocks of about 512 bytes.
size_t NetCmdSendLength(std::string_view waiting);

class NetCmdOutputText {
  public:
    // limit: the most bytes that may wait at once.
    explicit NetCmdOutputText(size_t limit) : m_limit(limit) {}
    NetCmdOutputText(const NetCmdOutputText&) = delete;
    NetCmdOutputText& operator=(const NetCmdOutputText&) = delete;

    // Appends the bytes; false (nothing appended) when they would pass the
    // limit.
    bool Append(std::string_view bytes);
    // One send of NetCmdSendLength bytes; what the socket accepted leaves the
    // text, the rest waits for the next pass (a failed send keeps it all).
    void SendSome(CBaseSocket& socket);
    size_t Waiting();

  private:
    CMutex m_mutex;
    const size_t m_limit;
    std::string m_text;
    size_t m_sent = 0; // bytes at the front already sent
};

} // namespace QZAPI
