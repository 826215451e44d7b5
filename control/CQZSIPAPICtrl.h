#pragma once
// CQZSIPAPICtrl: the control a host creates (through the class factory, or
// Create in C++). Its dispatch interface _DQZSIPAPI offers every method of
// qzsipapi_members.def by id and by name; its events go to the sinks advised
// on its connection point. Every method runs on the caller's thread (the
// host's); events fire inside ProcessQZAPIEvent on the thread that calls it.
//
// A method either writes one command line through the environment's command
// client, or answers from the configuration, the log, the environment or the
// server directly; without an environment it answers its neutral value.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/CQZEventInterface.h"
#include "control/automation/ConnectionPoint.h"
#include "control/automation/ModuleLock.h"
#include "control/automation/Variant.h"
#include "control/QZDrawContext.h"
#include "control/automation/qzcom.h"

namespace QZAPI {

class CQZSIPCtrlEnv;

// The C++ types of the member list's type names (for the declarations below).
#define QZ_CPP_ARG_I2 int16_t
#define QZ_CPP_ARG_I4 int32_t
#define QZ_CPP_ARG_I8 int64_t
#define QZ_CPP_ARG_R4 float
#define QZ_CPP_ARG_R8 double
#define QZ_CPP_ARG_DATE double
#define QZ_CPP_ARG_BOOL bool
#define QZ_CPP_ARG_BSTR std::string_view
#define QZ_CPP_ARG_I4REF int32_t*
#define QZ_CPP_RESULT_EMPTY void
#define QZ_CPP_RESULT_I2 int16_t
#define QZ_CPP_RESULT_I4 int32_t
#define QZ_CPP_RESULT_R4 float
#define QZ_CPP_RESULT_R8 double
#define QZ_CPP_RESULT_DATE double
#define QZ_CPP_RESULT_BOOL bool
#define QZ_CPP_RESULT_BSTR std::string

class CQZSIPAPICtrl final : public IQZDispatch,
                            public IQZConnectionPointContainer,
                            public CQZEventInterface {
  public:
    // A new control with one reference for the caller (null without memory).
    static CQZSIPAPICtrl* Create();

    // IQZUnknown: the dispatch interface, _DQZSIPAPI and the connection
    // point container.
    QZHRESULT QueryInterface(const QZGuid* iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    // IQZDispatch
    QZHRESULT GetIDsOfNames(const char* name, int32_t* dispid) override;
    QZHRESULT Invoke(int32_t dispid, const QZVariant* args, uint32_t argc, QZVariant* result,
                     uint32_t* argErr) override;
    QZHRESULT GetTypeInfo(const QZTypeInfo** info) override;
    // IQZConnectionPointContainer: the one point of _DQZSIPAPIEvents.
    QZHRESULT FindConnectionPoint(const QZGuid* iid, IQZConnectionPoint** out) override;

    // The methods of the dispatch interface, declared from the member list.
#define QZ_P(type, name) QZ_CPP_ARG_##type name
#define QZ_METHOD(id, name, result, ...) QZ_CPP_RESULT_##result name(__VA_ARGS__);
#include "control/qzsipapi_members.def"
#undef QZ_P
#undef QZ_CPP_ARG_I2
#undef QZ_CPP_ARG_I4
#undef QZ_CPP_ARG_I8
#undef QZ_CPP_ARG_R4
#undef QZ_CPP_ARG_R8
#undef QZ_CPP_ARG_DATE
#undef QZ_CPP_ARG_BOOL
#undef QZ_CPP_ARG_BSTR
#undef QZ_CPP_ARG_I4REF
#undef QZ_CPP_RESULT_EMPTY
#undef QZ_CPP_RESULT_I2
#undef QZ_CPP_RESULT_I4
#undef QZ_CPP_RESULT_R4
#undef QZ_CPP_RESULT_R8
#undef QZ_CPP_RESULT_DATE
#undef QZ_CPP_RESULT_BOOL
#undef QZ_CPP_RESULT_BSTR

    // Not on the dispatch interface: the host's window token, handed to the
    // environment by CreateEnv (0: none).
    void SetWindowToken(uint32_t token) { m_nWindowToken = token; }
    CQZSIPCtrlEnv* GetEnv() const { return m_pEnv.get(); }
    qzcom::ConnectionPoint& Events() { return m_events; }

    // Fires one event to every advised sink, on the calling thread.
    void FireEvent(int32_t dispid, const qzcom::Variant* args, uint32_t argc);
    // A queued record of the environment becomes its event(s).
    void OnEvent(const TQZEvent& event) override;

    // The container's side: drawing (a white fill and an ellipse, in design
    // mode only), persistence (the version, nothing else) and the class ids
    // of the property pages.
    static constexpr uint32_t kPersistVersion = 0x10000;
    void OnDraw(QZDrawContext& context, const QZRect& bounds, bool designMode);
    void SaveProperties(QZPropertyBag& bag) const;
    void LoadProperties(const QZPropertyBag& bag);
    uint32_t LoadedVersion() const { return m_nLoadedVersion; }
    std::vector<QZGuid> GetPages() const;

    // The member list as a type description.
    static const QZTypeInfo& TypeInfo();

  private:
    CQZSIPAPICtrl();
    ~CQZSIPAPICtrl() override;

    // Queues a command line on the environment's command client; nothing
    // without an environment or for a refused ("") line.
    void SendLine(int32_t channel, const std::string& line);
    void DeleteEnv();

    std::atomic<uint32_t> m_refs{1};
    qzcom::ModuleReference m_module;
    qzcom::ConnectionPoint m_events;
    std::unique_ptr<CQZSIPCtrlEnv> m_pEnv;
    uint32_t m_nWindowToken = 0;
    uint32_t m_nLoadedVersion = kPersistVersion;
    bool m_bClosing = false; // set by the destructor: queued records are freed, not fired
};

} // namespace QZAPI
