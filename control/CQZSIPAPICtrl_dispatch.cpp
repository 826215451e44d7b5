// The dispatch side of the control, generated from the member list: the
// method and event descriptions, one call thunk per method, and Invoke.
#include <exception>

#include "base/log.h"
#include "control/CQZSIPAPICtrl.h"
#include "control/automation/DispatchTable.h"
#include "control/automation/MemberThunk.h"
#include "control/qzsipctrl_ids.h"

namespace QZAPI {
namespace {

// The member list names types by short words, and token pasting turns each word into its variant
// code here. A new word in the list needs a line in this block, or the tables below do not
// compile.
#define QZ_VT_OF_EMPTY QZ_VT_EMPTY
#define QZ_VT_OF_I2 QZ_VT_I2
#define QZ_VT_OF_I4 QZ_VT_I4
#define QZ_VT_OF_I8 QZ_VT_I8
#define QZ_VT_OF_R4 QZ_VT_R4
#define QZ_VT_OF_R8 QZ_VT_R8
#define QZ_VT_OF_DATE QZ_VT_DATE
#define QZ_VT_OF_BOOL QZ_VT_BOOL
#define QZ_VT_OF_BSTR QZ_VT_BSTR
// The by-reference flag is added to the base type for parameters through which a method writes
// back to the caller.
#define QZ_VT_OF_I4REF (QZ_VT_I4 | QZ_VT_BYREF)
#define QZ_VT_OF_BSTRREF (QZ_VT_BSTR | QZ_VT_BYREF)

// Parameter lists, each ended by an empty entry (so none is empty).
#define QZ_P(type, name) QZParamInfo{#name, static_cast<uint16_t>(QZ_VT_OF_##type)}
// The list is included several times, and the macros defined just before decide what an entry
// turns into. This pass makes one named parameter array per member. __VA_OPT__ adds the comma only
// when there are parameters, so a method with none still gets a valid array holding just the end
// entry.
#define QZ_METHOD(id, name, result, ...)                                                           \
    constexpr QZParamInfo kMethodParams_##name[] = {__VA_ARGS__ __VA_OPT__(, ){nullptr, 0}};
#define QZ_EVENT(id, name, ...)                                                                    \
    constexpr QZParamInfo kEventParams_##name[] = {__VA_ARGS__ __VA_OPT__(, ){nullptr, 0}};
#include "control/qzsipapi_members.def"
#undef QZ_P

// Leaves out the end entry: an array for two parameters has three elements and counts as 2, one
// for no parameters counts as 0. It needs a real array, since sizeof on a pointer would give a
// wrong number.
#define QZ_COUNT_OF(params) static_cast<uint16_t>(sizeof(params) / sizeof(params[0]) - 1)

// A position in this table is also the position of the method's thunk in kCalls, and Invoke relies
// on that.
constexpr QZMemberInfo kMethods[] = {
#define QZ_METHOD(id, name, result, ...)                                                           \
    {id, #name, static_cast<uint16_t>(QZ_VT_OF_##result), QZ_COUNT_OF(kMethodParams_##name),      \
     kMethodParams_##name},
#include "control/qzsipapi_members.def"
};

// Events have no result, hence the empty type, and get no thunks here: the table only describes
// them.
constexpr QZMemberInfo kEvents[] = {
#define QZ_EVENT(id, name, ...)                                                                    \
    {id, #name, QZ_VT_EMPTY, QZ_COUNT_OF(kEventParams_##name), kEventParams_##name},
#include "control/qzsipapi_members.def"
};

// One thunk per method, in the list's order.
constexpr qzcom::MemberCall<CQZSIPAPICtrl> kCalls[] = {
#define QZ_METHOD(id, name, result, ...)                                                           \
    [](CQZSIPAPICtrl& self, const qzcom::Variant* args, uint16_t vt, qzcom::Variant* out) {        \
        return qzcom::CallMember(self, &CQZSIPAPICtrl::name, args, vt, out);                       \
    },
#include "control/qzsipapi_members.def"
};

// Compares the lengths only. That the order matches follows from both tables being built from the
// same list.
static_assert(sizeof(kCalls) / sizeof(kCalls[0]) == sizeof(kMethods) / sizeof(kMethods[0]));

constexpr uint32_t kMethodCount = sizeof(kMethods) / sizeof(kMethods[0]);
constexpr uint32_t kEventCount = sizeof(kEvents) / sizeof(kEvents[0]);

// Built at the first call and kept from then on; C++ makes the initialisation of a local static
// thread-safe.
const qzcom::DispatchTable& MethodTable() {
    static const qzcom::DispatchTable table(kMethods, kMethodCount);
    return table;
}

} // namespace

// There is one description for all controls, and it lives as long as the program. The pointer that
// GetTypeInfo hands out therefore stays valid after the control is gone and must not be freed.
const QZTypeInfo& CQZSIPAPICtrl::TypeInfo() {
    static const QZTypeInfo info{kTypeLibName,
                                 kDispatchName,
                                 kEventsName,
                                 kLIBID_QZSIPCTRLLib,
                                 kDIID_DQZSIPAPI,
                                 kDIID_DQZSIPAPIEvents,
                                 1,
                                 0,
                                 kTypeLibLcid,
                                 kMethods,
                                 kMethodCount,
                                 kEvents,
                                 kEventCount};
    return info;
}

QZHRESULT CQZSIPAPICtrl::GetIDsOfNames(const char* name, int32_t* dispid) {
    return MethodTable().GetIDsOfNames(name, dispid);
}

QZHRESULT CQZSIPAPICtrl::GetTypeInfo(const QZTypeInfo** info) {
    if (info == nullptr)
        return QZ_E_POINTER;
    *info = &TypeInfo();
    return QZ_S_OK;
}

QZHRESULT CQZSIPAPICtrl::Invoke(int32_t dispid, const QZVariant* args, uint32_t argc,
                                QZVariant* result, uint32_t* argErr) {
    const qzcom::DispatchTable& table = MethodTable();
    // Turns the dispatch id into a table position, which then selects the description, the
    // argument types and the thunk alike.
    const std::optional<size_t> index = table.IndexOf(dispid);
    if (!index)
        return QZ_DISP_E_MEMBERNOTFOUND;
    // The arguments are converted into this fixed array before anything is called. If the
    // conversion fails, its error goes back and the method does not run.
    qzcom::Variant converted[qzcom::kMaxParams];
    if (const QZHRESULT hr = table.PrepareArguments(*index, args, argc, converted, argErr);
        QZ_FAILED(hr))
        return hr;
    qzcom::Variant answer;
    try {
        const QZHRESULT hr =
            kCalls[*index](*this, converted, kMethods[*index].returnVt, &answer);
        // A failed call returns before result is touched, so the caller must not read a value
        // after an error.
        if (QZ_FAILED(hr))
            return hr;
    } catch (const std::exception& error) {
        // Nothing may cross the dispatch interface.
        WriteLog(QZ_LOG_ERROR, "%s failed: %s", kMethods[*index].name, error.what());
        return QZ_DISP_E_EXCEPTION;
    } catch (...) {
        WriteLog(QZ_LOG_ERROR, "%s failed", kMethods[*index].name);
        return QZ_DISP_E_EXCEPTION;
    }
    // A caller may pass null when it does not want the result. Otherwise Release hands the value
    // over, and from then on it is the caller's to free.
    if (result != nullptr)
        *result = answer.Release();
    return QZ_S_OK;
}

} // namespace QZAPI
