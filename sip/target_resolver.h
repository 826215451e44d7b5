#pragma once
// Targets from outside (a host's Make, a 3xx Contact, a Refer-To) name hosts
// whose look-up can block for seconds. Every one goes through this step
// before a lock is taken: a literal needs none; a name is looked up into the
// name cache, and the stack, which resolves under its mutex (and the
// server's and the channel's), then finds the address there at once.
//
// A thread that holds no lock (a host's Make) looks up on the spot with
// ResolveTargetsNow. Code that meets a target under locks (the server
// thread's answer to a 3xx or a REFER) asks TargetsReadyOrResolve: dial
// now, or let the look-up run on the resolver's own thread and be called
// back on the server thread once it is done, with no lock held.
#include <condition_variable>
#include <deque>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/thread.h"

namespace QZSIPAPI {

// The host names of target texts (a name-addr, a SIP URI or host[:port])
// that want a look-up: no literals, no user parts, no names the cache knows.
std::vector<std::string> HostsToLookUp(std::initializer_list<std::string_view> targets);

// Looks the hosts of the targets up on the calling thread, which must hold
// no lock.
void ResolveTargetsNow(std::initializer_list<std::string_view> targets);

// For code under locks about to dial outside targets: true when they can be
// dialled now. Otherwise the SIP server's resolver looks their hosts up off
// every lock, `then` runs afterwards on the server thread with no lock held
// (found or not: an unknown name then fails at once), and false. Without a
// running SIP server: true.
bool TargetsReadyOrResolve(std::initializer_list<std::string_view> targets,
                           std::function<void()> then);

// The look-ups of targets met under locks, on a thread of its own, started
// at the first one (an idle engine has no thread for it). The owner drains
// the finished ones on its thread with RunFinished.
class TargetResolver {
  public:
    // Fills the name cache for one host (failures included).
    using Lookup = std::function<void(const std::string& host)>;

    // `wake` runs on the resolver's thread after a look-up is done: the
    // owner thread then has work for RunFinished.
    explicit TargetResolver(std::function<void()> wake, Lookup lookup = DefaultLookup);
    ~TargetResolver();
    TargetResolver(const TargetResolver&) = delete;
    TargetResolver& operator=(const TargetResolver&) = delete;

    // Another look-up for the ones asked for from now on (tests: a slow or
    // pinned resolver).
    void SetLookup(Lookup lookup);
    // As TargetsReadyOrResolve, with `then` run by RunFinished.
    bool ReadyOrResolve(std::initializer_list<std::string_view> targets,
                        std::function<void()> then);
    // On the owner's thread, with no lock held: runs the callbacks whose
    // look-ups are done, in the order they were asked for.
    void RunFinished();
    // Waits for the look-up under way, then ends the thread; callbacks not
    // run yet are dropped. The next look-up starts a thread again.
    void Stop();

    // The system resolver; an answer of none is kept briefly, whatever the
    // reason, so the dial that follows fails at once instead of asking again
    // under the locks.
    static void DefaultLookup(const std::string& host);

  private:
    struct Job {
        std::vector<std::string> hosts;
        std::function<void()> then;
    };
    void Run();

    const std::function<void()> m_wake;
    std::mutex m_mutex;
    Lookup m_lookup;  // guarded by m_mutex
    std::condition_variable m_jobAdded;
    std::deque<Job> m_waiting;
    std::vector<std::function<void()>> m_finished;
    bool m_bStopping = false;
    qzplat::Thread m_thread;
};

} // namespace QZSIPAPI
