// The control's dispatch interface without an environment: every method of
// the member list is reachable by id and by name and answers its neutral
// value; ids without a member, wrong counts and arguments that do not
// convert are refused with the automation error codes, never a crash.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>

#include "control/CQZSIPAPICtrl.h"
#include "base/string_cipher.h"
#include "control/automation/Notifier.h"

namespace {

using qzcom::Variant;

// Calls the control through its dispatch interface with no environment behind it and uses the
// control's own type information as the list of what to call. ControlHolder owns one control for
// the length of a test, and Notes catches the message boxes that some methods raise.
// NeutralArgument builds arguments from the declared parameter types, and ResultText turns an
// answer into text, so one loop can cover the whole member list. The later tests go by fixed ids
// to check refusals, configuration values and string encryption.
struct ControlHolder {
    ControlHolder() : control(QZAPI::CQZSIPAPICtrl::Create()) {}
    // Gives back the reference obtained from Create. It runs even when a failed ASSERT leaves the
    // test early.
    ~ControlHolder() { control->Release(); }
    QZAPI::CQZSIPAPICtrl* control;
};

// Quiet, recorded message boxes.
struct Notes {
    // The notifier is set for the whole process and holds this object's address, so the destructor
    // must clear it. Two Notes at once would displace each other.
    Notes() { qzcom::SetUserNotifier(&Notes::Record, this); }
    ~Notes() { qzcom::SetUserNotifier(nullptr, nullptr); }
    static void Record(void* user, const char* kind, const char*, const char* text, uint32_t) {
        // Kind and text are joined as "kind:text"; the other two values are dropped.
        static_cast<Notes*>(user)->texts.push_back(std::string(kind) + ":" + text);
    }
    std::vector<std::string> texts;
};

// One argument of the parameter's type, its neutral value.
Variant NeutralArgument(uint16_t vt, int32_t& target) {
    // Types not listed, plain longs among them, get a long zero. The by-reference case wraps the
    // caller's variable, which therefore has to outlive the call.
    switch (vt) {
    case QZ_VT_BSTR: return Variant::Text("");
    case QZ_VT_I2: return Variant::I2(0);
    case QZ_VT_R4: return Variant::R4(0);
    case QZ_VT_R8: return Variant::R8(0);
    case QZ_VT_BOOL: return Variant::Bool(false);
    case QZ_VT_I4 | QZ_VT_BYREF: return Variant::ByRef(QZ_VT_I4, &target);
    default: return Variant::I4(0);
    }
}

std::string ResultText(const Variant& result) {
    Variant text;
    return QZ_SUCCEEDED(qzcom::ChangeType(result, QZ_VT_BSTR, text)) ? std::string(text.TextView())
                                                                    : "<none>";
}

TEST(CQZSIPAPICtrlDispatch, TheListHoldsEveryMethodAndEventWithTheirIds) {
    const QZTypeInfo& info = QZAPI::CQZSIPAPICtrl::TypeInfo();
    ASSERT_EQ(info.methodCount, 153u); // 152 methods and AboutBox
    std::set<int32_t> ids;
    for (uint32_t i = 0; i < info.methodCount; ++i)
        ids.insert(info.methods[i].dispid);
    // The set has as many ids as the list has methods, so none is used twice.
    EXPECT_EQ(ids.size(), 153u);
    // Ids 1 to 154 without the gaps at 48 and 81 make 152, and -552 below brings the total to 153.
    for (int32_t id = 1; id <= 154; ++id)
        EXPECT_EQ(ids.count(id), id == 48 || id == 81 ? 0u : 1u) << id;
    EXPECT_EQ(ids.count(-552), 1u);

    ASSERT_EQ(info.eventCount, 39u);
    // Event ids count from 1 while the array counts from 0, so events[20] has id 21.
    for (uint32_t i = 0; i < info.eventCount; ++i)
        EXPECT_EQ(info.events[i].dispid, static_cast<int32_t>(i + 1));
    EXPECT_STREQ(info.events[20].name, "OnProxyNewCallSession");
    EXPECT_EQ(info.events[20].params[0].vt, QZ_VT_BSTR | QZ_VT_BYREF);
}

TEST(CQZSIPAPICtrlDispatch, EveryNameResolvesIgnoringCase) {
    ControlHolder holder;
    const QZTypeInfo& info = QZAPI::CQZSIPAPICtrl::TypeInfo();
    for (uint32_t i = 0; i < info.methodCount; ++i) {
        std::string lower = info.methods[i].name;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        int32_t dispid = 0;
        ASSERT_EQ(holder.control->GetIDsOfNames(lower.c_str(), &dispid), QZ_S_OK) << lower;
        EXPECT_EQ(dispid, info.methods[i].dispid) << lower;
    }
    int32_t dispid = 0;
    EXPECT_EQ(holder.control->GetIDsOfNames("SENDMAKE", &dispid), QZ_S_OK);
    EXPECT_EQ(dispid, 11);
    // A name outside the list is unknown, and so is an event name: events cannot be looked up as
    // methods.
    EXPECT_EQ(holder.control->GetIDsOfNames("CFGSetValueEx", &dispid), QZ_DISP_E_UNKNOWNNAME);
    EXPECT_EQ(holder.control->GetIDsOfNames("OnCallConnected", &dispid), QZ_DISP_E_UNKNOWNNAME);
    EXPECT_EQ(holder.control->GetIDsOfNames(nullptr, &dispid), QZ_E_POINTER);
}

TEST(CQZSIPAPICtrlDispatch, WithoutAnEnvironmentEveryMethodAnswersItsNeutralValue) {
    // Declared before the holder so that it is destroyed after it and still records while the
    // control is released.
    Notes notes;
    ControlHolder holder;
    // These three answer -1, since 0 could be taken for a real type or index. The next set lists
    // the methods that answer True even with nothing to act on.
    const std::set<std::string> minusOne = {"GetDetectedNATType", "SIPAccountIndex",
                                            "GetConfIndex"};
    const std::set<std::string> yes = {"PlayNumberTone", "PlayLocalRingSound",
                                       "PlayRemoteRingSound", "PlayBusySound", "StopSound",
                                       "SetChanInConf", "DestroyEnv"};
    // Answers that come from the host or the store, not from an engine.
    const std::set<std::string> own = {"GetLocalIPCount", "GetLocalIP", "CreateEnv"};
    const QZTypeInfo& info = QZAPI::CQZSIPAPICtrl::TypeInfo();
    for (uint32_t i = 0; i < info.methodCount; ++i) {
        const QZMemberInfo& member = info.methods[i];
        const std::string name = member.name;
        if (name == "CreateEnv")
            continue; // it makes an environment; tested with one
        // An unlikely starting value, so any write through a by-reference argument is noticed at
        // the end of the loop.
        int32_t target = 12345;
        std::vector<Variant> args;
        for (uint16_t p = 0; p < member.paramCount; ++p)
            args.push_back(NeutralArgument(member.params[p].vt, target));
        // Starts as a long of 777, so a method without a return value has to clear it to pass the
        // type check below.
        Variant result = Variant::I4(777);
        uint32_t argErr = 99;
        ASSERT_EQ(holder.control->Invoke(member.dispid, args.data(), member.paramCount, &result,
                                         &argErr),
                  QZ_S_OK)
            << name;
        EXPECT_EQ(result.Type(), member.returnVt) << name;
        if (own.count(name) != 0)
            continue;
        const std::string answer = ResultText(result);
        if (minusOne.count(name) != 0)
            EXPECT_EQ(answer, "-1") << name;
        else if (yes.count(name) != 0)
            EXPECT_EQ(answer, "True") << name;
        else if (member.returnVt == QZ_VT_BOOL)
            EXPECT_EQ(answer, "False") << name;
        else if (member.returnVt == QZ_VT_BSTR || member.returnVt == QZ_VT_EMPTY)
            EXPECT_EQ(answer, "") << name;
        else
            EXPECT_EQ(answer, "0") << name;
        EXPECT_EQ(target, 12345) << name << " wrote its out parameter";
    }
    EXPECT_EQ(holder.control->GetEnv(), nullptr);
    // The four deprecated methods and the about box still speak to the user.
    ASSERT_EQ(notes.texts.size(), 5u);
    EXPECT_EQ(notes.texts[0],
              "message:ProxyAddUser is deprecated. \nPlease use ProxySetUserInfo instead of it.");
    EXPECT_EQ(notes.texts[2], "message:ProxyClearUsers is deprecated. \nPlease use "
                              "ProxyDisableAllUsers instead of it.");
    EXPECT_EQ(notes.texts[4], "about:QZSIPAPI Control, Version 1.0");
}

TEST(CQZSIPAPICtrlDispatch, BadCallsAreRefusedWithTheirCodes) {
    ControlHolder holder;
    IQZDispatch* dispatch = holder.control;
    Variant result;
    uint32_t argErr = 99;
    // 48 and 81 are the gaps within the range, 0 and 155 lie just outside it, and the others are
    // far from any member.
    for (int32_t id : {48, 81, 0, 155, -1, 100000})
        EXPECT_EQ(dispatch->Invoke(id, nullptr, 0, &result, &argErr), QZ_DISP_E_MEMBERNOTFOUND)
            << id;

    const Variant two[] = {Variant::I4(0), Variant::Text("sip:1@127.0.0.1")};
    // Method 11 takes three arguments and gets two.
    EXPECT_EQ(dispatch->Invoke(11, two, 2, &result, &argErr), QZ_DISP_E_BADPARAMCOUNT);
    // The count is right here but the array is null, so the answer is the pointer error and not
    // the count error.
    EXPECT_EQ(dispatch->Invoke(11, nullptr, 3, &result, &argErr), QZ_E_POINTER);
    EXPECT_EQ(dispatch->Invoke(36, two, 1, &result, &argErr), QZ_DISP_E_BADPARAMCOUNT);

    const Variant textChannel[] = {Variant::Text("3"), Variant::Text("a"), Variant::Text("b")};
    // The text "3" converts to a channel number, so the call goes through. Both out pointers may
    // be null.
    EXPECT_EQ(dispatch->Invoke(11, textChannel, 3, nullptr, nullptr), QZ_S_OK);
    const Variant wordChannel[] = {Variant::Text("abc"), Variant::Text("a"), Variant::Text("b")};
    EXPECT_EQ(dispatch->Invoke(11, wordChannel, 3, &result, &argErr), QZ_DISP_E_TYPEMISMATCH);
    // Arguments are numbered from 0 in the order they are passed, so the bad channel is 0 here and
    // the missing reference further down is 2.
    EXPECT_EQ(argErr, 0u);

    // GetChanCallerNum takes a short channel.
    const Variant wide[] = {Variant::I4(40000)};
    // 40000 is above 32767, the largest short, and is refused instead of being wrapped to a
    // negative channel.
    EXPECT_EQ(dispatch->Invoke(55, wide, 1, &result, &argErr), QZ_DISP_E_OVERFLOW);
    EXPECT_EQ(argErr, 0u);

    // GetChanUserData's third parameter must be a reference to a long.
    const Variant noReference[] = {Variant::I4(0), Variant::I4(0), Variant::I4(0)};
    EXPECT_EQ(dispatch->Invoke(143, noReference, 3, &result, &argErr), QZ_DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 2u);

    Variant null;
    // A null value is not taken as an empty text; the call is refused as a type mismatch.
    null.vt = QZ_VT_NULL;
    const Variant nullKey[] = {null};
    EXPECT_EQ(dispatch->Invoke(1, nullKey, 1, &result, &argErr), QZ_DISP_E_TYPEMISMATCH);

    const QZTypeInfo* info = nullptr;
    EXPECT_EQ(dispatch->GetTypeInfo(&info), QZ_S_OK);
    EXPECT_EQ(info, &QZAPI::CQZSIPAPICtrl::TypeInfo());
}

TEST(CQZSIPAPICtrlDispatch, ConfigurationAndLogWorkWithoutAnEnvironment) {
    ControlHolder holder;
    IQZDispatch* dispatch = holder.control;
    const Variant set[] = {Variant::Text("qzsrv.test.control.key"), Variant::Text("42")};
    // Stores the text under the key. The calls below find it through id 1, read it as a number
    // through id 3 and read a missing key through id 2.
    ASSERT_EQ(dispatch->Invoke(5, set, 2, nullptr, nullptr), QZ_S_OK);
    Variant result;
    const Variant key[] = {Variant::Text("qzsrv.test.control.key")};
    ASSERT_EQ(dispatch->Invoke(1, key, 1, &result, nullptr), QZ_S_OK);
    EXPECT_EQ(result.value.boolVal, QZ_VARIANT_TRUE);
    const Variant get[] = {Variant::Text("qzsrv.test.control.key"), Variant::I4(7)};
    // The stored text "42" comes back as a long. The 7 is the fallback and would appear only if
    // the key were not found.
    ASSERT_EQ(dispatch->Invoke(3, get, 2, &result, nullptr), QZ_S_OK);
    EXPECT_EQ(result.value.lVal, 42);
    const Variant missing[] = {Variant::Text("qzsrv.test.control.absent"), Variant::Text("dflt")};
    ASSERT_EQ(dispatch->Invoke(2, missing, 2, &result, nullptr), QZ_S_OK);
    EXPECT_EQ(result.TextView(), "dflt");
}

TEST(CQZSIPAPICtrlDispatch, EncryptStrGivesTheSaltedFormWithoutAnEnvironment) {
    ControlHolder holder;
    // An empty text stays empty and gets no salt.
    EXPECT_EQ(holder.control->EncryptStr("", "k1", "k2"), "");
    const std::string once = holder.control->EncryptStr("hello", "", "");
    const std::string twice = holder.control->EncryptStr("hello", "", "");
    // Two hex digits for each of the 5 characters and 12 more make 22.
    ASSERT_EQ(once.size(), 2 * 5 + 12u);
    EXPECT_EQ(once.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_NE(once, twice); // salted
    // Both tuples must deduce to the same type, a std::string and two const char pointers, or the
    // braced list would not compile. Each text is deciphered with the keys it was made with.
    for (const auto& [cipher, key1, key2] :
         {std::tuple{once, "", ""},
          std::tuple{holder.control->EncryptStr("hello", "alpha", "beta"), "alpha", "beta"}}) {
        char plain[64];
        ASSERT_TRUE(QZAPI::DecipherString(cipher.c_str(), key1, key2, plain, sizeof plain, false));
        EXPECT_STREQ(plain, "hello");
    }
}

} // namespace
