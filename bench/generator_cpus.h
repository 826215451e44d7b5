#pragma once
// A load generator on CPUs of its own.
//
// The engine's real-time threads (spans, SIP transport) wake on the CPU they
// last ran on and preempt whatever ordinary thread runs there, sipp among
// them. A sipp held off its CPU for a few milliseconds overflows its socket
// buffer, retransmits and gives up calls: the run then measures the
// generator's stalls, not the party it calls. So the generator gets the
// last CPUs of this thread's set, and this thread and everything it starts
// afterwards (the engine's threads, or sipp's UAS as the reference party)
// get the others, the same for either called party.
#include <sched.h>

#include <string>
#include <vector>

namespace qzbench {

class GeneratorCpus {
public:
    // With fewer than 2 * `count` CPUs nothing is split.
    explicit GeneratorCpus(int count = 2) {
        if (sched_getaffinity(0, sizeof m_original, &m_original) != 0) return;
        std::vector<int> cpus;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &m_original)) cpus.push_back(cpu);
        }
        if (static_cast<int>(cpus.size()) < 2 * count) return;
        cpu_set_t calledParty = m_original;
        for (size_t i = cpus.size() - count; i < cpus.size(); ++i) {
            CPU_CLR(cpus[i], &calledParty);
            if (!m_list.empty()) m_list += ',';
            m_list += std::to_string(cpus[i]);
        }
        if (sched_setaffinity(0, sizeof calledParty, &calledParty) != 0) m_list.clear();
    }
    ~GeneratorCpus() {
        if (!m_list.empty()) sched_setaffinity(0, sizeof m_original, &m_original);
    }
    GeneratorCpus(const GeneratorCpus&) = delete;
    GeneratorCpus& operator=(const GeneratorCpus&) = delete;

    // `argv` run on the generator's CPUs, through util-linux's taskset,
    // which execs it: the pid stays the generator's.
    std::vector<std::string> Pinned(std::vector<std::string> argv) const {
        if (m_list.empty()) return argv;
        argv.insert(argv.begin(), {"taskset", "-c", m_list});
        return argv;
    }
    // The generator's CPUs; "" when nothing was split.
    const std::string& List() const { return m_list; }

private:
    cpu_set_t m_original{};
    std::string m_list;
};

} // namespace qzbench
