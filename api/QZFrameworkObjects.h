#pragma once
#include <cstdint>

namespace QZAPI {

class CQZObject;

// The objects the environment's object factory makes: the server, boards,
// spans, channels, call controls and event handler. Unless another pair is
// registered here (tests register scripted objects), the SIP layer's pair
// serves: the SIP server model.
struct QZFrameworkObjects {
    // A new object of the type, or null for a type the layer does not serve.
    CQZObject* (*create)(int32_t type);
    // Frees an object that create made.
    void (*destroy)(int32_t type, CQZObject* object);
};

// Registers the pair (null: the SIP layer's objects again). The record must
// outlive its registration; change it only while no engine runs.
void SetFrameworkObjects(const QZFrameworkObjects* objects);
const QZFrameworkObjects& GetFrameworkObjects();

} // namespace QZAPI
