/*
 * Mixes what several writers have buffered into single frames and passes them on to linked pipes.
 * Write queues bytes under the writer's key; Read mixes a frame, writes it to the sinks and only
 * then stamps it, all under the pipe's mutex. A sink stores the frame as one more source, keyed by
 * the feeding pipe, until its own DSP reads it. Links are recorded at both ends, and locks are
 * taken feeder first, then sink.
 */
#include "media/dsp/CQZMediaPipeEx.h"

#include <algorithm>
#include <cstring>

#include "media/dsp/CQZDSP.h"
#include "media/dsp/MediaPipeSource.h"
#include "media/dsp/audio_frame.h"

namespace QZAPI {
namespace {

constexpr size_t kListCapacity = 20;
constexpr size_t kMaxSamples = kMaxPipeFrameBytes / 2;

int16_t Clip(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }

bool Contains(const std::vector<CQZMediaPipeEx*>& v, const CQZMediaPipeEx* p) {
    return std::find(v.begin(), v.end(), p) != v.end();
}

void Erase(std::vector<CQZMediaPipeEx*>& v, const CQZMediaPipeEx* p) {
    v.erase(std::remove(v.begin(), v.end(), p), v.end());
}

}  // namespace

CQZMediaPipeEx::CQZMediaPipeEx(CQZDSP* owner) : m_pOwner(owner) {
    m_Sources.reserve(kListCapacity);
    m_Sinks.reserve(kListCapacity);
    m_Feeders.reserve(kListCapacity);
}

CQZMediaPipeEx::~CQZMediaPipeEx() {
    // Unlink from every pipe that still feeds this one or is fed by it, so
    // no read writes into a pipe that is gone. A feeder's lock comes first.
    std::vector<CQZMediaPipeEx*> feeders;
    {
        // The list is copied and the lock released because RemoveSink takes the feeder's mutex and
        // then this one; holding this one meanwhile would reverse the order and could deadlock
        // with a feeder's read. RemoveSink also edits m_Feeders, which the loop must not walk
        // directly.
        CMutexLock lock(m_Mutex);
        feeders = m_Feeders;
    }
    for (CQZMediaPipeEx* f : feeders) f->RemoveSink(this);
    CMutexLock lock(m_Mutex);
    for (CQZMediaPipeEx* sink : m_Sinks) {
        CMutexLock sink_lock(sink->m_Mutex);
        Erase(sink->m_Feeders, this);
    }
    m_Sinks.clear();
    ClearSourcesLocked();
}

MediaPipeSource* CQZMediaPipeEx::FindSource(CQZDSPBaseObj* key) {
    for (auto& s : m_Sources)
        if (s->Key() == key) return s.get();
    return nullptr;
}

int32_t CQZMediaPipeEx::Write(CQZDSPBaseObj* key, uint16_t, uint32_t, const uint8_t* data, int32_t bytes) {
    if (data == nullptr || bytes <= 0) return 0;
    if (!OwnerTicks()) return 0;
    CMutexLock lock(m_Mutex);
    MediaPipeSource* s = FindSource(key);
    if (s == nullptr) {
        auto fresh = MediaPipeSource::Create(key);
        if (fresh == nullptr) return 0;
        s = fresh.get();
        // Moving the unique_ptr does not move the source, so s stays valid.
        m_Sources.push_back(std::move(fresh));
    }
    return s->Write(data, bytes);
}

int32_t CQZMediaPipeEx::Read(uint16_t* sequence, uint32_t* timestamp, uint8_t* buffer, int32_t bytes) {
    if (buffer == nullptr || bytes <= 0 || static_cast<size_t>(bytes) > kMaxPipeFrameBytes) return 0;
    // CQZDSP reads its input and output pipes into the same buffer, so clearing it removes the
    // earlier frame even when this pipe has none.
    std::memset(buffer, 0, static_cast<size_t>(bytes));
    CMutexLock lock(m_Mutex);
    const int32_t result = MixLocked(buffer, bytes);
    if (result == 0) return 0;
    // Delivery precedes the stamp, which advances the counters, so sinks and caller get the same
    // sequence and timestamp. A read without a frame advances neither.
    DeliverLocked(buffer, result);
    StampLocked(sequence, timestamp);
    return result;
}

void CQZMediaPipeEx::StampLocked(uint16_t* sequence, uint32_t* timestamp) {
    if (sequence != nullptr) *sequence = m_Sequence;
    if (timestamp != nullptr) *timestamp = m_Timestamp;
    ++m_Sequence;
    m_Timestamp += 160;  // whatever the frame length
}

// A pipe without an owner accepts writes at any time.
bool CQZMediaPipeEx::OwnerTicks() const { return m_pOwner == nullptr || m_pOwner->GetPeriod() != 0; }

int32_t CQZMediaPipeEx::MixLocked(uint8_t* buffer, int32_t bytes) {
    if (m_Sources.empty()) return 0;
    if (m_pSelected != nullptr) {
        uint8_t dropped[kMaxPipeFrameBytes];
        bool kept = false;
        for (auto& s : m_Sources) {
            // A partial frame stays queued: with 320 bytes wanted, a source holding 200 is passed
            // over until it has more. Whole frames of unselected sources are drained, so they do
            // not play late once the selection ends.
            if (s->Available() < bytes) continue;
            const bool selected = s->Key() == m_pSelected;
            s->Read(selected ? buffer : dropped, bytes);
            kept = kept || selected;
        }
        return kept ? bytes : 0;
    }
    if (m_Sources.size() == 1) return m_Sources.front()->Read(buffer, bytes) == bytes ? bytes : 0;

    // The sum of up to 128 frames fits easily in 32 bits; clip once.
    const size_t samples = static_cast<size_t>(bytes) / 2;
    int32_t acc[kMaxSamples];
    int16_t frame[kMaxSamples];
    std::fill_n(acc, samples, 0);
    int32_t contributed = 0;
    const size_t considered = std::min<size_t>(m_Sources.size(), kMaxMixedSources);
    for (size_t i = 0; i < considered; ++i) {
        MediaPipeSource& s = *m_Sources[i];
        if (s.Available() < bytes) continue;
        s.Read(reinterpret_cast<uint8_t*>(frame), bytes);
        for (size_t k = 0; k < samples; ++k) acc[k] += frame[k];
        ++contributed;
    }
    if (contributed == 0) return 0;
    // Clipping waits for the full sum so that source order cannot matter: 30000 + 10000 - 20000
    // gives 20000, whereas clipping after each addition would give 12767.
    for (size_t k = 0; k < samples; ++k) {
        const int16_t v = Clip(acc[k]);
        // Copied as bytes because buffer need not be aligned for int16_t.
        std::memcpy(buffer + 2 * k, &v, 2);
    }
    return bytes;
}

void CQZMediaPipeEx::DeliverLocked(const uint8_t* frame, int32_t bytes) {
    for (CQZMediaPipeEx* sink : m_Sinks) sink->Write(this, m_Sequence, m_Timestamp, frame, bytes);
}

// The key is only compared, so it may be selected before its first write; until it has a whole
// frame, reads return 0. Releasing with a key that is no longer selected leaves the newer
// selection alone.
void CQZMediaPipeEx::SelectSource(CQZDSPBaseObj* key, bool on) {
    CMutexLock lock(m_Mutex);
    if (on)
        m_pSelected = key;
    else if (m_pSelected == key)
        m_pSelected = nullptr;
}

bool CQZMediaPipeEx::AddSink(CQZMediaPipeEx* sink) {
    // As its own sink, a pipe would take its mutex again during delivery and feed its output back
    // into its mix.
    if (sink == nullptr || sink == this) return false;
    CMutexLock lock(m_Mutex);
    if (Contains(m_Sinks, sink)) return true;
    m_Sinks.push_back(sink);
    CMutexLock sink_lock(sink->m_Mutex);
    sink->m_Feeders.push_back(this);
    return true;
}

bool CQZMediaPipeEx::RemoveSink(CQZMediaPipeEx* sink) {
    if (sink == nullptr) return false;
    CMutexLock lock(m_Mutex);
    if (Contains(m_Sinks, sink)) {
        Erase(m_Sinks, sink);
        CMutexLock sink_lock(sink->m_Mutex);
        Erase(sink->m_Feeders, this);
    }
    // True even when the two were not linked.
    return true;
}

bool CQZMediaPipeEx::HasSink(CQZMediaPipeEx* sink) {
    CMutexLock lock(m_Mutex);
    return Contains(m_Sinks, sink);
}

void CQZMediaPipeEx::ClearSourcesLocked() {
    m_Sources.clear();
    m_pSelected = nullptr;
}

// Unread audio is lost. A writer gets a new source with its next write, placed by that write's
// order, and must be selected again if it was before.
void CQZMediaPipeEx::Reset() {
    CMutexLock lock(m_Mutex);
    ClearSourcesLocked();
    m_Sequence = 1;
    m_Timestamp = 0;
}

int32_t CQZMediaPipeEx::GetSourceCount() {
    CMutexLock lock(m_Mutex);
    return static_cast<int32_t>(m_Sources.size());
}

}  // namespace QZAPI
