// What a call's RTP port costs the SIP server thread from the offer to the
// end of the session: choosing the port, starting the session on it and
// closing it (with its RTCP BYE). "probe_then_bind" is the earlier way, as
// the reference: the pair is bound once to test it and closed, then bound
// again by the session; "bound_once" keeps the test's sockets and hands
// them to the session.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>

#include "base/bind_probe.h"
#include "media/rtp/QRTPSession.h"
#include "media/rtp/rtp_port_pair.h"

namespace {

class QuietSession : public QRTP::QRTPSession {
  public:
    ~QuietSession() override { Close(); }
    void OnRTPPacket(QRTP::QRTPPacket*, const char*, uint16_t) override {}
    void OnRecvPacket(QRTP::QRTPPacket*, const char*, uint16_t) override {}
};

// An even port whose pair is free now, or 0.
uint16_t FreePairPort() {
    for (uint32_t port = 41000; port < 60000; port += 2) {
        qzrtp::RtpPortPair pair;
        if (pair.Bind({0, static_cast<uint16_t>(port)})) return static_cast<uint16_t>(port);
    }
    return 0;
}

bool ProbeThenBind(QuietSession& session, uint16_t port) {
    if (!QZAPI::ProbeBind(QZAPI::BindKind::Udp, "RTP port", "", port).empty() ||
        !QZAPI::ProbeBind(QZAPI::BindKind::Udp, "RTCP port", "", port + 1).empty()) {
        return false;
    }
    session.SetLocalPort(port);
    return session.Create();
}

bool BoundOnce(QuietSession& session, uint16_t port) {
    qzrtp::RtpPortPair pair;
    if (!pair.Bind({0, port})) return false;
    session.AdoptPortPair(std::move(pair));
    return session.Create();
}

template <bool (*Start)(QuietSession&, uint16_t)>
void BM_OfferStartStop(benchmark::State& state) {
    const uint16_t port = FreePairPort();
    if (port == 0) {
        state.SkipWithError("no free RTP port pair");
        return;
    }
    const uint8_t payload[160] = {};
    for (auto _ : state) {
        QuietSession session;
        session.SetPayloadType(8);
        session.SetUsePollThread(0);
        session.SetRemoteIP("127.0.0.1");
        session.SetRemotePort(9); // discard: nothing listens
        if (!Start(session, port)) {
            state.SkipWithError("the pair was taken");
            return;
        }
        // One packet, so the close sends its BYE as a call's does.
        session.SendPacket(payload, sizeof payload, 1);
        session.Close();
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK_TEMPLATE(BM_OfferStartStop, ProbeThenBind)->Name("BM_OfferStartStop/probe_then_bind");
BENCHMARK_TEMPLATE(BM_OfferStartStop, BoundOnce)->Name("BM_OfferStartStop/bound_once");

} // namespace

BENCHMARK_MAIN();
