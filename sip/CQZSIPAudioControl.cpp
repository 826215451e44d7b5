/*
 * Drives the audio of a SIP call: file play and file record go through m_Engine, while jitter
 * buffer and ring buffer sources are served here. Commands fill the engine's play or record
 * resource and set its status; OnFrameTick then moves play forward, and the frame hooks feed a
 * running record. A start that asks for digits begins a DTMF collection first, and
 * OnDTMFCollectDone later stops the audio and reports the reason. Operations call one another with
 * the mutex held, so it has to let the same thread lock it again.
 */
#include "sip/CQZSIPAudioControl.h"

#include "media/dsp/audio_frame.h"
#include "media/jitter_buffer.h"
#include "platform/random.h"
#include "telephony/CQZChannel.h"
#include "telephony/CQZDTMFControl.h"

namespace QZSIPAPI {

using namespace QZAPI;

namespace {

constexpr size_t kBufferPlayBytes = 25600;
// Used both as the tick divisor in OnPlayTimerExpired and as the frame cap in PlayFromBuffer. With
// 20 ms ticks a turn comes every 100 ms and needs five 20 ms frames, so a smaller cap alone would
// let jitter buffer play fall behind.
constexpr int32_t kFramesPerTurn = 5;
constexpr int32_t kLogModuleAudio = 1027;

} // namespace

CQZSIPAudioControl::CQZSIPAudioControl() : m_Engine(*this, *this, false) {
    SetMode(QZ_AUDIO_MODE_SEPARATE);
    SetAudioApp(this);
}

CQZSIPAudioControl::~CQZSIPAudioControl() = default;

// Chosen anew on each call: once the control has an owner channel, it locks that channel's mutex
// and no longer its own.
CMutex& CQZSIPAudioControl::Mutex() {
    CMutex* channel = GetChannelMutex();
    return channel != nullptr ? *channel : m_OwnMutex;
}

// Zero digits, a null or empty terminator string and a zero timeout together mean that no
// collection is wanted, which counts as success. One of them is enough to ask: (0, "#", 0) starts
// a collection, (0, "", 0) does not. m_bDTMFMark records that this control started it, and
// OnDTMFCollectDone ignores ends without that mark.
bool CQZSIPAudioControl::StartDTMF(int32_t maxDigits, const char* termDigits, int32_t timeoutMs) {
    const bool wanted = maxDigits != 0 || (termDigits != nullptr && *termDigits != '\0') ||
                        timeoutMs != 0;
    if (!wanted) return true;
    CQZChannel* channel = GetOwnerChannel();
    CQZDTMFControl* dtmf = channel != nullptr ? channel->GetDTMFControl() : nullptr;
    if (dtmf == nullptr) return false;
    dtmf->StartReceive(maxDigits, termDigits, timeoutMs);
    m_bDTMFMark = true;
    return true;
}

bool CQZSIPAudioControl::Play(int32_t maxDigits, const char* termDigits, int32_t timeoutMs) {
    CMutexLock lock(Mutex());
    if (!StartDTMF(maxDigits, termDigits, timeoutMs)) return false;
    return PlayFileList(false, false);
}

bool CQZSIPAudioControl::PlayFileList(bool loop, bool random) {
    CMutexLock lock(Mutex());
    return m_Engine.PlayFileList(loop, random);
}

bool CQZSIPAudioControl::StartRecord(const char* file, int32_t maxDigits, const char* termDigits,
                                     int32_t timeoutMs, uint32_t offset, bool mix) {
    CMutexLock lock(Mutex());
    if (!StartDTMF(maxDigits, termDigits, timeoutMs)) return false;
    // Set only once the DTMF start has succeeded, so a refused record leaves the earlier setting
    // alone. RecordOutputFrame reads it to decide whether sent frames join the file.
    m_bMix = mix;
    return RecordToFile(file, offset);
}

bool CQZSIPAudioControl::Record(const char* file, int32_t maxDigits, const char* termDigits,
                                int32_t timeoutMs, uint32_t offset) {
    return StartRecord(file, maxDigits, termDigits, timeoutMs, offset, false);
}

bool CQZSIPAudioControl::RecordBothDirections(const char* file, int32_t maxDigits,
                                              const char* termDigits, int32_t timeoutMs,
                                              uint32_t offset) {
    return StartRecord(file, maxDigits, termDigits, timeoutMs, offset, true);
}

bool CQZSIPAudioControl::RecordToFile(const char* file, uint32_t offset) {
    CMutexLock lock(Mutex());
    return m_Engine.RecordToFile(file, offset);
}

bool CQZSIPAudioControl::StopPlay() {
    CMutexLock lock(Mutex());
    return m_Engine.StopPlay();
}

bool CQZSIPAudioControl::StopRecord() {
    CMutexLock lock(Mutex());
    return m_Engine.StopRecord();
}

// Refuses without an engine period, without a source, or while another play runs. The source is
// kept as a bare pointer that later ticks read from, so it has to stay alive until the play has
// stopped. The mutex is held throughout, so a tick meets either the old state or the complete new
// one.
bool CQZSIPAudioControl::StartBufferPlay(QZAudioSourceKind kind, CQZJitterBuffer* jb,
                                         QZ_RTMB_Manager* ring) {
    CMutexLock lock(Mutex());
    if (m_Engine.Period() == 0 || (jb == nullptr && ring == nullptr)) return false;
    if (GetPlayStatus() != QZ_AUDIO_IDLE) {
        WriteLog(QZ_LOG_ERROR, "Trying to play audio when it is not idle!");
        return false;
    }
    CQZAudioRes& play = m_Engine.PlayRes();
    play.file.reset();
    play.kind = kind;
    play.jitterBuffer = jb;
    play.ring = ring;
    play.reported = false;
    // Numbers the frames of ring buffer play, starting at a random point as RTP streams do. Frames
    // from a jitter buffer go out with the sequence and timestamp they were stored with.
    play.sequence = static_cast<uint16_t>(qzplat::random_next());
    play.timestamp = 0;
    if (play.buffer.size() < kBufferPlayBytes) play.buffer.resize(kBufferPlayBytes);
    SetPlayStatus(QZ_AUDIO_PLAYING);
    m_nBytesPlayed = 0;
    return true;
}

bool CQZSIPAudioControl::PlayFromJitterBuffer(CQZJitterBuffer* jb) {
    return StartBufferPlay(QZ_AUDIO_SOURCE_JITTER_BUFFER, jb, nullptr);
}

bool CQZSIPAudioControl::PlayFromRingBuffer(QZ_RTMB_Manager* ring) {
    return StartBufferPlay(QZ_AUDIO_SOURCE_RING_BUFFER, nullptr, ring);
}

// Needs no engine period, unlike StartBufferPlay, because frames are written to the target as they
// arrive and not on ticks. The target is a bare pointer too and must outlive the record.
bool CQZSIPAudioControl::StartBufferRecord(QZAudioSourceKind kind, CQZJitterBuffer* jb,
                                           QZ_RTMB_Manager* ring) {
    CMutexLock lock(Mutex());
    if (GetRecordStatus() != QZ_AUDIO_IDLE) {
        WriteLog(QZ_LOG_ERROR, "Trying to record audio when it is not idle!");
        return false;
    }
    if (jb == nullptr && ring == nullptr) return false;
    CQZAudioRes& record = m_Engine.RecordRes();
    record.file.reset();
    record.kind = kind;
    record.jitterBuffer = jb;
    record.ring = ring;
    record.reported = false;
    record.sequence = static_cast<uint16_t>(qzplat::random_next());
    record.timestamp = 0;
    if (record.buffer.size() < kBufferPlayBytes) record.buffer.resize(kBufferPlayBytes);
    SetRecordStatus(QZ_AUDIO_RECORDING);
    m_nBytesRecorded = 0;
    return true;
}

bool CQZSIPAudioControl::RecordToJitterBuffer(CQZJitterBuffer* jb) {
    return StartBufferRecord(QZ_AUDIO_SOURCE_JITTER_BUFFER, jb, nullptr);
}

bool CQZSIPAudioControl::RecordToRingBuffer(QZ_RTMB_Manager* ring) {
    return StartBufferRecord(QZ_AUDIO_SOURCE_RING_BUFFER, nullptr, ring);
}

// Runs once per turn with the mutex held by OnPlayTimerExpired. A jitter buffer gives at most
// kFramesPerTurn frames, while a ring buffer is read until it no longer yields a whole frame.
void CQZSIPAudioControl::PlayFromBuffer(int32_t periodMs) {
    CQZAudioRes& play = m_Engine.PlayRes();
    const auto frameBytes = static_cast<int32_t>(FrameBytes(periodMs, m_Engine.ServerFormat()));
    if (frameBytes <= 0) return;
    if (play.kind == QZ_AUDIO_SOURCE_JITTER_BUFFER) {
        // Up to five due frames per turn, so the audio keeps its real rate.
        for (int32_t i = 0; i < kFramesPerTurn; ++i) {
            uint16_t sequence = 0;
            uint32_t timestamp = 0;
            const int got = QZ_JB_GetFrame(play.jitterBuffer, &sequence, &timestamp, play.buffer.data(),
                                           static_cast<int>(play.buffer.size()), false);
            if (got <= 0) {
                // Only a turn that yields nothing is logged; running out after one or more frames
                // is an ordinary end of the turn.
                if (i == 0)
                    WriteLog(QZ_LOG_DETAIL, "CQZSIPAudioControl::OnPlayTimerExpired --> Cannot get "
                                            "frame from JB to send out!");
                break;
            }
            m_nBytesPlayed += static_cast<uint32_t>(got);
            WriteOutput(sequence, timestamp, play.buffer.data(), got);
        }
        return;
    }
    // A read shorter than one frame ends the turn, so output carries whole frames only. Timestamps
    // start from 0 and step before sending: the first frame goes out with 160, the second with
    // 320. The sequence wraps from 65535 to 0.
    while (QZ_RTMB_Read(play.ring, play.buffer.data(), frameBytes) == frameBytes) {
        play.timestamp += 160;
        ++play.sequence;
        m_nBytesPlayed += static_cast<uint32_t>(frameBytes);
        WriteOutput(play.sequence, play.timestamp, play.buffer.data(), frameBytes);
    }
}

void CQZSIPAudioControl::OnPlayTimerExpired(int32_t periodMs) {
    CMutexLock lock(Mutex());
    const QZAudioSourceKind kind = m_Engine.PlayRes().kind;
    if (kind == QZ_AUDIO_SOURCE_FILE) {
        m_Engine.PlayTick(periodMs);
        return;
    }
    int32_t& tick = m_Engine.TickCounter();
    // Counts 1, 2, 3, 4, 0 and lets PlayFromBuffer run on 0, every fifth tick. Starting a buffer
    // play does not reset the counter, so the first audio may follow after one to five ticks.
    tick = (tick + 1) % kFramesPerTurn;
    if (tick != 0 || periodMs == 0 || GetPlayStatus() != QZ_AUDIO_PLAYING) return;
    PlayFromBuffer(periodMs);
}

// Only file records have work on a tick; buffer records are written straight from
// RecordInputFrame.
void CQZSIPAudioControl::RecordTick(int32_t periodMs) {
    CMutexLock lock(Mutex());
    if (m_Engine.RecordRes().kind == QZ_AUDIO_SOURCE_FILE) m_Engine.RecordTick(periodMs);
}

// OnFrameTick reads this without the mutex, as a cheap first test. The result may be stale by the
// time the lock is taken, so the play and record paths check the status again under it.
bool CQZSIPAudioControl::IsBusy() const {
    return GetPlayStatus() == QZ_AUDIO_PLAYING || GetRecordStatus() == QZ_AUDIO_RECORDING;
}

// The frame hooks run on the span thread and only try the mutex, which
// signalling may hold: when it is busy, frames and ticks wait in backlogs
// and are handed over, in order, by the first hook that gets it.
void CQZSIPAudioControl::OnFrameTick(int32_t periodMs, uint8_t*, int32_t) {
    // Idle, a tick has nothing to do here: the mutex stays untaken.
    if (!IsBusy() && !HasBacklog()) return;
    CMutexTryLock lock(Mutex());
    if (!lock.held()) {
        m_TickBacklog.MissTick();
        return;
    }
    // Kept frames first, even when no new frame comes to take them.
    TakeBackloggedFrames();
    // Ticks missed while the mutex was busy are worked off one by one, so play and record advance
    // by a period for each. This comes after the kept frames, so that RecordTick finds them
    // already delivered.
    for (int32_t ticks = m_TickBacklog.TakeTicks(); ticks > 0; --ticks) {
        OnPlayTimerExpired(periodMs);
        RecordTick(periodMs);
    }
}

void CQZSIPAudioControl::OnInputFrame(uint16_t sequence, uint32_t timestamp, const uint8_t* data,
                                      int32_t bytes) {
    RecordOrKeepFrame(m_InputBacklog, &CQZSIPAudioControl::RecordInputFrame, sequence, timestamp,
                      data, bytes);
}

// Shared by both directions, which differ only in the backlog and the record method passed in. A
// waiting backlog lets a frame past the first test even with no record running, so that what was
// kept gets cleared; the record method then discards what no longer belongs to a record.
void CQZSIPAudioControl::RecordOrKeepFrame(QZFrameBacklog& backlog, FrameRecorder record,
                                           uint16_t sequence, uint32_t timestamp,
                                           const uint8_t* data, int32_t bytes) {
    if (GetRecordStatus() != QZ_AUDIO_RECORDING && !HasBacklog()) return;
    CMutexTryLock lock(Mutex());
    if (!lock.held()) {
        backlog.KeepFrame(sequence, timestamp, data, bytes);
        return;
    }
    TakeBackloggedFrames();
    (this->*record)(data, bytes);
}

bool CQZSIPAudioControl::HasBacklog() const {
    return !m_TickBacklog.IsEmpty() || !m_InputBacklog.IsEmpty() || !m_OutputBacklog.IsEmpty();
}

// Order holds within each direction: all kept received frames go first, then all kept sent ones.
// The stored sequence and timestamp are not used, as recording does its own numbering.
void CQZSIPAudioControl::TakeBackloggedFrames() {
    for (QZFrameBacklog* backlog : {&m_InputBacklog, &m_OutputBacklog}) {
        if (const uint32_t dropped = backlog->TakeDropped()) {
            WriteLog(QZ_LOG_WARNING, "%u recorded frames dropped while the channel was busy",
                     dropped);
        }
    }
    m_InputBacklog.TakeFrames(
        [this](uint16_t, uint32_t, const uint8_t* kept, int32_t n) { RecordInputFrame(kept, n); });
    m_OutputBacklog.TakeFrames(
        [this](uint16_t, uint32_t, const uint8_t* kept, int32_t n) { RecordOutputFrame(kept, n); });
}

void CQZSIPAudioControl::RecordInputFrame(const uint8_t* data, int32_t bytes) {
    // Tested again here because the hooks read the status before they had the mutex, and a stop
    // may have come between. Frames kept for a record that has since stopped end here as well.
    if (GetRecordStatus() != QZ_AUDIO_RECORDING) return;
    CQZAudioRes& record = m_Engine.RecordRes();
    switch (record.kind) {
    case QZ_AUDIO_SOURCE_FILE: m_Engine.OnInputFrame(data, bytes); break;
    case QZ_AUDIO_SOURCE_JITTER_BUFFER:
        // The jitter buffer gets a numbering of its own, continued from the random start, instead
        // of the call's. The cast makes 65535 go on to 0.
        record.sequence = static_cast<uint16_t>(record.sequence + 1);
        record.timestamp += 160;
        QZ_JB_PutFrame(record.jitterBuffer, record.sequence, record.timestamp, data, bytes);
        break;
    case QZ_AUDIO_SOURCE_RING_BUFFER: QZ_RTMB_Write(record.ring, data, bytes); break;
    }
}

void CQZSIPAudioControl::OnOutputFrame(uint16_t sequence, uint32_t timestamp, const uint8_t* data,
                                       int32_t bytes) {
    RecordOrKeepFrame(m_OutputBacklog, &CQZSIPAudioControl::RecordOutputFrame, sequence, timestamp,
                      data, bytes);
}

// Sent frames are recorded only into files and only when m_bMix is set; jitter buffer and ring
// buffer records hold the received direction alone.
void CQZSIPAudioControl::RecordOutputFrame(const uint8_t* data, int32_t bytes) {
    if (GetRecordStatus() != QZ_AUDIO_RECORDING || !m_bMix) return;
    CQZAudioRes& record = m_Engine.RecordRes();
    if (record.kind == QZ_AUDIO_SOURCE_FILE) m_Engine.OnOutputFrame(data, bytes);
}

void CQZSIPAudioControl::OnDTMFCollectDone(int32_t reason, const char* digits) {
    CMutexLock lock(Mutex());
    if (!m_bDTMFMark) return;
    // Cleared before StopReceive, so that a further end of the same collection returns at the test
    // above.
    m_bDTMFMark = false;
    if (CQZChannel* channel = GetOwnerChannel()) {
        if (CQZDTMFControl* dtmf = channel->GetDTMFControl()) dtmf->StopReceive();
    }
    const bool playing = GetPlayStatus() == QZ_AUDIO_PLAYING;
    if (!playing && GetRecordStatus() != QZ_AUDIO_RECORDING) {
        WriteLogModule(kLogModuleAudio, QZ_LOG_DETAIL, "Audio chan is idle when collecting DTMF is done.");
        return;
    }
    // Play takes precedence: when both run, both are stopped but only the play reports the digits.
    CQZAudioRes& answering = playing ? m_Engine.PlayRes() : m_Engine.RecordRes();
    if (answering.reported) {
        StopAll();
        return;
    }
    // Set before StopAll and the callback, so a later end that still meets this play or record
    // stops it without reporting twice. The callback is picked by the status read before the stop.
    answering.reported = true;
    StopAll();
    if (playing)
        OnPlayDone(reason, digits);
    else
        OnRecordDone(reason, digits);
}

} // namespace QZSIPAPI
