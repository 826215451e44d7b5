// Play and record of the DSP audio application per frame tick: one channel
// DSP plays a WAV file while it records the received audio to another, and
// the reference reads and writes the same bytes straight with stdio in the
// same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/TQZEvent.h"
#include "media/audio/CQZDSPAudioApp.h"
#include "media/audio/wav_header.h"
#include "media/dsp/CQZDSP.h"

namespace {

using namespace QZAPI;

struct Files {
    std::string dir;
    std::string play;
    std::string record;
    Files() {
        char pattern[] = "/tmp/qzbench-XXXXXX";
        dir = mkdtemp(pattern);
        play = dir + "/play.wav";
        record = dir + "/rec.wav";
        QZWaveFormat f;
        WaveFormatForCode(5, &f);
        FILE* out = fopen(play.c_str(), "wb");
        WriteWavHeader(out, f);
        std::vector<uint8_t> audio(16000 * 60, 0x11);  // a minute
        fwrite(audio.data(), 1, audio.size(), out);
        PatchWavSizes(out, static_cast<uint32_t>(audio.size()), false);
        fclose(out);
    }
    ~Files() {
        unlink(play.c_str());
        unlink(record.c_str());
        rmdir(dir.c_str());
    }
};

void BM_PlayAndRecordTick(benchmark::State& state) {
    Files files;
    CQZDSP dsp(nullptr, QZ_DSP_CHANNEL);
    CQZDSPAudioApp app;
    dsp.AddApp(&app);
    dsp.StartFrameTimer(20);
    app.SetDefaultFormat(5, 3, 112);
    app.AddPlayFile(files.play.c_str(), 0);
    app.PlayFileList(true, false);
    app.RecordToFile(files.record.c_str(), 0);
    const std::vector<uint8_t> received(320, 0x22);
    TQZEvent tick;
    tick.code = QZ_EVENT_DSP_FRAME_TIMER;
    for (auto _ : state) {
        app.OnInputFrame(0, 0, received.data(), 320);
        dsp.OnTimerEvent(tick);
    }
    app.StopAll();
    dsp.StopFrameTimer();
    dsp.RemoveApp(&app);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlayAndRecordTick);

// The same bytes per tick with plain stdio: 320 read (1600 every fifth
// tick) and 320 written.
void BM_StdioReference(benchmark::State& state) {
    Files files;
    FILE* in = fopen(files.play.c_str(), "rb");
    FILE* out = fopen(files.record.c_str(), "wb");
    std::vector<uint8_t> buffer(1600);
    int tick = 0;
    for (auto _ : state) {
        if (tick++ % 5 == 0 && fread(buffer.data(), 1, 1600, in) < 1600) fseek(in, 44, SEEK_SET);
        fwrite(buffer.data(), 1, 320, out);
    }
    fclose(in);
    fclose(out);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StdioReference);

}  // namespace

BENCHMARK_MAIN();
