#pragma once
// A media pipe: every writer (an application or another pipe, its key)
// fills a byte ring of its own; each read takes one whole frame from every
// source that holds one, mixes them in a 32-bit accumulator with one clip
// to 16 bits, stamps the frame and copies it into the sink pipes.
//
// Any thread may write; the thread that ticks the owner DSP reads. The
// pipe's mutex is a leaf lock, except that a read takes each sink's mutex
// inside its own to write the produced frame there.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/CMutex.h"
#include "media/dsp/CQZDSPBaseObj.h"

namespace QZAPI {

class MediaPipeSource;

class CQZMediaPipeEx : public CQZDSPBaseObj {
public:
    // At most this many sources contribute to one mixed frame.
    static constexpr int32_t kMaxMixedSources = 128;

    explicit CQZMediaPipeEx(CQZDSP* owner);
    ~CQZMediaPipeEx() override;
    CQZMediaPipeEx(const CQZMediaPipeEx&) = delete;
    CQZMediaPipeEx& operator=(const CQZMediaPipeEx&) = delete;

    CQZDSP* GetDSP() override { return m_pOwner; }

    // Appends the bytes to the ring of the source `key`, making the source
    // on its first write; returns the bytes stored. Sequence and timestamp
    // are not kept. A pipe whose owner DSP has its frame timer stopped is
    // never read, so it stores nothing and returns 0.
    virtual int32_t Write(CQZDSPBaseObj* key, uint16_t sequence, uint32_t timestamp,
                          const uint8_t* data, int32_t bytes);

    // Produces one frame of exactly `bytes` (at most 2048) into `buffer`;
    // returns `bytes`, or 0 when no source held a whole frame.
    virtual int32_t Read(uint16_t* sequence, uint32_t* timestamp, uint8_t* buffer, int32_t bytes);

    // On: `key` becomes the only source whose frames are kept; the frames
    // of the others are read and dropped. Off: clears the selection when
    // `key` is the selected source.
    virtual void SelectSource(CQZDSPBaseObj* key, bool on);

    // Sinks receive every produced frame. Null gives false; a pipe is added
    // once.
    bool AddSink(CQZMediaPipeEx* sink);
    bool RemoveSink(CQZMediaPipeEx* sink);
    // The mirror forms: this pipe becomes (stops being) a sink of `source`.
    bool AddToSinksOf(CQZMediaPipeEx* source) { return source != nullptr && source->AddSink(this); }
    bool RemoveFromSinksOf(CQZMediaPipeEx* source) {
        return source != nullptr && source->RemoveSink(this);
    }
    bool HasSink(CQZMediaPipeEx* sink);

    // Deletes every source and the selection; sequence back to 1, timestamp
    // to 0. Sinks stay.
    void Reset();

    int32_t GetSourceCount();

protected:
    // For subclasses that mix otherwise (conference pipes). Must be locked.
    CMutex& Mutex() { return m_Mutex; }
    std::vector<std::unique_ptr<MediaPipeSource>>& Sources() { return m_Sources; }
    MediaPipeSource* FindSource(CQZDSPBaseObj* key);
    // The sinks in the order they were added. Must be locked.
    const std::vector<CQZMediaPipeEx*>& Sinks() const { return m_Sinks; }
    // The selected source, or null. Must be locked.
    CQZDSPBaseObj* SelectedSource() const { return m_pSelected; }
    // Hands out the sequence and timestamp of the frame being produced and
    // moves on to the next. Must be locked.
    void StampLocked(uint16_t* sequence, uint32_t* timestamp);
    // Whether the owner DSP reads this pipe (its frame timer runs).
    bool OwnerTicks() const;

private:
    int32_t MixLocked(uint8_t* buffer, int32_t bytes);
    void DeliverLocked(const uint8_t* frame, int32_t bytes);
    void ClearSourcesLocked();

    CMutex m_Mutex;
    std::vector<std::unique_ptr<MediaPipeSource>> m_Sources;  // in order of first write
    std::vector<CQZMediaPipeEx*> m_Sinks;                      // borrowed
    std::vector<CQZMediaPipeEx*> m_Feeders;  // pipes that have this one as a sink
    CQZDSPBaseObj* m_pSelected = nullptr;
    uint16_t m_Sequence = 1;
    uint32_t m_Timestamp = 0;
    CQZDSP* m_pOwner;
};

}  // namespace QZAPI
