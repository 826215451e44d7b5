#pragma once
#include <string>
#include <vector>

namespace QZAPI {

// The host's own IPv4 addresses, collected once: every interface that is up,
// loopback left out, at most 32, in the kernel's order; "127.0.0.1" alone
// when there is none. Nothing here can end the process. Read-only after
// construction, so any thread may read it.
struct qz_host_addr_list {
    static constexpr int kMaxAddresses = 32;
    static constexpr int kAddressSize = 255;

    // Reads the interfaces.
    qz_host_addr_list();
    // A fixed list, for tests of the address choice.
    explicit qz_host_addr_list(const std::vector<std::string>& addresses);

    int count = 0;
    char addresses[kMaxAddresses][kAddressSize] = {};
};

// The process's list, built on first use (the module globals touch it at
// their place in the start-up order).
const qz_host_addr_list& GetHostAddrList();

int GetLocalAddressCount();
// Dotted text of local address index, "" outside 0 to count - 1.
const char* GetLocalIPAddress(int index);

// True for a private, link-local or loopback class; prefix (when given) is
// pointed at the class prefix ("10.", "192.168.", "172.", "169.254.",
// "127.0.0.1").
bool GetPrivateAddressClass(const char* text, const char** prefix = nullptr);

// The local address to show a peer in a private network: among the local
// addresses of the peer's class, the one sharing the most leading characters
// with the peer (the earlier on a tie). Null for a public peer or when none
// fits. The text lives as long as the list.
const char* ChooseLocalAddress(const char* peer, const qz_host_addr_list& list);
const char* ChooseLocalAddress(const char* peer);

// True when text equals one of the local addresses, ignoring ASCII case.
bool IsLocalAddress(const char* text);
bool HasPrivateLocalAddress();

}  // namespace QZAPI
