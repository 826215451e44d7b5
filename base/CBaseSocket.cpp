/*
 * Wraps one IPv4 socket handle and reports failures through the calling thread's socket error, in
 * Winsock numbering. A handle comes from OpenHandle or is put into another object by Accept; Bind
 * and Listen or Connect then move it on, and CloseSocket returns it to the closed state. The
 * receive methods look first for a staged datagram and read the real socket only when none is
 * attached. Addresses are passed in network byte order and ports in host order.
 */
#include "base/CBaseSocket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/CBaseThread.h"
#include "base/SocketErrorText.h"
#include "base/safe_str.h"
#include "platform/socket.h"

namespace QZAPI {
namespace {

// Winsock error numbers, used where a failure is found here and there is no errno to translate.
constexpr int kWouldBlock = 10035;
constexpr int kInvalidArgument = 10022;

// The address is expected in network byte order already and is stored as it is; only the port is
// converted. Port 5060 is 0x13C4 and must lie in memory as 13 C4.
sockaddr_in MakeAddress(uint32_t address, uint16_t port) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = address;
    result.sin_port = htons(port);
    return result;
}

// The protocol number of a name; the protocol database is not read, since a
// minimal system may have none.
bool ProtocolNumber(const char* name, int& number) {
    // Protocol 0 lets the system pick the usual protocol for the socket type. Names are compared
    // with case, so "TCP" is unknown and leaves number unchanged.
    if (name == nullptr || *name == '\0' || std::strcmp(name, "ip") == 0) {
        number = 0;
        return true;
    }
    if (std::strcmp(name, "tcp") == 0) {
        number = IPPROTO_TCP;
        return true;
    }
    if (std::strcmp(name, "udp") == 0) {
        number = IPPROTO_UDP;
        return true;
    }
    return false;
}

// Runs a system call again while it is cut short by a signal; stores the
// failure as the thread's socket error.
template <typename Call>
auto RetryOnSignal(Call call) {
    for (;;) {
        auto result = call();
        // errno is read directly after the call, before anything else can change it. The call may
        // run several times, so it must be one that can be repeated whole.
        if (result >= 0 || errno != EINTR) {
            if (result < 0)
                qzplat::store_errno_as_socket_error();
            return result;
        }
    }
}

// Turns an address into text and passes ok through, so callers can return it directly. On failure
// the text is emptied, which keeps an old address from being taken for a new one. A null or
// zero-sized buffer is skipped.
bool AddressText(bool ok, uint32_t address, char* text, int text_size) {
    if (text != nullptr && text_size > 0)
        SafeStrCopy(text, static_cast<size_t>(text_size), ok ? AddrToString(address) : "");
    return ok;
}

}  // namespace

// Zero is a valid descriptor, so the test is for negative values and not for zero.
CBaseSocket::~CBaseSocket() {
    if (m_hSocket >= 0)
        ::close(m_hSocket);
}

int CBaseSocket::OpenHandle(int family, int type, const char* protocol) {
    m_nSocketType = type;
    SafeStrCopy(m_szProtocol, sizeof m_szProtocol, protocol != nullptr ? protocol : "");
    int number = 0;
    if (!ProtocolNumber(m_szProtocol, number)) {
        // 10043 is the Winsock code for an unsupported protocol. It is stored as well as logged,
        // so the caller can still read the reason after the -1.
        qzplat::set_last_socket_error(10043);
        const int code = qzplat::last_socket_error();
        WriteLog(1, "getprotobyname error: %d, %s", code, GetWinsockErrorText(code));
        return -1;
    }
    // Close-on-exec is set as the socket is created, leaving no moment in which another thread
    // could start a program that inherits it.
    const int handle = ::socket(family, type | SOCK_CLOEXEC, number);
    if (handle < 0) {
        const int code = qzplat::store_errno_as_socket_error();
        WriteLog(1, "socket error: %d, %s", code, GetWinsockErrorText(code));
        return -1;
    }
    m_hSocket = handle;
    return handle;
}

// Can be called again without harm. The handle is reset to -1 because the system may reuse the
// number, and a second close would then hit someone else's descriptor.
bool CBaseSocket::CloseSocket() {
    if (m_hSocket >= 0)
        ::close(m_hSocket);
    m_hSocket = -1;
    m_nState = kStateClosed;
    return true;
}

// Reads the current flags first and changes only the non-blocking bit, so other flags of the
// handle survive.
bool CBaseSocket::SetBlocking(bool blocking) {
    const int flags = m_hSocket >= 0 ? ::fcntl(m_hSocket, F_GETFL) : -1;
    const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    if (m_hSocket < 0 || flags < 0 || ::fcntl(m_hSocket, F_SETFL, wanted) < 0) {
        // Without a handle there is no errno to translate, so the Winsock code for "not a socket"
        // is stored and used for the log.
        const int code = m_hSocket < 0 ? (qzplat::set_last_socket_error(10038), 10038)
                                       : qzplat::store_errno_as_socket_error();
        WriteLog(1, "ioctlsocket(FIONBIO) error, %d, %s", code, GetWinsockErrorText(code));
        return false;
    }
    // The remembered mode changes only once the system has accepted it.
    m_bBlocking = blocking;
    return true;
}

// A null or empty address binds to all local interfaces. Other text goes through parse_ipv4, not
// through the resolver that Connect uses.
bool CBaseSocket::Bind(uint16_t port, const char* address) {
    uint32_t number = htonl(INADDR_ANY);
    if (address != nullptr && *address != '\0' && !qzplat::parse_ipv4(address, number)) {
        qzplat::set_last_socket_error(kInvalidArgument);
        return false;
    }
    const sockaddr_in target = MakeAddress(number, port);
    if (::bind(m_hSocket, reinterpret_cast<const sockaddr*>(&target), sizeof target) < 0) {
        qzplat::store_errno_as_socket_error();
        return false;
    }
    return true;
}

bool CBaseSocket::Listen(int backlog) {
    if (::listen(m_hSocket, backlog) < 0) {
        qzplat::store_errno_as_socket_error();
        return false;
    }
    m_nState = kStateListening;
    return true;
}

bool CBaseSocket::Accept(CBaseSocket& client) {
    // On Linux an accepted socket does not inherit the listener's non-blocking mode, so it is
    // requested here. The peer address is not taken; GetPeerAddress can fetch it later.
    const int handle = RetryOnSignal(
        [&] { return ::accept4(m_hSocket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC); });
    if (handle < 0)
        return false;
    // The client's old socket is closed only after the accept succeeded, so a failed accept leaves
    // the client as it was. It must happen before the new handle is stored, or the new one would
    // be closed.
    client.CloseSocket();
    client.m_hSocket = handle;
    client.m_nState = kStateConnected;
    client.m_nSocketType = SOCK_STREAM;
    // Records the mode that the accept flags have already set.
    client.m_bBlocking = false;
    SafeStrCopy(client.m_szProtocol, sizeof client.m_szProtocol, "tcp");
    return true;
}

// True means that the connection was started, not that it stands. Once the socket becomes
// writable, PendingError tells whether it succeeded.
bool CBaseSocket::Connect(const char* host, uint16_t port) {
    uint32_t address = 0;
    if (!qzplat::resolve_ipv4(host, address)) {
        qzplat::set_last_socket_error(kInvalidArgument);
        return false;
    }
    const sockaddr_in target = MakeAddress(address, port);
    // A connect cut short by a signal goes on in the background, like a
    // non-blocking one; the thread then sees the outcome.
    if (::connect(m_hSocket, reinterpret_cast<const sockaddr*>(&target), sizeof target) < 0 &&
        errno != EINPROGRESS && errno != EINTR) {
        qzplat::store_errno_as_socket_error();
        return false;
    }
    // Set even when connect finished at once, so callers have one path for noticing the outcome.
    m_nState = kStateConnecting;
    return true;
}

// Hands out the staged datagram once; later reads report would-block, as an empty non-blocking
// socket does. As with a real datagram, what does not fit is lost: 300 staged bytes read into a
// buffer of 100 return 100, and the other 200 cannot be read again.
int CBaseSocket::TakeStaged(void* buffer, int size, uint32_t* address, uint16_t* port) {
    if (m_pStaged->taken) {
        qzplat::set_last_socket_error(kWouldBlock);
        return -1;
    }
    m_pStaged->taken = true;
    const int length = std::min(std::max(size, 0), m_pStaged->length);
    if (length > 0)
        std::memcpy(buffer, m_pStaged->data, static_cast<size_t>(length));
    if (address != nullptr)
        *address = m_pStaged->address;
    if (port != nullptr)
        *port = m_pStaged->port;
    return length;
}

// While a staged datagram is attached the real socket is not read, even after the datagram was
// taken. On a stream socket a result of 0 for a non-empty buffer means the peer has closed its
// side.
int CBaseSocket::Receive(void* buffer, int size) {
    if (m_pStaged != nullptr)
        return TakeStaged(buffer, size, nullptr, nullptr);
    return static_cast<int>(RetryOnSignal(
        [&] { return ::recv(m_hSocket, buffer, static_cast<size_t>(std::max(size, 0)), 0); }));
}

// MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that could
// end the process. A stream may accept fewer bytes than asked, so the caller must look at the
// result and send the rest.
int CBaseSocket::Send(const void* data, int length) {
    return static_cast<int>(RetryOnSignal([&] {
        return ::send(m_hSocket, data, static_cast<size_t>(std::max(length, 0)), MSG_NOSIGNAL);
    }));
}

int CBaseSocket::ReceiveFromAddr(void* buffer, int size, uint32_t& address, uint16_t& port) {
    address = 0;
    port = 0;
    if (m_pStaged != nullptr)
        return TakeStaged(buffer, size, &address, &port);
    sockaddr_in from{};
    socklen_t from_length = sizeof from;
    const int result = static_cast<int>(RetryOnSignal([&] {
        return ::recvfrom(m_hSocket, buffer, static_cast<size_t>(std::max(size, 0)), 0,
                          reinterpret_cast<sockaddr*>(&from), &from_length);
    }));
    // If the system supplies no sender, the zeroed family does not match and both outputs stay 0.
    if (result >= 0 && from.sin_family == AF_INET) {
        address = from.sin_addr.s_addr;
        port = ntohs(from.sin_port);
    }
    return result;
}

int CBaseSocket::ReceiveFromText(void* buffer, int size, char* text, int text_size,
                                 uint16_t& port) {
    uint32_t address = 0;
    const int result = ReceiveFromAddr(buffer, size, address, port);
    // Runs on failure too, so that the text is emptied; the receive result itself is returned
    // unchanged.
    AddressText(result >= 0, address, text, text_size);
    return result;
}

int CBaseSocket::SendToAddr(const void* data, int length, uint32_t address, uint16_t port) {
    const sockaddr_in target = MakeAddress(address, port);
    return static_cast<int>(RetryOnSignal([&] {
        return ::sendto(m_hSocket, data, static_cast<size_t>(std::max(length, 0)), MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr*>(&target), sizeof target);
    }));
}

int CBaseSocket::SendToHost(const void* data, int length, uint16_t port, const char* host) {
    // A null host means the limited broadcast address. The system refuses such a send unless
    // SetBroadcast(true) was called before.
    uint32_t address = htonl(INADDR_BROADCAST);
    if (host != nullptr && !qzplat::resolve_ipv4(host, address))
        return -1;
    return SendToAddr(data, length, address, port);
}

// On failure both outputs keep their earlier values, so the result has to be checked first.
bool CBaseSocket::GetPeerAddress(uint32_t& address, uint16_t& port) const {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(m_hSocket, reinterpret_cast<sockaddr*>(&peer), &length) < 0) {
        qzplat::store_errno_as_socket_error();
        return false;
    }
    address = peer.sin_addr.s_addr;
    port = ntohs(peer.sin_port);
    return true;
}

// After binding to port 0 this is how to learn which port the system chose.
bool CBaseSocket::GetLocalAddress(uint32_t& address, uint16_t& port) const {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(m_hSocket, reinterpret_cast<sockaddr*>(&local), &length) < 0) {
        qzplat::store_errno_as_socket_error();
        return false;
    }
    address = local.sin_addr.s_addr;
    port = ntohs(local.sin_port);
    return true;
}

// On failure the text is emptied but the port is left as the caller set it.
bool CBaseSocket::GetPeerAddressText(char* text, int text_size, uint16_t& port) const {
    uint32_t address = 0;
    const bool ok = GetPeerAddress(address, port);
    return AddressText(ok, address, text, text_size);
}

bool CBaseSocket::GetLocalAddressText(char* text, int text_size, uint16_t& port) const {
    uint32_t address = 0;
    const bool ok = GetLocalAddress(address, port);
    return AddressText(ok, address, text, text_size);
}

bool CBaseSocket::SetOption(int level, int name, const void* value, socklen_t length) {
    if (::setsockopt(m_hSocket, level, name, value, length) < 0) {
        qzplat::store_errno_as_socket_error();
        return false;
    }
    return true;
}

// The length goes in as the size of the buffer and comes back as the size written.
bool CBaseSocket::GetOption(int level, int name, void* value, socklen_t* length) const {
    if (::getsockopt(m_hSocket, level, name, value, length) < 0) {
        qzplat::store_errno_as_socket_error();
        return false;
    }
    return true;
}

bool CBaseSocket::SetBroadcast(bool on) {
    const int value = on ? 1 : 0;
    if (!SetOption(SOL_SOCKET, SO_BROADCAST, &value, sizeof value)) {
        // SetOption has already stored the error, so it is read back here and not translated from
        // errno again.
        const int code = qzplat::last_socket_error();
        WriteLog(1, "SetBroadcast error %d,%s", code, GetWinsockErrorText(code));
        return false;
    }
    return true;
}

// A failed query also answers false; only the log and the socket error tell it from a socket with
// broadcast off.
bool CBaseSocket::IsBroadcast() const {
    int value = 0;
    socklen_t length = sizeof value;
    if (!GetOption(SOL_SOCKET, SO_BROADCAST, &value, &length)) {
        const int code = qzplat::last_socket_error();
        WriteLog(1, "IsBroadcast error %d,%s", code, GetWinsockErrorText(code));
        return false;
    }
    return value != 0;
}

// The zero timeout makes this a check that does not wait. A hang-up counts as readable because a
// receive then returns and reveals the closed connection. A staged datagram is not considered.
bool CBaseSocket::IsReadable() const {
    pollfd entry{m_hSocket, POLLIN, 0};
    return qzplat::poll_sockets(&entry, 1, 0) > 0 && (entry.revents & (POLLIN | POLLHUP)) != 0;
}

bool CBaseSocket::IsWritable() const {
    pollfd entry{m_hSocket, POLLOUT, 0};
    return qzplat::poll_sockets(&entry, 1, 0) > 0 && (entry.revents & POLLOUT) != 0;
}

// The -1 on failure keeps an error apart from 0, which means nothing is waiting.
int CBaseSocket::PendingBytes() const {
    int count = 0;
    if (::ioctl(m_hSocket, FIONREAD, &count) < 0) {
        qzplat::store_errno_as_socket_error();
        return -1;
    }
    return count;
}

// Reading SO_ERROR clears it in the system, so a second call can return 0 for the same failure;
// callers should keep the first result. A failing query returns its own error code.
int CBaseSocket::PendingError() const {
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(m_hSocket, SOL_SOCKET, SO_ERROR, &error, &length) < 0)
        return qzplat::store_errno_as_socket_error();
    return error == 0 ? 0 : qzplat::socket_error_code(error);
}

void CBaseSocket::NotifyOutputQueued() {
    // The pointer is loaded once into a local, so the null test and the call use the same value
    // even if another thread changes the owner in between. Without an owner nothing is woken.
    if (CBaseThread* thread = m_pOwnerThread.load(std::memory_order_acquire))
        thread->WakeThread();
}

}  // namespace QZAPI
