#pragma once
#include <memory>

#include "base/TCQueue.h"
#include "base/TQZEvent.h"

namespace QZAPI {

// Base of every object that receives events from other threads: any thread
// posts, the owner's thread drains the queue and handles each record in
// OnEvent. Events still queued at destruction are dropped; their data
// pointers are not freed.
class CQZEventInterface {
  public:
    CQZEventInterface();
    virtual ~CQZEventInterface();
    CQZEventInterface(const CQZEventInterface&) = delete;
    CQZEventInterface& operator=(const CQZEventInterface&) = delete;

    // Called on the owner's thread for each queued record; empty here.
    virtual void OnEvent(const TQZEvent& event);

    // Queues a copy, waiting at most 100 ms for the queue's lock. False when
    // not queued; the caller then still owns event.data.
    bool PostEvent(const TQZEvent& event);

    // Drains the queue on the owner's thread, calling OnEvent per record;
    // returns at once when another thread holds the queue's lock.
    void ProcessEvents();

  protected:
    void CreateQueue();
    // After an event was queued, on the posting thread: an owner that sleeps
    // until it has work wakes its thread here.
    virtual void OnEventPosted() {}

    std::unique_ptr<TCQueue<TQZEvent>> m_pEventQueue;
};

}  // namespace QZAPI
