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

using BlockSpares = sip_thread_spares<std::unique_ptr<char[]>, 64>;

}  // namespace

sip_value_store::~sip_value_store() { ReleaseBlocks(); }

sip_value_store& sip_value_store::operator=(sip_value_store&& other) noexcept {
    if (&other == this) return *this;
    ReleaseBlocks();
    m_blocks = std::move(other.m_blocks);
    m_capacity = std::exchange(other.m_capacity, 0);
    m_lastEnd = std::exchange(other.m_lastEnd, nullptr);
    other.m_blocks.clear();
    return *this;
}

void sip_value_store::ReleaseBlocks() {
    for (Block& b : m_blocks)
        if (b.size == kBlockSize) BlockSpares::Give(b.data);
    m_blocks.clear();
    m_capacity = 0;
}

char* sip_value_store::Allocate(size_t n, size_t align) {
    if (!m_blocks.empty()) {
        Block& b = m_blocks.back();
        const size_t start = (b.used + align - 1) / align * align;
        if (start + n <= b.size) {
            b.used = start + n;
            return b.data.get() + start;
        }
    }
    Block b;
    b.size = std::max(kBlockSize, n + align);
    if (b.size == kBlockSize) b.data = BlockSpares::Take();
    if (!b.data) b.data = std::make_unique_for_overwrite<char[]>(b.size);  // no need to zero it
    m_capacity += b.size;
    const auto base = reinterpret_cast<uintptr_t>(b.data.get());
    const size_t start = (align - base % align) % align;
    b.used = start + n;
    char* out = b.data.get() + start;
    m_blocks.push_back(std::move(b));
    return out;
}

std::string_view sip_value_store::Keep(std::string_view text) {
    if (text.empty()) return {};
    char* out = Allocate(text.size(), 1);
    std::memcpy(out, text.data(), text.size());
    m_lastEnd = out + text.size();
    return {out, text.size()};
}

std::string_view sip_value_store::Append(std::string_view value, std::string_view more) {
    if (more.empty()) return value;
    if (!value.empty() && value.data() + value.size() == m_lastEnd && !m_blocks.empty()) {
        Block& b = m_blocks.back();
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
    if (m_blocks.size() > 1) {
        // Keep the largest block only.
        auto largest = std::max_element(m_blocks.begin(), m_blocks.end(),
                                        [](const Block& a, const Block& b) { return a.size < b.size; });
        Block keep = std::move(*largest);
        ReleaseBlocks();
        m_blocks.push_back(std::move(keep));
        m_capacity = m_blocks.back().size;
    }
    if (!m_blocks.empty()) m_blocks.back().used = 0;
    m_lastEnd = nullptr;
}

}  // namespace QZSIPAPI
