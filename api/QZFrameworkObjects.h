#pragma once
#include <cstdint>

namespace QZAPI {

class CQZObject;

// The objects the environment's object factory makes: the server, boards,
// spans, channels, call controls and event handler of the layer that builds
// the engine. That layer registers its pair here; until one is registered
// (and after it is cleared) the base objects of the object model serve.
struct QZFrameworkObjects {
    // A new object of the type, or null for a type the layer does not serve.
    CQZObject* (*create)(int32_t type);
    // Frees an object that create made.
    void (*destroy)(int32_t type, CQZObject* object);
};

// Registers the pair (null: the base objects again). The record must outlive
// its registration; change it only while no engine runs.
void SetFrameworkObjects(const QZFrameworkObjects* objects);
const QZFrameworkObjects& GetFrameworkObjects();

} // namespace QZAPI
