// The SIP stack's receive and send path for whole calls, without sockets:
// an INVITE, ACK and BYE arrive, 180, 200 and the 200 to the BYE go out.
// The reference in the same run does only the message work of the same
// call (parse the three requests, encode the three responses), so the
// difference is what dialog filing and completion cost. The second pair
// does the same for a call as sipp's UAC makes it with media: an INVITE
// with SDP answered 100, 180 and 200 with SDP, as the auto-answer path
// answers it.

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "sipstack/CQZSIPGroup.h"
#include "sipstack/CSIPProcessThread.h"
#include "sipstack/sip_group.h"

namespace {

using namespace QZSIPAPI;

constexpr const char kSdp[] =
    "v=0\r\no=user1 53655765 2353687637 IN IP4 192.0.2.10\r\ns=-\r\n"
    "c=IN IP4 192.0.2.10\r\nt=0 0\r\nm=audio 6000 RTP/AVP 0 8 101\r\n"
    "a=rtpmap:0 PCMU/8000\r\na=rtpmap:8 PCMA/8000\r\n"
    "a=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-15\r\na=ptime:20\r\n";

std::string Request(const std::string& method, const std::string& callId, int cseq,
                    const std::string& branch, const std::string& toTag, bool withSdp = false) {
    std::string text = method + " sip:ua@192.0.2.1:5060 SIP/2.0\r\n";
    text += "Via: SIP/2.0/UDP 192.0.2.10:5070;branch=" + branch + "\r\n";
    text += "From: sipp <sip:sipp@192.0.2.10:5070>;tag=peer\r\n";
    text += "To: ua <sip:ua@192.0.2.1:5060>" + (toTag.empty() ? "" : ";tag=" + toTag) + "\r\n";
    text += "Call-ID: " + callId + "\r\nCSeq: " + std::to_string(cseq) + " " + method + "\r\n";
    text += "Contact: sip:sipp@192.0.2.10:5070\r\nMax-Forwards: 70\r\n";
    if (!withSdp) return text + "Content-Length: 0\r\n\r\n";
    text += "Subject: Performance Test\r\nContent-Type: application/sdp\r\n";
    return text + "Content-Length: " + std::to_string(sizeof kSdp - 1) + "\r\n\r\n" + kSdp;
}

// An answer's SDP, written element by element as the engine writes one.
void PutSdp(sip_msg& response) {
    const std::pair<uint32_t, const char*> lines[] = {
        {QZ_IE_SDP_VERSION, "0"},
        {QZ_IE_SDP_OWNER_USERNAME, "QZ"},
        {QZ_IE_SDP_OWNER_SESSION_ID, "1"},
        {QZ_IE_SDP_OWNER_SESSION_VERSION, "1"},
        {QZ_IE_SDP_OWNER_NETWORK_TYPE, "IN"},
        {QZ_IE_SDP_OWNER_ADDRESS_TYPE, "IP4"},
        {QZ_IE_SDP_OWNER_ADDRESS, "192.0.2.1"},
        {QZ_IE_SDP_SESSION_NAME, "QZ"},
        {QZ_IE_SDP_CONNECTION_NETWORK_TYPE, "IN"},
        {QZ_IE_SDP_CONNECTION_ADDRESS_TYPE, "IP4"},
        {QZ_IE_SDP_CONNECTION_ADDRESS, "192.0.2.1"},
        {QZ_IE_SDP_TIMESTAMP_START, "0"},
        {QZ_IE_SDP_TIMESTAMP_STOP, "0"},
        {QZ_IE_SDP_MEDIA_TYPE, "audio"},
        {QZ_IE_SDP_MEDIA_PORT, "20000"},
        {QZ_IE_SDP_MEDIA_TRANSPORT, "RTP/AVP"},
    };
    for (const auto& [number, text] : lines) response.PutIE(number, 0, text);
    const char* attributes[] = {"rtpmap:0 PCMU/8000", "rtpmap:101 telephone-event/8000",
                                "fmtp:101 0-15", "ptime:20", "sendrecv"};
    int index = 0;
    for (const char* text : attributes) response.PutIE(QZ_IE_SDP_MEDIA_ATTR, index++, text);
}

void Push(sip_group& stack, const std::string& text) {
    sip_cmd record = MakeSipCmd(text.data(), static_cast<uint32_t>(text.size()));
    record.src_addr = 0x0A02000Cu;
    record.src_port = 5070;
    stack.ReceiveQueue().Push(std::move(record));
}

bool Take(CSIPProcessThread& queue, QZSIPEvent& event) {
    for (int i = 0; i < 3; ++i)
        if (queue.GetNextEvent(&event)) return true;
    return false;
}

void Answer(sip_group& stack, const sip_msg& request, uint32_t id, const char* status,
            const char* reason, bool withSdp = false) {
    sip_msg response;
    response.PutIE(QZ_IE_SIP_RESPONSE_LINE_STATUS_CODE, 0, status);
    response.PutIE(QZ_IE_SIP_RESPONSE_LINE_STATUS_STRING, 0, reason);
    BuildResponseHeaders(&request, &response, nullptr);
    if (withSdp) PutSdp(response);
    stack.SendMessage(response, nullptr, 0, id);
}

struct CallUp {
    std::string call_id;
    uint32_t id = 0;
    std::string tag;
};

// The peer's INVITE answered 180 and 200 (with SDP: an INVITE with SDP
// answered 100, 180 and 200 with SDP, as auto-answer does), then its ACK.
CallUp StartCall(sip_group& stack, CSIPProcessThread& queue, uint64_t n, bool withSdp,
                 benchmark::State& state) {
    CallUp call;
    call.call_id = "bench-" + std::to_string(n);
    QZSIPEvent event;
    Push(stack, Request("INVITE", call.call_id, 1, "z9hG4bKi" + call.call_id, "", withSdp));
    if (!Take(queue, event)) state.SkipWithError("no INVITE event");
    call.id = event.connection_id;
    if (withSdp) Answer(stack, queue.CurrentMessage(), call.id, "100", "Trying");
    Answer(stack, queue.CurrentMessage(), call.id, "180", "Ringing");
    Answer(stack, queue.CurrentMessage(), call.id, "200", "OK", withSdp);
    call.tag = stack.FindDialog(call.id)->local_tag;
    Push(stack, Request("ACK", call.call_id, 1, "z9hG4bKa" + call.call_id, call.tag));
    Take(queue, event);
    return call;
}

// The peer's BYE and our 200.
void EndCall(sip_group& stack, CSIPProcessThread& queue, const CallUp& call) {
    QZSIPEvent event;
    Push(stack, Request("BYE", call.call_id, 2, "z9hG4bKb" + call.call_id, call.tag));
    Take(queue, event);
    Answer(stack, queue.CurrentMessage(), call.id, "200", "OK");
    stack.SendQueue().Clear();
}

// Calls of the peer through the stack, `up` of them connected at a time
// (each new call ends the one placed `up` calls before it), so the
// lookups work on as many dialogs as a busy server holds, and the stores
// of ended exchanges fill as they do under load.
void RunIncomingCalls(benchmark::State& state, bool withSdp, size_t up) {
    const QZAPI::qz_log_provider* previous = QZAPI::SetLogProvider(nullptr);
    sip_group stack;
    CSIPProcessThread queue(false);
    queue.Attach(&stack, nullptr);
    std::vector<CallUp> calls(up);
    uint64_t n = 0;
    for (size_t i = 0; i < up; ++i) calls[i] = StartCall(stack, queue, ++n, withSdp, state);
    size_t oldest = 0;
    for (auto _ : state) {
        EndCall(stack, queue, calls[oldest]);
        calls[oldest] = StartCall(stack, queue, ++n, withSdp, state);
        oldest = (oldest + 1) % up;
    }
    for (size_t i = 0; i < up; ++i) EndCall(stack, queue, calls[(oldest + i) % up]);
    if (stack.GetDialogCount() != 0) state.SkipWithError("dialogs left over");
    state.SetItemsProcessed(state.iterations());
    queue.Detach();
    QZAPI::SetLogProvider(previous);
}

void RunIncomingCall(benchmark::State& state, bool withSdp) {
    RunIncomingCalls(state, withSdp, 1);
}

void BM_StackIncomingCall(benchmark::State& state) { RunIncomingCall(state, false); }
BENCHMARK(BM_StackIncomingCall);

void BM_MessageWorkOfTheSameCall(benchmark::State& state) {
    uint64_t n = 0;
    sip_msg message;
    std::string out;
    for (auto _ : state) {
        const std::string callId = "bench-" + std::to_string(++n);
        const std::string texts[] = {Request("INVITE", callId, 1, "z9hG4bKi" + callId, ""),
                                     Request("ACK", callId, 1, "z9hG4bKa" + callId, "t"),
                                     Request("BYE", callId, 2, "z9hG4bKb" + callId, "t")};
        for (int i = 0; i < 3; ++i) {
            QZSIPEvent event;
            message.Parse(texts[i], &event);
            if (i == 1) continue;  // an ACK is not answered
            sip_msg response;
            response.PutIE(QZ_IE_SIP_RESPONSE_LINE_STATUS_CODE, 0, "200");
            response.PutIE(QZ_IE_SIP_RESPONSE_LINE_STATUS_STRING, 0, "OK");
            BuildResponseHeaders(&message, &response, nullptr);
            response.Encode(out);
            if (i == 0) response.Encode(out);  // the 180 as well
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MessageWorkOfTheSameCall);

void BM_StackInviteWithSdpAnswered(benchmark::State& state) { RunIncomingCall(state, true); }
BENCHMARK(BM_StackInviteWithSdpAnswered);

// The same calls with 2 000 of them up at a time, as in a busy server.
void BM_StackSdpCallsWithManyUp(benchmark::State& state) {
    RunIncomingCalls(state, true, static_cast<size_t>(state.range(0)));
}
BENCHMARK(BM_StackSdpCallsWithManyUp)->Arg(2000);

// Reference: the message work alone of that call (the INVITE, ACK and BYE
// parsed; the 100, 180, 200 with SDP and the 200 to the BYE built and
// encoded).
void BM_MessageWorkOfTheSdpCall(benchmark::State& state) {
    uint64_t n = 0;
    sip_msg message;
    std::string out;
    for (auto _ : state) {
        const std::string callId = "bench-" + std::to_string(++n);
        const std::string texts[] = {Request("INVITE", callId, 1, "z9hG4bKi" + callId, "", true),
                                     Request("ACK", callId, 1, "z9hG4bKa" + callId, "t"),
                                     Request("BYE", callId, 2, "z9hG4bKb" + callId, "t")};
        for (int i = 0; i < 3; ++i) {
            QZSIPEvent event;
            message.Parse(texts[i], &event);
            if (i == 1) continue;  // an ACK is not answered
            const int answers = i == 0 ? 3 : 1;
            for (int a = 0; a < answers; ++a) {
                sip_msg response;
                response.PutIE(QZ_IE_SIP_RESPONSE_LINE_STATUS_CODE, 0, "200");
                response.PutIE(QZ_IE_SIP_RESPONSE_LINE_STATUS_STRING, 0, "OK");
                BuildResponseHeaders(&message, &response, nullptr);
                if (i == 0 && a == 2) PutSdp(response);
                response.Encode(out);
                benchmark::DoNotOptimize(out.data());
            }
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MessageWorkOfTheSdpCall);

}  // namespace

BENCHMARK_MAIN();
