#pragma once
// Storage for the values of one sip_msg that are not pieces of its parsed
// text: blocks that only grow until the message is cleared, so every view
// handed out stays valid until then. Appending to the value kept last
// extends it in place. Owned by its message; one thread at a time. Blocks
// of the usual size come from and go back to the thread's spares.

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace QZSIPAPI {

class sip_value_store {
public:
    sip_value_store() = default;
    ~sip_value_store();
    sip_value_store(const sip_value_store&) = delete;
    sip_value_store& operator=(const sip_value_store&) = delete;
    sip_value_store(sip_value_store&& other) noexcept { *this = std::move(other); }
    sip_value_store& operator=(sip_value_store&& other) noexcept;

    // A view of a copy of `text`. Inline for the common case, a short
    // value that fits the block in use: most values a message keeps.
    std::string_view Keep(std::string_view text) {
        const size_t n = text.size();
        if (n == 0) return {};
        char* out = nullptr;
        if (n <= m_head.size - m_head.used) {
            out = m_head.data.get() + m_head.used;
            m_head.used += n;
        } else {
            out = Allocate(n, 1);
        }
        std::memcpy(out, text.data(), n);
        m_lastEnd = out + n;
        return {out, n};
    }
    // `value` followed by `more`: extended in place when `value` is the
    // last text kept, else copied whole.
    std::string_view Append(std::string_view value, std::string_view more);
    // `count` empty views.
    std::string_view* KeepViews(size_t count);

    // Every byte kept so far when they are all in one block (values, view
    // arrays and what was kept and replaced), else empty.
    std::string_view OneBlockKept() const {
        if (!m_full.empty() || !m_head.data) return {};
        return {m_head.data.get(), m_head.used};
    }

    // Forgets every value; the first block stays for the next message.
    void Reset();
    // Bytes held in blocks.
    size_t Capacity() const { return m_capacity; }

private:
    struct Block {
        std::unique_ptr<char[]> data;
        size_t size = 0;
        size_t used = 0;
    };
    char* Allocate(size_t n, size_t align);
    // Blocks of the usual size go to the thread's spares, the rest are freed.
    void ReleaseBlocks();

    // The block values go to now, and the full ones before it (a message
    // whose values pass one block): one store, one block needs no list.
    Block m_head;
    std::vector<Block> m_full;
    size_t m_capacity = 0;
    const char* m_lastEnd = nullptr;  // end of the text kept last
};

}  // namespace QZSIPAPI
