/*
 * Answers questions about the host's own IPv4 addresses by comparing dotted text. The process-wide
 * list is filled on first use and then only read, and the lookups here all go through it. To
 * choose an address for a peer, the peer's text is first sorted into a private class, and the
 * class prefix then filters the local addresses before the closest one is picked.
 */
#include "base/HostAddresses.h"

#include <cstdlib>
#include <cstring>

#include "base/ascii.h"
#include "base/safe_str.h"
#include "platform/socket.h"

namespace QZAPI {
namespace {

// The dotted part that follows prefix: at most 8 characters up to the next
// dot, read as a decimal number (0 when it holds none).
int NumberAfter(const char* text, size_t prefix_length) {
    // Nine zeroed bytes for at most eight characters, so the text handed to atoi is terminated.
    char part[9] = {};
    const char* start = text + prefix_length;
    size_t length = 0;
    while (length < 8 && start[length] != '\0' && start[length] != '.') {
        part[length] = start[length];
        ++length;
    }
    return std::atoi(part);
}

bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

qz_host_addr_list::qz_host_addr_list() : qz_host_addr_list(qzplat::interface_ipv4_addresses()) {}

qz_host_addr_list::qz_host_addr_list(const std::vector<std::string>& list) {
    for (const std::string& address : list) {
        // Addresses past the 32nd are dropped.
        if (count == kMaxAddresses)
            break;
        SafeStrCopy(addresses[count++], kAddressSize, address.c_str());
    }
    // Keeps count at 1 or more, so index 0 holds an address on a host without interfaces too.
    if (count == 0)
        SafeStrCopy(addresses[count++], kAddressSize, "127.0.0.1");
}

const qz_host_addr_list& GetHostAddrList() {
    // Initialised once even when threads arrive together; interfaces that change later are not
    // picked up.
    static const qz_host_addr_list list;
    return list;
}

int GetLocalAddressCount() { return GetHostAddrList().count; }

const char* GetLocalIPAddress(int index) {
    const qz_host_addr_list& list = GetHostAddrList();
    return index >= 0 && index < list.count ? list.addresses[index] : "";
}

bool GetPrivateAddressClass(const char* text, const char** prefix) {
    if (text == nullptr)
        return false;
    const char* found = nullptr;
    if (StartsWith(text, "10."))
        found = "10.";
    else if (StartsWith(text, "192.168."))
        found = "192.168.";
    else if (StartsWith(text, "172.")) {
        const int second = NumberAfter(text, 4);
        if (second >= 16 && second <= 31)
            found = "172.";
    } else if (StartsWith(text, "169.254.")) {
        const int third = NumberAfter(text, 8);
        if (third >= 1 && third <= 254)
            found = "169.254.";
    } else if (std::strcmp(text, "127.0.0.1") == 0)
        found = "127.0.0.1";
    if (found == nullptr)
        return false;
    if (prefix != nullptr)
        *prefix = found;
    return true;
}

const char* ChooseLocalAddress(const char* peer, const qz_host_addr_list& list) {
    const char* prefix = nullptr;
    // A null peer also ends here, since the class test refuses it.
    if (!GetPrivateAddressClass(peer, &prefix) || list.count == 0)
        return nullptr;
    const char* best = nullptr;
    size_t best_length = 0;
    for (int i = 0; i < list.count; ++i) {
        const char* candidate = list.addresses[i];
        if (!StartsWith(candidate, prefix))
            continue;
        const size_t shared = CommonPrefixLength(candidate, peer);
        // The strict comparison keeps the earlier address on a tie.
        if (best == nullptr || shared > best_length) {
            best = candidate;
            best_length = shared;
        }
    }
    return best;
}

const char* ChooseLocalAddress(const char* peer) {
    return ChooseLocalAddress(peer, GetHostAddrList());
}

bool IsLocalAddress(const char* text) {
    if (text == nullptr)
        return false;
    const qz_host_addr_list& list = GetHostAddrList();
    for (int i = 0; i < list.count; ++i)
        if (EqualsNoCaseAscii(text, list.addresses[i]))
            return true;
    return false;
}

bool HasPrivateLocalAddress() {
    const qz_host_addr_list& list = GetHostAddrList();
    for (int i = 0; i < list.count; ++i)
        if (GetPrivateAddressClass(list.addresses[i]))
            return true;
    return false;
}

}  // namespace QZAPI
