/*
 * Looks up the IPv4 addresses of named targets on a worker thread, so the caller need not wait for
 * name resolution. ReadyOrResolve returns true when nothing has to be looked up; otherwise it
 * queues a job and returns false. Run takes the jobs in order, moves each continuation to the
 * finished list and calls the wake function, after which RunFinished must be called to run them.
 * One mutex guards both lists, the lookup function and the stop flag, and is released during
 * lookups and callbacks.
 */
#include "sip/target_resolver.h"

#include <utility>

#include "platform/name_cache.h"
#include "sip/CQZSIPServer.h"
#include "sip/sip_uri_parts.h"
#include "sipstack/sip_helpers.h"

namespace QZSIPAPI {

namespace {

// The host of a target text; a bracketed IPv6 literal is a literal all the
// same.
std::string HostOfTarget(std::string_view target) {
    if (target.empty()) return std::string();
    std::string host = SplitSipAddress(target).host;
    // An empty host tells the caller that there is no name to look up.
    if (!host.empty() && host.front() == '[') host.clear();
    return host;
}

} // namespace

std::vector<std::string> HostsToLookUp(std::initializer_list<std::string_view> targets) {
    std::vector<std::string> hosts;
    for (std::string_view target : targets) {
        std::string host = HostOfTarget(target);
        if (!SipHostIsName(host.c_str()) || qzplat::cached_ipv4(host.c_str()).known) continue;
        bool seen = false;
        // Two targets on the same host need only one lookup.
        for (const std::string& earlier : hosts) seen = seen || earlier == host;
        if (!seen) hosts.push_back(std::move(host));
    }
    return hosts;
}

void ResolveTargetsNow(std::initializer_list<std::string_view> targets) {
    for (const std::string& host : HostsToLookUp(targets)) TargetResolver::DefaultLookup(host);
}

// On true the caller goes on by itself and then is not run. This is also the result without a
// server or resolver.
bool TargetsReadyOrResolve(std::initializer_list<std::string_view> targets,
                           std::function<void()> then) {
    CQZSIPServer* server = GetSIPServer();
    TargetResolver* resolver = server != nullptr ? server->GetTargetResolver() : nullptr;
    return resolver == nullptr || resolver->ReadyOrResolve(targets, std::move(then));
}

TargetResolver::TargetResolver(std::function<void()> wake, Lookup lookup)
    : m_wake(std::move(wake)), m_lookup(lookup ? std::move(lookup) : Lookup(DefaultLookup)) {}

// The worker uses the members, so it must have ended before they are destroyed.
TargetResolver::~TargetResolver() { Stop(); }

void TargetResolver::SetLookup(Lookup lookup) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lookup = lookup ? std::move(lookup) : Lookup(DefaultLookup);
}

void TargetResolver::DefaultLookup(const std::string& host) {
    // A failure is recorded in the name cache too.
    if (SipResolveHostIPv4(host.c_str()) == 0) qzplat::remember_ipv4(host.c_str(), false, 0);
}

bool TargetResolver::ReadyOrResolve(std::initializer_list<std::string_view> targets,
                                    std::function<void()> then) {
    std::vector<std::string> hosts = HostsToLookUp(targets);
    if (hosts.empty()) return true;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bStopping) return true;
    m_waiting.push_back(Job{std::move(hosts), std::move(then)});
    // The thread starts with the first job. The mutex is still held, so on failure the last entry
    // is the job just added, and its continuation is dropped because the caller goes on at once.
    if (!m_thread.exists() && !m_thread.start([this] { Run(); }, true)) {
        // No thread to be had: the caller dials now and the stack looks up.
        m_waiting.pop_back();
        return true;
    }
    m_jobAdded.notify_one();
    return false;
}

void TargetResolver::Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // The condition is tested before waiting, so a job queued before the thread got here is
        // not missed.
        m_jobAdded.wait(lock, [this] { return m_bStopping || !m_waiting.empty(); });
        if (m_bStopping) return;
        Job job = std::move(m_waiting.front());
        m_waiting.pop_front();
        // Copied under the mutex, so SetLookup can replace the function while this job runs.
        const Lookup lookup = m_lookup;
        lock.unlock();
        for (const std::string& host : job.hosts) {
            // Another job may have looked the same name up meanwhile.
            if (!qzplat::cached_ipv4(host.c_str()).known) lookup(host);
        }
        lock.lock();
        // Queued before the wake, so the woken side finds it. The wake runs without the mutex,
        // which RunFinished needs.
        m_finished.push_back(std::move(job.then));
        lock.unlock();
        if (m_wake) m_wake();
        lock.lock();
    }
}

void TargetResolver::RunFinished() {
    std::vector<std::function<void()>> finished;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Taking the list out first lets a continuation call ReadyOrResolve again without a
        // deadlock.
        finished.swap(m_finished);
    }
    for (std::function<void()>& then : finished) {
        if (then) then();
    }
}

// Waits for a lookup in progress and drops the continuations not yet run. The wake function must
// not block on the thread that calls this, or the join would never end.
void TargetResolver::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStopping = true;
        m_waiting.clear();
    }
    m_jobAdded.notify_all();
    // Joined without the mutex, because Run needs it to finish its job and see the flag.
    m_thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    // Cleared only after the join, since the worker may still have added the job it was on.
    // Resetting the flag lets later jobs be queued again.
    m_finished.clear();
    m_bStopping = false;
}

} // namespace QZSIPAPI
