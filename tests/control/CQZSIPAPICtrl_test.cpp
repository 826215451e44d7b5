// The control with its environment and the engine in this process: a
// scripted tree stands in for the SIP layer (calls dial and connect at once
// and go idle on hang-up) and the command server takes a free port. Checked:
// command methods reach the engine and its events come back through the
// connection point, only inside ProcessQZAPIEvent and on its thread; the
// environment's lifetime rules; channel records through the direct calls;
// no password read back is logged. Not checked here: a real SIP peer (the
// interop test of the module does that).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "api/QZFrameworkObjects.h"
#include "api/netcmd_transport.h"
#include "base/config.h"
#include "control/CQZSIPAPICtrl.h"
#include "control/CQZSIPCtrlEnv.h"
#include "control/qzsipctrl_ids.h"
#include "RecordingSink.h"
#include "support/ScriptedTree.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"
#include "support/wait_until.h"
#include "telephony/CQZServer.h"

namespace {

using qzcom::Variant;
using Calls = std::vector<qztest::RecordingSink::Call>;

// A server of the scripted tree whose accounts hold a password.
class AccountServer : public qztest::ScriptedServer {
  public:
    QZAPI::CString SIPAccountGet(int32_t index, int32_t infoType) override {
        return index == 0 && infoType == 5 ? "s3cret-Pa55" : "";
    }
};

QZAPI::CQZObject* CreateObject(int32_t type) {
    if (type == QZAPI::QZ_OBJECT_SERVER)
        return new AccountServer;
    return qztest::ScriptedTreeObjects::Create(type);
}

const QZAPI::QZFrameworkObjects kObjects{CreateObject, qztest::ScriptedTreeObjects::Destroy};

class CQZSIPAPICtrlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        qztest::ScriptedShape().channels = 2;
        QZAPI::SetFrameworkObjects(&kObjects);
        const std::string file = scratch.File("engine.ini");
        ASSERT_TRUE(qztest::WriteFileBytes(file, "qzsrv.net.port=0\nqzsrv.log.level=4\n"
                                                 "qzsrv.log.filename=" +
                                                     scratch.File("engine.log") + "\n"));
        QZAPI::SetConfigString("qzsrv.config.filename", file.c_str());
        control = QZAPI::CQZSIPAPICtrl::Create();
        IQZConnectionPoint* point = nullptr;
        ASSERT_EQ(control->FindConnectionPoint(&QZAPI::kDIID_DQZSIPAPIEvents, &point), QZ_S_OK);
        ASSERT_EQ(point->Advise(&sink, &cookie), QZ_S_OK);
        point->Release();
    }
    void TearDown() override {
        if (control != nullptr) {
            control->StopServer();
            control->DestroyEnv();
            control->Release();
        }
        QZAPI::SetFrameworkObjects(nullptr);
    }

    // Pumps the control's events until `count` have fired.
    Calls PumpUntil(size_t count) {
        qztest::WaitUntil([&] {
            control->ProcessQZAPIEvent();
            return sink.Calls().size() >= count;
        });
        return sink.Calls();
    }

    qztest::ScratchDir scratch;
    qztest::RecordingSink sink;
    uint32_t cookie = 0;
    QZAPI::CQZSIPAPICtrl* control = nullptr;
};

TEST_F(CQZSIPAPICtrlTest, CommandsReachTheEngineAndEventsFireInsideProcessQZAPIEvent) {
    ASSERT_TRUE(control->CreateEnv());
    EXPECT_EQ(control->GetEnv()->GetHostWindow(), 2u); // no window of its own: the top level
    ASSERT_TRUE(control->StartServer());
    EXPECT_EQ(control->GetTotalChannelNumber(), 2);

    std::thread::id firedOn;
    sink.onEvent = [&](int32_t) { firedOn = std::this_thread::get_id(); };
    control->SendMake(0, "100", "alice");
    // Nothing fires until the host pumps.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(sink.Calls().empty());
    EXPECT_EQ(PumpUntil(2), (Calls{{3, "0|alice|100"}, {1, "0"}}));
    EXPECT_EQ(firedOn, std::this_thread::get_id());

    // SendHungUp writes HangUp with code 0 and no description.
    control->SendHungUp(0);
    EXPECT_EQ(PumpUntil(4), (Calls{{3, "0|alice|100"}, {1, "0"}, {5, "0"}, {37, "0|0|"}}));

    // A callee that would add a field is refused by the writer: nothing runs.
    control->SendMake(1, "100|CH 0", "");
    control->SendHangUp(1, 0, ""); // no call on channel 1: the engine answers an error
    EXPECT_EQ(PumpUntil(5).back(), (qztest::RecordingSink::Call{16, "1|100012"}));
    EXPECT_EQ(sink.Calls().size(), 5u);

    EXPECT_TRUE(control->StopServer());
    EXPECT_EQ(QZAPI::GetServer(), nullptr);
}

TEST_F(CQZSIPAPICtrlTest, RecordsAndUserValuesThroughTheDirectCalls) {
    ASSERT_TRUE(control->CreateEnv());
    ASSERT_TRUE(control->StartServer());
    IQZDispatch* dispatch = control;
    Variant result;
    const Variant set[] = {Variant::I4(1), Variant::I4(3), Variant::I4(77)};
    ASSERT_EQ(dispatch->Invoke(142, set, 3, &result, nullptr), QZ_S_OK);
    EXPECT_EQ(result.value.iVal, 1);
    int32_t value = 0;
    const Variant get[] = {Variant::I4(1), Variant::I4(3), Variant::ByRef(QZ_VT_I4, &value)};
    ASSERT_EQ(dispatch->Invoke(143, get, 3, &result, nullptr), QZ_S_OK);
    EXPECT_EQ(result.value.iVal, 1);
    EXPECT_EQ(value, 77);
    const Variant outside[] = {Variant::I4(1), Variant::I4(10), Variant::I4(5)};
    ASSERT_EQ(dispatch->Invoke(142, outside, 3, &result, nullptr), QZ_S_OK);
    EXPECT_EQ(result.value.iVal, 0);

    EXPECT_EQ(control->SetChanUserStr(0, 9, "note"), 1);
    EXPECT_EQ(control->GetChanUserStr(0, 9), "note");
    EXPECT_EQ(control->GetChanUserStr(0, -1), "");
    EXPECT_EQ(control->GetChanStatus(0), 0);
    EXPECT_EQ(control->GetChanCallStartTime(0), 0.0);

    // The timer of a record fires through the environment (the event itself
    // is not one the control fires yet).
    EXPECT_TRUE(control->StartTimer(0, 10));
    EXPECT_TRUE(control->StopTimer(0));
    EXPECT_FALSE(control->StartTimer(7, 10));
}

TEST_F(CQZSIPAPICtrlTest, APasswordReadBackIsNeverLogged) {
    qztest::LogCapture log;
    ASSERT_TRUE(control->CreateEnv());
    ASSERT_TRUE(control->StartServer());
    IQZDispatch* dispatch = control;
    Variant result;
    const Variant args[] = {Variant::I4(0), Variant::I4(5)};
    ASSERT_EQ(dispatch->Invoke(124, args, 2, &result, nullptr), QZ_S_OK);
    EXPECT_EQ(result.TextView(), "s3cret-Pa55");
    control->Log(4, "after the read");
    EXPECT_TRUE(log.Contains("after the read"));
    EXPECT_FALSE(log.Contains("s3cret-Pa55"));
}

TEST_F(CQZSIPAPICtrlTest, ANewOrReleasedEnvironmentStopsTheEngineFirst) {
    ASSERT_TRUE(control->CreateEnv());
    ASSERT_TRUE(control->StartServer());
    EXPECT_NE(QZAPI::GetServer(), nullptr);
    ASSERT_TRUE(control->CreateEnv()); // replaces the running one
    EXPECT_EQ(QZAPI::GetServer(), nullptr);
    EXPECT_FALSE(control->GetEnv()->IsStarted());

    // Released while the engine runs and events are on their way: the
    // environment is detached and stopped before anything is freed.
    ASSERT_TRUE(control->StartServer());
    control->SendMake(0, "100", "");
    control->SendMake(1, "100", "");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    control->Release();
    control = nullptr;
    EXPECT_EQ(QZAPI::GetServer(), nullptr);
    EXPECT_EQ(QZAPI::GetAPIEnv(), nullptr);
    EXPECT_EQ(sink.refs.load(), 0u); // the sink was let go
}

} // namespace
