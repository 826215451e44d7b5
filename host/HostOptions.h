#pragma once
#include <string>

namespace qzhost {

// The command line of qzsiphost.
struct HostOptions {
    std::string configFile; // --config FILE; empty: the engine searches
    // --sound-files MICROPHONE SPEAKER: the local sound card on files.
    std::string soundMicrophone;
    std::string soundSpeaker;
    bool help = false;
    std::string error; // set when the command line cannot be used
};

HostOptions ParseHostOptions(int argc, char** argv);
const char* HostUsage();

} // namespace qzhost
