#pragma once
// Collects the log lines written while an instance lives, in place of the
// built-in log writer. One instance at a time.

#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"

namespace qztest {

struct CapturedLogLine {
    int level;
    std::string text;
};

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<CapturedLogLine> Lines() const;
    // Lines of the level that contain the text.
    size_t Count(int level, std::string_view text = {}) const;
    // True when some line, of any level, contains the text.
    bool Contains(std::string_view text) const;

private:
    const QZAPI::qz_log_provider* m_previous;
};

}  // namespace qztest
