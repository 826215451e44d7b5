#pragma once
// One SIP message, request or response, as a set of numbered elements read
// in ascending element number, with the addresses it came from or goes to.
// The parser (sip_msg_parse*.cpp) fills it from text, the writer
// (sip_msg_encode*.cpp) turns it into text, SDP lives in the same model
// (sip_msg_sdp*.cpp).
//
// A message has no lock: one thread uses it at a time (the server thread for
// received messages, the sending thread for outgoing ones). The parser and
// the writer touch nothing but the message: no socket, no clock, no look-up.

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sipstack/QZSIPEvent.h"
#include "sipstack/sip_defs.h"
#include "sipstack/sip_ie.h"
#include "sipstack/sip_value_store.h"

namespace QZSIPAPI {

// Kinds of the lines the parser reads after the header part.
enum : int {
    QZ_SIP_BODY_HEADERS = 1,
    QZ_SIP_BODY_SDP = 2,
    QZ_SIP_BODY_DTMF_RELAY = 4,
    QZ_SIP_BODY_MESSAGE_SUMMARY = 8,
    QZ_SIP_BODY_SIPFRAG = 16,
    QZ_SIP_BODY_PIDF = 32,
    QZ_SIP_BODY_TEXT_PLAIN = 64,
};

// Current media kind of an SDP parse.
enum : int { QZ_SDP_MEDIA_AUDIO = 0, QZ_SDP_MEDIA_VIDEO = 1 };

class sip_msg {
public:
    sip_msg();
    virtual ~sip_msg();
    sip_msg(const sip_msg&) = delete;
    sip_msg& operator=(const sip_msg&) = delete;

    // --- elements (624 and 625 stand for 608 and 609 everywhere) ---
    sip_ie* FindIE(uint32_t number) const {
        number = SipCanonicalIE(number);
        if (const int slot = IndexSlot(number); slot >= 0)
            return Present(slot) ? m_table->byNumber[static_cast<size_t>(slot)] : nullptr;
        return FindSorted(number);
    }
    // The element at `position` in ascending number (a walk: for tests
    // and dumps, not for a loop over a message).
    sip_ie* GetIEAt(int position) const;
    int GetIEListSize() const {
        return static_cast<int>(m_indexedCount + m_unindexed.size());
    }
    // Inline: the stack and the writer test and read values by the dozen
    // a message.
    bool HasIEValue(uint32_t number, int index) const {
        if (!ValidIndex(index)) return false;
        const sip_ie* ie = FindIE(number);
        return ie && !ie->GetValue(index).empty();
    }
    int GetIECount(uint32_t number) const {
        const sip_ie* ie = FindIE(number);
        return ie ? ie->GetValueCount() : 0;
    }
    // The value at (number, index), empty when there is none.
    std::string_view IEValue(uint32_t number, int index = 0) const {
        if (!ValidIndex(index)) return {};
        const sip_ie* ie = FindIE(number);
        return ie ? ie->GetValue(index) : std::string_view();
    }

    // 0; QZ_SIP_ERR_NULL_VALUE for null text; QZ_SIP_ERR_IE_EXISTS when a
    // value is there; -1 when the trimmed text is empty or the index is not
    // 0 to 19 (nothing is created then).
    int32_t AddIE(uint32_t number, int index, const char* text);
    int32_t AddIE(uint32_t number, int index, std::string_view text);
    // Replaces a non-empty value (QZ_SIP_ERR_IE_MISSING without one).
    int32_t SetIE(uint32_t number, int index, const char* text);
    int32_t SetIE(uint32_t number, int index, std::string_view text);
    // SetIE when a value is there, else AddIE.
    int32_t PutIE(uint32_t number, int index, const char* text);
    int32_t PutIE(uint32_t number, int index, std::string_view text);
    // Index 0 removes the whole element; another index empties that value.
    int32_t DeleteIE(uint32_t number, int index);
    // `length` is in and out: a value shorter than *length is copied with
    // its terminator (0); else *length becomes the size needed and the
    // result is QZ_SIP_ERR_BUFFER_TOO_SMALL.
    int32_t GetIE(uint32_t number, int index, char* buffer, int32_t* length) const;

    bool CopyIEFrom(const sip_msg& other, uint32_t number, int index);
    bool CopyIEFromAs(const sip_msg& other, uint32_t number, int index, uint32_t number2,
                      int index2);
    // Gives this message the Vias of `other` (elements 7 to 12, 40, 41).
    void CopyViasFrom(const sip_msg& other);
    void Copy(const sip_msg& other);
    // Credentials without the password elements.
    void CopyAuthTo(sip_msg& other) const;
    void CopyAuthFrom(const sip_msg& other);
    void Clear();
    void SetAddresses(uint32_t srcAddr, uint16_t srcPort, uint32_t dstAddr, uint16_t dstPort);

    // --- type tests ---
    // Kept up to date by every change of the start line, so a test costs
    // no look-up: the stack asks a message its type again and again.
    uint32_t GetTypeCode() const { return m_typeCode; }
    uint32_t GetMethodCode() const {
        return (m_typeCode & QZ_SIP_TYPE_REQUEST) != 0 ? m_typeCode >> 24 : 0;
    }
    bool IsInvite() const { return GetMethodCode() == QZ_SIP_METHOD_INVITE; }
    bool IsRegister() const { return GetMethodCode() == QZ_SIP_METHOD_REGISTER; }
    bool IsCancel() const { return GetMethodCode() == QZ_SIP_METHOD_CANCEL; }
    bool IsBye() const { return GetMethodCode() == QZ_SIP_METHOD_BYE; }
    bool IsAck() const { return GetMethodCode() == QZ_SIP_METHOD_ACK; }
    bool IsOptions() const { return GetMethodCode() == QZ_SIP_METHOD_OPTIONS; }
    bool IsSubscribe() const { return GetMethodCode() == QZ_SIP_METHOD_SUBSCRIBE; }
    bool IsNotify() const { return GetMethodCode() == QZ_SIP_METHOD_NOTIFY; }
    bool IsRefer() const { return GetMethodCode() == QZ_SIP_METHOD_REFER; }
    bool IsMessage() const { return GetMethodCode() == QZ_SIP_METHOD_MESSAGE; }
    bool IsInfo() const { return GetMethodCode() == QZ_SIP_METHOD_INFO; }
    bool IsOtherMethod() const { return GetMethodCode() == QZ_SIP_METHOD_OTHER; }
    int GetStatusCode() const {
        return (m_typeCode & QZ_SIP_TYPE_RESPONSE) != 0 ? static_cast<int>(m_typeCode & 0xFFF) : 0;
    }
    bool IsTrying() const { return GetStatusCode() == 100; }
    bool IsRinging() const { return GetStatusCode() == 180; }
    bool IsProvisional() const { return InStatusRange(100); }
    bool IsSuccess() const { return InStatusRange(200); }
    bool IsRedirect() const { return InStatusRange(300); }
    bool IsClientError() const { return InStatusRange(400); }
    bool IsServerError() const { return InStatusRange(500); }
    bool IsGlobalFailure() const { return InStatusRange(600); }

    // --- parser ---
    // Parses one message from the start of a terminated text and returns the
    // position just after it (always past `text`, never past the terminator
    // + 1). Sets the event's code and type; 0 as code means no event.
    const char* Parse(const char* text, QZSIPEvent* event);
    // The same on a view; returns the number of characters the message took.
    size_t Parse(std::string_view text, QZSIPEvent* event);
    // Why the last parsed message breaks RFC 3261's grammar in a way that
    // makes it unusable (a reason phrase for the 400), empty when it does
    // not. A message with a fault is still parsed as far as it goes.
    std::string_view ParseFault() const { return m_parseFault; }
    // Bytes held for values that are no piece of the parsed text.
    size_t StoredBytes() const { return m_store.Capacity(); }
    // One normalised line: 0, or -1 for a bad start line or a refused header.
    int ParseLine(int lineNumber, int bodyKind, std::string_view line, QZSIPEvent* event,
                  int& mediaKind);

    int ParseFrom(std::string_view value);
    int ParseTo(std::string_view value);
    int ParseCallId(std::string_view value);
    int ParseCSeq(std::string_view value);
    int ParseContact(std::string_view value);
    int ParseReferTo(std::string_view value);
    int ParseReferredBy(std::string_view value);
    int ParseEvent(std::string_view value);
    int ParseSubscriptionState(std::string_view value);
    int ParseAccept(std::string_view value);

    // The value of the `occurrence`-th kept header line named `name` (full
    // or compact name, case ignored), LWS after the colon skipped; empty
    // when there is none. Only headers the stack does not read are kept
    // so; the others are in their elements.
    std::string_view OtherHeader(std::string_view name, int occurrence = 0) const;
    int ParseContentType(std::string_view value);
    int ParseContentLength(std::string_view value);
    int ParseDate(std::string_view value);
    int ParseMaxForwards(std::string_view value);
    int ParseUserAgent(std::string_view value);
    int ParseAcceptLanguage(std::string_view value);
    int ParseAllow(std::string_view value);
    int ParseSupported(std::string_view value);
    int ParseReason(std::string_view value);
    int ParseReplaces(std::string_view value);
    int ParseVia(std::string_view value);
    int ParseExpires(std::string_view value);
    int ParseRoute(std::string_view value);
    int ParseRecordRoute(std::string_view value);
    int ParseWWWAuthenticate(std::string_view value);
    int ParseAuthorization(std::string_view value);
    int ParseProxyAuthenticate(std::string_view value);
    int ParseProxyAuthorization(std::string_view value);

    int ParseDtmfRelay(std::string_view line);
    int ParseMessageSummary(std::string_view line);
    int ParseSipfrag(std::string_view line);
    int ParseTextPlain(std::string_view line);
    int ParsePidf(std::string_view line);

    // --- SDP ---
    int ParseSdpLine(std::string_view line, QZSIPEvent* event, int& mediaKind);
    int ParseSdpVersion(std::string_view rest);
    int ParseSdpOrigin(std::string_view rest);
    int ParseSdpSessionName(std::string_view rest);
    int ParseSdpConnection(std::string_view rest);
    int ParseSdpTime(std::string_view rest);
    int ParseSdpAttribute(std::string_view rest, int mediaKind);
    int ParseSdpMedia(std::string_view rest, int& mediaKind);
    // Replaces `out` with the SDP text; -1 (out unchanged) when a required
    // element is missing.
    int EncodeSdp(std::string& out) const;

    // --- writer ---
    // Replaces `out` with the message text; -1 when the start line cannot be
    // written. Computed digest values are stored back into the message.
    int Encode(std::string& out);
    int EncodeStartLine(std::string& out) const;
    int EncodeVia(std::string& out) const;
    int EncodeTo(std::string& out) const;
    int EncodeFrom(std::string& out) const;
    int EncodeCallId(std::string& out) const;
    int EncodeContact(std::string& out) const;
    int EncodeMaxForwards(std::string& out) const;
    int EncodeExpires(std::string& out) const;
    int EncodeUserAgent(std::string& out) const;
    int EncodeAllow(std::string& out) const;
    int EncodeCSeq(std::string& out) const;
    int EncodeRecordRoute(std::string& out) const;
    int EncodeRoute(std::string& out) const;
    int EncodeReferTo(std::string& out) const;
    int EncodeReferredBy(std::string& out) const;
    int EncodeEvent(std::string& out) const;
    int EncodeSubscriptionState(std::string& out) const;
    int EncodeAccept(std::string& out) const;
    int EncodeDate(std::string& out) const;
    int EncodeAcceptLanguage(std::string& out) const;
    int EncodeSupported(std::string& out) const;
    int EncodeReplaces(std::string& out) const;
    int EncodeReason(std::string& out) const;
    int EncodeExtraHeaders(std::string& out) const;
    int EncodeOtherHeaders(std::string& out) const;
    int EncodeProxyAuthenticate(std::string& out) const;
    int EncodeProxyAuthorization(std::string& out);
    int EncodeWWWAuthenticate(std::string& out) const;
    int EncodeAuthorization(std::string& out);
    int EncodeContentType(std::string& out) const;

    int EncodeDtmfRelay(std::string& body) const;
    int EncodeMessageSummary(std::string& body) const;
    int EncodeSipfrag(std::string& body) const;
    int EncodeTextPlain(std::string& body) const;
    int EncodePidf(std::string& body) const;

    // Sender (received: the peer) and destination (received: the local
    // socket); IPv4 in network byte order, ports in host order.
    uint32_t m_srcAddr = 0;
    uint16_t m_srcPort = 0;
    uint32_t m_dstAddr = 0;
    uint16_t m_dstPort = 0;

private:
    static constexpr bool ValidIndex(int index) {
        return index >= 0 && index < QZ_SIP_IE_MAX_VALUES;
    }
    bool InStatusRange(int hundreds) const {
        const int s = GetStatusCode();
        return s >= hundreds && s <= hundreds + 99;
    }
    // An element of a number the index has no slot for.
    sip_ie* FindSorted(uint32_t number) const;
    // Calls f(const sip_ie*) for every element in ascending number.
    template <class F>
    void ForEachInOrder(F&& f) const;
    // Calls f(sip_ie*) for every element, in no particular order (the
    // cheaper walk).
    template <class F>
    void ForEachElement(F&& f) const;
    // The element of `number` (canonical), made when missing.
    sip_ie& ElementOf(uint32_t number);
    // A new element of `number` (canonical), which must be missing.
    sip_ie& AttachElement(uint32_t number);
    sip_ie& AttachElementSlowly(uint32_t number);
    bool InParsedText(std::string_view text) const {
        // Compared as addresses: a view of another buffer is never inside.
        const auto begin = reinterpret_cast<uintptr_t>(m_text.data());
        const auto at = reinterpret_cast<uintptr_t>(text.data());
        return !text.empty() && at >= begin && at - begin + text.size() <= m_text.size();
    }
    // A piece of the parsed text stays a view into it; anything else is
    // copied into the store, so no caller's buffer is ever kept.
    std::string_view Own(std::string_view text) {
        return InParsedText(text) ? text : m_store.Keep(text);
    }
    // Stores a value already owned by this message (Own) at the index.
    void StoreValue(sip_ie& ie, int index, std::string_view owned) {
        if (index == 0)
            ie.m_first = owned;
        else
            StoreLaterValue(ie, index, owned);
        if (index >= ie.m_used) ie.m_used = index + 1;
        if (index == 0 && (ie.m_number == QZ_IE_SIP_REQUEST_LINE_METHOD ||
                           ie.m_number == QZ_IE_SIP_RESPONSE_LINE_STATUS_CODE))
            UpdateTypeCode();
    }
    // The type is read from the first element (the start line's come first
    // in number order) and the method or status code: it is computed again
    // when one of those changes. Only an element up to this number can
    // change it by coming or going.
    void UpdateTypeCode();
    static constexpr uint32_t kLastStartLineElement = QZ_IE_SIP_RESPONSE_LINE_STATUS_STRING;
    void StoreLaterValue(sip_ie& ie, int index, std::string_view owned);
    // The store is compacted only past this size.
    static constexpr size_t kCompactAbove = 64 * 1024;
    // A copy takes the other's text or value block whole up to this size.
    static constexpr size_t kCopyWholeUpTo = 2048;
    void CompactIfWasteful();
    sip_ie* NewElement(uint32_t number);
    // Enters a new element of an indexed number in the index.
    void Index(int slot, sip_ie* ie) {
        IndexEntry(slot) = ie;
        const uint64_t bit = uint64_t{1} << (slot % 64);
        uint64_t& word = m_present[static_cast<size_t>(slot) / 64];
        // The type changes only when the new element comes first.
        const bool first = ie->m_number <= kLastStartLineElement && (m_present[0] & (bit - 1)) == 0;
        word |= bit;
        ++m_indexedCount;
        if (first) UpdateTypeCode();
    }
    // Removes the element of `number`, which must exist.
    void RemoveElement(uint32_t number);
    // AddIE's and SetIE's storing, once the element (or its absence) is
    // known: `ie` is the element of `number` or null, its value at `index`
    // empty.
    int32_t AddValue(sip_ie* ie, uint32_t number, int index, std::string_view text);
    void ReplaceValue(sip_ie& ie, int index, std::string_view text);
    // Appends a line to value 0 of a body element as it stands.
    void AppendBodyLine(uint32_t number, std::string_view line);

    // Parse on a text without NUL; ParseLines reads the copy of it.
    size_t ParseText(std::string_view all, QZSIPEvent* event);
    size_t ParseLines(std::string_view all, QZSIPEvent* event);
    size_t ParseBody(std::string_view all, size_t bodyStart, QZSIPEvent* event, int& lineNumber,
                     int& mediaKind);
    int BodyKind() const;
    int ParseStartLine(std::string_view line, QZSIPEvent* event);
    int ParseHeaderLine(std::string_view line, std::string_view raw);
    // Keeps a header line the stack does not read (QZ_IE_SIP_OTHER_HEADERS).
    int KeepOtherHeader(std::string_view raw);
    int ParseSingleValue(uint32_t number, std::string_view value);
    int ParseNameAddr(std::string_view value, uint32_t field, uint32_t tag);
    int ParseOneVia(std::string_view via);
    int ParseList(std::string_view value, uint32_t number);
    int ParseChallenge(std::string_view value, uint32_t base);
    int ParseCredentials(std::string_view value, uint32_t base);
    int ParseSdpFields(std::string_view rest, const uint32_t* numbers, int count, bool replace);

    int EncodeSimpleHeader(std::string& out, std::string_view name, uint32_t number) const;
    int EncodeRouteList(std::string& out, std::string_view name, uint32_t number) const;
    int EncodeChallenge(std::string& out, std::string_view name, uint32_t base) const;
    int EncodeCredentials(std::string& out, std::string_view name, uint32_t base);
    bool EncodeBody(std::string& out, uint32_t trigger) const;
    // EncodeSdp appending to `out` (unchanged on -1).
    int AppendSdp(std::string& out) const;
    // Room for the text Encode writes, so it is written without growing.
    size_t EncodedSizeHint() const;
    // The lines of every value of `number`, each piece trimmed (and with
    // `collapse` its blank runs made one blank); a piece that is empty or
    // holds a CR or NUL is dropped.
    int EncodeHeaderLines(std::string& out, uint32_t number, bool collapse) const;

    uint32_t m_typeCode = 0;        // what GetTypeCode says
    std::string_view m_parseFault;  // a constant text
    bool m_viaRefused = false;      // a Via of this parse was refused
    // Values are views into m_text (the text of the last parse, one copy)
    // or into m_store; elements are pooled (m_table, m_pool).
    std::string m_text;
    sip_value_store m_store;
    // Elements of the header, format, SDP and body numbers are also found
    // by number directly, through one slot each of a packed table.
    static constexpr int IndexSlot(uint32_t number) {
        if (number < 144) return static_cast<int>(number);
        if (number >= 256 && number < 258) return static_cast<int>(number - 256 + 144);
        if (number >= 512 && number < 656) return static_cast<int>(number - 512 + 146);
        if (number >= 768 && number < 832) return static_cast<int>(number - 768 + 290);
        return -1;
    }
    static constexpr int kIndexSlots = 354;
    // The first elements live in one table with the index (enough for a
    // request with its SDP), the rest in chunks.
    static constexpr size_t kFirstElements = 48;
    static constexpr size_t kPoolChunk = 32;
    struct Table {
        // An entry is the element of its number only while the message's
        // bit for it is set (m_present): an ended or cleared message
        // empties its index without touching it (its elements are cold).
        std::array<sip_ie*, kIndexSlots> byNumber{};
        std::array<sip_ie, kFirstElements> firstElements;
        // The element chunks past the first elements while the table is a
        // spare: the next message's elements cost no allocation either, and
        // an old entry never points to freed memory.
        std::vector<std::unique_ptr<sip_ie[]>> spareChunks;
    };
    // Takes a table (a spare when the thread has one) with its chunks.
    void TakeTable();
    // Taken with the first element and kept through Clear: a message that
    // stays empty (most of a dialog's) costs neither the allocation nor the
    // zeroing of its 5 KiB, and a message parsed again and again reuses it.
    // An ended message leaves it to the thread's spares (sip_thread_spares.h).
    std::unique_ptr<Table> m_table;
    std::vector<std::unique_ptr<sip_ie[]>> m_pool;
    size_t m_poolUsed = 0;
    // The pooled element at `position`, which must exist (so must m_table).
    sip_ie* PooledElement(size_t position) {
        if (position < kFirstElements) return &m_table->firstElements[position];
        position -= kFirstElements;
        return &m_pool[position / kPoolChunk][position % kPoolChunk];
    }
    size_t PoolCapacity() const { return kFirstElements + kPoolChunk * m_pool.size(); }
    sip_ie*& IndexEntry(int slot) { return m_table->byNumber[static_cast<size_t>(slot)]; }
    // Makes a free pooled or spare element the live one of `number`.
    void Activate(sip_ie& ie, uint32_t number) {
        ie.ClearValues();
        ie.m_number = number;
    }
    std::vector<sip_ie*> m_spare;  // removed elements for reuse
    // The order of the elements: a bit per index slot that holds a live
    // element (slots ascend with numbers), so a new element is entered
    // without moving others; the elements of other numbers, which only
    // the layers above use, in a list of ascending number.
    static constexpr size_t kIndexWords = (kIndexSlots + 63) / 64;
    std::array<uint64_t, kIndexWords> m_present{};
    bool Present(int slot) const {
        return ((m_present[static_cast<size_t>(slot) / 64] >> (slot % 64)) & 1) != 0;
    }
    uint32_t m_indexedCount = 0;
    std::vector<sip_ie*> m_unindexed;
};

// f may attach elements (not remove any): one that sorts after the
// current one is met too, as the index bits are read again after each call.
template <class F>
void sip_msg::ForEachInOrder(F&& f) const {
    size_t other = 0;
    for (size_t word = 0; word < kIndexWords; ++word) {
        for (uint64_t bits = m_present[word]; bits != 0;) {
            const auto bit = static_cast<unsigned>(std::countr_zero(bits));
            const sip_ie* ie = m_table->byNumber[word * 64 + bit];
            while (other < m_unindexed.size() && m_unindexed[other]->m_number < ie->m_number)
                f(m_unindexed[other++]);
            f(ie);
            bits = m_present[word] & ~((uint64_t{2} << bit) - 1);
        }
    }
    while (other < m_unindexed.size()) f(m_unindexed[other++]);
}

// One call of f in the loop, so f is inlined however large. f must not
// attach or remove elements of this message.
template <class F>
void sip_msg::ForEachElement(F&& f) const {
    size_t word = 0;
    uint64_t bits = m_present[0];
    size_t other = 0;
    while (true) {
        while (bits == 0 && word + 1 < kIndexWords) bits = m_present[++word];
        sip_ie* ie = nullptr;
        if (bits != 0) {
            ie = m_table->byNumber[word * 64 + static_cast<size_t>(std::countr_zero(bits))];
            bits &= bits - 1;
        } else if (other < m_unindexed.size()) {
            ie = m_unindexed[other++];
        } else {
            return;
        }
        f(ie);
    }
}

}  // namespace QZSIPAPI
