// Element operations of sip_msg.

#include "sipstack/sip_msg.h"

#include <algorithm>
#include <utility>
#include <cstring>

#include "sipstack/sip_helpers.h"
#include "sipstack/sip_text.h"
#include "sipstack/sip_thread_spares.h"

namespace QZSIPAPI {

namespace {

constexpr uint32_t kViaElements[] = {
    QZ_IE_SIP_VIA_PROTOCOL, QZ_IE_SIP_VIA_ADDRESS,  QZ_IE_SIP_VIA_BRANCH, QZ_IE_SIP_VIA_PARAM,
    QZ_IE_SIP_VIA_RECEIVED, QZ_IE_SIP_VIA_MADDR,    QZ_IE_SIP_VIA_CID,    QZ_IE_SIP_VIA_ROUTE_TAG,
};

constexpr bool IsViaElement(uint32_t number) {
    return (number >= QZ_IE_SIP_VIA_PROTOCOL && number <= QZ_IE_SIP_VIA_MADDR) ||
           number == QZ_IE_SIP_VIA_CID || number == QZ_IE_SIP_VIA_ROUTE_TAG;
}

// Credentials copied by CopyAuthTo: scheme first, passwords never.
constexpr uint32_t kWwwCredentials[] = {113, 114, 115, 116, 117, 118, 119, 121, 123, 124, 125};
constexpr uint32_t kProxyCredentials[] = {81, 82, 83, 84, 85, 86, 87, 89, 91, 92, 93};

void CopyCredentials(const sip_msg& from, sip_msg& to) {
    if (from.HasIEValue(QZ_IE_SIP_WWW_AUTH_RESP_TYPE, 0)) {
        for (uint32_t n : kWwwCredentials) to.CopyIEFrom(from, n, 0);
    } else if (from.HasIEValue(QZ_IE_SIP_PROXY_AUTH_RESP_TYPE, 0)) {
        for (uint32_t n : kProxyCredentials) to.CopyIEFrom(from, n, 0);
    }
}

}  // namespace

namespace {
// Calls start and end in bursts: enough for the messages of some dozens.
constexpr size_t kSpareTables = 128;
}  // namespace

sip_msg::sip_msg() = default;

// The index goes back as it stands: no entry counts without its bit, so
// the next message takes it without zeroing.
sip_msg::~sip_msg() {
    if (!m_table) return;
    m_table->spareChunks = std::move(m_pool);
    sip_thread_spares<std::unique_ptr<Table>, kSpareTables>::Give(m_table);
}

void sip_msg::TakeTable() {
    m_table = sip_thread_spares<std::unique_ptr<Table>, kSpareTables>::Take();
    if (!m_table) m_table = std::make_unique<Table>();
    // No element before the table, so the pool is empty.
    m_pool = std::move(m_table->spareChunks);
    m_table->spareChunks.clear();
}


namespace {

std::vector<sip_ie*>::const_iterator LowerBound(const std::vector<sip_ie*>& list,
                                                uint32_t number) {
    return std::lower_bound(list.begin(), list.end(), number,
                            [](const sip_ie* ie, uint32_t n) { return ie->m_number < n; });
}

}  // namespace

void sip_msg::StoreLaterValue(sip_ie& ie, int index, std::string_view owned) {
    if (ie.m_rest == nullptr) ie.m_rest = m_store.KeepViews(QZ_SIP_IE_MAX_VALUES - 1);
    ie.m_rest[index - 1] = owned;
}

// The common case costs no call: a free pooled element of an indexed
// number, entered in the index and its order bit; no element moves,
// whatever order the elements come in.
inline sip_ie& sip_msg::AttachElement(uint32_t number) {
    const int slot = IndexSlot(number);
    if (slot < 0 || !m_table || !m_spare.empty() || m_poolUsed == PoolCapacity())
        return AttachElementSlowly(number);
    sip_ie* ie = PooledElement(m_poolUsed++);
    Activate(*ie, number);
    Index(slot, ie);
    return *ie;
}

sip_ie& sip_msg::AttachElementSlowly(uint32_t number) {
    sip_ie* ie = NewElement(number);
    if (const int slot = IndexSlot(number); slot >= 0) {
        Index(slot, ie);
    } else if (m_unindexed.empty() || m_unindexed.back()->m_number < number) {
        m_unindexed.push_back(ie);
    } else {
        m_unindexed.insert(LowerBound(m_unindexed, number), ie);
    }
    return *ie;
}

sip_ie& sip_msg::ElementOf(uint32_t number) {
    if (sip_ie* ie = FindIE(number)) return *ie;
    return AttachElement(number);
}

// Values set again and again (a stored message updated for each resend)
// leave their old copies in the store: past a size, the live values move
// to a fresh store when the old one is mostly waste.
void sip_msg::CompactIfWasteful() {
    if (m_store.Capacity() < kCompactAbove) return;
    size_t live = 0;
    ForEachElement([&](const sip_ie* ie) {
        if (ie->m_rest != nullptr) live += (QZ_SIP_IE_MAX_VALUES - 1) * sizeof(std::string_view);
        for (int i = 0; i < ie->m_used; ++i)
            if (!InParsedText(ie->GetValue(i))) live += ie->GetValue(i).size();
    });
    if (m_store.Capacity() < 4 * live) return;
    sip_value_store fresh;
    auto move = [&](std::string_view v) { return InParsedText(v) ? v : fresh.Keep(v); };
    ForEachElement([&](sip_ie* ie) {
        ie->m_first = move(ie->m_first);
        if (ie->m_rest == nullptr) return;
        std::string_view* rest = fresh.KeepViews(QZ_SIP_IE_MAX_VALUES - 1);
        for (int i = 1; i < ie->m_used; ++i) rest[i - 1] = move(ie->m_rest[i - 1]);
        ie->m_rest = rest;
    });
    m_store = std::move(fresh);
}

sip_ie* sip_msg::FindSorted(uint32_t number) const {
    const auto it = LowerBound(m_unindexed, number);
    return it != m_unindexed.end() && (*it)->m_number == number ? *it : nullptr;
}

sip_ie* sip_msg::GetIEAt(int position) const {
    if (position < 0 || position >= GetIEListSize()) return nullptr;
    const sip_ie* found = nullptr;
    int at = 0;
    ForEachInOrder([&](const sip_ie* ie) {
        if (at++ == position) found = ie;
    });
    return const_cast<sip_ie*>(found);
}

int32_t sip_msg::AddIE(uint32_t number, int index, const char* text) {
    if (!text) return QZ_SIP_ERR_NULL_VALUE;
    return AddIE(number, index, std::string_view(text));
}

int32_t sip_msg::AddIE(uint32_t number, int index, std::string_view text) {
    // An index outside 0 to 19 stores nothing and says so.
    if (!ValidIndex(index)) return -1;
    number = SipCanonicalIE(number);
    sip_ie* ie = FindIE(number);
    if (ie && !ie->GetValue(index).empty()) return QZ_SIP_ERR_IE_EXISTS;
    return AddValue(ie, number, index, text);
}

inline int32_t sip_msg::AddValue(sip_ie* ie, uint32_t number, int index, std::string_view text) {
    text = siptext::Trim(text);
    if (text.empty()) return -1;
    StoreValue(ie ? *ie : AttachElement(number), index, Own(text));
    if (m_store.Capacity() >= kCompactAbove) CompactIfWasteful();
    return QZ_SIP_OK;
}

// The old value's bytes stay where they are, so the text may be a view of
// the value it replaces.
inline void sip_msg::ReplaceValue(sip_ie& ie, int index, std::string_view text) {
    StoreValue(ie, index, Own(siptext::Trim(text)));
    if (m_store.Capacity() >= kCompactAbove) CompactIfWasteful();
}

int32_t sip_msg::SetIE(uint32_t number, int index, const char* text) {
    if (!text) return QZ_SIP_ERR_NULL_VALUE;
    return SetIE(number, index, std::string_view(text));
}

int32_t sip_msg::SetIE(uint32_t number, int index, std::string_view text) {
    if (!ValidIndex(index)) return QZ_SIP_ERR_IE_MISSING;
    sip_ie* ie = FindIE(number);
    if (!ie || ie->GetValue(index).empty()) return QZ_SIP_ERR_IE_MISSING;
    ReplaceValue(*ie, index, text);
    return QZ_SIP_OK;
}

int32_t sip_msg::PutIE(uint32_t number, int index, const char* text) {
    if (!text) return QZ_SIP_ERR_NULL_VALUE;
    return PutIE(number, index, std::string_view(text));
}

// One look-up for SetIE or AddIE, whichever applies.
int32_t sip_msg::PutIE(uint32_t number, int index, std::string_view text) {
    if (!ValidIndex(index)) return -1;
    number = SipCanonicalIE(number);
    sip_ie* ie = FindIE(number);
    if (!ie || ie->GetValue(index).empty()) return AddValue(ie, number, index, text);
    ReplaceValue(*ie, index, text);
    return QZ_SIP_OK;
}

int32_t sip_msg::DeleteIE(uint32_t number, int index) {
    number = SipCanonicalIE(number);
    if (!HasIEValue(number, index)) return QZ_SIP_ERR_IE_MISSING;
    if (index == 0) {
        RemoveElement(number);
    } else {
        StoreValue(*FindIE(number), index, {});
    }
    return QZ_SIP_OK;
}

int32_t sip_msg::GetIE(uint32_t number, int index, char* buffer, int32_t* length) const {
    if (!buffer || !length) return QZ_SIP_ERR_NULL_VALUE;
    if (!HasIEValue(number, index)) return QZ_SIP_ERR_IE_MISSING;
    const std::string_view value = IEValue(number, index);
    if (*length > 0 && value.size() < static_cast<size_t>(*length)) {
        std::memcpy(buffer, value.data(), value.size());
        buffer[value.size()] = '\0';
        return QZ_SIP_OK;
    }
    *length = static_cast<int32_t>(value.size() + 1);
    return QZ_SIP_ERR_BUFFER_TOO_SMALL;
}

bool sip_msg::CopyIEFrom(const sip_msg& other, uint32_t number, int index) {
    return CopyIEFromAs(other, number, index, number, index);
}

bool sip_msg::CopyIEFromAs(const sip_msg& other, uint32_t number, int index, uint32_t number2,
                           int index2) {
    if (!other.HasIEValue(number, index)) return false;
    // Stored values never move before a Clear, so a message may copy its own.
    PutIE(number2, index2, other.IEValue(number, index));
    return true;
}

// Each Via element in one pass: as PutIE of the other's values of the
// Vias (trimmed; an empty one empties ours) where the other has the
// element, then the value just past the Vias emptied.
void sip_msg::CopyViasFrom(const sip_msg& other) {
    const int vias = other.GetIECount(QZ_IE_SIP_VIA_ADDRESS);
    for (uint32_t number : kViaElements) {
        sip_ie* ie = FindIE(number);
        if (vias == 0) {
            // No Via at all: the element goes, even when its first value is empty.
            if (ie) RemoveElement(number);
            continue;
        }
        if (const sip_ie* from = other.FindIE(number)) {
            for (int i = 0; i < vias; ++i) {
                const std::string_view value = siptext::Trim(from->GetValue(i));
                if (!value.empty()) {
                    if (!ie) ie = &AttachElement(number);
                    StoreValue(*ie, i, Own(value));
                } else if (ie && !ie->GetValue(i).empty()) {
                    StoreValue(*ie, i, {});
                }
            }
        }
        if (ie && !ie->GetValue(vias).empty()) StoreValue(*ie, vias, {});
    }
    if (m_store.Capacity() >= kCompactAbove) CompactIfWasteful();
}

// One pass over the other's elements (a new element moves none). The
// result is that of copying every element's leading values as they stand
// and then the Vias as CopyViasFrom gives them: for each Via element the
// values of the Vias (trimmed), the one just past them emptied, or no Via
// element at all when there is no Via.
void sip_msg::Copy(const sip_msg& other) {
    if (&other == this) return;
    Clear();
    if (other.GetIEListSize() == 0) {
        SetAddresses(other.m_srcAddr, other.m_srcPort, other.m_dstAddr, other.m_dstPort);
        return;
    }
    if (!m_table) TakeTable();
    // The other's parsed text and its one value block are copied whole when
    // they are not large: a value in one of them is then found in the copy
    // at its offset, and only other values are kept one by one.
    struct Moved {
        std::string_view from;
        const char* to = nullptr;
    };
    auto moveWhole = [this](std::string_view region) {
        return region.empty() || region.size() > kCopyWholeUpTo
                   ? Moved{}
                   : Moved{region, m_store.Keep(region).data()};
    };
    const Moved moved[] = {moveWhole(other.m_text), moveWhole(other.m_store.OneBlockKept())};
    auto keep = [&](std::string_view value) {
        const auto at = reinterpret_cast<uintptr_t>(value.data());
        for (const Moved& m : moved) {
            const auto begin = reinterpret_cast<uintptr_t>(m.from.data());
            if (m.to && at >= begin && at - begin + value.size() <= m.from.size())
                return std::string_view(m.to + (at - begin), value.size());
        }
        return m_store.Keep(value);
    };
    const int vias = other.GetIECount(QZ_IE_SIP_VIA_ADDRESS);
    other.ForEachElement([&](const sip_ie* ie) {
        const bool via = IsViaElement(ie->m_number);
        if (via && vias == 0) return;
        sip_ie& copy = AttachElement(ie->m_number);
        const int count = ie->GetValueCount();
        // Values are copied as they stand, so bodies kept verbatim stay so.
        if (!via) {
            for (int i = 0; i < count; ++i) StoreValue(copy, i, keep(ie->GetValue(i)));
            return;
        }
        for (int i = 0; i < vias; ++i)
            if (const auto v = siptext::Trim(ie->GetValue(i)); !v.empty())
                StoreValue(copy, i, keep(v));
        for (int i = vias + 1; i < count; ++i) StoreValue(copy, i, keep(ie->GetValue(i)));
    });
    SetAddresses(other.m_srcAddr, other.m_srcPort, other.m_dstAddr, other.m_dstPort);
}

void sip_msg::CopyAuthTo(sip_msg& other) const { CopyCredentials(*this, other); }

void sip_msg::CopyAuthFrom(const sip_msg& other) { CopyCredentials(other, *this); }

// Elements come from pools of this message and are never freed before it:
// the stack parses every received text into the same message, so a parse
// then costs no allocation, and a new message one per 32 elements past
// the first 48, which come with the index on the first element.
sip_ie* sip_msg::NewElement(uint32_t number) {
    if (!m_table) TakeTable();
    sip_ie* ie = nullptr;
    if (!m_spare.empty()) {
        ie = m_spare.back();
        m_spare.pop_back();
    } else {
        if (m_poolUsed == PoolCapacity()) m_pool.push_back(std::make_unique<sip_ie[]>(kPoolChunk));
        ie = PooledElement(m_poolUsed++);
    }
    Activate(*ie, number);
    return ie;
}

void sip_msg::RemoveElement(uint32_t number) {
    sip_ie* ie = nullptr;
    if (const int slot = IndexSlot(number); slot >= 0) {
        ie = IndexEntry(slot);
        IndexEntry(slot) = nullptr;
        m_present[static_cast<size_t>(slot) / 64] &= ~(uint64_t{1} << (slot % 64));
        --m_indexedCount;
    } else {
        const auto it = LowerBound(m_unindexed, number);
        ie = *it;
        m_unindexed.erase(it);
    }
    ie->ClearValues();
    m_spare.push_back(ie);
    // The type changes when the first element goes, or the status code.
    if (number <= kLastStartLineElement &&
        (number == QZ_IE_SIP_RESPONSE_LINE_STATUS_CODE ||
         (m_present[0] & ((uint64_t{1} << number) - 1)) == 0))
        UpdateTypeCode();
}

void sip_msg::Clear() {
    m_present.fill(0);
    m_indexedCount = 0;
    m_unindexed.clear();
    m_spare.clear();
    m_poolUsed = 0;
    m_store.Reset();
    m_text.clear();
    m_typeCode = 0;
    SetAddresses(0, 0, 0, 0);
}

void sip_msg::SetAddresses(uint32_t srcAddr, uint16_t srcPort, uint32_t dstAddr,
                           uint16_t dstPort) {
    m_srcAddr = srcAddr;
    m_srcPort = srcPort;
    m_dstAddr = dstAddr;
    m_dstPort = dstPort;
}

void sip_msg::AppendBodyLine(uint32_t number, std::string_view line) {
    sip_ie& ie = ElementOf(number);
    std::string_view value = ie.GetValue(0);
    if (InParsedText(value)) value = m_store.Keep(value);
    StoreValue(ie, 0, m_store.Append(m_store.Append(value, line), "\r\n"));
}

// Numbers below 64 have the first bits: an element of another number
// comes first only when none of them is there, and then there is no type.
void sip_msg::UpdateTypeCode() {
    m_typeCode = 0;
    if (m_present[0] == 0) return;
    const auto first = static_cast<uint32_t>(std::countr_zero(m_present[0]));
    if (first == QZ_IE_SIP_REQUEST_LINE_METHOD) {
        m_typeCode = SipMethodCode(IEValue(first)) | QZ_SIP_TYPE_REQUEST;
    } else if (first == QZ_IE_SIP_RESPONSE_LINE_PROTVERSION) {
        uint64_t status = 0;
        if (!siptext::ParseUnsigned(IEValue(QZ_IE_SIP_RESPONSE_LINE_STATUS_CODE), 999, status))
            status = 0;
        m_typeCode = static_cast<uint32_t>(status) | QZ_SIP_TYPE_RESPONSE;
    }
}

}  // namespace QZSIPAPI
