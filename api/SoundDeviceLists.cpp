/*
 * Reads both device lists from the sound system once, under a mutex, and answers from the kept
 * copies. Only the count queries start that read; until one has run, names are empty and primary
 * flags false.
 */
#include "api/SoundDeviceLists.h"

namespace QZAPI {
namespace {

std::vector<qzplat::SoundDeviceInfo> Kept(std::vector<qzplat::SoundDeviceInfo> devices) {
    if (devices.size() > SoundDeviceLists::kMaxDevices)
        devices.resize(SoundDeviceLists::kMaxDevices);
    for (qzplat::SoundDeviceInfo& device : devices) {
        if (device.description.size() > SoundDeviceLists::kMaxText)
            device.description.resize(SoundDeviceLists::kMaxText);
        if (device.id.size() > SoundDeviceLists::kMaxText)
            device.id.resize(SoundDeviceLists::kMaxText);
    }
    return devices;
}

} // namespace

void SoundDeviceLists::Fill() {
    std::lock_guard lock(m_mutex);
    if (m_bFilled)
        return;
    m_render = Kept(m_system->PlaybackDevices());
    m_capture = Kept(m_system->CaptureDevices());
    // Set after both reads, so if one throws, the next count query reads again.
    m_bFilled = true;
}

int32_t SoundDeviceLists::RenderCount() {
    // Fill must release the mutex before the next line takes it: std::mutex is not recursive.
    Fill();
    std::lock_guard lock(m_mutex);
    return static_cast<int32_t>(m_render.size());
}

int32_t SoundDeviceLists::CaptureCount() {
    Fill();
    std::lock_guard lock(m_mutex);
    return static_cast<int32_t>(m_capture.size());
}

std::string SoundDeviceLists::Name(const List& list, int32_t index) const {
    // The list arrives by reference, so its contents are first read under this lock.
    std::lock_guard lock(m_mutex);
    if (index < 0 || static_cast<size_t>(index) >= list.size())
        return "";
    return list[static_cast<size_t>(index)].description;
}

bool SoundDeviceLists::Primary(const List& list, int32_t index) const {
    std::lock_guard lock(m_mutex);
    return index >= 0 && static_cast<size_t>(index) < list.size() &&
           list[static_cast<size_t>(index)].primary;
}

} // namespace QZAPI
