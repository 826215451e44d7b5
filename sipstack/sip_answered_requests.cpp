#include "sipstack/sip_answered_requests.h"

#include "sipstack/sip_defs.h"
#include "sipstack/sip_dialog_fields.h"
#include "sipstack/sip_msg.h"

namespace QZSIPAPI {

std::string sip_answered_requests::KeyOf(std::string_view callId, const sip_msg& request) {
    std::string key;
    for (const std::string_view part :
         {callId, request.IEValue(QZ_IE_SIP_FROM_TAG), request.IEValue(QZ_IE_SIP_VIA_BRANCH, 0),
          request.IEValue(QZ_IE_SIP_CSEQ_NUMBER), request.IEValue(QZ_IE_SIP_REQUEST_LINE_METHOD)}) {
        key.append(part);
        key.push_back('\n');  // no part holds a line break
    }
    return key;
}

void sip_answered_requests::Remember(const sip_msg& request, std::string answer, uint32_t addr,
                                     uint16_t port, int64_t now) {
    if (request.GetMethodCode() == 0 || request.IsInvite() || request.IsAck()) return;
    if (answer.empty() || addr == 0 || port == 0) return;
    std::string key = KeyOf(SipFullCallId(request), request);
    if (m_byKey.count(key)) return;  // the first answer is the one repeated
    if (m_order.size() >= kMaxEntries) DropOldest();
    m_byKey.emplace(key, m_frontNumber + m_order.size());
    m_order.push_back({std::move(key), now + kLifetimeSeconds, {std::move(answer), addr, port}});
}

const sip_answered_requests::Answer* sip_answered_requests::Match(const std::string& callId,
                                                                  const sip_msg& request) const {
    if (m_byKey.empty() || request.IsInvite() || request.IsAck()) return nullptr;
    const auto slot = m_byKey.find(KeyOf(callId, request));
    return slot == m_byKey.end() ? nullptr : &m_order[slot->second - m_frontNumber].answer;
}

void sip_answered_requests::Expire(int64_t now) {
    while (!m_order.empty() && m_order.front().expires <= now) DropOldest();
}

void sip_answered_requests::Clear() {
    m_order.clear();
    m_byKey.clear();
}

void sip_answered_requests::DropOldest() {
    m_byKey.erase(m_order.front().key);
    m_order.pop_front();
    ++m_frontNumber;
}

}  // namespace QZSIPAPI
