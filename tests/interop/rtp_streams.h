#pragma once
// tshark's table of the RTP streams of a capture, for the interop tests.
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_command.h"

namespace qztest {

// One RTP stream of tshark's "rtp,streams" table.
struct RtpStream {
    std::string source;
    int sourcePort = 0;
    int destinationPort = 0;
    std::string ssrc;
    std::string payload;
    int packets = 0;
    int lost = 0;
    double meanDelta = 0;
    double maxDelta = 0;
};

// A large capture (the load benchmarks') may want more time than a minute.
inline std::vector<RtpStream> RtpStreams(const std::string& pcap, int timeoutMs = 60000) {
    const CommandResult out = RunCommand(
        {"tshark", "-r", pcap, "-o", "rtp.heuristic_rtp:TRUE", "-q", "-z", "rtp,streams"},
        timeoutMs);
    std::vector<RtpStream> streams;
    std::istringstream lines(out.output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::vector<std::string> t;
        for (std::string w; words >> w;) t.push_back(w);
        // ... src addr, port, dst addr, port, SSRC, payload, packets, lost,
        // (lost %), min, mean and max delta ...
        size_t ssrc = 0;
        while (ssrc < t.size() && t[ssrc].rfind("0x", 0) != 0) ++ssrc;
        if (ssrc < 4 || ssrc + 7 >= t.size()) continue;
        RtpStream s;
        s.source = t[ssrc - 4];
        s.sourcePort = std::atoi(t[ssrc - 3].c_str());
        s.destinationPort = std::atoi(t[ssrc - 1].c_str());
        s.ssrc = t[ssrc];
        size_t i = ssrc + 1;
        while (i < t.size() && !std::isdigit(static_cast<unsigned char>(t[i][0]))) s.payload += t[i++];
        if (i + 5 >= t.size()) continue;
        s.packets = std::atoi(t[i].c_str());
        s.lost = std::atoi(t[i + 1].c_str());
        s.meanDelta = std::atof(t[i + 4].c_str());
        s.maxDelta = std::atof(t[i + 5].c_str());
        streams.push_back(s);
    }
    return streams;
}

}  // namespace qztest
