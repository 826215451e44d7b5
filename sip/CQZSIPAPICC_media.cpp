// The start and stop of a call's media: its RTP session, codec objects,
// jitter buffer and the channel DSP's frame timer.
#include <algorithm>

#include "media/codec/transcode.h"
#include "media/dsp/CQZDSP.h"
#include "media/dsp/CQZMediaPipeEx.h"
#include "media/dsp/audio_frame.h"
#include "media/udp_switch/udp_switch.h"
#include "sip/CQZSIPAPICC.h"
#include "sip/QRTPSIPCCSession.h"
#include "sip/QZSIPServerSettings.h"
#include "telephony/CQZChannel.h"

namespace QZSIPAPI {

using QZAPI::QZMediaFormat;

namespace {

// Bytes of 10 ms of local audio in the server's format.
int32_t TenMsBytes(int32_t format) {
    return format == QZAPI::QZ_AUDIO_PCM16 || format == QZAPI::QZ_AUDIO_LINEAR16 ? 160 : 80;
}

bool IsUnsetAddress(const std::string& address) {
    return address.empty() || address == "0.0.0.0";
}

uint32_t TimestampIncrement(const QZMediaFormat& format) {
    const int32_t clock = format.clock_rate > 0 ? format.clock_rate : 8000;
    const int32_t frameMs = format.frame_ms > 0 ? format.frame_ms : 20;
    return static_cast<uint32_t>(clock / 1000 * frameMs);
}

} // namespace

int32_t CQZSIPAPICC::GetServerAudioFormat() {
    QZAPI::CQZDSP* dsp = GetDSP();
    return dsp != nullptr ? dsp->GetAudioFormat() : QZAPI::QZ_AUDIO_LINEAR16;
}

int32_t CQZSIPAPICC::JitterFrameMs() const {
    const int32_t frameMs = m_pAudioFormat->frame_ms > 0 ? m_pAudioFormat->frame_ms : 20;
    if (m_pAudioFormat->payload_type == QZAPI::QZ_PT_G729 && m_nRemotePTime >= 40) {
        return m_nRemotePTime;
    }
    return frameMs;
}

void CQZSIPAPICC::ConfigureJitterBuffer(int32_t frameMs) {
    const QZSIPServerSettings& settings = GetSettings();
    const int32_t frameBytes = TenMsBytes(GetServerAudioFormat()) * frameMs / 10;
    QZAPI::QZ_JB_Configure(m_Media.m_hRxJitterBuffer.get(), settings.jbMinDelay,
                           settings.jbMaxDelay,
                           std::max(frameBytes, QZSIPCallMedia::kMaxReceivedPayload), frameMs,
                           settings.jbAdaptive);
}

void CQZSIPAPICC::ConfigureMedia(bool frameTimer) {
    if (frameTimer) m_Media.PrepareBuffers();
    QZAPI::CQZDSP* dsp = GetDSP();
    if (dsp != nullptr) {
        if (dsp->GetInputPipe() != nullptr) dsp->GetInputPipe()->Reset();
        if (dsp->GetOutputPipe() != nullptr) dsp->GetOutputPipe()->Reset();
    }
    ConfigureJitterBuffer(JitterFrameMs());
    QZAPI::QZ_RTMB_Reset(m_Media.m_hTxFrames.get());
    QZAPI::QZ_RTMB_Reset(m_Media.m_hRxVADFrames.get());
    if (dsp == nullptr) return;
    if (frameTimer) {
        dsp->StartFrameTimer(m_pAudioFormat->frame_ms > 0 ? m_pAudioFormat->frame_ms : 20);
    } else {
        dsp->StopFrameTimer();
    }
}

int32_t CQZSIPAPICC::StartRTPSession() {
    QZAPI::CMutexLock lock(GetChannelMutex());
    QZAPI::CQZChannel* channel = GetOwnerChannel();
    if (channel != nullptr && channel->GetRTPBridge() != nullptr) {
        // The UDP switch relays this call's media; nothing of ours runs.
        // The peer signalling names now is the one the bridge expects.
        QZAPI::SetSwitchItemSource(static_cast<QZAPI::UDPSwitchItem*>(channel->GetRTPBridgeItem()),
                                   m_RemoteAddr.rtp_address.c_str(), m_RemoteAddr.rtp_port);
        return 1;
    }
    if (m_nPairedChannel >= 0) return 1;
    if (IsUnsetAddress(m_RemoteAddr.rtp_address) || m_RemoteAddr.rtp_port == 0) return 1;

    if (m_Media.m_pRTPSession) {
        m_Media.m_pRTPSession->Close();
        m_Media.m_pRTPSession.reset();
    }
    const QZSIPServerSettings& settings = GetSettings();
    auto session = std::make_unique<QRTPSIPCCSession>(this);
    const uint32_t increment = TimestampIncrement(*m_pAudioFormat);
    session->SetPayloadType(static_cast<uint8_t>(m_pAudioFormat->payload_type & 0x7F));
    session->SetMark(0);
    session->SetTimestampIncrement(increment);
    session->SetLocalPort(m_LocalAddr.rtp_port);
    session->SetRemoteIP(m_RemoteAddr.rtp_address.c_str());
    session->SetRemotePort(m_RemoteAddr.rtp_port);
    // Packets are read and judged in the frame tick, whatever
    // qzsrv.sip.rtp.poll says: a poll thread would only add a thread.
    session->SetUsePollThread(0);
    const bool created = session->Create();
    if (created) {
        m_Media.m_pRTPSession = std::move(session);
        ConfigureMedia(true);
        const size_t frameBytes = static_cast<size_t>(std::max(m_pAudioFormat->frame_bytes, 1));
        QZSIPCallMedia::Grow(m_Media.m_SendBuf, frameBytes * 25);
        QZSIPCallMedia::Grow(m_Media.m_FrameBuf,
                             std::max(frameBytes * 200, size_t{QZAPI::kMaxPipeFrameBytes}));
        QZAPI::QZCodecSettings codec;
        codec.speex_complexity = settings.speexComplexity;
        codec.speex_quality = settings.speexQuality;
        codec.amr_mode = settings.amrMode;
        codec.amr_dtx = settings.amrDtx != 0;
        m_Media.m_pDecoder = QZAPI::CreateCodecObject(*m_pAudioFormat, false, codec);
        m_Media.m_pEncoder = QZAPI::CreateCodecObject(*m_pAudioFormat, true, codec);
        m_Media.m_SenderLatch.Start(m_RemoteAddr.rtp_address, m_RemoteAddr.rtp_port,
                                    GetRemoteIP(), settings.dynCheckRemoteRTP != 0);
        WriteLog(QZAPI::QZ_LOG_DETAIL, "RTP session started successfully!");
    } else {
        WriteLog(QZAPI::QZ_LOG_ERROR, "RTP session started failed! Payload:%d, StampInc:%u, %d = > %s:%d",
                 m_pAudioFormat->payload_type, increment, m_LocalAddr.rtp_port,
                 m_RemoteAddr.rtp_address.c_str(), m_RemoteAddr.rtp_port);
    }
    // The voice detectors are made on first use (the switches may change
    // during the call); their hangovers start over.
    m_Media.m_pInVAD.reset();
    m_Media.m_pOutVAD.reset();
    m_Media.m_InVADHangover.Reset();
    m_Media.m_OutVADHangover.Reset();
    m_Media.m_bAudioHeard = false;
    m_Media.m_dwLastRTPTick = 0;
    m_Media.ClearDTMFQueue();
    return created ? 1 : 0;
}

int32_t CQZSIPAPICC::StopRTPSession() {
    if (m_nPairedChannel >= 0) return 1;
    QZAPI::CMutexLock lock(GetChannelMutex());
    if (m_Media.m_pRTPSession) {
        m_Media.m_pRTPSession->Close();
        m_Media.m_pRTPSession.reset();
    }
    ConfigureMedia(false);
    m_Media.ReleaseBuffers();
    m_Media.m_pDecoder.reset();
    m_Media.m_pEncoder.reset();
    WriteLog(QZAPI::QZ_LOG_DETAIL, "RTP session stopped successfully!");
    m_Media.m_bAudioHeard = false;
    m_Media.m_dwLastRTPTick = 0;
    return 1;
}

int32_t CQZSIPAPICC::IsRTPSessionStarted() {
    QZAPI::CMutexLock lock(GetChannelMutex());
    return m_Media.m_pRTPSession ? 1 : 0;
}

void CQZSIPAPICC::PushDTMFPacket(std::unique_ptr<RTPDTMFPacket> packet) {
    if (packet) m_Media.m_DTMFQueue.push_back(std::move(packet));
}

} // namespace QZSIPAPI
