#include "control/CQZSIPCtrlEnv.h"

#include <memory>

#include "control/CQZSIPAPICtrl.h"
#include "control/control_event_codes.h"

namespace QZAPI {

CQZSIPCtrlEnv::CQZSIPCtrlEnv(CQZSIPAPICtrl* control) : m_pControl(control) {}

CQZSIPCtrlEnv::~CQZSIPCtrlEnv() {
    DetachControl();
    // Stopped here, while this class's receivers still exist: the base
    // destructor would stop the engine only after they are gone.
    CQZSIPCtrlEnv::Stop();
}

void CQZSIPCtrlEnv::DetachControl() {
    std::lock_guard lock(m_controlMutex);
    m_pControl = nullptr;
}

bool CQZSIPCtrlEnv::Start() {
    m_bStarted = CQZAPIEnv::Start();
    return m_bStarted;
}

bool CQZSIPCtrlEnv::Stop() {
    m_bStarted = false;
    return CQZAPIEnv::Stop();
}

void CQZSIPCtrlEnv::Post(uint32_t code, int32_t id, int32_t value1,
                         std::vector<std::string> texts) {
    std::unique_ptr<ControlEventTexts> list;
    if (!texts.empty())
        list = std::make_unique<ControlEventTexts>(ControlEventTexts{std::move(texts)});
    TQZEvent event;
    event.code = code;
    event.id = id;
    event.value1 = value1;
    event.data = list.get();
    std::lock_guard lock(m_controlMutex);
    if (m_pControl != nullptr && m_pControl->PostEvent(event))
        list.release(); // the record owns it now
}

void CQZSIPCtrlEnv::On_RecvConnected(int32_t channel) {
    CQZAPIEnv::On_RecvConnected(channel);
    Post(QZ_CTRL_EVENT_CONNECTED, channel, 0, {});
}

void CQZSIPCtrlEnv::On_RecvDialing(int32_t channel, const char* caller, const char* callee) {
    CQZAPIEnv::On_RecvDialing(channel, caller, callee);
    Post(QZ_CTRL_EVENT_DIALING, channel, 0, {caller, callee});
}

void CQZSIPCtrlEnv::On_RecvRinging(int32_t channel) {
    CQZAPIEnv::On_RecvRinging(channel);
    Post(QZ_CTRL_EVENT_RINGING, channel, 0, {});
}

void CQZSIPCtrlEnv::On_RecvIdle(int32_t channel, int32_t code, const char* description) {
    CQZAPIEnv::On_RecvIdle(channel, code, description);
    Post(QZ_CTRL_EVENT_IDLE, channel, code, {description});
}

void CQZSIPCtrlEnv::On_RecvError(int32_t channel, int32_t reason) {
    CQZAPIEnv::On_RecvError(channel, reason);
    Post(QZ_CTRL_EVENT_ERROR, channel, reason, {});
}

} // namespace QZAPI
