// The start and stop of a call's media: its RTP session, codec objects,
// jitter buffer and the channel DSP's frame timer. Signalling prepares what
// the media start with and posts it; the tick applies the commands before
// anything else (ApplyMediaCommands) and is the only one to touch the media
// from then on.
#include <algorithm>
#include <utility>

#include "media/codec/transcode.h"
#include "media/dsp/CQZDSP.h"
#include "media/dsp/CQZMediaPipeEx.h"
#include "media/dsp/audio_frame.h"
#include "media/udp_switch/udp_switch.h"
#include "platform/socket.h"
#include "sip/CQZSIPAPICC.h"
#include "sip/CQZSIPServer.h"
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

int32_t CQZSIPAPICC::ConfiguredFrameMs(const QZMediaFormat& format) {
    return format.frame_ms > 0 ? format.frame_ms : 20;
}

void CQZSIPAPICC::ConfigureJitterBuffer(int32_t frameMs) {
    const QZSIPServerSettings& settings = GetSettings();
    const int32_t frameBytes = TenMsBytes(GetServerAudioFormat()) * frameMs / 10;
    QZAPI::QZ_JB_Configure(m_Media.m_hRxJitterBuffer.get(), settings.jbMinDelay,
                           settings.jbMaxDelay,
                           std::max(frameBytes, QZSIPCallMedia::kMaxReceivedPayload), frameMs,
                           settings.jbAdaptive);
}

std::unique_ptr<QRTPSIPCCSession> CQZSIPAPICC::OpenSession(QZSIPMediaSetup& setup) {
    auto session = std::make_unique<QRTPSIPCCSession>(this);
    session->SetPayloadType(static_cast<uint8_t>(setup.format.payload_type & 0x7F));
    session->SetMark(0);
    session->SetTimestampIncrement(TimestampIncrement(setup.format));
    session->SetLocalPort(setup.localPort);
    if (setup.ports.IsOpen()) session->AdoptPortPair(std::move(setup.ports));
    session->SetRemoteIP(setup.remoteIP.c_str());
    session->SetRemotePort(setup.remotePort);
    // Packets are read and judged in the frame tick, whatever
    // qzsrv.sip.rtp.poll says: a poll thread would only add a thread.
    session->SetUsePollThread(0);
    if (session->Create()) return session;
    WriteLog(QZAPI::QZ_LOG_ERROR, "RTP session started failed! Payload:%d, StampInc:%u, %d = > %s:%d",
             setup.format.payload_type, TimestampIncrement(setup.format), setup.localPort,
             setup.remoteIP.c_str(), setup.remotePort);
    return nullptr;
}

bool CQZSIPAPICC::OpensWithoutFail(const QZSIPMediaSetup& setup) {
    uint32_t address = 0;
    return setup.ports.IsOpen() && qzplat::parse_ipv4(setup.remoteIP.c_str(), address);
}

int32_t CQZSIPAPICC::StartRTPSession() {
    QZAPI::CMutexLock lock(GetChannelMutex());
    QZAPI::CQZChannel* channel = GetOwnerChannel();
    if (channel != nullptr && channel->GetRTPBridge() != nullptr) {
        // The UDP switch relays this call's media; nothing of ours runs.
        // The peer signalling names now is the one the bridge expects.
        m_OfferedRTPPorts.Close();
        QZAPI::SetSwitchItemSource(static_cast<QZAPI::UDPSwitchItem*>(channel->GetRTPBridgeItem()),
                                   m_RemoteAddr.rtp_address.c_str(), m_RemoteAddr.rtp_port);
        return 1;
    }
    if (m_nPairedChannel >= 0) return 1;
    if (IsUnsetAddress(m_RemoteAddr.rtp_address) || m_RemoteAddr.rtp_port == 0) return 1;

    // A session that runs lets go of the port first.
    CloseMediaSessionNow();
    const QZSIPServerSettings& settings = GetSettings();
    auto setup = std::make_unique<QZSIPMediaSetup>();
    setup->format = *m_pAudioFormat;
    setup->remotePTime = m_nRemotePTime;
    setup->remoteIP = m_RemoteAddr.rtp_address;
    setup->remotePort = m_RemoteAddr.rtp_port;
    setup->signallingIP = GetRemoteIP();
    setup->learnSender = settings.dynCheckRemoteRTP != 0;
    setup->localPort = m_LocalAddr.rtp_port;
    // The sockets bound for the offer: the port never was free meanwhile.
    if (m_OfferedRTPPorts.Port() == m_LocalAddr.rtp_port)
        setup->ports = std::move(m_OfferedRTPPorts);
    m_OfferedRTPPorts.Close();
    // Where the open could fail, it runs here, so the caller learns it.
    if (!OpensWithoutFail(*setup)) {
        setup->session = OpenSession(*setup);
        if (!setup->session) {
            m_bMediaRunning = false;
            return 0;
        }
    }
    QZAPI::QZCodecSettings codec;
    codec.speex_complexity = settings.speexComplexity;
    codec.speex_quality = settings.speexQuality;
    codec.amr_mode = settings.amrMode;
    codec.amr_dtx = settings.amrDtx != 0;
    setup->decoder = QZAPI::CreateCodecObject(*m_pAudioFormat, false, codec);
    setup->encoder = QZAPI::CreateCodecObject(*m_pAudioFormat, true, codec);
    m_bMediaRunning = true;
    QZSIPMediaCommand start;
    start.kind = QZSIPMediaCommand::Kind::Start;
    start.setup = std::move(setup);
    PostMediaCommand(std::move(start));
    ResetPipes();
    if (QZAPI::CQZDSP* dsp = GetDSP()) dsp->StartFrameTimer(ConfiguredFrameMs(*m_pAudioFormat));
    WriteLog(QZAPI::QZ_LOG_DETAIL, "RTP session started successfully!");
    return 1;
}

int32_t CQZSIPAPICC::StopRTPSession() {
    if (m_nPairedChannel >= 0) return 1;
    QZAPI::CMutexLock lock(GetChannelMutex());
    StopMediaNow(); // at once, so the port is free when this returns
    if (QZAPI::CQZDSP* dsp = GetDSP()) dsp->StopFrameTimer();
    return OnMediaStopped();
}

int32_t CQZSIPAPICC::EndRTPSession() {
    if (m_nPairedChannel >= 0) return 1;
    QZAPI::CMutexLock lock(GetChannelMutex());
    // The tick sends the BYE and closes, then stops the frame timer. Counted
    // before it is posted, so the tick never applies a stop not yet counted.
    QZSIPMediaCommand stop;
    stop.kind = QZSIPMediaCommand::Kind::Stop;
    m_Media.m_nStopsPending.fetch_add(1, std::memory_order_acq_rel);
    PostMediaCommand(std::move(stop));
    // Only a running frame timer brings the tick; without one the stop
    // would wait for the channel's next call.
    QZAPI::CQZDSP* dsp = GetDSP();
    if (dsp != nullptr && dsp->GetPeriod() == 0) FinishPendingMediaCommands();
    return OnMediaStopped();
}

bool CQZSIPAPICC::IsMediaStopPending() const {
    return m_Media.m_nStopsPending.load(std::memory_order_acquire) > 0;
}

int32_t CQZSIPAPICC::OnMediaStopped() {
    m_bMediaRunning = false;
    m_OfferedRTPPorts.Close();
    ResetPipes();
    WriteLog(QZAPI::QZ_LOG_DETAIL, "RTP session stopped successfully!");
    return 1;
}

void CQZSIPAPICC::StopMediaNow() {
    std::lock_guard<std::mutex> media(m_Media.m_MediaMutex);
    ApplyPendingMediaCommands();
    StopMedia();
}

void CQZSIPAPICC::FinishPendingMediaCommands() {
    // Also waits out a tick that applies a stop right now.
    std::lock_guard<std::mutex> media(m_Media.m_MediaMutex);
    ApplyPendingMediaCommands();
}

int32_t CQZSIPAPICC::IsRTPSessionStarted() { return m_bMediaRunning.load() ? 1 : 0; }

void CQZSIPAPICC::CloseMediaSessionNow() {
    std::lock_guard<std::mutex> media(m_Media.m_MediaMutex);
    // A start the tick has not taken yet holds a session too, and a stop
    // it has not taken yet still holds the port.
    ApplyPendingMediaCommands();
    CloseMediaSession();
}

void CQZSIPAPICC::ResetPipes() {
    QZAPI::CQZDSP* dsp = GetDSP();
    if (dsp == nullptr) return;
    if (dsp->GetInputPipe() != nullptr) dsp->GetInputPipe()->Reset();
    if (dsp->GetOutputPipe() != nullptr) dsp->GetOutputPipe()->Reset();
}

void CQZSIPAPICC::PushDTMFPacket(std::unique_ptr<RTPDTMFPacket> packet) {
    if (!packet) return;
    QZSIPMediaCommand command;
    command.kind = QZSIPMediaCommand::Kind::SendTelephoneEvents;
    command.packets.push_back(std::move(packet));
    PostMediaCommand(std::move(command));
}

void CQZSIPAPICC::PostMediaCommand(QZSIPMediaCommand command) {
    m_Media.m_Commands.Post(std::move(command));
    // Without a DSP nothing ticks, so nothing runs beside the caller.
    if (GetDSP() == nullptr) {
        std::lock_guard<std::mutex> media(m_Media.m_MediaMutex);
        ApplyPendingMediaCommands();
    }
}

// ---- the media side: the tick, or signalling holding the media mutex ----

int32_t CQZSIPAPICC::ApplyPendingMediaCommands() {
    int32_t stops = 0;
    m_Media.m_Commands.TakeAll([this, &stops](QZSIPMediaCommand&& command) {
        switch (command.kind) {
        case QZSIPMediaCommand::Kind::Start: StartMedia(std::move(command.setup)); break;
        case QZSIPMediaCommand::Kind::Stop:
            StopMedia();
            m_Media.m_nStopsPending.fetch_sub(1, std::memory_order_acq_rel);
            ++stops;
            break;
        case QZSIPMediaCommand::Kind::SendTelephoneEvents:
            for (auto& packet : command.packets) m_Media.m_DTMFQueue.push_back(std::move(packet));
            break;
        }
    });
    return stops;
}

bool CQZSIPAPICC::ApplyMediaCommands() {
    for (;;) {
        // The sockets a stop closed are opened again here, unbound, for the
        // pairs the server thread binds next.
        if (const int32_t stops = ApplyPendingMediaCommands(); stops > 0) {
            if (CQZSIPServer* server = GetSIPServer()) server->RefillRTPSockets(stops);
        }
        if (m_Media.m_pRTPSession) return true;
        // Stopped: so is the frame timer, unless a start came meanwhile.
        QZAPI::CQZDSP* dsp = GetDSP();
        if (dsp == nullptr) return false;
        dsp->StopFrameTimer();
        if (m_Media.m_Commands.IsEmpty()) return false;
    }
}

void CQZSIPAPICC::CloseMediaSession() {
    if (m_Media.m_pRTPSession) {
        m_Media.m_pRTPSession->Close();
        m_Media.m_pRTPSession.reset();
    }
}

void CQZSIPAPICC::StartMedia(std::unique_ptr<QZSIPMediaSetup> setup) {
    CloseMediaSession();
    if (!setup->session) setup->session = OpenSession(*setup);
    m_Media.m_pRTPSession = std::move(setup->session);
    m_Media.m_Format = setup->format;
    m_Media.m_nRemotePTime = setup->remotePTime;
    m_Media.m_RemoteRTPAddress = setup->remoteIP;
    m_Media.m_nRemoteRTPPort = setup->remotePort;
    m_Media.m_bSwitchRTPSender = false;
    m_Media.m_bRTPSenderConfirmed = false;
    m_Media.m_nReadCount = 0;
    m_Media.m_nKeepAliveTicks = 0;
    m_Media.PrepareBuffers();
    ConfigureJitterBuffer(JitterFrameMs());
    QZAPI::QZ_RTMB_Reset(m_Media.m_hTxFrames.get());
    QZAPI::QZ_RTMB_Reset(m_Media.m_hRxVADFrames.get());
    const size_t frameBytes = static_cast<size_t>(std::max(setup->format.frame_bytes, 1));
    QZSIPCallMedia::Grow(m_Media.m_SendBuf, frameBytes * 25);
    QZSIPCallMedia::Grow(m_Media.m_FrameBuf,
                         std::max(frameBytes * 200, size_t{QZAPI::kMaxPipeFrameBytes}));
    m_Media.m_pDecoder = std::move(setup->decoder);
    m_Media.m_pEncoder = std::move(setup->encoder);
    m_Media.m_SenderLatch.Start(setup->remoteIP, setup->remotePort, setup->signallingIP,
                                setup->learnSender);
    // The voice detectors are made on first use (the switches may change
    // during the call); their hangovers start over.
    m_Media.m_pInVAD.reset();
    m_Media.m_pOutVAD.reset();
    m_Media.m_InVADHangover.Reset();
    m_Media.m_OutVADHangover.Reset();
    m_Media.m_bAudioHeard = false;
    m_Media.m_dwLastRTPTick = 0;
    m_Media.ClearDTMFQueue();
    // Started by signalling already, unless this tick's commands stopped it.
    QZAPI::CQZDSP* dsp = GetDSP();
    const int32_t frameMs = ConfiguredFrameMs(setup->format);
    if (dsp != nullptr && dsp->GetPeriod() != frameMs) dsp->StartFrameTimer(frameMs);
}

void CQZSIPAPICC::StopMedia() {
    CloseMediaSession();
    m_Media.ReleaseBuffers();
    m_Media.m_pDecoder.reset();
    m_Media.m_pEncoder.reset();
    m_Media.m_bAudioHeard = false;
    m_Media.m_dwLastRTPTick = 0;
    m_Media.ClearDTMFQueue();
}

int32_t CQZSIPAPICC::JitterFrameMs() const {
    const QZMediaFormat& format = m_Media.m_Format;
    if (format.payload_type == QZAPI::QZ_PT_G729 && m_Media.m_nRemotePTime >= 40) {
        return m_Media.m_nRemotePTime;
    }
    return ConfiguredFrameMs(format);
}

} // namespace QZSIPAPI
