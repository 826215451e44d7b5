/*
 * Turns the program's arguments into a HostOptions record and holds the usage text. Parsing prints
 * nothing and does not exit: a bad argument is left as text in the error field, for the caller to
 * check.
 */
#include "host/HostOptions.h"

#include <string_view>

namespace qzhost {

HostOptions ParseHostOptions(int argc, char** argv) {
    HostOptions options;
    // The first error ends the loop, but help does not, so "--help --bad" sets both help and
    // error.
    for (int i = 1; i < argc && options.error.empty(); ++i) {
        const std::string_view argument = argv[i];
        if (argument == "-h" || argument == "--help") {
            options.help = true;
        } else if (argument == "--config") {
            // The next argument is taken as it stands, so "--config --help" names a file "--help".
            if (i + 1 == argc)
                options.error = "--config needs a file name";
            else
                options.configFile = argv[++i];
        } else if (argument == "--sound-files") {
            // Both names must exist: with the option at index 1, argc must be at least 4.
            if (i + 2 >= argc) {
                options.error = "--sound-files needs a microphone and a speaker file";
            } else {
                options.soundMicrophone = argv[++i];
                options.soundSpeaker = argv[++i];
            }
        } else {
            options.error = "unknown argument: " + std::string(argument);
        }
    }
    return options;
}

const char* HostUsage() {
    return "usage: qzsiphost [--config FILE] [--sound-files MICROPHONE SPEAKER]\n"
           "Starts the SIP engine and prints its events until SIGINT (Ctrl-C), SIGTERM or\n"
           "SIGHUP, which end every call before the engine stops.\n"
           "Without --config the file QZAPISrv.ini is looked for in <program folder>/../config/,\n"
           "then /etc/qzsip/, then the current folder. Local programs drive the engine with\n"
           "text command lines on the command server's TCP port on 127.0.0.1.\n"
           "--sound-files puts the phone model's local sound card on files: the microphone\n"
           "plays MICROPHONE (16-bit 8 kHz mono WAV or headerless), and what the speaker\n"
           "plays is written to SPEAKER (16-bit headerless) at the stop.\n";
}

} // namespace qzhost
