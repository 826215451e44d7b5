#include "telephony/CQZAppControl.h"

#include <cstdarg>
#include <cstdio>

#include "telephony/CQZChannel.h"
#include "telephony/CQZEventLineWriter.h"

namespace QZAPI {

void CQZAppControl::WriteFormatted(int module, int level, const char* text) {
    if (m_pOwner != nullptr) {
        m_pOwner->WritePrefixedLogText(module, level, text);
    } else if (module < 0) {
        WriteLogText(level, text);
    } else {
        WriteLogModuleText(module, level, text);
    }
}

void CQZAppControl::WriteLogModule(int module, int level, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    WriteFormatted(module < 0 ? 0 : module, level, text);
}

void CQZAppControl::WriteLog(int level, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    WriteFormatted(-1, level, text);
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
