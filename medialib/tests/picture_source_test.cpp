// The picture source: a still picture as a 4-second, one-frame video stream, reduced to 800 x 600.
#include "medialib/picture_source.h"

#include "medialib/dib_helpers.h"
#include "medialib/surface_helpers.h"
#include "medialib_fixture.h"
#include "platform/com/ptr.h"

namespace medialib::test {
namespace {

using platform::win32::GlobalFree;

class MedialibPicture : public MedialibTest {};

// The smaller of 800/w and 600/h scales both sides, and a picture that already fits is not
// enlarged. For 2000 x 500 the ratios are 0.4 and 1.2, giving 800 x 200; for 500 x 1200 they are
// 1.6 and 0.5, giving 250 x 600. The source still reports the original width and height; just the
// surface is reduced.
TEST_F(MedialibPicture, LargePicturesAreKeptReducedToFit800By600) {
    struct Case {
        int w, h, sw, sh;
    } cases[] = {{1024, 768, 800, 600},
                 {2000, 500, 800, 200},
                 {800, 600, 800, 600},
                 {500, 1200, 250, 600},
                 {7, 3, 7, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        HGLOBAL dib = makeDib24(c.w, c.h, [](int x, int) { return RGB(x & 0xFF, 0, 0); });
        CStreamSource* s = KtrCreateObject(static_cast<void*>(dib));
        ASSERT_NE(s, nullptr);
        auto* v = dynamic_cast<CVideoSource*>(s);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->nMediaType, 13);
        EXPECT_EQ(v->nWidth, c.w);
        EXPECT_EQ(v->nHeight, c.h);
        platform::com::Ptr<IDirectDrawSurface> surface;
        ASSERT_EQ(v->GetCurSurface(surface.put()), 1);
        int w = 0, h = 0, bits = 0;
        EXPECT_EQ(GetSurfaceInfo(surface.get(), &w, &h, &bits), S_OK);
        EXPECT_EQ(w, c.sw);
        EXPECT_EQ(h, c.sh);
        EXPECT_EQ(bits, 24);
        // The test gives up its surface reference before it deletes the source the surface came
        // from.
        surface.reset();
        delete s;
        GlobalFree(dib);
    }
}

TEST_F(MedialibPicture, EveryFrameIsTheSamePicture) {
    HGLOBAL dib = makeDib24(16, 8, [](int x, int y) { return RGB(x * 10, y * 20, 7); });
    StreamHandle h = KtrCreateStreamEX(dib);
    GlobalFree(dib);  // the source keeps its own surface
    ASSERT_NE(h, 0u);
    EXPECT_EQ(KtrGetTotalFrame(h), 1);
    tagSTREAM_INFO info{};
    info.dwSize = sizeof info;
    ASSERT_EQ(KtrGetStreamInfo(h, &info), 1);
    // One frame in 4000 ms is 0.25 frames per second.
    EXPECT_EQ(info.dFrameRate, 0.25);
    EXPECT_EQ(info.dwVideoLengthMs, 4000u);
    EXPECT_EQ(info.wWidth, 16);
    // 16 x 8 reduces to 2 to 1, held as 2 in the high word and 1 in the low word.
    EXPECT_EQ(info.dwAspect, 0x00020001u);
    // 3999 lies just inside the length of 4000 ms, so it must still give the one picture.
    for (auto [value, unit] : {std::pair{0, 1}, {3999, 1}, {0, 2}}) {
        HGLOBAL frame = KtrGetStreamFrame(h, value, unit);
        ASSERT_NE(frame, nullptr) << value;
        std::vector<uint8_t> bytes = blockBytes(frame);
        // The fill rule gives 3 * 10 and 2 * 20 here, and 15 * 10 and 7 * 20 in the far corner.
        // Unequal channels and positions would show a swapped colour order or a flipped picture.
        EXPECT_EQ(dibPixel(bytes, 3, 2), RGB(30, 40, 7));
        EXPECT_EQ(dibPixel(bytes, 15, 7), RGB(150, 140, 7));
        GlobalFree(frame);
    }
    // This pointer is borrowed: the stream handle owns the source, so it is not deleted here.
    CStreamSource* s = KtrGetStreamSourceFromStreamHandle(h);
    EXPECT_EQ(s->UpdateFrame(0), 1);
    // Positions count units of 100 ns, so one 4-second frame is 40,000,000. A second update
    // succeeds as well and moves on past the picture's length.
    EXPECT_EQ(s->llPosition, 40'000'000);
    EXPECT_EQ(s->UpdateFrame(0), 1);
    EXPECT_EQ(s->llPosition, 80'000'000);
    LONGLONG a = -1, b = -1, c = -1;
    // All three times are filled in although the result is 0; the last equals the position the two
    // updates reached.
    EXPECT_EQ(s->GetVSampleTimes(&a, &b, &c), 0);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 40'000'000);
    EXPECT_EQ(c, 80'000'000);
    // A volume above the range is accepted and cut to 100, not refused.
    EXPECT_EQ(s->SetVolume(500, 500), 1);
    EXPECT_EQ(s->nVolume, 100);
    // Closing discards the picture for good: an open succeeds, but there is no frame any more.
    EXPECT_EQ(s->Close(), 1);
    EXPECT_EQ(s->Open(2, nullptr), 1);
    EXPECT_EQ(KtrGetStreamFrame(h, 0, 1), nullptr);
    KtrCloseStream(h);
}

TEST_F(MedialibPicture, PalettePicturesAreWidenedAndUnreadableOnesGiveAnEmptySource) {
    HGLOBAL grey = DibCreate(5, 3, 200, 1);
    CStreamSource* s = KtrCreateObject(static_cast<void*>(grey));
    auto* v = dynamic_cast<CVideoSource*>(s);
    platform::com::Ptr<IDirectDrawSurface> surface;
    ASSERT_EQ(v->GetFrame(0, surface.put()), 1);
    HGLOBAL back = SurfaceToDib(surface.get());
    EXPECT_EQ(dibPixel(blockBytes(back), 4, 2), RGB(200, 200, 200));
    EXPECT_EQ(v->GetFrame(-1, surface.put()), 0);
    surface.reset();
    GlobalFree(back);
    delete s;
    GlobalFree(grey);

    // GHND memory is zeroed, and 10 bytes cannot hold a 40-byte bitmap header. The caller still
    // gets a source, but one without a surface; only a null handle gives no source at all.
    HGLOBAL junk = platform::win32::GlobalAlloc(platform::win32::GHND, 10);
    s = KtrCreateObject(static_cast<void*>(junk));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(dynamic_cast<CVideoSource*>(s)->GetCurSurface(surface.put()), 0);
    EXPECT_EQ(surface.get(), nullptr);
    delete s;
    GlobalFree(junk);
    EXPECT_EQ(KtrCreateObject(static_cast<void*>(nullptr)), nullptr);
}

}  // namespace
}  // namespace medialib::test
