// The current incoming message of a call: the event handler makes each
// received request or response current before it calls the call control.
#include <string>

#include "sip/CQZSIPAPICC.h"
#include "sipstack/CQZSIPGroup.h"
#include "sipstack/QZSIPEvent.h"
#include "sipstack/sip_msg.h"

namespace QZSIPAPI {

void CQZSIPAPICC::SetIncomingMessage(uint32_t eventCode, std::unique_ptr<sip_msg> message,
                                     const char* sourceAddress, uint16_t sourcePort,
                                     bool record) {
    m_pIncomingMsg = std::move(message);
    m_bIncomingFieldsRead = false;
    SetRemoteIP(sourceAddress);
    SetRemotePort(sourcePort != 0 ? sourcePort : 5060);
    if (!m_pIncomingMsg) return;
    const sip_msg& msg = *m_pIncomingMsg;
    if (eventCode == QZ_EVENT_SIP_REQUEST) {
        m_nLastMsgCode = -static_cast<int32_t>(msg.GetMethodCode());
        m_szLastMsgText.assign(msg.IEValue(QZ_IE_SIP_REQUEST_LINE_METHOD));
    } else {
        m_nLastMsgCode = msg.GetStatusCode() & 0xFFF;
        m_szLastMsgText.assign(msg.IEValue(QZ_IE_SIP_RESPONSE_LINE_STATUS_STRING));
    }
    if (record) SetIdleCause(m_nLastMsgCode, m_szLastMsgText.c_str());
}

const InviteFields& CQZSIPAPICC::IncomingFields() {
    if (!m_bIncomingFieldsRead) {
        ReadInviteFields(*m_pIncomingMsg, m_IncomingFields);
        m_bIncomingFieldsRead = true;
    }
    return m_IncomingFields;
}

bool CQZSIPAPICC::TakeEventMessage(CQZSIPGroup* group, uint32_t eventCode, bool record) {
    if (group == nullptr) return false;
    // The call keeps the message, so the stack hands it over: every handler
    // that also reads the event's message reads it before the call takes it.
    sip_msg* taken = nullptr;
    char address[256] = {};
    int32_t addressSize = sizeof address;
    uint16_t port = 0;
    if (group->TakeEventMessage(&taken, address, &addressSize, &port) != 0 || taken == nullptr) {
        WriteLog(QZAPI::QZ_LOG_ERROR, "Error: Failed to get the incoming SIP message!");
        return false;
    }
    SetIncomingMessage(eventCode, std::unique_ptr<sip_msg>(taken), address, port, record);
    return true;
}

} // namespace QZSIPAPI
