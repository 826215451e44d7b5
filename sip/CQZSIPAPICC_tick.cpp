// The frame tick of a call's media, on the span thread: the channel DSP
// gives the call each received frame it delivers, each frame it produces
// for the far end, and then the tick, in which the call applies what
// signalling posted, reads its RTP, drains and decodes the jitter buffer
// into the DSP, and sends one packet. Nothing here waits for a lock of
// signalling's: the tick touches the call's media (m_Media), atomics and
// settings only, and posts what signalling must do; the media mutex is
// only tried (see QZSIPCallMedia.h).
#include <chrono>
#include <cstring>
#include <mutex>

#include <speex/speex_preprocess.h>

#include "media/codec/transcode.h"
#include "media/dsp/CQZDSP.h"
#include "media/dsp/audio_frame.h"
#include "platform/tick.h"
#include "sip/CQZSIPAPICC.h"
#include "sip/CQZSIPAPIChan.h"
#include "sip/CQZSIPHostReports.h"
#include "sip/QRTPSIPCCSession.h"
#include "sip/QZFrameGain.h"
#include "sip/QZSIPServerSettings.h"
#include "sipstack/CQZSIPGroup.h"

namespace QZSIPAPI {

namespace {

// One keep-alive every this many ticks plus one.
constexpr int32_t kKeepAliveTicks = 500;
// With the local sound card attached, a backlog of this many frames is
// dropped so that outgoing audio stays in time.
constexpr int32_t kLocalSoundBacklogFrames = 10;

// Both formats hold 16-bit samples, so the callers below count two bytes a sample for them and one
// byte for the rest.
bool IsLinear(int32_t format) {
    return format == QZAPI::QZ_AUDIO_PCM16 || format == QZAPI::QZ_AUDIO_LINEAR16;
}

// The byte is used with memset, so one value must serve for a whole frame. Companded audio needs
// its own code for zero level: a 0x00 byte decodes to a large amplitude in both mu-law and A-law,
// while linear silence is plain zeros.
uint8_t SilenceByte(int32_t format) {
    switch (format) {
    case QZAPI::QZ_AUDIO_MULAW: return 0xFF;
    case QZAPI::QZ_AUDIO_ALAW: return 0xD5;
    default: return 0;
    }
}

// Wall-clock time, which can jump when the system clock is set. It stamps the host reports;
// intervals in the tick are measured with tick_now and tick_elapsed instead.
int64_t UtcMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

// The length in ms comes from the call's RTP format, and the argument gives only the sample width.
// At 8 samples per ms, a 20 ms frame is 320 bytes in a linear format and 160 otherwise.
int32_t CQZSIPAPICC::FrameBytesOf(int32_t format) const {
    return ConfiguredFrameMs(m_Media.m_Format) * (IsLinear(format) ? 16 : 8);
}

// Null when the owner channel is of another class or absent, so callers test the result before
// using gains or the sound card state.
CQZSIPAPIChan* CQZSIPAPICC::GetSIPChannel() const {
    return dynamic_cast<CQZSIPAPIChan*>(GetOwnerChannel());
}

void CQZSIPAPICC::OnInputFrame(uint16_t sequence, uint32_t timestamp, const uint8_t* data,
                               int32_t bytes) {
    std::unique_lock<std::mutex> media(m_Media.m_MediaMutex, std::try_to_lock);
    if (!media.owns_lock()) return; // signalling stops the media right now
    // The const_cast holds because the received path of ReportAudio returns before the step that
    // writes back into the frame.
    ReportAudio(true, sequence, timestamp, const_cast<uint8_t*>(data), bytes);
    // The same condition guards the reader, DetectIncomingVoice, so the ring is not filled while
    // nobody takes frames from it.
    if (GetSettings().onInVAD != 0 || IsVADEnabled() != 0) {
        QZAPI::QZ_RTMB_Write(m_Media.m_hRxVADFrames.get(), data, bytes);
    }
}

void CQZSIPAPICC::OnOutputFrame(uint16_t /*sequence*/, uint32_t /*timestamp*/,
                                const uint8_t* data, int32_t bytes) {
    // The ring comes and goes with the call's media.
    std::unique_lock<std::mutex> media(m_Media.m_MediaMutex, std::try_to_lock);
    // The frame is dropped rather than waited for; a tick that then finds no full frame in the
    // ring has silence to send.
    if (!media.owns_lock()) return;
    QZAPI::QZ_RTMB_Write(m_Media.m_hTxFrames.get(), data, bytes);
}

// The media mutex is held for the whole tick, so the steps below use m_Media without locking.
// Their order matters: received packets are read before the jitter buffer is drained, and the
// drain is finished with m_FrameBuf before PaceOutgoingFrames fills the same buffer with outgoing
// audio.
void CQZSIPAPICC::OnFrameTick(int32_t /*periodMs*/, uint8_t* /*buffer*/, int32_t /*bytes*/) {
    std::unique_lock<std::mutex> media(m_Media.m_MediaMutex, std::try_to_lock);
    if (!media.owns_lock()) return;
    if (!ApplyMediaCommands()) return;
    ApplySenderSwitch();
    ReadReceivedPackets();
    CheckPeerAlive();
    DrainJitterBuffer();
    DetectIncomingVoice();
    PaceOutgoingFrames();
    TickKeepAlive();
}

void CQZSIPAPICC::ApplySenderSwitch() {
    if (!m_Media.m_bSwitchRTPSender) return;
    // The request is cleared before the checks, so it is consumed even when no switch follows; a
    // later switch needs the flag set again.
    m_Media.m_bSwitchRTPSender = false;
    if (m_Media.m_RemoteRTPAddress.empty() || m_Media.m_nRemoteRTPPort == 0 ||
        m_Media.m_bRTPSenderConfirmed || !m_Media.m_pRTPSession) {
        return;
    }
    // Without this the session would go on sending to the earlier destination as well as the new
    // one.
    m_Media.m_pRTPSession->ClearDestinations();
    m_Media.m_pRTPSession->AddDestination(m_Media.m_RemoteRTPAddress.c_str(),
                                          m_Media.m_nRemoteRTPPort);
}

void CQZSIPAPICC::ReadReceivedPackets() {
    // The limit is per tick, so the count starts again before each read.
    m_Media.m_nReadCount = 0;
    if (m_Media.m_pRTPSession) {
        // One read drains everything waiting; the per-tick limit is applied
        // packet by packet.
        m_Media.m_pRTPSession->ReadPackets();
    }
    const uint32_t now = qzplat::tick_now();
    // Drops add up between warnings, which come at least 1000 tick units apart. If 3 packets are
    // dropped and then 5 more before the next warning is due, one line reports 8.
    if (m_Media.m_nDroppedByLimit != 0 &&
        qzplat::tick_elapsed(now, m_Media.m_nLastLimitLogTick) >= 1000) {
        WriteLog(QZAPI::QZ_LOG_WARNING, "%u RTP packets over the per-tick limit were dropped",
                 m_Media.m_nDroppedByLimit);
        m_Media.m_nDroppedByLimit = 0;
        m_Media.m_nLastLimitLogTick = now;
    }
    // Silence is reported only for a connected call on which audio was heard before, and not when
    // m_bRemoteVAD is set.
    if (!m_Media.m_bAudioHeard || m_bRemoteVAD || GetStatus() != QZAPI::QZ_CALL_CONNECTED) return;
    // A setting of zero or less counts as 1; cast directly to unsigned, a negative one would
    // become a huge duration and the report would not come.
    const uint32_t duration = static_cast<uint32_t>(std::max(GetSettings().noAudioDuration, 1));
    if (qzplat::tick_elapsed(now, m_Media.m_dwLastRTPTick) < duration) return;
    WriteLog(QZAPI::QZ_LOG_DETAIL, "On_RecvNoAudio(%d)", GetChannelNumber());
    if (CQZSIPHostReports* reports = GetSIPHostReports()) reports->PostNoAudio(GetChannelNumber());
    // Restarting the interval here repeats the report once per duration while the silence lasts,
    // instead of on each following tick.
    m_Media.m_dwLastRTPTick = now;
}

void CQZSIPAPICC::DrainJitterBuffer() {
    if (m_Media.m_FrameBuf.empty()) return;
    const QZSIPServerSettings& settings = GetSettings();
    const int32_t format = GetServerAudioFormat();
    uint8_t payload[2048];
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    for (;;) {
        const int32_t n = QZAPI::QZ_JB_GetFrame(m_Media.m_hRxJitterBuffer.get(), &sequence,
                                                &timestamp, payload, sizeof payload,
                                                settings.jbGetAllData);
        if (n <= 0) break;
        // At this rate the byte count equals the milliseconds: with 40 stored and 20 bytes read,
        // the length becomes 20. That is below 40, so the test then stays false unless a larger
        // length is stored again.
        if (m_Media.m_Format.payload_type == QZAPI::QZ_PT_G729 && m_Media.m_nRemotePTime >= 40 &&
            n != m_Media.m_nRemotePTime) {
            // G.729 carries 10 bytes per 10 ms: the peer's real frame length.
            m_Media.m_nRemotePTime = n;
            const int32_t format10ms = 80;
            // With n at 20 the product is 80 * 20 / 10 = 160; kMaxReceivedPayload replaces it when
            // that is larger.
            QZAPI::QZ_JB_Configure(m_Media.m_hRxJitterBuffer.get(), settings.jbMinDelay,
                                   settings.jbMaxDelay,
                                   std::max(format10ms * n / 10, QZSIPCallMedia::kMaxReceivedPayload),
                                   n, settings.jbAdaptive);
        }
        const size_t decoded = QZAPI::TranscodeFromRTP(
            m_Media.m_Format, m_Media.m_pDecoder.get(), payload, static_cast<size_t>(n), format,
            m_Media.m_FrameBuf.data(), m_Media.m_FrameBuf.size());
        // A payload that decodes to nothing is skipped, and the loop goes on to the frames behind
        // it.
        if (decoded == 0) continue;
        if (CQZSIPAPIChan* channel = GetSIPChannel()) {
            // The gain is applied in place before WriteInput, so the DSP receives audio that is
            // already scaled.
            ApplyFrameGain(format, m_Media.m_FrameBuf.data(), decoded, channel->GetReceivedGain());
        }
        WriteInput(sequence, timestamp, m_Media.m_FrameBuf.data(), static_cast<int32_t>(decoded));
    }
}

// Fits a frame to the exact sample count the detector was made for: a longer frame is cut, a
// shorter one is padded with zeros. With no detector, the verdict is no speech. The work is done
// on a local copy, because the Speex run may rewrite its samples and the call's audio must stay as
// it was.
bool CQZSIPAPICC::JudgeVoice(QZAUDIO::SpeexPreprocessor* detector, const uint8_t* frame,
                             int32_t bytes, int32_t format) {
    if (detector == nullptr) return false;
    int16_t samples[QZSIPCallMedia::kHookBufferSize];
    const size_t count = static_cast<size_t>(detector->frame_samples());
    if (count > QZSIPCallMedia::kHookBufferSize) return false;
    std::memset(samples, 0, sizeof samples);
    if (IsLinear(format)) {
        // The limit is in bytes here, two per sample; the other branch has one byte per sample, so
        // there the sample count itself is the limit.
        std::memcpy(samples, frame, std::min(static_cast<size_t>(bytes), count * 2));
    } else {
        QZAPI::ConvertAudioFrame(format, frame, std::min(static_cast<size_t>(bytes), count),
                                 QZAPI::QZ_AUDIO_LINEAR16, reinterpret_cast<uint8_t*>(samples),
                                 sizeof samples);
    }
    return QZAUDIO::SpeexPreprocessRun(detector, samples) != 0;
}

// The frame size is in samples at 8000 Hz, so 20 ms gives 160, the same duration FrameBytesOf uses
// for the frames judged. When creation fails the result is null; the callers keep that null and
// try again at their next frame.
std::unique_ptr<QZAUDIO::SpeexPreprocessor> CQZSIPAPICC::MakeVoiceDetector(bool incoming) {
    const int32_t frameMs = ConfiguredFrameMs(m_Media.m_Format);
    auto detector = QZAUDIO::SpeexPreprocessInit(frameMs * 8, 8000);
    if (!detector) return detector;
    int on = 1;
    int off = 0;
    float zero = 0.0f;
    QZAUDIO::SpeexPreprocessCtl(detector.get(), SPEEX_PREPROCESS_SET_VAD, &on);
    if (incoming) {
        QZAUDIO::SpeexPreprocessCtl(detector.get(), SPEEX_PREPROCESS_SET_DENOISE, &on);
        QZAUDIO::SpeexPreprocessCtl(detector.get(), SPEEX_PREPROCESS_SET_DEREVERB, &off);
        QZAUDIO::SpeexPreprocessCtl(detector.get(), SPEEX_PREPROCESS_SET_DEREVERB_LEVEL, &zero);
        QZAUDIO::SpeexPreprocessCtl(detector.get(), SPEEX_PREPROCESS_SET_DEREVERB_DECAY, &zero);
    }
    return detector;
}

// Direction is 1 for incoming and 0 for outgoing. A report of None ends here, so the log and the
// host see only On and Off.
void CQZSIPAPICC::ReportVoice(int32_t direction, QZVoiceReport report) {
    if (report == QZVoiceReport::None) return;
    const int32_t on = report == QZVoiceReport::On ? 1 : 0;
    WriteLog(QZAPI::QZ_LOG_DETAIL, "Chan(%d) detected %s voice activity %s!", GetChannelNumber(),
             direction == 1 ? "incoming" : "outgoing", on != 0 ? "on" : "off");
    if (CQZSIPHostReports* reports = GetSIPHostReports()) {
        reports->PostVoiceActivity(GetChannelNumber(), direction, on);
    }
}

void CQZSIPAPICC::DetectIncomingVoice() {
    if (GetSettings().onInVAD == 0 && IsVADEnabled() == 0) return;
    // Made at first use, so detection can be turned on in the middle of a call.
    if (!m_Media.m_pInVAD) m_Media.m_pInVAD = MakeVoiceDetector(true);
    const int32_t format = GetServerAudioFormat();
    const int32_t bytes = FrameBytesOf(format);
    uint8_t frame[QZAPI::kMaxPipeFrameBytes];
    // The size test must come first, since it keeps the read within the stack buffer. One frame at
    // most is judged per tick; without a full one, the hangover is still told of the tick.
    if (bytes > static_cast<int32_t>(sizeof frame) ||
        QZAPI::QZ_RTMB_Read(m_Media.m_hRxVADFrames.get(), frame, bytes) != bytes) {
        ReportVoice(1, m_Media.m_InVADHangover.OnNoFrame());
        return;
    }
    const bool speech = JudgeVoice(m_Media.m_pInVAD.get(), frame, bytes, format);
    ReportVoice(1, m_Media.m_InVADHangover.OnFrame(speech));
}

// Silence suppression alone starts the detector only for a phone model. With onOutVAD at 0 and
// another model, SendOneFrame skips its whole detection block, so no frame is suppressed even if
// vadEnabled is set.
bool CQZSIPAPICC::OutgoingDetectorWorks() {
    const QZSIPServerSettings& settings = GetSettings();
    return settings.onOutVAD != 0 || (settings.vadEnabled && settings.IsPhoneModel());
}

void CQZSIPAPICC::PaceOutgoingFrames() {
    if (!m_Media.m_pRTPSession || m_Media.m_SendBuf.empty() || m_Media.m_FrameBuf.empty()) return;
    const int32_t format = GetServerAudioFormat();
    const int32_t bytes = FrameBytesOf(format);
    if (bytes <= 0 || static_cast<size_t>(bytes) > m_Media.m_FrameBuf.size()) return;
    uint8_t* frame = m_Media.m_FrameBuf.data();
    // Silence is laid down first, so that a tick with no played audio still has a valid frame to
    // send.
    std::memset(frame, SilenceByte(format), static_cast<size_t>(bytes));
    QZAPI::QZ_RTMB_Manager* ring = m_Media.m_hTxFrames.get();
    CQZSIPAPIChan* channel = GetSIPChannel();
    if (channel != nullptr && channel->IsDXAudioAttached()) {
        const int32_t waiting = QZAPI::QZ_RTMB_GetDataLen(ring);
        // For 20 ms frames of mu-law the limit is 160 * 10 = 1600 bytes. After the reset the loop
        // below finds an empty ring, unless a frame arrives meanwhile.
        if (waiting >= bytes * kLocalSoundBacklogFrames) {
            WriteLog(QZAPI::QZ_LOG_ERROR, "Giving up %d bytes to make outgoing rtp in time!",
                     waiting);
            QZAPI::QZ_RTMB_Reset(ring);
        }
        // With the sound card attached, whole frames are sent as they are available, several in
        // one tick or none, with no silence filled in.
        while (QZAPI::QZ_RTMB_Read(ring, frame, bytes) == bytes) {
            SendOneFrame(frame, bytes, format, true);
        }
        return;
    }
    // Otherwise exactly one frame is handed on per tick, and the flag tells SendOneFrame whether
    // it is played audio or the silence prepared above.
    const bool taken = QZAPI::QZ_RTMB_Read(ring, frame, bytes) == bytes;
    SendOneFrame(frame, bytes, format, taken);
}

void CQZSIPAPICC::SendOneFrame(uint8_t* frame, int32_t bytes, int32_t format, bool taken) {
    // Detection comes before the direction test, so outgoing voice is still reported while the
    // call is not allowed to send.
    if (OutgoingDetectorWorks()) {
        if (!m_Media.m_pOutVAD) m_Media.m_pOutVAD = MakeVoiceDetector(false);
        const QZVoiceReport report =
            taken ? m_Media.m_OutVADHangover.OnFrame(
                        JudgeVoice(m_Media.m_pOutVAD.get(), frame, bytes, format))
                  : m_Media.m_OutVADHangover.OnNoFrame();
        ReportVoice(0, report);
        // Suppressed frames stay unsent only when silence suppression is on.
        if (!m_Media.m_OutVADHangover.IsActive() && GetSettings().vadEnabled) return;
    }
    // Returning here also leaves queued DTMF packets in place until the direction allows sending
    // again.
    if (m_nAudioDirection != QZ_SDP_SENDRECV && m_nAudioDirection != QZ_SDP_SENDONLY) return;
    const CQZSIPAPIChan* channel = GetSIPChannel();
    const float gain = channel != nullptr ? channel->GetSentGain() : 1.0f;
    size_t n = 0;
    // Nothing was played: the frame is silence, which a gain of 1 keeps and
    // no host hook sees, so one sample's code makes the payload.
    if (!taken && gain == 1.0f && GetSettings().onRTPPacket == 0) {
        n = QZAPI::TranscodeUniformToRTP(format, frame, static_cast<size_t>(bytes),
                                         m_Media.m_Format, m_Media.m_SendBuf.data(),
                                         m_Media.m_SendBuf.size());
    }
    // Reached for normal audio and also when the silence shortcut produced nothing. Gain comes
    // first, then the host hook, then encoding, so the host sees scaled audio and its changes
    // reach the far end.
    if (n == 0) {
        ApplyFrameGain(format, frame, static_cast<size_t>(bytes), gain);
        ReportAudio(false, 0, 0, frame, bytes);
        n = QZAPI::TranscodeToRTP(format, frame, static_cast<size_t>(bytes), m_Media.m_Format,
                                  m_Media.m_pEncoder.get(), m_Media.m_SendBuf.data(),
                                  m_Media.m_SendBuf.size());
    }
    if (n == 0) return;
    QRTPSIPCCSession& session = *m_Media.m_pRTPSession;
    // A queued DTMF packet takes the place of this frame's audio packet. The audio has been
    // encoded by then, so an encoder that keeps state has still seen the frame.
    if (!m_Media.m_DTMFQueue.empty()) {
        const std::unique_ptr<RTPDTMFPacket> packet = std::move(m_Media.m_DTMFQueue.front());
        m_Media.m_DTMFQueue.pop_front();
        // A null or empty entry has already left the queue, and the audio packet goes out in its
        // place.
        if (packet && packet->length > 0) {
            // The length is capped at the payload array, the type is masked to the 7 bits RTP
            // gives it, and a repeat count below 1 becomes 1.
            session.SendPacket(packet->payload,
                               static_cast<size_t>(std::min(packet->length,
                                                            RTPDTMFPacket::kPayloadSize)),
                               static_cast<uint8_t>(packet->payloadType & 0x7F), packet->marker,
                               packet->timestampIncrement, std::max(packet->repeat, 1));
            return;
        }
    }
    session.SendPacket(m_Media.m_SendBuf.data(), n, 1);
}

void CQZSIPAPICC::ReportAudio(bool received, uint16_t sequence, uint32_t timestamp,
                              uint8_t* frame, int32_t bytes) {
    const int32_t kind = GetSettings().onRTPPacket;
    CQZSIPHostReports* reports = GetSIPHostReports();
    if (kind == 0 || reports == nullptr || frame == nullptr || bytes <= 0) return;
    const int32_t format = GetServerAudioFormat();
    QZFrameBuffer& hook = received ? m_Media.m_HookInBuf : m_Media.m_HookOutBuf;
    int32_t target = 0;
    switch (kind) {
    case 1: target = QZAPI::QZ_AUDIO_MULAW; break;
    case 2: target = QZAPI::QZ_AUDIO_ALAW; break;
    case 3: target = QZAPI::QZ_AUDIO_LINEAR16; break;
    default: break; // GSM and others: a report without audio bytes
    }
    // The length stays 0 for kinds without a target, so the host is still called but gets no audio
    // and nothing is copied back.
    const size_t length =
        target != 0 ? QZAPI::ConvertAudioFrame(format, frame, static_cast<size_t>(bytes), target,
                                               hook.data(), hook.size())
                    : 0;
    if (received) {
        reports->OnRTPPacketIn(GetChannelNumber(), kind, hook.data(),
                               static_cast<int32_t>(length), sequence, timestamp, UtcMs());
        return;
    }
    reports->OnRTPPacketOut(GetChannelNumber(), kind, hook.data(), static_cast<int32_t>(length), 0,
                            0, UtcMs());
    // The host may have changed what is sent.
    if (length != 0) {
        // The host can change samples in place but not their number, as the length was fixed
        // before the call. The frame also passes through the hook's format: a linear frame with
        // kind 1 comes back with mu-law precision.
        QZAPI::ConvertAudioFrame(target, hook.data(), length, format, frame,
                                 static_cast<size_t>(bytes));
    }
}

void CQZSIPAPICC::TickKeepAlive() {
    if (m_bKeepAlive == 0) return;
    // The count climbs from 0 to 500 in 500 ticks, and the 501st tick posts the report and starts
    // over.
    if (m_Media.m_nKeepAliveTicks < kKeepAliveTicks) {
        ++m_Media.m_nKeepAliveTicks;
        return;
    }
    // The next hop is signalling's: the server thread sends.
    QZSIPMediaReport report;
    report.kind = QZSIPMediaReport::Kind::KeepAliveDue;
    PostMediaReport(std::move(report));
    m_Media.m_nKeepAliveTicks = 0;
}

} // namespace QZSIPAPI
