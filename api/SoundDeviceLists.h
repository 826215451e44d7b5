#pragma once
// The playback and capture device lists the host can query: at most ten
// entries each, read from the sound system once, on the first count query,
// and kept from then on. Any host thread may query them.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sound_device.h"

namespace QZAPI {

class SoundDeviceLists {
  public:
    static constexpr size_t kMaxDevices = 10;
    static constexpr size_t kMaxText = 253;

    explicit SoundDeviceLists(qzplat::SoundSystem& system) : m_system(&system) {}
    // Lists not read yet are read from this system instead.
    void SetSystem(qzplat::SoundSystem& system) {
        std::lock_guard lock(m_mutex);
        m_system = &system;
    }

    // These two read the lists when they were never read.
    int32_t RenderCount();
    int32_t CaptureCount();
    // These answer "" and false outside the lists and never read them.
    std::string RenderName(int32_t index) const { return Name(m_render, index); }
    std::string CaptureName(int32_t index) const { return Name(m_capture, index); }
    bool IsRenderPrimary(int32_t index) const { return Primary(m_render, index); }
    bool IsCapturePrimary(int32_t index) const { return Primary(m_capture, index); }

  private:
    using List = std::vector<qzplat::SoundDeviceInfo>;
    void Fill();
    std::string Name(const List& list, int32_t index) const;
    bool Primary(const List& list, int32_t index) const;

    mutable std::mutex m_mutex; // guards the fields below
    qzplat::SoundSystem* m_system;
    bool m_bFilled = false;
    List m_render;
    List m_capture;
};

} // namespace QZAPI
