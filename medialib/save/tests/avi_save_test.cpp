// The AVI save back end through the save API (files read back with ffprobe and ffmpeg), the compressor
// lists, the settings records of the save graphs' filters and the registry and server helpers.
#include <sys/mount.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "medialib/codec_lists.h"
#include "medialib/com_server_helpers.h"
#include "medialib/factory_calls.h"
#include "medialib/graph_helpers.h"
#include "medialib/save/save_graph_inserts.h"
#include "medialib/surface_helpers.h"
#include "platform/com/runtime.h"
#include "platform/dshow/catalogue.h"
#include "platform/dshow/compressor_table.h"
#include "platform/dshow/maker_filters.h"
#include "save_fixture.h"

namespace medialib::test {
namespace {

namespace dshow = platform::dshow;
using platform::dshow::WAVEFORMATEX;

// Runs short saves through the API and checks them from outside, then calls the helpers behind the
// save graphs directly. aviRecord() fixes the target, compressors and lengths, save() answers each
// requirement with picture(n) or a tone, and the tests decode the file and compare it with the
// same picture(n) or the collected sound. The filter catalogue and the compressor lists are shared
// by the whole process, so the fixture resets both around each test, and lists already built are
// freed before a test asks for them anew.
constexpr int kW = 96, kH = 64, kFrames = 10;

// Picture n: a smooth gradient that moves with n (BGR bytes top-down).
std::vector<uint8_t> picture(int n) {
    std::vector<uint8_t> p(size_t{kW} * kH * 3);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint8_t* q = &p[(size_t(y) * kW + x) * 3];
            // Over the ten pictures no channel passes 255: blue ends at 190 + 36 = 226, green at
            // 189, red at 96 + 54 = 150. A larger size or count could wrap and put hard edges into
            // the gradient, which would cost decibels.
            q[0] = static_cast<uint8_t>(x * 2 + n * 4);
            q[1] = static_cast<uint8_t>(y * 3);
            q[2] = static_cast<uint8_t>(96 + n * 6);
        }
    return p;
}

platform::ddraw::IDirectDrawSurface* surfaceOf(const std::vector<uint8_t>& bgr) {
    auto* s = CreateSurface(kW, kH, 24, 1);
    if (!s) return nullptr;
    platform::ddraw::DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    s->Lock(nullptr, &d, platform::ddraw::DDLOCK_WAIT, nullptr);
    // Row by row, because the surface's pitch can be wider than the 288 bytes of a picture row.
    for (int y = 0; y < kH; ++y)
        std::memcpy(static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch, &bgr[size_t(y) * kW * 3],
                    size_t{kW} * 3);
    s->Unlock(nullptr);
    return s;
}

// Adds the saving helper to the fixture and keeps tests apart: added compressors and built lists
// would otherwise carry over into the next test.
class AviSave : public SaveTest {
  protected:
    void SetUp() override {
        SaveTest::SetUp();
        dshow::resetCatalogue();
        FreeCompressorLists();
    }
    void TearDown() override {
        dshow::resetCatalogue();
        FreeCompressorLists();
        SaveTest::TearDown();
    }
    // Saves kFrames pictures (and 16-bit stereo 44.1 kHz sound when audioMs) following the requirement.
    int save(tagSAVEASSTRUCT r, std::vector<uint8_t>* pushedPcm = nullptr) {
        // -1 tells a refused start from the 0 of a save that fails at its end.
        void* h = KtrSaveStart(&r);
        if (!h) return -1;
        int frame = 0;
        size_t sample = 0;
        // Bounds the loop, so a save that does not come to SAVE_DONE ends here after 1000 requests
        // instead of hanging the test.
        for (int guard = 0; guard < 1000; ++guard) {
            const int want = KtrSaveGetRequirement(h);
            if (want == SAVE_DONE) break;
            if (want == SAVE_WANTS_VIDEO) {
                auto* s = surfaceOf(picture(frame++));
                EXPECT_EQ(KtrSaveUpdateVideo(h, s, 1), 1);
                s->Release();
            } else {
                // 4,000 then 8,000 bytes: the second block grows the sample's buffer.
                const size_t bytes = sample == 0 ? 4000 : 8000;
                std::vector<BYTE> block(bytes);
                // sample counts single 16-bit values over the whole save, so sample / 2 is the
                // same for left and right and the sine runs on across blocks.
                for (size_t i = 0; i + 1 < bytes; i += 2, ++sample) {
                    const auto v = static_cast<int16_t>(6000 * std::sin(double(sample / 2) * 0.07));
                    block[i] = static_cast<BYTE>(v);
                    block[i + 1] = static_cast<BYTE>(v >> 8);
                }
                if (pushedPcm) pushedPcm->insert(pushedPcm->end(), block.begin(), block.end());
                KtrSaveUpdateAudio(h, block.data(), static_cast<unsigned long>(bytes));
            }
        }
        return KtrSaveEnd(h, 0);
    }
};

// Builds the record for an AVI save (kind 8) of ten pictures at 10 a second, thus 1000 ms. The
// names are copied with their terminator into fixed arrays and have to fit; audioMs of 0 asks for
// no sound.
tagSAVEASSTRUCT aviRecord(const std::u16string& path, const char16_t* video, const char16_t* audio,
                          DWORD audioMs) {
    tagSAVEASSTRUCT r = saveRecord(path, 8, kFrames * 100, audioMs, 10.0, kW, kH);
    std::u16string v(video), a(audio);
    std::memcpy(r.szVideoCompressor, v.c_str(), (v.size() + 1) * 2);
    std::memcpy(r.szAudioCompressor, a.c_str(), (a.size() + 1) * 2);
    r.wQuality = 100;
    return r;
}

// Saves the same ten pictures with each compressor and compares codec, tag, size, count and
// likeness. An empty or unknown name is no failure: the pictures go in uncompressed and have to
// come back exactly.
TEST_F(AviSave, VideoCompressorsGiveTheirCodecAndThePictures) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed";
    // An empty tag is not checked; minDb of 99 asks for equal pictures, a lower one is a floor for
    // the loss.
    struct Case {
        const char16_t* name;
        const char* codec;
        const char* tag;
        double minDb;
    } cases[] = {
        {u"", "rawvideo", "", 99.0},
        {u"No Such Compressor", "rawvideo", "", 99.0},
        {u"MJPEG Compressor", "mjpeg", "MJPG", 30.0},
        {u"Video 1 Compressor", "msvideo1", "MSVC", 25.0},
        {u"MPEG-4 Video Codec V2", "msmpeg4v2", "MP42", 30.0},
        {u"MPEG-4 Video Codec V3", "msmpeg4v3", "MP43", 30.0},
        {u"Cinepak Codec", "cinepak", "cvid", 25.0},
        {u"Intel IYUV Codec", "rawvideo", "IYUV", 30.0},  // not listed, but installed
        {u"Lumora MPEG4 Encoder", "mpeg4", "FMP4", 30.0},
        {u"Lumora MPEG-4 Codec", "mpeg4", "FMP4", 30.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::base::toUtf8(c.name));
        // The distance from the start of the table is the case's index, so each case gets its own
        // file: v0.avi, v1.avi and so on.
        const std::string file = "v" + std::to_string(&c - cases) + ".avi";
        tagSAVEASSTRUCT r = aviRecord(onC(file), c.name, u"", 0);
        r.wQuality = 0;  // the maker's filters then choose their own quantiser or bit rate
        ASSERT_EQ(save(r), 1);
        const std::string path = linuxC(file);
        const std::string info =
            ffprobeEntries(path, "stream=codec_name,codec_tag_string,width,height,nb_frames");
        EXPECT_NE(info.find(std::string("codec_name=") + c.codec), std::string::npos) << info;
        if (*c.tag) {
            EXPECT_NE(info.find(std::string("codec_tag_string=") + c.tag), std::string::npos) << info;
        }
        EXPECT_NE(info.find("width=96"), std::string::npos) << info;
        EXPECT_NE(info.find("height=64"), std::string::npos) << info;
        EXPECT_NE(info.find("nb_frames=10"), std::string::npos) << info;
        auto frames = referenceFrames(path, kW, kH);
        ASSERT_EQ(frames.size(), size_t{kFrames});
        // The first and the last picture differ by 36 in blue and 54 in red. Taking one for the
        // other would give about 17 dB, below the lowest floor in the table, so a mixed-up order
        // shows.
        for (int n : {0, kFrames - 1}) {
            const double db = psnr(frames[size_t(n)].bgr, picture(n));
            if (c.minDb >= 99)
                EXPECT_EQ(db, 99.0) << n;
            else
                EXPECT_GE(db, c.minDb) << n;
        }
    }
}

TEST_F(AviSave, AudioCompressorsAndAnEmptyOne) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed";
    struct Case {
        const char16_t* name;
        const char* codec;  // "" : no audio stream
    } cases[] = {{u"PCM", "pcm_s16le"},
                 {u"ADPCM", "adpcm_ms"},
                 {u"CCITT u-Law", "pcm_mulaw"},
                 {u"MPEG Layer-3", "mp3"},
                 {u"Lumora MP3 Encoder", "mp3"},
                 {u"Lumora MPEG2Audio Encoder", "mp2"},
                 {u"", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::base::toUtf8(c.name));
        const std::string file = "a" + std::to_string(&c - cases) + ".avi";
        tagSAVEASSTRUCT r = aviRecord(onC(file), u"", c.name, 1000);
        r.dwParam1 = 128;
        std::vector<uint8_t> pcm;
        ASSERT_EQ(save(r, &pcm), 1);
        const std::string path = linuxC(file);
        const std::string info = ffprobeEntries(path, "stream=codec_type,codec_name,sample_rate,channels");
        // The record asks for a second of sound but names no compressor: the save still ends with
        // 1, the file has no audio stream and there is nothing more to check.
        if (!*c.codec) {
            EXPECT_EQ(info.find("codec_type=audio"), std::string::npos) << info;
            continue;
        }
        EXPECT_NE(info.find(std::string("codec_name=") + c.codec), std::string::npos) << info;
        EXPECT_NE(info.find("sample_rate=44100"), std::string::npos) << info;
        EXPECT_NE(info.find("channels=2"), std::string::npos) << info;
        // Just PCM can be compared byte by byte; the other codecs change the samples.
        if (std::string(c.codec) == "pcm_s16le") {
            const std::vector<uint8_t> back = referencePcm(path);
            // The file may hold less than was pushed, but at least half has to come back, so the
            // comparison of the common length cannot pass on next to nothing.
            ASSERT_GE(back.size(), pcm.size() / 2);
            EXPECT_TRUE(std::equal(back.begin(), back.begin() + ptrdiff_t(std::min(back.size(), pcm.size())),
                                   pcm.begin()));
        }
    }
}

TEST_F(AviSave, DvWithoutAudioFailsAtStart) {
    tagSAVEASSTRUCT r = aviRecord(onC("dv.avi"), u"", u"", 0);
    // wSubType 1 asks for DV. The record is built anew for the second try, so the subtype has to
    // be set again.
    r.wSubType = 1;
    EXPECT_EQ(KtrSaveStart(&r), nullptr);
    r = aviRecord(onC("dv.avi"), u"", u"", 1000);  // audio length but no compressor name: no audio stream
    r.wSubType = 1;
    EXPECT_EQ(KtrSaveStart(&r), nullptr);
    EXPECT_EQ(filesOnC().size(), 0u);
}

// The rate picks the system: 25 a second gives 576 lines and 29.97 gives 480, both 720 wide,
// although the pushed pictures are 96 x 64.
TEST_F(AviSave, DvIsOneInterleavedStreamOfPalOrNtsc) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed";
    struct Case {
        double rate;
        int height;
        const char* frameRate;
    } cases[] = {{25.0, 576, "25/1"}, {29.97, 480, "30000/1001"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        const std::string file = "dv" + std::to_string(c.height) + ".avi";
        tagSAVEASSTRUCT r = aviRecord(onC(file), u"", u"PCM", 1000);
        r.wSubType = 1;
        r.dFrameRate = c.rate;
        r.dwVideoLength = 1000;
        // 48 kHz stereo of 16 bits: 2 x 2 = 4 bytes a frame and 4 x 48000 = 192000 bytes a second.
        r.wfxAudio = WAVEFORMATEX{platform::dshow::WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
        std::vector<uint8_t> pcm;
        ASSERT_EQ(save(r, &pcm), 1);
        const std::string path = linuxC(file);
        const std::vector<uint8_t> bytes = fileBytes(path);
        ASSERT_GT(bytes.size(), 300u);
        // One stream: 'iavs' with handler 'dvsd'.
        const std::string head(bytes.begin(), bytes.begin() + 300);
        EXPECT_NE(head.find("iavsdvsd"), std::string::npos);
        // A separate video stream would announce itself as vids, so its absence shows that picture
        // and sound share the one stream.
        EXPECT_EQ(head.find("vids"), std::string::npos);
        EXPECT_EQ(le32(bytes, 0x38), 1u);  // avih: one stream
        const std::string info =
            ffprobeEntries(path, "stream=codec_name,width,height,r_frame_rate,sample_rate");
        EXPECT_NE(info.find("codec_name=dvvideo"), std::string::npos) << info;
        EXPECT_NE(info.find("width=720"), std::string::npos) << info;
        EXPECT_NE(info.find("height=" + std::to_string(c.height)), std::string::npos) << info;
        EXPECT_NE(info.find(std::string("r_frame_rate=") + c.frameRate), std::string::npos) << info;
        EXPECT_NE(info.find("sample_rate=48000"), std::string::npos) << info;
        // The sound as pushed (DV keeps 16-bit samples exactly).
        const std::vector<uint8_t> back = referencePcm(path);
        // At 192000 bytes a second this is a quarter of a second, enough that the comparison of
        // the common length says something.
        ASSERT_GT(back.size(), 48000u);
        const size_t n = std::min(back.size(), pcm.size());
        EXPECT_TRUE(std::equal(back.begin(), back.begin() + ptrdiff_t(n), pcm.begin()));
        // The library's own DV reader knows the file.
        EXPECT_EQ(IsDvFile(platform::base::toUtf16(path).c_str(), nullptr), 1);
    }
}

// A full disk: the save into a 64 KiB file system ends with 0 and leaves no file. The child runs this
// test binary again in a user and mount namespace of its own, where it mounts the small file system.
TEST_F(AviSave, AFullDiskFailsTheEnd) {
    // The variable marks the child. Without the return at the end of this branch the child would
    // start a child of its own, and so on.
    if (const char* child = std::getenv("KV_FULL_DISK_CHILD"); child && *child) {
        const std::string dir = linuxC("full");
        std::filesystem::create_directories(dir);
        ASSERT_EQ(mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
        // One second of sound is 176400 bytes and ten raw pictures are 184320, so 64 KiB run out
        // long before the end.
        tagSAVEASSTRUCT r = aviRecord(onC("full\\x.avi"), u"", u"PCM", 1000);
        EXPECT_EQ(save(r), 0);
        // The part file has to be gone too, not just the target.
        EXPECT_TRUE(std::filesystem::is_empty(dir));
        umount(dir.c_str());
        return;
    }
    // Tries the same kind of namespaces first: where the system forbids them the test is skipped,
    // not failed.
    if (std::system("unshare -rm true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no user namespaces here";
    // Resolved here, since inside the shell command /proc/self/exe would name another program.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The filter limits the child to this one test, and its exit status carries the result back: a
    // failed check there makes it non-zero.
    const int rc = std::system(("KV_FULL_DISK_CHILD=1 unshare -rm '" + self +
                                "' --gtest_filter=AviSave.AFullDiskFailsTheEnd >/dev/null 2>&1")
                                   .c_str());
    EXPECT_EQ(rc, 0);
}

// The pin helpers over a built save graph: the compressors' pins, their kinds and peers.
TEST_F(AviSave, PinHelpersOverASaveGraph) {
    tagSAVEASSTRUCT r = aviRecord(onC("g.avi"), u"MJPEG Compressor", u"ADPCM", 1000);
    IAMMultiMediaStream* mms = nullptr;
    ASSERT_EQ(BuildAviSaveGraph(&r, &mms), 1);
    IGraphBuilder* graph = nullptr;
    ASSERT_EQ(mms->GetFilterGraph(&graph), S_OK);
    struct Case {
        const char16_t* filter;
        int inputKind;
    } cases[] = {{u"Video Compressor", 1}, {u"Audio Compressor", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::base::toUtf8(c.filter));
        IBaseFilter* f = FindFilterByName(graph, c.filter);
        ASSERT_NE(f, nullptr);
        IPin* in = nullptr;
        ASSERT_EQ(FindPin(f, 0, c.inputKind, nullptr, &in), 1);
        EXPECT_EQ(GetPinMediaKind(in), c.inputKind);
        IPin* peer = nullptr;
        // The peer is the pin at the other end of the connection and has to have the same kind;
        // the reference is the test's to release.
        EXPECT_EQ(GetConnectedPin(in, &peer), 1);
        ASSERT_NE(peer, nullptr);
        EXPECT_EQ(GetPinMediaKind(peer), c.inputKind);
        peer->Release();
        IPin* none = nullptr;
        // 1 - inputKind is the other kind, which the filter's input does not have, so nothing is
        // found and there is no pin to release.
        EXPECT_EQ(FindPin(f, 0, 1 - c.inputKind, nullptr, &none), 0);
        IPin* named = nullptr;
        // Here the direction is 1 for output, -1 leaves the kind open and the pin is found by its
        // name.
        EXPECT_EQ(FindPin(f, 1, -1, u"Out", &named), 1);
        if (named) named->Release();
        in->Release();
        f->Release();
    }
    EXPECT_EQ(GetPinMediaKind(nullptr), -1);
    EXPECT_EQ(GetConnectedPin(nullptr, nullptr), 0);
    graph->Release();
    mms->Release();
    // A moniker's display name.
    platform::com::LPOLESTR display = nullptr;
    EXPECT_EQ(FindCategoryFilter(u"Video Compressor", u"Cinepak Codec", nullptr, &display),
              0);  // nothing bound
    // The call answers 0 because no filter was asked for, yet the display name is filled in; the
    // caller frees it with CoTaskMemFree().
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(std::u16string(display), u"@device:sw:Cinepak Codec");
    platform::com::CoTaskMemFree(display);
}

TEST_F(AviSave, CompressorTestBuildsTheGraphAndLeavesNoFile) {
    tagSAVEASSTRUCT r = aviRecord(onC("t.avi"), u"MJPEG Compressor", u"PCM", 1000);
    EXPECT_EQ(KtrTestAVICompressor(&r), 1);
    EXPECT_EQ(filesOnC().size(), 0u);
    EXPECT_EQ(KtrTestAVICompressor(nullptr), 0);
}

TEST_F(AviSave, CompressorListsAndQuality) {
    // A second compressor under a name already listed, with another handler, to see that
    // duplicates stay and that the one with handler MSVC keeps the lead.
    dshow::addVideoCompressor(
        {dshow::Fourcc('X', 'M', 'S', 'V'), "msvideo1", u"Video 1 Compressor", {}, true});
    ASSERT_EQ(KtrInitProfile(8), 1);
    std::vector<std::u16string> video;
    for (int i = 0; i < KtrGetProfileCount(8); ++i) video.emplace_back(KtrGetProfileName(8, i));
    // The one with handler MSVC first; duplicates kept in order; the left-out name absent.
    ASSERT_GE(video.size(), 6u);
    EXPECT_EQ(video[0], u"Video 1 Compressor");
    EXPECT_EQ(std::count(video.begin(), video.end(), u"Video 1 Compressor"), 2);
    EXPECT_EQ(std::count(video.begin(), video.end(), u"Intel IYUV Codec"), 0);
    // A hit is not a plain 1: the call gives the same positive number as
    // FindVideoCompressorName(), and case does not matter.
    EXPECT_EQ(KtrIsProfileExist(8, u"mjpeg compressor"), FindVideoCompressorName(u"MJPEG Compressor"));
    EXPECT_GT(KtrIsProfileExist(8, u"mjpeg compressor"), 0);
    ASSERT_EQ(KtrInitProfile(0), 1);
    std::vector<std::u16string> audio;
    for (int i = 0; i < KtrGetProfileCount(0); ++i) audio.emplace_back(KtrGetProfileName(0, i));
    EXPECT_EQ(std::count(audio.begin(), audio.end(), u"MPEG Layer-3"), 0);
    EXPECT_EQ(std::count(audio.begin(), audio.end(), u"PCM"), 1);

    // Left-out names: video ones in any case, audio ones exactly.
    FreeCompressorLists();
    // Both names differ from the left-out ones only in case. The video name is still left out,
    // while the audio name counts as another and is listed.
    dshow::addVideoCompressor({dshow::Fourcc('M', 'J', 'P', 'G'), "mjpeg", u"INTEL iyuv CODEC", {}, false});
    dshow::addAudioCompressor({0x0007, "pcm_mulaw", u"mpeg layer-3", {}});
    ASSERT_EQ(KtrInitProfile(8), 1);
    ASSERT_EQ(KtrInitProfile(0), 1);
    EXPECT_EQ(FindVideoCompressorName(u"intel iyuv codec"), 0);
    EXPECT_GT(FindAudioCompressorName(u"mpeg layer-3"), 0);

    // An 'MPG4' compressor leads; more than 80 are cut at 80.
    FreeCompressorLists();
    dshow::addVideoCompressor({dshow::Fourcc('M', 'P', 'G', '4'), "msmpeg4v2", u"MPEG-4 Old", {}, false});
    for (int i = 0; i < 80; ++i)
        dshow::addVideoCompressor({dshow::Fourcc('M', 'J', 'P', 'G'), "mjpeg", u"Many", {}, false});
    ASSERT_EQ(KtrInitProfile(8), 1);
    EXPECT_EQ(std::u16string(KtrGetProfileName(8, 0)), u"MPEG-4 Old");
    // The cut comes before the leaving out: 80 entries are kept, IYUV is one of them, and 79
    // remain.
    EXPECT_EQ(KtrGetProfileCount(8), 80 - 1);  // IYUV is left out

    EXPECT_EQ(KtrAVICompressorQualityExist(u"MJPEG Compressor"), 1);
    EXPECT_EQ(KtrAVICompressorQualityExist(u"Cinepak Codec"), 0);
    EXPECT_EQ(KtrAVICompressorQualityExist(u"nothing"), 0);
    EXPECT_EQ(SetCompressorQuality(nullptr, 50), 0);
    IGraphBuilder* graph = nullptr;
    ASSERT_EQ(platform::com::CoCreateInstance(dshow::CLSID_FilterGraph, nullptr,
                                              platform::com::CLSCTX_INPROC_SERVER, dshow::IID_IGraphBuilder,
                                              reinterpret_cast<void**>(&graph)),
              S_OK);
    // 150 is outside the range and answers 0; 50 answers 1 even though the graph has no filters
    // yet.
    EXPECT_EQ(SetCompressorQuality(graph, 150), 0);
    EXPECT_EQ(SetCompressorQuality(graph, 50), 1);
    graph->Release();

    // The loose DivX match, and a category of no known name.
    dshow::addVideoCompressor({dshow::Fourcc('D', 'X', '5', '0'), "mpeg4", u"DivX\u00AE 6 Codec", {}, false});
    IBaseFilter* f = nullptr;
    // Another DivX version is accepted for the one asked for: the catalogue has 6, the name says
    // 5.2.1.
    EXPECT_EQ(FindCategoryFilter(u"Video Compressor", u"DivX\u00AE 5.2.1 Codec", &f, nullptr), 1);
    if (f) f->Release();
    EXPECT_EQ(FindCategoryFilter(u"Video Renderers", u"MJPEG Compressor", &f, nullptr), 0);
}

// Reads four bytes in the machine's own order; memcpy works at any offset, where a cast pointer
// would need alignment.
int32_t at32(const uint8_t* b, size_t offset) {
    int32_t v;
    std::memcpy(&v, b + offset, 4);
    return v;
}

// The DivX codec's settings go to the user's registry before it is inserted; the DivX encoder, when
// installed, takes its block (its file names are never opened).
TEST_F(AviSave, DivxCodecAndEncoder) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed";
    dshow::addVideoCompressor(
        {dshow::Fourcc('D', 'X', '5', '0'), "mpeg4", u"DivX\u00AE 6.8 Codec", {}, false});
    tagSAVEASSTRUCT r = aviRecord(onC("divx.avi"), u"DivX\u00AE 5.2.1 Codec", u"", 0);
    r.wQuality = 700;
    ASSERT_EQ(save(r), 1);
    EXPECT_NE(ffprobeEntries(linuxC("divx.avi"), "stream=codec_name").find("codec_name=mpeg4"),
              std::string::npos);
    HKEY k = nullptr;
    ASSERT_EQ(platform::win32::RegOpenKeyExW(platform::win32::HKEY_CURRENT_USER,
                                             u"software\\DivXNetworks\\DivX4Windows", 0,
                                             platform::win32::KEY_ALL_ACCESS, &k),
              0);
    // The quality of 700 arrives as a bit rate of 700000, a thousand times as much. The resize
    // values are 720 and 480 although the pictures are 96 x 64.
    for (auto [name, want] : {std::pair{u"Resize width", 720u},
                              {u"Resize height", 480u},
                              {u"Disable Logo", 1u},
                              {u"Bitrate", 700000u}}) {
        // size goes in as the room available and comes back as the bytes stored, so it is set anew
        // for each value.
        DWORD value = 0, size = sizeof value, type = 0;
        EXPECT_EQ(platform::win32::RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(&value),
                                                    &size),
                  0);
        EXPECT_EQ(value, want) << platform::base::toUtf8(name);
    }
    platform::win32::RegCloseKey(k);

    // The encoder: not installed, the insertion still answers 1 and the picture goes uncompressed.
    tagSAVEASSTRUCT e = aviRecord(onC("dx1.avi"), u"DivX Encoder Filter", u"", 0);
    e.wQuality = 400;
    EXPECT_EQ(KtrTestAVICompressor(&e), 1);
    dshow::setFilterInstalled(dshow::CLSID_DivxEncoder, true);
    ASSERT_EQ(save(e), 1);
    const std::string info =
        ffprobeEntries(linuxC("dx1.avi"), "stream=codec_name,codec_tag_string,width,height");
    EXPECT_NE(info.find("codec_name=mpeg4"), std::string::npos) << info;
    EXPECT_NE(info.find("codec_tag_string=DX50"), std::string::npos) << info;
    EXPECT_NE(info.find("width=96"), std::string::npos) << info;
    const auto block = dshow::makerFilterRecord(dshow::CLSID_DivxEncoder);
    ASSERT_EQ(block.size(), kDivxSettingsSize);
    EXPECT_EQ(block, DivxSettingsBlock(e));
    // The block's file names stay unopened.
    EXPECT_FALSE(std::filesystem::exists(linuxC("divx.log")));
}

TEST_F(AviSave, SettingsRecords) {
    tagSAVEASSTRUCT r = aviRecord(u"x.avi", u"", u"", 0);
    r.wWidth = 720;
    r.wHeight = 576;
    r.dFrameRate = 29.97;
    r.wQuality = 0;
    auto enc = Mpeg4EncoderSettings(r, 7);
    // Thirteen 32-bit fields, so entry 12 lies at byte 48 and is the 7 passed in. The rate of
    // 29.97 is expected cut down to 29.
    const int32_t encWant[13] = {0, 720, 576, 29, 0, 1, 0, 2, 0, 0, 0, 3, 7};
    for (int i = 0; i < 13; ++i) EXPECT_EQ(at32(enc.data(), size_t(i) * 4), encWant[i]) << i;
    auto codec = Mpeg4CodecSettings(r);
    const int32_t codecWant[8] = {0, 720, 576, 10, 30, 1, 500000, 2};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(at32(codec.data(), size_t(i) * 4), codecWant[i]) << i;
    // Quality 384 is expected as 384000, while 5 and 0 both give 10000. The field at 264 is 1 for
    // 640 x 480 but 0 for 720 x 576 and for a width of 0.
    struct DivxCase {
        WORD quality, w, h;
        int32_t bitRate, small;
    } divx[] = {{5, 720, 576, 10000, 0}, {384, 640, 480, 384000, 1}, {0, 0, 480, 10000, 0}};
    for (const DivxCase& c : divx) {
        r.wQuality = c.quality;
        r.wWidth = c.w;
        r.wHeight = c.h;
        auto b = DivxSettingsBlock(r);
        ASSERT_EQ(b.size(), kDivxSettingsSize);
        EXPECT_EQ(at32(b.data(), 8), 2);
        EXPECT_EQ(at32(b.data(), 12), c.bitRate);
        EXPECT_EQ(at32(b.data(), 264), c.small);
        EXPECT_EQ(at32(b.data(), 268), c.w);
        EXPECT_EQ(at32(b.data(), 48), 3650400);
        double d;
        std::memcpy(&d, b.data() + 320, 8);
        EXPECT_EQ(d, 0.3);
        EXPECT_STREQ(reinterpret_cast<const char*>(b.data() + 1228), "c:\\mvinfo.bin");
    }
    // 100 and 32 both give 12, so the index does not simply grow with the rate: 48 gives 2, 128
    // gives 8 and 384 gives 14.
    for (auto [kbps, index] : {std::pair{128u, 8}, {100u, 12}, {32u, 12}, {384u, 14}, {48u, 2}})
        EXPECT_EQ(MpaBitRateIndex(kbps), index) << kbps;

    // The AVI writer takes mode 0 for a mode outside 0-2.
    IGraphBuilder* graph = nullptr;
    ASSERT_EQ(platform::com::CoCreateInstance(dshow::CLSID_FilterGraph, nullptr,
                                              platform::com::CLSCTX_INPROC_SERVER, dshow::IID_IGraphBuilder,
                                              reinterpret_cast<void**>(&graph)),
              S_OK);
    for (auto [mode, taken] : {std::pair{7, 0}, {2, 2}}) {
        IBaseFilter* w = InsertAviWriter(graph, onC("w.avi").c_str(), mode);
        ASSERT_NE(w, nullptr);
        const auto rec = dshow::makerFilterRecord(dshow::CLSID_LumoraAviWriter);
        ASSERT_EQ(rec.size(), 4u);
        EXPECT_EQ(at32(rec.data(), 0), taken);
        graph->RemoveFilter(w);
        w->Release();
    }
    EXPECT_EQ(InsertAviWriter(graph, u"", 0), nullptr);
    graph->Release();
}

// Names of a graph's filters, newest first.
std::vector<std::u16string> filterNames(IGraphBuilder* graph) {
    std::vector<std::u16string> names;
    dshow::IEnumFilters* e = nullptr;
    graph->EnumFilters(&e);
    IBaseFilter* f = nullptr;
    // Next() answers S_OK only when it delivers the filter asked for, so the loop ends at the
    // first other answer; a null enumerator skips it.
    while (e && e->Next(1, &f, nullptr) == S_OK) {
        dshow::FILTER_INFO info{};
        f->QueryFilterInfo(&info);
        names.emplace_back(info.achName);
        // QueryFilterInfo() hands out a counted reference to the graph, which would leak without
        // this release.
        if (info.pGraph) info.pGraph->Release();
        f->Release();
    }
    if (e) e->Release();
    return names;
}

// The maker's decoders are not installed here: the graphs stay as they are. Stand-in classes show what
// is added when they are.
TEST_F(AviSave, MakerDecodersAndTheLpcmDecoder) {
    if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed";
    const std::string wav = makeMedia("tone.wav", "-f lavfi -i sine=duration=0.2");
    ASSERT_FALSE(wav.empty());
    const std::u16string path = platform::base::toUtf16(wav);
    auto newGraph = [] {
        IGraphBuilder* g = nullptr;
        platform::com::CoCreateInstance(dshow::CLSID_FilterGraph, nullptr,
                                        platform::com::CLSCTX_INPROC_SERVER, dshow::IID_IGraphBuilder,
                                        reinterpret_cast<void**>(&g));
        return g;
    };
    IGraphBuilder* graph = newGraph();
    ASSERT_NE(graph, nullptr);
    // With nothing installed, both calls answer 0 and the graph stays empty; an empty path and a
    // null graph answer 0 as well.
    EXPECT_EQ(InsertMakerDecoders(graph, path.c_str()), 0);
    EXPECT_EQ(ReplaceMpegAudioDecoder(graph), 0);
    EXPECT_TRUE(filterNames(graph).empty());
    EXPECT_EQ(InsertMakerDecoders(graph, u""), 0);
    EXPECT_EQ(InsertMakerDecoders(nullptr, path.c_str()), 0);
    graph->Release();

    // Creates an AsyncReader whatever class was asked for. The inserts only need a filter object
    // to add, so no real decoder has to be installed.
    const platform::com::BuiltinCreator standIn = [](platform::com::IUnknown* outer, const GUID& iid,
                                                     void** object) {
        return platform::com::CoCreateInstance(dshow::CLSID_AsyncReader, outer,
                                               platform::com::CLSCTX_INPROC_SERVER, iid, object);
    };
    platform::com::registerBuiltinClass(
        {0x90348BBC, 0xD453, 0x4D8D, {0x34, 0x24, 0x34, 0x93, 0x89, 0x06, 0x33, 0x33}}, standIn);
    platform::com::registerBuiltinClass(
        {0x5637A5F0, 0x48A3, 0x4A5C, {0x80, 0x54, 0xD9, 0xEA, 0x26, 0x9A, 0x42, 0x1C}}, standIn);
    graph = newGraph();
    EXPECT_EQ(InsertMakerDecoders(graph, path.c_str()), 1);
    EXPECT_EQ(filterNames(graph), (std::vector<std::u16string>{u"Lumora MPEG-4 Decoder"}));
    IBaseFilter* old = nullptr;
    platform::com::CoCreateInstance(dshow::CLSID_AsyncReader, nullptr, platform::com::CLSCTX_INPROC_SERVER,
                                    dshow::IID_IBaseFilter, reinterpret_cast<void**>(&old));
    // The old decoder is an AsyncReader too, so it must be the filter's name that marks it for
    // replacement.
    ASSERT_EQ(graph->AddFilter(old, u"Lumora Mpeg Audio Decoder"), S_OK);
    old->Release();
    EXPECT_EQ(ReplaceMpegAudioDecoder(graph), 1);
    // Newest first: the LPCM decoder was added last, the old audio decoder is gone and the MPEG-4
    // decoder stayed.
    EXPECT_EQ(filterNames(graph),
              (std::vector<std::u16string>{u"Lumora LPCM Decoder", u"Lumora MPEG-4 Decoder"}));
    graph->Release();

    IBaseFilter* mux = nullptr;
    ASSERT_EQ(
        platform::com::CoCreateInstance(dshow::CLSID_AviDest, nullptr, platform::com::CLSCTX_INPROC_SERVER,
                                        dshow::IID_IBaseFilter, reinterpret_cast<void**>(&mux)),
        S_OK);
    // 0 is input and 1 is output, as in PIN_DIRECTION; the pin comes with a reference that the
    // caller releases.
    for (int direction : {0, 1}) {
        IPin* pin = FindPinByDirection(mux, direction);
        ASSERT_NE(pin, nullptr);
        dshow::PIN_DIRECTION d;
        pin->QueryDirection(&d);
        EXPECT_EQ(static_cast<int>(d), direction);
        pin->Release();
    }
    EXPECT_EQ(FindPinByDirection(nullptr, 0), nullptr);
    mux->Release();
}

TEST_F(AviSave, RegistryAndServerHelpers) {
    // The text form takes 38 characters and a terminator, so 40 are enough.
    WCHAR text[40]{};
    ClassIdToText(CLSID{0x13AA3650, 0xBB6F, 0x11D0, {0xAF, 0xB9, 0x00, 0xAA, 0x00, 0xB6, 0x7A, 0x42}}, text);
    EXPECT_EQ(std::u16string(text), u"{13AA3650-BB6F-11D0-AFB9-00AA00B67A42}");
    // Filled beforehand to show that a failed lookup leaves the buffer alone.
    WCHAR path[260] = u"untouched";
    EXPECT_EQ(FindInprocServer(CLSID{0x01020304, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}}, path), 0);
    EXPECT_EQ(std::u16string(path), u"untouched");
    EXPECT_EQ(CallServerRegistration(onC("missing.dll").c_str(), 1), 0);
    EXPECT_EQ(CallServerRegistration(u"relative.dll", 1), 0);
    const std::u16string key = u"software\\KvTest\\Deep\\Path";
    SetRegistryDword(platform::win32::HKEY_CURRENT_USER, key.c_str(), u"Value", 720);
    HKEY k = nullptr;
    ASSERT_EQ(platform::win32::RegOpenKeyExW(platform::win32::HKEY_CURRENT_USER, key.c_str(), 0,
                                             platform::win32::KEY_ALL_ACCESS, &k),
              0);
    DWORD value = 0, size = sizeof value, type = 0;
    EXPECT_EQ(platform::win32::RegQueryValueExW(k, u"Value", nullptr, &type, reinterpret_cast<BYTE*>(&value),
                                                &size),
              0);
    EXPECT_EQ(value, 720u);
    platform::win32::RegCloseKey(k);
}

TEST_F(AviSave, MpegSequenceHeader) {
    // 352 x 288, code 3 (25 per second), bit rate field 2,500 (1,000,000 bit/s).
    const uint8_t header[] = {0x47, 0x00, 0x00, 0x01, 0xB3, 0x16, 0x01, 0x20, 0x13, 0x02, 0x71, 0x00};
    MpegVideoInfo info{};
    ASSERT_EQ(ParseMpegSequenceHeader(header, sizeof header, &info), 1);
    EXPECT_EQ(info.wWidth, 352);
    EXPECT_EQ(info.wHeight, 288);
    EXPECT_EQ(info.dFrameRate, 25.0);
    // The field counts units of 400 bit/s: 2500 x 400 = 1000000.
    EXPECT_EQ(info.dwBitRate, 1000000u);
    // One byte less and the header is incomplete, which is refused rather than read in part.
    EXPECT_EQ(ParseMpegSequenceHeader(header, sizeof header - 1, &info), 0);
    EXPECT_EQ(ReadMpegSequenceHeader(u"", &info), 0);
    // Returns instead of skipping, as the checks above need no ffmpeg and have counted already.
    if (!haveFfmpeg()) return;
    const std::string m1v = makeMedia(
        "cif.mpg", "-f lavfi -i testsrc=size=352x288:rate=25:duration=1 -c:v mpeg1video -b:v 1500k");
    ASSERT_FALSE(m1v.empty());
    ASSERT_EQ(ReadMpegSequenceHeader(platform::base::toUtf16(m1v).c_str(), &info), 1);
    EXPECT_EQ(info.wWidth, 352);
    EXPECT_EQ(info.wHeight, 288);
    EXPECT_EQ(info.dFrameRate, 25.0);
    EXPECT_GT(info.dwBitRate, 0u);
}

}  // namespace
}  // namespace medialib::test
