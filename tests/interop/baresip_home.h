#pragma once
// A headless baresip for the interop tests: one account without
// registration, G.711 only, a WAV file as its microphone (the call ends when
// the file ends) and the sndfile module recording what it hears
// ("dump-...-dec.wav") and what it sends, plus sox's reading of a recording.
#include <cstdlib>
#include <sstream>
#include <string>

#include "support/free_ports.h"
#include "support/run_command.h"
#include "support/scratch_dir.h"

namespace qztest {

struct BaresipHome {
    // A tone of `seconds` (1 kHz unless told) as the microphone; with
    // autoAnswer the account answers incoming calls by itself, and its UDP
    // console (the cons module, on consolePort) takes commands such as
    // "/sndcode 5".
    BaresipHome(const ScratchDir& dir, int seconds, bool autoAnswer = false, int toneHz = 1000)
        : path(dir.Path()) {
        const std::string wav = dir.File("tone.wav");
        ok = RunCommand({"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", wav, "synth",
                         std::to_string(seconds), "sine", std::to_string(toneHz)},
                        20000)
                 .exit_code == 0;
        sipPort = FreeSipPort();
        // The console (UDP and TCP) takes the port after the RTP range, away
        // from the SIP port and the TLS port baresip opens after it.
        const uint16_t rtp = FreeUdpPortRange(5);
        consolePort = autoAnswer ? static_cast<uint16_t>(rtp + 4) : 0;
        const std::string console =
            autoAnswer ? "module\tcons.so\ncons_listen\t127.0.0.1:" + std::to_string(consolePort) + "\n"
                       : "";
        const std::string config =
            "poll_method\tepoll\n"
            "sip_listen\t127.0.0.1:" + std::to_string(sipPort) + "\n"
            "audio_player\taubridge,x\n"
            "audio_source\taufile," + wav + "\n"
            "audio_alert\taubridge,x\n"
            "audio_srate\t8000\n"
            "audio_channels\t1\n"
            "rtp_ports\t" + std::to_string(rtp) + "-" + std::to_string(rtp + 3) + "\n"
            "module_path\t/usr/lib/baresip/modules\n"
            "module\tg711.so\n"
            "module\taufile.so\n"
            "module\taubridge.so\n"
            "module\tsndfile.so\n"
            "module_app\taccount.so\n"
            "module_app\tmenu.so\n"
            "snd_path\t" + path + "\n" + console;
        ok = ok && WriteFileBytes(dir.File("config"), config) &&
             WriteFileBytes(dir.File("accounts"),
                            "<sip:tester@127.0.0.1:" + std::to_string(sipPort) +
                                ">;regint=0;audio_codecs=PCMU" +
                                (autoAnswer ? ";answermode=auto" : "") + "\n");
    }
    std::string path;
    uint16_t sipPort = 0;
    uint16_t consolePort = 0;
    bool ok = false;
};

inline bool HaveProgram(const char* name) {
    return RunCommand({"sh", "-c", std::string("command -v ") + name}, 5000).exit_code == 0;
}

// The first file of the folder whose name holds the text; empty when none.
inline std::string FindFile(const std::string& dir, const std::string& part) {
    const CommandResult out = RunCommand({"ls", dir}, 5000);
    std::istringstream names(out.output);
    for (std::string name; std::getline(names, name);) {
        if (name.find(part) != std::string::npos) return dir + name;
    }
    return {};
}

// sox's estimate of a recording's main frequency, 0 when none; sox's
// `trim` arguments select a part.
inline double RoughFrequency(const std::string& wav, const std::string& trim = "") {
    const CommandResult out = RunCommand(
        {"sh", "-c", "sox '" + wav + "' -n " + (trim.empty() ? "" : "trim " + trim + " ") + "stat 2>&1"},
        20000);
    const size_t at = out.output.find("Rough   frequency:");
    return at == std::string::npos ? 0 : std::atof(out.output.c_str() + at + 18);
}

}  // namespace qztest
