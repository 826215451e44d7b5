// Socket error numbers and their texts.

#include "base/SocketErrorText.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/socket.h"

namespace {

// Pins the Winsock numbers that stand for Linux socket errors and the text that belongs to such
// numbers. EAGAIN, for example, maps to 10035, whose text is "Resource temporarily unavailable.";
// a number without a text is put into a general sentence.
TEST(SocketErrorText, KnownCodesHaveTheirText) {
    EXPECT_STREQ(QZAPI::GetWinsockErrorText(10035), "Resource temporarily unavailable.");
    EXPECT_STREQ(QZAPI::GetWinsockErrorText(10048), "Address already in use.");
    EXPECT_STREQ(QZAPI::GetWinsockErrorText(10054), "Connection reset by peer.");
    EXPECT_STREQ(QZAPI::GetWinsockErrorText(11001), "Host not found.");
}

TEST(SocketErrorText, UnknownCodeIsFormatted) {
    EXPECT_STREQ(QZAPI::GetWinsockErrorText(10059), "Winsock error code: 10059");
}

TEST(SocketErrorText, LinuxErrorsMapToWinsockNumbers) {
    EXPECT_EQ(qzplat::socket_error_code(EAGAIN), 10035);
    EXPECT_EQ(qzplat::socket_error_code(EINVAL), 10022);
    EXPECT_EQ(qzplat::socket_error_code(ECONNREFUSED), 10061);
    EXPECT_EQ(qzplat::socket_error_code(EADDRINUSE), 10048);
}

// The address is passed in network byte order, hence htonl: 0xC0A80114 holds the bytes 192, 168, 1
// and 20.
TEST(SocketErrorText, AddrToStringIsDotted) {
    EXPECT_STREQ(QZAPI::AddrToString(htonl(0x7F000001u)), "127.0.0.1");
    EXPECT_STREQ(QZAPI::AddrToString(htonl(0xC0A80114u)), "192.168.1.20");
}

}  // namespace
