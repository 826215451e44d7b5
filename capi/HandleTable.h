#pragma once
// Objects handed to a C host as positive 32-bit ids, never as pointers: an
// id is looked up under the table's mutex on every call, so a stale or
// made-up id finds nothing instead of freed memory. Any thread.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace QZAPI {

template <typename Object> class HandleTable {
  public:
    // The new object's id; 0 when the ids are used up.
    int32_t Add(std::shared_ptr<Object> object) {
        std::lock_guard lock(m_mutex);
        for (int32_t tries = 0; tries < 1000; ++tries) {
            const int32_t id = m_nNext;
            m_nNext = m_nNext == INT32_MAX ? 1 : m_nNext + 1;
            if (m_objects.emplace(id, object).second)
                return id;
        }
        return 0;
    }

    // The object of the id, shared so a Remove meanwhile cannot free it
    // under its caller; null for an unknown id.
    std::shared_ptr<Object> Find(int32_t id) const {
        std::lock_guard lock(m_mutex);
        const auto found = m_objects.find(id);
        return found != m_objects.end() ? found->second : nullptr;
    }

    // Takes the object out of the table; null for an unknown id.
    std::shared_ptr<Object> Remove(int32_t id) {
        std::lock_guard lock(m_mutex);
        const auto found = m_objects.find(id);
        if (found == m_objects.end())
            return nullptr;
        std::shared_ptr<Object> object = std::move(found->second);
        m_objects.erase(found);
        return object;
    }

  private:
    mutable std::mutex m_mutex;
    std::map<int32_t, std::shared_ptr<Object>> m_objects;
    int32_t m_nNext = 1;
};

} // namespace QZAPI
