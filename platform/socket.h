#pragma once
#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qzplat {

// The socket layer's error numbers are those of Windows Sockets (10035 for
// "would block", 11001 for "host not found" ...), because log texts and
// callers compare against them. These helpers translate the Linux values.

// WinSock number of an errno value; unknown values pass through unchanged.
int socket_error_code(int errno_value);

// WinSock number of a getaddrinfo() result (EAI_*).
int resolver_error_code(int eai_value);

// Last socket error of the calling thread, as a WinSock number. Every socket
// call of the base layer stores its failure here, as the platform did.
int last_socket_error();
void set_last_socket_error(int code);
// Stores the WinSock number of the current errno and returns it.
int store_errno_as_socket_error();

// poll() that resumes after EINTR with the time that is left. timeout_ms
// < 0 waits without limit. Returns the poll() result (-1: error stored).
int poll_sockets(pollfd* fds, size_t count, int timeout_ms);

// Strict dotted-decimal IPv4 text to an address in network byte order.
bool parse_ipv4(const char* text, uint32_t& address);

// A dotted address, or a host name resolved to its first IPv4 address
// (thread safe). Failure stores the resolver's error. Names resolved lately
// come from the name cache without a lookup: resolve a name from outside
// before taking locks, and code under the locks finds it there.
bool resolve_ipv4(const char* host, uint32_t& address);

// Dotted text of an address in network byte order.
std::string ipv4_to_text(uint32_t address);

// IPv4 addresses of the interfaces that are up, loopback left out, in the
// order the kernel lists them.
std::vector<std::string> interface_ipv4_addresses();

}  // namespace qzplat
