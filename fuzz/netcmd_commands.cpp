// Fuzzes what a command client can send: the bytes are cut into lines as the
// command server cuts a client's input, and each line runs as a command over
// a scripted tree of four channels (calls dial, connect and go idle) and, as
// the environment reads event lines, through the client-side dispatch. State
// carries over from one input to the next, so sequences of commands meet
// calls in every state.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "api/NetCmdLineCutter.h"
#include "api/QZNetCmdClientI.h"
#include "api/handleClientCmd.h"
#include "api/handleServerCmd.h"
#include "api/netcmd_transport.h"
#include "base/log.h"
#include "tests/support/ScriptedTree.h"

namespace {

struct Harness {
    Harness() { QZAPI::SetLogProvider(nullptr); }
    qztest::ScriptedTree tree{4, true};  // with DTMF, tone and fax controls
    QZAPI::QZNetCmdClientI receiver; // every receiver does nothing
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness harness;
    QZAPI::NetCmdLineCutter cutter;
    cutter.Feed(
        std::string_view(reinterpret_cast<const char*>(data), size),
        [](std::string_view line) {
            QZAPI::handleServerCmd(line, QZAPI::kNoNetCmdClient);
            QZAPI::handleClientCmd(line);
        },
        [](QZAPI::NetCmdLineCutter::Drop) {});
    return 0;
}
