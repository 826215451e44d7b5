// Encoding and queueing of outgoing SIP text, on the sender's thread.

#include <utility>

#include "base/log.h"
#include "platform/socket.h"
#include "sipstack/sip_group.h"
#include "sipstack/sip_message_hook.h"

namespace QZSIPAPI {

// Resolves the destination before anything is encoded. A null, empty or unresolved one gives
// address 0 and returns -1 with `encoded` untouched. The name is passed on as the text to show in
// the log and the hook.
int32_t sip_group::SendTo(sip_msg& message, const char* destination, uint16_t port,
                          std::string* encoded) {
    const uint32_t addr = destination && *destination ? m_resolve(destination) : 0;
    if (addr == 0) return -1;
    return SendToAddress(message, addr, port, destination, encoded);
}

// Encodes once and hands the text to SendEncoded. `encoded` is filled before the queueing, so it
// can hold the text even when the result is -1.
int32_t sip_group::SendToAddress(sip_msg& message, uint32_t addr, uint16_t port,
                                 const char* shownAs, std::string* encoded) {
    if (addr == 0 || port == 0) return -1;
    std::string text;
    if (message.Encode(text) != 0 || text.empty()) return -1;
    if (encoded) *encoded = text;
    return SendEncoded(message, std::move(text), addr, port, shownAs);
}

int32_t sip_group::SendEncoded(sip_msg& message, std::string text, uint32_t addr, uint16_t port,
                               const char* shownAs) {
    if (addr == 0 || port == 0 || text.empty()) return -1;
    // Decides whether the text is still needed after queueing. When false, the text is moved into
    // the record and must not be read again, which the early return after SetAddresses ensures.
    const bool shown = m_bMessageHook || QZAPI::LogLevelEnabled(4);
    // The record takes the text over; the log and the hook need their copy.
    sip_cmd record = MakeSipCmd(shown ? std::string(text) : std::move(text));
    record.dst_addr = addr;
    record.dst_port = port;
    if (!m_sendQueue.Push(std::move(record))) return -1;
    // Set only once the record is queued: Resend takes its destination from the message and
    // refuses one without an address or port.
    message.SetAddresses(0, 0, addr, port);
    if (!shown) return 0;
    const std::string shownText = shownAs && *shownAs ? shownAs : qzplat::ipv4_to_text(addr);
    QZAPI::WriteLog(4, "Send to %s:%d \n%d Bytes Data:\n[%s]", shownText.c_str(), port,
                    static_cast<int>(text.size()), text.c_str());
    if (m_bMessageHook)
        RaiseSipMessageHook(QZ_SIP_HOOK_SENT, "", 0, shownText.c_str(), port, text.c_str(),
                            static_cast<int>(text.size()));
    return 0;
}

int32_t sip_group::Resend(sip_msg& message) {
    // A message that never left has no destination; 0.0.0.0 would reach
    // this host itself.
    if (message.m_dstAddr == 0 || message.m_dstPort == 0) return -1;
    std::string text;
    if (message.Encode(text) != 0 || text.empty()) return -1;
    return ResendText(std::move(text), message.m_dstAddr, message.m_dstPort);
}

// Repeats the kept text as it stands, with no new encoding. The text is passed by value, so `sent`
// keeps its own for further repeats.
int32_t sip_group::Resend(const sip_sent_text& sent) {
    if (!sent.Kept() || sent.addr == 0 || sent.port == 0) return -1;
    return ResendText(sent.text, sent.addr, sent.port);
}

// Shared end of both Resend overloads, which check address and port before calling. Repeats are
// logged but do not raise the message hook.
int32_t sip_group::ResendText(std::string text, uint32_t addr, uint16_t port) {
    // Copied before the move below empties `text`. An empty copy also means that level 4 logging
    // is off.
    const std::string shown = QZAPI::LogLevelEnabled(4) ? text : std::string();
    sip_cmd record = MakeSipCmd(std::move(text));
    record.dst_addr = addr;
    record.dst_port = port;
    if (!m_sendQueue.Push(std::move(record))) return -1;
    if (!shown.empty())
        QZAPI::WriteLog(4, "ReSend to %s:%d \n%d Bytes Data:\n[%s]",
                        qzplat::ipv4_to_text(addr).c_str(), port, static_cast<int>(shown.size()),
                        shown.c_str());
    return 0;
}

// Returns 0 on every path, so the result does not tell whether the text was queued.
int32_t sip_group::SendRawText(const char* text, uint16_t length, const char* destination,
                               uint16_t port) {
    if (!text) return 0;
    const uint32_t addr = destination && *destination ? m_resolve(destination) : 0;
    const char* shown = destination ? destination : "";
    if (addr == 0 || port == 0) {
        QZAPI::WriteLog(2, "Raw SIP text to %s:%d dropped: no address to send it to", shown,
                        port);
        return 0;
    }
    sip_cmd record = MakeSipCmd(text, length);
    record.dst_addr = addr;
    record.dst_port = port;
    if (!m_sendQueue.Push(std::move(record))) return 0;
    // The precision limits the print to `length` bytes, so the log does not rely on a terminating
    // null in `text`.
    QZAPI::WriteLog(4, "Send to %s:%d \n%d Bytes Data:\n[%.*s]", shown, port,
                    static_cast<int>(length), static_cast<int>(length), text);
    if (m_bMessageHook)
        RaiseSipMessageHook(QZ_SIP_HOOK_SENT, "", 0, shown, port, text, length);
    return 0;
}

}  // namespace QZSIPAPI
