#pragma once
#include "base/CBaseSocket.h"

namespace QZAPI {

// A non-blocking IPv4 stream socket.
class CTCPSocket : public CBaseSocket {
  public:
    // Closes an open descriptor first; state 1 on success.
    bool Create() override;
};

}  // namespace QZAPI
