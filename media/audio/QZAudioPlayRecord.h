#pragma once
// The play and record work of an audio control on one DSP: play lists read
// five frames every fifth tick, files found by their headers; recordings take
// one frame per tick from the received (and, mixed, the sent) audio and
// write WAV, AU or headerless files. Shared by the DSP audio application and
// the SIP audio control, which differ in their lock, in whether played audio
// is the only source of the output pipe, and in the DTMF hooks.
//
// Not locked: every call is made with the owner's lock held (command
// threads, and the thread that ticks the DSP).
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "base/QZ_RTMB.h"
#include "base/qz_file.h"
#include "media/audio/audio_file_open.h"

namespace QZAPI {

class CQZAudioControl;
class CQZDSPApp;
class CQZJitterBuffer;

enum QZAudioSourceKind : int32_t {
    QZ_AUDIO_SOURCE_FILE = 0,
    QZ_AUDIO_SOURCE_JITTER_BUFFER = 1,
    QZ_AUDIO_SOURCE_RING_BUFFER = 2,
};

// One play or record resource.
struct CQZAudioRes {
    static constexpr size_t kConversionBytes = 5120;

    explicit CQZAudioRes(int32_t number) : resource(number) {}

    int32_t resource;  // 1 record, 2 play
    QZAudioSourceKind kind = QZ_AUDIO_SOURCE_FILE;
    UniqueFile file;
    QZ_FILE_wrap* wave = nullptr;  // a WAV recording, closed by QZ_FILE_CloseWave
    CQZJitterBuffer* jitterBuffer = nullptr;  // kinds 1 and 2: not owned
    QZ_RTMB_Manager* ring = nullptr;
    int32_t formatCode = 3;
    bool loop = false;
    bool random = false;
    int32_t index = 0;
    std::vector<uint8_t> buffer;  // file buffer; its size is the capacity
    size_t fill = 0;
    uint8_t conversion[kConversionBytes] = {};
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    bool reported = false;
};

class QZAudioPlayRecord {
public:
    // The 32-bit size fields of WAV files and the 32-bit byte counters.
    static constexpr uint64_t kMaxRecordFileBytes = 0xFFFFFFFFull;

    // selectsOutput: played audio is the only source of the output pipe
    // while it plays (the DSP application) instead of being mixed in.
    QZAudioPlayRecord(CQZAudioControl& control, CQZDSPApp& app, bool selectsOutput);
    ~QZAudioPlayRecord();
    QZAudioPlayRecord(const QZAudioPlayRecord&) = delete;
    QZAudioPlayRecord& operator=(const QZAudioPlayRecord&) = delete;

    bool PlayFileList(bool loop, bool random);
    bool PlayNextFile();
    // One DSP tick of the play: five frames every fifth tick.
    void PlayTick(int32_t periodMs);
    bool StopPlay();

    bool RecordToFile(const char* file, uint32_t offset);
    void OnInputFrame(const uint8_t* data, int32_t bytes);
    void OnOutputFrame(const uint8_t* data, int32_t bytes);
    // One DSP tick of a file recording: exactly one frame.
    void RecordTick(int32_t periodMs);
    bool StopRecord();

    CQZAudioRes& PlayRes() { return m_Play; }
    CQZAudioRes& RecordRes() { return m_Record; }
    // The tick counter of the play (every fifth tick acts).
    int32_t& TickCounter() { return m_nTick; }
    QZ_RTMB_Manager* ReceivedRing() { return m_pReceived.get(); }
    QZ_RTMB_Manager* SentRing() { return m_pSent.get(); }
    // Lowers the size at which a recording stops (tests).
    void SetRecordSizeLimit(uint64_t bytes) { m_nRecordLimit = bytes; }

    int32_t Period() const;
    int32_t ServerFormat() const;

private:
    bool OpenPlayEntry(int32_t index);
    void ReadFramesFromFile(int32_t frameBytes);
    bool OpenRecording(const char* file, uint32_t offset);
    void WriteRecorded(const uint8_t* data, size_t n);
    void FlushRecordBuffer();
    void CloseRecording();
    // Mixes the sent frame into the received one with 16-bit saturation.
    void MixSent(uint8_t* frame, size_t bytes);

    CQZAudioControl& m_Control;
    CQZDSPApp& m_App;
    bool m_bSelectsOutput;
    CQZAudioRes m_Record{1};
    CQZAudioRes m_Play{2};
    int32_t m_nTick = -1;
    QZ_RTMB_Ptr m_pReceived;
    QZ_RTMB_Ptr m_pSent;
    uint64_t m_nRecordStart = 0;  // file bytes before the recorded audio
    uint64_t m_nRecordLimit = kMaxRecordFileBytes;
};

}  // namespace QZAPI
