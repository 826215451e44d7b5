// Play and record of the DSP audio application over a channel DSP ticked by
// hand: what reaches the output pipe, the reports and their order, the
// refusals with their log lines, start offsets that never pass the data
// chunk, recordings with offsets and two directions, the 32-bit size stop,
// and music on hold from a folder.
#include "media/audio/CQZDSPAudioApp.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "media/audio_fixture.h"
#include "platform/random.h"
#include "support/log_capture.h"
#include "support/run_command.h"

namespace {

using namespace QZAPI;
using namespace audio_test;

// Members are destroyed in reverse order of declaration, so dsp goes before the app it was built
// on, and app goes before the owner channel it points to. Keep that order when adding members.
class DSPAudioApp : public ::testing::Test {
protected:
    // The 7 given to the owner channel comes back as the second field of the reports the tests
    // compare, as in "AudioStatus 0|7|2|1|0". Changing it here means changing those strings.
    DSPAudioApp() : owner(7), dsp(app) { app.SetOwnerChannel(&owner); }

    std::string File(const std::string& name, const std::string& bytes) {
        const std::string path = dir.File(name);
        qztest::WriteFileBytes(path, bytes);
        return path;
    }

    qztest::ScratchDir dir;
    AudioEvents events;
    OwnerChannel owner;
    CQZDSPAudioApp app;
    TickedDSP dsp;
};

TEST_F(DSPAudioApp, NoPlayWithoutARunningFrameTimer) {
    const std::string f = File("a.wav", WavBytes(5, Samples(160, 1)));
    ASSERT_TRUE(app.AddPlayFile(f.c_str(), 0));
    // The list is filled first, so the missing frame timer is the one reason left for the refusal.
    // Both starts fail without a report, because a start that never happened has nothing to end.
    dsp.dsp.StopFrameTimer();
    EXPECT_FALSE(app.PlayFileList(false, false));
    EXPECT_FALSE(app.RecordToFile(dir.File("r.wav").c_str(), 0));
    EXPECT_TRUE(events.lines.empty());
}

TEST_F(DSPAudioApp, TwoFilesWithoutLoopPlayOnceAndReportOnce) {
    const std::string a = File("a.wav", WavBytes(5, Samples(800, 100)));   // 5 frames
    const std::string b = File("b.WAV", WavBytes(5, Samples(1600, 200)));  // 10 frames
    app.AddPlayFile(a.c_str(), 0);
    app.AddPlayFile(b.c_str(), 0);
    ASSERT_TRUE(app.Play(1, "#", 1000));  // DTMF arguments are ignored here
    // The two files need 5 + 10 = 15 frames. The remaining ticks leave room for the wait at a file
    // change and for the reports at the end of the list.
    dsp.Tick(60);
    EXPECT_EQ(dsp.call.sent.size(), 2u * 2400u);
    EXPECT_EQ(std::string(dsp.call.sent.begin(), dsp.call.sent.end()),
              Samples(800, 100) + Samples(1600, 200));
    // The start report carries 0 bytes. At the natural end the done line, with reason 3, comes
    // before the idle status. The closing 3200 is the size of the second file alone (1600 samples
    // of 2 bytes), not the 4800 bytes sent in all.
    const std::vector<std::string> expected = {"AudioStatus 0|7|2|1|0", "AudioPlayDone 0|7|3|",
                                               "AudioStatus 0|7|2|0|3200"};
    EXPECT_EQ(events.lines, expected);
    EXPECT_EQ(app.GetPlayStatus(), QZ_AUDIO_IDLE);
}

TEST_F(DSPAudioApp, LoopPlaysUntilStoppedAndTheStopReportsStatusThenReason) {
    const std::string a = File("a.wav", WavBytes(5, Samples(320, 5)));
    app.AddPlayFile(a.c_str(), 0);
    ASSERT_TRUE(app.PlayFileList(true, false));
    // At 2 frames per 9 ticks, 100 ticks hold 11 full rounds, or 22 frames. The check asks for 20,
    // which is far more than the 2 frames of a single pass.
    dsp.Tick(100);
    // Each file change waits for the next fifth tick: 2 frames per 9 ticks.
    EXPECT_GE(dsp.call.frames, 20);
    EXPECT_EQ(app.GetPlayStatus(), QZ_AUDIO_PLAYING);
    // The start report is dropped here so that the two lines counted below come from the stop
    // alone.
    events.lines.clear();
    ASSERT_TRUE(app.StopPlay());
    ASSERT_EQ(events.lines.size(), 2u);
    // rfind with position 0 tests for a prefix. The byte count after it is left open because it
    // depends on where in the file the stop fell.
    EXPECT_EQ(events.lines[0].rfind("AudioStatus 0|7|2|0|", 0), 0u);
    // A requested stop gives reason 5, where a list that ran out gives 3, and here the status line
    // comes first.
    EXPECT_EQ(events.lines[1], "AudioPlayDone 0|7|5|");
    // The capture begins after the successful stop, so the one error line belongs to the second
    // call.
    qztest::LogCapture log;
    EXPECT_FALSE(app.StopPlay());
    EXPECT_EQ(log.Count(QZ_LOG_ERROR, "Trying to stop playing audio when it is not playing!"), 1u);
}

TEST_F(DSPAudioApp, ASecondStartIsRefused) {
    // 8000 samples are 50 frames and no tick is given, so the first play is still running when the
    // second start comes.
    const std::string a = File("a.wav", WavBytes(5, Samples(8000, 5)));
    app.AddPlayFile(a.c_str(), 0);
    ASSERT_TRUE(app.PlayFileList(false, false));
    qztest::LogCapture log;
    EXPECT_FALSE(app.PlayFileList(false, false));
    EXPECT_EQ(log.Count(QZ_LOG_ERROR, "Trying to play audio when it is not idle!"), 1u);
    // Playing and recording have separate states: a recording starts while a play is active, and
    // the refusal below is due to the first recording.
    ASSERT_TRUE(app.RecordToFile(dir.File("r.raw").c_str(), 0));
    EXPECT_FALSE(app.RecordToFile(dir.File("r2.raw").c_str(), 0));
    EXPECT_EQ(log.Count(QZ_LOG_ERROR, "Trying to record audio when it is not idle!"), 1u);
}

// The start offset shortens the data chunk: whatever follows it (a LIST
// chunk here) is never played, whatever the offset.
TEST_F(DSPAudioApp, AStartOffsetNeverPlaysPastTheDataChunk) {
    // The size bytes 0x40 0x06 are 1600 in little-endian order and match the filler. The length 4
    // is passed explicitly because the literal holds zero bytes that would otherwise end the
    // string early. The value 0x7f does not occur in the samples, so finding it in the output
    // would mean the trailer was played.
    const std::string trailer = "LIST" + std::string("\x40\x06\0\0", 4) + std::string(1600, '\x7f');
    const std::string f = File("t.wav", WavBytes(5, Samples(800, 3), "", trailer));
    // The data chunk is 1600 bytes long. The offsets cover its start, a place inside a frame, its
    // last byte, its exact end and a point far beyond it.
    for (uint32_t offset : {0u, 100u, 1599u, 1600u, 5000u}) {
        dsp.call.sent.clear();
        app.ClearPlayList();
        app.AddPlayFile(f.c_str(), offset);
        // The start succeeds even when the offset leaves nothing to play. Such a play sends no
        // frame and ends as idle.
        ASSERT_TRUE(app.PlayFileList(false, false));
        dsp.Tick(40);
        // What remains is rounded down to whole 320-byte frames: offset 100 leaves 1500 bytes, so
        // 4 frames or 1280 bytes, and offset 1599 leaves 1 byte, so none. The case for 1600 and
        // above is split off because the subtraction is unsigned and would wrap for 5000.
        const size_t expected = offset >= 1600 ? 0 : (1600 - offset) / 320 * 320;
        EXPECT_EQ(dsp.call.sent.size(), expected) << offset;
        for (uint8_t byte : dsp.call.sent) ASSERT_NE(byte, 0x7f) << offset;
        EXPECT_EQ(app.GetPlayStatus(), QZ_AUDIO_IDLE);
    }
}

TEST_F(DSPAudioApp, FileFormatsDecideWhatIsPlayed) {
    // Tag 2 plays in the default format words (mu-law) from its data chunk;
    // a JUNK chunk before "fmt " does not hide the tag.
    const std::string junk = "JUNK" + std::string("\x04\0\0\0", 4) + "abcd";
    const std::string adpcm = File("adpcm.wav", WavBytes(5, std::string(160, '\xff'), "", "", 2));
    const std::string first = File("junk.wav", WavBytes(5, Samples(160, 9), junk));
    // 330 bytes are two mu-law frames of 160 and 10 bytes over. The rest does not fill a frame and
    // is not sent.
    const std::string raw = File("tail.pcm", std::string(330, '\xff'));  // headerless, default mu-law
    app.AddPlayFile(adpcm.c_str(), 0);
    app.AddPlayFile(first.c_str(), 0);
    app.AddPlayFile(raw.c_str(), 0);
    ASSERT_TRUE(app.PlayFileList(false, false));
    dsp.Tick(60);
    // 160 mu-law bytes: one 320-byte linear frame; the PCM file one frame;
    // the headerless file two whole mu-law frames.
    EXPECT_EQ(dsp.call.frames, 4);
    // The files play in list order, so the second 320 bytes sent are the frame of junk.wav. Its
    // exact samples show that the extra chunk was skipped and not played.
    const std::string linear(dsp.call.sent.begin() + 320, dsp.call.sent.begin() + 640);
    EXPECT_EQ(linear, Samples(160, 9));
    // Three files in three formats still make one play, so one done report is expected.
    EXPECT_EQ(events.Named("AudioPlayDone").size(), 1u);
}

TEST_F(DSPAudioApp, AuFilesAndRiffInAnAuName) {
    // The magic and the 20 bytes after it form a 24-byte header. The explicit length keeps the
    // zero bytes inside the literal.
    std::string au = ".snd" + std::string("\0\0\0\x18\xff\xff\xff\xff\0\0\0\x03\0\0\x1f\x40\0\0\0\x01", 20);
    au += Samples(160, 11);
    const std::string a = File("a.au", au);
    // A WAV file under an .au name must play as what it contains: the content decides, not the
    // extension.
    const std::string b = File("b.au", WavBytes(5, Samples(160, 12)));
    app.AddPlayFile(a.c_str(), 0);
    app.AddPlayFile(b.c_str(), 0);
    ASSERT_TRUE(app.PlayFileList(false, false));
    dsp.Tick(30);
    ASSERT_EQ(dsp.call.sent.size(), 640u);
    EXPECT_EQ(std::string(dsp.call.sent.begin(), dsp.call.sent.begin() + 320), Samples(160, 11));
    EXPECT_EQ(std::string(dsp.call.sent.begin() + 320, dsp.call.sent.end()), Samples(160, 12));
}

TEST_F(DSPAudioApp, RecordingsInEachFormatAndTheirReports) {
    const int16_t frame[160] = {1000, -1000, 500};
    // The sizes are the header plus 10 frames. Format 5 stores 320 bytes a frame, giving 3200, and
    // formats 3 and 4 store one byte per sample, giving 1600. The last name has no header, so its
    // type is empty.
    const struct {
        const char* name;
        int32_t code;
        const char* type;
        size_t bytes;
    } cases[] = {{"r.wav", 5, "wav", 44 + 3200}, {"m.wav", 3, "wav", 58 + 1600},
                 {"a.au", 4, "au", 24 + 1600}, {"plain.raw", 7, "", 3200}};
    for (const auto& c : cases) {
        events.lines.clear();
        app.SetDefaultFormat(c.code, 3, 96);
        const std::string path = dir.File(c.name);
        ASSERT_TRUE(app.Record(path.c_str(), 0, "", 0, 0)) << c.name;
        dsp.Tick(10, frame);
        ASSERT_TRUE(app.StopRecord());
        EXPECT_EQ(qztest::ReadFileBytes(path).size(), c.bytes) << c.name;
        // soxi needs a header to count samples, so the raw file is checked by its size alone. The
        // others hold 10 x 160 = 1600 samples whatever their encoding.
        if (*c.type != '\0') {
            EXPECT_EQ(qztest::RunCommand({"soxi", "-s", path}, 10000).output, "1600\n") << c.name;
        }
        ASSERT_EQ(events.lines.size(), 3u);
        // The third field is 1 for a recording, where the play tests expect 2.
        EXPECT_EQ(events.lines[0], "AudioStatus 0|7|1|2|0");
        EXPECT_EQ(events.lines[2], "AudioRecordDone 0|7|5|");
    }
    // Formats that cannot be written are refused before anything is made.
    app.SetDefaultFormat(9, 3, 96);
    EXPECT_FALSE(app.RecordToFile(dir.File("g726.wav").c_str(), 0));
}

TEST_F(DSPAudioApp, RecordingWithAnOffsetPatchesTheRightSizes) {
    const std::string path = File("old.wav", WavBytes(5, Samples(1000, 1)));  // 2000 data bytes
    app.SetDefaultFormat(5, 3, 112);
    ASSERT_TRUE(app.Record(path.c_str(), 0, "", 0, 1000));
    const int16_t frame[160] = {};
    // Recording starts at 44 + 1000 = 1044 and runs past the old end at byte 2044, so it both
    // overwrites old audio and makes the file longer.
    dsp.Tick(10, frame);  // 3200 bytes from byte 1044
    ASSERT_TRUE(app.StopRecord());
    const std::string bytes = qztest::ReadFileBytes(path);
    ASSERT_EQ(bytes.size(), 44u + 1000u + 3200u);
    EXPECT_EQ(bytes.substr(44, 2), Samples(1, 1));
    // The old samples were 1 and the new frame is all zero, so a zero at byte 1044 shows that
    // writing began exactly there.
    EXPECT_EQ(bytes.substr(1044, 2), std::string(2, '\0'));
    // The data size at byte 40 has to cover the kept part and the new one: 1000 + 3200 = 4200
    // bytes, or 2100 samples.
    EXPECT_EQ(GetLE32(reinterpret_cast<const uint8_t*>(bytes.data()) + 40), 4200u);
    EXPECT_EQ(qztest::RunCommand({"soxi", "-s", path}, 10000).output, "2100\n");
}

TEST_F(DSPAudioApp, BothDirectionsAreMixedWithSaturation) {
    const std::string path = dir.File("mix.raw");
    app.SetDefaultFormat(5, 3, 112);
    ASSERT_TRUE(app.RecordBothDirections(path.c_str(), 0, "", 0, 0));
    int16_t received[160];
    std::fill(std::begin(received), std::end(received), int16_t{30000});
    const std::string sent = Samples(160, 30000);
    for (int i = 0; i < 3; ++i) {
        // The sent frame is written before the tick that brings the received one, so both
        // directions have a frame in the same tick. Their sum, 60000, is beyond 16 bits and must
        // clip to 32767.
        dsp.call.WriteOutput(0, 0, reinterpret_cast<const uint8_t*>(sent.data()), 320);
        dsp.Tick(1, received);
    }
    dsp.Tick(1);  // nothing either way: silence
    ASSERT_TRUE(app.StopRecord());
    const std::string bytes = qztest::ReadFileBytes(path);
    // The fourth tick had no audio but still added a frame, so the file keeps the length of the
    // call.
    ASSERT_EQ(bytes.size(), 4u * 320u);
    EXPECT_EQ(bytes.substr(0, 320), Samples(160, 32767));
    EXPECT_EQ(bytes.substr(960, 320), Samples(160, 0));
}

TEST_F(DSPAudioApp, ARecordingStopsAtTheSizeLimitInsteadOfWrapping) {
    const std::string path = dir.File("long.wav");
    app.SetDefaultFormat(5, 3, 112);
    // The limit includes the 44-byte header: 1004 bytes hold three frames, and a fourth would
    // exceed it.
    app.Engine().SetRecordSizeLimit(44 + 3 * 320);
    ASSERT_TRUE(app.RecordToFile(path.c_str(), 0));
    dsp.Tick(10);
    EXPECT_EQ(app.GetRecordStatus(), QZ_AUDIO_IDLE);
    // Reason 4 marks the stop at the limit, distinct from the 5 of a requested stop.
    const std::vector<std::string> done = {"AudioRecordDone 0|7|4|"};
    EXPECT_EQ(events.Named("AudioRecordDone"), done);
    EXPECT_EQ(events.lines.back(), "AudioRecordDone 0|7|4|");
    // The header is completed on this path too, with no call to StopRecord: 3 x 160 = 480 samples.
    EXPECT_EQ(qztest::RunCommand({"soxi", "-s", path}, 10000).output, "480\n");
}

TEST_F(DSPAudioApp, NamesThatDoNotFitAreRefused) {
    const std::string longName = dir.Path() + std::string(300, 'x') + ".wav";
    EXPECT_FALSE(app.AddPlayFile(longName.c_str(), 0));
    // A refused name leaves no entry behind in the play list.
    EXPECT_EQ(app.GetPlayListCount(), 0);
    EXPECT_FALSE(app.RecordToFile(longName.c_str(), 0));
}

TEST_F(DSPAudioApp, AFifoOrADeviceIsRefusedWithoutBlocking) {
    const std::string fifo = dir.File("fifo.wav");
    // Nothing opens the writing end, so a plain blocking open for reading would hang the test
    // here.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& name : {fifo, std::string("/dev/zero")}) {
        app.ClearPlayList();
        // The result is not checked because the refusal is expected at the start of the play.
        app.AddPlayFile(name.c_str(), 0);
        EXPECT_FALSE(app.PlayFileList(false, false)) << name;
    }
    EXPECT_TRUE(events.lines.empty());
}

TEST_F(DSPAudioApp, RandomLoopPicksFilesAtRandomAndKeepsPlaying) {
    // A fixed seed makes the picks repeatable from run to run.
    qzplat::random_seed(7);
    for (int16_t v : {1, 2, 3}) {
        std::string name = "r";
        name += std::to_string(v);
        name += ".wav";
        const std::string f = File(name, WavBytes(5, Samples(160, v)));
        app.AddPlayFile(f.c_str(), 0);
    }
    ASSERT_TRUE(app.PlayFileList(true, true));
    dsp.Tick(300);
    std::string order;
    // Each file is one frame of a constant sample from 1 to 3, so the low byte that opens each
    // frame names the file: 2 becomes the character '2'.
    for (size_t i = 0; i + 1 < dsp.call.sent.size(); i += 320) order += char('0' + dsp.call.sent[i]);
    EXPECT_GE(order.size(), 30u);
    // Every file comes up, and not in list order only.
    for (char c : {'1', '2', '3'}) EXPECT_NE(order.find(c), std::string::npos) << order;
    EXPECT_NE(order.substr(0, 9), "123123123") << order;
    EXPECT_EQ(app.GetPlayStatus(), QZ_AUDIO_PLAYING);
}

TEST_F(DSPAudioApp, MusicOnHoldLoopsTheFolderInNameOrder) {
    EXPECT_FALSE(app.StartMusicOnHold(dir.Path().c_str(), false));  // no WAV file
    // b.wav is made before a.WAV, so playing a first shows that names set the order and not
    // creation. The upper-case extension counts as well.
    File("b.wav", WavBytes(5, Samples(160, 2)));
    File("a.WAV", WavBytes(5, Samples(160, 1)));
    File("c.txt", "not audio");
    // A folder with a WAV name must not be listed, so the count below is 2.
    ASSERT_EQ(mkdir(dir.File("d.wav").c_str(), 0700), 0);
    std::string folder = dir.Path();
    // The entry name checked below still has one separator between the folder and the file.
    folder.pop_back();  // without the trailing separator
    ASSERT_TRUE(app.StartMusicOnHold(folder.c_str(), false));
    ASSERT_EQ(app.GetPlayListCount(), 2);
    EXPECT_EQ(app.GetPlayEntry(0).name, folder + "/a.WAV");
    dsp.Tick(40);
    // One round of both files is 640 bytes, so 1280 means that the list went round at least twice.
    ASSERT_GE(dsp.call.sent.size(), 640u * 2);
    EXPECT_EQ(std::string(dsp.call.sent.begin(), dsp.call.sent.begin() + 640), Samples(160, 1) + Samples(160, 2));
    EXPECT_EQ(app.GetPlayStatus(), QZ_AUDIO_PLAYING);
    EXPECT_FALSE(app.StartMusicOnHold(folder.c_str(), true));
    EXPECT_TRUE(app.StopMusicOnHold());
}

TEST_F(DSPAudioApp, PlayedAudioIsTheOnlySourceOfTheOutputWhilePlaying) {
    const std::string a = File("a.wav", WavBytes(5, Samples(1600, 4)));
    // A second application on the same DSP writes to the output that the play is using.
    CallSide other;
    dsp.dsp.AddApp(&other);
    app.AddPlayFile(a.c_str(), 0);
    ASSERT_TRUE(app.PlayFileList(false, false));
    const std::string noise = Samples(160, 1000);
    for (int i = 0; i < 5; ++i) {
        // If this noise were mixed in, the samples would read 1004 instead of 4. The file holds 10
        // frames and the loop runs 5 ticks, so the play lasts throughout.
        other.WriteOutput(0, 0, reinterpret_cast<const uint8_t*>(noise.data()), 320);
        dsp.Tick();
    }
    ASSERT_EQ(dsp.call.sent.size(), 5u * 320u);
    EXPECT_EQ(std::string(dsp.call.sent.begin(), dsp.call.sent.end()), Samples(800, 4));
    // This local is destroyed before the fixture's DSP, so it has to leave the application list
    // first.
    dsp.dsp.RemoveApp(&other);
}

}  // namespace
