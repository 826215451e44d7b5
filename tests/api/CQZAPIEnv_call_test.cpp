// The host's direct calls on a running engine (a scripted tree whose server
// makes stand-in conference rooms): the call's SIP identity, the extra
// header text a call's INVITEs carry, conference handles, and the built-in
// sounds with their images.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "api/CQZAPIEnv.h"
#include "api/QZFrameworkObjects.h"
#include "base/config.h"
#include "media/audio/builtin_sounds.h"
#include "platform/sound_player.h"
#include "support/ScriptedTree.h"
#include "support/log_capture.h"
#include "support/scratch_dir.h"
#include "telephony/CQZDSPInterface.h"

namespace {

// Every connect and disconnect succeeds without doing anything. The frame timer leaves its mark in
// period, so a test can tell a running room (above 0) from a stopped one (0).
class StandInRoom : public QZAPI::CQZDSPInterface {
  public:
    bool HalfConnect(CQZDSPInterface*) override { return true; }
    bool HalfDisconnect(CQZDSPInterface*) override { return true; }
    bool DuplexConnect(CQZDSPInterface*) override { return true; }
    bool DuplexDisconnect(CQZDSPInterface*) override { return true; }
    bool StartFrameTimer(int32_t periodMs) override {
        period = periodMs;
        return true;
    }
    void StopFrameTimer() override { period = 0; }
    int32_t period = 0;
};

// Replaces just the hook that makes a conference room; the rest of the server's behaviour comes
// from ScriptedServer.
class RoomServer : public qztest::ScriptedServer {
  protected:
    QZAPI::CQZDSPInterface* CreateConferenceDSP() override { return new StandInRoom; }
};

// Takes over the server type alone, so that the engine runs on a RoomServer, and passes other
// types to the scripted tree. kObjects pairs this with the scripted tree's Destroy, which
// therefore also receives the RoomServer.
QZAPI::CQZObject* CreateObject(int32_t type) {
    if (type == QZAPI::QZ_OBJECT_SERVER)
        return new RoomServer;
    return qztest::ScriptedTreeObjects::Create(type);
}

const QZAPI::QZFrameworkObjects kObjects{CreateObject, qztest::ScriptedTreeObjects::Destroy};

class EnvCallTest : public ::testing::Test {
  protected:
    // The channel count, the object table and the config file name are set before Start, because
    // the engine builds its tree and reads its settings from them.
    void SetUp() override {
        qztest::ScriptedShape().channels = 2;
        QZAPI::SetFrameworkObjects(&kObjects);
        const std::string file = scratch.File("engine.ini");
        ASSERT_TRUE(qztest::WriteFileBytes(file, "qzsrv.net.port=0\nqzsrv.log.filename=" +
                                                     scratch.File("engine.log") + "\n"));
        QZAPI::SetConfigString("qzsrv.config.filename", file.c_str());
        ASSERT_TRUE(env.Start());
    }
    // The engine stops while kObjects is still registered, so its tree can be taken down through
    // the table that made it. After the conference test this is a second Stop.
    void TearDown() override {
        env.Stop();
        QZAPI::SetFrameworkObjects(nullptr);
    }
    // Nothing is checked for null here: the engine must be running and the channel must be 0 or 1.
    QZAPI::CQZCallControl& Call(int32_t channel) {
        return *QZAPI::GetServer()->GetChannel(channel)->GetCallControl();
    }

    // Declared before env, so it is destroyed after it and the directory with the ini and log
    // files outlives the environment.
    qztest::ScratchDir scratch;
    QZAPI::CQZAPIEnv env;
};

TEST_F(EnvCallTest, TheCallsSIPIdentity) {
    // The values go straight into the call object, so the queries below show that the environment
    // reads the live call and keeps no copy set through its own interface.
    Call(0).SetCallID("a84b4c76e66710@pc33.example.com");
    Call(0).SetFromTag("1928301774");
    Call(0).SetToTag("a6c85cf");
    EXPECT_EQ(env.GetChanCallID(0), "a84b4c76e66710@pc33.example.com");
    EXPECT_EQ(env.GetChanCallFromTag(0), "1928301774");
    EXPECT_EQ(env.GetChanCallToTag(0), "a6c85cf");
    EXPECT_EQ(env.GetChanCallID(1), "");
    // With two channels, 2 is the first index past the end and -1 lies below the range; both get
    // the neutral answer.
    for (int32_t none : {2, -1}) {
        EXPECT_EQ(env.GetChanCallID(none), "");
        EXPECT_EQ(env.GetChanCallToTag(none), "");
        EXPECT_EQ(env.GetChanAudioRecordFileName(none), "");
        EXPECT_FALSE(env.SetChanAudioLevel(none, 0.5f, 2.0f));
    }
    // The scripted channel has no audio control: nothing was recorded.
    EXPECT_EQ(env.GetChanAudioRecordFileName(0), "");
    // Levels are accepted for an existing channel even without an audio control, unlike the
    // missing channels above, which answer false.
    EXPECT_TRUE(env.SetChanAudioLevel(0, 0.5f, 2.0f));
}

TEST_F(EnvCallTest, ReservationAndTheLocalPorts) {
    EXPECT_TRUE(env.SetChanReserved(1, true));
    // The reservation shows in both views: the environment's channel state and the status of the
    // call itself.
    EXPECT_EQ(env.GetChanState(1), QZAPI::QZAPI_Channel::kReserved);
    EXPECT_EQ(Call(1).GetStatus(), QZAPI::QZ_CALL_RESERVED);
    EXPECT_FALSE(env.SetChanReserved(1, true)); // not idle any more
    EXPECT_TRUE(env.SetChanReserved(1, false));
    EXPECT_EQ(env.GetChanState(1), QZAPI::QZAPI_Channel::kIdle);
    EXPECT_FALSE(env.SetChanReserved(2, true));

    EXPECT_EQ(env.GetLocalSIPPort(), 5060);
    EXPECT_EQ(env.GetLocalRTPPort(), 28400);
    // The port is worked out from the setting at the time of the query, without a restart. An odd
    // start moves up to the next even port, 30001 to 30002, as RTP by convention takes the even
    // port of a pair.
    QZAPI::SetConfigString("qzsrv.sip.rtpstartrange", "30001");
    EXPECT_EQ(env.GetLocalRTPPort(), 30002);
    // Config strings are shared by the whole process, so the value that gave 28400 above is put
    // back for the tests that follow.
    QZAPI::SetConfigString("qzsrv.sip.rtpstartrange", "28400");
}

TEST_F(EnvCallTest, ExtraHeaderTextIsWholeHeaderLinesOnly) {
    struct Case {
        const char* name;
        std::string text;
        bool taken;
        std::string kept; // the call's text afterwards
    };
    // The name, colon and blank take 8 characters, and the 92 letters bring the line to 100.
    const std::string line = "X-Long: " + std::string(92, 'a'); // 100 characters
    std::string six;
    for (int i = 0; i < 6; ++i)
        six += line + "\n";
    // Five lines with four CRLF pairs between them make 5 * 100 + 4 * 2 = 508 characters, which
    // fits in 511. A sixth line would need 610, so it is dropped whole instead of being cut in the
    // middle.
    const std::string five = line + "\r\n" + line + "\r\n" + line + "\r\n" + line + "\r\n" + line;
    const std::vector<Case> cases = {
        {"one line", "X-Account: 42", true, "X-Account: 42"},
        {"line ends made CRLF, empty lines dropped", "X-A: 1\n\nX-B: 2\r\n\r\n", true,
         "X-A: 1\r\nX-B: 2"},
        {"a body after an empty line is refused", "X-A: 1\r\n\r\nv=0", false, "X-A: 1\r\nX-B: 2"},
        {"a name with a blank is refused", "Bad Name: x", false, "X-A: 1\r\nX-B: 2"},
        {"a lone CR inside is refused", "X-A: 1\rInjected: 2", false, "X-A: 1\r\nX-B: 2"},
        {"cut after the last whole line of 511", six, true, five},
        {"empty clears", "", true, ""},
    };
    // The rows share one call and depend on their order: a refused text leaves the call as the row
    // before left it, which is why three refusals in a row still expect the X-A and X-B lines.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(env.SetChanCallExtraSIPHeader(0, c.text), c.taken);
        EXPECT_EQ(std::string(Call(0).GetExtraHeaders()), c.kept);
    }
    EXPECT_FALSE(env.SetChanCallExtraSIPHeader(5, "X-A: 1"));
}

TEST_F(EnvCallTest, ConferenceHandlesAreIdsNeverReused) {
    QZAPI::CQZServer& server = *QZAPI::GetServer();
    const int32_t first = env.CreateConf();
    const int32_t second = env.CreateConf();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    // A handle and an index are different things: handles count from 1, while the index is the
    // room's present place in the server's list and can change.
    EXPECT_EQ(env.GetConfIndex(first), 0);
    EXPECT_EQ(env.GetConfIndex(second), 1);
    // The cast holds because RoomServer makes no other kind of room.
    auto* room = static_cast<StandInRoom*>(server.GetConferenceRoom(0));
    EXPECT_GT(room->period, 0); // a made room runs its frame timer
    EXPECT_TRUE(env.SetChanInConf(first, 1, 1));
    EXPECT_EQ(server.GetChannel(1)->GetConferenceRoom(), room);
    EXPECT_TRUE(env.SetChanInConf(first, 1, 0));

    // Destroyed: stopped and out of the list; the other room moves up.
    EXPECT_TRUE(env.DestroyConf(first));
    EXPECT_EQ(room->period, 0);
    EXPECT_EQ(env.GetConfIndex(first), -1);
    EXPECT_EQ(env.GetConfIndex(second), 0);
    EXPECT_EQ(server.GetConferenceRoomCount(), 1);
    EXPECT_FALSE(env.DestroyConf(first));
    // Handle 1 is free again but is not given out a second time, so a stale handle cannot come to
    // name a newer room.
    EXPECT_EQ(env.CreateConf(), 3);
    // Unknown handles name nothing.
    for (int32_t unknown : {0, -1, 12345}) {
        EXPECT_FALSE(env.DestroyConf(unknown));
        EXPECT_FALSE(env.SetChanInConf(unknown, 0, 1));
        EXPECT_EQ(env.GetConfIndex(unknown), -1);
    }
    // The engine stops: its rooms and their handles go.
    env.Stop();
    EXPECT_EQ(env.GetConfIndex(second), -1);
    // With the engine stopped no room can be made, and 0 reports that; it can't be mistaken for a
    // room, since handles start at 1.
    EXPECT_EQ(env.CreateConf(), 0);
}

// The power of one frequency in the samples (Goertzel).
double Power(const int16_t* samples, size_t count, double hz, double rate) {
    // The recurrence keeps two past states and needs one cosine for the whole run. The result is
    // not normalised and grows with the sample count and loudness, so compare results just for the
    // same samples and count.
    const double coefficient = 2.0 * std::cos(2.0 * M_PI * hz / rate);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const double s = samples[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

TEST(BuiltinSounds, ImagesHaveTheirFormatsAndTheKeyHasItsPair) {
    qzplat::SoundImage image;
    const std::vector<uint8_t>* five = QZAPI::KeyToneImage('5');
    ASSERT_NE(five, nullptr);
    ASSERT_TRUE(qzplat::parse_sound_image(five->data(), five->size(), &image));
    EXPECT_EQ(image.rate, 8000u);
    EXPECT_EQ(image.bits, 16);
    EXPECT_EQ(image.channels, 1);
    // 380 ms at 8000 samples a second and 2 bytes a sample is 6080 bytes: 2400 samples of tone
    // (300 ms) and 640 of silence (80 ms).
    EXPECT_EQ(image.bytes, 8000u * 2 * 380 / 1000);
    const auto* samples = reinterpret_cast<const int16_t*>(image.data);
    const size_t tone = 8000 * 300 / 1000;
    // Key 5 is the DTMF pair of 770 Hz for its row and 1336 Hz for its column. The loop below
    // takes other row and column frequencies and wants both tones 100 times stronger, which is 20
    // dB.
    const double row = Power(samples, tone, 770, 8000);
    const double column = Power(samples, tone, 1336, 8000);
    for (double other : {697.0, 852.0, 941.0, 1209.0, 1477.0}) {
        EXPECT_GT(row, 100 * Power(samples, tone, other, 8000)) << other;
        EXPECT_GT(column, 100 * Power(samples, tone, other, 8000)) << other;
    }
    for (size_t i = tone; i < image.bytes / 2; ++i)
        ASSERT_EQ(samples[i], 0) << "the last 80 ms are silence";
    // A is a DTMF key in the standard's fourth column, but it has no image here.
    EXPECT_EQ(QZAPI::KeyToneImage('A'), nullptr);
    EXPECT_NE(QZAPI::KeyToneImage('#'), nullptr);

    struct Format {
        QZAPI::BuiltinSound sound;
        uint32_t rate;
        uint16_t bits;
        double seconds;
    };
    for (const Format& f : {Format{QZAPI::BuiltinSound::kLocalRing, 16000, 8, 5.2},
                            Format{QZAPI::BuiltinSound::kRemoteRing, 16000, 8, 5.0},
                            Format{QZAPI::BuiltinSound::kBusy, 44100, 16, 2.1}}) {
        const std::vector<uint8_t>& bytes = QZAPI::BuiltinSoundImage(f.sound);
        ASSERT_TRUE(qzplat::parse_sound_image(bytes.data(), bytes.size(), &image));
        EXPECT_EQ(image.rate, f.rate);
        EXPECT_EQ(image.bits, f.bits);
        // Dividing by rate * bits / 8 gives seconds for one channel: the local ring has 16000
        // bytes a second, so 5.2 s is about 83200 bytes.
        EXPECT_NEAR(static_cast<double>(image.bytes) / (f.rate * f.bits / 8), f.seconds, 0.01);
    }
}

TEST(BuiltinSounds, PlayedOnTheSystemPlayer) {
    qzplat::MemorySoundPlayer player;
    // The system player is a process-wide pointer to this local object, so it is cleared below
    // before the object goes out of scope.
    qzplat::set_system_sound_player(&player);
    // This environment is never started; the sounds work without a server.
    QZAPI::CQZAPIEnv env;
    EXPECT_TRUE(env.PlayNumberTone('5'));
    // 0x100 | '#' is 0x123, whose low byte 0x23 is '#' again.
    EXPECT_TRUE(env.PlayNumberTone(0x100 | '#')); // only the low byte counts
    EXPECT_TRUE(env.PlayLocalRingSound());
    EXPECT_TRUE(env.PlayRemoteRingSound());
    EXPECT_TRUE(env.PlayBusySound());
    EXPECT_TRUE(env.PlayNumberTone('x')); // no key: stops the sound
    EXPECT_TRUE(env.StopSound());
    qzplat::set_system_sound_player(nullptr);
    const std::vector<qzplat::MemorySoundPlayer::Call> calls = player.calls();
    // Seven requests make seven player calls, because the unknown key 'x' also reaches the player,
    // as a stop.
    ASSERT_EQ(calls.size(), 7u);
    EXPECT_EQ(calls[0].image, *QZAPI::KeyToneImage('5'));
    EXPECT_FALSE(calls[0].loop);
    EXPECT_FALSE(calls[0].sync);
    EXPECT_EQ(calls[1].image, *QZAPI::KeyToneImage('#'));
    // Both ring sounds repeat until something stops them, while the busy sound and the key tones
    // play once.
    EXPECT_TRUE(calls[2].loop);
    EXPECT_EQ(calls[2].image, QZAPI::BuiltinSoundImage(QZAPI::BuiltinSound::kLocalRing));
    EXPECT_TRUE(calls[3].loop);
    EXPECT_FALSE(calls[4].loop);
    EXPECT_EQ(calls[4].image, QZAPI::BuiltinSoundImage(QZAPI::BuiltinSound::kBusy));
    EXPECT_TRUE(calls[5].stop);
    EXPECT_TRUE(calls[6].stop);
}

} // namespace
