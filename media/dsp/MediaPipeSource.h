#pragma once
// One writer of a media pipe: its key and the byte ring its frames wait in,
// plus the speex preprocessor a conference pipe runs on its frames. Guarded
// by the pipe's mutex.
#include <cstdint>
#include <memory>

#include "base/QZ_RTMB.h"
#include "media/codec/speex_dsp.h"

namespace QZAPI {

class CQZDSPBaseObj;

class MediaPipeSource {
public:
    // Null when the ring cannot be made.
    static std::unique_ptr<MediaPipeSource> Create(CQZDSPBaseObj* key);
    ~MediaPipeSource() = default;
    MediaPipeSource(const MediaPipeSource&) = delete;
    MediaPipeSource& operator=(const MediaPipeSource&) = delete;

    CQZDSPBaseObj* Key() const { return m_pKey; }
    int32_t Write(const uint8_t* data, int32_t bytes);
    // Exactly `bytes` or nothing (0).
    int32_t Read(uint8_t* out, int32_t bytes);
    int32_t Available();
    // Drops every buffered byte.
    void Clear();

    std::unique_ptr<QZAUDIO::SpeexPreprocessor>& Preprocessor() { return m_pPreprocess; }

private:
    MediaPipeSource(CQZDSPBaseObj* key, QZ_RTMB_Ptr ring) : m_pKey(key), m_pRing(std::move(ring)) {}

    CQZDSPBaseObj* m_pKey;  // compared only, never used
    QZ_RTMB_Ptr m_pRing;
    std::unique_ptr<QZAUDIO::SpeexPreprocessor> m_pPreprocess;
};

}  // namespace QZAPI
