// Digital zoom: record checks, window and output format, rendering of the modes and the split halves.
#include "driver/effects/digital_zoom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "component_test.h"
#include "driver/media/pool_alloc.h"
#include "platform/kernel/pool.h"

namespace driver::effects {
namespace {

using namespace driver::core;
using platform::kernel::PoolStats;

// Drives a CDigitalZoom in the order it needs: SetFormat, a zoom record through SetProperty, then
// Begin and Process for each frame, with results read from the output planes or the component's
// accessors. Format and Window build the two inputs, and a Picture owns one buffer plus the list
// that Begin and Process take. Creation and the pool check come from ComponentTest, so a test must
// release what it makes before TearDown runs; local Pictures do so as the body ends. Flat luma
// that goes through the scaler is expected one lower, for example 200 gives 199.
VideoFormat Format(int32_t w, int32_t h, int32_t type = 3, int32_t code = 0) {
    return VideoFormat{type, w, h, w, 30, 1, code};
}

// Starts from kZoomWindowInitial so that fields not set here, such as centre and code, hold their
// initial values; a test that needs them changes the returned copy. Strength 0 with the linear
// kernel gives a plain picture, so sharpening has to be asked for.
ZoomWindowParams Window(int32_t mode, float zoom = 1.0f, float cx = 0, float cy = 0, int32_t w = 320,
                        int32_t h = 240) {
    ZoomWindowParams p = kZoomWindowInitial;
    p.mode = mode;
    p.zoom = zoom;
    p.centreX = cx;
    p.centreY = cy;
    p.outWidth = w;
    p.outHeight = h;
    p.strength = 0;
    p.kind = kZoomLinear;
    return p;
}

// A picture and a one-picture list around it.
struct Picture {
    // EXPECT is used because gtest's ASSERT macros contain a return that a constructor does not
    // allow. The list points at this object's own image, so a Picture must stay where it was built
    // and outlive each use of its list.
    Picture(int32_t type, int32_t w, int32_t h) {
        EXPECT_EQ(CImageBuffer::InitAllocate(&image, type, w, h, w), 0);
        list.images[0] = &image;
        list.count = 1;
    }
    ~Picture() { CImageBuffer::Release(&image); }
    BYTE& y(int32_t x, int32_t row) { return image.planeY[static_cast<size_t>(row) * image.stride + x]; }
    // Fills the half-open range from..to-1 in each row, so (0, 80) and (80, 240) meet at column 80
    // without overlapping.
    void fillColumns(int32_t from, int32_t to, BYTE v) {
        for (int32_t r = 0; r < image.height; ++r) {
            std::memset(&y(from, r), v, to - from);
        }
    }
    CImageBuffer image{};
    FrameList list;
};

class DigitalZoomTest : public ComponentTest<CDigitalZoom, CreateDigitalZoom> {
  protected:
    // Takes the record by value because SetProperty is given a non-const pointer; callers can then
    // pass a temporary straight from Window.
    ComponentResult Set(ZoomWindowParams p) { return component_->SetProperty(kIdZoomWindow, &p); }
    // Returns the first non-zero code and skips Process when Begin refuses, so a test can expect a
    // refusal from either step.
    ComponentResult Render(Picture& in, Picture& out) {
        const ComponentResult r = component_->Begin(in.list);
        if (r != 0) {
            return r;
        }
        return component_->Process(in.list, out.image);
    }
};

TEST_F(DigitalZoomTest, DescribesItselfAndNeedsFormatAndRecord) {
    ComponentInfo info{};
    EXPECT_EQ(component_->GetInfo(info), 0);
    EXPECT_STREQ(info.name, "Digital Zoom");
    EXPECT_STREQ(info.description, "none");
    EXPECT_EQ(info.revisionMajor, 1);
    EXPECT_EQ(info.revisionMinor, 1);
    Picture in(3, 320, 240);
    // With neither format nor record set, the missing format is what gets reported; the missing
    // record shows only once a format is there.
    EXPECT_EQ(component_->Begin(in.list), kResultNoFormat);
    EXPECT_EQ(component_->SetFormat(Format(320, 240)), 0);
    EXPECT_EQ(component_->Begin(in.list), kResultNotConfigured);
    EXPECT_EQ(Set(Window(1)), 0);
    EXPECT_EQ(component_->Begin(in.list), 0);
    EXPECT_EQ(component_->SetProperty(12345, &info), kResultNotHandled);
}

TEST_F(DigitalZoomTest, RefusesBadRecordsAndKeepsTheOldOne) {
    ASSERT_EQ(component_->SetFormat(Format(320, 240)), 0);
    ASSERT_EQ(Set(Window(0, 2.0f, 10.0f, 0)), 0);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Zoom must be finite and at least 1, so 0.99 and the denormal 1e-40 both fail; the last two
    // entries have a good zoom but a centre that is not finite.
    std::vector<ZoomWindowParams> bad = {Window(0, 0.99f),  Window(0, inf),       Window(0, nan),
                                         Window(0, 1e-40f), Window(0, 2.0f, nan), Window(0, 2.0f, 0, inf)};
    ZoomWindowParams code = Window(0, 2.0f);
    code.code = 5;
    bad.push_back(code);
    for (const ZoomWindowParams& p : bad) {
        EXPECT_EQ(Set(p), kResultBadArgument) << p.zoom;
        EXPECT_EQ(component_->Window().zoom, 2.0f);
        // Three of the seven bad records also ask for zoom 2, so for them only the centre of 10
        // proves that the old record survived.
        EXPECT_EQ(component_->Window().centreX, 10.0f);
    }
    SplitRecord split{3, 0, 0};
    EXPECT_EQ(component_->SetProperty(kIdSplitRecord, &split), kResultBadArgument);
    EXPECT_EQ(component_->SetProperty(kIdZoomWindow, nullptr), kResultBadArgument);
}

TEST_F(DigitalZoomTest, CopyModeIgnoresZoomAndCopiesPixelForPixel) {
    ASSERT_EQ(component_->SetFormat(Format(320, 240)), 0);
    ZoomWindowParams p = Window(1, 3.0f, 40.0f, -40.0f);
    p.kind = kZoomCubic;
    ASSERT_EQ(Set(p), 0);
    Picture in(3, 320, 240);
    Picture out(3, 320, 240);
    for (int32_t i = 0; i < in.image.totalSize; ++i) {
        // Neighbouring bytes differ by 37, so a shifted or blended copy shows. The product alone
        // repeats every 256 bytes; the shift term breaks that, giving byte 0 the value 0 and byte
        // 512 the value 1.
        in.image.planeY[i] = static_cast<BYTE>(i * 37 + (i >> 9));
    }
    ASSERT_EQ(Render(in, out), 0);
    EXPECT_EQ(std::memcmp(in.image.planeY, out.image.planeY, in.image.totalSize), 0);
    // With sharpening the luma changes, the chroma does not.
    p.strength = 20;
    ASSERT_EQ(Set(p), 0);
    ASSERT_EQ(Render(in, out), 0);
    EXPECT_NE(std::memcmp(in.image.planeY, out.image.planeY, in.image.sizeY), 0);
    // Comparing sizeU * 2 bytes from planeV takes in both chroma planes, which relies on U
    // following V directly in type 3.
    EXPECT_EQ(std::memcmp(in.image.planeV, out.image.planeV, in.image.sizeU * 2), 0);
}

TEST_F(DigitalZoomTest, ZoomShowsTheMiddleAndPanStopsAtTheEdge) {
    ASSERT_EQ(component_->SetFormat(Format(320, 240)), 0);
    Picture in(3, 320, 240);
    in.fillColumns(0, 80, 50);
    in.fillColumns(80, 240, 150);
    in.fillColumns(240, 320, 250);
    Picture out(3, 320, 240);
    ASSERT_EQ(Set(Window(0, 2.0f)), 0);
    ASSERT_EQ(Render(in, out), 0);
    // Zoom 2 shows 160 of the 320 columns, 80..239, which is just the band of 150. Four columns at
    // each side are left out because the filter may mix in the neighbouring bands there.
    for (int32_t x = 4; x < 316; ++x) {
        ASSERT_NEAR(out.y(x, 120), 149, 1) << x;
    }
    // +50 and +80 both put the window's right edge on the frame's: columns 160..319.
    for (float cx : {50.0f, 80.0f}) {
        ASSERT_EQ(Set(Window(0, 2.0f, cx)), 0);
        ASSERT_EQ(Render(in, out), 0);
        // With the window at columns 160..319, output x = 100 reads source 160 + 50 = 210, inside
        // the 150 band, while x = 200 reads 260, inside the 250 band.
        EXPECT_NEAR(out.y(100, 120), 149, 1) << cx;
        EXPECT_NEAR(out.y(200, 120), 249, 1) << cx;
        EXPECT_NEAR(out.y(319, 120), 249, 1) << cx;
    }
}

TEST_F(DigitalZoomTest, ResizeWindowFollowsTheFormatCode) {
    // 1280 x 960 of code 3 becomes a 1280 x 720 window, or is centred 120 rows down.
    ASSERT_EQ(component_->SetFormat(Format(1280, 960, 3, 3)), 0);
    ASSERT_EQ(Set(Window(2, 1.0f, 0, 0, 1280, 960)), 0);
    VideoFormat f{};
    ASSERT_EQ(component_->GetOutputFormat(f), 0);
    EXPECT_EQ(f.width, 1280);
    EXPECT_EQ(f.height, 720);
    EXPECT_EQ(f.stride, 1280);
    ZoomWindowParams centred = Window(2, 1.0f, 0, 0, 1280, 960);
    centred.centre = 1;
    ASSERT_EQ(Set(centred), 0);
    ASSERT_EQ(component_->GetOutputFormat(f), 0);
    EXPECT_EQ(f.height, 960);
    EXPECT_EQ(component_->OffsetY(), 120);
    EXPECT_EQ(component_->OffsetX(), 0);
    Picture in(3, 1280, 960);
    std::memset(in.image.planeY, 200, in.image.sizeY);
    Picture out(3, 1280, 960);
    // The marker 7 shows which rows are written: the window takes 720 of 960 rows, so (960 - 720)
    // / 2 = 120 rows above and below keep it, and rows 120..839 get the picture.
    std::memset(out.image.planeY, 7, out.image.sizeY);
    ASSERT_EQ(Render(in, out), 0);
    EXPECT_EQ(out.y(640, 119), 7);
    EXPECT_EQ(out.y(640, 120), 199);
    EXPECT_EQ(out.y(640, 839), 199);
    EXPECT_EQ(out.y(640, 840), 7);
    // Code 0 keeps the window at outWidth x outHeight.
    ASSERT_EQ(component_->SetFormat(Format(1280, 960, 3, 0)), 0);
    ASSERT_EQ(Set(Window(2, 1.0f, 0, 0, 1280, 960)), 0);
    EXPECT_EQ(component_->WindowHeight(), 960);
}

// The capture-mode choice serves 640 x 480 from a 320 x 240 capture through mode 2.
TEST_F(DigitalZoomTest, PreScalesWithoutAllocatingPerFrame) {
    struct Case {
        int32_t inW, inH, outW, outH;
    };
    for (const Case& c : {Case{320, 240, 640, 480}, Case{320, 240, 352, 288}, Case{160, 120, 176, 144}}) {
        ASSERT_EQ(component_->SetFormat(Format(c.inW, c.inH)), 0);
        ZoomWindowParams p = Window(2, 1.0f, 0, 0, c.outW, c.outH);
        p.kind = kZoomCubic;
        p.strength = 45;
        ASSERT_EQ(Set(p), 0);
        VideoFormat f{};
        ASSERT_EQ(component_->GetOutputFormat(f), 0);
        ASSERT_EQ(f.width, c.outW);
        ASSERT_EQ(f.height, c.outH);
        Picture in(3, c.inW, c.inH);
        std::memset(in.image.planeY, 120, in.image.sizeY);
        Picture out(3, c.outW, c.outH);
        // Reset only after the format, the record and both pictures are in place, so that their
        // allocations are not counted and just the three rendered frames are.
        PoolStats::resetAllocationCounter();
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(Render(in, out), 0);
        }
        EXPECT_EQ(PoolStats::allocationsSinceReset(), 0u);
        // Rounds down to a multiple of 16. The three widths used here already are multiples (352 =
        // 22 x 16), so whole rows are compared; a width of 360 would be checked up to column 351.
        const int32_t cols = 16 * (c.outW / 16);
        for (int32_t r : {0, c.outH / 2, c.outH - 1}) {
            for (int32_t x = 0; x < cols; ++x) {
                ASSERT_NEAR(out.y(x, r), 119, 1) << c.outW << " " << x << "," << r;
            }
        }
        // Chroma of a neutral picture stays neutral.
        EXPECT_EQ(out.image.planeU[0], 127);
    }
}

TEST_F(DigitalZoomTest, SharpeningFallsWithZoomAndTheSoftFlag) {
    ASSERT_EQ(component_->SetFormat(Format(320, 240)), 0);
    struct Case {
        float zoom;
        uint8_t soft;
        int16_t gain;
    };
    // t = 10 x max(f, 0.1), f = 1 - (zoom - 1) x 0.1, divided by 1.8 when soft.
    for (const Case& c : {Case{1.0f, 0, 10}, Case{8.0f, 0, 3}, Case{8.0f, 1, 1}, Case{20.0f, 0, 1}}) {
        uint8_t soft = c.soft;
        // Written in each pass, including the zeros, because the component is shared and would
        // otherwise keep the soft flag of the case before.
        EXPECT_EQ(component_->SetProperty(kIdZoomSoft, &soft), 0);
        ZoomWindowParams p = Window(0, c.zoom);
        p.strength = 10;
        ASSERT_EQ(Set(p), 0);
        // Read without a Begin or Process in between, so the gain has to be up to date as soon as
        // the record is stored.
        EXPECT_EQ(component_->Scaler().Gain(0), c.gain) << c.zoom << " soft " << int(c.soft);
    }
}

// The plain half never shows sharpening; the other half follows the record.
TEST_F(DigitalZoomTest, SplitHalvesPlainAndSharpened) {
    for (int32_t mode : {1, 2}) {
        // This second component does not belong to the fixture, so each pass deletes it itself;
        // otherwise the pool check in TearDown would report it.
        CDigitalZoom* plain = static_cast<CDigitalZoom*>(CreateDigitalZoom(nullptr));
        ASSERT_NE(plain, nullptr);
        Picture in(3, 320, 240);
        for (int32_t r = 0; r < 240; ++r) {
            for (int32_t x = 0; x < 320; ++x) {
                // Cells of 9 x 7 pixels put edges all over both halves. On a flat picture
                // sharpening would change nothing and the halves could not be told apart.
                in.y(x, r) = static_cast<BYTE>(((x / 9 + r / 7) % 2) ? 200 : 40);
            }
        }
        SplitRecord split{mode, 0, 0};
        ZoomWindowParams sharp = Window(0, 1.0f);
        sharp.strength = 40;
        sharp.kind = kZoomCubic;
        ZoomWindowParams soft = Window(0, 1.0f);
        // Both components get the same format and split, and only the records differ. Equal first
        // halves therefore mean that the strength and the cubic kernel were not applied there.
        for (auto [component, record] : {std::pair{component_, sharp}, std::pair{plain, soft}}) {
            ASSERT_EQ(component->SetFormat(Format(320, 240)), 0);
            ASSERT_EQ(component->SetProperty(kIdSplitRecord, &split), 0);
            ASSERT_EQ(component->SetProperty(kIdZoomWindow, &record), 0);
        }
        Picture a(3, 320, 240);
        Picture b(3, 320, 240);
        ASSERT_EQ(Render(in, a), 0);
        ASSERT_EQ(plain->Begin(in.list), 0);
        ASSERT_EQ(plain->Process(in.list, b.image), 0);
        bool firstSame = true;
        bool secondSame = true;
        for (int32_t r = 0; r < 240; ++r) {
            for (int32_t x = 0; x < 320; ++x) {
                // Mode 1 splits left and right at column 160, mode 2 top and bottom at row 120.
                const bool first = mode == 1 ? x < 160 : r < 120;
                (first ? firstSame : secondSame) &= a.y(x, r) == b.y(x, r);
            }
        }
        EXPECT_TRUE(firstSame) << mode;
        EXPECT_FALSE(secondSame) << mode;
        EXPECT_EQ(component_->Window().strength, 40);  // the user's record is back in force
        // The second half shows the second half of the frame (not the same centre).
        if (mode == 1) {
            EXPECT_NEAR(b.y(200, 50), in.y(200, 50), 1);
        } else {
            EXPECT_NEAR(b.y(50, 200), in.y(50, 200), 1);
        }
        plain->DeleteThis(kDeleteFreeMemory);
    }
}

TEST_F(DigitalZoomTest, SameCentreSplitShowsTheMiddleInBothHalves) {
    ASSERT_EQ(component_->SetFormat(Format(320, 240)), 0);
    // The second field asks for the same centre in both halves. The record goes in through
    // kIdSplitRecordAlt here, while the test above uses kIdSplitRecord.
    SplitRecord split{1, 1, 0};
    ASSERT_EQ(component_->SetProperty(kIdSplitRecordAlt, &split), 0);
    ASSERT_EQ(Set(Window(0, 1.0f)), 0);
    Picture in(3, 320, 240);
    for (int32_t x = 0; x < 320; ++x) {
        for (int32_t r = 0; r < 240; ++r) {
            // A ramp over the columns, 20 to 179, so a luma value tells which pair of source
            // columns it came from.
            in.y(x, r) = static_cast<BYTE>(x / 2 + 20);
        }
    }
    Picture out(3, 320, 240);
    ASSERT_EQ(Render(in, out), 0);
    // Both halves show source columns 80..239.
    EXPECT_NEAR(out.y(40, 100), in.y(120, 100), 1);
    // Column 200 is the 40th of the right half, so it reads 80 + 40 = 120, as column 40 does in
    // the left half; both come out near 120 / 2 + 20 = 80.
    EXPECT_NEAR(out.y(200, 100), in.y(120, 100), 1);
}

TEST_F(DigitalZoomTest, LumaOnlyAndPixelTypeChanges) {
    VideoFormat luma = Format(320, 240, 6);
    ASSERT_EQ(component_->SetFormat(luma), 0);
    ASSERT_EQ(Set(Window(0, 2.0f)), 0);
    VideoFormat f{};
    ASSERT_EQ(component_->GetOutputFormat(f), 0);
    EXPECT_EQ(f.pixelType, 6);
    Picture in(6, 320, 240);
    Picture out(6, 320, 240);
    std::memset(in.image.planeY, 90, in.image.sizeY);
    ASSERT_EQ(Render(in, out), 0);
    EXPECT_EQ(out.y(100, 100), 89);
    // A new type rebuilds the scaler, with chroma tables for the new planes.
    ASSERT_EQ(component_->SetFormat(Format(320, 240, 4)), 0);
    EXPECT_EQ(component_->Scaler().PixelType(), 4);
    // Type 4 keeps all 240 chroma rows, so the last index is 239; type 3 halves them to 120, which
    // gives the 119 checked at the end.
    EXPECT_EQ(component_->Scaler().Filter(kChromaVertical).last, 239);
    Picture in4(4, 320, 240);
    Picture out4(4, 320, 240);
    std::memset(in4.image.planeY, 90, in4.image.sizeY);
    ASSERT_EQ(Render(in4, out4), 0);
    // Column 100 of chroma row 200, with a chroma stride of 160. That row exists in type 4 but
    // would lie beyond the 120 chroma rows of type 3.
    EXPECT_EQ(out4.image.planeU[319 * 0 + 100 + 160 * 200], 127);
    ASSERT_EQ(component_->SetFormat(Format(320, 240, 3)), 0);
    EXPECT_EQ(component_->Scaler().Filter(kChromaVertical).last, 119);
}

TEST_F(DigitalZoomTest, OutputOfAnotherShapeIsRefused) {
    ASSERT_EQ(component_->SetFormat(Format(320, 240)), 0);
    ASSERT_EQ(Set(Window(2, 1.0f, 0, 0, 640, 480)), 0);
    Picture in(3, 320, 240);
    Picture small(3, 320, 240);
    // Begin sees only the input list, so it is Process that finds the 320 x 240 output unequal to
    // the 640 x 480 window.
    EXPECT_EQ(Render(in, small), kResultOutputMismatch);
}

}  // namespace
}  // namespace driver::effects
