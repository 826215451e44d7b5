#pragma once

namespace QZAPI {

// Root of every object the object factory makes (servers, boards, spans,
// channels, call controls, event handlers). One factory entry can then hand
// any of them back, and destroy them through their virtual destructors.
class CQZObject {
  public:
    CQZObject() = default;
    CQZObject(const CQZObject&) = delete;
    CQZObject& operator=(const CQZObject&) = delete;
    virtual ~CQZObject() = default;
};

} // namespace QZAPI
