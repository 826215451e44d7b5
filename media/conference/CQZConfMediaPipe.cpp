/*
 * Mixes the audio of conference members and hands each listener a frame without its own voice.
 * Write buffers each member's audio in a source of its own, after a voice gate that drops frames
 * without speech. Read takes one frame from every source that has enough, sums them, and writes a
 * suitable mix to each sink. When a source is selected, mixing is skipped and that source alone is
 * passed on. Both work under the pipe's mutex, which guards the sources, the sinks and the shared
 * mix buffers.
 */
#include "media/conference/CQZConfMediaPipe.h"

#include <algorithm>
#include <cstring>
#include <speex/speex_preprocess.h>

#include "base/log.h"
#include "media/dsp/CQZDSP.h"
#include "media/dsp/MediaPipeSource.h"

namespace QZAPI {

namespace {

constexpr int32_t kSampleRate = 8000;

// Saturates, because a plain cast would wrap a loud sum to the opposite sign: 40000 becomes 32767,
// not -25536.
int16_t Clip(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }

// The bit number wraps at 32, which keeps the shift defined; bit 33 tests the same group as bit 1.
bool HasBit(uint32_t mask, int32_t bit) { return ((mask >> (static_cast<uint32_t>(bit) % 32u)) & 1u) != 0; }

// Builds the denoiser and speech detector for one writer. The library's settings are passed by
// address, so they need variables.
std::unique_ptr<QZAUDIO::SpeexPreprocessor> VoiceGate(int samples) {
    auto gate = QZAUDIO::SpeexPreprocessInit(samples, kSampleRate);
    if (!gate) return nullptr;
    int on = 1;
    int off = 0;
    float zero = 0.0f;
    QZAUDIO::SpeexPreprocessCtl(gate.get(), SPEEX_PREPROCESS_SET_DENOISE, &on);
    QZAUDIO::SpeexPreprocessCtl(gate.get(), SPEEX_PREPROCESS_SET_VAD, &on);
    QZAUDIO::SpeexPreprocessCtl(gate.get(), SPEEX_PREPROCESS_SET_DEREVERB, &off);
    QZAUDIO::SpeexPreprocessCtl(gate.get(), SPEEX_PREPROCESS_SET_DEREVERB_LEVEL, &zero);
    QZAUDIO::SpeexPreprocessCtl(gate.get(), SPEEX_PREPROCESS_SET_DEREVERB_DECAY, &zero);
    return gate;
}

CQZDSP* WriterDSP(CQZDSPBaseObj* key) { return key != nullptr ? key->GetDSP() : nullptr; }

}  // namespace

// The slots are allocated once here and reused by each mix.
CQZConfMediaPipe::CQZConfMediaPipe(CQZDSP* owner) : CQZMediaPipeEx(owner), m_Slots(kMaxSlots) {}

int32_t CQZConfMediaPipe::Write(CQZDSPBaseObj* key, uint16_t, uint32_t, const uint8_t* data, int32_t bytes) {
    if (data == nullptr || bytes <= 0 || static_cast<size_t>(bytes) > kMaxPipeFrameBytes) return 0;
    if (!OwnerTicks()) return 0;
    CMutexLock lock(Mutex());
    MediaPipeSource* source = FindSource(key);
    const bool existed = source != nullptr;
    if (!existed) {
        auto fresh = MediaPipeSource::Create(key);
        if (fresh == nullptr) return 0;
        source = fresh.get();
        Sources().push_back(std::move(fresh));
    }
    const int samples = bytes / 2;
    auto& gate = source->Preprocessor();
    // A writer whose frame size changed gets a gate of the new size: the old
    // one would read past or short of the frame.
    if (!gate || gate->frame_samples() != samples) gate = VoiceGate(samples);

    int32_t stored = 0;
    // With a source selected, frames are stored ungated, silence included, so the selected member
    // is passed on as it was sent.
    if (SelectedSource() != nullptr) {
        stored = source->Write(data, bytes);
    } else {
        // The gate denoises in place: it runs on a copy, so the member's own
        // recording and digit detection keep the frame it sent.
        int16_t copy[kMaxPipeFrameBytes / 2];
        std::memcpy(copy, data, static_cast<size_t>(samples) * 2);
        // If the gate could not be made, the frame counts as silence and is dropped.
        const bool speech = gate && QZAUDIO::SpeexPreprocessRun(gate.get(), copy) != 0;
        if (!speech) return 0;
        stored = source->Write(reinterpret_cast<const uint8_t*>(copy), samples * 2);
    }
    // A reader that falls behind would otherwise let the delay grow without end. The whole backlog
    // goes, including the frame just stored; a source created in this call is not checked.
    if (existed && source->Available() > kMaxBufferedBytes) {
        WriteLog(QZ_LOG_ERROR, "Giving up %d bytes in conference media pipe.", source->Available());
        source->Clear();
    }
    return stored;
}

// Sums the slots afresh for one listener, leaving out slot `excluded` and those whose mask lacks
// the listener's bit. An excluded index of -1 leaves out no one, and a negative listenerBit turns
// the mask test off.
void CQZConfMediaPipe::MixFor(const MixSlot* slots, int32_t count, uint8_t* output, int32_t bytes, int32_t excluded,
                              int32_t listenerBit) {
    const int32_t samples = bytes / 2;
    int32_t sum[kMaxPipeFrameBytes / 2] = {};
    count = std::min(count, kMaxSlots);
    for (int32_t i = 0; i < count; ++i) {
        if (i == excluded || (listenerBit >= 0 && !HasBit(slots[i].mask, listenerBit))) continue;
        for (int32_t k = 0; k < samples; ++k) sum[k] += slots[i].frame[k];
    }
    for (int32_t k = 0; k < samples; ++k) {
        const int16_t v = Clip(sum[k]);
        std::memcpy(output + 2 * k, &v, 2);
    }
}

int32_t CQZConfMediaPipe::GatherLocked(int32_t bytes, bool* masksInUse) {
    int32_t count = 0;
    *masksInUse = false;
    for (auto& source : Sources()) {
        if (count >= kMaxSlots) break;
        // A source short of a full frame sits this round out and keeps its bytes for the next.
        if (source->Available() < bytes) continue;
        MixSlot& slot = m_Slots[static_cast<size_t>(count)];
        source->Read(reinterpret_cast<uint8_t*>(slot.frame), bytes);
        slot.bytes = bytes;
        slot.dsp = WriterDSP(source->Key());
        // A writer without a DSP has no mask and is heard by every group.
        slot.mask = slot.dsp != nullptr ? slot.dsp->GetConferenceGroupMask() : kAllGroups;
        if (slot.dsp != nullptr && slot.mask != kAllGroups) *masksInUse = true;
        ++count;
    }
    return count;
}

int32_t CQZConfMediaPipe::ReadSelectedLocked(uint16_t* sequence, uint32_t* timestamp, uint8_t* buffer,
                                             int32_t bytes) {
    CQZDSPBaseObj* selected = SelectedSource();
    // The other sources are read into this buffer and thrown away, so they hold no stale audio
    // when the selection changes. This happens even when the selected source has no frame ready.
    uint8_t dropped[kMaxPipeFrameBytes];
    bool kept = false;
    for (auto& source : Sources()) {
        if (source->Available() < bytes) continue;
        const bool mine = source->Key() == selected;
        source->Read(mine ? buffer : dropped, bytes);
        kept = kept || mine;
    }
    if (!kept) return 0;
    StampLocked(sequence, timestamp);
    CQZDSP* from = WriterDSP(selected);
    const uint32_t mask = from != nullptr ? from->GetConferenceGroupMask() : kAllGroups;
    const auto& sinks = Sinks();
    // Bit j of the mask stands for the sink at index j: a mask of 5 reaches sinks 0 and 2. The
    // speaker's own sink is skipped.
    for (size_t j = 0; j < sinks.size(); ++j) {
        if (HasBit(mask, static_cast<int32_t>(j)) && sinks[j]->GetDSP() != from)
            sinks[j]->Write(this, *sequence, *timestamp, buffer, bytes);
    }
    return bytes;
}

int32_t CQZConfMediaPipe::Read(uint16_t* sequence, uint32_t* timestamp, uint8_t* buffer, int32_t bytes) {
    if (buffer == nullptr || bytes <= 0 || static_cast<size_t>(bytes) > kMaxPipeFrameBytes) return 0;
    uint16_t seq = 0;
    uint32_t ts = 0;
    // Callers may pass null for either; the locals take their place because the stamp and the sink
    // writes need somewhere to keep the values.
    sequence = sequence != nullptr ? sequence : &seq;
    timestamp = timestamp != nullptr ? timestamp : &ts;
    CMutexLock lock(Mutex());
    if (Sources().empty()) return 0;
    if (SelectedSource() != nullptr) return ReadSelectedLocked(sequence, timestamp, buffer, bytes);

    bool masksInUse = false;
    const int32_t count = GatherLocked(bytes, &masksInUse);
    if (count == 0) return 0;
    const int32_t samples = bytes / 2;

    // One 32-bit sum over every speaker; a listener's frame is that sum less
    // its own part, clipped once.
    std::fill_n(m_Sum.begin(), samples, 0);
    for (int32_t i = 0; i < count; ++i)
        for (int32_t k = 0; k < samples; ++k) m_Sum[k] += m_Slots[static_cast<size_t>(i)].frame[k];
    // The caller's buffer receives the full mix, with every speaker in it and no masks applied.
    for (int32_t k = 0; k < samples; ++k) {
        const int16_t v = Clip(m_Sum[k]);
        std::memcpy(buffer + 2 * k, &v, 2);
    }
    StampLocked(sequence, timestamp);

    const auto& sinks = Sinks();
    for (size_t j = 0; j < sinks.size(); ++j) {
        CQZDSP* listener = sinks[j]->GetDSP();
        // Stays -1 for a listener who has no frame in this mix, who then gets the full mix
        // unchanged.
        int32_t own = -1;
        for (int32_t i = 0; i < count && own < 0; ++i)
            if (listener != nullptr && m_Slots[static_cast<size_t>(i)].dsp == listener) own = i;
        const uint8_t* frame = buffer;
        // Once any speaker has a restricted mask, listeners may hear different sets of speakers,
        // so the shared sum is no use and each mix is built separately.
        if (masksInUse) {
            MixFor(m_Slots.data(), count, m_Listener.data(), bytes, own, static_cast<int32_t>(j));
            frame = m_Listener.data();
        } else if (own >= 0) {
            const int16_t* mine = m_Slots[static_cast<size_t>(own)].frame;
            for (int32_t k = 0; k < samples; ++k) {
                // Subtracts from the unclipped sum. With speakers at 30000 and 10000 the sum is
                // 40000, so the first hears 10000; taking 30000 from the clipped 32767 would leave
                // 2767.
                const int16_t v = Clip(m_Sum[k] - mine[k]);
                std::memcpy(m_Listener.data() + 2 * k, &v, 2);
            }
            frame = m_Listener.data();
        }
        sinks[j]->Write(this, *sequence, *timestamp, frame, bytes);
    }
    return bytes;
}

}  // namespace QZAPI
