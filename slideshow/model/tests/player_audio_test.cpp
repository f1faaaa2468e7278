// Audio clips: CSimpleAudio's start positions and volumes, and the player's entries as the audio time
// moves (overlapping tracks, a missing file, no sound device, pause and resume). Sound goes to a null sink.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/audio/pcm_output.h"
#include "platform/com/runtime.h"
#include "platform/dshow/audio_sink.h"
#include "platform/dshow/catalogue.h"
#include "platform/dshow/guids.h"
#include "platform/dshow/interfaces.h"
#include "platform/win32/paths.h"
#include "player_playback_fixture.h"
#include "slideshow/model/audio_track.h"
#include "slideshow/model/player/simple_audio.h"
#include "testing/media.h"
#include "testing/temp_folder.h"

namespace {

using namespace SLIDESHOW;
using namespace player_test;
namespace ds = platform::dshow;

// Makes short sine clips with ffmpeg and checks sound on two levels: single CSimpleAudio objects
// opened on a file, then the player's audio entries, looked up at times the test chooses. SetUp
// has the media classes, COM and the null sink factory in place before a test opens a stream, and
// TearDown resets the factory and the device flag, which outlive a test. Both entry tests play the
// timeline from line(). graphVolume and state look behind the wrapper, at the filter graph and the
// stream.
class AudioTest : public PlaybackTest {
  protected:
    void SetUp() override {
        if (!kv::testing::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed";
        PlaybackTest::SetUp();
        ds::InstallMediaClasses();
        platform::com::CoInitialize(nullptr);
        ds::setAudioSinkFactory([] { return std::make_unique<ds::NullAudioSink>(); });
        mp3 = kv::testing::MakeMedia(folder / "tone.mp3", kv::testing::Sine(3) + " -c:a libmp3lame -b:a 64k");
        shortMp3 = kv::testing::MakeMedia(folder / "short.mp3", kv::testing::Sine(0.8) + " -c:a libmp3lame");
        wav = kv::testing::MakeMedia(folder / "tone.wav", kv::testing::Sine(3) + " -c:a pcm_s16le");
        // An empty path means that a clip could not be made; a fatal failure here keeps the test
        // body from running without its files.
        ASSERT_FALSE(mp3.empty() || shortMp3.empty() || wav.empty());
    }
    void TearDown() override {
        PlaybackTest::TearDown();
        platform::com::CoUninitialize();
        ds::setAudioSinkFactory(nullptr);
        platform::audio::setDevicePresent(true);
    }
    static std::u16string win(const std::string& path) { return platform::win32::exposeLinuxPath(path); }
    // Needs an opened audio. The value is read back from the graph, so it shows what SetVolume
    // really set. It starts at 1, outside the range of -10000 to 0, so a get_Volume that wrote
    // nothing would fail the comparison. Both interfaces come with a reference and are released
    // here.
    static long graphVolume(CSimpleAudio& audio) {
        ds::IGraphBuilder* graph = nullptr;
        audio.pStream->GetFilterGraph(&graph);
        ds::IBasicAudio* basic = nullptr;
        graph->QueryInterface(ds::IID_IBasicAudio, reinterpret_cast<void**>(&basic));
        LONG volume = 1;
        basic->get_Volume(&volume);
        basic->Release();
        graph->Release();
        return volume;
    }
    static ds::STREAM_STATE state(CSimpleAudio* audio) {
        ds::STREAM_STATE s = ds::STREAMSTATE_STOP;
        audio->pStream->GetState(&s);
        return s;
    }
    // Video: one blank clip of 6 s. Audio: track 0 the MP3 at 0..3000 and a missing file at 4000..5000,
    // track 1 the WAV at 1000..4000.
    CSLWTimeLine* line() {
        // The blank clip outlasts the last sound, which ends at 5000, so a lookup at 4500 still
        // falls inside the line.
        CSLWTimeLine* t = MakeTimeLine({{0, 6000, {}}});
        auto add = [](CSLWTLAudioTrack* track, DWORD start, DWORD end, const std::u16string& file) {
            auto* clip = new CSLWTLAudioClip;
            clip->PutdwStartTime(start);
            clip->PutdwEndTime(end);
            clip->PutwVolume(100);
            clip->PutszAudioFile(file.c_str());
            track->AddAudioClip(clip);
        };
        auto* a = new CSLWTLAudioTrack;
        add(a, 0, 3000, win(mp3));
        add(a, 4000, 5000, win(folder / "missing.mp3"));
        auto* b = new CSLWTLAudioTrack;
        add(b, 1000, 4000, win(wav));
        t->AddAudioTrack(a);
        t->AddAudioTrack(b);
        return t;
    }

    kv::testing::TempFolder folder{"slide-audio"};
    std::string mp3, shortMp3, wav;
};

TEST_F(AudioTest, StartPositionsAndVolumes) {
    // Both numbers are in units of 100 ns. The half second is a floor and not an offset: a seek of
    // the MP3 to 3'000'000 lands on 5'000'000, but one to 12'000'000 stays there and does not
    // become 17'000'000.
    struct Row {
        const std::string* file;
        int64_t seek, position;
    };
    const Row rows[] = {
        {&mp3, 0, 5'000'000},  // compressed sound longer than 1 s skips its first half second
        {&mp3, 3'000'000, 5'000'000}, {&mp3, 12'000'000, 12'000'000}, {&shortMp3, 0, 0}, {&wav, 0, 0},
        {&wav, 3'000'000, 3'000'000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(*row.file + " at " + std::to_string(row.seek));
        CSimpleAudio audio(win(*row.file).c_str());
        ASSERT_TRUE(audio.Open());
        // The WAV rows expect 1 as well, so the flag does not tell compressed sound from PCM.
        EXPECT_EQ(audio.bMpegPath, 1);
        audio.Seek(row.seek);
        EXPECT_EQ(audio.GetPosition(), row.position);
    }
    struct Volume {
        uint16_t volume;
        long hundredths;
    };
    // The scale is not one straight line: 10 still gives -4500 and 11 already -1800. Values above
    // 100 count as full volume, so 300 gives 0.
    const Volume volumes[] = {{0, -10000}, {1, -5000}, {10, -4500}, {11, -1800},
                              {50, -1000}, {100, 0},   {300, 0}};
    CSimpleAudio audio(win(mp3).c_str());
    ASSERT_TRUE(audio.Open());
    for (const Volume& v : volumes) {
        EXPECT_EQ(CSimpleAudio::VolumeOf(v.volume), v.hundredths) << v.volume;
        EXPECT_TRUE(audio.SetVolume(v.volume));
        EXPECT_EQ(graphVolume(audio), v.hundredths) << v.volume;
    }
    // Without a stream every operation refuses.
    CSimpleAudio none(u"");
    EXPECT_FALSE(none.Open());
    // The answer -1 cannot be taken for a real position, as 0 is what a WAV at its start returns.
    EXPECT_EQ(none.GetPosition(), -1);
    EXPECT_FALSE(none.Seek(0));
    EXPECT_FALSE(none.Pause(true));
    EXPECT_FALSE(none.SetVolume(50));
}

TEST_F(AudioTest, EntriesFollowTheAudioTime) {
    make(line(), nullptr);
    ASSERT_TRUE(peer->soundValid());
    // Taken before the first lookup, to show later that the missing file did not change the
    // length.
    const DWORD length = peer->duration();
    peer->setState(SlideShowPlaying);
    EXPECT_EQ(peer->getAudios(0), 1);
    ASSERT_EQ(peer->audioEntries(), 1);
    // The same number as for entry 1 below, for another reason: here it is the MP3's skipped
    // start, there 1500 - 1000 = 500 ms.
    EXPECT_EQ(peer->audioEntry(0).pStream->GetPosition(), 5'000'000);
    EXPECT_EQ(state(peer->audioEntry(0).pStream), ds::STREAMSTATE_RUN);
    // Overlapping clips of two tracks sound together.
    EXPECT_EQ(peer->getAudios(1500), 2);
    ASSERT_EQ(peer->audioEntries(), 2);
    EXPECT_EQ(peer->audioEntry(1).pStream->GetPosition(), 5'000'000);  // the WAV 500 ms into its clip
    // Pausing stops every entry; resuming runs them from where they stood.
    const int64_t before = peer->audioEntry(1).pStream->GetPosition();
    peer->pauseAudios(true);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(state(peer->audioEntry(i).pStream), ds::STREAMSTATE_STOP);
    peer->pauseAudios(false);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(state(peer->audioEntry(i).pStream), ds::STREAMSTATE_RUN);
    // Not an exact match, because the stream runs again and may have moved on since the resume.
    EXPECT_GE(peer->audioEntry(1).pStream->GetPosition(), before);
    // The MP3's clip has ended: its entry goes.
    EXPECT_EQ(peer->getAudios(3500), 1);
    ASSERT_EQ(peer->audioEntries(), 1);
    // A missing file is silent and the line keeps its length.
    EXPECT_EQ(peer->getAudios(4500), 1);
    // The lookup above still returned 1, so its result is no count of the clips that sound. The
    // WAV ended at 4000.
    EXPECT_EQ(peer->audioEntries(), 0);
    EXPECT_EQ(peer->totalLength(), length);
    // A jump rebuilds the entries.
    EXPECT_EQ(peer->locateAudios(2000), 2);
    // The list was empty before the jump, so both entries are new; 2000 lies in the MP3's clip and
    // in the WAV's.
    EXPECT_EQ(peer->audioEntries(), 2);
}

TEST_F(AudioTest, NoSoundDeviceStartsNoEntry) {
    // Set before the player is made, so that it meets no device from the start.
    platform::audio::setDevicePresent(false);
    make(line(), nullptr);
    EXPECT_FALSE(peer->soundValid());
    peer->duration();
    peer->setState(SlideShowPlaying);
    // With a device, the same line gives 2 at this time.
    EXPECT_EQ(peer->getAudios(1500), 0);
    EXPECT_EQ(peer->audioEntries(), 0);
}

}  // namespace
