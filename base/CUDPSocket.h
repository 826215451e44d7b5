#pragma once
#include "base/CBaseSocket.h"

namespace QZAPI {

// A non-blocking IPv4 datagram socket (never SO_REUSEADDR, so a bound port
// stays ours alone).
class CUDPSocket : public CBaseSocket {
  public:
    // Closes an open descriptor first; state 1 on success.
    bool Create() override;
};

}  // namespace QZAPI
