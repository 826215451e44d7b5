#pragma once
// A few freed buffers of one kind kept by each thread for its next use. The
// server thread builds and drops messages at the call rate; a buffer taken
// back from here costs neither the allocator's bookkeeping for a block of
// some KiB nor, for an index that is handed back empty, its zeroing.
// Each thread has its own spares, so no lock is taken; a buffer freed on
// another thread than the one that took it joins that thread's spares.

#include <cstddef>
#include <utility>
#include <vector>

namespace QZSIPAPI {

// Owner: a unique_ptr of the buffer. At most Max spares are kept a thread.
template <class Owner, size_t Max>
class sip_thread_spares {
public:
    // A spare, or an empty owner when the thread has none.
    static Owner Take() {
        if (t_gone) return Owner();
        std::vector<Owner>& spares = List().items;
        if (spares.empty()) return Owner();
        Owner taken = std::move(spares.back());
        spares.pop_back();
        return taken;
    }

    // Keeps the buffer when there is room; otherwise `owner` keeps it and
    // frees it as usual.
    static void Give(Owner& owner) {
        if (!owner || t_gone) return;  // the thread is ending: nothing is kept
        std::vector<Owner>& spares = List().items;
        if (spares.size() < Max) spares.push_back(std::move(owner));
    }

private:
    struct Spares {
        Spares() { items.reserve(Max); }
        ~Spares() { t_gone = true; }
        std::vector<Owner> items;
    };
    static Spares& List() {
        thread_local Spares spares;
        return spares;
    }
    // Set once the thread's spares are gone: a message that outlives them
    // (one destroyed later in the thread's exit) frees its buffers itself.
    static inline thread_local bool t_gone = false;
};

}  // namespace QZSIPAPI
