// The sofia-sip rows of the parser benchmark (see sipmsg_bench.cpp).

#include <benchmark/benchmark.h>
#include <sofia-sip/msg.h>
#include <sofia-sip/sdp.h>
#include <sofia-sip/sip.h>
#include <sofia-sip/sip_parser.h>
#include <sofia-sip/su_alloc.h>

#include <vector>

#include "sipmsg_samples.h"

namespace {

using qzbench::Samples;

// sofia-sip: msg_make parses a whole datagram with the SIP class; the
// headers are parsed as the message is made (sip_object gives them).
void SofiaParse(benchmark::State& state, bool withSdp) {
    const auto& samples = Samples();
    for (auto _ : state) {
        for (const auto& s : samples) {
            msg_t* msg = msg_make(sip_default_mclass(), 0, s.text.data(),
                                  static_cast<ssize_t>(s.text.size()));
            sip_t* sip = msg ? sip_object(msg) : nullptr;
            // A message object can exist even when its text was malformed, so the error list and
            // three headers are checked too.
            if (!sip || sip->sip_error || !sip->sip_call_id || !sip->sip_cseq || !sip->sip_via)
                state.SkipWithError("sofia-sip refused a message");
            // SkipWithError does not leave the loop body, so sip may still be null here and is
            // tested again.
            if (withSdp && sip && sip->sip_payload && sip->sip_payload->pl_len > 0) {
                // The parser allocates from this home, so it is freed before the home is
                // deinitialised.
                su_home_t home[1] = {SU_HOME_INIT(home)};
                sdp_parser_t* parser = sdp_parse(home, sip->sip_payload->pl_data,
                                                 static_cast<issize_t>(sip->sip_payload->pl_len), 0);
                // sdp_parse hands back a parser even for bad SDP; a null session is what shows the
                // failure.
                if (!sdp_session(parser)) state.SkipWithError("sofia-sip refused an SDP body");
                sdp_parser_free(parser);
                su_home_deinit(home);
            }
            msg_destroy(msg);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(samples.size()));
}
// The two rows differ only in the SDP step, so their gap is its cost.
BENCHMARK_CAPTURE(SofiaParse, message, false);
BENCHMARK_CAPTURE(SofiaParse, message_and_sdp, true);

// Reference for our copy: sofia-sip's copy of a parsed message with its
// headers.
void SofiaCopy(benchmark::State& state) {
    std::vector<msg_t*> parsed;
    // Parsing happens before the timed loop, so the row counts only duplicating and destroying.
    for (const auto& s : Samples()) {
        msg_t* msg = msg_make(sip_default_mclass(), 0, s.text.data(),
                              static_cast<ssize_t>(s.text.size()));
        if (!msg || !sip_object(msg)) state.SkipWithError("sofia-sip refused a message");
        // A failed parse is stored as well, possibly as null, which the copy loop tests for.
        parsed.push_back(msg);
    }
    for (auto _ : state) {
        for (msg_t* msg : parsed) {
            msg_t* copy = msg ? msg_dup(msg) : nullptr;
            // Finding a Call-ID shows that the headers came across, not just an empty message.
            if (!copy || !sip_object(copy) || !sip_object(copy)->sip_call_id)
                state.SkipWithError("sofia-sip copy failed");
            msg_destroy(copy);
        }
    }
    for (msg_t* msg : parsed) msg_destroy(msg);
    // Destroying the messages leaves the vector's length unchanged, so it still gives the number
    // per iteration.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(parsed.size()));
}
BENCHMARK(SofiaCopy);

}  // namespace
