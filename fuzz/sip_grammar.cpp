// Feeds one text to every SIP grammar reader. The readers return views into
// the input: each view must lie inside it. Any crash, hang, view outside
// the input or sanitizer report is a finding.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sipstack/sip_grammar.h"

namespace {

using namespace QZSIPAPI::sipgrammar;

std::string_view g_input;

void Inside(std::string_view v) {
    if (v.empty()) return;
    if (v.data() < g_input.data() || v.data() + v.size() > g_input.data() + g_input.size())
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_input = std::string_view(reinterpret_cast<const char*>(data), size);
    const std::string_view s = g_input;

    HostPort hp;
    if (ReadHostPort(s, hp)) Inside(hp.host);
    ViaValue via;
    if (ReadVia(s, via)) {
        Inside(via.transport);
        Inside(via.sentBy);
        Inside(via.params);
        ForEachParam(via.params, [](const Param& p) {
            Inside(p.name);
            Inside(p.value);
            return true;
        });
    }
    NameAddr na;
    if (ReadNameAddr(s, na)) {
        Inside(na.display);
        Inside(na.uri);
        Inside(na.address);
        Inside(na.params);
    }
    UriParts uri;
    if (ReadSipUri(s, uri)) {
        Inside(uri.user);
        Inside(uri.password);
        Inside(uri.hostPort.host);
        Inside(uri.params);
        Inside(uri.headers);
    }
    Inside(UriOf(s));
    CSeq cseq;
    if (ReadCSeq(s, cseq)) Inside(cseq.method);
    uint32_t length = 0;
    ReadContentLength(s, UINT32_MAX, length);
    ForEachItem(s, ',', [](std::string_view item) {
        Inside(item);
        return true;
    });
    Param p;
    if (FindParam(s, "tag", p)) Inside(p.value);
    return 0;
}
