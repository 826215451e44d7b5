#pragma once
// A work buffer of a call's media (a frame, an encoded payload, a hook's
// copy): every byte is written before it is read, so growing it leaves the
// bytes as they come and a call's start does not clear some 40 KiB.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace QZSIPAPI {

class QZFrameBuffer {
  public:
    uint8_t* data() { return m_Bytes.get(); }
    const uint8_t* data() const { return m_Bytes.get(); }
    size_t size() const { return m_nSize; }
    bool empty() const { return m_nSize == 0; }

    // Makes it hold at least `bytes`; it only grows, and what it held is
    // not kept.
    void Grow(size_t bytes) {
        if (m_nSize >= bytes) return;
        m_Bytes = std::make_unique_for_overwrite<uint8_t[]>(bytes);
        m_nSize = bytes;
    }
    void Release() {
        m_Bytes.reset();
        m_nSize = 0;
    }

  private:
    std::unique_ptr<uint8_t[]> m_Bytes;
    size_t m_nSize = 0;
};

} // namespace QZSIPAPI
