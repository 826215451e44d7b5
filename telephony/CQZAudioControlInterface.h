#pragma once
#include <cstdint>
#include <string>

namespace QZAPI {

// A channel's audio control (play and record) as the object model sees it.
// The media engine implements it; the channel owns the object it creates.
class CQZAudioControlInterface {
  public:
    virtual ~CQZAudioControlInterface() = default;

    // True while the control plays or records anything: its single resource
    // is busy, or with separate resources its play or its record status is.
    virtual bool IsPlayingOrRecording() = 0;

    // Stops play and record; non-zero on success.
    virtual int32_t StopAll() = 0;

    // The file the latest file recording went to; "" before the first.
    virtual std::string GetRecordFileName() const { return ""; }
};

} // namespace QZAPI
