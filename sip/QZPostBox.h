#pragma once
// A post box between threads: any number of threads post items, one thread
// takes them all out in the order they were posted. Posting and taking are
// lock-free (one atomic list head), so a thread that must keep time, the
// span thread, never waits on one that posts.
#include <atomic>
#include <memory>
#include <utility>

namespace QZSIPAPI {

template <typename T>
class QZPostBox {
  public:
    QZPostBox() = default;
    ~QZPostBox() { TakeAll([](T&&) {}); }
    QZPostBox(const QZPostBox&) = delete;
    QZPostBox& operator=(const QZPostBox&) = delete;

    void Post(T item) {
        auto node = std::make_unique<Node>(std::move(item));
        node->next = m_pHead.load(std::memory_order_relaxed);
        Node* raw = node.get();
        while (!m_pHead.compare_exchange_weak(raw->next, raw, std::memory_order_release,
                                              std::memory_order_relaxed)) {
        }
        node.release(); // the list owns it now; TakeAll frees it
    }

    // Hands every item posted so far to `take`, oldest first. On the taking
    // thread only.
    template <typename Take>
    void TakeAll(Take&& take) {
        if (IsEmpty()) return; // a load, so an idle taker writes nothing
        Node* newestFirst = m_pHead.exchange(nullptr, std::memory_order_acquire);
        std::unique_ptr<Node> oldest;
        while (newestFirst != nullptr) {
            std::unique_ptr<Node> node(newestFirst);
            newestFirst = node->next;
            node->next = oldest.release();
            oldest = std::move(node);
        }
        while (oldest) {
            std::unique_ptr<Node> next(oldest->next);
            oldest->next = nullptr;
            take(std::move(oldest->item));
            oldest = std::move(next);
        }
    }

    bool IsEmpty() const { return m_pHead.load(std::memory_order_acquire) == nullptr; }

  private:
    struct Node {
        explicit Node(T&& value) : item(std::move(value)) {}
        T item;
        Node* next = nullptr; // the next older item while listed
    };

    std::atomic<Node*> m_pHead{nullptr}; // the newest item
};

} // namespace QZSIPAPI
