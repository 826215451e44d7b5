// RFC 2833 digits from sipp into a channel collecting DTMF: sipp plays the
// telephone-event captures it ships (the end packet of each sent three
// times with one sequence number) into an answered call, and every digit
// arrives once, in order. The sipp run is bounded in time and stopped by
// its process id.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "baresip_home.h"
#include "support/free_ports.h"
#include "support/peer_process.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"
#include "support/sip_engine.h"

namespace qztest {
namespace {

TEST(DtmfSipp, CapturedTelephoneEventsGiveEachDigitOnceInOrder) {
    if (!HaveProgram("sipp")) GTEST_SKIP() << "sipp is not installed";
    SipEngine engine({{"qzsrv.sip.callcontrol.auto.answercall", "1"},
                      {"qzsrv.sip.dtmf.method", "2"}});
    ASSERT_TRUE(engine.Started());
    ScratchDir dir;
    const std::string scenario =
        std::string(QZ_SOURCE_DIR) + "/tests/interop/sipp/callin_uac_dtmf_2833.xml";
    PeerProcess sipp({"sipp", "127.0.0.1:" + std::to_string(engine.SipPort()), "-sf", scenario,
                      "-i", "127.0.0.1", "-p", std::to_string(FreeUdpPort()), "-mp",
                      std::to_string(FreeUdpPortRange(4)), "-m", "1", "-s", "chan", "-timeout",
                      "20", "-timeout_error", "-nostdin"},
                     dir.File("sipp.log"));
    ASSERT_TRUE(sipp.Started());
    ASSERT_TRUE(engine.WaitFor("Connected CH 0"));
    ASSERT_TRUE(engine.Command("EnableDTMF CH 0|MaxDigit 3|MaxTime 15000"));
    const std::optional<std::string> done = engine.WaitFor("DTMFDone CH 0|");
    ASSERT_TRUE(done);
    EXPECT_EQ(*done, "DTMFDone CH 0|Reason 1|DTMF 12#");
    EXPECT_EQ(sipp.Wait(20000), 0) << ReadFileBytes(dir.File("sipp.log"));
    std::vector<std::string> downs;
    std::vector<std::string> ups;
    for (const std::string& line : engine.Seen()) {
        if (line.rfind("DTMFKeyDown CH 0|", 0) == 0) downs.push_back(line.substr(17, 6));
        if (line.rfind("DTMFKeyUp CH 0|", 0) == 0) ups.push_back(line.substr(15, 6));
    }
    const std::vector<std::string> keys = {"Key 49", "Key 50", "Key 35"};
    EXPECT_EQ(downs, keys);
    EXPECT_EQ(ups, keys);
}

} // namespace
} // namespace qztest
