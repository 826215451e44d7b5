#pragma once
// The STUN module's diagnostics: one line each on the process's standard
// error stream, never in the engine's log.

namespace QZSIPAPI {

void StunDiag(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace QZSIPAPI
