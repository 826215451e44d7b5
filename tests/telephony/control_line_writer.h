#pragma once
// An event-line writer for the control tests that keeps the DTMF and tone
// lines with their values ("DTMFDone 7|2|12#"), with the command-server
// switch turned on while it lives.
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
    void SendEvent_DTMFDone(int32_t ch, int32_t reason, const char* digits) override {
        lines.push_back("DTMFDone " + std::to_string(ch) + "|" + std::to_string(reason) + "|" + digits);
    }
    void SendEvent_DTMFKeyDown(int32_t ch, int32_t key, uint32_t) override {
        lines.push_back("DTMFKeyDown " + std::to_string(ch) + "|" + static_cast<char>(key));
    }
    void SendEvent_DTMFKeyUp(int32_t ch, int32_t key, uint32_t) override {
        lines.push_back("DTMFKeyUp " + std::to_string(ch) + "|" + static_cast<char>(key));
    }
    void SendEvent_ToneDetected(int32_t ch, int32_t f) override {
        lines.push_back("ToneDetected " + std::to_string(ch) + "|" + std::to_string(f));
    }
    std::vector<std::string> Done() const {
        std::vector<std::string> out;
        for (const auto& l : lines)
            if (l.rfind("DTMFDone", 0) == 0) out.push_back(l);
        return out;
    }
};

}  // namespace qztest
