#include "sip/QZSIPCallMedia.h"

#include "sip/QRTPSIPCCSession.h"

namespace QZSIPAPI {

QZSIPCallMedia::QZSIPCallMedia()
    : m_hRxJitterBuffer(QZAPI::QZ_JB_Create()),
      m_hTxFrames(QZAPI::QZ_RTMB_Create(true)),
      m_hRxVADFrames(QZAPI::QZ_RTMB_Create(true)),
      m_HookInBuf(kHookBufferSize),
      m_HookOutBuf(kHookBufferSize) {}

QZSIPCallMedia::~QZSIPCallMedia() = default;

void QZSIPCallMedia::Grow(std::vector<uint8_t>& buffer, size_t bytes) {
    if (buffer.size() < bytes) {
        buffer.resize(bytes);
    }
}

} // namespace QZSIPAPI
