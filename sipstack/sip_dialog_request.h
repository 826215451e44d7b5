#pragma once
// A request of the peer as its dialog keeps it. The answers to it and the
// dialog's checks read a few of its fields (Call-ID, tags, CSeq, the Vias,
// where it came from); those are taken once, when it is filed. The whole
// message is needed only for a timeout event, which hands it to the host:
// it is then parsed again from the text it arrived in, which gives the same
// message. A full copy of each filed request would cost every call the
// work of another message.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sipstack/sip_ie_copy.h"
#include "sipstack/sip_msg.h"

namespace QZSIPAPI {

class sip_dialog_request {
public:
    // The fields kept besides the Vias.
    enum Field : int {
        kMethod,      // the request line's method text
        kRequestUri,
        kCallId,      // the part before '@'
        kCallIdHost,  // the part after it
        kFromTag,
        kToTag,
        kCSeqNumber,
        kCSeqMethod,
        kFieldCount
    };

    // Takes what is needed of a received request as it was filed (parsed,
    // its addresses set and its top Via marked) and the text it was parsed
    // from, which may hold further messages after it.
    void Keep(const sip_msg& request, std::string_view text);
    void Clear();
    bool Kept() const { return m_kept; }

    uint32_t MethodCode() const { return m_methodCode; }
    bool IsInvite() const { return m_methodCode == QZ_SIP_METHOD_INVITE; }
    bool IsCancel() const { return m_methodCode == QZ_SIP_METHOD_CANCEL; }
    bool IsBye() const { return m_methodCode == QZ_SIP_METHOD_BYE; }
    bool IsAck() const { return m_methodCode == QZ_SIP_METHOD_ACK; }

    // Empty when the request had none (or nothing is kept).
    std::string_view Value(Field field) const;
    // The Vias as the request's leading Via addresses count them.
    int ViaCount() const { return m_viaCount; }
    std::string_view ViaValue(uint32_t element, int index) const;
    uint32_t SourceAddr() const { return m_srcAddr; }
    uint16_t SourcePort() const { return m_srcPort; }

    // Gives `message` the request's Vias, as sip_msg::CopyViasFrom does
    // from the request itself.
    void CopyViasTo(sip_msg& message) const;
    // The whole request as it was filed; an empty message when none is
    // kept.
    void Rebuild(sip_msg& out) const;

private:
    static constexpr size_t kViaElementCount = std::size(kViaElements);
    struct Span {
        uint32_t offset = 0;
        uint32_t size = 0;
    };
    // Room for the values beside the text, so keeping them allocates once.
    static constexpr size_t kValueRoom = 512;
    // Vias kept without an allocation of their own.
    static constexpr int kInlineVias = 2;

    static int ViaSlot(uint32_t element);
    std::string_view At(Span span) const {
        return std::string_view(m_store).substr(span.offset, span.size);
    }
    Span& ViaSpan(size_t slot, int index) {
        return m_viaCount <= kInlineVias
                   ? m_inlineVias[slot * kInlineVias + static_cast<size_t>(index)]
                   : m_moreVias[slot * static_cast<size_t>(m_viaCount) + static_cast<size_t>(index)];
    }
    const Span& ViaSpan(size_t slot, int index) const {
        return const_cast<sip_dialog_request*>(this)->ViaSpan(slot, index);
    }

    bool m_kept = false;
    uint32_t m_methodCode = 0;
    uint32_t m_srcAddr = 0;
    uint16_t m_srcPort = 0;
    uint32_t m_dstAddr = 0;
    uint16_t m_dstPort = 0;
    int m_viaCount = 0;
    // The received text (parsed again by Rebuild), then the kept values.
    std::string m_store;
    size_t m_textSize = 0;
    std::array<Span, kFieldCount> m_fields{};
    std::array<bool, kViaElementCount> m_viaPresent{};
    // m_viaCount values per Via element, in kViaElements order: inline for
    // the usual one or two Vias, else in m_moreVias.
    std::array<Span, kViaElementCount * kInlineVias> m_inlineVias{};
    std::vector<Span> m_moreVias;
};

}  // namespace QZSIPAPI
