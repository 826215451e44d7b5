#pragma once
// Figures of the call-load benchmarks: CPU time of this process and of a
// peer, and the RTP streams of a capture (tshark), split by whose stream it
// is.
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "interop/rtp_streams.h"

namespace qzbench {

// CPU seconds (user and system) of this process so far.
inline double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of another process so far, from /proc; 0 when it is gone.
inline double ProcessCpuSeconds(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return 0;
    char text[1024] = {};
    const size_t got = std::fread(text, 1, sizeof(text) - 1, file);
    std::fclose(file);
    // Fields after the command, which is in parentheses and may hold blanks:
    // state is field 3, utime 14 and stime 15.
    const std::string stat(text, got);
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::vector<std::string> f;
    for (std::string w; fields >> w;) f.push_back(w);
    if (f.size() < 13) return 0;
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    return (std::atof(f[11].c_str()) + std::atof(f[12].c_str())) / ticks;
}

// Streams of a capture in tshark's table, and how many lost a packet or had
// a gap over 30 ms between two packets.
struct StreamFigures {
    int streams = 0;
    int bad = 0;
    double BadPercent() const { return streams > 0 ? 100.0 * bad / streams : 100.0; }
};

struct StreamSplit {
    StreamFigures inRange;   // source port within [first, last]
    StreamFigures outRange;  // every other stream
};

inline StreamSplit RtpStreamsBySourcePort(const std::string& pcap, int first, int last) {
    StreamSplit split;
    for (const qztest::RtpStream& s : qztest::RtpStreams(pcap, 600000)) {
        StreamFigures& f = s.sourcePort >= first && s.sourcePort <= last ? split.inRange
                                                                         : split.outRange;
        ++f.streams;
        if (s.lost != 0 || s.maxDelta > 30.0) ++f.bad;
    }
    return split;
}

// Lets this process open as many descriptors as it may: a thousand calls
// hold two thousand RTP and RTCP sockets.
inline void RaiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace qzbench
