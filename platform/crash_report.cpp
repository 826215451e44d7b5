/*
 * Creates a report file and fills it using stack buffers and direct system calls. SignalSafeText
 * assembles both the file path and the header lines in memory its caller supplies, and write_all
 * sends finished bytes to the descriptor. prepare_crash_backtrace has to run ahead of any crash;
 * in the handler, create_numbered_report supplies the descriptor that write_crash_report then
 * writes to. Closing that descriptor is left to the caller.
 */
#include "platform/crash_report.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qzplat {
namespace {

constexpr int kMaxFrames = 64;

// Bounded text building without snprintf, which is not async-signal-safe.
class SignalSafeText {
  public:
    SignalSafeText(char* buffer, size_t capacity) : m_buffer(buffer), m_capacity(capacity) {
        if (m_capacity > 0)
            m_buffer[0] = '\0';
    }

    SignalSafeText& add(const char* text) {
        for (; text != nullptr && *text != '\0'; ++text)
            put(*text);
        return *this;
    }

    // Digits come out lowest first, so they are collected in a local array and emitted backwards
    // after any padding. With min_digits 4, the value 7 becomes 0007. The largest 64-bit value has
    // 20 digits, so 24 places are enough.
    SignalSafeText& add_decimal(uint64_t value, int min_digits = 1) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0 && n < 24);
        for (int i = n; i < min_digits; ++i)
            put('0');
        while (n > 0)
            put(digits[--n]);
        return *this;
    }

    SignalSafeText& add_hex(uint64_t value) {
        static const char kHex[] = "0123456789abcdef";
        add("0x");
        bool started = false;
        // Walks from the top four bits down and skips leading zeros. The last digit is printed
        // regardless, so 0 gives 0x0 and 26 gives 0x1a.
        for (int shift = 60; shift >= 0; shift -= 4) {
            const unsigned nibble = static_cast<unsigned>((value >> shift) & 0xf);
            if (nibble != 0 || started || shift == 0) {
                put(kHex[nibble]);
                started = true;
            }
        }
        return *this;
    }

    bool fits() const { return !m_overflow; }
    const char* c_str() const { return m_buffer; }
    size_t size() const { return m_size; }

  private:
    void put(char c) {
        // One byte is kept back for the terminator, so a capacity of 8 holds 7 characters. Text
        // that does not fit is cut, the buffer stays terminated, and the overflow flag stays set
        // for fits() to report.
        if (m_size + 1 >= m_capacity) {
            m_overflow = true;
            return;
        }
        m_buffer[m_size++] = c;
        m_buffer[m_size] = '\0';
    }

    char* m_buffer;
    size_t m_capacity;
    size_t m_size = 0;
    bool m_overflow = false;
};

// Continues after short writes and interrupted calls. Other errors, and a write of zero bytes, end
// it quietly, since a handler has nowhere to report them.
void write_all(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void write_text(int fd, const SignalSafeText& text) { write_all(fd, text.c_str(), text.size()); }

const char* signal_name(int signal) {
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
    }
}

int open_new(const char* path) {
    // O_EXCL makes an existing entry fail with EEXIST, which the numbering loop relies on to move
    // to the next number.
    return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

void copy_memory_map(int fd) {
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0)
        return;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(maps, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        write_all(fd, chunk, static_cast<size_t>(n));
    }
    ::close(maps);
}

}  // namespace

int create_numbered_report(const char* folder, const char* name, char* out, size_t capacity) {
    for (int number = 0; number <= 9999; ++number) {
        SignalSafeText path(out, capacity);
        path.add(folder).add(name).add_decimal(static_cast<uint64_t>(number), 4).add(".dmp");
        // A cut path could name a different file, so it is refused before anything is opened.
        if (!path.fits())
            return -1;
        const int fd = open_new(out);
        if (fd >= 0)
            return fd;
        // Other errors, such as a missing folder, would repeat for all the numbers, so the search
        // stops at once.
        if (errno != EEXIST)
            return -1;
    }
    // Every number is taken: the last one is replaced. Unlinking first means
    // a link planted under that name is removed rather than written through.
    ::unlink(out);
    // out still holds the path ending in 9999 from the last pass of the loop.
    return open_new(out);
}

void write_crash_report(int fd, int signal, const siginfo_t* info) {
    char line[256];
    SignalSafeText head(line, sizeof line);
    head.add("Signal: ").add_decimal(static_cast<uint64_t>(signal)).add(" (").add(signal_name(signal)).add(")\n");
    head.add("Address: ").add_hex(info != nullptr ? reinterpret_cast<uintptr_t>(info->si_addr) : 0).add("\n");
    // The code is printed as unsigned 32-bit, so a negative one appears large: -6 is written as
    // 4294967290.
    head.add("Code: ").add_decimal(info != nullptr ? static_cast<uint64_t>(static_cast<uint32_t>(info->si_code)) : 0);
    head.add("\nProcess: ").add_decimal(static_cast<uint64_t>(::getpid()));
    head.add("\nThread: ").add_decimal(static_cast<uint64_t>(::syscall(SYS_gettid))).add("\n");
    write_text(fd, head);

    static const char kBacktrace[] = "\nBacktrace:\n";
    // The size less one leaves the terminating zero out of the report.
    write_all(fd, kBacktrace, sizeof kBacktrace - 1);
    void* frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    ::backtrace_symbols_fd(frames, count, fd);

    static const char kMaps[] = "\nMemory map:\n";
    write_all(fd, kMaps, sizeof kMaps - 1);
    copy_memory_map(fd);
}

void prepare_crash_backtrace() {
    // Two frames are enough, because the call is made for what it loads and its result is
    // discarded.
    void* frames[2];
    ::backtrace(frames, 2);
}

}  // namespace qzplat
