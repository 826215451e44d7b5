// Element operations of sip_msg.

#include "sipstack/sip_msg.h"

#include <algorithm>
#include <cstring>

#include "sipstack/sip_helpers.h"
#include "sipstack/sip_text.h"

namespace QZSIPAPI {

namespace {

bool ValidIndex(int index) { return index >= 0 && index < QZ_SIP_IE_MAX_VALUES; }

constexpr uint32_t kViaElements[] = {
    QZ_IE_SIP_VIA_PROTOCOL, QZ_IE_SIP_VIA_ADDRESS,  QZ_IE_SIP_VIA_BRANCH, QZ_IE_SIP_VIA_PARAM,
    QZ_IE_SIP_VIA_RECEIVED, QZ_IE_SIP_VIA_MADDR,    QZ_IE_SIP_VIA_CID,    QZ_IE_SIP_VIA_ROUTE_TAG,
};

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

sip_msg::sip_msg() = default;
sip_msg::~sip_msg() = default;

size_t sip_msg::LowerBound(uint32_t number) const {
    auto it = std::lower_bound(
        m_elements.begin(), m_elements.end(), number,
        [](const std::unique_ptr<sip_ie>& ie, uint32_t n) { return ie->m_number < n; });
    return static_cast<size_t>(it - m_elements.begin());
}

sip_ie* sip_msg::FindIE(uint32_t number) const {
    number = SipCanonicalIE(number);
    const size_t pos = LowerBound(number);
    if (pos < m_elements.size() && m_elements[pos]->m_number == number)
        return m_elements[pos].get();
    return nullptr;
}

sip_ie* sip_msg::GetIEAt(int position) const {
    if (position < 0 || static_cast<size_t>(position) >= m_elements.size()) return nullptr;
    return m_elements[static_cast<size_t>(position)].get();
}

bool sip_msg::HasIEValue(uint32_t number, int index) const {
    if (!ValidIndex(index)) return false;
    const sip_ie* ie = FindIE(number);
    return ie && !ie->GetValue(index).empty();
}

int sip_msg::GetIECount(uint32_t number) const {
    const sip_ie* ie = FindIE(number);
    return ie ? ie->GetValueCount() : 0;
}

std::string_view sip_msg::IEValue(uint32_t number, int index) const {
    if (!ValidIndex(index)) return {};
    const sip_ie* ie = FindIE(number);
    return ie ? std::string_view(ie->GetValue(index)) : std::string_view();
}

std::string* sip_msg::ValueSlot(uint32_t number, int index) {
    const size_t pos = LowerBound(number);
    if (pos == m_elements.size() || m_elements[pos]->m_number != number)
        m_elements.insert(m_elements.begin() + static_cast<std::ptrdiff_t>(pos), NewElement(number));
    return &m_elements[pos]->ValueSlot(index);
}

int32_t sip_msg::AddIE(uint32_t number, int index, const char* text) {
    if (!text) return QZ_SIP_ERR_NULL_VALUE;
    return AddIE(number, index, std::string_view(text));
}

int32_t sip_msg::AddIE(uint32_t number, int index, std::string_view text) {
    number = SipCanonicalIE(number);
    // One search serves the test and the insertion: the parser adds every
    // value through here.
    const size_t pos = LowerBound(number);
    const bool found = pos < m_elements.size() && m_elements[pos]->m_number == number;
    if (found && ValidIndex(index) && !m_elements[pos]->GetValue(index).empty())
        return QZ_SIP_ERR_IE_EXISTS;
    text = siptext::Trim(text);
    // An index outside 0 to 19 stores nothing and says so.
    if (text.empty() || !ValidIndex(index)) return -1;
    if (!found)
        m_elements.insert(m_elements.begin() + static_cast<std::ptrdiff_t>(pos), NewElement(number));
    m_elements[pos]->ValueSlot(index).assign(text);
    return QZ_SIP_OK;
}

int32_t sip_msg::SetIE(uint32_t number, int index, const char* text) {
    if (!text) return QZ_SIP_ERR_NULL_VALUE;
    return SetIE(number, index, std::string_view(text));
}

int32_t sip_msg::SetIE(uint32_t number, int index, std::string_view text) {
    number = SipCanonicalIE(number);
    if (!HasIEValue(number, index)) return QZ_SIP_ERR_IE_MISSING;
    // Assign through a copy: the text may be a view of the value it replaces.
    std::string trimmed(siptext::Trim(text));
    FindIE(number)->ValueSlot(index) = std::move(trimmed);
    return QZ_SIP_OK;
}

int32_t sip_msg::PutIE(uint32_t number, int index, const char* text) {
    if (!text) return QZ_SIP_ERR_NULL_VALUE;
    return PutIE(number, index, std::string_view(text));
}

int32_t sip_msg::PutIE(uint32_t number, int index, std::string_view text) {
    return HasIEValue(number, index) ? SetIE(number, index, text) : AddIE(number, index, text);
}

int32_t sip_msg::DeleteIE(uint32_t number, int index) {
    number = SipCanonicalIE(number);
    if (!HasIEValue(number, index)) return QZ_SIP_ERR_IE_MISSING;
    if (index == 0) {
        RemoveAt(LowerBound(number));
    } else {
        FindIE(number)->ValueSlot(index).clear();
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
    // A copy, so that copying a message onto itself stays safe.
    const std::string value(other.IEValue(number, index));
    PutIE(number2, index2, std::string_view(value));
    return true;
}

void sip_msg::CopyViasFrom(const sip_msg& other) {
    const int vias = other.GetIECount(QZ_IE_SIP_VIA_ADDRESS);
    for (uint32_t number : kViaElements) {
        if (!other.FindIE(number)) continue;
        for (int i = 0; i < vias; ++i) {
            const std::string value(other.IEValue(number, i));
            PutIE(number, i, std::string_view(value));
        }
    }
    for (uint32_t number : kViaElements) {
        if (vias > 0) {
            DeleteIE(number, vias);
        } else if (FindIE(number)) {
            // No Via at all: the element goes, even when its first value is empty.
            RemoveAt(LowerBound(number));
        }
    }
}

void sip_msg::Copy(const sip_msg& other) {
    if (&other == this) return;
    Clear();
    // Values are copied as they stand, so bodies kept verbatim stay so.
    m_elements.reserve(other.m_elements.size());
    for (const auto& ie : other.m_elements) {
        auto copy = NewElement(ie->m_number);
        const int count = ie->GetValueCount();
        for (int i = 0; i < count; ++i) copy->ValueSlot(i) = ie->GetValue(i);
        m_elements.push_back(std::move(copy));
    }
    CopyViasFrom(other);
    m_srcAddr = other.m_srcAddr;
    m_srcPort = other.m_srcPort;
    m_dstAddr = other.m_dstAddr;
    m_dstPort = other.m_dstPort;
}

void sip_msg::CopyAuthTo(sip_msg& other) const { CopyCredentials(*this, other); }

void sip_msg::CopyAuthFrom(const sip_msg& other) { CopyCredentials(other, *this); }

// Removed elements are kept, emptied, for the next parse into this message:
// the stack parses every received text into the same message, so a parse
// then costs no allocation. The pool never exceeds the message's own peak.
std::unique_ptr<sip_ie> sip_msg::NewElement(uint32_t number) {
    if (m_spare.empty()) return std::make_unique<sip_ie>(number);
    std::unique_ptr<sip_ie> ie = std::move(m_spare.back());
    m_spare.pop_back();
    ie->m_number = number;
    return ie;
}

void sip_msg::Recycle(std::unique_ptr<sip_ie> ie) {
    ie->ClearValues();
    m_spare.push_back(std::move(ie));
}

void sip_msg::RemoveAt(size_t pos) {
    Recycle(std::move(m_elements[pos]));
    m_elements.erase(m_elements.begin() + static_cast<std::ptrdiff_t>(pos));
}

void sip_msg::Clear() {
    for (auto& ie : m_elements) Recycle(std::move(ie));
    m_elements.clear();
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
    std::string& value = *ValueSlot(number, 0);
    value.append(line);
    value.append("\r\n");
}

uint32_t sip_msg::GetTypeCode() const {
    if (m_elements.empty()) return 0;
    const sip_ie& first = *m_elements.front();
    if (first.m_number == QZ_IE_SIP_REQUEST_LINE_METHOD)
        return SipMethodCode(first.GetValue(0)) | QZ_SIP_TYPE_REQUEST;
    if (first.m_number == QZ_IE_SIP_RESPONSE_LINE_PROTVERSION) {
        uint64_t status = 0;
        if (!siptext::ParseUnsigned(IEValue(QZ_IE_SIP_RESPONSE_LINE_STATUS_CODE), 999, status))
            status = 0;
        return static_cast<uint32_t>(status) | QZ_SIP_TYPE_RESPONSE;
    }
    return 0;
}

uint32_t sip_msg::GetMethodCode() const {
    const uint32_t type = GetTypeCode();
    return SipTypeIsRequest(type) ? type >> 24 : 0;
}

int sip_msg::GetStatusCode() const {
    const uint32_t type = GetTypeCode();
    return SipTypeIsResponse(type) ? static_cast<int>(type & 0xFFF) : 0;
}

}  // namespace QZSIPAPI
