// Feeds one input as received datagrams into a SIP stack (no sockets) and
// answers every request it delivers, so the receive checks, dialog filing,
// response routing and the dialog check all see hostile text. The first
// byte moves the stack's clock; the rest is split at "\x00\x00" into
// datagrams from two peers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/log.h"
#include "sipstack/CQZSIPGroup.h"
#include "sipstack/CSIPProcessThread.h"
#include "sipstack/sip_group.h"

namespace {

using namespace QZSIPAPI;

int64_t g_now = 1000;
int64_t ReadClock(void*) { return g_now; }

void Push(sip_group& stack, std::string_view text, uint16_t port) {
    sip_cmd record = MakeSipCmd(text.data(), static_cast<uint32_t>(text.size()));
    record.src_addr = 0x0A02000Cu;
    record.src_port = port;
    stack.ReceiveQueue().Push(std::move(record));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (QZAPI::SetLogProvider(nullptr), true);
    (void)quiet;
    if (size == 0) return 0;
    sip_group stack;
    stack.SetClock(ReadClock, nullptr);
    CSIPProcessThread queue(false);
    queue.Attach(&stack, nullptr);

    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    size_t start = 0;
    uint16_t port = 5070;
    while (start <= input.size()) {
        const size_t cut = input.find(std::string_view("\0\0", 2), start);
        const size_t end = cut == std::string_view::npos ? input.size() : cut;
        Push(stack, input.substr(start, end - start), port);
        port = port == 5070 ? 5072 : 5070;
        if (cut == std::string_view::npos) break;
        start = cut + 2;
    }
    for (int round = 0; round < 2; ++round) {
        QZSIPEvent event;
        for (int calls = 0; calls < 2000; ++calls) {
            if (!queue.GetNextEvent(&event)) {
                if (stack.ReceiveQueue().Count() == 0 && calls > 1) break;
                continue;
            }
            if (event.code != QZ_EVENT_SIP_REQUEST) continue;
            sip_msg response;
            response.PutIE(QZ_IE_SIP_RESPONSE_LINE_STATUS_CODE, 0, data[0] & 1 ? "180" : "486");
            response.PutIE(QZ_IE_SIP_RESPONSE_LINE_STATUS_STRING, 0, "Answer");
            if (BuildResponseHeaders(&queue.CurrentMessage(), &response, nullptr) == 0)
                stack.SendMessage(response, nullptr, 0, event.connection_id);
        }
        g_now += 1 + data[0];
        stack.SendQueue().Clear();
    }
    queue.Detach();
    return 0;
}
