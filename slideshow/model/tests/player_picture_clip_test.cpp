// Picture clips: the pan/crop reduction helpers, preparation of pictures from files, the host's reader
// and blank frames (missing and hostile pictures boxed), the pan/crop frames at the play or movie size,
// and still pictures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "medialib/dib_helpers.h"
#include "platform/qwikit/qwikit.h"
#include "platform/win32/memory.h"
#include "platform/win32/paths.h"
#include "player_test_peer.h"
#include "slideshow/effects/effect_factory.h"
#include "slideshow/effects/surface_helpers.h"
#include "slideshow/model/player/clip_thread.h"
#include "slideshow/model/player/offline_prepare.h"
#include "slideshow/model/player/picture_clip.h"

namespace {

using namespace SLIDESHOW;
using player_test::MakeTimeLine;
namespace qk = platform::qwikit;

// Makes a pan/crop from 0 to 4000 ms that the caller has to delete or hand on. The parameter block
// is a local here, yet the tests read it through the clip after the return, so they rely on
// SetEffectDesc keeping a copy of its own.
CSLWTLEffectClip* panCrop(RECT begin, RECT end, int beginAngle = 0, int endAngle = 0) {
    auto* clip = new CSLWTLEffectClip;
    clip->PutdwStartTime(0);
    clip->PutdwEndTime(4000);
    PanCropParams block{};
    block.rtBegin = begin;
    block.rtEnd = end;
    block.lBeginAngle = beginAngle;
    block.lEndAngle = endAngle;
    block.ptBeginCenter = POINT{500, 375};
    LUMEFFECT::tag_EffectDesc desc{};
    std::u16string name = u"PCPanCrop";
    // The terminator is not copied; the zeroed descriptor supplies it.
    std::copy(name.begin(), name.end(), desc.szName);
    desc.type = LUMEFFECT::kPanCrop;
    desc.pParam = &block;
    clip->SetEffectDesc(desc);
    return clip;
}

// The cast is unchecked, so this is for clips whose parameter is a PanCropParams, such as those
// from panCrop.
PanCropParams& blockOf(CSLWTLEffectClip* clip) {
    return *static_cast<PanCropParams*>(clip->GetEffectDesc().pParam);
}

// Both windows are 1000 x 750 and the target is 640 x 480, so the factor is 0.64: the 3000 x 2000
// picture becomes 1920 x 1280, the end window's left edge moves from 2000 to 1280, and the begin
// centre from 500 to 320.
TEST(PanCropScale, ReductionAndScaledWindows) {
    std::unique_ptr<CSLWTLEffectClip> clip(panCrop({0, 0, 1000, 750}, {2000, 1250, 3000, 2000}));
    int w2 = 0, h2 = 0;
    std::unique_ptr<CSLWTLEffectClip> copy(MakeScaledPanCrop(3000, 2000, clip.get(), 640, 480, &w2, &h2));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(w2, 1920);
    EXPECT_EQ(h2, 1280);
    const PanCropParams& b = blockOf(copy.get());
    EXPECT_EQ(b.rtBegin.left, 0);
    EXPECT_EQ(b.rtBegin.right - b.rtBegin.left, 640);
    EXPECT_EQ(b.rtBegin.bottom - b.rtBegin.top, 480);
    EXPECT_EQ(b.rtEnd.right - b.rtEnd.left, 640);
    EXPECT_EQ(b.rtEnd.bottom - b.rtEnd.top, 480);
    EXPECT_EQ(b.rtEnd.left, 1280);
    EXPECT_EQ(b.ptBeginCenter.x, 320);
    EXPECT_EQ(copy->GetdwEndTime(), 4000u);
    EXPECT_EQ(blockOf(clip.get()).rtBegin.right, 1000);  // the clip's own block is untouched
}

// A window's factor is the target size over the window size, 640 / 1600 = 0.4 for example. In the
// first case a reduction by 0.4 would leave the 640 wide begin window with 256 pixels to fill a
// 640 wide target, so the picture keeps its full size.
TEST(PanCropScale, FactorsByAngleAndRatio) {
    struct Case {
        RECT begin, end;
        int angle;
        double scale;
    } cases[] = {
        {{0, 0, 640, 480}, {0, 0, 1600, 1200}, 0, 1.0},   // 1.0 and 0.4: ratio 2.5, no reduction
        {{0, 0, 1280, 960}, {0, 0, 1422, 1066}, 5, 0.5},  // 0.5 and 0.45 with an angle: the larger
        {{0, 0, 1280, 960}, {0, 0, 2134, 1600}, 5, 0.4},  // 0.5 and 0.3 with an angle: 0.8 x the larger
        {{0, 0, 1280, 960}, {0, 0, 1600, 1200}, 0, 0.4},  // 0.5 and 0.4: the smaller
        {{0, 0, 0, 480}, {0, 0, 1600, 1200}, 0, 1.0},     // an empty window: no reduction
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        std::unique_ptr<CSLWTLEffectClip> clip(panCrop(c.begin, c.end, c.angle, 0));
        // The tolerance covers window sizes that do not divide evenly: 640 / 2134 is 0.2999, not
        // 0.3.
        EXPECT_NEAR(ComputePanCropScale(clip.get(), 640, 480), c.scale, 0.002);
    }
}

// The movie export's rule: no reduction above a ratio of 1.6, 0.8 x the smaller factor above 1.1.
TEST(PanCropScale, ExportFactors) {
    // The first case has the same windows as the fourth playback case, which gives 0.4 there and
    // 0.8 x 0.4 = 0.32 here. The limit of 1.6 itself still reduces: 640 / 2048 = 0.3125, and 0.5 /
    // 0.3125 is exactly 1.6.
    struct Case {
        RECT begin, end;
        int angle;
        double scale;
    } cases[] = {
        {{0, 0, 1280, 960}, {0, 0, 1600, 1200}, 0, 0.32},   // 0.5 and 0.4: ratio 1.25, 0.8 x the smaller
        {{0, 0, 1280, 960}, {0, 0, 2400, 1800}, 0, 1.0},    // 0.5 and 0.267: ratio 1.875, no reduction
        {{0, 0, 1280, 960}, {0, 0, 2048, 1536}, 0, 0.25},   // ratio 1.6 exactly: 0.8 x 0.3125
        {{0, 0, 1280, 960}, {0, 0, 1344, 1008}, 0, 0.476},  // ratio 1.05: the smaller
        {{0, 0, 1280, 960}, {0, 0, 2134, 1600}, 5, 0.4},    // with an angle as in playback
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        std::unique_ptr<CSLWTLEffectClip> clip(panCrop(c.begin, c.end, c.angle, 0));
        // The last argument chooses the export rule; left out, as in the playback test, the
        // playback rule applies.
        EXPECT_NEAR(ComputePanCropScale(clip.get(), 640, 480, true), c.scale, 0.002);
    }
}

// A null result means that the caller goes on with the clip it has. The two sizes are still
// written, as those of the unreduced picture, so they can be used without looking at the result
// first.
TEST(PanCropScale, NoCopyWithoutReduction) {
    int w2 = 0, h2 = 0;
    std::unique_ptr<CSLWTLEffectClip> wide(panCrop({0, 0, 640, 480}, {0, 0, 1600, 1200}));
    EXPECT_EQ(MakeScaledPanCrop(3000, 2000, wide.get(), 640, 480, &w2, &h2), nullptr);
    EXPECT_EQ(w2, 3000);
    EXPECT_EQ(h2, 2000);
    // W2 of 1 or less.
    std::unique_ptr<CSLWTLEffectClip> tiny(panCrop({0, 0, 3000, 2000}, {0, 0, 3000, 2000}));
    // The factor would be 640 / 3000 = 0.213, which turns a width of 3 into 0.64, too small for a
    // picture.
    EXPECT_EQ(MakeScaledPanCrop(3, 2, tiny.get(), 640, 480, &w2, &h2), nullptr);
    EXPECT_EQ(w2, 3);
    // Another kind, and no clip.
    std::unique_ptr<CSLWTLEffectClip> filter(panCrop({0, 0, 1000, 750}, {0, 0, 1000, 750}));
    LUMEFFECT::tag_EffectDesc desc = filter->GetEffectDesc();
    // These windows would be reduced by 0.64 as a pan/crop, so the changed type alone accounts for
    // the null result.
    desc.type = LUMEFFECT::kFilter;
    filter->SetEffectDesc(desc);
    EXPECT_EQ(MakeScaledPanCrop(3000, 2000, filter.get(), 640, 480, &w2, &h2), nullptr);
    EXPECT_EQ(MakeScaledPanCrop(3000, 2000, nullptr, 640, 480, &w2, &h2), nullptr);
}

// The picture keeps its shape and is centred in the box. 4 x 3 in 100 x 100 becomes 100 x 75; of
// the 25 spare rows 12 go above, which gives top 12 and bottom 87. The second box does not start
// at 0, so its offset has to be added: 10 + 12 = 22. A width of 0 is refused.
TEST(PanCropScale, FitRect) {
    struct Case {
        int w, h;
        RECT box, out;
    } cases[] = {
        {4, 3, {0, 0, 100, 100}, {0, 12, 100, 87}},
        {3, 4, {10, 20, 110, 120}, {22, 20, 97, 120}},
        {100, 100, {0, 0, 100, 100}, {0, 0, 100, 100}},
    };
    for (const Case& c : cases) {
        RECT out{};
        ASSERT_TRUE(FitRect(c.w, c.h, &c.box, &out));
        EXPECT_EQ(out.left, c.out.left);
        EXPECT_EQ(out.top, c.out.top);
        EXPECT_EQ(out.right, c.out.right);
        EXPECT_EQ(out.bottom, c.out.bottom);
    }
    RECT out{};
    const RECT box{0, 0, 10, 10};
    EXPECT_FALSE(FitRect(0, 3, &box, &out));
}

// Picture files in a folder of their own.
class PictureFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep test processes that run side by side out of each
        // other's folders, which TearDown deletes whole.
        root = std::filesystem::temp_directory_path() /
               ("player-pictures-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(root);
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    // Turns the Linux path into the form that the player and the picture library are given in
    // these tests.
    std::u16string path(const std::string& name) {
        return platform::win32::exposeLinuxPath((root / name).string());
    }
    // A gradient picture written as the file (JPEG, PNG or BMP by its extension).
    std::u16string picture(const std::string& name, int w, int h, int bits = 24) {
        HGLOBAL dib = qk::QkDibNew(w, h, bits, 0, 0x404040);
        EXPECT_NE(dib, nullptr);
        const std::u16string p = path(name);
        EXPECT_TRUE(qk::QkSaveFile(dib, p.c_str(), qk::QK_FILE_AUTO, 95));
        platform::win32::GlobalFree(dib);
        return p;
    }
    // Writes content that is no whole picture. The temporary stream closes at the end of the
    // statement, so the file is complete before anything reads it.
    void bytes(const std::string& name, const std::string& content) {
        std::ofstream(root / name, std::ios::binary) << content;
    }
    std::filesystem::path root;
};

// Runs one offline preparation and owns the surfaces that come out of it, so a test can leave
// early through a failed ASSERT without leaking them.
struct Prepared {
    explicit Prepared(CSLWTimeLine* timeLine, int clip, OfflinePrepareOptions options = {}) {
        ok = PrepareClipOffline(timeLine, clip, options, &out);
    }
    // A failed preparation, or a clip without a pan/crop, leaves some of these null.
    ~Prepared() {
        for (IDirectDrawSurface* s : {out.surface, out.beginFrame, out.endFrame})
            if (s != nullptr) s->Release();
    }
    SIZE size(IDirectDrawSurface* s) const {
        DWORD w = 0, h = 0;
        slidora::GetSurfaceInfo(s, &w, &h, nullptr);
        return SIZE{static_cast<LONG>(w), static_cast<LONG>(h)};
    }
    bool ok = false;
    OfflinePreparedClip out;
};

// The surface has the size of the play area whatever the picture's shape: the 200 x 100 bitmap
// fits as 640 x 320 and the turned 1600 x 1200 one as 360 x 480, yet both come out as 640 x 480.
// Without a pan/crop there is no begin frame.
TEST_F(PictureFiles, PicturesAreFittedIntoThePlayArea) {
    struct Case {
        std::string file;
        int w, h, bits;
        LONG angle;
        SIZE shown;
    } cases[] = {
        {"a.jpg", 1600, 1200, 24, 0, {640, 480}},  {"grey.jpg", 800, 600, 8, 0, {640, 480}},
        {"b.png", 320, 240, 24, 0, {640, 480}},    {"c.bmp", 200, 100, 8, 0, {640, 480}},
        {"d.jpg", 1600, 1200, 24, 90, {640, 480}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::u16string file = picture(c.file, c.w, c.h, c.bits);
        std::unique_ptr<CSLWTimeLine> timeLine(MakeTimeLine({{0, 1000, file}}));
        timeLine->GetVideoTracks(0)->GetClips(0)->PutlAngle(c.angle);
        Prepared p(timeLine.get(), 0);
        ASSERT_TRUE(p.ok);
        EXPECT_FALSE(p.out.boxed);
        EXPECT_EQ(p.size(p.out.surface).cx, c.shown.cx);
        EXPECT_EQ(p.size(p.out.surface).cy, c.shown.cy);
        EXPECT_EQ(p.out.beginFrame, nullptr);
    }
}

// Boxed means that the clip names a picture which could not be used, and the preparation then
// reports failure. An empty file name is no failure: the clip asks for a plain frame in its blank
// colour.
TEST_F(PictureFiles, MissingAndHostilePicturesAreBoxedBlankFramesAreNot) {
    // A well-formed file, refused although nothing in it is damaged; the cut, empty and folder
    // cases below fail on their content instead.
    const std::u16string wide = picture("wide.png", 40000, 10);
    const std::u16string jpeg = picture("whole.jpg", 64, 48);
    std::string truncated;
    {
        std::ifstream in(root / "whole.jpg", std::ios::binary);
        truncated.assign(std::istreambuf_iterator<char>(in), {});
    }
    bytes("cut.jpg", truncated.substr(0, 200));
    bytes("empty.jpg", "");
    std::filesystem::create_directories(root / "folder.jpg");
    struct Case {
        std::u16string file;
        bool boxed;
    } cases[] = {{path("missing.jpg"), true}, {wide, true},
                 {path("cut.jpg"), true},     {path("empty.jpg"), true},
                 {path("folder.jpg"), true},  {{}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::win32::exposeLinuxPath("x").size());
        std::unique_ptr<CSLWTimeLine> timeLine(MakeTimeLine({{0, 1000, c.file}}));
        // Set for the failing clips too, which shows that a blank colour does not stand in for a
        // picture that cannot be read.
        timeLine->GetVideoTracks(0)->GetClips(0)->PutclBlankFrame(0x00336699);
        Prepared p(timeLine.get(), 0);
        EXPECT_EQ(p.out.boxed, c.boxed);
        EXPECT_EQ(p.ok, !c.boxed);
        if (!c.boxed) {
            // A blank frame is a picture of the play area in its colour.
            EXPECT_EQ(p.size(p.out.surface).cx, 640);
            slidora::DDSURFACEDESC d{};
            ASSERT_TRUE(slidora::LockSurface(p.out.surface, &d));
            // Row 100, pixel 100, at three bytes a pixel. The colour 0x00336699 holds blue in its
            // high byte, and the surface stores blue first, so the bytes read 33, 66, 99.
            const BYTE* px = static_cast<BYTE*>(d.lpSurface) + 100 * d.lPitch + 3 * 100;
            EXPECT_EQ(px[0], 0x33);
            EXPECT_EQ(px[1], 0x66);
            EXPECT_EQ(px[2], 0x99);
            slidora::UnlockSurface(p.out.surface);
        }
    }
}

// The host's reader: a DIB it made, one that lies about its size or depth, none, or an exception.
int g_readerMode = 0;
// The callback receives nothing but a path, so the test picks the behaviour through the global.
// Each DIB is newly made and passes to the preparation; the test does not free it.
HGLOBAL hostReader(const char16_t*) {
    switch (g_readerMode) {
        case 0:
            return medialib::DibCreate(800, 600, 0x00102030, 0);
        case 1: {
            HGLOBAL dib = medialib::DibCreate(80, 60, 0x00102030, 0);
            auto* header = static_cast<platform::gdi::BITMAPINFOHEADER*>(platform::win32::GlobalLock(dib));
            // The memory block still has the size for 80 x 60, so a reader of the header alone
            // would run far past its end.
            header->biWidth = 30000;
            header->biHeight = 30000;
            platform::win32::GlobalUnlock(dib);
            return dib;
        }
        case 2: {
            HGLOBAL dib = medialib::DibCreate(80, 60, 0x00102030, 0);
            auto* header = static_cast<platform::gdi::BITMAPINFOHEADER*>(platform::win32::GlobalLock(dib));
            // At 32 bits a row of 80 pixels needs 320 bytes, but the rows were laid out at 24 bits
            // with 240.
            header->biBitCount = 32;
            platform::win32::GlobalUnlock(dib);
            return dib;
        }
        case 3:
            return nullptr;
        default:
            throw std::runtime_error("reader failed");
    }
}

// The reader ignores its path, so the file need not exist. Bad or absent pictures are boxed, while
// an exception gives a plain failure without boxing; it also must not leave PrepareClipOffline, or
// the test would end there.
TEST_F(PictureFiles, HostReaderPicturesAndItsFailures) {
    struct Case {
        int mode;
        bool ok, boxed;
    } cases[] = {{0, true, false}, {1, false, true}, {2, false, true}, {3, false, true}, {4, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        g_readerMode = c.mode;
        std::unique_ptr<CSLWTimeLine> timeLine(MakeTimeLine({{0, 1000, u"C:\\host\\only.jpg"}}));
        OfflinePrepareOptions options;
        options.reader = hostReader;
        Prepared p(timeLine.get(), 0, options);
        EXPECT_EQ(p.ok, c.ok);
        EXPECT_EQ(p.out.boxed, c.boxed);
    }
}

// A recording pan/crop: the size it is asked to render at, and each elapsed time.
std::vector<std::pair<SIZE, DWORD>> g_panCropSteps;
class RecordingPanCrop : public slidora::CEffect {
  public:
    bool Render(slidora::tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface*,
                IDirectDrawSurface** output, DWORD elapsed) override {
        // The right and bottom edges serve as width and height, which holds for a target that
        // starts at (0, 0).
        const SIZE size{desc.rcTarget.right, desc.rcTarget.bottom};
        g_panCropSteps.push_back({size, elapsed});
        DWORD depth = 24;
        slidora::GetSurfaceInfo(first, nullptr, nullptr, &depth);
        // An output handed in is used again; a new surface is made at the target size if there is
        // none, and it then belongs to the caller.
        if (*output == nullptr)
            slidora::CreateOffscreenSurface(output, DWORD(size.cx), DWORD(size.cy), depth);
        return *output != nullptr;
    }
};
slidora::CEffect* makeRecordingPanCrop() {
    return new RecordingPanCrop;
}

TEST_F(PictureFiles, PanCropFramesAtThePlaySizeOrTheMovieSize) {
    // The name has to match the one panCrop writes into the descriptor, or the real effect would
    // run and nothing would be recorded. The scope is held to the end of the test, over the
    // preparations and the player.
    auto scope = slidora::setEffectCreatorForTest(u"PCPanCrop", &makeRecordingPanCrop);
    const std::u16string file = picture("p.jpg", 3000, 2000);
    std::unique_ptr<CSLWTimeLine> timeLine(MakeTimeLine({{0, 5000, file}}));
    CSLWTLVideoClip* clip = timeLine->GetVideoTracks(0)->GetClips(0);
    clip->PutpPanCrop(panCrop({0, 0, 1000, 750}, {2000, 1250, 3000, 2000}));

    // Prepared from the whole picture: reduced to 1920 x 1280 (the copy's windows 640 x 480); decoded at
    // 3/4 scale, the windows are first brought to the decoded picture, which rounds them by a pixel.
    for (bool full : {true, false}) {
        SCOPED_TRACE(full);
        g_panCropSteps.clear();
        {
            OfflinePrepareOptions options;
            options.fullDecode = full;
            Prepared p(timeLine.get(), 0, options);
            ASSERT_TRUE(p.ok);
            // At 3/4 scale the picture is 2250 x 1500 and the windows are 750 wide, which again
            // gives 1920. A window rounded to 749 gives 2250 x 640 / 749 = 1922.6, hence the
            // tolerance of 3.
            EXPECT_NEAR(p.size(p.out.surface).cx, 1920, full ? 0 : 3);
            EXPECT_NEAR(p.size(p.out.surface).cy, 1280, full ? 0 : 3);
            ASSERT_NE(p.out.beginFrame, nullptr);
            ASSERT_NE(p.out.endFrame, nullptr);
        }
        // One step for each end of the movement: the begin frame at 0 and the end frame at 4000,
        // the end of the pan/crop and not the 5000 of the picture clip.
        ASSERT_EQ(g_panCropSteps.size(), 2u);
        EXPECT_EQ(g_panCropSteps[0].first.cx, 640);
        EXPECT_EQ(g_panCropSteps[0].second, 0u);
        EXPECT_EQ(g_panCropSteps[1].second, 4000u);
    }

    // Saving renders at the movie's size; playing at the play area's.
    CSlideShow player(nullptr, timeLine.get(), -1, -1, nullptr, nullptr, false);
    CSlideShowTestPeer peer(player);
    // The two sizes differ in width and height, so the recorded size tells which of them was used.
    peer.setPlaySize(640, 480);
    peer.setMovieSize(720, 576);
    IDirectDrawSurface* source = nullptr;
    // The recording effect reads just the depth of this surface, so its size has no bearing on the
    // results.
    slidora::CreateOffscreenSurface(&source, 800, 600, 24);
    ASSERT_NE(source, nullptr);
    for (bool saving : {false, true}) {
        g_panCropSteps.clear();
        IDirectDrawSurface* first = nullptr;
        IDirectDrawSurface* last = nullptr;
        ASSERT_TRUE(peer.preProcessPanCrop(0, source, first, last, saving));
        ASSERT_EQ(g_panCropSteps.size(), 2u);
        EXPECT_EQ(g_panCropSteps[0].first.cx, saving ? 720 : 640);
        EXPECT_EQ(g_panCropSteps[1].first.cy, saving ? 576 : 480);
        DWORD w = 0;
        slidora::GetSurfaceInfo(last, &w, nullptr, nullptr);
        EXPECT_EQ(w, saving ? 720u : 640u);
        // Frames of an earlier preparation are released, not leaked.
        ASSERT_TRUE(peer.preProcessPanCrop(0, source, first, last, saving));
        first->Release();
        last->Release();
    }
    source->Release();
}

// An index of -1 and a clip whose file is missing both give null. The picture and the blank clip
// give a DIB of exactly the size asked for, here 320 x 200 although the file is 4:3, and the
// caller frees it.
TEST_F(PictureFiles, StillPictures) {
    const std::u16string file = picture("s.jpg", 1600, 1200);
    std::unique_ptr<CSLWTimeLine> timeLine(
        MakeTimeLine({{0, 1000, file}, {1000, 2000, {}}, {2000, 3000, path("no.jpg")}}));
    timeLine->GetVideoTracks(0)->GetClips(1)->PutclBlankFrame(0x00112233);
    CSlideShow player(nullptr, timeLine.get(), -1, -1, nullptr, nullptr, false);
    EXPECT_EQ(player.GetImgWithSize(-1, SIZE{320, 240}), nullptr);
    EXPECT_EQ(player.GetImgWithSize(2, SIZE{320, 240}), nullptr);
    for (int clip : {0, 1}) {
        HGLOBAL dib = player.GetImgWithSize(clip, SIZE{320, 200});
        ASSERT_NE(dib, nullptr);
        int w = 0, h = 0;
        EXPECT_TRUE(qk::QkDibGetSize(dib, &w, &h));
        EXPECT_EQ(w, 320);
        EXPECT_EQ(h, 200);
        if (clip == 1) {
            HGLOBAL copy = qk::QkDibDuplicate(dib);
            auto* bytes = static_cast<BYTE*>(platform::win32::GlobalLock(copy));
            // The pixels follow the 40 byte header directly, as a 24-bit DIB has no colour table.
            // The first pixel will do, because a blank frame has one colour throughout.
            const BYTE* px = bytes + 40;
            EXPECT_EQ(px[0], 0x11);  // blue, green, red of 0x00112233
            EXPECT_EQ(px[1], 0x22);
            EXPECT_EQ(px[2], 0x33);
            platform::win32::GlobalUnlock(copy);
            platform::win32::GlobalFree(copy);
        }
        platform::win32::GlobalFree(dib);
    }
    CSlideShowTestPeer peer(player);
    EXPECT_EQ(peer.playWidth(), 320);
}

}  // namespace
