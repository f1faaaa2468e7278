// The MP4 engine's binding, its source and the type-15 save against a scripted engine in a library
// folder of the test's own, and the library's answers without an engine.
#include <algorithm>
#include <array>
#include <filesystem>

#include "medialib/kinetra_probes.h"
#include "medialib/kinetra_save.h"
#include "medialib/library_state.h"
#include "medialib/mp4_engine_binding.h"
#include "medialib/mp4_video_source.h"
#include "medialib/source_factory.h"
#include "medialib/surface_helpers.h"
#include "medialib/tests/doubles/fendrak_double_script.h"
#include "medialib/tests/medialib_fixture.h"
#include "platform/win32/module.h"
#include "platform/win32/paths.h"

namespace medialib::test {
namespace {

// The folder standing for the library's, with the engine's double beside the anchor or not.
HMODULE engineFolder(bool withEngine) {
    // Initialised once per process, so both folders lie under the same temporary root. mkdtemp
    // replaces the X characters in the array itself, which is why tmpl must be writable.
    static const std::string root = [] {
        char tmpl[] = "/tmp/kv-mp4-lib-XXXXXX";
        const char* d = mkdtemp(tmpl);
        return std::string(d ? d : "");
    }();
    // One handle for each value of the flag, used as an index. The copying and loading happen on
    // the first request only, and later tests get the same module back.
    static HMODULE made[2] = {};
    if (made[withEngine]) return made[withEngine];
    const std::string folder = root + (withEngine ? "/engine" : "/none");
    std::filesystem::create_directories(folder);
    const auto over = std::filesystem::copy_options::overwrite_existing;
    const std::string anchor = folder + "/Mp4Anchor" + (withEngine ? "E" : "N") + ".so";
    std::filesystem::copy_file(KV_SPECTREL_MODULE, anchor, over);
    std::filesystem::copy_file(KV_SPECTREL_MODULE, folder + "/Spectrel.so", over);
    // Apart from the anchor's name, this file is the only difference between the two folders, and
    // so it is what decides whether LoadMp4Engine succeeds.
    if (withEngine) std::filesystem::copy_file(KV_Fendrak_DOUBLE, folder + "/Fendrak.so", over);
    return made[withEngine] = platform::win32::LoadLibraryW(platform::win32::exposeLinuxPath(anchor).c_str());
}

class Mp4Engine : public MedialibTest {
  protected:
    // The base set-up initialises the library first; use(true) then points its state at the folder
    // with the double.
    void SetUp() override {
        MedialibTest::SetUp();
        use(true);
    }
    // Undoes the set-up in reverse: the library lets go of the engine, then the test's own
    // reference is dropped, then the shared library state gets its old values before the base
    // class shuts the library down. script() must not be used once hold_ is freed.
    void TearDown() override {
        ReleaseMp4Engine();
        if (hold_) platform::win32::FreeLibrary(hold_);
        hold_ = nullptr;
        libraryState().ModuleInstance = original_;
        libraryState().RotateOutputFlag = 0;
        MedialibTest::TearDown();
    }
    // Releases the engine before the module changes, so that the next load looks in the new
    // folder. The reference and the script are set up only once; switching to the empty folder, or
    // back again, leaves both as they are.
    void use(bool withEngine) {
        ReleaseMp4Engine();
        libraryState().ModuleInstance = engineFolder(withEngine);
        ASSERT_NE(libraryState().ModuleInstance, nullptr);
        if (!withEngine || hold_) return;
        // A reference of the test's own keeps the double (and its script) loaded between saves.
        ASSERT_EQ(LoadMp4Engine(), 1);
        WCHAR path[260]{};
        platform::win32::GetModuleFileNameW(mp4Engine().module, path, 260);
        // Loading the module again by its own path adds a reference. Without it, ReleaseMp4Engine
        // or the end of a save could unload the double and take the recorded calls with it.
        hold_ = platform::win32::LoadLibraryW(path);
        auto fn = reinterpret_cast<FendrakScriptFn>(
            platform::win32::GetProcAddress(mp4Engine().module, "FendrakDoubleScript"));
        ASSERT_NE(fn, nullptr);
        // Points at the double's own data: tests write the engine's replies there and read back
        // what it was asked. Assigning a fresh FendrakScript clears both.
        script_ = fn();
        *script_ = FendrakScript{};
    }
    FendrakScript& script() { return *script_; }
    // A record for type 15 that tests adjust. It starts zeroed, so the copied path, which comes
    // without its terminator, still ends in a zero. The two lengths differ on purpose of the
    // duration check: 400 for video, 600 for audio.
    static tagSAVEASSTRUCT engineRecord(int w, int h) {
        tagSAVEASSTRUCT r{};
        const std::u16string path = u"C:\\e.mp4";
        std::copy(path.begin(), path.end(), r.szFileName);
        r.wFileType = 15;
        r.wWidth = static_cast<WORD>(w);
        r.wHeight = static_cast<WORD>(h);
        r.wQuality = 384;
        r.dFrameRate = 25.0;
        r.dwVideoLength = 400;
        r.dwAudioLength = 600;
        r.wfxAudio =
            platform::dshow::WAVEFORMATEX{platform::dshow::WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
        return r;
    }

    // Taken while the fixture is constructed, before SetUp replaces the module, so TearDown can
    // put the old one back.
    HMODULE original_ = libraryState().ModuleInstance;
    HMODULE hold_ = nullptr;
    FendrakScript* script_ = nullptr;
};

// A 24-bit (or other) surface whose pixel (x, y) from the top is `bgr(x, y)`.
template <class F>
IDirectDrawSurface* pictureSurface(int w, int h, int bits, F bgr) {
    // The caller owns the returned surface and has to release it. Rows are reached through lPitch,
    // which may be larger than the width in bytes. At 16 bits only the first two values of each
    // colour are written.
    IDirectDrawSurface* s = CreateSurface(w, h, bits, 1);
    platform::ddraw::DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    s->Lock(nullptr, &d, platform::ddraw::DDLOCK_WAIT, nullptr);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto c = bgr(x, y);
            BYTE* p = static_cast<BYTE*>(d.lpSurface) + y * d.lPitch + x * (bits / 8);
            for (int k = 0; k < bits / 8 && k < 3; ++k) p[k] = c[size_t(k)];
        }
    s->Unlock(nullptr);
    return s;
}

TEST_F(Mp4Engine, WithoutTheEngineTheProductAnswers) {
    use(false);
    // The double is still loaded through hold_, so this 0 shows that the engine is looked up in
    // the library's folder.
    EXPECT_EQ(LoadMp4Engine(), 0);
    EXPECT_EQ(KtrIsMP4ASF(u"C:\\a.mp4"), 0);
    EXPECT_EQ(CheckEncoders(15, u"", u""), -12);
    tagSAVEASSTRUCT r = engineRecord(64, 48);
    EXPECT_EQ(KtrSaveStart(&r), nullptr);
    CMp4VideoSource source(u"C:\\a.mp4");
    EXPECT_EQ(source.Open(kOpenVideoFrames, nullptr), 0);
    double fps = 0;
    // A .wmv name is used because .mp4 gives 0 here even with the engine present, which would
    // prove nothing.
    EXPECT_EQ(ProbeMp4FrameRate(u"C:\\a.wmv", nullptr, &fps), 0);
}

TEST_F(Mp4Engine, FileTestAndFrameRateProbe) {
    EXPECT_EQ(KtrIsMP4ASF(u"C:\\a.mp4"), 1);
    // The whole conversation for one file test, in order. Each thing obtained is given back: the
    // file is closed, then the decoder released, then the manager destroyed.
    EXPECT_EQ(script().calls, (std::vector<std::string>{"CreateMediaFileMgr", "GetMediaFileTypeByExtName",
                                                        "GetFDecoder", "DecoderOpenFile", "DecoderCloseFile",
                                                        "ReleaseFDecoder", "DestroyMediaFileMgr"}));
    // Any result but 0 from the engine's open counts as a failure, so the file is not accepted; 0
    // is restored below for the rate probe.
    script().openResult = 3;
    EXPECT_EQ(KtrIsMP4ASF(u"C:\\a.mp4"), 0);
    EXPECT_EQ(KtrIsMP4ASF(u""), 0);
    script().openResult = 0;
    double fps = 0;
    MpegVideoInfo info{};
    EXPECT_EQ(ProbeMp4FrameRate(u"C:\\a.wmv", &info, &fps), 1);
    EXPECT_EQ(fps, 25.0);
    EXPECT_EQ(info.dwBitRate, 256000u);
    EXPECT_EQ(ProbeMp4FrameRate(u"C:\\a.mp4", &info, &fps), 0);  // only Windows Media files
}

// The rate is 1000 / frameMs, so 40 ms gives 25. A frame time of 2000 ms would give 0.5 and is
// replaced by 20, and a missing time of 0 gives 24 instead of a division by zero.
TEST_F(Mp4Engine, SourceFrameRatesOpenAndUpdate) {
    struct Case {
        uint32_t frameMs;
        double fps;
    } cases[] = {{40, 25.0}, {2000, 20.0}, {0, 24.0}};
    for (const Case& c : cases) {
        script().video.frameMs = c.frameMs;
        CMp4VideoSource source(u"C:\\a.mp4");
        ASSERT_EQ(source.Open(kOpenVideoFrames, nullptr), 1);
        EXPECT_EQ(source.dFrameRate, c.fps) << c.frameMs;
        EXPECT_EQ(source.nWidth, 64);
        EXPECT_EQ(source.nHeight, 48);
        EXPECT_EQ(source.llDuration, 4000 * kTimeUnitsPerMs);
        EXPECT_EQ(source.bHasAudio, 0);
    }
    script().video.frameMs = 40;
    CMp4VideoSource source(u"C:\\a.mp4");
    ASSERT_EQ(source.Open(kOpenVideoFrames, nullptr), 1);
    // Opening again in the same mode succeeds without a single engine call, while a mode that adds
    // audio is refused. The source stays usable after that refusal, as the updates below show.
    const size_t calls = script().calls.size();
    EXPECT_EQ(source.Open(kOpenVideoFrames, nullptr), 1);
    EXPECT_EQ(script().calls.size(), calls);  // the engine is left alone
    EXPECT_EQ(source.Open(kOpenAudioData | kOpenVideoFrames, nullptr), 0);
    // UpdateFrame(0) decodes at the position, which each picture moves on.
    EXPECT_EQ(source.UpdateFrame(0), kUpdateReady);
    EXPECT_EQ(source.UpdateFrame(0), kUpdateReady);
    EXPECT_EQ(source.UpdateFrame(1000 * kTimeUnitsPerMs), kUpdateReady);
    EXPECT_EQ(script().decodeTimes, (std::vector<DWORD>{0, 40, 1000}));
    // The time equals the length of 4000 ms, so the end is reported: the valid range excludes its
    // last point.
    EXPECT_EQ(source.UpdateFrame(4000 * kTimeUnitsPerMs), kUpdateEnd);
    // The picture: bottom-up from the engine, top-down on the surface.
    IDirectDrawSurface* frame = nullptr;
    ASSERT_EQ(source.GetFrame(200 * kTimeUnitsPerMs, &frame), 1);
    ASSERT_NE(frame, nullptr);
    platform::ddraw::DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    frame->Lock(nullptr, &d, platform::ddraw::DDLOCK_WAIT, nullptr);
    // Column 5 of the top row, three bytes per pixel. The values match the column, the last of the
    // engine's 48 rows (47) and the requested 200 ms, so a picture left upside down would fail on
    // the second byte.
    const BYTE* top = static_cast<const BYTE*>(d.lpSurface) + 5 * 3;
    EXPECT_EQ(top[0], 5);
    EXPECT_EQ(top[1], 47);
    EXPECT_EQ(top[2], 200);
    frame->Unlock(nullptr);
    frame->Release();
    LONGLONG a = 0, b = 0, now = 0;
    EXPECT_EQ(source.GetVSampleTimes(&a, &b, &now), 1);
    // One frame of 40 ms in units of 100 ns.
    EXPECT_EQ(b - a, 400000);
}

// BT.601 integer model of one pixel and one 2 x 2 block.
struct Yuv {
    int y[4], u, v;
};
// Luma is taken per pixel, chroma once from the sums of all four, so the shift by 10 is the usual
// 8 plus 2 for the mean. The chroma weights add up to zero, which leaves any grey at 128; black
// has luma 16 and white 219 + 16 = 235.
Yuv model(const std::array<std::array<int, 3>, 4>& px) {  // rgb of TL, TR, BL, BR
    Yuv out{};
    int sr = 0, sg = 0, sb = 0;
    for (int k = 0; k < 4; ++k) {
        const int r = px[size_t(k)][0], g = px[size_t(k)][1], b = px[size_t(k)][2];
        out.y[k] = ((66 * r + 129 * g + 25 * b) >> 8) + 16;
        sr += r, sg += g, sb += b;
    }
    out.u = ((112 * sb - 74 * sg - 38 * sr) >> 10) + 128;
    out.v = ((112 * sr - 94 * sg - 18 * sb) >> 10) + 128;
    return out;
}

TEST_F(Mp4Engine, SaveRecordsAndPlanes) {
    // The records: without rotation height at 4 and width at 8; with 991/90 turned.
    for (DWORD angle : {DWORD{0}, DWORD{90}}) {
        tagSAVEASSTRUCT r = engineRecord(640, 480);
        r.dwParam1 = 991;
        r.dwParam2 = angle;
        void* h = KtrSaveStart(&r);
        ASSERT_NE(h, nullptr) << angle;
        EXPECT_EQ(script().setVideo.height, angle ? 640u : 480u);
        EXPECT_EQ(script().setVideo.width, angle ? 480u : 640u);
        EXPECT_EQ(script().setVideo.kind, 3u);
        // The quality of 384 is taken as units of 1024 bit/s: 384 x 1024 = 393,216.
        EXPECT_EQ(script().setVideo.bitRate, 393'216u);
        EXPECT_EQ(script().setVideo.frameMs, 40u);
        EXPECT_EQ(script().setVideo.frameUs, 40'000u);
        EXPECT_EQ(script().rotateFlag, angle ? 1 : -1);
        KtrSaveEnd(h, 0);
        // Clears the records, so the second angle cannot pass on values left by the first.
        script() = FendrakScript{};
    }
    tagSAVEASSTRUCT r = engineRecord(5, 2);
    void* h = KtrSaveStart(&r);
    ASSERT_NE(h, nullptr);
    const medialib::Mp4FileParams f = script().setFile;
    EXPECT_EQ(f.kind, 5u);
    // The longer of the two lengths, 600 for audio against 400 for video.
    EXPECT_EQ(f.durationMs, 600u);
    EXPECT_EQ(f.audioPresent, 1u);
    EXPECT_EQ(f.videoPresent, 1u);
    const medialib::Mp4AudioParams a = script().setAudio;
    EXPECT_EQ(a.kind, 5u);
    EXPECT_EQ(a.channels, 2u);
    EXPECT_EQ(a.samplesPerSec, 44100u);
    EXPECT_EQ(a.bitsPerSample, 16u);
    EXPECT_EQ(a.blockBytes, 8136u);
    // Counts samples of both channels together: 8136 bytes / 2 bytes = 4068, which is 2034 stereo
    // pairs.
    EXPECT_EQ(a.blockSamples, 4068u);
    EXPECT_EQ(script().colourSpace, 4);
    EXPECT_EQ(script().makerFlag, 1);
    // A 5 x 2 picture pushed three times: one encode of 16 x 2 luma, the odd last column untouched.
    auto colour = [](int x, int y) {
        return std::array<BYTE, 3>{BYTE(40 * x), BYTE(200 - 60 * y), BYTE(30 + 50 * x)};
    };
    IDirectDrawSurface* s = pictureSurface(5, 2, 24, colour);
    // A repeat count of 3 still leads to a single encode of the picture.
    EXPECT_EQ(KtrSaveUpdateVideo(h, s, 3), 1);
    s->Release();
    ASSERT_EQ(script().pictures.size(), 1u);
    EXPECT_EQ(script().pictureBytes[0], 32u);
    const std::vector<uint8_t>& yuv = script().pictures[0];
    // The width of 5 is padded to 16: two luma rows take 32 bytes, then U and V take 8 each. The
    // planes therefore start at 0, 32 and 40, and the second luma row at 16.
    ASSERT_EQ(yuv.size(), 48u);
    for (int bx = 0; bx < 2; ++bx) {
        std::array<std::array<int, 3>, 4> px{};
        for (int k = 0; k < 4; ++k) {
            const auto c = colour(2 * bx + (k & 1), k / 2);
            // The surface stores blue first while the model wants red first. Pixel (0, 0) has red
            // 30, green 200 and blue 0, so its luma is (1980 + 25800) >> 8 = 108, plus 16 = 124.
            px[size_t(k)] = {c[2], c[1], c[0]};
        }
        const Yuv want = model(px);
        EXPECT_EQ(yuv[size_t(2 * bx)], want.y[0]);
        EXPECT_EQ(yuv[size_t(2 * bx + 1)], want.y[1]);
        EXPECT_EQ(yuv[size_t(16 + 2 * bx)], want.y[2]);
        EXPECT_EQ(yuv[size_t(16 + 2 * bx + 1)], want.y[3]);
        EXPECT_EQ(yuv[size_t(32 + bx)], want.u);
        EXPECT_EQ(yuv[size_t(40 + bx)], want.v);
    }
    for (size_t i : {size_t{4}, size_t{20}, size_t{34}, size_t{42}}) EXPECT_EQ(yuv[i], 0) << i;
    // A 16-bit picture: black.
    s = pictureSurface(5, 2, 16, [](int, int) { return std::array<BYTE, 3>{255, 255, 255}; });
    EXPECT_EQ(KtrSaveUpdateVideo(h, s, 1), 1);
    s->Release();
    ASSERT_EQ(script().pictures.size(), 2u);
    // The pixels were all white, yet luma 16 and chroma 128 arrive, so the contents of a 16-bit
    // surface are not converted.
    EXPECT_EQ(script().pictures[1][0], 16);
    EXPECT_EQ(script().pictures[1][32], 128);
    std::vector<BYTE> pcm(8136, 7);
    EXPECT_EQ(KtrSaveUpdateAudio(h, pcm.data(), 8136), 1);
    EXPECT_EQ(script().pcm.size(), 8136u);
    EXPECT_EQ(KtrSaveEnd(h, 0), 1);
}

TEST_F(Mp4Engine, ColourSpaceFallbackAndRefusals) {
    script().encoderSpaces = 2;
    tagSAVEASSTRUCT r = engineRecord(64, 48);
    void* h = KtrSaveStart(&r);
    ASSERT_NE(h, nullptr);
    // With encoderSpaces at 2 the save settles on colour space 1 instead of the 4 chosen with the
    // default script.
    EXPECT_EQ(script().colourSpace, 1);
    KtrSaveEnd(h, 0);
    // The engine refuses the colour space: the start fails and the engine is left as it was.
    script() = FendrakScript{};
    script().colourResult = -1;
    EXPECT_EQ(KtrSaveStart(&r), nullptr);
    // A failed start gives the caller no handle to pass to KtrSaveEnd, so KtrSaveStart itself has
    // to close the file and destroy the manager.
    EXPECT_NE(std::find(script().calls.begin(), script().calls.end(), "EncoderCloseFile"),
              script().calls.end());
    EXPECT_NE(std::find(script().calls.begin(), script().calls.end(), "DestroyMediaFileMgr"),
              script().calls.end());
    // A turn of 45 degrees skips the picture.
    script() = FendrakScript{};
    r.dwParam1 = 991;
    r.dwParam2 = 45;
    h = KtrSaveStart(&r);
    ASSERT_NE(h, nullptr);
    IDirectDrawSurface* s = pictureSurface(64, 48, 24, [](int, int) { return std::array<BYTE, 3>{1, 2, 3}; });
    KtrSaveUpdateVideo(h, s, 1);
    s->Release();
    EXPECT_TRUE(script().pictures.empty());
    // A skipped picture must not advance the saved time either.
    EXPECT_EQ(KtrGetVideoSavedTime(h), 0);
    KtrSaveEnd(h, 0);
}

}  // namespace
}  // namespace medialib::test
