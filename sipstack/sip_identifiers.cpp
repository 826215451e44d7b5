#include "sipstack/sip_identifiers.h"

#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/secure_random.h"
#include "platform/tick.h"
#include "sipstack/sip_defs.h"
#include "sipstack/sip_msg.h"

namespace QZSIPAPI {
namespace {

// Random bytes are fetched in blocks, one block per thread at a time.
class RandomPool {
public:
    uint16_t Next16() {
        if (m_used + 2 > sizeof m_block) Refill();
        uint16_t value;
        std::memcpy(&value, m_block + m_used, 2);
        m_used += 2;
        return value;
    }

private:
    void Refill() {
        if (!qzplat::secure_random_bytes(m_block, sizeof m_block)) FallBack();
        m_used = 0;
    }

    // Without getrandom (very old kernels) the monotonic clock and the
    // thread ID keep identifiers unique, if not unpredictable.
    void FallBack() {
        uint64_t state = (static_cast<uint64_t>(qzplat::tick_now()) << 32) ^
                         static_cast<uint64_t>(gettid()) ^ static_cast<uint64_t>(time(nullptr));
        for (size_t i = 0; i < sizeof m_block; ++i) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            m_block[i] = static_cast<unsigned char>(state >> 56);
        }
    }

    unsigned char m_block[256] = {};
    size_t m_used = sizeof m_block;
};

thread_local RandomPool t_pool;

// One letter: upper case on an odd draw, lower case on an even one.
char RandomLetter() {
    const bool upper = (SipRandom15() & 1) != 0;
    return static_cast<char>((upper ? 'A' : 'a') + SipRandom15() % 26);
}

// Two runs of 1 to 10 random letters, built step by step together.
void RandomLetterRuns(std::string& a, std::string& b) {
    int steps = 0;
    do {
        a += RandomLetter();
        b += RandomLetter();
        ++steps;
    } while (steps < SipRandom15() % 10 + 1);
}

// "%ul%ul" of two numbers, each cut to 20 characters.
std::string TwoNumbers(uint32_t first, uint32_t second) {
    char one[32];
    char two[32];
    std::snprintf(one, sizeof one, "%ul", first);
    std::snprintf(two, sizeof two, "%ul", second);
    one[20] = '\0';
    two[20] = '\0';
    return std::string(one) + two;
}

std::string ProcessAndTime() {
    return TwoNumbers(static_cast<uint32_t>(getpid()), static_cast<uint32_t>(time(nullptr)));
}

// The millisecond tick, but never the same value twice in this process:
// with only one or two random letters on each side, two Call-IDs or
// branches made by one thread within one millisecond would otherwise match
// now and then (about one pair in 270,000), and two calls would share a
// dialog. Above a thousand identifiers a second it runs ahead of the clock.
uint32_t UniqueTick() {
    static std::atomic<uint32_t> last{0};
    const uint32_t now = qzplat::tick_now();
    uint32_t previous = last.load(std::memory_order_relaxed);
    uint32_t next;
    do {
        next = qzplat::tick_before(previous, now) ? now : previous + 1;
    } while (!last.compare_exchange_weak(previous, next, std::memory_order_relaxed));
    return next;
}

std::string TickAndThread() {
    return TwoNumbers(UniqueTick(), static_cast<uint32_t>(gettid()));
}

void CopyCut(const std::string& text, char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    std::memset(buffer, 0, size);
    std::memcpy(buffer, text.data(), text.size() < size - 1 ? text.size() : size - 1);
}

}  // namespace

int32_t SipRandom15() { return t_pool.Next16() & 0x7FFF; }

std::string MakeViaBranch() {
    std::string a;
    std::string b;
    RandomLetterRuns(a, b);
    return "z9hG4bK" + ProcessAndTime() + b + TickAndThread() + a;
}

std::string MakeCallId() {
    std::string a;
    std::string b;
    RandomLetterRuns(a, b);
    return b + ProcessAndTime() + TickAndThread() + a;
}

std::string MakeSipTag() {
    char text[4 * 5];  // four numbers below 32768, one after the other
    char* end = text;
    for (int i = 0; i < 4; ++i) end = std::to_chars(end, text + sizeof text, SipRandom15()).ptr;
    return std::string(text, end);
}

void MakeViaBranch(char* buffer, size_t size) { CopyCut(MakeViaBranch(), buffer, size); }
void MakeCallId(char* buffer, size_t size) { CopyCut(MakeCallId(), buffer, size); }
void MakeSipTag(char* buffer, size_t size) { CopyCut(MakeSipTag(), buffer, size); }

void EnsureViaBranch(sip_msg& message) {
    if (message.GetIECount(QZ_IE_SIP_VIA_ADDRESS) == 0) return;
    if (message.HasIEValue(QZ_IE_SIP_VIA_BRANCH, 0)) return;
    message.PutIE(QZ_IE_SIP_VIA_BRANCH, 0, MakeViaBranch());
}

uint32_t DialogStartCSeq() {
    const double fraction = static_cast<double>(SipRandom15()) / 32767.0;
    return static_cast<uint32_t>(1000.0 + 8000.0 * fraction);
}

}  // namespace QZSIPAPI
