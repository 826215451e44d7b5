// Checks the byte ring: all-or-nothing reads, doubling from 16000, byte order
// through wrap and growth, the block-limit refusal, null and empty calls, and
// a writer and a reader on two threads never seeing a partial frame.
#include "base/QZ_RTMB.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using namespace QZAPI;

// Drives the byte ring through its C-style functions and, for a small limit, through the manager
// class itself. The test bytes depend on their position in the whole stream, so a reader can
// rebuild what it should get from a running count alone. Since 7 is odd, 256 positions in a row
// get 256 different bytes, and a small shift shows at once.
std::vector<uint8_t> Pattern(size_t n, size_t from) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>((from + i) * 7u);
    return bytes;
}

int32_t Write(QZ_RTMB_Manager* buffer, const std::vector<uint8_t>& bytes) {
    return QZ_RTMB_Write(buffer, bytes.data(), static_cast<int32_t>(bytes.size()));
}

TEST(QZ_RTMB, GrowsTo32000AndReadsWholeFramesOnly) {
    QZ_RTMB_Ptr buffer(QZ_RTMB_Create(false));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetCapacity(), 16000u);
    EXPECT_EQ(Write(buffer.get(), Pattern(20000, 0)), 20000);
    EXPECT_EQ(buffer->GetCapacity(), 32000u);
    uint8_t frame[320];
    // 62 frames of 320 take 19840 of the 20000 bytes and leave 160. The next full read must return
    // 0 and leave those 160 in place, which the shorter read then fetches.
    for (int i = 0; i < 62; ++i)
        ASSERT_EQ(QZ_RTMB_Read(buffer.get(), frame, 320), 320);
    EXPECT_EQ(QZ_RTMB_GetDataLen(buffer.get()), 160);
    EXPECT_EQ(QZ_RTMB_Read(buffer.get(), frame, 320), 0);
    EXPECT_EQ(QZ_RTMB_GetDataLen(buffer.get()), 160);
    ASSERT_EQ(QZ_RTMB_Read(buffer.get(), frame, 160), 160);
    EXPECT_EQ(std::vector<uint8_t>(frame, frame + 160), Pattern(160, 19840));
}

TEST(QZ_RTMB, WrapThenGrowKeepsTheOrder) {
    QZ_RTMB_Ptr buffer(QZ_RTMB_Create(true));
    size_t written = 0, read = 0;
    // A failed ASSERT in a lambda leaves only the lambda, not the test; the running count is then
    // not advanced.
    auto put = [&](size_t n) {
        ASSERT_EQ(Write(buffer.get(), Pattern(n, written)), static_cast<int32_t>(n));
        written += n;
    };
    auto take = [&](size_t n) {
        std::vector<uint8_t> out(n);
        ASSERT_EQ(QZ_RTMB_Read(buffer.get(), out.data(), static_cast<int32_t>(n)),
                  static_cast<int32_t>(n));
        ASSERT_EQ(out, Pattern(n, read));
        read += n;
    };
    // After the first two steps 5000 bytes lie at 10000 to 15000. Of the next 8000, 1000 fit
    // before the end and 7000 go to the front, so growing must join both pieces in order.
    put(15000);
    take(10000);
    put(8000);   // wraps past the end of the 16000-byte block
    put(10000);  // 23000 stored: grows while wrapped
    EXPECT_EQ(buffer->GetCapacity(), 32000u);
    take(23000);
    EXPECT_EQ(QZ_RTMB_GetDataLen(buffer.get()), 0);
    // This fills the block to its last byte without growth, so a full ring must be told apart from
    // an empty one.
    put(32000);  // drained to nothing: the whole block is free again
    EXPECT_EQ(buffer->GetCapacity(), 32000u);
    take(32000);
}

TEST(QZ_RTMB, RefusesToReachTheBlockLimit) {
    QZ_RTMB_Manager buffer(false, 64000);  // 32000 may be, 64000 may not
    const auto bytes = Pattern(30000, 0);
    EXPECT_EQ(buffer.Write(bytes.data(), bytes.size()), 30000u);
    // 35000 bytes would need the 64000-byte block, which equals the limit. The write is refused
    // whole, with no part stored, and the 30000 bytes already there stay readable.
    EXPECT_EQ(buffer.Write(bytes.data(), 5000), 0u);
    EXPECT_EQ(buffer.GetDataLen(), 30000u);
    EXPECT_EQ(buffer.GetCapacity(), 32000u);
    std::vector<uint8_t> out(30000);
    EXPECT_EQ(buffer.Read(out.data(), out.size()), 30000u);
    EXPECT_EQ(out, bytes);
}

TEST(QZ_RTMB, NullAndEmptyCallsDoNothing) {
    uint8_t byte = 1;
    EXPECT_EQ(QZ_RTMB_Write(nullptr, &byte, 1), 0);
    EXPECT_EQ(QZ_RTMB_Read(nullptr, &byte, 1), 0);
    EXPECT_EQ(QZ_RTMB_GetDataLen(nullptr), 0);
    QZ_RTMB_Reset(nullptr);
    QZ_RTMB_Destroy(nullptr);

    QZ_RTMB_Ptr buffer(QZ_RTMB_Create(false));
    EXPECT_EQ(QZ_RTMB_Write(buffer.get(), nullptr, 5), 0);
    EXPECT_EQ(QZ_RTMB_Write(buffer.get(), &byte, 0), 0);
    EXPECT_EQ(QZ_RTMB_Write(buffer.get(), &byte, -3), 0);
    ASSERT_EQ(QZ_RTMB_Write(buffer.get(), &byte, 1), 1);
    EXPECT_EQ(QZ_RTMB_Read(buffer.get(), &byte, 0), 0);
    EXPECT_EQ(QZ_RTMB_Read(buffer.get(), nullptr, 1), 0);
    EXPECT_EQ(QZ_RTMB_Read(buffer.get(), &byte, -1), 0);
    // The refused reads above must not have consumed the one stored byte.
    EXPECT_EQ(QZ_RTMB_GetDataLen(buffer.get()), 1);
    QZ_RTMB_Reset(buffer.get());
    EXPECT_EQ(QZ_RTMB_GetDataLen(buffer.get()), 0);
}

TEST(QZ_RTMB, WriterAndReaderThreadsSeeWholeFramesInOrder) {
    QZ_RTMB_Ptr buffer(QZ_RTMB_Create(true));
    // A multiple of 320, so the reader's last frame ends exactly at the total and nothing is left
    // over.
    constexpr size_t kTotal = 320 * 2000;
    std::thread writer([&] {
        size_t written = 0;
        size_t block = 1;
        while (written < kTotal) {
            const size_t n = std::min(kTotal - written, block);
            const auto bytes = Pattern(n, written);
            // The count moves only on success, so a refused block is built again from the same
            // position.
            if (QZ_RTMB_Write(buffer.get(), bytes.data(), static_cast<int32_t>(n)) > 0)
                written += n;
            block = block % 997 + 13;  // odd sizes, so frames straddle writes
        }
    });
    size_t read = 0;
    uint8_t frame[320];
    // The result is collected instead of asserted in the loop: returning early would destroy a
    // thread that is not joined, which ends the process.
    bool in_order = true;
    while (read < kTotal) {
        if (QZ_RTMB_Read(buffer.get(), frame, 320) == 0) {
            std::this_thread::yield();
            continue;
        }
        in_order = in_order && std::vector<uint8_t>(frame, frame + 320) == Pattern(320, read);
        read += 320;
    }
    writer.join();
    EXPECT_TRUE(in_order);
    EXPECT_EQ(QZ_RTMB_GetDataLen(buffer.get()), 0);
}

}  // namespace
