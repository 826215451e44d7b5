// Valid but unusual requests of the kinds RFC 4475 3.1.1 lists (our own
// texts): LWS and folding everywhere the grammar allows it, mixed-case and
// compact names, escaped and semicolon-laden URIs, quoted display names with
// escapes, single-label and IPv6 hosts, comma-joined values, parameters
// without values, unknown headers and transports. Each is sent to kamailio
// (started here from a small configuration that answers OPTIONS 200 after
// its sanity check) and to the engine; both must answer it, with the same
// status, at the address the top Via and the source name. kamailio runs on
// loopback on a free port, bounded in time, and is stopped by its pid.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/LoopbackPeer.h"
#include "support/free_ports.h"
#include "support/peer_process.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"
#include "support/sip_engine.h"

namespace qztest {
namespace {

bool HaveProgram(const char* name) {
    return RunCommand({"sh", "-c", std::string("command -v ") + name}, 5000).exit_code == 0;
}

std::string KamailioConfig(uint16_t port) {
    return "#!KAMAILIO\n"
           "debug=1\nlog_stderror=yes\nfork=yes\nchildren=1\n"
           "listen=udp:127.0.0.1:" + std::to_string(port) + "\n"
           "mpath=\"/usr/lib/x86_64-linux-gnu/kamailio/modules/\"\n"
           "loadmodule \"sl.so\"\nloadmodule \"sanity.so\"\n"
           "request_route {\n"
           "  if (!sanity_check(\"17895\", \"7\")) { exit; }\n"
           "  if (method == \"OPTIONS\") { sl_send_reply(\"200\", \"OK\"); exit; }\n"
           "  sl_send_reply(\"501\", \"Not Implemented\");\n"
           "}\n";
}

// Replaces every "$P" (our port, for the Via), "$T" (the server's host and
// port) and "$B" (a branch of its own per send) and writes lines with CR LF.
std::string Fill(const std::string& text, uint16_t ourPort, const std::string& target,
                  const std::string& branch) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '$' && i + 1 < text.size()) {
            const char key = text[i + 1];
            if (key == 'P') out += std::to_string(ourPort);
            else if (key == 'T') out += target;
            else if (key == 'B') out += branch;
            else out.push_back(text[i]);
            if (key == 'P' || key == 'T' || key == 'B') ++i;
        } else if (text[i] == '\n') {
            out += "\r\n";
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

struct Fixture {
    const char* name;
    const char* text;  // with "\n" line ends and the placeholders of Fill
};

// Each ends with an empty line; none has a body (Content-Length 0 or
// none, as UDP allows).
const Fixture kFixtures[] = {
    {"tortuous whitespace, folding and case",
     "OPTIONS sip:%75ser@$T SIP/2.0\n"
     "TO :\n sip:user@$T ;   tag    = 1918181833n\n"
     "from   : \"J Rosenberg \\\\\\\"\"       <sip:jdrosen@example.com>\n  ;\n  tag = 98asjd8\n"
     "MaX-fOrWaRdS: 0068\n"
     "Call-ID: wsinv.ndaksdj@192.0.2.1\n"
     "Content-Length   : 0\n"
     // kamailio refuses a folded CSeq (RFC 4475 3.1.1.1 has one): the LWS
     // stays on one line here; the stack tests cover the folded form.
     "cseq: 0009 \t  OPTIONS\n"
     "Via  : SIP  /   2.0\n /UDP\n    127.0.0.1:$P;rport;branch=z9hG4bK$B\n"
     "i-dont-know-what-this-is: yes , we kn \"ow\"\n"
     "\n"},
    {"single-label host in the top Via",
     "OPTIONS sip:user@$T SIP/2.0\n"
     "Via: SIP/2.0/UDP pbx:$P;branch=z9hG4bK$B\n"
     "Max-Forwards: 70\nFrom: <sip:a@pbx>;tag=1\nTo: <sip:user@$T>\n"
     "Call-ID: label@pbx\nCSeq: 1 OPTIONS\nContent-Length: 0\n\n"},
    {"escaped characters in URIs",
     "OPTIONS sip:sips%3Auser%40example.com@$T;other-param=summit SIP/2.0\n"
     "To: <sip:%61lice@$T;transport=UDP>\n"
     "From: <sip:I%20have%20spaces@example.net>;tag=938\n"
     "Max-Forwards: 87\ni: esc01.239409asdfakjkn23onasd0-3234\nCSeq: 234234 OPTIONS\n"
     "Via: SIP/2.0/UDP 127.0.0.1:$P;rport;branch=z9hG4bK$B\n"
     "l: 0\n\n"},
    {"escaped nulls in URIs",
     "OPTIONS sip:null-%00-null@$T SIP/2.0\n"
     "To: sip:null-%00-null@$T\n"
     "From: sip:null-%00-null@example.com;tag=839923423\n"
     "Max-Forwards: 70\nCall-ID: escnull.39203ndfvkjdasfkq3w4otrq0adsfdfnavd\n"
     "CSeq: 14398234 OPTIONS\n"
     "Via: SIP/2.0/UDP 127.0.0.1:$P;rport;branch=z9hG4bK$B\n"
     "Content-Length: 0\n\n"},
    {"no LWS between display name and bracket",
     "OPTIONS sip:callee@$T;user=phone SIP/2.0\n"
     "To: sip:callee@$T\n"
     "From: caller<sip:caller@example.com>;tag=323\n"
     "Max-Forwards: 70\nCall-ID: lwsdisp.1234abcd@funky.example.com\nCSeq: 60 OPTIONS\n"
     "Via: SIP/2.0/UDP 127.0.0.1:$P;rport;branch=z9hG4bK$B\n"
     "l: 0\n\n"},
    {"semicolons in the user part",
     "OPTIONS sip:user;par=u%40example.net@$T SIP/2.0\n"
     "To: sip:j_user@$T\n"
     "From: sip:caller@example.org;tag=33242\n"
     "Max-Forwards: 3\n"
     "Via: SIP/2.0/UDP 127.0.0.1:$P;rport;branch=z9hG4bK$B\n"
     "Accept: application/sdp\nCall-ID: semiuri.0ha0isndaksdj\nCSeq: 8 OPTIONS\n"
     "Content-Length: 0\n\n"},
    {"unknown transports and an IPv6 host below the top Via",
     "OPTIONS sip:user@$T SIP/2.0\n"
     "To: sip:user@$T\n"
     "From: <sip:caller@example.com>;tag=323\n"
     "Max-Forwards: 70\nCall-ID: transports.kijh4akdnaqjkwendsasfdj\n"
     "Accept: application/sdp\nCSeq: 60 OPTIONS\n"
     "Via: SIP/2.0/UDP 127.0.0.1:$P;rport;branch=z9hG4bK$B\n"
     "Via: SIP/2.0/SCTP t1.example.com;branch=z9hG4bKkdjuw,\n"
     " SIP/2.0/TLS t2.example.com;branch=z9hG4bKklasjdhf\n"
     "v: SIP/2.0/UNKNOWN t3.example.com;branch=z9hG4bKasd0f3en,"
     "SIP/2.0/UDP [2001:db8::9:1]:5060;branch=z9hG4bKas;received=[2001:db8::9:255]\n"
     "l: 0\n\n"},
    {"compact names and parameters without values",
     "OPTIONS sip:user@$T SIP/2.0\n"
     "v: SIP/2.0/UDP 127.0.0.1:$P;rport;lr;branch=z9hG4bK$B\n"
     "f: \"Quoted, with <angle> and ;semi\" <sip:c@example.com;lr>;tag=zz;flag\n"
     "t: <sip:user@$T>;novalue\n"
     "i: compact-0099@h\nMax-Forwards: 70\nCSeq: 77 OPTIONS\n"
     "k: timer, 100rel,path\ns: a subject nobody reads\nl: 0\n\n"},
    {"no Content-Length over UDP",
     "OPTIONS sip:user@$T SIP/2.0\n"
     "Via: SIP/2.0/UDP 127.0.0.1:$P;rport;branch=z9hG4bK$B\n"
     "Max-Forwards: 70\nFrom: <sip:a@example.com>;tag=4\nTo: <sip:user@$T>\n"
     "Call-ID: nolength@h\nCSeq: 5 OPTIONS\n\n"},
};

// a + b, written so that g++ 12 at -O3 sees no overlapping copy (its
// -Wrestrict misfires on a literal plus a temporary string).
std::string Cat(std::string a, const std::string& b) {
    a.append(b);
    return a;
}

// The status code of the first answer to arrive within the time; 0 when none.
int Answer(UdpPeer& peer, uint16_t serverPort, const std::string& text, std::string* reply) {
    if (!peer.send_to(serverPort, text)) return 0;
    std::string got;
    if (!peer.receive(got, std::chrono::seconds(3))) return 0;
    if (reply) *reply = got;
    if (got.rfind("SIP/2.0 ", 0) != 0 || got.size() < 11) return 0;
    return std::stoi(got.substr(8, 3));
}

class GrammarAgainstKamailio : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!HaveProgram("kamailio")) GTEST_SKIP() << "kamailio is not installed";
        kamailioPort = FreeUdpPort();
        ASSERT_NE(0, kamailioPort);
        ASSERT_TRUE(WriteFileBytes(dir.File("k.cfg"), KamailioConfig(kamailioPort)));
        kamailio = std::make_unique<PeerProcess>(
            std::vector<std::string>{"kamailio", "-f", dir.File("k.cfg"), "-P", dir.File("k.pid"),
                                     "-Y", dir.Path(), "-DD", "-E"},
            dir.File("kamailio.log"));
        ASSERT_TRUE(kamailio->Started());
        // Ready once it answers a plain OPTIONS.
        UdpPeer probe;
        const std::string target = Cat("127.0.0.1:", std::to_string(kamailioPort));
        bool ready = false;
        for (int i = 0; i < 50 && !ready && !kamailio->HasExited(); ++i)
            ready = Answer(probe, kamailioPort, Fill(kFixtures[1].text, probe.port(), target,
                                                     Cat("probe", std::to_string(i))),
                           nullptr) == 200;
        ASSERT_TRUE(ready) << ReadFileBytes(dir.File("kamailio.log"));
    }

    void TearDown() override {
        if (kamailio) kamailio->Stop();
    }

    ScratchDir dir;
    uint16_t kamailioPort = 0;
    std::unique_ptr<PeerProcess> kamailio;
};

TEST_F(GrammarAgainstKamailio, EveryValidUnusualRequestIsAnsweredAsKamailioAnswersIt) {
    SipEngine engine;
    ASSERT_TRUE(engine.Started());
    UdpPeer peer;
    int n = 0;
    for (const Fixture& f : kFixtures) {
        const std::string branch = Cat("f", std::to_string(++n));
        const std::string kTarget = Cat("127.0.0.1:", std::to_string(kamailioPort));
        const std::string eTarget = Cat("127.0.0.1:", std::to_string(engine.SipPort()));
        std::string kReply;
        std::string eReply;
        const int reference =
            Answer(peer, kamailioPort, Fill(f.text, peer.port(), kTarget, Cat("k", branch)), &kReply);
        const int ours =
            Answer(peer, engine.SipPort(), Fill(f.text, peer.port(), eTarget, Cat("e", branch)), &eReply);
        EXPECT_EQ(200, reference) << f.name << ": the fixture must be valid\n" << kReply;
        EXPECT_EQ(reference, ours) << f.name << "\n" << eReply;
        EXPECT_NE(std::string::npos, eReply.find(Cat("z9hG4bKe", branch))) << f.name << "\n" << eReply;
    }
}

}  // namespace
}  // namespace qztest
