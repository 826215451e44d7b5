/*
 * Stores bytes in a first-in, first-out ring that grows by the doubling rule. Write appends at the
 * write position and Read takes from the read position, each in up to two copies around the end of
 * the block. The stored count tells a full ring from an empty one when the two positions meet.
 * Both calls move the whole request or nothing, and the free functions at the end wrap them with
 * null checks and 32-bit lengths.
 */
#include "base/QZ_RTMB.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace QZAPI {
namespace {

// (position + n) mod capacity, for n no larger than the capacity; avoids a
// division per frame.
size_t Advance(size_t position, size_t n, size_t capacity) {
    // With capacity 8, position 6 plus 4 gives 10 and wraps to 2; landing exactly on 8 wraps to 0.
    const size_t next = position + n;
    return next >= capacity ? next - capacity : next;
}

}  // namespace

QZ_RTMB_Manager::QZ_RTMB_Manager(bool with_mutex, size_t byte_limit) : m_nByteLimit(byte_limit) {
    if (with_mutex)
        m_pMutex = std::make_unique<CMutex>();
    // A failed allocation leaves the block null instead of throwing, and Write then answers 0.
    m_pBlock.reset(new (std::nothrow) uint8_t[kInitialCapacity]);
    if (m_pBlock)
        m_nCapacity = kInitialCapacity;
}

QZ_RTMB_Manager::~QZ_RTMB_Manager() = default;

size_t QZ_RTMB_Manager::GetCapacity() {
    CMutexLock lock(m_pMutex.get());
    return m_nCapacity;
}

size_t QZ_RTMB_Manager::GetDataLen() {
    CMutexLock lock(m_pMutex.get());
    return m_nCount;
}

// Write calls this with its lock held. On failure the old block and positions stay as they were,
// so the stored bytes survive a refused write.
bool QZ_RTMB_Manager::Grow(size_t needed) {
    const size_t grown = GrownCapacity(m_nCapacity, needed, 1, m_nByteLimit);
    if (grown == 0)
        return false;
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[grown]);
    if (!block)
        return false;
    // Unroll the stored bytes to the start of the new block.
    const size_t first = std::min(m_nCount, m_nCapacity - m_nReadPos);
    // With capacity 8, read position 6 and 5 bytes stored, 2 come from the end of the old block
    // and 3 from its start.
    std::memcpy(block.get(), m_pBlock.get() + m_nReadPos, first);
    std::memcpy(block.get() + first, m_pBlock.get(), m_nCount - first);
    m_pBlock = std::move(block);
    m_nCapacity = grown;
    m_nReadPos = 0;
    // Still inside the new block, because growth is asked for at least one byte more than is
    // stored.
    m_nWritePos = m_nCount;
    return true;
}

size_t QZ_RTMB_Manager::Write(const uint8_t* data, size_t n) {
    if (!data || n == 0)
        return 0;
    CMutexLock lock(m_pMutex.get());
    if (!m_pBlock || (m_nCount + n > m_nCapacity && !Grow(m_nCount + n)))
        return 0;
    const size_t first = std::min(n, m_nCapacity - m_nWritePos);
    std::memcpy(m_pBlock.get() + m_nWritePos, data, first);
    if (first < n)
        std::memcpy(m_pBlock.get(), data + first, n - first);
    m_nCount += n;
    m_nWritePos = Advance(m_nWritePos, n, m_nCapacity);
    return n;
}

size_t QZ_RTMB_Manager::Read(uint8_t* destination, size_t n) {
    if (!destination || n == 0)
        return 0;
    CMutexLock lock(m_pMutex.get());
    // Too few bytes yield nothing rather than a partial frame; what is stored waits for a later
    // call.
    if (m_nCount < n)
        return 0;
    const size_t first = std::min(n, m_nCapacity - m_nReadPos);
    std::memcpy(destination, m_pBlock.get() + m_nReadPos, first);
    if (first < n)
        std::memcpy(destination + first, m_pBlock.get(), n - first);
    m_nCount -= n;
    m_nReadPos = Advance(m_nReadPos, n, m_nCapacity);
    if (m_nCount == 0)
        m_nReadPos = m_nWritePos = 0;  // drained in whole frames: stay contiguous
    return n;
}

void QZ_RTMB_Manager::Reset() {
    CMutexLock lock(m_pMutex.get());
    // The block keeps its grown capacity; only the bookkeeping is cleared.
    m_nCount = m_nReadPos = m_nWritePos = 0;
}

QZ_RTMB_Manager* QZ_RTMB_Create(bool with_mutex) {
    std::unique_ptr<QZ_RTMB_Manager> buffer(new (std::nothrow) QZ_RTMB_Manager(with_mutex));
    if (!buffer || !buffer->IsValid())
        return nullptr;
    // Ownership passes to the caller, who gives the buffer back through QZ_RTMB_Destroy.
    return buffer.release();
}

void QZ_RTMB_Destroy(QZ_RTMB_Manager* buffer) { delete buffer; }

int32_t QZ_RTMB_GetDataLen(QZ_RTMB_Manager* buffer) {
    return buffer ? static_cast<int32_t>(buffer->GetDataLen()) : 0;
}

int32_t QZ_RTMB_Write(QZ_RTMB_Manager* buffer, const void* data, int32_t n) {
    // Negative lengths must stop here, as the cast to size_t would turn -1 into a huge count.
    if (!buffer || n <= 0)
        return 0;
    return static_cast<int32_t>(
        buffer->Write(static_cast<const uint8_t*>(data), static_cast<size_t>(n)));
}

int32_t QZ_RTMB_Read(QZ_RTMB_Manager* buffer, void* destination, int32_t n) {
    if (!buffer || n <= 0)
        return 0;
    return static_cast<int32_t>(
        buffer->Read(static_cast<uint8_t*>(destination), static_cast<size_t>(n)));
}

void QZ_RTMB_Reset(QZ_RTMB_Manager* buffer) {
    if (buffer)
        buffer->Reset();
}

}  // namespace QZAPI
