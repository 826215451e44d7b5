#pragma once
#include <cstdint>
#include <string>

namespace QZAPI {

// Where the command server listens, and the command-server switch. The switch
// is off when the module loads and SetNetCmdServerAddress turns it on; while
// it is off the object model writes no event line and the server neither
// starts nor stops the command server.
struct QZNetCmdServerAddress {
    std::string address;
    uint16_t port = 0;
    int32_t transport = 0; // 0 is TCP, the only transport there is
};

void SetNetCmdServerAddress(const char* address, uint16_t port, int32_t transport);
bool IsNetCmdServerEnabled();
QZNetCmdServerAddress GetNetCmdServerAddress();

} // namespace QZAPI
