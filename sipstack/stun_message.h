#pragma once
// Classic STUN messages (RFC 3489): the record of one message, the binding
// request the NAT classification sends, and the encoder and parser of the
// wire format. Numbers are in host byte order in the record and in network
// byte order on the wire; nothing here touches a socket.

#include <array>
#include <cstddef>
#include <cstdint>

namespace QZSIPAPI {

inline constexpr uint16_t kStunBindingRequest = 0x0001;
inline constexpr uint16_t kStunBindingResponse = 0x0101;
inline constexpr uint16_t kStunBindingErrorResponse = 0x0111;

inline constexpr uint16_t kStunAttrMappedAddress = 0x0001;
inline constexpr uint16_t kStunAttrResponseAddress = 0x0002;
inline constexpr uint16_t kStunAttrChangeRequest = 0x0003;
inline constexpr uint16_t kStunAttrSourceAddress = 0x0004;
inline constexpr uint16_t kStunAttrChangedAddress = 0x0005;
inline constexpr uint16_t kStunAttrUsername = 0x0006;
inline constexpr uint16_t kStunAttrPassword = 0x0007;
inline constexpr uint16_t kStunAttrMessageIntegrity = 0x0008;
inline constexpr uint16_t kStunAttrErrorCode = 0x0009;
inline constexpr uint16_t kStunAttrUnknownAttributes = 0x000A;
inline constexpr uint16_t kStunAttrReflectedFrom = 0x000B;
inline constexpr uint16_t kStunAttrXorOnly = 0x0021;
inline constexpr uint16_t kStunAttrXorMappedAddress = 0x8020;
inline constexpr uint16_t kStunAttrServerName = 0x8022;
inline constexpr uint16_t kStunAttrSecondaryAddress = 0x8050;

inline constexpr uint32_t kStunChangeIpFlag = 0x04;
inline constexpr uint32_t kStunChangePortFlag = 0x02;

// Every datagram the client builds or reads fits in this many bytes.
inline constexpr size_t kStunMaxMessageSize = 2048;

using StunTransactionId = std::array<uint8_t, 16>;

struct StunAddress {
    uint16_t port = 0;
    uint32_t addr = 0;  // IPv4, host byte order
    bool operator==(const StunAddress&) const = default;
};

struct StunAtrString {
    char value[256] = {};
    uint16_t size = 0;
};

struct StunAtrError {
    uint8_t errorClass = 0;
    uint8_t number = 0;
    char reason[256] = {};  // at most 255 bytes and a terminating zero
    uint16_t sizeReason = 0;
};

struct StunAtrUnknown {
    uint16_t attrType[8] = {};
    uint16_t numAttributes = 0;
};

struct StunMessage {
    uint16_t msgType = 0;
    uint16_t msgLength = 0;
    StunTransactionId id{};

    bool hasMappedAddress = false;
    StunAddress mappedAddress;
    bool hasResponseAddress = false;
    StunAddress responseAddress;
    bool hasChangeRequest = false;
    uint32_t changeRequest = 0;
    bool hasSourceAddress = false;
    StunAddress sourceAddress;
    bool hasChangedAddress = false;
    StunAddress changedAddress;
    bool hasUsername = false;
    StunAtrString username;
    bool hasPassword = false;
    StunAtrString password;
    bool hasMessageIntegrity = false;
    std::array<uint8_t, 20> messageIntegrity{};
    bool hasErrorCode = false;
    StunAtrError errorCode;
    bool hasUnknownAttributes = false;
    StunAtrUnknown unknownAttributes;
    bool hasReflectedFrom = false;
    StunAddress reflectedFrom;
    bool hasXorMappedAddress = false;
    StunAddress xorMappedAddress;  // stored as received
    bool xorOnly = false;
    bool hasServerName = false;
    StunAtrString serverName;
    bool hasSecondaryAddress = false;
    StunAddress secondaryAddress;
};

// A fresh 128-bit transaction id from the kernel's random source; a
// non-zero test number takes the first byte, so captures show the test.
StunTransactionId StunNewTransactionId(int testNumber);

// A Binding Request with the given id and a CHANGE-REQUEST (0x02 change
// port, 0x04 change IP) and nothing else.
void StunBuildRequest(StunMessage& message, bool changePort, bool changeIp,
                      const StunTransactionId& id);

// Writes the attributes the record holds; the encoded length, or 0 when
// the message does not fit in the buffer.
size_t StunEncodeMessage(const StunMessage& message, uint8_t* buffer, size_t size, bool verbose);

// Reads one whole datagram into a cleared record. True only when the
// header length matches the size and every known attribute keeps its rule;
// unknown attributes are skipped, whatever their type. With verbose, what
// was read and why a message failed go to standard error.
bool StunParseMessage(const uint8_t* buffer, size_t length, StunMessage& message, bool verbose);

}  // namespace QZSIPAPI
