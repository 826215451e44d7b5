/*
 * Manages the control's lifetime, interface lookup and environment, and passes queued records on
 * to the advised sinks. CreateEnv has to come before StartServer, since methods that need the
 * environment test m_pEnv and answer false, empty or nothing without it. Records come out of the
 * queue in ProcessEvents and reach OnEvent, which owns their texts and fires them through
 * m_events. The destructor uses the same path to empty the queue, with m_bClosing set so that
 * nothing fires.
 */
#include "control/CQZSIPAPICtrl.h"

#include <new>

#include "api/netcmd_transport.h"
#include "base/config.h"
#include "base/log.h"
#include "control/CQZSIPCtrlEnv.h"
#include "control/automation/Guid.h"
#include "control/automation/Notifier.h"
#include "control/control_event_fire.h"
#include "control/qzsipctrl_ids.h"

namespace QZAPI {
namespace {

// The window CreateEnv hands over when the host set none: the top-level
// window stands for "some window exists", so the window-gated steps run.
constexpr uint32_t kTopLevelWindow = 2;

constexpr const char* kCaption = "QZSIPAPI Control";

void Deprecated(const char* method, const char* replacement, uint32_t owner) {
    const std::string text = std::string(method) + " is deprecated. \nPlease use " + replacement +
                             " instead of it.";
    qzcom::NotifyUser("message", kCaption, text.c_str(), owner);
}

} // namespace

// The count starts at 1, so the caller owns that reference and gives it up with Release, without
// an AddRef first.
CQZSIPAPICtrl* CQZSIPAPICtrl::Create() { return new (std::nothrow) CQZSIPAPICtrl(); }

// The queue is made here, before CreateEnv can bring up anything that posts to it.
CQZSIPAPICtrl::CQZSIPAPICtrl() : m_events(static_cast<IQZDispatch&>(*this), kDIID_DQZSIPAPIEvents) {
    CreateQueue();
}

CQZSIPAPICtrl::~CQZSIPAPICtrl() {
    // The order matters: the sinks are dropped first, the environment is taken down before the
    // last drain, and m_bClosing is set before ProcessEvents because OnEvent tests it for each
    // record.
    m_events.UnadviseAll();
    DeleteEnv();
    m_bClosing = true;
    ProcessEvents(); // frees what is still queued, fires nothing
}

QZHRESULT CQZSIPAPICtrl::QueryInterface(const QZGuid* iid, void** out) {
    if (out == nullptr)
        return QZ_E_POINTER;
    *out = nullptr;
    if (iid == nullptr)
        return QZ_E_INVALIDARG;
    using qzcom::operator==;
    // The unknown interface is answered through the IQZDispatch base, so asking for it gives the
    // same pointer each time and callers can compare identities.
    if (*iid == qzcom::kIID_IQZUnknown || *iid == qzcom::kIID_IQZDispatch ||
        *iid == kDIID_DQZSIPAPI) {
        *out = static_cast<IQZDispatch*>(this);
    } else if (*iid == qzcom::kIID_IQZConnectionPointContainer) {
        *out = static_cast<IQZConnectionPointContainer*>(this);
    } else {
        return QZ_E_NOINTERFACE;
    }
    AddRef();
    return QZ_S_OK;
}

uint32_t CQZSIPAPICtrl::AddRef() { return ++m_refs; }

uint32_t CQZSIPAPICtrl::Release() {
    // The decremented value is kept in a local: another thread may change m_refs afterwards, and
    // after the delete no member can be read.
    const uint32_t left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

QZHRESULT CQZSIPAPICtrl::FindConnectionPoint(const QZGuid* iid, IQZConnectionPoint** out) {
    if (out == nullptr)
        return QZ_E_POINTER;
    *out = nullptr;
    using qzcom::operator==;
    if (iid == nullptr || !(*iid == kDIID_DQZSIPAPIEvents))
        return QZ_CONNECT_E_NOCONNECTION;
    // The caller receives a reference on the connection point and has to release it.
    m_events.AddRef();
    *out = &m_events;
    return QZ_S_OK;
}

void CQZSIPAPICtrl::FireEvent(int32_t dispid, const qzcom::Variant* args, uint32_t argc) {
    m_events.Fire(dispid, args, argc);
}

void CQZSIPAPICtrl::OnEvent(const TQZEvent& event) {
    // Back to the pool once fired (or dropped while closing).
    const EventParamListPtr texts(static_cast<QZSIPEventParamList*>(event.data));
    // The check stands after texts has taken ownership, so a dropped record still returns its
    // list. Moved above, it would leak every record drained while closing.
    if (m_bClosing)
        return;
    FireControlEvent(*this, event);
}

void CQZSIPAPICtrl::DeleteEnv() {
    if (!m_pEnv)
        return;
    // Detached first: the engine's threads may still deliver event lines
    // while it stops.
    m_pEnv->DetachControl();
    // The environment is reset only after Stop has returned, so the object still exists while it
    // is stopping.
    m_pEnv->Stop(); // also what a failed start left running
    m_pEnv.reset();
}

void CQZSIPAPICtrl::SendLine(int32_t channel, const std::string& line) {
    if (m_pEnv && !line.empty())
        SendCmdLine(channel, line);
}

// Configuration and log: they work without an environment.

bool CQZSIPAPICtrl::CFGKeyExists(std::string_view sKey) {
    // A string_view need not end in a null character, so it is copied into a string that lives
    // until the call returns. A null character inside the key ends it early for the callee.
    return HasConfigKey(std::string(sKey).c_str());
}

std::string CQZSIPAPICtrl::CFGGetValue(std::string_view sKey, std::string_view sDef) {
    return GetConfigString(std::string(sKey).c_str(), std::string(sDef).c_str());
}

int32_t CQZSIPAPICtrl::CFGGetIntValue(std::string_view sKey, int32_t Def) {
    return GetConfigInt(std::string(sKey).c_str(), Def);
}

int32_t CQZSIPAPICtrl::CFGGetLongValue(std::string_view sKey, int32_t Def) {
    return GetConfigLong(std::string(sKey).c_str(), Def);
}

void CQZSIPAPICtrl::CFGSetValue(std::string_view sKey, std::string_view sVal) {
    SetConfigString(std::string(sKey).c_str(), std::string(sVal).c_str());
}

void CQZSIPAPICtrl::Log(int32_t nLevel, std::string_view sInfo) {
    // The host's text is written as it stands, never used as a format.
    WriteLogText(nLevel, std::string(sInfo).c_str());
}

// Environment

bool CQZSIPAPICtrl::CreateEnv() {
    // An existing environment is stopped and freed before the next is built, so the control never
    // owns two at once.
    DeleteEnv();
    m_pEnv = std::make_unique<CQZSIPCtrlEnv>(this);
    // A token of 0 means none was set, so 0 becomes 2 while a token such as 7 is passed on as it
    // is.
    m_pEnv->SetHostWindow(m_nWindowToken != 0 ? m_nWindowToken : kTopLevelWindow);
    return true;
}

bool CQZSIPAPICtrl::DestroyEnv() {
    DeleteEnv();
    return true;
}

// Without an environment the test stops at m_pEnv and answers false, so a host that skipped
// CreateEnv gets a plain failure.
bool CQZSIPAPICtrl::StartServer() { return m_pEnv && m_pEnv->Start(); }

bool CQZSIPAPICtrl::StopServer() { return m_pEnv && m_pEnv->Stop(); }

void CQZSIPAPICtrl::ProcessQZAPIEvent() { ProcessEvents(); }

std::string CQZSIPAPICtrl::GetAppName() { return m_pEnv ? m_pEnv->GetAppName() : ""; }

void CQZSIPAPICtrl::SetAppName(std::string_view sAppName) {
    if (m_pEnv)
        m_pEnv->SetAppName(std::string(sAppName).c_str());
}

void CQZSIPAPICtrl::AboutBox() {
    qzcom::NotifyUser("about", "About QZSIPAPI Control", "QZSIPAPI Control, Version 1.0",
                      m_nWindowToken);
}

// The deprecated proxy-user methods only tell the user what replaced them.

bool CQZSIPAPICtrl::ProxyAddUser(int32_t, std::string_view) {
    // The arguments are ignored and the answer is false whatever they hold, so a host cannot take
    // the call for a success.
    Deprecated("ProxyAddUser", "ProxySetUserInfo", m_nWindowToken);
    return false;
}

bool CQZSIPAPICtrl::ProxyRemoveUser(int32_t, std::string_view) {
    Deprecated("ProxyRemoveUser", "ProxySetUserInfo", m_nWindowToken);
    return false;
}

void CQZSIPAPICtrl::ProxyClearUsers(int32_t) {
    Deprecated("ProxyClearUsers", "ProxyDisableAllUsers", m_nWindowToken);
}

bool CQZSIPAPICtrl::ProxySetUserPassword(int32_t, std::string_view, std::string_view) {
    Deprecated("ProxySetUserPassword", "ProxySetUserInfo", m_nWindowToken);
    return false;
}

} // namespace QZAPI
