// DTMF by SIP INFO on a running engine: an application/dtmf-relay INFO in
// a connected call is answered 200 and its one key reaches the digit
// collection; an INFO without Duration, with more than one key or with a
// Duration that is no number is answered 200 and taken as no key.
#include <gtest/gtest.h>

#include "incoming_engine.h"
#include "sip/CQZSIPAPICC.h"
#include "sip/CQZSIPAPIChan.h"
#include "support/LoopbackPeer.h"
#include "telephony/CQZDTMFControl.h"

namespace qztest {
namespace {

using namespace QZSIPAPI;
using Settings = std::vector<std::pair<std::string, std::string>>;

struct InfoCase {
    const char* body;
    const char* digits;  // collected so far, after this INFO
};

TEST(InfoDtmf, OneKeyPerRelayInfoReachesTheCollection) {
    const InfoCase cases[] = {
        {"Signal=5\r\nDuration=160\r\n", "5"},
        {"Signal=7\r\n", "5"},                        // no Duration
        {"Signal=55555\r\nDuration=160\r\n", "5"},   // not one key
        {"Signal=1\r\nDuration=lots\r\n", "5"},      // no number
        {"Signal=|\r\nDuration=160\r\n", "5"},       // not a key
        {"Signal= #\r\nDuration=99999\r\n", "5#"},   // clamped, still one key
        {"Signal=b\r\nDuration=100\r\n", "5#B"},
    };
    IncomingEngine engine(Settings{{"qzsrv.sip.callcontrol.auto.answercall", "1"}});
    ASSERT_TRUE(engine.Connect());
    QZAPI::CQZDTMFControl* dtmf = engine.Channel(0)->GetDTMFControl();
    ASSERT_NE(dtmf, nullptr);
    ASSERT_TRUE(dtmf->StartReceive(10, "", 0));
    int cseq = 2;
    for (const InfoCase& c : cases) {
        SCOPED_TRACE(c.body);
        ASSERT_TRUE(engine.Send(engine.InDialog(
            "INFO", cseq++, "Content-Type: application/dtmf-relay\r\n", c.body)));
        const auto ok = engine.NextStatus(200);
        ASSERT_TRUE(ok);
        EXPECT_TRUE(WaitUntil([&] { return std::string(dtmf->GetDigits()) == c.digits; }))
            << dtmf->GetDigits();
    }
}

} // namespace
} // namespace qztest
