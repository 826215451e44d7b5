#pragma once
// The SIP layer's pair for the object factory: the engine's server (type 1),
// the SIP event handler (6), and the SIP board (258), span (259), channel
// (260) and call control (261). Whoever starts the engine registers it with
// SetObjectFactory(&GetSIPObjectFactory()).
#include <cstdint>

#include "telephony/qz_object_factory.h"

namespace QZSIPAPI {

// A new object of the type; null for any other type.
QZAPI::CQZObject* CreateFrameworkObject(int32_t type);
// Deletes an object of one of the six types; nothing for null or another type.
void DestroyFrameworkObject(int32_t type, QZAPI::CQZObject* object);

// The factory record over the pair above, alive for the whole process.
const QZAPI::qz_object_factory& GetSIPObjectFactory();

} // namespace QZSIPAPI
