#pragma once
// Common base of the per-channel application controls (DTMF, tone, fax):
// the owner channel, log lines with the channel's prefix, and the channel
// mutex that every control of one channel shares.
#include <cstdint>

#include "base/CMutex.h"
#include "base/log.h"

namespace QZAPI {

class CQZChannel;
class CQZEventLineWriter;

class CQZAppControl : public CQZLogInterface {
public:
    CQZAppControl() = default;
    ~CQZAppControl() override = default;
    CQZAppControl(const CQZAppControl&) = delete;
    CQZAppControl& operator=(const CQZAppControl&) = delete;

    // One log line, prefixed "[B:%d,S:%d,C%d,CH%d] " while there is an owner.
    virtual void WriteLogModule(int module, int level, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    virtual void WriteLog(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

    // Set by the channel right after it makes the control.
    void SetOwnerChannel(CQZChannel* channel) { m_pOwner = channel; }
    CQZChannel* GetOwnerChannel() const { return m_pOwner; }

    // The owner's mutex; null without an owner.
    CMutex* GetChannelMutex();

protected:
    // The owner's global number (0 without an owner).
    int32_t GetChannelNumber() const;
    // The writer for this control's event lines: null without an owner or
    // while the command-server switch is off, so the report is dropped.
    CQZEventLineWriter* EventWriter() const;

private:
    CQZChannel* m_pOwner = nullptr;
};

}  // namespace QZAPI
