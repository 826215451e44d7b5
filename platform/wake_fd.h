#pragma once

namespace qzplat {

// An eventfd that a poll loop watches beside its sockets: any thread calls
// notify, the loop's poll returns, and the loop drains it before it looks at
// what changed. Owns its descriptor.
class WakeFd {
  public:
    WakeFd();
    ~WakeFd();
    WakeFd(const WakeFd&) = delete;
    WakeFd& operator=(const WakeFd&) = delete;

    // -1 when the system refused one (the loop then falls back on timeouts).
    int fd() const { return m_fd; }
    void notify();
    void drain();

  private:
    int m_fd;
};

}  // namespace qzplat
