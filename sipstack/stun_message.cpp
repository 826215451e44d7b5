/*
 * Turns a StunMessage into the bytes of a datagram and back. Encoding passes its fields through
 * one Writer, which remembers a write that did not fit, so the encoder checks for failure once at
 * the end and then fills in the length. Parsing compares the header with the datagram's size, then
 * walks the attributes and checks the length of a known value before copying it. One bad known
 * attribute makes the whole message fail, and the record may then be partly filled.
 */
#include "sipstack/stun_message.h"

#include <algorithm>
#include <cstring>

#include "platform/secure_random.h"
#include "sipstack/stun_diag.h"

namespace QZSIPAPI {
namespace {

// Two bytes of type, two of length and 16 of transaction id; the length field on the wire leaves
// these 20 out.
constexpr size_t kHeaderSize = 20;
constexpr uint16_t kAddressSize = 8;
// Four bytes come before the reason text, so these limits allow a reason of 0 to 257 bytes.
constexpr uint16_t kErrorCodeMin = 4;
constexpr uint16_t kErrorCodeMax = 261;

// The first byte is the high one: 0x0D 0x96 reads as 3478. The caller makes sure that two bytes
// are there.
uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

uint32_t Read32(const uint8_t* p) {
    // The casts come before the shifts because a plain byte becomes a signed int, where 0x80 or
    // more shifted by 24 does not fit.
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Appends big-endian numbers and attributes to a fixed buffer; once one
// does not fit, every later write is refused and Ok() turns false.
class Writer {
  public:
    Writer(uint8_t* buffer, size_t size) : m_buffer(buffer), m_size(size) {}

    void Put16(uint16_t value) {
        const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
        PutBytes(bytes, 2);
    }
    void Put32(uint32_t value) {
        Put16(static_cast<uint16_t>(value >> 16));
        Put16(static_cast<uint16_t>(value));
    }
    // All appends end up here, so this is the one place that checks the space. m_used never
    // exceeds m_size, so the subtraction cannot wrap, while adding length to m_used could.
    void PutBytes(const void* data, size_t length) {
        if (!m_ok || length > m_size - m_used) {
            m_ok = false;
            return;
        }
        // An empty piece may come with a null pointer, which memcpy does not accept even for zero
        // bytes.
        if (length > 0)
            std::memcpy(m_buffer + m_used, data, length);
        m_used += length;
    }
    // length counts the value alone, without these four bytes; the parser reads it the same way.
    void PutAttrHeader(uint16_t type, size_t length) {
        Put16(type);
        Put16(static_cast<uint16_t>(length));
    }
    void PutAddress(uint16_t type, const StunAddress& address) {
        PutAttrHeader(type, kAddressSize);
        // A zero byte, then family 1 for IPv4; port and address complete the 8 bytes announced in
        // the header.
        const uint8_t head[2] = {0, 1};
        PutBytes(head, 2);
        Put16(address.port);
        Put32(address.addr);
    }
    void PutString(uint16_t type, const StunAtrString& text) {
        PutAttrHeader(type, text.size);
        PutBytes(text.value, std::min<size_t>(text.size, sizeof text.value));
    }
    // Overwrites two bytes already written and leaves m_used alone. After a refused write it does
    // nothing.
    void Patch16(size_t at, uint16_t value) {
        if (m_ok && at + 2 <= m_used) {
            m_buffer[at] = static_cast<uint8_t>(value >> 8);
            m_buffer[at + 1] = static_cast<uint8_t>(value);
        }
    }
    bool Ok() const { return m_ok; }
    size_t Used() const { return m_used; }

  private:
    uint8_t* m_buffer;
    size_t m_size;
    // At most m_size; also the offset of the next write.
    size_t m_used = 0;
    // Not set back to true, so a small attribute cannot slip in after a larger one was refused.
    bool m_ok = true;
};

// The value is an ignored byte, the family, two bytes of port and four of address. out is written
// after both checks, so a refused value leaves it as it was.
bool ParseAddress(const uint8_t* value, uint16_t length, StunAddress& out, bool verbose) {
    if (length != kAddressSize) {
        if (verbose)
            StunDiag("hdrLen wrong for Address");
        return false;
    }
    const uint8_t family = value[1];
    if (family == 2) {
        if (verbose)
            StunDiag("ipv6 not supported");
        return false;
    }
    if (family != 1) {
        if (verbose)
            StunDiag("bad address family: %d", family);
        return false;
    }
    out.port = Read16(value + 2);
    out.addr = Read32(value + 4);
    return true;
}

bool ParseString(const uint8_t* value, uint16_t length, StunAtrString& out, bool verbose) {
    // Must stay below the array's 256 bytes to leave room for the closing zero. With the
    // multiple-of-4 rule below, the longest accepted text is 252 bytes; an empty one passes too.
    if (length >= sizeof out.value) {
        if (verbose)
            StunDiag("String is too large");
        return false;
    }
    if (length % 4 != 0) {
        if (verbose)
            StunDiag("Bad length string %d", length);
        return false;
    }
    std::memcpy(out.value, value, length);
    out.value[length] = '\0';
    // The added zero is not counted, and text with zero bytes inside keeps its full length.
    out.size = length;
    return true;
}

bool ParseErrorCode(const uint8_t* value, uint16_t length, StunAtrError& out, bool verbose) {
    if (length < kErrorCodeMin || length > kErrorCodeMax) {
        if (verbose)
            StunDiag("head on Error too large");
        return false;
    }
    // The first two bytes are skipped. The code is split into hundreds and the rest: 420 arrives
    // as class 4 and number 20. The mask keeps the low three bits of the class.
    out.errorClass = value[2] & 0x07;
    out.number = value[3];
    // The record keeps 255 bytes of reason; a longer one is cut.
    const uint16_t reason = std::min<uint16_t>(length - 4, sizeof out.reason - 1);
    // A value of 261 bytes holds 257 of reason; 255 are copied and the array's last byte is left
    // for the zero.
    std::memcpy(out.reason, value + 4, reason);
    out.reason[reason] = '\0';
    out.sizeReason = reason;
    return true;
}

bool ParseUnknown(const uint8_t* value, uint16_t length, StunAtrUnknown& out) {
    // A type takes two bytes and the array holds eight, so 16 bytes is the longest value that
    // fits.
    if (length % 4 != 0 || length >= 18)
        return false;
    out.numAttributes = length / 2;
    for (uint16_t i = 0; i < out.numAttributes; ++i)
        out.attrType[i] = Read16(value + 2 * i);
    return true;
}

// One attribute into the record; false (with the label) when its value
// breaks the attribute's rule.
bool ParseAttribute(uint16_t type, const uint8_t* value, uint16_t length, StunMessage& m,
                    bool verbose) {
    // The flag of a known attribute is set before its value is checked, so the flags count only
    // when the whole parse succeeded. A repeated attribute overwrites the earlier value.
    bool ok = true;
    const char* label = nullptr;
    switch (type) {
        case kStunAttrMappedAddress:
            m.hasMappedAddress = true, label = "MappedAddress";
            ok = ParseAddress(value, length, m.mappedAddress, verbose);
            break;
        case kStunAttrResponseAddress:
            m.hasResponseAddress = true, label = "ResponseAddress";
            ok = ParseAddress(value, length, m.responseAddress, verbose);
            break;
        case kStunAttrChangeRequest:
            m.hasChangeRequest = true, label = "ChangeRequest";
            ok = length == 4;
            if (!ok && verbose)
                StunDiag("Incorrect size for ChangeRequest");
            if (ok)
                m.changeRequest = Read32(value);
            break;
        case kStunAttrSourceAddress:
            m.hasSourceAddress = true, label = "SourceAddress";
            ok = ParseAddress(value, length, m.sourceAddress, verbose);
            break;
        case kStunAttrChangedAddress:
            m.hasChangedAddress = true, label = "ChangedAddress";
            ok = ParseAddress(value, length, m.changedAddress, verbose);
            break;
        case kStunAttrUsername:
            m.hasUsername = true, label = "Username";
            ok = ParseString(value, length, m.username, verbose);
            break;
        case kStunAttrPassword:
            m.hasPassword = true, label = "Password";
            ok = ParseString(value, length, m.password, verbose);
            break;
        case kStunAttrMessageIntegrity:
            m.hasMessageIntegrity = true, label = "MessageIntegrity";
            ok = length == m.messageIntegrity.size();
            if (!ok && verbose)
                StunDiag("MessageIntegrity must be 20 bytes");
            if (ok)
                std::memcpy(m.messageIntegrity.data(), value, length);
            break;
        case kStunAttrErrorCode:
            m.hasErrorCode = true, label = "ErrorCode";
            ok = ParseErrorCode(value, length, m.errorCode, verbose);
            break;
        case kStunAttrUnknownAttributes:
            m.hasUnknownAttributes = true, label = "UnknownAttribute";
            ok = ParseUnknown(value, length, m.unknownAttributes);
            break;
        case kStunAttrReflectedFrom:
            m.hasReflectedFrom = true, label = "ReflectedFrom";
            ok = ParseAddress(value, length, m.reflectedFrom, verbose);
            break;
        case kStunAttrXorOnly:
            // A bare flag: its presence is what counts, and a value of any length is ignored.
            m.xorOnly = true, label = "xorOnly";
            break;
        case kStunAttrXorMappedAddress:
            m.hasXorMappedAddress = true, label = "XorMappedAddress";
            ok = ParseAddress(value, length, m.xorMappedAddress, verbose);
            break;
        case kStunAttrServerName:
            m.hasServerName = true, label = "ServerName";
            ok = ParseString(value, length, m.serverName, verbose);
            break;
        case kStunAttrSecondaryAddress:
            m.hasSecondaryAddress = true, label = "secondaryAddress";
            ok = ParseAddress(value, length, m.secondaryAddress, verbose);
            break;
        default:
            // Servers of the newer STUN add attributes of their own (such as
            // XOR-MAPPED-ADDRESS 0x0020); the answer counts by its known ones.
            if (verbose && type < 0x8000)
                StunDiag("Unknown attribute: %d", type);
            // Leaves before the final trace, as there is no label, and reports success so that the
            // walk goes on.
            return true;
    }
    if (verbose && ok)
        StunDiag("%s", label);
    else if (verbose)
        StunDiag("problem parsing %s", label);
    return ok;
}

}  // namespace

StunTransactionId StunNewTransactionId(int testNumber) {
    StunTransactionId id{};
    if (!qzplat::secure_random_bytes(id.data(), id.size())) {
        // No kernel randomness: the id must still differ per request.
        static thread_local uint64_t counter = 0;
        const uint64_t mix = ++counter * 0x9E3779B97F4A7C15ull ^
                             reinterpret_cast<uintptr_t>(&id);
        std::memcpy(id.data(), &mix, sizeof mix);
    }
    // Done after the fill, or the random bytes would overwrite it. Test 10 gives an id that starts
    // with 0x0A; zero leaves the filled bytes alone.
    if (testNumber != 0)
        id[0] = static_cast<uint8_t>(testNumber);
    return id;
}

void StunBuildRequest(StunMessage& message, bool changePort, bool changeIp,
                      const StunTransactionId& id) {
    message = StunMessage{};
    message.msgType = kStunBindingRequest;
    message.id = id;
    message.hasChangeRequest = true;
    // The attribute is present even when both flags are off, with the value 0; both together give
    // 0x06.
    message.changeRequest = (changeIp ? kStunChangeIpFlag : 0) | (changePort ? kStunChangePortFlag : 0);
}

size_t StunEncodeMessage(const StunMessage& m, uint8_t* buffer, size_t size, bool /*verbose*/) {
    Writer w(buffer, size);
    w.Put16(m.msgType);
    w.Put16(0);  // length, set at the end
    w.PutBytes(m.id.data(), m.id.size());
    if (m.hasMappedAddress)
        w.PutAddress(kStunAttrMappedAddress, m.mappedAddress);
    if (m.hasResponseAddress)
        w.PutAddress(kStunAttrResponseAddress, m.responseAddress);
    if (m.hasChangeRequest) {
        w.PutAttrHeader(kStunAttrChangeRequest, 4);
        w.Put32(m.changeRequest);
    }
    if (m.hasSourceAddress)
        w.PutAddress(kStunAttrSourceAddress, m.sourceAddress);
    if (m.hasChangedAddress)
        w.PutAddress(kStunAttrChangedAddress, m.changedAddress);
    if (m.hasUsername)
        w.PutString(kStunAttrUsername, m.username);
    if (m.hasPassword)
        w.PutString(kStunAttrPassword, m.password);
    if (m.hasErrorCode) {
        // A parsed sizeReason leaves out the closing zero, so the zero is not sent. The limit
        // keeps the copy inside the array whatever size the record holds.
        const size_t reason = std::min<size_t>(m.errorCode.sizeReason, sizeof m.errorCode.reason);
        w.PutAttrHeader(kStunAttrErrorCode, 4 + reason);
        w.Put16(0);
        const uint8_t code[2] = {m.errorCode.errorClass, m.errorCode.number};
        w.PutBytes(code, 2);
        w.PutBytes(m.errorCode.reason, reason);
    }
    if (m.hasUnknownAttributes) {
        // Capped at the array's eight entries. Three types give padded = 4 and a value of 8 bytes,
        // with the third type written twice.
        const uint16_t count = std::min<uint16_t>(m.unknownAttributes.numAttributes, 8);
        // Padded to a multiple of 4 by repeating the last type (RFC 3489 11.2.10).
        const uint16_t padded = static_cast<uint16_t>((count + 1) / 2 * 2);
        w.PutAttrHeader(kStunAttrUnknownAttributes, padded * 2u);
        // With a count of zero the loop does not run, so count - 1 is not used as an index.
        for (uint16_t i = 0; i < padded; ++i)
            w.Put16(m.unknownAttributes.attrType[std::min<uint16_t>(i, count - 1)]);
    }
    if (m.hasReflectedFrom)
        w.PutAddress(kStunAttrReflectedFrom, m.reflectedFrom);
    if (m.hasXorMappedAddress)
        w.PutAddress(kStunAttrXorMappedAddress, m.xorMappedAddress);
    if (m.xorOnly)
        w.PutAttrHeader(kStunAttrXorOnly, 0);
    if (m.hasServerName)
        w.PutString(kStunAttrServerName, m.serverName);
    if (m.hasSecondaryAddress)
        w.PutAddress(kStunAttrSecondaryAddress, m.secondaryAddress);
    // Written last because RFC 3489 wants this attribute at the end of a message. The 20 bytes go
    // out as the record holds them.
    if (m.hasMessageIntegrity) {
        w.PutAttrHeader(kStunAttrMessageIntegrity, m.messageIntegrity.size());
        w.PutBytes(m.messageIntegrity.data(), m.messageIntegrity.size());
    }
    // One check covers all the writes above. Zero cannot be mistaken for a length, since a
    // complete message has at least 20 bytes.
    if (!w.Ok())
        return 0;
    // The length is known only now. A request from StunBuildRequest has 20 bytes of header and 8
    // of CHANGE-REQUEST, so 8 goes into the field and 28 is returned.
    w.Patch16(2, static_cast<uint16_t>(w.Used() - kHeaderSize));
    return w.Used();
}

bool StunParseMessage(const uint8_t* buffer, size_t length, StunMessage& m, bool verbose) {
    // Clearing first keeps flags and values of an earlier message out of this one, on failure too.
    m = StunMessage{};
    if (buffer == nullptr || length < kHeaderSize) {
        if (verbose)
            StunDiag("Bad message");
        return false;
    }
    m.msgType = Read16(buffer);
    m.msgLength = Read16(buffer + 2);
    std::memcpy(m.id.data(), buffer + 4, m.id.size());
    // An exact match is needed: a datagram of 32 bytes must announce 12. After this, msgLength is
    // a true bound for the walk below.
    if (static_cast<size_t>(m.msgLength) + kHeaderSize != length) {
        if (verbose)
            StunDiag("Message header length doesn't match message size: %d - %zu", m.msgLength,
                     length);
        return false;
    }
    if (verbose)
        StunDiag("Received stun message: %zu bytes", length);
    const uint8_t* at = buffer + kHeaderSize;
    size_t left = m.msgLength;
    while (left > 0) {
        // A type and a length take four bytes; with fewer left, reading them would run past the
        // datagram.
        if (left < 4) {
            if (verbose)
                StunDiag("claims attribute is larger than size of message");
            return false;
        }
        const uint16_t type = Read16(at);
        const uint16_t attrLength = Read16(at + 2);
        // Keeps the value inside the datagram, and keeps the subtraction at the end of the loop
        // from wrapping.
        if (static_cast<size_t>(attrLength) + 4 > left) {
            if (verbose)
                StunDiag("claims attribute is larger than size of message (attribute type=%d)",
                         type);
            return false;
        }
        if (!ParseAttribute(type, at + 4, attrLength, m, verbose))
            return false;
        // Steps by the announced length and adds no padding. A lone MAPPED-ADDRESS takes 4 + 8
        // bytes, so left goes from 12 to 0 and the loop ends.
        at += 4 + attrLength;
        left -= 4 + attrLength;
    }
    return true;
}

}  // namespace QZSIPAPI
