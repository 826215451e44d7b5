#pragma once
#include <cstdint>

namespace QZAPI {

// The command server as the object model sees it. The command transport
// implements it and registers itself; the server's Init starts it and its
// Uninit stops it while the command-server switch is on.
class CQZNetCmdServerInterface {
  public:
    virtual ~CQZNetCmdServerInterface() = default;

    // Listens on the address and port and starts the server thread; false when
    // a server runs already or the listen failed.
    virtual bool StartNetCmdServer(const char* address, uint16_t port, int32_t transport) = 0;
    virtual bool StopNetCmdServer() = 0;
};

// Registers the command server (null clears it). The object must outlive its
// registration.
void SetNetCmdServerInterface(CQZNetCmdServerInterface* server);
CQZNetCmdServerInterface* GetNetCmdServerInterface();

} // namespace QZAPI
