#pragma once
// G.723.1 has no coder in this build: its creators give null and every
// conversion gives 0. The codec table marks it as not built, so it is never
// negotiated.
#include <memory>

#include "media/codec/QZCodecObject.h"

namespace QZAUDIO {

inline std::unique_ptr<QZCodecObject> G723EncoderCreate() { return nullptr; }
inline std::unique_ptr<QZCodecObject> G723DecoderCreate() { return nullptr; }
inline void G723SelectLowRate(QZCodecObject*) {}

}  // namespace QZAUDIO
