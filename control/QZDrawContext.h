#pragma once
// What a container gives the control to draw on, and the property bag it
// persists into. Both belong to the host; the control only calls them.
#include <cstdint>
#include <map>
#include <string>

namespace QZAPI {

struct QZRect {
    int32_t left, top, right, bottom;
};

class QZDrawContext {
  public:
    virtual void FillRect(const QZRect& rect, uint32_t rgb) = 0;
    // The ellipse inscribed in the rectangle, drawn with the current pen.
    virtual void Ellipse(const QZRect& bounds) = 0;

  protected:
    ~QZDrawContext() = default;
};

using QZPropertyBag = std::map<std::string, std::string>;

inline constexpr uint32_t kWhite = 0xFFFFFF;

} // namespace QZAPI
