#pragma once
// An event-line writer for the control tests that keeps the DTMF and tone
// lines with their values ("DTMFDone 7|2|12#"), with the command-server
// switch turned on while it lives. Time-outs write from the timer thread
// while a test reads, so the lines it keeps are guarded.
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/telephony/telephony_fakes.h"

namespace qztest {

// Constructed before the writer below, so the writer registers last.
struct CommandServerSwitchOn {
    EventLines events;
};

class ControlLineWriter : private CommandServerSwitchOn, public RecordingEventLineWriter {
public:
    using Clock = std::chrono::steady_clock;

    void SendEvent_DTMFDone(int32_t ch, int32_t reason, const char* digits) override {
        Keep("DTMFDone " + std::to_string(ch) + "|" + std::to_string(reason) + "|" + digits);
    }
    void SendEvent_DTMFKeyDown(int32_t ch, int32_t key, uint32_t) override {
        Keep("DTMFKeyDown " + std::to_string(ch) + "|" + static_cast<char>(key));
    }
    void SendEvent_DTMFKeyUp(int32_t ch, int32_t key, uint32_t) override {
        Keep("DTMFKeyUp " + std::to_string(ch) + "|" + static_cast<char>(key));
    }
    void SendEvent_ToneDetected(int32_t ch, int32_t f) override {
        Keep("ToneDetected " + std::to_string(ch) + "|" + std::to_string(f));
    }
    std::vector<std::string> Done() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> out;
        for (const auto& l : lines)
            if (IsDone(l)) out.push_back(l);
        return out;
    }
    // When the first "DTMFDone" line was written, as the writing thread saw it.
    std::optional<Clock::time_point> FirstDoneAt() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_firstDone;
    }

private:
    static bool IsDone(const std::string& line) { return line.rfind("DTMFDone", 0) == 0; }
    void Keep(std::string line) {
        const auto now = Clock::now();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (IsDone(line) && !m_firstDone) m_firstDone = now;
        lines.push_back(std::move(line));
    }

    mutable std::mutex m_mutex;
    std::optional<Clock::time_point> m_firstDone;
};

}  // namespace qztest
