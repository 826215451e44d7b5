#pragma once
// Base of the codec objects a call's media make when its RTP session starts
// and hand to the transcoders. One object belongs to one call and is used
// only on the thread that runs that call's media ticks.

namespace QZAUDIO {

class QZCodecObject {
public:
    QZCodecObject() = default;
    QZCodecObject(const QZCodecObject&) = delete;
    QZCodecObject& operator=(const QZCodecObject&) = delete;
    virtual ~QZCodecObject() = default;
};

}  // namespace QZAUDIO
