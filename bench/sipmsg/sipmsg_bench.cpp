// Messages per second through our SIP parser and writer, and through
// libosip2's and sofia-sip's parsers (sipmsg_sofia.cpp: the two libraries'
// SDP headers cannot meet in one file), for the same fixed set of typical
// messages (INVITE with SDP, 180, 200 with SDP, ACK, BYE, REGISTER with
// credentials, 401). One item is one message. Our parser reads the SDP
// body into elements, so the references are measured with their SDP
// parsers as well. Every parser's result is checked on every message, and
// the engine's log is off while the rows run. The copy rows copy each
// parsed message into a new one (ours, libosip2's and sofia-sip's).

#include <benchmark/benchmark.h>
#include <osipparser2/osip_parser.h>
#include <osipparser2/sdp_message.h>

#include <memory>
#include <string>
#include <vector>

#include "sipstack/sip_msg.h"
#include "sipmsg_samples.h"

namespace {

using QZSIPAPI::QZSIPEvent;
using QZSIPAPI::sip_msg;
using qzbench::Samples;

// A parse succeeded when it raised a request or response event and, for a
// message with a body, read its SDP.
bool OurParseOk(const sip_msg& msg, const QZSIPEvent& event, const qztest::SipSample& s) {
    if (event.code != QZSIPAPI::QZ_EVENT_SIP_REQUEST &&
        event.code != QZSIPAPI::QZ_EVENT_SIP_RESPONSE)
        return false;
    const bool hasSdp = s.text.find("\r\nv=0") != std::string::npos;
    return !hasSdp || msg.HasIEValue(QZSIPAPI::QZ_IE_SDP_VERSION, 0);
}

// The stack parses every received text into the same message.
void OurParse(benchmark::State& state) {
    const auto& samples = Samples();
    sip_msg msg;
    for (auto _ : state) {
        for (const auto& s : samples) {
            QZSIPEvent event;
            benchmark::DoNotOptimize(msg.Parse(s.text.c_str(), &event));
            if (!OurParseOk(msg, event, s)) state.SkipWithError("our parser refused a message");
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(samples.size()));
}
BENCHMARK(OurParse);

// A new message for every text, as the references make one.
void OurParseFreshMessage(benchmark::State& state) {
    const auto& samples = Samples();
    for (auto _ : state) {
        for (const auto& s : samples) {
            sip_msg msg;
            QZSIPEvent event;
            benchmark::DoNotOptimize(msg.Parse(s.text.c_str(), &event));
            if (!OurParseOk(msg, event, s)) state.SkipWithError("our parser refused a message");
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(samples.size()));
}
BENCHMARK(OurParseFreshMessage);

// Each sample parsed into a message of its own.
std::vector<std::unique_ptr<sip_msg>> ParsedSamples() {
    std::vector<std::unique_ptr<sip_msg>> parsed;
    for (const auto& s : Samples()) {
        parsed.push_back(std::make_unique<sip_msg>());
        QZSIPEvent event;
        parsed.back()->Parse(s.text.c_str(), &event);
    }
    return parsed;
}

void OurWrite(benchmark::State& state) {
    const auto& samples = Samples();
    const auto parsed = ParsedSamples();
    std::string out;
    for (auto _ : state) {
        for (auto& m : parsed) {
            if (m->Encode(out) != 0) state.SkipWithError("our writer refused a message");
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(samples.size()));
}
BENCHMARK(OurWrite);

// As the stack sends: each message written into a new text, which the
// send queue then takes over.
void OurWriteNewText(benchmark::State& state) {
    const auto parsed = ParsedSamples();
    for (auto _ : state) {
        for (auto& m : parsed) {
            std::string out;
            if (m->Encode(out) != 0) state.SkipWithError("our writer refused a message");
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(parsed.size()));
}
BENCHMARK(OurWriteNewText);

// A dialog keeps copies of the messages of its call: a new message copied
// from each parsed one, then dropped.
void OurCopy(benchmark::State& state) {
    const auto parsed = ParsedSamples();
    for (auto _ : state) {
        for (auto& m : parsed) {
            sip_msg copy;
            copy.Copy(*m);
            if (copy.GetTypeCode() != m->GetTypeCode()) state.SkipWithError("a copy differs");
            benchmark::DoNotOptimize(&copy);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(parsed.size()));
}
BENCHMARK(OurCopy);

// Reference: libosip2's copy of a parsed message.
void Osip2Clone(benchmark::State& state) {
    static const bool ready = parser_init() == 0;
    if (!ready) {
        state.SkipWithError("libosip2 parser_init failed");
        return;
    }
    std::vector<osip_message_t*> parsed;
    for (const auto& s : Samples()) {
        osip_message_t* msg = nullptr;
        osip_message_init(&msg);
        if (osip_message_parse(msg, s.text.data(), s.text.size()) != 0)
            state.SkipWithError("libosip2 refused a message");
        parsed.push_back(msg);
    }
    for (auto _ : state) {
        for (osip_message_t* msg : parsed) {
            osip_message_t* copy = nullptr;
            if (osip_message_clone(msg, &copy) != 0) state.SkipWithError("libosip2 copy failed");
            osip_message_free(copy);
        }
    }
    for (osip_message_t* msg : parsed) osip_message_free(msg);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(parsed.size()));
}
BENCHMARK(Osip2Clone);

void Osip2Parse(benchmark::State& state, bool withSdp) {
    static const bool ready = parser_init() == 0;
    if (!ready) {
        state.SkipWithError("libosip2 parser_init failed");
        return;
    }
    const auto& samples = Samples();
    for (auto _ : state) {
        for (const auto& s : samples) {
            osip_message_t* msg = nullptr;
            osip_message_init(&msg);
            if (osip_message_parse(msg, s.text.data(), s.text.size()) != 0)
                state.SkipWithError("libosip2 refused a message");
            if (withSdp) {
                osip_body_t* body = nullptr;
                if (osip_message_get_body(msg, 0, &body) >= 0 && body && body->body) {
                    sdp_message_t* sdp = nullptr;
                    sdp_message_init(&sdp);
                    if (sdp_message_parse(sdp, body->body) != 0)
                        state.SkipWithError("libosip2 refused an SDP body");
                    sdp_message_free(sdp);
                }
            }
            osip_message_free(msg);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(samples.size()));
}
BENCHMARK_CAPTURE(Osip2Parse, message, false);
BENCHMARK_CAPTURE(Osip2Parse, message_and_sdp, true);

}  // namespace

BENCHMARK_MAIN();
