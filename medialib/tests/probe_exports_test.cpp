// The probe and settings exports against made files and the simulated machine.
#include "media_files.h"
#include "medialib/dshow_audio_source.h"
#include "medialib/dshow_video_source.h"
#include "medialib/kinetra_probes.h"
#include "platform/audio/pcm_output.h"

namespace medialib::test {
namespace {

class KinetraProbeExports : public SourceTest {};

TEST_F(KinetraProbeExports, FileProbesAnswerAsDocumented) {
    ASSERT_FALSE(makeMedia("probe.wav", sine(0.5) + "-c:a pcm_s16le").empty());
    ASSERT_FALSE(makeMedia("probe.mp3", sine(1.0, 44100) + "-c:a libmp3lame -b:a 128k").empty());
    ASSERT_FALSE(makeMedia("probe.mpg", testsrc(1.0) + "-c:v mpeg2video -f vob").empty());
    const std::u16string longPath = u"M:\\" + std::u16string(254, u'a');  // 257 characters
    unsigned long type = 99;
    // MP4 in capitals: type 4 without the file being read (it does not exist).
    EXPECT_EQ(KtrGetMPEGType(u"M:\\absent.MP4", &type), 1);
    EXPECT_EQ(type, 4u);
    EXPECT_EQ(KtrGetMPEGType(onDriveM("probe.mpg").c_str(), &type), 1);
    EXPECT_EQ(type, 2u);
    EXPECT_EQ(KtrGetMPEGType(onDriveM("probe.wav").c_str(), &type), 0);
    EXPECT_EQ(KtrGetMPEGType(onDriveM("probe.mpg").c_str(), nullptr), 0);
    EXPECT_EQ(KtrGetMPEGType(longPath.c_str(), &type), 0);
    // Audio kinds.
    EXPECT_EQ(KtrGetAudioType(onDriveM("probe.wav").c_str()), 0);
    EXPECT_EQ(KtrGetAudioType(u""), -1);
    EXPECT_EQ(KtrGetAudioType(longPath.c_str()), -1);
    // MP3 details: 0 on success, 1 on failure (a WAV file, a null record).
    MpegAudioInfo info{};
    EXPECT_EQ(KtrGetMP3Info(onDriveM("probe.mp3").c_str(), &info), 0);
    EXPECT_EQ(info.sampleRate, 44100);
    EXPECT_EQ(info.bitRate, 128);
    EXPECT_EQ(info.layer, 1);
    EXPECT_EQ(KtrGetMP3Info(onDriveM("probe.wav").c_str(), &info), 1);
    EXPECT_EQ(KtrGetMP3Info(onDriveM("probe.mp3").c_str(), nullptr), 1);
    EXPECT_EQ(KtrIsSoundVBR(onDriveM("probe.mp3").c_str()), 0);
    EXPECT_EQ(KtrIsMovSupportedInNonNT(u""), -1);
    EXPECT_EQ(KtrIsMovSupportedInNonNT(u"M:\\a.mov"), 0);
}

TEST_F(KinetraProbeExports, SettingsAndWindowsMediaReading) {
    unsigned char* data = reinterpret_cast<unsigned char*>(1);
    unsigned long size = 7;
    // Before an output format is set nothing is delivered.
    KtrSetAudioFormat(nullptr);
    EXPECT_EQ(KtrLocateWMAAudioBuffer(0, 1000, &data, &size), 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
    platform::dshow::WAVEFORMATEX wf{1, 2, 44100, 176400, 4, 16, 22};
    KtrSetAudioFormat(&wf);
    ASSERT_NE(AudioFormatOverride(), nullptr);
    EXPECT_EQ(AudioFormatOverride()->nSamplesPerSec, 44100u);
    EXPECT_EQ(AudioFormatOverride()->cbSize, 0);
    EXPECT_EQ(KtrLocateWMAAudioBuffer(500, 100, &data, &size), 0);
    KtrSetAudioFormat(nullptr);
    EXPECT_EQ(AudioFormatOverride(), nullptr);
    // No Windows Media Player 9 here: the fast setting stays off and opens nothing.
    EXPECT_EQ(KtrSetWMFFastFB(1), 0);
    EXPECT_EQ(WmfFastFB(), 0);
    EXPECT_EQ(KtrOpenWMFFile(u"M:\\clip.wmv"), 0);
    EXPECT_EQ(KtrWMFPaint(), 1);
    KtrSetUnSeekableWMFFlag(1);
    EXPECT_EQ(UnseekableWmfAllowed(), 1);
    KtrSetUnSeekableWMFFlag(0);
    // The writer path must name a readable file.
    ASSERT_FALSE(makeMedia("writer.wav", sine(0.1) + "-c:a pcm_s16le").empty());
    EXPECT_EQ(KtrSetAFSWriterFullPath(u"M:\\missing.dll"), 0);
    EXPECT_EQ(KtrSetAFSWriterFullPath(onDriveM("writer.wav").c_str()), 1);
    EXPECT_EQ(std::u16string(WmWriterPath()), onDriveM("writer.wav"));
    int major = 5, minor = 5;
    EXPECT_EQ(KtrGetQuickTimeVersionNO(&major, nullptr), 0);
    EXPECT_EQ(major, 0);
    unsigned long v = 0;
    EXPECT_EQ(KtrGetWMPVersion(nullptr), 0);
    EXPECT_EQ(KtrGetDXVersion(nullptr), 0);
    EXPECT_EQ(KtrGetWMPVersion(&v), 1);
    EXPECT_EQ(KtrCheckQT4FullInstalled(), 0);
    (void)minor;
}

TEST_F(KinetraProbeExports, SoundTestTellsTheDeviceState) {
    namespace audio = platform::audio;
    audio::setOutput(audio::OutputKind::Null);
    EXPECT_EQ(KtrDSoundTest(), 1);
    audio::setDeviceAllocated(true);
    EXPECT_EQ(KtrDSoundTest(), 0);
    audio::setDeviceAllocated(false);
    audio::setDevicePresent(false);
    EXPECT_EQ(KtrDSoundTest(), -1);
    audio::setDevicePresent(true);
    audio::setOutput(audio::OutputKind::Default);
}

}  // namespace
}  // namespace medialib::test
