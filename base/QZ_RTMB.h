#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/CMutex.h"
#include "base/GrowthRule.h"

namespace QZAPI {

// Byte FIFO of the media path. It never overwrites unread bytes (it doubles
// instead, refusing to reach the framework's block limit) and a read takes
// exactly the bytes asked or none, so a consumer never sees a partial frame.
// Built with a mutex, one thread may write while another reads; without one
// it belongs to one thread. Made and freed by QZ_RTMB_Create/QZ_RTMB_Destroy.
class QZ_RTMB_Manager {
  public:
    static constexpr size_t kInitialCapacity = 16000;

    explicit QZ_RTMB_Manager(bool with_mutex, size_t byte_limit = QZ_MAX_BLOCK_BYTES);
    virtual ~QZ_RTMB_Manager();
    QZ_RTMB_Manager(const QZ_RTMB_Manager&) = delete;
    QZ_RTMB_Manager& operator=(const QZ_RTMB_Manager&) = delete;

    bool IsValid() const { return m_pBlock != nullptr; }
    size_t GetCapacity();
    size_t GetDataLen();
    // n, or 0 (and nothing stored) when the bytes cannot all be stored.
    size_t Write(const uint8_t* data, size_t n);
    // n when at least n bytes are stored, else 0 and nothing taken.
    size_t Read(uint8_t* destination, size_t n);
    void Reset();

  private:
    bool Grow(size_t needed);

    std::unique_ptr<uint8_t[]> m_pBlock;
    size_t m_nCapacity = 0;
    size_t m_nCount = 0;
    size_t m_nReadPos = 0;
    size_t m_nWritePos = 0;
    std::unique_ptr<CMutex> m_pMutex;
    size_t m_nByteLimit;
};

// The C-style entries; each does nothing (and answers 0) for a null buffer.
// A negative byte count counts as 0.
QZ_RTMB_Manager* QZ_RTMB_Create(bool with_mutex);
void QZ_RTMB_Destroy(QZ_RTMB_Manager* buffer);
int32_t QZ_RTMB_GetDataLen(QZ_RTMB_Manager* buffer);
int32_t QZ_RTMB_Write(QZ_RTMB_Manager* buffer, const void* data, int32_t n);
int32_t QZ_RTMB_Read(QZ_RTMB_Manager* buffer, void* destination, int32_t n);
void QZ_RTMB_Reset(QZ_RTMB_Manager* buffer);

// Owning handle for C++ holders: destroys the buffer through QZ_RTMB_Destroy.
struct QZ_RTMB_Deleter {
    void operator()(QZ_RTMB_Manager* buffer) const { QZ_RTMB_Destroy(buffer); }
};
using QZ_RTMB_Ptr = std::unique_ptr<QZ_RTMB_Manager, QZ_RTMB_Deleter>;

}  // namespace QZAPI
