/*
 * Keeps a received request as one string, the arrived text followed by copies of selected values,
 * with spans that locate each value. Keep fills it, Value and ViaValue read single fields,
 * CopyViasTo writes the Vias into another message, and Rebuild parses the text again. Returned
 * views point into the string, so they end with the next Keep or Clear.
 */
#include "sipstack/sip_dialog_request.h"

#include "sipstack/sip_defs.h"
#include "sipstack/sip_destination.h"

namespace QZSIPAPI {
namespace {

// In the order of the Field enum, since Keep uses the field number as the index here; a new field
// needs its element at the same place.
constexpr uint32_t kFieldElements[sip_dialog_request::kFieldCount] = {
    QZ_IE_SIP_REQUEST_LINE_METHOD, QZ_IE_SIP_REQUEST_LINE_URI, QZ_IE_SIP_CALLID,
    QZ_IE_SIP_CALLID_HOST,         QZ_IE_SIP_FROM_TAG,         QZ_IE_SIP_TO_TAG,
    QZ_IE_SIP_CSEQ_NUMBER,         QZ_IE_SIP_CSEQ_METHOD,
};

}  // namespace

int sip_dialog_request::ViaSlot(uint32_t element) {
    for (size_t slot = 0; slot < kViaElementCount; ++slot)
        if (kViaElements[slot] == element) return static_cast<int>(slot);
    return -1;
}

void sip_dialog_request::Keep(const sip_msg& request, std::string_view text) {
    m_kept = true;
    m_methodCode = request.GetMethodCode();
    m_srcAddr = request.m_srcAddr;
    m_srcPort = request.m_srcPort;
    m_dstAddr = request.m_dstAddr;
    m_dstPort = request.m_dstPort;
    m_store.clear();
    m_store.reserve(text.size() + kValueRoom);
    m_store.append(text);
    m_textSize = text.size();
    // Spans hold offsets, not pointers, so they survive a reallocation of the string. After 400
    // bytes of text, a 10-byte first value gets offset 400 and the next starts at 410.
    auto keep = [this](std::string_view value) {
        const Span span{static_cast<uint32_t>(m_store.size()), static_cast<uint32_t>(value.size())};
        m_store.append(value);
        return span;
    };
    for (int field = 0; field < kFieldCount; ++field)
        m_fields[static_cast<size_t>(field)] = keep(request.IEValue(kFieldElements[field]));
    // Set before any ViaSpan call, because the count selects the storage and the stride. With
    // three Vias, slot 1, index 2 is element 1 * 3 + 2 = 5 of m_moreVias; with two, slot 1, index
    // 1 is inline element 3.
    m_viaCount = request.GetIECount(QZ_IE_SIP_VIA_ADDRESS);
    if (m_viaCount > kInlineVias) {
        m_moreVias.assign(kViaElementCount * static_cast<size_t>(m_viaCount), Span{});
    } else {
        m_moreVias.clear();
    }
    for (size_t slot = 0; slot < kViaElementCount; ++slot) {
        const sip_ie* ie = request.FindIE(kViaElements[slot]);
        // Tells an element the request lacked from one with empty values; CopyViasTo writes
        // nothing for the former.
        m_viaPresent[slot] = ie != nullptr;
        for (int i = 0; i < m_viaCount; ++i) ViaSpan(slot, i) = ie ? keep(ie->GetValue(i)) : Span{};
    }
}

void sip_dialog_request::Clear() { *this = sip_dialog_request(); }

std::string_view sip_dialog_request::Value(Field field) const {
    return At(m_fields[static_cast<size_t>(field)]);
}

std::string_view sip_dialog_request::ViaValue(uint32_t element, int index) const {
    const int slot = ViaSlot(element);
    // The index is checked against the count because a larger one would read another slot's span
    // or run past the array.
    if (slot < 0 || !m_viaPresent[static_cast<size_t>(slot)] || index < 0 || index >= m_viaCount)
        return {};
    return At(ViaSpan(static_cast<size_t>(slot), index));
}

void sip_dialog_request::CopyViasTo(sip_msg& message) const {
    if (m_viaCount == 0) {
        // Never for a filed request (it needs a Via to be filed): the Via
        // elements go, as a copy from a message without Vias gives it.
        const sip_msg none;
        message.CopyViasFrom(none);
        return;
    }
    for (size_t slot = 0; slot < kViaElementCount; ++slot) {
        if (!m_viaPresent[slot]) continue;
        const uint32_t element = kViaElements[slot];
        // A value the answer has already (its protocol, often its sent-by)
        // stays as it is.
        for (int i = 0; i < m_viaCount; ++i) {
            const std::string_view value = At(ViaSpan(slot, i));
            const std::string_view current = message.IEValue(element, i);
            // Two empty values count as equal too. An empty value still replaces a non-empty one
            // instead of deleting it, so later values keep their index.
            if (current == value) continue;
            // PutIE, without looking the element up once more.
            if (current.empty()) {
                message.AddIE(element, i, value);
            } else {
                message.SetIE(element, i, value);
            }
        }
    }
    // The value just past them goes (an element the answer lacks has none).
    for (const uint32_t element : kViaElements)
        if (message.FindIE(element)) message.DeleteIE(element, m_viaCount);
}

void sip_dialog_request::Rebuild(sip_msg& out) const {
    out.Clear();
    if (!m_kept) return;
    QZSIPEvent event;
    // Only the received text is parsed; the kept values stored behind it are not part of the
    // message.
    out.Parse(std::string_view(m_store).substr(0, m_textSize), &event);
    // The addresses are not in the text, so they are restored from the fields before the top Via
    // is marked.
    out.SetAddresses(m_srcAddr, m_srcPort, m_dstAddr, m_dstPort);
    MarkReceivedRequest(out);
}

}  // namespace QZSIPAPI
