/*
 * Moves audio between files and a DSP in steps driven by the DSP's ticks. For play, an opened list
 * entry is read in blocks of frames, converted to the DSP's format and written to its output; a
 * read that yields no frame leads to the next entry or to the end of the play. For recording,
 * incoming frames wait in ring buffers until a tick takes one frame, mixes and converts it and
 * passes it to the file. The control's play and record statuses gate each step, and the reported
 * flags limit each run to one done report.
 */
#include "media/audio/QZAudioPlayRecord.h"

#include <algorithm>
#include <cstring>

#include "media/audio/CQZAudioControl.h"
#include "media/audio/audio_file_format.h"
#include "media/audio/audio_file_open.h"
#include "media/audio/wav_file.h"
#include "media/dsp/CQZDSP.h"
#include "media/dsp/CQZDSPApp.h"
#include "media/dsp/audio_frame.h"
#include "platform/random.h"
#include "platform/tick.h"

namespace QZAPI {
namespace {

constexpr size_t kPlayBufferBytes = 25600;
constexpr size_t kRecordBufferBytes = 524288;
constexpr int32_t kFramesPerRead = 5;

// Only grows the buffer, so a later file with smaller frames causes no new allocation.
void EnsureSize(std::vector<uint8_t>& buffer, size_t bytes) {
    if (buffer.size() < bytes) buffer.resize(bytes);
}

// The byte that decodes to silence: 0xFF in mu-law (code 3), 0xD5 in A-law (code 4), zero in
// linear audio.
uint8_t SilenceByte(int32_t code) { return code == 3 ? 0xFF : code == 4 ? 0xD5 : 0x00; }

}  // namespace

QZAudioPlayRecord::QZAudioPlayRecord(CQZAudioControl& control, CQZDSPApp& app, bool selectsOutput)
    : m_Control(control), m_App(app), m_bSelectsOutput(selectsOutput) {}

// Writes out audio still buffered and closes the file, without a done report.
QZAudioPlayRecord::~QZAudioPlayRecord() { CloseRecording(); }

// Zero means that no DSP is attached; PlayFileList and RecordToFile refuse to start then.
int32_t QZAudioPlayRecord::Period() const {
    CQZDSP* dsp = m_App.GetDSP();
    return dsp != nullptr ? dsp->GetPeriod() : 0;
}

int32_t QZAudioPlayRecord::ServerFormat() const {
    CQZDSP* dsp = m_App.GetDSP();
    return dsp != nullptr ? dsp->GetAudioFormat() : 7;
}

// ---- play ----

bool QZAudioPlayRecord::OpenPlayEntry(int32_t index) {
    // The previous file is closed first, so after a failed open there is no file to read from. The
    // other play fields change only once the new entry has been opened and positioned.
    m_Play.file.reset();
    const QZAudioFileAttr& entry = m_Control.GetPlayEntry(index);
    UniqueFile file(OpenPlayFile(entry.name.c_str()));
    if (!file) {
        m_Control.WriteLog(QZ_LOG_ERROR, "Cannot open audio file %s to play.", entry.name.c_str());
        return false;
    }
    QZPlayFileFormat format;
    if (!ReadPlayFileFormat(file.get(), entry.name.c_str(), m_Control.GetDefaultFormat(), &format)) {
        m_Control.WriteLog(QZ_LOG_ERROR, "Audio file %s has no data chunk.", entry.name.c_str());
        return false;
    }
    if (format.limited && (format.rate != 8000 || format.channels != 1))
        m_Control.WriteLog(QZ_LOG_WARNING, "Audio file %s is %u Hz with %u channels, played as 8000 Hz mono.",
                           entry.name.c_str(), format.rate, format.channels);
    m_Control.WriteLog(QZ_LOG_DETAIL, "File:%s, InitOffset:%u, Data Bytes:%u", entry.name.c_str(),
                       static_cast<uint32_t>(format.dataStart), format.dataBytes);
    // The entry's offset counts from the start of the audio, not of the file: with audio at byte
    // 44, an offset of 800 seeks to 844.
    if (fseeko(file.get(), format.dataStart + entry.offset, SEEK_SET) != 0) return false;
    // The file's code stays with the play resource. The default code is left alone because
    // recordings are converted to it.
    m_Play.formatCode = format.words.code;
    m_Control.m_DefaultFormat.sample = format.words.sample;
    m_Control.m_DefaultFormat.bits = format.words.bits;
    // A start offset shortens the data chunk: nothing past it is played.
    m_Control.m_bDataLimited = format.limited;
    // With 8000 data bytes and an offset of 1600, 6400 remain to play. An offset at or past the
    // end gives 0, so the first read finds no frame and the play moves on.
    m_Control.m_nDataLength = format.limited && format.dataBytes > entry.offset
                                  ? format.dataBytes - entry.offset
                                  : 0;
    m_Play.file = std::move(file);
    m_Play.index = index;
    return true;
}

bool QZAudioPlayRecord::PlayFileList(bool loop, bool random) {
    if (Period() == 0) return false;
    if (m_Control.GetPlayStatus() != QZ_AUDIO_IDLE) {
        m_Control.WriteLog(QZ_LOG_ERROR, "Trying to play audio when it is not idle!");
        return false;
    }
    const int32_t count = m_Control.GetPlayListCount();
    if (count == 0) return false;
    m_Play.file.reset();
    m_Play.kind = QZ_AUDIO_SOURCE_FILE;
    m_Play.loop = loop;
    m_Play.random = random;
    m_Play.reported = false;
    // Random order applies only to a looping play; without loop the list runs from entry 0 in
    // order.
    const int32_t first = loop && random ? qzplat::random_next() % count : 0;
    if (!OpenPlayEntry(first)) return false;
    m_Control.m_nBytesPlayed = 0;
    m_Play.sequence = static_cast<uint16_t>(qzplat::random_next());
    m_Play.timestamp = qzplat::tick_now();
    EnsureSize(m_Play.buffer, kPlayBufferBytes);
    // Must precede PlayTick below, which does nothing unless the status is playing.
    m_Control.SetPlayStatus(QZ_AUDIO_PLAYING);
    if (m_bSelectsOutput) m_App.SelectSource(false, true);
    // PlayTick increments before it tests, so -1 becomes 0 and the call below reads at once
    // instead of waiting for a fifth tick.
    m_nTick = -1;
    PlayTick(Period());  // the first frames go out at once
    return true;
}

// Picks the entry after the current one and opens it. Returns false at the end of a list that does
// not loop, for an empty list, or when the entry cannot be opened; the caller then ends the play,
// so a bad entry is not skipped.
bool QZAudioPlayRecord::PlayNextFile() {
    if (m_Play.kind != QZ_AUDIO_SOURCE_FILE || m_Control.GetPlayStatus() != QZ_AUDIO_PLAYING) {
        m_Control.WriteLog(QZ_LOG_ERROR, "Trying to continue playing audio when it is not playing!");
        return false;
    }
    const int32_t count = m_Control.GetPlayListCount();
    int32_t next;
    if (!m_Play.loop) {
        next = m_Play.index + 1;
        if (next >= count) return false;
    } else if (m_Play.random) {
        next = count > 0 ? qzplat::random_next() % count : 0;
    } else {
        // Wraps around: after index 2 of 3 entries comes (2 + 1) % 3 = 0.
        next = count > 0 ? (m_Play.index + 1) % count : 0;
    }
    if (count == 0 || !OpenPlayEntry(next)) return false;
    m_Control.m_nBytesPlayed = 0;
    // The new file's frames go out at the next fifth tick.
    m_nTick = (m_nTick + 1) % kFramesPerRead;
    // Reached from a reading tick, the counter has gone from 0 to 1. The following ticks make it
    // 2, 3, 4 and 0, so the new file is first read on the fourth of them.
    return true;
}

void QZAudioPlayRecord::ReadFramesFromFile(int32_t frameBytes) {
    int32_t frames = kFramesPerRead;
    const uint32_t played = m_Control.m_nBytesPlayed;
    if (m_Control.m_bDataLimited) {
        // Keeps chunks that follow the audio data from being played as sound. With 160-byte frames
        // a full read is 800 bytes; if 500 are left, 500 / 160 gives 3 frames, and the last 20
        // bytes are not played.
        const uint32_t left = m_Control.m_nDataLength > played ? m_Control.m_nDataLength - played : 0;
        if (left < static_cast<uint32_t>(kFramesPerRead * frameBytes))
            frames = static_cast<int32_t>(left / static_cast<uint32_t>(frameBytes));
    }
    size_t got = 0;
    // Reading in units of a frame makes fread count whole frames only, so a partial frame at the
    // end of the file is dropped.
    if (frames > 0 && m_Play.file)
        got = fread(m_Play.buffer.data(), static_cast<size_t>(frameBytes), static_cast<size_t>(frames),
                    m_Play.file.get());
    const int32_t serverCode = ServerFormat();
    for (size_t i = 0; i < got; ++i) {
        const size_t converted =
            ConvertAudioFrame(m_Play.formatCode, m_Play.buffer.data() + i * frameBytes,
                              static_cast<size_t>(frameBytes), serverCode, m_Play.conversion,
                              sizeof m_Play.conversion);
        // A frame that converts to nothing uses up no sequence number, though its bytes still
        // count as played.
        if (converted > 0)
            m_App.WriteOutput(m_Play.sequence++, m_Play.timestamp + static_cast<uint32_t>(i * frameBytes),
                              m_Play.conversion, static_cast<int32_t>(converted));
    }
    const auto advanced = static_cast<uint32_t>(got * static_cast<size_t>(frameBytes));
    m_Control.m_nBytesPlayed += advanced;
    m_Play.timestamp += advanced;
    // The end of a file shows only when a read yields no frame, so a short last block goes out
    // first and the change of file happens on a later reading tick.
    if (got > 0) return;
    if (!PlayNextFile()) {
        // The flag is set before StopPlay, which would otherwise add a second report with the
        // forced reason.
        if (!m_Play.reported) {
            m_Play.reported = true;
            m_Control.OnPlayDone(QZ_AUDIO_DONE_PLAY, "");
        }
        // Goes through the control's virtual StopPlay, so that the owner's override also runs when
        // a play ends by itself.
        m_Control.StopPlay();
    }
}

void QZAudioPlayRecord::PlayTick(int32_t periodMs) {
    m_nTick = (m_nTick + 1) % kFramesPerRead;
    if (m_nTick != 0 || periodMs == 0 || m_Control.GetPlayStatus() != QZ_AUDIO_PLAYING) return;
    if (m_Play.kind != QZ_AUDIO_SOURCE_FILE) return;
    // Worked out again at each read because entries of one list may differ in format and so in
    // bytes per frame.
    const int32_t frameBytes = PlayFrameBytes(m_Play.formatCode, periodMs);
    EnsureSize(m_Play.buffer, static_cast<size_t>(kFramesPerRead * frameBytes));
    ReadFramesFromFile(frameBytes);
}

bool QZAudioPlayRecord::StopPlay() {
    if (m_Control.GetPlayStatus() != QZ_AUDIO_PLAYING) {
        m_Control.WriteLog(QZ_LOG_ERROR, "Trying to stop playing audio when it is not playing!");
        return false;
    }
    m_Play.file.reset();
    m_Play.jitterBuffer = nullptr;
    m_Play.ring = nullptr;
    m_Control.SetPlayStatus(QZ_AUDIO_IDLE);
    if (!m_Play.reported) {
        m_Play.reported = true;
        m_Control.OnPlayDone(QZ_AUDIO_DONE_FORCED, "");
    }
    // Swapping with an empty vector gives the memory back, which clear() would not; PlayFileList
    // allocates it again.
    std::vector<uint8_t>().swap(m_Play.buffer);
    if (m_bSelectsOutput) m_App.SelectSource(false, false);
    return true;
}

// ---- record ----

bool QZAudioPlayRecord::OpenRecording(const char* file, uint32_t offset) {
    const int32_t code = m_Control.GetDefaultFormat().code;
    if (HasExtension(file, "wav")) {
        QZWaveFormat format;
        WaveFormatForCode(code, &format);
        const size_t header = WavHeaderBytes(format.formatTag);
        // Mode "wb" starts an empty file, while "rb+" keeps the audio already there. For WAV the
        // offset counts audio bytes, so the header size is added before seeking.
        m_Record.wave = QZ_FILE_OpenWave(file, offset == 0 ? "wb" : "rb+", format);
        if (m_Record.wave->file == nullptr ||
            (offset > 0 && QZ_FILE_Seek(m_Record.wave, static_cast<int64_t>(offset) + header, SEEK_SET) != 0)) {
            QZ_FILE_Close(m_Record.wave);
            // Cleared so that CloseRecording does not close the same file again.
            m_Record.wave = nullptr;
            return false;
        }
        m_nRecordStart = header + offset;
        return true;
    }
    const bool update = offset > 0;
    UniqueFile f(
        OpenRecordFile(file, update ? RecordOpenMode::kUpdate : RecordOpenMode::kCreate));
    if (!f) return false;
    // Outside WAV the offset counts from the start of the file. In an AU file, whose header takes
    // 24 bytes, offset 8024 is audio byte 8000; the existing header is kept.
    if (update) {
        if (fseeko(f.get(), offset, SEEK_SET) != 0) return false;
    } else if (HasExtension(file, "au")) {
        uint8_t header[24];
        BuildAuHeader(code, header);
        if (fwrite(header, 1, sizeof header, f.get()) != sizeof header) return false;
    }
    m_nRecordStart = update ? offset : HasExtension(file, "au") ? 24 : 0;
    m_Record.file = std::move(f);
    return true;
}

bool QZAudioPlayRecord::RecordToFile(const char* file, uint32_t offset) {
    if (Period() == 0) return false;
    if (m_Control.GetRecordStatus() != QZ_AUDIO_IDLE) {
        m_Control.WriteLog(QZ_LOG_ERROR, "Trying to record audio when it is not idle!");
        return false;
    }
    if (file == nullptr || *file == '\0' || strlen(file) > kMaxAudioFileName) return false;
    QZWaveFormat unused;
    if (!WaveFormatForCode(m_Control.GetDefaultFormat().code, &unused)) {
        // Only G.711 and linear audio can be written; anything else would
        // record an empty file.
        m_Control.WriteLog(QZ_LOG_ERROR, "Cannot record audio format %d.", m_Control.GetDefaultFormat().code);
        return false;
    }
    // Ends anything left open before the members are reused.
    CloseRecording();
    if (!OpenRecording(file, offset)) {
        m_Control.WriteLog(QZ_LOG_ERROR, "Cannot open audio file %s to record.", file);
        return false;
    }
    m_Record.kind = QZ_AUDIO_SOURCE_FILE;
    m_Control.SetRecordFileName(file);
    m_Record.reported = false;
    m_Record.buffer.assign(kRecordBufferBytes, 0);
    m_Record.fill = 0;
    // Fresh rings keep frames of an earlier recording out of this one.
    m_pReceived.reset(QZ_RTMB_Create(true));
    m_pSent.reset(QZ_RTMB_Create(true));
    m_Control.m_nBytesRecorded = 0;
    // Set last, since frame ticks may read this status before taking a lock and must then find the
    // recording set up.
    m_Control.SetRecordStatus(QZ_AUDIO_RECORDING);
    return true;
}

void QZAudioPlayRecord::OnInputFrame(const uint8_t* data, int32_t bytes) {
    if (m_Control.GetRecordStatus() == QZ_AUDIO_RECORDING && m_Record.kind == QZ_AUDIO_SOURCE_FILE)
        QZ_RTMB_Write(m_pReceived.get(), data, bytes);
}

// Sent audio is kept only for a mixed recording; otherwise nothing would take it out of the ring.
void QZAudioPlayRecord::OnOutputFrame(const uint8_t* data, int32_t bytes) {
    if (m_Control.GetRecordStatus() == QZ_AUDIO_RECORDING && m_Record.kind == QZ_AUDIO_SOURCE_FILE &&
        m_Control.m_bMix && m_pReceived)
        QZ_RTMB_Write(m_pSent.get(), data, bytes);
}

void QZAudioPlayRecord::MixSent(uint8_t* frame, size_t bytes) {
    uint8_t sent[kMaxPipeFrameBytes];
    if (QZ_RTMB_Read(m_pSent.get(), sent, static_cast<int32_t>(bytes)) == 0) return;
    const int32_t code = ServerFormat();
    // One G.711 byte expands to one 16-bit sample, so an array needs as many samples as a frame
    // has bytes: 160 bytes become 160 samples, and n becomes 320.
    int16_t a[kMaxPipeFrameBytes], b[kMaxPipeFrameBytes];
    size_t n = bytes;
    if (code == 3 || code == 4) {
        ConvertAudioFrame(code, frame, bytes, 5, reinterpret_cast<uint8_t*>(a), sizeof a);
        ConvertAudioFrame(code, sent, bytes, 5, reinterpret_cast<uint8_t*>(b), sizeof b);
        n = bytes * 2;
    } else {
        // Other codes are handled as 16-bit linear audio and need no conversion before the sum.
        memcpy(a, frame, bytes);
        memcpy(b, sent, bytes);
    }
    // The sum is formed in 32 bits and clamped: 30000 + 10000 gives 32767, where a 16-bit wrap
    // would give -25536, heard as a loud click.
    for (size_t i = 0; i < n / 2; ++i)
        a[i] = static_cast<int16_t>(std::clamp<int32_t>(int32_t{a[i]} + b[i], -32768, 32767));
    if (code == 3 || code == 4)
        ConvertAudioFrame(5, reinterpret_cast<uint8_t*>(a), n, code, frame, bytes);
    else
        memcpy(frame, a, bytes);
}

void QZAudioPlayRecord::RecordTick(int32_t periodMs) {
    if (m_Control.GetRecordStatus() != QZ_AUDIO_RECORDING || m_Record.kind != QZ_AUDIO_SOURCE_FILE)
        return;
    const int32_t code = ServerFormat();
    const size_t bytes = FrameBytes(periodMs, code);
    if (bytes == 0 || bytes > kMaxPipeFrameBytes) return;
    uint8_t frame[kMaxPipeFrameBytes];
    // Bytes that the read below does not overwrite are recorded as silence, so the file keeps pace
    // with the ticks when received audio is missing.
    memset(frame, SilenceByte(code), bytes);
    QZ_RTMB_Read(m_pReceived.get(), frame, static_cast<int32_t>(bytes));
    // Sent audio is mixed in only when a whole frame is waiting; a shorter piece stays in the ring
    // for a later tick.
    if (m_Control.m_bMix && QZ_RTMB_GetDataLen(m_pSent.get()) >= static_cast<int32_t>(bytes))
        MixSent(frame, bytes);
    const size_t n = ConvertAudioFrame(code, frame, bytes, m_Control.GetDefaultFormat().code,
                                       m_Record.conversion, sizeof m_Record.conversion);
    // The sum is 64 bits wide and cannot wrap itself. With 44 header bytes, 4294967200 recorded
    // and 160 new, it is 4294967404, above the default limit of 4294967295, so this frame is not
    // written.
    if (m_nRecordStart + m_Control.m_nBytesRecorded + n > m_nRecordLimit) {
        // The size fields would wrap: the recording ends here.
        m_Record.reported = true;
        // The reported flag is already set, so StopRecord sends no forced report; the report below
        // follows once the file is closed.
        m_Control.StopRecord();
        m_Control.OnRecordDone(QZ_AUDIO_DONE_RECORD, "");
        return;
    }
    m_Control.m_nBytesRecorded += static_cast<uint32_t>(n);
    WriteRecorded(m_Record.conversion, n);
}

void QZAudioPlayRecord::WriteRecorded(const uint8_t* data, size_t n) {
    if (n == 0) return;
    if (m_Record.wave != nullptr) {
        QZ_FILE_Write(m_Record.wave, data, n);
        return;
    }
    // A frame is never split. After 3276 frames of 160 bytes the fill is 524160, and one more
    // would pass 524288, so the buffer is flushed first. A converted frame is at most 5120 bytes
    // and fits an emptied buffer.
    if (m_Record.fill + n > m_Record.buffer.size()) FlushRecordBuffer();
    memcpy(m_Record.buffer.data() + m_Record.fill, data, n);
    m_Record.fill += n;
}

void QZAudioPlayRecord::FlushRecordBuffer() {
    if (m_Record.file && m_Record.fill > 0)
        if (fwrite(m_Record.buffer.data(), 1, m_Record.fill, m_Record.file.get()) != m_Record.fill)
            m_Control.WriteLog(QZ_LOG_ERROR, "Cannot write the recorded audio.");
    // Reset even after a failed write: that audio is dropped and the recording goes on.
    m_Record.fill = 0;
}

void QZAudioPlayRecord::CloseRecording() {
    // The flush needs the open file, so it comes before the reset. With nothing open the whole
    // method has no effect on a file, so it can be called repeatedly.
    FlushRecordBuffer();
    m_Record.file.reset();
    if (m_Record.wave != nullptr) {
        QZ_FILE_CloseWave(m_Record.wave);
        m_Record.wave = nullptr;
    }
}

bool QZAudioPlayRecord::StopRecord() {
    if (m_Control.GetRecordStatus() != QZ_AUDIO_RECORDING) {
        m_Control.WriteLog(QZ_LOG_ERROR, "Trying to stop recording audio when it is not recording!");
        return false;
    }
    if (m_Record.kind == QZ_AUDIO_SOURCE_FILE) {
        // The file is completed before the status changes and the report goes out, and before the
        // buffer holding its last audio is freed.
        CloseRecording();
        m_pReceived.reset();
        m_pSent.reset();
    } else {
        m_Record.jitterBuffer = nullptr;
        m_Record.ring = nullptr;
    }
    m_Control.SetRecordStatus(QZ_AUDIO_IDLE);
    if (!m_Record.reported) {
        m_Record.reported = true;
        m_Control.OnRecordDone(QZ_AUDIO_DONE_FORCED, "");
    }
    std::vector<uint8_t>().swap(m_Record.buffer);
    return true;
}

}  // namespace QZAPI
