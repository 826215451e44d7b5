#pragma once
// Reads a configured count of the SIP object tree, capped at its table.
#include <cstdint>

namespace QZSIPAPI {

// The setting, at least 0 and at most limit; a value above the limit is
// logged at level 1 and capped, so the engine runs with the table full.
int32_t ConfiguredTreeCount(const char* key, int32_t defaultValue, int32_t limit);

} // namespace QZSIPAPI
