#pragma once
#include "telephony/CQZNetCmdServerInterface.h"

namespace QZAPI {

// The command server as the object model reaches it: the server's Init and
// Uninit start and stop it through this object (see QZModuleGlobals).
class NetCmdServerRegistration : public CQZNetCmdServerInterface {
  public:
    bool StartNetCmdServer(const char* address, uint16_t port, int32_t transport) override;
    bool StopNetCmdServer() override;
};

} // namespace QZAPI
