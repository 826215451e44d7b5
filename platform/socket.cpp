/*
 * Translates Linux socket and resolver errors to Windows Sockets numbers and wraps polling, IPv4
 * resolution, address text and interface listing. Failed polls and lookups leave their number in a
 * thread-local slot, to be read on the same thread. Resolution tries dotted text, then the name
 * cache, and calls the system resolver last, storing the outcome for later calls. Addresses stay
 * in network byte order throughout.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/name_cache.h"

namespace qzplat {
namespace {

thread_local int t_last_error = 0;

struct ErrnoCode {
    int errno_value;
    int code;
};

// Several errno values share one code, so the mapping cannot be reversed: EMFILE and ENFILE both
// give 10024.
constexpr ErrnoCode kErrnoCodes[] = {
    {EINTR, 10004},           {EACCES, 10013},       {EFAULT, 10014},
    {EINVAL, 10022},          {EMFILE, 10024},       {ENFILE, 10024},
    {EAGAIN, 10035},          {EINPROGRESS, 10036},  {EALREADY, 10037},
    {ENOTSOCK, 10038},        {EBADF, 10038},        {EDESTADDRREQ, 10039},
    {EMSGSIZE, 10040},        {EPROTOTYPE, 10041},   {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},
    {EPFNOSUPPORT, 10046},    {EAFNOSUPPORT, 10047}, {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049},   {ENETDOWN, 10050},     {ENETUNREACH, 10051},
    {ENETRESET, 10052},       {ECONNABORTED, 10053}, {ECONNRESET, 10054},
    {EPIPE, 10058},           {ENOBUFS, 10055},      {ENOMEM, 10055},
    {EISCONN, 10056},         {ENOTCONN, 10057},     {ESHUTDOWN, 10058},
    {ETIMEDOUT, 10060},       {ECONNREFUSED, 10061}, {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065},
};

}  // namespace

int socket_error_code(int errno_value) {
    // The table lists only EAGAIN; this test covers EWOULDBLOCK even where the two values differ.
    if (errno_value == EWOULDBLOCK)
        return 10035;
    for (const ErrnoCode& entry : kErrnoCodes)
        if (entry.errno_value == errno_value)
            return entry.code;
    return errno_value;
}

int resolver_error_code(int eai_value) {
    switch (eai_value) {
    case 0:
        return 0;
    case EAI_NONAME:
        return 11001;
    case EAI_AGAIN:
        return 11002;
    case EAI_FAIL:
        return 11003;
#ifdef EAI_NODATA
    case EAI_NODATA:
        return 11004;
#endif
    // The cause is in errno here, so this must run before another call can change it.
    case EAI_SYSTEM:
        return socket_error_code(errno);
    default:
        return 11003;
    }
}

int last_socket_error() { return t_last_error; }

void set_last_socket_error(int code) { t_last_error = code; }

int store_errno_as_socket_error() {
    t_last_error = socket_error_code(errno);
    return t_last_error;
}

int poll_sockets(pollfd* fds, size_t count, int timeout_ms) {
    using Clock = std::chrono::steady_clock;
    // Fixed before the first poll, so repeated signals cannot stretch the total wait. A negative
    // timeout leaves it unused.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    int wait = timeout_ms;
    for (;;) {
        const int result = ::poll(fds, count, wait);
        if (result >= 0)
            return result;
        if (errno != EINTR) {
            store_errno_as_socket_error();
            return -1;
        }
        // If a 500 ms wait is interrupted after 200 ms, the next poll gets 300. Once the deadline
        // has passed, a wait of 0 still makes a last non-blocking check. Zero and negative
        // timeouts are repeated unchanged.
        if (timeout_ms > 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
    }
}

bool parse_ipv4(const char* text, uint32_t& address) {
    in_addr parsed{};
    // inet_pton returns 0 for malformed text; address is then left untouched.
    if (text == nullptr || ::inet_pton(AF_INET, text, &parsed) != 1)
        return false;
    address = parsed.s_addr;
    return true;
}

bool resolve_ipv4(const char* host, uint32_t& address) {
    if (host == nullptr || *host == '\0') {
        set_last_socket_error(11001);
        return false;
    }
    if (parse_ipv4(host, address))
        return true;
    const CachedName cached = cached_ipv4(host);
    // A remembered failure also answers without a lookup, with the same 11001 an unknown name gets
    // from the resolver.
    if (cached.known) {
        if (!cached.resolved) {
            set_last_socket_error(resolver_error_code(EAI_NONAME));
            return false;
        }
        address = cached.address;
        return true;
    }
    addrinfo hints{};
    // Restricting the family to IPv4 is what makes the sockaddr_in cast below valid.
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    const int result = ::getaddrinfo(host, nullptr, &hints, &found);
    if (result != 0 || found == nullptr) {
        // A failure of the resolver itself is not kept; an unknown name is.
        if (result == EAI_NONAME || result == EAI_NODATA || result == 0)
            remember_ipv4(host, false, 0);
        // Success with an empty list is reported as an unknown name.
        set_last_socket_error(resolver_error_code(result != 0 ? result : EAI_NONAME));
        return false;
    }
    // Copied out before the list that holds it is freed.
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
    remember_ipv4(host, true, address);
    return true;
}

// Written digit by digit: the stack formats a peer's address for each
// request it receives, and the formatted-output path costs several times more.
std::string ipv4_to_text(uint32_t address) {
    // In network order the first byte in memory is the first dotted part, whatever the host's byte
    // order.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&address);  // network order
    char text[INET_ADDRSTRLEN];
    size_t n = 0;
    for (int i = 0; i < 4; ++i) {
        const unsigned value = bytes[i];
        // Leading zeros are dropped but inner ones kept: 105 gives 1, then 10 % 10 = 0, then 5,
        // while 7 skips the first two steps.
        if (value >= 100) text[n++] = static_cast<char>('0' + value / 100);
        if (value >= 10) text[n++] = static_cast<char>('0' + value / 10 % 10);
        text[n++] = static_cast<char>('0' + value % 10);
        if (i < 3) text[n++] = '.';
    }
    return std::string(text, n);
}

std::vector<std::string> interface_ipv4_addresses() {
    std::vector<std::string> addresses;
    ifaddrs* list = nullptr;
    // Failure gives an empty list, just as having no matching interface does.
    if (::getifaddrs(&list) != 0)
        return addresses;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // An entry may carry no address at all, so the null test must precede the family test. An
        // interface with several IPv4 addresses has an entry for each.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        addresses.push_back(ipv4_to_text(in->sin_addr.s_addr));
    }
    ::freeifaddrs(list);
    return addresses;
}

}  // namespace qzplat
