/*
 * Gives a channel's controls their logging, mutex, number and event writer by passing each request
 * on to the owner channel. Without an owner the getters return null or 0, so their callers have to
 * allow for that.
 */
#include "telephony/CQZAppControl.h"

#include <cstdarg>

#include "telephony/CQZChannel.h"
#include "telephony/CQZEventLineWriter.h"
#include "telephony/QZChannelLog.h"

namespace QZAPI {

void CQZAppControl::WriteLogModule(int module, int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Negative modules become 0 here, which keeps them apart from the -1 that WriteLog passes.
    WriteChannelLogV(m_pOwner, module < 0 ? 0 : module, level, format, args);
    va_end(args);
}

void CQZAppControl::WriteLog(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    WriteChannelLogV(m_pOwner, -1, level, format, args);
    va_end(args);
}

CMutex* CQZAppControl::GetChannelMutex() {
    return m_pOwner != nullptr ? &m_pOwner->GetChannelMutex() : nullptr;
}

int32_t CQZAppControl::GetChannelNumber() const {
    return m_pOwner != nullptr ? m_pOwner->GetGlobalNumber() : 0;
}

CQZEventLineWriter* CQZAppControl::EventWriter() const {
    return m_pOwner != nullptr ? GetActiveEventLineWriter() : nullptr;
}

}  // namespace QZAPI
