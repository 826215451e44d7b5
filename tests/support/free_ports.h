#pragma once
// Free UDP ports for tests that give the engine or a peer whole port
// ranges (RTP), found by trying to bind them; another program may still
// take one before it is used, so tests draw at random to keep that rare.
#include <cstdint>

namespace qztest {

// A free, even UDP port with `count` free ports from it, between 20000
// and 60000; 0 when none was found.
uint16_t FreeUdpPortRange(int count);
// A free UDP port on 127.0.0.1 (bound and released).
uint16_t FreeUdpPort();
// A port free for both UDP and TCP on 127.0.0.1, the next one free for
// TCP too, for a SIP peer that listens on both (baresip adds TLS on the
// next port); 0 when none was found.
uint16_t FreeSipPort();
// True once something listens on the UDP port of 127.0.0.1 (a peer that was
// started has bound it); false after the time-out.
bool WaitForUdpListener(uint16_t port, int timeoutMs);

}  // namespace qztest
