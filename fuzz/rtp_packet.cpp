// The RTP and RTCP parsers and the source table on arbitrary datagrams.
// Each datagram is copied into a buffer of its exact size, so a read past
// its end is caught. The input is cut into datagrams by a leading length
// byte; its low bit says RTP or RTCP.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "media/rtp/rtcp_packet.h"
#include "media/rtp/rtp_header.h"
#include "media/rtp/rtp_source_table.h"

namespace {

// Adds up what the RTCP parser reports so that the reported data is really read. SDES text is
// walked byte by byte, which makes a view reaching outside the datagram show up as a bad read.
struct Sink : qzrtp::RtcpHandler {
    size_t seen = 0;
    void OnSenderReport(uint32_t ssrc, const qzrtp::RtcpSenderInfo& info) override {
        seen += ssrc + info.packet_count;
    }
    void OnReceiverReport(uint32_t ssrc) override { seen += ssrc; }
    void OnReportBlock(uint32_t, const qzrtp::RtcpReportBlock& b) override { seen += b.jitter; }
    void OnSdesItem(uint32_t, uint8_t, std::string_view text) override {
        for (char c : text) {
            seen += static_cast<unsigned char>(c);
        }
    }
    void OnBye(uint32_t ssrc) override { seen += ssrc; }
};

void ParseAlone(const uint8_t* data, size_t size) {
    qzrtp::RtpHeaderView view;
    if (qzrtp::ParseRtpHeader(data, size, view) == qzrtp::RtpParseResult::kOk) {
        // Volatile keeps the compiler from dropping these reads, whose sum nobody uses.
        volatile uint8_t sink = 0;
        for (size_t i = 0; i < view.payload_length; ++i) {
            sink = sink + view.payload[i];
        }
        for (size_t i = 0; i < view.extension_length; ++i) {
            sink = sink + view.extension_data[i];
        }
        for (int i = 0; i < view.csrc_count; ++i) {
            sink = sink + static_cast<uint8_t>(view.Csrc(i));
        }
    }
    Sink sink;
    qzrtp::ParseRtcpCompound(data, size, &sink);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        auto exact = std::make_unique<uint8_t[]>(size);
        std::copy(data, data + size, exact.get());
        // An empty input goes in as a null pointer with length 0.
        ParseAlone(size > 0 ? exact.get() : nullptr, size);
    }

    qzrtp::RtpSourceTable table;
    const qzrtp::RtpIPv4Address peers[2] = {{0x0100007f, 4000}, {0x0200007f, 4002}};
    double now = 1;
    size_t offset = 0;
    while (offset < size) {
        const uint8_t head = data[offset++];
        // The head byte serves three uses at once: 0x85 asks for 66 bytes (133 >> 1), picks
        // peers[1] by its top bit and means RTCP by its low bit. The length is cut to what is
        // left, and a length of 0 still moves on, as the head byte is already consumed.
        const size_t length = std::min<size_t>(head >> 1, size - offset);
        auto exact = std::make_unique<uint8_t[]>(length);
        std::copy(data + offset, data + offset + length, exact.get());
        offset += length;
        now += 0.02;
        const auto& from = peers[(head >> 7) & 1];
        if (head & 1) {
            table.ProcessRtcp(exact.get(), length, from, now, 0x1234);
        } else if (qzrtp::RtpPacket* p =
                       table.ProcessRtp(exact.get(), length, from, now, 1.0 / 8000, 0x1234, false)) {
            (void)p->GetExtendedSequenceNumber();
        }
    }
    table.ForEachSource([&](qzrtp::RtpSource& s) { (void)s.MakeReportBlock(now); });
    if (table.GotoFirstSourceWithData()) {
        // The first source is already selected here, so its packets are drained before moving to
        // the next. Each packet taken is handed back to the table by move.
        do {
            while (auto p = table.GetNextPacket()) {
                table.DeletePacket(std::move(p));
            }
        } while (table.GotoNextSourceWithData());
    }
    // The clock is put 100 ahead so that the sweep meets sources that have been silent since their
    // last datagram.
    table.Sweep(now + 100, 10, 2);
    return 0;
}
