// Do-not-disturb is read once for an offer: the offer and its alerting
// decide on one answer, and a change of the setting counts from the next
// offer on.
#include <gtest/gtest.h>

#include "call_fixture.h"

namespace qztest {
namespace {

using QZSIPAPI::CQZSIPAPICC;

class OfferScopeTest : public CallFixture {};

TEST_F(OfferScopeTest, AnOfferReadsDoNotDisturbOnce) {
    rtpPorts.Set("qzsrv.sip.callcontrol.dnd", 1);
    {
        const CQZSIPAPICC::OfferScope offer(cc);
        EXPECT_EQ(cc.IsDoNotDisturb(), 1);
        rtpPorts.Set("qzsrv.sip.callcontrol.dnd", 0);
        EXPECT_EQ(cc.IsDoNotDisturb(), 1) << "the offer keeps the answer it read";
    }
    EXPECT_EQ(cc.IsDoNotDisturb(), 0) << "outside an offer the setting is read again";
    {
        const CQZSIPAPICC::OfferScope offer(cc);
        EXPECT_EQ(cc.IsDoNotDisturb(), 0) << "the next offer reads the new value";
        rtpPorts.Set("qzsrv.sip.callcontrol.dnd", 2);
        EXPECT_EQ(cc.IsDoNotDisturb(), 0);
    }
    EXPECT_EQ(cc.IsDoNotDisturb(), 2);
}

} // namespace
} // namespace qztest
