#pragma once
// What the interop tests with baresip share: a headless baresip home (one
// account without registration, G.711 only, a sox-made tone as its
// microphone, the sndfile module recording what it hears), and the small
// checks around it.
#include <cstdint>
#include <string>

#include "support/scratch_dir.h"

namespace qztest {

bool HaveProgram(const char* name);

struct BaresipHome {
    // The tone lasts `seconds`; the call ends when it ends.
    BaresipHome(const ScratchDir& dir, int seconds, int toneHz = 1000);
    std::string path;
    uint16_t sipPort = 0;
    bool ok = false;
};

// The first file of the folder whose name holds the text; empty when none.
std::string FindFile(const std::string& dir, const std::string& part);

// sox's estimate of a recording's main frequency, 0 when none.
double RoughFrequency(const std::string& wav);

}  // namespace qztest
