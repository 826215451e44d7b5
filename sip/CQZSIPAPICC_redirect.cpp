// Redirect of an offered call: a 3xx final answer whose Contact names
// where the caller should try next (RFC 3261 section 21.3).
#include <cstdlib>
#include <string>

#include "sip/CQZSIPAPICC.h"
#include "sip/sip_invite_fields.h"
#include "sipstack/sip_msg.h"

namespace QZSIPAPI {

namespace {

bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// A redirect code is a decimal 300 to 399; anything else is not a redirect.
int32_t RedirectCodeOf(const char* codeText) {
    if (codeText == nullptr || *codeText == '\0') return 0;
    char* end = nullptr;
    const long code = std::strtol(codeText, &end, 10);
    if (*end != '\0' || code < 300 || code > 399) return 0;
    return static_cast<int32_t>(code);
}

bool HasOnlyHeaderSafeChars(const std::string& text) {
    for (const unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

} // namespace

// The Contact of a redirect: "<sip:...>" as given, "sip:" or "sips:" only
// wrapped, and "user@host" taken as a sip URI. Empty when the target cannot
// stand in a header field.
std::string RedirectContactOf(const char* target) {
    const std::string t = target != nullptr ? target : "";
    if (t.empty() || !HasOnlyHeaderSafeChars(t)) return std::string();
    if (StartsWith(t, "<sip:") || StartsWith(t, "<sips:")) {
        return t.back() == '>' ? t : std::string();
    }
    if (t.find_first_of("<> ") != std::string::npos) return std::string();
    if (StartsWith(t, "sip:") || StartsWith(t, "sips:")) return "<" + t + ">";
    return "<sip:" + t + ">";
}

int32_t CQZSIPAPICC::RedirectCall(const char* target, const char* codeText, const char* text) {
    QZAPI::CMutexLock lock(GetChannelMutex());
    if (m_nSIPState != QZ_SIPCC_TRYING_SENT && m_nSIPState != QZ_SIPCC_RINGING_SENT) return 0;
    if (!m_pIncomingMsg) return 0;
    const int32_t code = RedirectCodeOf(codeText);
    const std::string contact = RedirectContactOf(target);
    const std::string reason = text != nullptr && *text != '\0' ? text : "Moved Temporarily";
    if (code == 0 || contact.empty() || !HasOnlyHeaderSafeChars(reason)) {
        WriteLog(QZAPI::QZ_LOG_ERROR, "Error: Cannot redirect a call to this target. ID:%d",
                 GetConnectionId());
        return 0;
    }
    const InviteFields& f = IncomingFields();
    if (!SendSIPResponse(*m_pIncomingMsg, code, reason.c_str(), f.via, f.callId, f.to, f.from,
                         contact, false, QZ_SDP_SENDRECV)
             .ok()) {
        ResetCallInfo();
        return 0;
    }
    SetSIPState(QZ_SIPCC_FINAL_SENT);
    WriteLog(QZAPI::QZ_LOG_DETAIL, "Redirected a call to %s  ID:%d", contact.c_str(),
             GetConnectionId());
    return 1;
}

} // namespace QZSIPAPI
