#pragma once
// What the audio control tests share: a channel DSP with a stand-in for the
// call control (it feeds received frames and keeps every frame the DSP would
// send), an owner channel so reports have a target, an event recorder that
// keeps the audio and DTMF lines with their fields, and WAV files made here.
#include <cstdint>
#include <string>
#include <vector>

#include "base/CMutex.h"
#include "media/audio/wav_header.h"
#include "media/dsp/CQZDSP.h"
#include "media/dsp/CQZDSPApp.h"
#include "support/scratch_dir.h"
#include "telephony/CQZChannel.h"
#include "telephony/QZNetCmdServerAddress.h"
#include "telephony/CQZEventLineWriter.h"

namespace audio_test {

// Keeps the audio and DTMF event lines with their fields.
class AudioEvents : public QZAPI::CQZEventLineWriter {
public:
    AudioEvents() : m_previous(QZAPI::GetEventLineWriter()) {
        QZAPI::SetNetCmdServerAddress("127.0.0.1", 1, 0);
        QZAPI::SetEventLineWriter(this);
    }
    ~AudioEvents() override { QZAPI::SetEventLineWriter(m_previous); }

    void SendEvent_Connected(int32_t) override {}
    void SendEvent_Dialing(int32_t, const char*, const char*) override {}
    void SendEvent_Ringing(int32_t) override {}
    void SendEvent_SessionProgress(int32_t) override {}
    void SendEvent_Offered(int32_t, const char*, const char*, const char*, const char*, const char*,
                           uint16_t) override {}
    void SendEvent_Idle(int32_t, int32_t, const char*) override {}
    void SendEvent_Holding(int32_t, int32_t) override {}
    void SendEvent_Transfering(int32_t, const char*, const char*, const char*, const char*) override {}
    void SendEvent_ToneDetected(int32_t, int32_t) override {}
    void SendEvent_FaxDone(int32_t, int32_t, int32_t, bool, const char*) override {}
    void SendEvent_DXAudioStatus(int32_t, int32_t, const char*) override {}
    void SendEvent_RegStatus(int32_t, int32_t, int32_t) override {}
    void SendEvent_SubscribeStatus(int32_t, int32_t, int32_t) override {}
    void SendEvent_MessageTextDelivered(int32_t, int32_t, const char*) override {}
    void SendEvent_NotifySMS(const char*, const char*, const char*) override {}

    std::vector<std::string> lines;
    void SendEvent_AudioPlayDone(int32_t dsp, int32_t ch, int32_t reason, const char* digits) override {
        lines.push_back(Text("AudioPlayDone", dsp, ch) + "|" + std::to_string(reason) + "|" + digits);
    }
    void SendEvent_AudioRecordDone(int32_t dsp, int32_t ch, int32_t reason, const char* digits) override {
        lines.push_back(Text("AudioRecordDone", dsp, ch) + "|" + std::to_string(reason) + "|" + digits);
    }
    void SendEvent_AudioStatus(int32_t dsp, int32_t ch, int32_t resource, int32_t status,
                               uint32_t bytes) override {
        lines.push_back(Text("AudioStatus", dsp, ch) + "|" + std::to_string(resource) + "|" +
                        std::to_string(status) + "|" + std::to_string(bytes));
    }
    void SendEvent_DTMFDone(int32_t ch, int32_t reason, const char* digits) override {
        lines.push_back("DTMFDone " + std::to_string(ch) + "|" + std::to_string(reason) + "|" + digits);
    }
    void SendEvent_DTMFKeyDown(int32_t ch, int32_t key, uint32_t) override {
        lines.push_back("DTMFKeyDown " + std::to_string(ch) + "|" + std::string(1, static_cast<char>(key)));
    }
    void SendEvent_DTMFKeyUp(int32_t ch, int32_t key, uint32_t) override {
        lines.push_back("DTMFKeyUp " + std::to_string(ch) + "|" + std::string(1, static_cast<char>(key)));
    }
    // Lines starting with the name.
    std::vector<std::string> Named(const std::string& name) const {
        std::vector<std::string> out;
        for (const auto& l : lines)
            if (l.rfind(name, 0) == 0) out.push_back(l);
        return out;
    }

private:
    QZAPI::CQZEventLineWriter* m_previous;
    static std::string Text(const char* name, int32_t dsp, int32_t ch) {
        return std::string(name) + " " + std::to_string(dsp) + "|" + std::to_string(ch);
    }
};

// An owner channel whose DTMF control a test may set.
class OwnerChannel : public QZAPI::CQZChannel {
public:
    explicit OwnerChannel(int32_t number) { SetGlobalNumber(number); }
    using QZAPI::CQZChannel::SetCallControl;
    using QZAPI::CQZChannel::SetDTMFControl;
};

// Stands where the call control sits: first on the DSP, it feeds received
// frames and keeps what the DSP would send.
class CallSide : public QZAPI::CQZDSPApp {
public:
    void OnOutputFrame(uint16_t, uint32_t, const uint8_t* data, int32_t bytes) override {
        sent.insert(sent.end(), data, data + bytes);
        ++frames;
    }
    std::vector<uint8_t> sent;
    int frames = 0;
};

// A DSP ticking at 20 ms in 16-bit linear audio.
struct TickedDSP {
    QZAPI::CQZDSP dsp{nullptr, QZAPI::QZ_DSP_CHANNEL};
    CallSide call;
    explicit TickedDSP(QZAPI::CQZDSPApp& audio) {
        dsp.AddApp(&call);
        dsp.AddApp(&audio);
        dsp.StartFrameTimer(20);
    }
    ~TickedDSP() { dsp.StopFrameTimer(); }
    // One tick, with a received frame of `value` samples when asked.
    void Tick(int n = 1, const int16_t* received = nullptr) {
        for (int i = 0; i < n; ++i) {
            if (received != nullptr)
                call.WriteInput(0, 0, reinterpret_cast<const uint8_t*>(received), 320);
            QZAPI::TQZEvent e;
            e.code = QZAPI::QZ_EVENT_DSP_FRAME_TIMER;
            dsp.OnTimerEvent(e);
        }
    }
};

// A WAV file: its header for the format code, `data` as the data chunk,
// optionally a chunk before it and one after it.
inline std::string WavBytes(int32_t code, const std::string& data, const std::string& before = "",
                            const std::string& after = "", int formatTag = -1) {
    QZAPI::QZWaveFormat f;
    QZAPI::WaveFormatForCode(code, &f);
    if (formatTag >= 0) f.formatTag = static_cast<uint16_t>(formatTag);
    uint8_t fmt[16];
    QZAPI::PackWaveFormat(f, fmt);
    auto le32 = [](uint32_t v) {
        std::string s(4, '\0');
        for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
        return s;
    };
    std::string body = "WAVE" + before + "fmt " + le32(16) + std::string(reinterpret_cast<char*>(fmt), 16);
    body += "data" + le32(static_cast<uint32_t>(data.size())) + data + after;
    return "RIFF" + le32(static_cast<uint32_t>(body.size())) + body;
}

// 16-bit samples of one value as bytes.
inline std::string Samples(size_t count, int16_t value) {
    std::string s(count * 2, '\0');
    for (size_t i = 0; i < count; ++i) {
        s[2 * i] = static_cast<char>(value & 0xFF);
        s[2 * i + 1] = static_cast<char>((value >> 8) & 0xFF);
    }
    return s;
}

}  // namespace audio_test
