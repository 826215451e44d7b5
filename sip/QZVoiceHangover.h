#pragma once
// The hangover rule shared by a call's incoming and outgoing voice
// detectors: speech starts a hangover of a few frames, the report "on" is
// given when one starts, and "off" when it runs out or a frame is judged
// silent. A frame passes the outgoing detector only while the hangover
// lasts. Used by one call on its span thread.
#include <cstdint>

namespace QZSIPAPI {

enum class QZVoiceReport : int8_t { None = -1, Off = 0, On = 1 };

class QZVoiceHangover {
  public:
    static constexpr int32_t kFrames = 5;

    // A frame the detector judged.
    QZVoiceReport OnFrame(bool speech);
    // A tick without a frame to judge.
    QZVoiceReport OnNoFrame();
    bool IsActive() const { return m_nFrames != 0; }
    void Reset() { m_nFrames = 0; }

  private:
    int32_t m_nFrames = 0;
};

} // namespace QZSIPAPI
