// ipv4_to_text writes the dotted quad itself: every width of a part, and
// the text inet_pton reads back as the same address.
#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/socket.h"

namespace {

TEST(Ipv4Text, DottedQuadOfEveryPartWidth) {
    for (const char* text : {"0.0.0.0", "255.255.255.255", "10.2.0.12", "192.0.2.100",
                             "1.22.133.9", "100.10.1.0", "127.0.0.1"}) {
        SCOPED_TRACE(text);
        in_addr address{};
        ASSERT_EQ(1, ::inet_pton(AF_INET, text, &address));
        EXPECT_EQ(std::string(text), qzplat::ipv4_to_text(address.s_addr));
    }
}

}  // namespace
