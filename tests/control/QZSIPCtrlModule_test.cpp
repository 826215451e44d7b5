// The module behind its exports: class objects by class id, the unload
// answer while anything of the module lives, the connection point of the
// control, the property page, and the container's side of the control
// (drawing and persistence).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingSink.h"
#include "control/CQZSIPAPICtrl.h"
#include "control/CQZSIPAPIPropPage.h"
#include "control/QZSIPCtrlModule.h"
#include "control/automation/Guid.h"
#include "control/qzsipctrl_ids.h"

namespace {

using qzcom::Variant;

// The caller owns the returned reference and must release it. A failed lookup is only recorded
// here, because gtest's ASSERT macros cannot be used in a function that returns a value; callers
// that need the pointer check it themselves.
IQZClassFactory* Factory(const QZGuid& clsid) {
    void* out = nullptr;
    EXPECT_EQ(QZAPI::GetControlClassObject(&clsid, &qzcom::kIID_IQZClassFactory, &out), QZ_S_OK);
    return static_cast<IQZClassFactory*>(out);
}

// The unload answer covers the whole module, so the first check holds only if tests run earlier in
// this process released everything they created.
TEST(QZSIPCtrlModule, ClassObjectsAndTheUnloadAnswer) {
    ASSERT_EQ(QZAPI::CanUnloadControlModule(), QZ_S_OK);
    // Starts as a non-null junk pointer, so the null check after the failed call proves that the
    // call cleared it.
    void* out = reinterpret_cast<void*>(1);
    const QZGuid unknown{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(QZAPI::GetControlClassObject(&unknown, &qzcom::kIID_IQZClassFactory, &out),
              QZ_CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(out, nullptr);
    // Here the class id is known but the class object does not offer the requested interface,
    // which gives a different error from an unknown class.
    EXPECT_EQ(QZAPI::GetControlClassObject(&QZAPI::kCLSID_QZSIPAPICtrl, &qzcom::kIID_IQZDispatch,
                                           &out),
              QZ_E_NOINTERFACE);

    IQZClassFactory* factory = Factory(QZAPI::kCLSID_QZSIPAPICtrl);
    ASSERT_NE(factory, nullptr);
    // A reference to the class object is enough to keep the module loaded, even before any control
    // exists.
    EXPECT_EQ(QZAPI::CanUnloadControlModule(), QZ_S_FALSE);

    void* object = nullptr;
    // The factory serves merely as a non-null outer object; any request for aggregation is
    // refused.
    EXPECT_EQ(factory->CreateInstance(factory, &qzcom::kIID_IQZDispatch, &object),
              QZ_CLASS_E_NOAGGREGATION);
    ASSERT_EQ(factory->CreateInstance(nullptr, &qzcom::kIID_IQZDispatch, &object), QZ_S_OK);
    auto* control = static_cast<IQZDispatch*>(object);
    EXPECT_EQ(factory->LockServer(0), QZ_E_UNEXPECTED); // no lock of its own to drop
    // This lock outlives the factory reference released next, so it has to be dropped separately
    // at the end of the test.
    EXPECT_EQ(factory->LockServer(1), QZ_S_OK);
    factory->Release();

    // Still locked by the control and the server lock.
    EXPECT_EQ(QZAPI::CanUnloadControlModule(), QZ_S_FALSE);
    int32_t dispid = 0;
    // The name is resolved to a dispatch id first and the call goes through that id, the way a
    // late-bound host works. No server was started, so the channel count is 0.
    ASSERT_EQ(control->GetIDsOfNames("GetTotalChannelNumber", &dispid), QZ_S_OK);
    Variant result;
    EXPECT_EQ(control->Invoke(dispid, nullptr, 0, &result, nullptr), QZ_S_OK);
    EXPECT_EQ(result.value.lVal, 0);
    control->Release();
    EXPECT_EQ(QZAPI::CanUnloadControlModule(), QZ_S_FALSE); // the server lock
    // Without this the lock would stay counted after the test and the module would go on refusing
    // to unload.
    qzcom::UnlockModule();
    EXPECT_EQ(QZAPI::CanUnloadControlModule(), QZ_S_OK);
}

// Create hands out one reference and each successful QueryInterface adds one that is released
// straight away. The failed request adds none, so the last Release must return 0.
TEST(QZSIPCtrlModule, InterfacesOfTheControl) {
    QZAPI::CQZSIPAPICtrl* control = QZAPI::CQZSIPAPICtrl::Create();
    void* out = nullptr;
    for (const QZGuid* iid : {&qzcom::kIID_IQZUnknown, &qzcom::kIID_IQZDispatch,
                              &QZAPI::kDIID_DQZSIPAPI}) {
        ASSERT_EQ(control->QueryInterface(iid, &out), QZ_S_OK);
        // A void pointer carries no type, so the address must be exactly that of the IQZDispatch
        // base; another base's address would send calls through the wrong virtual table. Asking
        // for IQZUnknown gives this same pointer, which serves as the object's identity.
        EXPECT_EQ(out, static_cast<IQZDispatch*>(control));
        control->Release();
    }
    ASSERT_EQ(control->QueryInterface(&qzcom::kIID_IQZConnectionPointContainer, &out), QZ_S_OK);
    EXPECT_EQ(out, static_cast<IQZConnectionPointContainer*>(control));
    control->Release();
    EXPECT_EQ(control->QueryInterface(&qzcom::kIID_IQZClassFactory, &out), QZ_E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(control->Release(), 0u);
}

TEST(QZSIPCtrlModule, ConnectionPointAdvisesFiresInOrderAndUnadvises) {
    QZAPI::CQZSIPAPICtrl* control = QZAPI::CQZSIPAPICtrl::Create();
    IQZConnectionPoint* point = nullptr;
    // An interface the control does implement, but not its event interface, so there is no
    // connection point for it.
    const QZGuid other = qzcom::kIID_IQZDispatch;
    EXPECT_EQ(control->FindConnectionPoint(&other, &point), QZ_CONNECT_E_NOCONNECTION);
    ASSERT_EQ(control->FindConnectionPoint(&QZAPI::kDIID_DQZSIPAPIEvents, &point), QZ_S_OK);
    QZGuid iid{};
    ASSERT_EQ(point->GetConnectionInterface(&iid), QZ_S_OK);
    using qzcom::operator==;
    EXPECT_TRUE(iid == QZAPI::kDIID_DQZSIPAPIEvents);

    qztest::RecordingSink first, second, third;
    uint32_t a = 0, b = 0, c = 0;
    ASSERT_EQ(point->Advise(&first, &a), QZ_S_OK);
    ASSERT_EQ(point->Advise(&second, &b), QZ_S_OK);
    ASSERT_EQ(point->Advise(&third, &c), QZ_S_OK);
    // Cookies are handed out from 1 upwards in the order of the Advise calls.
    EXPECT_TRUE(a == 1 && b == 2 && c == 3);
    EXPECT_EQ(second.refs.load(), 1u);

    // The first sink leaves from inside its own event; the rest still get it.
    std::vector<int> order;
    // Unadvise runs while FireEvent is still going through the sinks. If the firing loop stepped
    // by index over the shrinking list, the second sink would move into the first place and be
    // skipped, and the order would read 1, 3.
    first.onEvent = [&](int32_t) {
        order.push_back(1);
        point->Unadvise(a);
    };
    second.onEvent = [&](int32_t) { order.push_back(2); };
    third.onEvent = [&](int32_t) { order.push_back(3); };
    const Variant args[] = {Variant::I4(4)};
    control->FireEvent(4, args, 1);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(third.Calls()[0].args, "4");
    // By now the first sink has left: it stays at one call while the second reaches two.
    control->FireEvent(4, args, 1);
    EXPECT_EQ(first.Calls().size(), 1u);
    EXPECT_EQ(second.Calls().size(), 2u);

    // A cookie is spent once used, and 99 was never given out; both get the same answer.
    EXPECT_EQ(point->Unadvise(a), QZ_CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point->Unadvise(99), QZ_CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point->Advise(nullptr, &a), QZ_E_POINTER);
    point->Release();
    // Sinks still advised are let go with the control.
    EXPECT_EQ(control->Release(), 0u);
    EXPECT_EQ(second.refs.load(), 0u);
    EXPECT_EQ(third.refs.load(), 0u);
}

TEST(QZSIPCtrlModule, PropertyPageDescribesItselfAndChangesNothing) {
    IQZClassFactory* factory = Factory(QZAPI::kCLSID_QZSIPAPIPropPage);
    void* out = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, &QZAPI::kIID_IQZPropertyPage, &out), QZ_S_OK);
    // The page holds its own place in memory, so the factory is not needed after CreateInstance.
    factory->Release();
    auto* page = static_cast<QZAPI::IQZPropertyPage*>(out);
    QZAPI::QZPageInfo info{};
    ASSERT_EQ(page->GetPageInfo(&info), QZ_S_OK);
    EXPECT_STREQ(info.title, "General");
    EXPECT_STREQ(info.docString, "Names to appear in the control");
    EXPECT_STREQ(info.helpFile, "QZSIPCTRL.HLP");
    EXPECT_EQ(info.helpContext, 0u);
    const QZAPI::QZPageItem* items = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(page->GetLayout(&items, &count), QZ_S_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(items[0].kind, "static");

    QZAPI::CQZSIPAPICtrl* control = QZAPI::CQZSIPAPICtrl::Create();
    IQZUnknown* objects[] = {static_cast<IQZDispatch*>(control)};
    ASSERT_EQ(page->SetObjects(1, objects), QZ_S_OK);
    // Show is refused until Activate has run, so the order of these two calls is part of what is
    // checked.
    EXPECT_EQ(page->Show(1), QZ_E_UNEXPECTED);
    EXPECT_EQ(page->Activate(0, 0, 0, 250, 62, 1), QZ_S_OK);
    // Nothing on the page can be edited, so it is not dirty even after activation, and Apply
    // succeeds with nothing to write.
    EXPECT_EQ(page->IsPageDirty(), QZ_S_FALSE);
    EXPECT_EQ(page->Apply(), QZ_S_OK);
    EXPECT_EQ(page->Deactivate(), QZ_S_OK);
    EXPECT_EQ(page->Release(), 0u); // lets the control go
    EXPECT_EQ(control->GetPages().size(), 1u);
    // Zero here also proves that the page gave back the reference it took in SetObjects; a leaked
    // one would leave 1.
    EXPECT_EQ(control->Release(), 0u);
}

// Turns each drawing call into one line of text. A fill keeps only the right edge and the colour
// in decimal, an ellipse only the bottom edge, so the two lines together show that both the width
// and the height of the rectangle arrived.
struct RecordingDraw final : QZAPI::QZDrawContext {
    void FillRect(const QZAPI::QZRect& rect, uint32_t rgb) override {
        std::string step = "fill ";
        step.append(std::to_string(rect.right)).append(" ").append(std::to_string(rgb));
        steps.push_back(step);
    }
    void Ellipse(const QZAPI::QZRect& bounds) override {
        std::string step = "ellipse ";
        step.append(std::to_string(bounds.bottom));
        steps.push_back(step);
    }
    std::vector<std::string> steps;
};

TEST(QZSIPCtrlModule, DrawsOnlyInDesignModeAndPersistsItsVersion) {
    QZAPI::CQZSIPAPICtrl* control = QZAPI::CQZSIPAPICtrl::Create();
    RecordingDraw draw;
    control->OnDraw(draw, {0, 0, 40, 30}, false);
    EXPECT_TRUE(draw.steps.empty());
    control->OnDraw(draw, {0, 0, 40, 30}, true);
    // 16777215 is 0xFFFFFF, white. The fill must come first, as it would otherwise cover the
    // ellipse.
    EXPECT_EQ(draw.steps, (std::vector<std::string>{"fill 40 16777215", "ellipse 30"}));

    QZAPI::QZPropertyBag bag;
    control->SaveProperties(bag);
    // The version is stored as decimal text: 65536 is 0x10000.
    EXPECT_EQ(bag, (QZAPI::QZPropertyBag{{"_Version", "65536"}}));
    // A bag without the version entry is accepted, and the version reads as 0x10000.
    control->LoadProperties({{"Other", "1"}});
    EXPECT_EQ(control->LoadedVersion(), 0x10000u);
    // A value other than 0x10000 is loaded on purpose: after the junk text that follows, 65537
    // shows that the last good version was kept and not reset.
    control->LoadProperties({{"_Version", "65537"}});
    EXPECT_EQ(control->LoadedVersion(), 65537u);
    control->LoadProperties({{"_Version", "junk"}});
    EXPECT_EQ(control->LoadedVersion(), 65537u);
    control->Release();
}

} // namespace
