/*
 * Takes a REGISTER through a chain of checks, each of which answers and returns on failure:
 * addresses, site, expiry, credentials, nonce and realm, and last the site's own verification. The
 * To header picks the site, the realm and the kind of the first challenge, while the binding goes
 * by the user in the credentials. Nothing is kept here between requests; what links a challenge to
 * its answer is the nonce, checked with the site's key.
 */
#include "sip/proxy_registrar.h"

#include <memory>

#include "base/ascii.h"
#include "base/log.h"
#include "sip/CQZSIPProxySite.h"
#include "sip/CQZSIPServer.h"
#include "sip/proxy_contact.h"
#include "sip/proxy_digest_credentials.h"
#include "sip/sip_uri_parts.h"
#include "sipstack/CQZSIPGroup.h"
#include "sipstack/sip_msg.h"

namespace QZSIPAPI {

using QZAPI::QZ_LOG_DETAIL;
using QZAPI::QZ_LOG_INFO;
using QZAPI::WriteLog;

namespace {

void Answer(CQZSIPGroup* group, const sip_msg& request, uint32_t id, const char* status,
            const char* reason) {
    group->SendResponse(const_cast<sip_msg*>(&request), id, status, reason);
}

// 200 with the binding as granted: the Contact carries the granted expiry
// in place of the one asked for, so the agent refreshes in time. Without a
// binding to show, a 200 without Contact.
void AnswerOK(CQZSIPGroup* group, const sip_msg& request, uint32_t id, const std::string& contact,
              int32_t expires) {
    if (contact.empty() || contact == "*") {
        Answer(group, request, id, "200", "OK");
        return;
    }
    // The granted Contact is put into a copy, since the request is const and its own Contact must
    // stay as received.
    sip_msg shown;
    shown.Copy(request);
    shown.PutIE(QZ_IE_SIP_CONTACT, 0, CutExpiresParam(contact));
    group->SIP_SendRegisterOK(&shown, id, expires, 1);
}

void Challenge(CQZSIPProxySite& site, CQZSIPGroup* group, const sip_msg& request, uint32_t id,
               bool www, const std::string& realm, int64_t now) {
    if (www) {
        site.SendUnauthorized(group, request, id, realm, now);
    } else {
        site.SendProxyAuthenticationRequired(group, request, id, realm, now);
    }
}

} // namespace

void ServeRegister(CQZSIPServer& server, CQZSIPGroup* group, const sip_msg& request,
                   uint32_t id, const std::string& sourceAddress, uint16_t sourcePort) {
    // Without a group there is nothing to send an answer through, so the request is dropped.
    if (group == nullptr) return;
    if (!request.HasIEValue(QZ_IE_SIP_FROM, 0) || !request.HasIEValue(QZ_IE_SIP_TO, 0)) {
        Answer(group, request, id, "400", "Bad Request");
        return;
    }
    const SipUriParts to = SplitSipAddress(request.IEValue(QZ_IE_SIP_TO));
    if (to.user.empty() || to.host.empty()) {
        Answer(group, request, id, "400", "Bad Request");
        return;
    }
    CQZSIPProxySite* site = server.FindProxySiteByDomain(to.host);
    if (site == nullptr) {
        Answer(group, request, id, "406", "Not Acceptable");
        return;
    }
    const int32_t expires = CQZSIPProxySite::GetRegisterExpires(request);
    // -1 has to be tested before the other negative values, because it gets 406 and they get 400.
    // Zero passes both tests and goes on to the site.
    if (expires == -1) {
        Answer(group, request, id, "406", "Not Acceptable");
        return;
    }
    if (expires < 0) {
        Answer(group, request, id, "400", "Bad Request");
        return;
    }
    // Read once, so that the nonce check, the verification and a new challenge all judge the
    // request by the same second.
    const int64_t now = server.Now();
    const int32_t maxExpires = server.GetSettings().proxyMaxUserRegExpire;
    const DigestCredentials credentials = ReadDigestCredentials(request);
    const ProxyUserInfo user = site->GetUserInfo(to.user);
    const std::string contact = FirstContact(request.IEValue(QZ_IE_SIP_CONTACT));

    // Incomplete credentials count as none: the request is accepted or challenged here and never
    // reaches Verify_Register. A user with QZ_PROXY_AUTH_NONE who does send complete credentials
    // skips this branch and is checked like the others.
    if (!credentials.Complete()) {
        if (user.found && user.authType == QZ_PROXY_AUTH_NONE) {
            // The host lets this user in unchallenged; nothing is recorded.
            WriteLog(QZ_LOG_INFO, "Registrar: user %s accepted without a challenge",
                     to.user.c_str());
            AnswerOK(group, request, id, contact, maxExpires);
            return;
        }
        // An unknown user is challenged too, in the proxy form, instead of being told that the
        // name does not exist.
        Challenge(*site, group, request, id, user.found && user.authType == QZ_PROXY_AUTH_401,
                  to.host, now);
        return;
    }
    // From here on a new challenge repeats the kind the client answered, not the kind in the
    // user's record.
    const bool www = !credentials.proxyKind;
    // The nonce must be ours, for this realm, and young; the realm the
    // answer was computed for must be the one challenged.
    if (!site->GetNonceKey().IsFresh(credentials.nonce, to.host, now) ||
        !QZAPI::EqualsNoCaseAscii(credentials.realm, to.host)) {
        Challenge(*site, group, request, id, www, to.host, now);
        return;
    }
    // The digest response is replaced by a constant, which keeps its place in the format.
    // Arguments and "%s" must stay in step.
    WriteLog(QZ_LOG_DETAIL,
             "type:%s, username:%s, realm:%s, nonce:%s, uri:%s, algorithm:%s, opaque:%s, "
             "response:%s, cnonce:%s, nc:%s, qop:%s",
             www ? "WWW" : "Proxy", credentials.user.c_str(), credentials.realm.c_str(),
             credentials.nonce.c_str(), credentials.uri.c_str(), credentials.algorithm.c_str(),
             credentials.opaque.c_str(), "***", credentials.cnonce.c_str(),
             credentials.nc.c_str(), credentials.qop.c_str());
    // The binding is the credentials' own user's, whichever To the request
    // names: a request proves and binds only its own user.
    int32_t granted = 0;
    // Each case returns, so a new verdict needs a case of its own or the request goes unanswered.
    switch (site->Verify_Register(credentials, request, sourceAddress, sourcePort, now,
                                  maxExpires, &granted)) {
    case RegisterVerdict::kRecorded:
        // With nothing granted the Contact is left empty, and AnswerOK then sends a bare 200.
        AnswerOK(group, request, id, granted > 0 ? contact : std::string(), granted);
        return;
    case RegisterVerdict::kUnchanged: {
        // Read again because the earlier lookup was for the To user and came before the
        // verification. The answer shows the contact on record, not the one in this request.
        const ProxyUserInfo bound = site->GetUserInfo(credentials.user);
        AnswerOK(group, request, id, granted > 0 ? bound.contact : std::string(), granted);
        return;
    }
    case RegisterVerdict::kBadCredentials:
        Challenge(*site, group, request, id, www, to.host, now);
        return;
    case RegisterVerdict::kBadRequest:
        Answer(group, request, id, "400", "Bad Request");
        return;
    }
}

} // namespace QZSIPAPI
