#pragma once
// An account's answer to a digest challenge (RFC 3261 22.2, RFC 2617) for
// its REGISTER, SUBSCRIBE and MESSAGE requests.
#include <string>
#include <string_view>

namespace QZSIPAPI {

class sip_msg;

struct qz_sip_user_reg_profile;

// Adds the credentials that answer the challenge's WWW-Authenticate (as
// Authorization) or, without one, its Proxy-Authenticate (as
// Proxy-Authorization), with `uri` as the digest URI. A challenge with no
// Digest challenge adds nothing and is answered as it stands (true); a qop
// list without "auth" is logged and false.
bool AddAccountCredentials(const qz_sip_user_reg_profile& account, const sip_msg& challenge,
                           const std::string& uri, sip_msg& request);

// The realm of the challenge's Digest challenge (WWW-Authenticate first);
// empty without one.
std::string_view ChallengeRealm(const sip_msg& challenge);

// True when the challenge's realm names the account's domain or proxy host
// (without regard to case), or when it holds no Digest challenge. A request
// that went to someone else must not hand them a digest of the account's
// password.
bool ChallengeIsAccounts(const qz_sip_user_reg_profile& account, const sip_msg& challenge);

// The From tag, Call-ID and Call-ID host of the challenge, into the request
// that answers it.
void CopyChallengeIdentity(const sip_msg& challenge, sip_msg& request);

// The challenge's CSeq number plus one; `fallback` when it has none.
int32_t CSeqAfter(const sip_msg& challenge, int32_t fallback);

} // namespace QZSIPAPI
