// The probe and settings exports against made files and the simulated machine.
#include <sys/statvfs.h>

#include <filesystem>

#include "media_files.h"
#include "medialib/dshow_audio_source.h"
#include "medialib/dshow_video_source.h"
#include "medialib/kinetra_probes.h"
#include "medialib/library_state.h"
#include "platform/audio/pcm_output.h"
#include "platform/com/runtime.h"
#include "platform/dshow/catalogue.h"
#include "platform/dshow/guids.h"
#include "platform/dshow/maker_filters.h"
#include "platform/win32/module.h"
#include "platform/win32/paths.h"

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

// What a conversion needs, missing and then installed: the encoders by class or by name, the maker
// library of the file type beside the media library; the audio side is answered first.
TEST_F(KinetraProbeExports, CheckEncodersTellsWhichSideIsMissing) {
    namespace fs = std::filesystem;
    const std::string folder = mediaFolder() + "/encoders";
    fs::create_directories(folder);
    fs::copy_file(KV_SPECTREL_MODULE, folder + "/Anchor.so", fs::copy_options::overwrite_existing);
    HMODULE anchor =
        platform::win32::LoadLibraryW(platform::win32::exposeLinuxPath(folder + "/Anchor.so").c_str());
    ASSERT_NE(anchor, nullptr);
    LibraryState& s = libraryState();
    const HMODULE self = s.ModuleInstance;
    s.ModuleInstance = anchor;
    struct Case {
        int type;
        const char16_t *audio, *video;
        int missing, installed;
    } cases[] = {
        {8, u"Lumora MP3 Encoder", nullptr, -11, 0},
        {8, u"Lumora MPEG2Audio Encoder", u"Some Codec", -11, 0},
        {8, nullptr, u"Lumora MPEG-4 Codec", -12, 0},
        {8, nullptr, u"DivX? 5.2.1 Codec", -12, 0},
        {8, u"Other Encoder", u"Other Codec", 0, 0},  // names not checked
        {1, nullptr, nullptr, -11, 0},                // Sonquill
        {15, nullptr, nullptr, -12, 0},               // Fendrak
        {10, nullptr, nullptr, -12, 0},               // Plimsor
        {15, u"Lumora MP3 Encoder", u"Lumora MPEG-4 Codec", -11, 0},
        {1, nullptr, u"Lumora MPEG-4 Codec", -11, 0},
    };
    // The maker's save filters are installed by default: a machine without them is this case.
    const CLSID makerFilters[] = {platform::dshow::CLSID_LumoraMpaEncoder,
                                  platform::dshow::CLSID_LumoraMp3Encoder,
                                  platform::dshow::CLSID_LumoraMpeg4Codec};
    for (const CLSID& c : makerFilters) platform::dshow::setFilterInstalled(c, false);
    for (const Case& c : cases) EXPECT_EQ(CheckEncoders(c.type, c.audio, c.video), c.missing) << c.type;
    // Installed: the classes create, a DivX codec of another version is in the category, and the
    // libraries are in the library's folder.
    for (const CLSID& c : makerFilters) platform::dshow::setFilterInstalled(c, true);
    platform::dshow::addCategoryDevice(platform::dshow::CLSID_VideoCompressorCategory,
                                       {u"DivX Pro 6.0 Codec", GUID_NULL});
    for (const char* lib : {"Sonquill.so", "Fendrak.so", "Plimsor.so"})
        fs::copy_file(KV_SPECTREL_MODULE, folder + "/" + lib, fs::copy_options::overwrite_existing);
    for (const Case& c : cases) EXPECT_EQ(CheckEncoders(c.type, c.audio, c.video), c.installed) << c.type;
    // Without a folder to look in, the libraries count as missing.
    s.ModuleInstance = nullptr;
    EXPECT_EQ(CheckEncoders(1, nullptr, nullptr), -11);
    EXPECT_EQ(CheckEncoders(10, nullptr, nullptr), -12);
    s.ModuleInstance = self;
    platform::win32::FreeLibrary(anchor);
    platform::dshow::resetCatalogue();
}

// Free space of the volume, in KiB and counted in 64 bits, from the root of the absolute path.
TEST_F(KinetraProbeExports, FreeDiskSpaceIsTheVolumesInKib) {
    struct statvfs vfs {};
    ASSERT_EQ(statvfs(mediaFolder().c_str(), &vfs), 0);
    const double want = double(vfs.f_bavail) * double(vfs.f_frsize) / 1024.0;
    for (const char16_t* path : {u"M:\\", u"M:\\no\\such\\file.avi", u"M:\\a\\..\\b.mpg"}) {
        const int kb = GetFreeDiskSpaceKB(path);
        ASSERT_GT(kb, 0);
        // Other programs write to the same disk meanwhile: a unit error (bytes, blocks) is far larger.
        EXPECT_NEAR(double(kb), std::min(want, 2147483647.0), 1024.0 * 1024.0);
    }
    EXPECT_EQ(GetFreeDiskSpaceKB(nullptr), -1);
    EXPECT_EQ(GetFreeDiskSpaceKB(u""), -1);
    EXPECT_EQ(GetFreeDiskSpaceKB(u"Q:\\x.avi"), -1);  // no such drive
}

}  // namespace
}  // namespace medialib::test
