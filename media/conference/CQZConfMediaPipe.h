#pragma once
// The one pipe of a conference room, its input and its output. Members
// write their received audio into it through a voice gate; each read mixes
// one frame of every speaking member and writes to each listener the mix of
// everybody else. Members write from their span threads, the room's thread
// reads; the pipe's mutex serialises them (room first, then a listener).
#include <array>
#include <cstdint>
#include <vector>

#include "media/dsp/CQZMediaPipeEx.h"
#include "media/dsp/audio_frame.h"

namespace QZAPI {

class CQZConfMediaPipe : public CQZMediaPipeEx {
public:
    static constexpr int32_t kMaxSlots = 128;
    // 200 ms of 16-bit audio: a member further ahead loses its backlog.
    static constexpr int32_t kMaxBufferedBytes = 3200;
    static constexpr uint32_t kAllGroups = 0xFFFFFFFFu;

    // One member's frame of this read.
    struct MixSlot {
        CQZDSP* dsp = nullptr;
        uint32_t mask = kAllGroups;
        int32_t bytes = 0;
        int16_t frame[kMaxPipeFrameBytes / 2] = {};
    };

    explicit CQZConfMediaPipe(CQZDSP* owner);

    // Voice-gated append: a frame without speech is dropped (0), unless a
    // source is selected (the room plays a file).
    int32_t Write(CQZDSPBaseObj* key, uint16_t sequence, uint32_t timestamp, const uint8_t* data,
                  int32_t bytes) override;
    // Mixes one frame for every listener; answers the bytes of the room's
    // own frame (the mix of all), or 0 when nobody had a frame.
    int32_t Read(uint16_t* sequence, uint32_t* timestamp, uint8_t* buffer, int32_t bytes) override;

    // The mix of the first count slots, leaving out `excluded` (-1: none)
    // and, with a listener bit (-1: none), the slots whose mask lacks it;
    // 16-bit saturation. Silence when no slot is included.
    static void MixFor(const MixSlot* slots, int32_t count, uint8_t* output, int32_t bytes, int32_t excluded,
                       int32_t listenerBit);

private:
    int32_t ReadSelectedLocked(uint16_t* sequence, uint32_t* timestamp, uint8_t* buffer, int32_t bytes);
    // Fills the slots from the sources holding a whole frame; answers how many.
    int32_t GatherLocked(int32_t bytes, bool* masksInUse);

    std::vector<MixSlot> m_Slots;
    std::array<int32_t, kMaxPipeFrameBytes / 2> m_Sum{};
    std::array<uint8_t, kMaxPipeFrameBytes> m_Listener{};
};

}  // namespace QZAPI
