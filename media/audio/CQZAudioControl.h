#pragma once
// The audio control of a channel, a conference room or the local sound
// card: the play list, the play and record states, the default audio format
// and the reports that become the "AudioStatus", "AudioPlayDone" and
// "AudioRecordDone" event lines. Its play and record operations succeed
// without doing anything; CQZDSPAudioApp and the SIP audio control do the
// work. The subclass says which lock guards the state (every operation is
// called with it held or takes it).
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "telephony/CQZAppControl.h"
#include "telephony/CQZAudioControlInterface.h"

namespace QZAPI {

class CQZDSPApp;
class CQZJitterBuffer;
class QZ_RTMB_Manager;

// One play-list entry.
struct QZAudioFileAttr {
    std::string name;  // at most kMaxAudioFileName characters
    uint32_t offset = 0;
};

enum QZAudioStatus : int32_t {
    QZ_AUDIO_IDLE = 0,
    QZ_AUDIO_PLAYING = 1,
    QZ_AUDIO_RECORDING = 2,
    QZ_AUDIO_STATUS3 = 3,
};

enum QZAudioResource : int32_t {
    QZ_AUDIO_RES_SINGLE = 0,
    QZ_AUDIO_RES_RECORD = 1,
    QZ_AUDIO_RES_PLAY = 2,
};

enum QZAudioDoneReason : int32_t {
    QZ_AUDIO_DONE_DTMF_TIMEOUT = 0,
    QZ_AUDIO_DONE_MAXDIGITS = 1,
    QZ_AUDIO_DONE_TERMDIGIT = 2,
    QZ_AUDIO_DONE_PLAY = 3,
    QZ_AUDIO_DONE_RECORD = 4,
    QZ_AUDIO_DONE_FORCED = 5,
};

enum QZAudioMode : int32_t { QZ_AUDIO_MODE_SINGLE = 0, QZ_AUDIO_MODE_SEPARATE = 1 };

// The three words of an audio format: the code drives conversions; the
// sample and bits words are kept as given.
struct QZAudioFormatWords {
    int32_t code = 3;
    int32_t sample = 3;
    int32_t bits = 96;
};

class CQZAudioControl : public CQZAppControl, public CQZAudioControlInterface {
public:
    CQZAudioControl() = default;
    ~CQZAudioControl() override = default;

    virtual void ReportIdle(int32_t resource);
    virtual void ReportPlaying(int32_t resource);
    virtual void ReportRecording(int32_t resource);
    virtual void ReportStatus3(int32_t resource);
    virtual void OnPlayDone(int32_t reason, const char* digits);
    virtual void OnRecordDone(int32_t reason, const char* digits);
    // False (nothing added) for a missing name or one longer than 255
    // characters: a name is never cut to another path.
    virtual bool AddPlayFile(const char* name, uint32_t offset);
    virtual void ClearPlayList();
    virtual bool PlayFromJitterBuffer(CQZJitterBuffer* /*jb*/) { return true; }
    virtual bool Play(int32_t /*maxDigits*/, const char* /*termDigits*/, int32_t /*timeoutMs*/) {
        return true;
    }
    virtual bool PlayFileList(bool /*loop*/, bool /*random*/) { return true; }
    virtual bool RecordToJitterBuffer(CQZJitterBuffer* /*jb*/) { return true; }
    virtual bool Record(const char* /*file*/, int32_t /*maxDigits*/, const char* /*termDigits*/,
                        int32_t /*timeoutMs*/, uint32_t /*offset*/) {
        return true;
    }
    virtual bool RecordToFile(const char* /*file*/, uint32_t /*offset*/) { return true; }
    virtual bool RecordBothDirections(const char* /*file*/, int32_t /*maxDigits*/,
                                      const char* /*termDigits*/, int32_t /*timeoutMs*/,
                                      uint32_t /*offset*/) {
        return true;
    }
    // StopPlay, then StopRecord; non-zero (true).
    int32_t StopAll() override;
    virtual bool StopPlay() { return true; }
    virtual bool StopRecord() { return true; }
    virtual bool PlayFromRingBuffer(QZ_RTMB_Manager* /*ring*/) { return true; }
    virtual bool RecordToRingBuffer(QZ_RTMB_Manager* /*ring*/) { return true; }
    // Loops over the folder's WAV files (name order); false when something
    // plays, the folder has none or the play does not start.
    virtual bool StartMusicOnHold(const char* folder, bool random);
    virtual bool StopMusicOnHold() { return StopPlay(); }
    virtual void SetDefaultFormat(int32_t code, int32_t sample, int32_t bits);
    virtual QZAudioFormatWords GetDefaultFormat() const { return m_DefaultFormat; }

    int32_t GetStatus() const { return m_nStatus; }
    void SetStatus(int32_t status);
    int32_t GetRecordStatus() const { return m_nRecordStatus; }
    void SetRecordStatus(int32_t status);
    int32_t GetPlayStatus() const { return m_nPlayStatus; }
    void SetPlayStatus(int32_t status);
    int32_t GetPlayListCount() const { return static_cast<int32_t>(m_PlayList.size()); }
    const QZAudioFileAttr& GetPlayEntry(int32_t index) const { return m_PlayList[index]; }

    int32_t GetMode() const { return m_nMode; }
    uint32_t GetBytesPlayed() const { return m_nBytesPlayed; }
    uint32_t GetBytesRecorded() const { return m_nBytesRecorded; }
    bool IsPlayingOrRecording() override;
    // Read on the host's thread while the control's thread may start a
    // recording: the name is kept under its own lock.
    std::string GetRecordFileName() const override {
        std::lock_guard lock(m_recordNameMutex);
        return m_sRecordFileName;
    }

    // The DSP application through which the control plays and records; it
    // names the DSP of the reports when the control has no owner channel.
    void SetAudioApp(CQZDSPApp* app) { m_pAudioApp = app; }
    CQZDSPApp* GetAudioApp() const { return m_pAudioApp; }

protected:
    friend class QZAudioPlayRecord;

    void SetMode(int32_t mode) { m_nMode = mode; }
    void SetRecordFileName(std::string file) {
        std::lock_guard lock(m_recordNameMutex);
        m_sRecordFileName = std::move(file);
    }
    // The DSP kind (0 channel, 1 conference room, 2 local sound) and index
    // of the reports; false when there is nothing to report to.
    bool ReportTarget(int32_t* dspKind, int32_t* index) const;
    void Report(int32_t resource, int32_t status);

    uint32_t m_nBytesRecorded = 0;
    uint32_t m_nBytesPlayed = 0;
    uint32_t m_nDataLength = 0;  // of the WAV file playing, when m_bDataLimited
    bool m_bDataLimited = false;
    bool m_bMix = false;  // record both directions
    QZAudioFormatWords m_DefaultFormat;

private:
    std::vector<QZAudioFileAttr> m_PlayList;
    int32_t m_nMode = QZ_AUDIO_MODE_SINGLE;
    int32_t m_nStatus = QZ_AUDIO_IDLE;
    // Read by frame ticks before they take any lock.
    std::atomic<int32_t> m_nRecordStatus{QZ_AUDIO_IDLE};
    std::atomic<int32_t> m_nPlayStatus{QZ_AUDIO_IDLE};
    mutable std::mutex m_recordNameMutex;  // guards m_sRecordFileName
    std::string m_sRecordFileName;
    CQZDSPApp* m_pAudioApp = nullptr;
};

}  // namespace QZAPI
