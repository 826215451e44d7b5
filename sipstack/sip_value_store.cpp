/*
 * Hands out views into heap blocks that hold one message's values. Allocate carves room from the
 * block in use and opens another when that is full; Append and KeepViews build on it, while Reset
 * and ReleaseBlocks end the life of the views. Moving a block moves its owner, not its bytes, so
 * views survive growth.
 */
#include "sipstack/sip_value_store.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "sipstack/sip_thread_spares.h"

namespace QZSIPAPI {

namespace {

// One received message with its SDP fits in the first block.
constexpr size_t kBlockSize = 4096;

// As many as the message index spares (sip_msg.cpp): a message that takes
// a spare index mostly needs a block too.
using BlockSpares = sip_thread_spares<std::unique_ptr<char[]>, 128>;

}  // namespace

sip_value_store::~sip_value_store() { ReleaseBlocks(); }

sip_value_store& sip_value_store::operator=(sip_value_store&& other) noexcept {
    if (&other == this) return *this;
    ReleaseBlocks();
    // The source must be left with size and used at 0: Keep tests only those two and would
    // otherwise write through a null block.
    m_head = std::exchange(other.m_head, Block());
    m_full = std::move(other.m_full);
    m_capacity = std::exchange(other.m_capacity, 0);
    m_lastEnd = std::exchange(other.m_lastEnd, nullptr);
    other.m_full.clear();
    return *this;
}

void sip_value_store::ReleaseBlocks() {
    auto release = [](Block& b) {
        if (b.size == kBlockSize) BlockSpares::Give(b.data);
    };
    for (Block& b : m_full) release(b);
    m_full.clear();
    release(m_head);
    m_head = Block();
    m_capacity = 0;
}

char* sip_value_store::Allocate(size_t n, size_t align) {
    if (m_head.data) {
        // Rounds the offset up: with 13 bytes used and align 8, the new piece starts at 16.
        const size_t start = (m_head.used + align - 1) / align * align;
        if (start + n <= m_head.size) {
            m_head.used = start + n;
            return m_head.data.get() + start;
        }
        m_full.push_back(std::move(m_head));
    }
    Block b;
    // Room for alignment counts too: 4095 bytes at align 1 give a usual block of 4096, while 4096
    // bytes give one of 4097, which is not spared.
    b.size = std::max(kBlockSize, n + align);
    if (b.size == kBlockSize) b.data = BlockSpares::Take();
    if (!b.data) b.data = std::make_unique_for_overwrite<char[]>(b.size);  // no need to zero it
    m_capacity += b.size;
    const auto base = reinterpret_cast<uintptr_t>(b.data.get());
    const size_t start = (align - base % align) % align;
    b.used = start + n;
    m_head = std::move(b);
    return m_head.data.get() + start;
}

std::string_view sip_value_store::Append(std::string_view value, std::string_view more) {
    if (more.empty()) return value;
    if (!value.empty() && value.data() + value.size() == m_lastEnd && m_head.data) {
        Block& b = m_head;
        // Fails once KeepViews has taken room behind the text, where extending would overwrite the
        // views.
        if (b.used + more.size() <= b.size && b.data.get() + b.used == m_lastEnd) {
            std::memcpy(b.data.get() + b.used, more.data(), more.size());
            b.used += more.size();
            m_lastEnd += more.size();
            return {value.data(), value.size() + more.size()};
        }
    }
    char* out = Allocate(value.size() + more.size(), 1);
    if (!value.empty()) std::memcpy(out, value.data(), value.size());
    std::memcpy(out + value.size(), more.data(), more.size());
    m_lastEnd = out + value.size() + more.size();
    return {out, value.size() + more.size()};
}

std::string_view* sip_value_store::KeepViews(size_t count) {
    char* raw = Allocate(count * sizeof(std::string_view), alignof(std::string_view));
    auto* views = reinterpret_cast<std::string_view*>(raw);
    for (size_t i = 0; i < count; ++i) new (views + i) std::string_view();
    return views;
}

void sip_value_store::Reset() {
    if (!m_full.empty()) {
        // Keep the largest block only.
        Block keep = std::move(m_head);
        // With a head of 4096 and a full block of 9001, the larger is kept and the smaller takes
        // its place in the list for ReleaseBlocks.
        for (Block& b : m_full)
            if (b.size > keep.size) std::swap(b, keep);
        ReleaseBlocks();
        m_head = std::move(keep);
        m_capacity = m_head.size;
    }
    m_head.used = 0;
    // An old view must not be extended once its bytes are reused.
    m_lastEnd = nullptr;
}

}  // namespace QZSIPAPI
