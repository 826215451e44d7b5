/*
 * Sorts a NOTIFY by its Event package first and by its Content-Type second. Presence and dialog
 * packages look up the account index and go to the host reports object; a message summary goes to
 * the event line writer. Anything else, or a missing receiver, is dropped without a sign to the
 * caller.
 */
#include "sip/account_notify.h"

#include <string>

#include "base/ascii.h"
#include "sip/CQZSIPHostReports.h"
#include "sip/CQZSIPServer.h"
#include "sip/sip_uri_parts.h"
#include "sipstack/sip_defs.h"
#include "sipstack/sip_msg.h"
#include "telephony/CQZEventLineWriter.h"

namespace QZSIPAPI {

namespace {

constexpr size_t kBodyLimit = 2048;

// Makes an owned, terminated copy, which the c_str() calls below rely on; a view alone promises no
// terminator.
std::string Value(const sip_msg& message, uint32_t element) {
    return std::string(message.IEValue(element, 0));
}

} // namespace

void ReportAccountNotify(CQZSIPServer* server, const sip_msg& notify) {
    const std::string event = Value(notify, QZ_IE_SIP_EVENT);
    const std::string contentType = Value(notify, QZ_IE_SIP_CONTENT_TYPE);
    // The package name, without parameters (RFC 6665 8.2.1).
    const std::string package = event.substr(0, event.find(';'));
    if (QZAPI::EqualsNoCaseAscii(package, "presence") ||
        QZAPI::EqualsNoCaseAscii(package, "dialog")) {
        const SipUriParts to = SplitSipAddress(notify.IEValue(QZ_IE_SIP_TO));
        // Without a server the index is -1 and the report still goes out.
        const int32_t id = server != nullptr ? server->AccountIndexOfIdentity(to.host, to.user) : -1;
        if (CQZSIPHostReports* reports = GetSIPHostReports()) {
            const std::string body = Value(notify, QZ_IE_PIDF_BODY).substr(0, kBodyLimit);
            reports->OnRecvNotifyPresence(id, Value(notify, QZ_IE_SIP_SUBSCRIPTION_STATE).c_str(),
                                          contentType.c_str(), body.c_str());
        }
        return;
    }
    // Past the packages above, the media type alone decides;
    // "application/simple-message-summary;charset=utf-8" matches once its parameters are cut.
    if (QZAPI::EqualsNoCaseAscii(contentType.substr(0, contentType.find(';')),
                                 "application/simple-message-summary")) {
        if (QZAPI::CQZEventLineWriter* writer = QZAPI::GetActiveEventLineWriter())
            writer->SendEvent_NotifySMS(Value(notify, QZ_IE_SIMPLE_MSG_SUM_MSG_WAITING).c_str(),
                                        Value(notify, QZ_IE_SIMPLE_MSG_SUM_MSG_ACCOUNT).c_str(),
                                        Value(notify, QZ_IE_SIMPLE_MSG_SUM_VOICE_MSG).c_str());
    }
}

} // namespace QZSIPAPI
