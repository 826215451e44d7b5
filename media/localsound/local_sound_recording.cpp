/*
 * Keeps one WAV file per attached channel, in a folder per day under the configured root.
 * OpenRecording stores the file in the entry, RecordMix feeds it through WriteRecording, and
 * CloseRecording ends it on detach or destruction. A null recording pointer marks an entry without
 * a file, and writing or closing such an entry does nothing.
 */
#include <ctime>
#include <sys/stat.h>

#include "base/config.h"
#include "media/audio/wav_file.h"
#include "media/dsp/CQZDSP.h"
#include "media/localsound/CQZSIPSoundApp.h"
#include "platform/paths.h"
#include "telephony/CQZServer.h"

namespace QZSIPAPI {

namespace {

constexpr size_t kRootMax = 255;

// The recordings' root folder with its trailing "/", created when missing.
std::string RecordingRoot() {
    std::string root = qzplat::from_config_path(QZAPI::GetConfigString("qzphone.audio.record.rootdir", ""));
    if (root.empty()) root = qzplat::temp_folder();
    // The cut comes before the slash is added, so a root of 300 characters ends up with 256.
    if (root.size() > kRootMax) root.resize(kRootMax);
    if (!root.empty() && root.back() != '/') root += '/';
    if (!root.empty()) mkdir(root.c_str(), 0750);
    return root;
}

}  // namespace

void CQZSIPSoundApp::OpenRecording(Attached& attached) {
    // An entry that already has a file keeps it, so callers may ask again without splitting a
    // recording.
    if (attached.recording != nullptr || attached.channel == nullptr) return;
    const std::string root = RecordingRoot();
    if (root.empty()) return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char day[40];
    std::snprintf(day, sizeof day, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    const std::string folder = root + day;
    mkdir(folder.c_str(), 0750);
    char file[64];
    // Channel 12 at 09:05:02 gives "/09-05-02_12.wav"; the number keeps calls that start in the
    // same second apart.
    std::snprintf(file, sizeof file, "/%02d-%02d-%02d_%u.wav", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<unsigned>(attached.number));
    const std::string name = folder + file;
    QZAPI::QZ_FILE_wrap* wrapper = QZAPI::QZ_FILE_OpenWave(name.c_str(), "wb", QZAPI::QZWaveFormat{});
    if (wrapper == nullptr) return;
    // A wrapper can come back without an open file. It is released here and the entry stays empty,
    // so a later call can try again.
    if (wrapper->file == nullptr) {
        QZAPI::QZ_FILE_Close(wrapper);
        return;
    }
    attached.recording = wrapper;
    attached.recordingName = name;
    if (QZAPI::CQZDSP* dsp = GetDSP(); dsp != nullptr && dsp->GetServer() != nullptr)
        dsp->GetServer()->OnDXAudioStatus(attached.number, 1, name.c_str());
}

void CQZSIPSoundApp::CloseRecording(Attached& attached) {
    if (attached.recording == nullptr) return;
    QZAPI::QZ_FILE_CloseWave(attached.recording);
    // Clearing the pointer makes a second close do nothing; recordingName is left as it was.
    attached.recording = nullptr;
}

void CQZSIPSoundApp::WriteRecording(Attached& attached, const int16_t* samples, int32_t count) {
    if (attached.recording != nullptr && count > 0)
        QZAPI::QZ_FILE_Write(attached.recording, samples, static_cast<size_t>(count) * sizeof(int16_t));
}

}  // namespace QZSIPAPI
