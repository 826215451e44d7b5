/*
 * Passes a source's bytes straight through to the ring it owns. The ring is made before the
 * object, so no source exists without one and the calls below use it without a null check.
 */
#include "media/dsp/MediaPipeSource.h"

namespace QZAPI {

std::unique_ptr<MediaPipeSource> MediaPipeSource::Create(CQZDSPBaseObj* key) {
    QZ_RTMB_Ptr ring(QZ_RTMB_Create(false));  // the pipe's mutex covers it
    if (ring == nullptr) return nullptr;
    return std::unique_ptr<MediaPipeSource>(new MediaPipeSource(key, std::move(ring)));
}

int32_t MediaPipeSource::Write(const uint8_t* data, int32_t bytes) {
    return QZ_RTMB_Write(m_pRing.get(), data, bytes);
}

int32_t MediaPipeSource::Read(uint8_t* out, int32_t bytes) { return QZ_RTMB_Read(m_pRing.get(), out, bytes); }

int32_t MediaPipeSource::Available() { return QZ_RTMB_GetDataLen(m_pRing.get()); }

void MediaPipeSource::Clear() { QZ_RTMB_Reset(m_pRing.get()); }

}  // namespace QZAPI
