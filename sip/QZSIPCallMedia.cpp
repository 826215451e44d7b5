/*
 * Makes and frees the buffers of a call's media, and defines the constructors and destructors
 * here, where QRTPSIPCCSession is included for the unique_ptr members.
 */
#include "sip/QZSIPCallMedia.h"

#include "sip/QRTPSIPCCSession.h"

namespace QZSIPAPI {

QZSIPMediaSetup::QZSIPMediaSetup() = default;

QZSIPMediaSetup::~QZSIPMediaSetup() = default;

QZSIPCallMedia::QZSIPCallMedia() = default;

QZSIPCallMedia::~QZSIPCallMedia() = default;

void QZSIPCallMedia::PrepareBuffers() {
    // Only what is absent is created, so a repeated call keeps the existing objects.
    if (!m_hRxJitterBuffer) m_hRxJitterBuffer.reset(QZAPI::QZ_JB_Create());
    if (!m_hTxFrames) m_hTxFrames = QZAPI::QZ_RTMB_Ptr(QZAPI::QZ_RTMB_Create(true));
    if (!m_hRxVADFrames) m_hRxVADFrames = QZAPI::QZ_RTMB_Ptr(QZAPI::QZ_RTMB_Create(true));
    Grow(m_HookInBuf, kHookBufferSize);
    Grow(m_HookOutBuf, kHookBufferSize);
}

void QZSIPCallMedia::ReleaseBuffers() {
    m_hRxJitterBuffer.reset();
    m_hTxFrames.reset();
    m_hRxVADFrames.reset();
    // Includes m_SendBuf and m_FrameBuf, which PrepareBuffers does not grow.
    for (QZFrameBuffer* buffer : {&m_SendBuf, &m_FrameBuf, &m_HookInBuf, &m_HookOutBuf}) {
        buffer->Release();
    }
}

} // namespace QZSIPAPI
