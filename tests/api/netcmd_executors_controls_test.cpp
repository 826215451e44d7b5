// The DTMF, tone and fax commands on channels that have the object model's
// generic controls, driven by a loopback client: the conditions each needs
// (control, call control, a connected call, an idle fax control), what it
// does to the control, and the event lines the controls write back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/NetCmdEngine.h"
#include "telephony/CQZChannel.h"
#include "telephony/CQZDTMFControl.h"
#include "telephony/CQZFaxControl.h"
#include "telephony/CQZToneControl.h"

namespace {

using Lines = std::vector<std::string>;

class NetCmdControlsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(engine.Started());
        client = engine.Connect();
        ASSERT_TRUE(client);
        channel = engine.Tree().Server()->GetChannel(0);
        ASSERT_NE(channel, nullptr);
        ASSERT_NE(channel->GetDTMFControl(), nullptr);
    }
    Lines Ask(const std::string& command) { return engine.Ask(*client, command); }
    void Connect() {
        ASSERT_EQ(Ask("Make CH 0|Callee 100"),
                  (Lines{"Dialing CH 0|Caller |Callee 100", "Connected CH 0"}));
    }

    qztest::NetCmdEngine engine{2, true};
    std::unique_ptr<qztest::LineClient> client;
    QZAPI::CQZChannel* channel = nullptr;
};

TEST_F(NetCmdControlsTest, DTMFCommandsNeedAConnectedCall) {
    EXPECT_EQ(Ask("PlayDTMF CH 0|Str 123"), Lines{"Error CH 0|Reason 100012"});
    EXPECT_EQ(Ask("EnableDTMF CH 0|MaxDigit 2|MaxTime 5000"), Lines{"Error CH 0|Reason 100012"});
    EXPECT_EQ(Ask("DisableDTMF CH 0"), Lines{"Error CH 0|Reason 100012"});
    Connect();
    EXPECT_EQ(Ask("PlayDTMF CH 0|Str --"), Lines{"Error CH 0|Reason 100052"});
    // No DTMF sender exists yet: the digits are refused, never reported sent.
    EXPECT_EQ(Ask("PlayDTMF CH 0|Str 123"), Lines{"Error CH 0|Reason 100031"});
    EXPECT_EQ(Ask("DisableDTMF CH 0"), Lines{});
    EXPECT_FALSE(channel->GetDTMFControl()->IsArmed());
}

TEST_F(NetCmdControlsTest, EnabledCollectionReportsItsDigits) {
    Connect();
    EXPECT_EQ(Ask("EnableDTMF CH 0|MaxDigit 2|TermStr #|MaxTime 60000"), Lines{});
    QZAPI::CQZDTMFControl* dtmf = channel->GetDTMFControl();
    EXPECT_TRUE(dtmf->IsArmed());
    // A collection ends on the key-up of its last digit.
    dtmf->OnKeyDown('4', 100);
    dtmf->OnKeyUp('4', 140);
    dtmf->OnKeyDown('2', 200);
    dtmf->OnKeyUp('2', 240);
    EXPECT_EQ(Ask(""),
              (Lines{"DTMFKeyDown CH 0|Key 52|Ticks 100", "DTMFKeyUp CH 0|Key 52|Ticks 140",
                     "DTMFKeyDown CH 0|Key 50|Ticks 200", "DTMFKeyUp CH 0|Key 50|Ticks 240",
                     "DTMFDone CH 0|Reason 1|DTMF 42"}));
    EXPECT_FALSE(dtmf->IsArmed());
}

TEST_F(NetCmdControlsTest, ToneCommandsChangeTheToneControl) {
    QZAPI::CQZToneControl* tones = channel->GetToneControl();
    EXPECT_EQ(Ask("AddTone CH 0|Freq 440|MaxTime 100\nAddTone CH 0|Freq 1004.5|MaxTime 50"),
              Lines{});
    EXPECT_EQ(tones->GetToneCount(), 2);
    EXPECT_EQ(Ask("StartToneDetection CH 0"), Lines{});
    EXPECT_TRUE(tones->IsEnabled());
    EXPECT_EQ(Ask("StopToneDetection CH 0\nClearToneList CH 0"), Lines{});
    EXPECT_FALSE(tones->IsEnabled());
    EXPECT_EQ(tones->GetToneCount(), 0);
}

TEST_F(NetCmdControlsTest, FaxCommandsNeedAConnectedCallAndAnIdleFax) {
    QZAPI::CQZFaxControl* fax = channel->GetFaxControl();
    EXPECT_EQ(Ask("SendFax CH 0|File a.tif"), Lines{"Error CH 0|Reason 100012"});
    EXPECT_EQ(Ask("AddFax CH 0|File a.tif\nAddFax CH 0|File b.tif"), Lines{});
    EXPECT_EQ(fax->GetFaxFiles().size(), 2u);
    EXPECT_EQ(Ask("ClearFax CH 0\nGetFaxStatus CH 0"), Lines{"FaxStatus CH 0|Status 0"});
    EXPECT_TRUE(fax->GetFaxFiles().empty());
    Connect();
    // The generic fax control sends and receives nothing: it refuses.
    EXPECT_EQ(Ask("SendFax CH 0|File a.tif\nSendFax CH 0\nReceiveFax CH 0|File in.tif"),
              (Lines{"Error CH 0|Reason 100039", "Error CH 0|Reason 100039",
                     "Error CH 0|Reason 100040"}));
    fax->SetStatus(1);
    EXPECT_EQ(Ask("ReceiveFax CH 0|File in.tif\nAddFax CH 0|File c.tif"),
              (Lines{"Error CH 0|Reason 100012", "Error CH 0|Reason 100012"}));
    EXPECT_TRUE(fax->GetFaxFiles().empty());
}

} // namespace
