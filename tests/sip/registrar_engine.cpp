/*
 * Runs the SIP engine in the test's own process and plays the phone against it over a UDP socket.
 * Register writes a request, Answer turns a challenge into its credentials line, and
 * RegisterWithPassword joins the two with Send and NextResponse. Requests that arrive while a
 * response is awaited are kept for NextRequest. The server is made by a factory that swaps in a
 * clock read from two process-wide atomics, and the recorder keeps the server's callbacks under a
 * mutex until the test asks for them.
 */
#include "registrar_engine.h"

#include <chrono>
#include <ctime>
#include <thread>

#include "base/digest.h"
#include "sip/CQZSIPServer.h"
#include "sip/sip_object_factory.h"

namespace qztest {

using namespace QZSIPAPI;

namespace {

// Process-wide because the server is created inside a lambda that captures nothing and has no way
// back to its RegistrarEngine. Two engines alive at once would therefore share one clock.
std::atomic<int64_t> g_clockShift{0};
std::atomic<int64_t> g_frozenAt{0}; // 0: the clock runs

// The SIP server with a clock the test moves.
class ClockedSIPServer : public CQZSIPServer {
  protected:
    // The shift is added to a frozen clock as well as to a running one: frozen at 1000 with a
    // shift of 6 this gives 1006, and taking the shift back gives 1000 again.
    int64_t CurrentSecond() const override {
        const int64_t frozen = g_frozenAt.load();
        const int64_t base = frozen != 0 ? frozen : static_cast<int64_t>(std::time(nullptr));
        return base + g_clockShift.load();
    }
};

// A name counts only at the start of a parameter, so asking for nonce passes over cnonce="x",
// where the hit follows a 'c'. A missing parameter and an empty one both give an empty string.
std::string Param(const std::string& header, const std::string& name) {
    size_t at = 0;
    while ((at = header.find(name + "=", at)) != std::string::npos) {
        if (at == 0 || header[at - 1] == ' ' || header[at - 1] == ',') break;
        at += name.size();
    }
    if (at == std::string::npos) return {};
    size_t start = at + name.size() + 1;
    if (start < header.size() && header[start] == '"') {
        ++start;
        return header.substr(start, header.find('"', start) - start);
    }
    // When no separator follows, find_first_of gives npos and the length stays far larger than the
    // rest, so substr stops at the end of the header. The quoted case above relies on the same.
    return header.substr(start, header.find_first_of(", ", start) - start);
}

} // namespace

// RegistrarEngine declares its recorder before the engine, so the recorder is already registered
// when the engine starts.
RecordedRegistrations::RecordedRegistrations() { SetSIPProxyReports(this); }
RecordedRegistrations::~RecordedRegistrations() { SetSIPProxyReports(nullptr); }

void RecordedRegistrations::On_ProxyUserRegistered(int32_t /*site*/,
                                                   const ProxyRegistration& registration) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reports.push_back(registration);
}

// Read reports stay in the vector and only m_nRead moves, which is why Count still includes them.
// The queue is looked at before the deadline, so a timeout of 0 still hands out a report that is
// already there.
std::optional<ProxyRegistration> RecordedRegistrations::Next(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_nRead < m_reports.size()) return m_reports[m_nRead++];
        }
        if (std::chrono::steady_clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// One credit and one session id are added under the same lock, so entry i of Credits and entry i
// of SessionIds belong to the same call.
std::string RecordedRegistrations::On_ProxyNewCallSession(int32_t /*site*/,
                                                          const ProxyCallParties& call,
                                                          bool credited) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_credits.push_back(credited);
    m_sessionIds.push_back(call.sessionId);
    return m_routingAnswer;
}

// The state is ignored: a line is added for each report, for example "486 Busy Here" for code 486
// with that text.
void RecordedRegistrations::On_ProxyCallTransaction(int32_t /*site*/,
                                                    const ProxyCallParties& /*call*/,
                                                    int32_t /*state*/, int32_t code,
                                                    const std::string& text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_callEnds.push_back(std::to_string(code) + " " + text);
}

void RecordedRegistrations::SetRoutingAnswer(const std::string& answer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_routingAnswer = answer;
}

// Returns a copy made under the lock, so the caller can walk it while further callbacks append.
std::vector<std::string> RecordedRegistrations::CallEnds() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_callEnds;
}

std::vector<uint32_t> RecordedRegistrations::SessionIds() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sessionIds;
}

std::vector<bool> RecordedRegistrations::Credits() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_credits;
}

size_t RecordedRegistrations::Count() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reports.size();
}

// Any status other than 401 is looked up under Proxy-Authenticate. A header of another scheme or
// without a nonce gives nullopt, since no digest can be built from it.
std::optional<DigestChallenge> ReadChallenge(const SipReply& reply) {
    std::string header = reply.Header(reply.Status() == 401 ? "WWW-Authenticate"
                                                            : "Proxy-Authenticate");
    if (header.rfind("Digest ", 0) != 0) return std::nullopt;
    // The values fill DigestChallenge by position, so they must stay in the order of its fields.
    DigestChallenge c{Param(header, "realm"), Param(header, "nonce"), Param(header, "qop"),
                      Param(header, "opaque"), Param(header, "algorithm")};
    if (c.nonce.empty()) return std::nullopt;
    return c;
}

RegistrarEngine::RegistrarEngine(const std::map<std::string, std::string>& extra) {
    // The clock may still carry what an earlier test left, so it is reset before the server exists
    // and can read it.
    g_clockShift.store(0);
    g_frozenAt.store(0);
    m_factory.create = [](int32_t type) -> QZAPI::CQZObject* {
        if (type == QZAPI::QZ_OBJECT_SERVER) return new ClockedSIPServer();
        return CreateFrameworkObject(type);
    };
    m_factory.destroy = DestroyFrameworkObject;
    // The keys count sites from 1 while AddUser and Site take an index from 0: site1 here is index
    // 0 there.
    SipEngine::Settings settings = {{"qzsrv.log.level", "4"},
                                    {"qzsrv.sip.proxy.sites.num", "2"},
                                    {"qzsrv.sip.proxy.site1.domain", "example.test;127.0.0.1"},
                                    {"qzsrv.sip.proxy.site2.domain", "other.test"}};
    // Assignment rather than insert, so a setting of the test replaces a default with the same
    // key.
    for (const auto& [key, value] : extra) settings[key] = value;
    m_pEngine = std::make_unique<SipEngine>(settings, &m_factory);
}

RegistrarEngine::~RegistrarEngine() {
    // The engine goes first, while the factory it was given by address and the recorder it reports
    // to still exist.
    m_pEngine.reset();
    g_clockShift.store(0);
    g_frozenAt.store(0);
}

CQZSIPServer* RegistrarEngine::Server() const { return m_pEngine->Server(); }

CQZSIPProxySite* RegistrarEngine::Site(int32_t index) const {
    // The lock covers the lookup only, not the caller's later use of the site.
    QZAPI::CMutexLock lock(Server()->GetServerMutex());
    return Server()->GetProxySite(index);
}

void RegistrarEngine::AddUser(int32_t site, const std::string& user, const std::string& password) {
    Server()->ProxySetUserInfo(site, user.c_str(), password.c_str(), 0, 0, "", "", "", -1, "", 0);
}

// Shifts add up: 7 and then 23 put the clock 30 seconds on, and a negative value takes a shift
// back.
void RegistrarEngine::ShiftClock(int64_t seconds) { g_clockShift.fetch_add(seconds); }

void RegistrarEngine::FreezeClock() { g_frozenAt.store(static_cast<int64_t>(std::time(nullptr))); }

std::string RegistrarEngine::Register(const std::string& user, const std::string& domain,
                                      const std::string& expires, const std::string& contact,
                                      const std::string& authorization) {
    const std::string port = std::to_string(sip.Port());
    // Each text gets its own CSeq and branch, sent or not, while Call-ID and From tag stay the
    // same for a user and port. Repeated calls thus read as successive requests of one device.
    ++m_nCSeq;
    std::string text = "REGISTER sip:" + domain + " SIP/2.0\r\n"
                       "Via: SIP/2.0/UDP 127.0.0.1:" + port + ";rport;branch=z9hG4bK-reg" +
                       std::to_string(m_nCSeq) + "\r\n"
                       "From: <sip:" + user + "@" + domain + ">;tag=far" + port + "\r\n"
                       "To: <sip:" + user + "@" + domain + ">\r\n"
                       "Call-ID: reg-" + user + "-" + port + "@127.0.0.1\r\n"
                       "CSeq: " + std::to_string(m_nCSeq) + " REGISTER\r\n"
                       "Max-Forwards: 70\r\n"
                       "User-Agent: registrar-test\r\n";
    if (contact != "-") {
        text += "Contact: " +
                (contact.empty() ? "<sip:" + user + "@127.0.0.1:" + port + ">" : contact) + "\r\n";
    }
    if (!expires.empty()) text += "Expires: " + expires + "\r\n";
    if (!authorization.empty()) text += authorization + "\r\n";
    return text + "Content-Length: 0\r\n\r\n";
}

std::string RegistrarEngine::Answer(const SipReply& challenge, const std::string& user,
                                    const std::string& password, const std::string& uri) {
    const std::optional<DigestChallenge> c = ReadChallenge(challenge);
    if (!c) return {};
    // Only an offer of exactly auth is answered with qop; a list such as "auth,auth-int" would be
    // answered without it.
    const bool qop = c->qop == "auth";
    const std::string cnonce = qop ? "0a4f113b" : "";
    const std::string nc = qop ? "00000001" : "";
    // 32 hex digits and the terminating zero.
    char ha1[33];
    QZAPI::CalcDigestHA1("MD5", user.c_str(), c->realm.c_str(), password.c_str(), c->nonce.c_str(),
                         cnonce.c_str(), ha1);
    char response[33];
    QZAPI::CalcDigestResponse(ha1, c->nonce.c_str(), nc.c_str(), cnonce.c_str(),
                              qop ? "auth" : "", "REGISTER", uri.c_str(), "", response);
    std::string line = challenge.Status() == 401 ? "Authorization" : "Proxy-Authorization";
    line += ": Digest username=\"" + user + "\",realm=\"" + c->realm + "\",nonce=\"" + c->nonce +
            "\",uri=\"" + uri + "\",response=\"" + response + "\",algorithm=MD5";
    // The opaque goes back unchanged, as the server handed it out.
    if (!c->opaque.empty()) line += ",opaque=\"" + c->opaque + "\"";
    if (qop) line += ",qop=auth,cnonce=\"" + cnonce + "\",nc=" + nc;
    return line;
}

std::optional<SipReply> RegistrarEngine::RegisterWithPassword(const std::string& user,
                                                              const std::string& domain,
                                                              const std::string& password,
                                                              const std::string& expires,
                                                              const std::string& contact) {
    if (!Send(Register(user, domain, expires, contact))) return std::nullopt;
    const std::optional<SipReply> challenge = NextResponse();
    // Anything but a challenge is already the final response, for instance a 200 for a user who
    // needs no password.
    if (!challenge || (challenge->Status() != 401 && challenge->Status() != 407)) return challenge;
    const std::string answer = Answer(*challenge, user, password, "sip:" + domain);
    // Written anew instead of resent, so the answer carries a higher CSeq and a new branch. If it
    // is refused, the new challenge is returned and no further try is made.
    if (!Send(Register(user, domain, expires, contact, answer))) return std::nullopt;
    return NextResponse();
}

bool RegistrarEngine::Send(const std::string& text) {
    return sip.SendTo(m_pEngine->SipPort(), text.data(), text.size());
}

std::optional<SipReply> RegistrarEngine::NextResponse(int timeoutMs) {
    // One deadline for the whole wait: requests that arrive in between don't prolong it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) return std::nullopt;
        const std::optional<Datagram> got = sip.Receive(static_cast<int>(left));
        if (!got) return std::nullopt;
        SipReply reply{std::string(got->bytes.begin(), got->bytes.end())};
        // A status of 0 marks a text that is not a response.
        if (reply.Status() != 0) return reply;
        m_requests.push_back(std::move(reply));
    }
}

std::optional<SipReply> RegistrarEngine::NextRequest(const std::string& method, int timeoutMs) {
    // Kept requests come first, oldest first, so a probe that arrived long ago can be returned. A
    // test that expects no request must have taken the earlier ones.
    for (auto it = m_requests.begin(); it != m_requests.end(); ++it) {
        if (it->IsRequest(method)) {
            SipReply found = *it;
            m_requests.erase(it);
            return found;
        }
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) return std::nullopt;
        const std::optional<Datagram> got = sip.Receive(static_cast<int>(left));
        if (!got) return std::nullopt;
        SipReply reply{std::string(got->bytes.begin(), got->bytes.end())};
        if (reply.IsRequest(method)) return reply;
        // Requests of other methods are kept for later calls, but a response that arrives during
        // this wait is dropped. Read an expected response with NextResponse first.
        if (reply.Status() == 0) m_requests.push_back(std::move(reply));
    }
}

} // namespace qztest
