#pragma once
// CQZSIPCtrlEnv: the environment of one control. Its receivers run on the
// engine's threads (the command client thread for event lines); each turns
// its call into a record on the control's queue, which the control fires as
// events on the host's thread. The control detaches itself before it goes,
// so a late event line never reaches a released control.
#include <mutex>
#include <string>
#include <vector>

#include "api/CQZAPIEnv.h"

namespace QZAPI {

class CQZSIPAPICtrl;

// The texts of one queued record, owned by the record (its data pointer).
struct ControlEventTexts {
    std::vector<std::string> texts;
};

class CQZSIPCtrlEnv : public CQZAPIEnv {
  public:
    explicit CQZSIPCtrlEnv(CQZSIPAPICtrl* control);
    ~CQZSIPCtrlEnv() override;

    // After this no receiver posts to the control.
    void DetachControl();
    bool IsStarted() const { return m_bStarted; }

    bool Start() override;
    bool Stop() override;

    void On_RecvConnected(int32_t channel) override;
    void On_RecvDialing(int32_t channel, const char* caller, const char* callee) override;
    void On_RecvRinging(int32_t channel) override;
    void On_RecvIdle(int32_t channel, int32_t code, const char* description) override;
    void On_RecvError(int32_t channel, int32_t reason) override;

  private:
    // Queues the record (texts, when given, go with it); a record that
    // cannot be queued is dropped with its texts.
    void Post(uint32_t code, int32_t id, int32_t value1, std::vector<std::string> texts);

    std::mutex m_controlMutex;
    CQZSIPAPICtrl* m_pControl; // null once detached
    bool m_bStarted = false;
};

} // namespace QZAPI
