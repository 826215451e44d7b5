// Packets per second through one RTP session on loopback (build, send,
// receive, parse, source table, read and recycle), against a plain
// sendmmsg/recvmmsg loop over two sockets in the same run, which is the
// floor the kernel sets. Also jitter buffer put and get per second.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "media/CQZJitterBuffer.h"
#include "media/rtp/rtp_errors.h"
#include "media/rtp/rtp_session.h"

namespace {

// Both socket benchmarks send a burst of this size before they read anything, so the whole burst
// has to fit in the receiving socket's buffer to be counted in full.
constexpr int kBatch = 64;
constexpr size_t kPayload = 160;
constexpr uint32_t kLoopback = 0x0100007f;

// The result of poll is dropped because the caller retries either way; a silent socket costs 100
// ms per try.
void WaitReadable(int fd) {
    pollfd pfd{fd, POLLIN, 0};
    ::poll(&pfd, 1, 100);
}

void BM_SessionSendReceive(benchmark::State& state) {
    qzrtp::RtpSessionParams params;
    // With no poll thread, receiving happens in the benchmark's own Poll() calls, so it is timed
    // on the same thread as the sending.
    params.SetUsePollThread(false);
    qzrtp::RtpUdpv4TransmissionParams transport;
    transport.SetBindIP(kLoopback);
    qzrtp::RtpSession sender, receiver;
    // The operands run left to right, so the receiver already exists when its port is read for the
    // sender's destination.
    if (sender.Create(params, transport) != qzrtp::kRtpOk ||
        receiver.Create(params, transport) != qzrtp::kRtpOk ||
        sender.AddDestination({kLoopback, receiver.GetLocalRtpAddress().port}) != qzrtp::kRtpOk) {
        state.SkipWithError("cannot create the sessions");
        return;
    }
    sender.SetDefaultTimestampIncrement(160);
    uint8_t payload[kPayload] = {};
    int64_t received = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            sender.SendPacket(payload, sizeof payload);
        }
        int got = 0;
        // The cap on tries ends the iteration when a datagram is lost; only packets that really
        // arrived are added to the item count.
        for (int tries = 0; got < kBatch && tries < 100; ++tries) {
            receiver.Poll();
            receiver.BeginDataAccess();
            if (receiver.GotoFirstSourceWithData()) {
                do {
                    // One source is drained until the pointer comes back null, then the next is
                    // visited. Ownership moves into DeletePacket, so p must not be used after it.
                    while (auto p = receiver.GetNextPacket()) {
                        benchmark::DoNotOptimize(p->GetPayloadData());
                        receiver.DeletePacket(std::move(p));
                        ++got;
                    }
                } while (receiver.GotoNextSourceWithData());
            }
            receiver.EndDataAccess();
        }
        received += got;
    }
    state.SetItemsProcessed(received);
}
BENCHMARK(BM_SessionSendReceive);

struct PlainSocket {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    // Port 0 lets the kernel choose a port, and getsockname writes the choice back, which makes
    // address usable as a send destination.
    PlainSocket() {
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = kLoopback;
        socklen_t len = sizeof address;
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &len);
    }
    ~PlainSocket() { ::close(fd); }
};

void BM_PlainSendmmsgRecvmmsg(benchmark::State& state) {
    PlainSocket a, b;
    // 12 header bytes plus 160 of payload give 172-byte datagrams; 0x80 is the first byte of a
    // version 2 RTP header without padding, extension or CSRC entries.
    uint8_t payload[12 + kPayload] = {0x80};
    iovec send_iov{payload, sizeof payload};
    mmsghdr out[kBatch] = {};
    // All entries can share one iovec because sending only reads it; the receive side needs a
    // separate buffer per entry.
    for (mmsghdr& m : out) {
        m.msg_hdr.msg_name = &b.address;
        m.msg_hdr.msg_namelen = sizeof b.address;
        m.msg_hdr.msg_iov = &send_iov;
        m.msg_hdr.msg_iovlen = 1;
    }
    std::vector<uint8_t> slots(kBatch * 2048);
    iovec iov[kBatch];
    sockaddr_in from[kBatch];
    mmsghdr in[kBatch] = {};
    for (int i = 0; i < kBatch; ++i) {
        iov[i] = {slots.data() + i * 2048, 2048};
        in[i].msg_hdr.msg_name = &from[i];
        in[i].msg_hdr.msg_namelen = sizeof from[i];
        in[i].msg_hdr.msg_iov = &iov[i];
        in[i].msg_hdr.msg_iovlen = 1;
    }
    int64_t received = 0;
    for (auto _ : state) {
        ::sendmmsg(a.fd, out, kBatch, MSG_NOSIGNAL);
        int got = 0;
        for (int tries = 0; got < kBatch && tries < 100; ++tries) {
            // Asks only for what is outstanding, refilling from in[0]: with 40 received, the next
            // call takes at most 24.
            const int n = ::recvmmsg(b.fd, in, kBatch - got, MSG_DONTWAIT, nullptr);
            if (n > 0) {
                got += n;
            } else {
                WaitReadable(b.fd);
            }
        }
        received += got;
    }
    state.SetItemsProcessed(received);
}
BENCHMARK(BM_PlainSendmmsgRecvmmsg);

// One put and one get per iteration in steady state: in-order 20 ms frames,
// the clock one period on per frame.
void BM_JitterBufferPutGet(benchmark::State& state) {
    QZAPI::CQZJitterBuffer jb;
    uint8_t frame[320] = {};
    uint8_t out[320];
    uint16_t seq = 0;
    uint32_t now = 1000;
    uint16_t got_seq;
    uint32_t got_ts;
    // Five frames go in at 1000 to 1080, so the timed loop starts with seq 5 and the clock at
    // 1100.
    for (int i = 0; i < 5; ++i) {  // fill to the start delay
        jb.PutFrame(seq, seq * 160u, frame, sizeof frame, now);
        ++seq;
        now += 20;
    }
    for (auto _ : state) {
        jb.PutFrame(seq, seq * 160u, frame, sizeof frame, now);
        benchmark::DoNotOptimize(jb.GetFrame(&got_seq, &got_ts, out, sizeof out, false, now));
        ++seq;
        now += 20;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_JitterBufferPutGet);

// Reordered arrival: pairs swapped, so every other put walks back one record.
void BM_JitterBufferReordered(benchmark::State& state) {
    QZAPI::CQZJitterBuffer jb;
    uint8_t frame[160] = {};
    uint8_t out[320];
    uint16_t base = 0;
    uint32_t now = 1000;
    uint16_t got_seq;
    uint32_t got_ts;
    for (auto _ : state) {
        // The arrival order is 1, 0, 3, 2 and so on. base stays even, so the last pair before the
        // wrap is 65535, 65534, and base then returns to 0.
        jb.PutFrame(static_cast<uint16_t>(base + 1), 0, frame, sizeof frame, now);
        jb.PutFrame(base, 0, frame, sizeof frame, now);
        // Two 20 ms frames went in, so the clock moves 40 before both are fetched.
        now += 40;
        benchmark::DoNotOptimize(jb.GetFrame(&got_seq, &got_ts, out, sizeof out, false, now));
        benchmark::DoNotOptimize(jb.GetFrame(&got_seq, &got_ts, out, sizeof out, false, now));
        base = static_cast<uint16_t>(base + 2);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_JitterBufferReordered);

}  // namespace

BENCHMARK_MAIN();
