// Peer address texts from received messages: the private-class test and the
// choice of a local address for the peer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/HostAddresses.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QZAPI::qz_host_addr_list list(
        {"192.168.0.7", "192.168.1.3", "10.1.2.3", "172.16.5.5", "169.254.9.9", "127.0.0.1"});
    const std::string peer(reinterpret_cast<const char*>(data), size);  // stops at a NUL
    const char* prefix = nullptr;
    QZAPI::GetPrivateAddressClass(peer.c_str(), &prefix);
    const char* chosen = QZAPI::ChooseLocalAddress(peer.c_str(), list);
    if (chosen != nullptr && prefix == nullptr)
        __builtin_trap();  // a choice is only made for a private peer
    QZAPI::IsLocalAddress(peer.c_str());
    return 0;
}
