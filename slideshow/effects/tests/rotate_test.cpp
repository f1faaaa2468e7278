// Picture rotation: quarter turns against ImageMagick, the general path against a numpy model of its
// fixed-point formula, and the palette depths against the 8-bit result.
#include "slideshow/effects/rotate.h"

#include <gtest/gtest.h>

#include <cstring>

#include "effects_test_support.h"
#include "platform/com/ptr.h"
#include "slideshow/effects/surface_helpers.h"

using namespace slidora;
using namespace slidora_test;

namespace {

// All rotation tests share this fixture because each of them creates surfaces.
class Rotate : public EngineTest {};

// Raw RGB files for ImageMagick need the channels reversed and no fourth byte. The step in bytes
// must be 3 or 4, since three bytes are read at each position.
std::vector<uint8_t> bgrToRgb(const std::vector<uint8_t>& px, int bytes) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + bytes <= px.size(); i += bytes)
        out.insert(out.end(), {px[i + 2], px[i + 1], px[i]});
    return out;
}

// Height and depth are passed as null because only the width is wanted.
DWORD widthOf(IDirectDrawSurface* s) {
    DWORD w = 0;
    GetSurfaceInfo(s, &w, nullptr, nullptr);
    return w;
}

TEST_F(Rotate, QuarterTurnsEqualImageMagicksOppositeTurns) {
    const std::string missing = MissingOracles();
    if (!missing.empty()) GTEST_SKIP() << "missing:" << missing;
    TempFolder f;
    // Unequal odd sides, so a quarter turn that fails to swap width and height, or is off by one
    // at the centre, cannot match.
    const int w = 37, h = 23;
    for (int bits : {24, 32, 8}) {
        auto s = platform::com::Ptr<IDirectDrawSurface>::adopt(NewSurface(w, h, bits));
        const auto px = Noise(static_cast<size_t>(w) * h * bits / 8, static_cast<uint32_t>(bits));
        SetSurfacePixels(s.get(), px);
        // Palette indices are handed over as grey values. A quarter turn only moves pixels, so the
        // palette plays no part.
        const bool grey = bits == 8;
        WriteBytes(f.path("in.raw"), grey ? px : bgrToRgb(px, bits / 8));
        // Angles here turn counterclockwise and ImageMagick's clockwise, hence 360 minus the
        // angle: 90 is compared with 270. The angle 450 first reduces to 90 and must give the same
        // picture.
        for (int angle : {90, 180, 270, 450, -270 + 360}) {
            SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(angle));
            auto r = platform::com::Ptr<IDirectDrawSurface>::adopt(RotatePicture(s.get(), angle, 0));
            ASSERT_NE(r.get(), nullptr);
            const std::string kind = grey ? "gray:" : "rgb:";
            ASSERT_EQ(Shell("/usr/bin/convert -size " + std::to_string(w) + "x" + std::to_string(h) +
                            " -depth 8 " + kind + f.path("in.raw") + " -rotate " +
                            std::to_string(360 - angle % 360) + " -depth 8 " + kind + f.path("out.raw")),
                      0);
            const auto ours = SurfacePixels(r.get());
            EXPECT_EQ(grey ? ours : bgrToRgb(ours, bits / 8), ReadBytes(f.path("out.raw")));
        }
    }
}

TEST_F(Rotate, TheTopRightPixelLeadsAQuarterTurnAndSpareBytesAreNotCopied) {
    // The rows are 1 2 3 and 4 5 6. A counterclockwise quarter turn makes them 3 6, 2 5 and 1 4,
    // so the first output pixel is 3.
    auto s = platform::com::Ptr<IDirectDrawSurface>::adopt(NewSurface(3, 2, 32));
    SetSurfacePixels(
        s.get(), {1, 1, 1, 0xAA, 2, 2, 2, 0xAA, 3, 3, 3, 0xAA, 4, 4, 4, 0xAA, 5, 5, 5, 0xAA, 6, 6, 6, 0xAA});
    // 90 takes the quarter-turn path and 7 the general one; both have to leave the spare byte at 0
    // although the source holds 0xAA there.
    for (int angle : {90, 7}) {
        auto r = platform::com::Ptr<IDirectDrawSurface>::adopt(RotatePicture(s.get(), angle, 0));
        ASSERT_NE(r.get(), nullptr);
        const auto px = SurfacePixels(r.get());
        if (angle == 90) {
            EXPECT_EQ(px[0], 3);
        }
        for (size_t i = 3; i < px.size(); i += 4) EXPECT_EQ(px[i], 0) << angle;
    }
}

TEST_F(Rotate, SizesAndRefusedDepths) {
    auto s = platform::com::Ptr<IDirectDrawSurface>::adopt(NewSurface(640, 480, 24));
    auto r = platform::com::Ptr<IDirectDrawSurface>::adopt(RotatePicture(s.get(), 45, 0x00FF0000));
    ASSERT_NE(r.get(), nullptr);
    DWORD w = 0, h = 0;
    GetSurfaceInfo(r.get(), &w, &h, nullptr);
    // (640 + 480) x 0.7071 is 791.96, which rounds to 792 for both sides.
    EXPECT_EQ(w, 792u);
    EXPECT_EQ(h, 792u);
    EXPECT_EQ(SurfacePixels(r.get())[0], 0xFF);  // blue corner of background 0x00FF0000
    r.reset();
    r = platform::com::Ptr<IDirectDrawSurface>::adopt(
        RotatePicture(s.get(), -90, 0));  // the general path: a clockwise turn of size h x w
    ASSERT_NE(r.get(), nullptr);
    GetSurfaceInfo(r.get(), &w, &h, nullptr);
    // In the fixed-point formula the sine of -90 degrees truncates to -65535 rather than -65536.
    // The half added before the shift still gives (480 x 65535 + 32768) >> 16 = 480, and 640
    // likewise.
    EXPECT_EQ(w, 480u);
    EXPECT_EQ(h, 640u);
    r.reset();
    s.reset();
    // Depths 16 and 2 are refused at every kind of angle: none, a quarter turn and a general one.
    for (int bits : {16, 2}) {
        auto odd = platform::com::Ptr<IDirectDrawSurface>::adopt(NewSurface(5, 4, bits));
        for (int angle : {0, 90, 30})
            EXPECT_EQ(RotatePicture(odd.get(), angle, 0), nullptr) << bits << " " << angle;
        odd.reset();
    }
    EXPECT_EQ(RotatePicture(nullptr, 10, 0), nullptr);
    s = platform::com::Ptr<IDirectDrawSurface>::adopt(NewSurface(2, 2, 24));
    // The quarter-turn function does not fall back to the general path; an angle between quarter
    // turns gives null.
    EXPECT_EQ(RotatePictureQuarter(s.get(), 45), nullptr);
    s.reset();
    // The sizes are 64-bit because the products outgrow 32 bits: 60000 x 46341 is 2780460000,
    // above 2147483647.
    int64_t ow, oh;
    RotatedSize(30000, 30000, 45, &ow, &oh);  // past 32767: RotatePicture gives null for such a picture
    EXPECT_EQ(ow, 42426);
}

// The fixed-point formula in numpy (64-bit integers), 24-bit pixels.
const char* kRotateModel = R"(import sys, math
import numpy as np
src_path, out_path, w, h, angle, bg = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
src = np.fromfile(src_path, np.uint8).reshape(h, w, 3).astype(np.int64)
a = int(math.fmod(angle, 360))
th = a * 3.14159265 / 180.0
S = int(math.sin(th) * 65536 + 0.5)
C = int(math.cos(th) * 65536 + 0.5)
W = (w * abs(C) + h * abs(S) + 32768) >> 16
H = (h * abs(C) + w * abs(S) + 32768) >> 16
y, x = np.mgrid[0:H, 0:W].astype(np.int64)
sx = 2 * C * x - 2 * S * y + 65536 * w - W * C + H * S + 65536
sy = 2 * S * x + 2 * C * y + 65536 * h - W * S - H * C + 65536
out = np.empty((H, W, 3), np.int64)
out[:] = [(bg >> 16) & 255, (bg >> 8) & 255, bg & 255]
inside = (sx >= 0) & (sy >= 0) & (sx <= w * 131072 - 1) & (sy <= h * 131072 - 1)
ix = np.clip(sx >> 17, 0, w - 1); iy = np.clip(sy >> 17, 0, h - 1)
fx = ((sx >> 14) & 7)[..., None]; fy = ((sy >> 14) & 7)[..., None]
ix1 = np.clip(ix + 1, 0, w - 1); iy1 = np.clip(iy + 1, 0, h - 1)
bil = ((8 - fx) * (8 - fy) * src[iy, ix] + fx * (8 - fy) * src[iy, ix1] + (8 - fx) * fy * src[iy1, ix] + fx * fy * src[iy1, ix1] + 32) >> 6
interp = inside & (iy < h - 1) & (ix < w - 1)
edge = inside & ~interp
out[interp] = bil[interp]
out[edge] = src[iy, ix][edge]
np.array([W, H], np.int64).tofile(out_path + '.size')
out.astype(np.uint8).tofile(out_path)
)";

TEST_F(Rotate, GeneralPathEqualsTheFixedPointModel) {
    const std::string missing = MissingOracles();
    if (!missing.empty()) GTEST_SKIP() << "missing:" << missing;
    TempFolder f;
    const int w = 41, h = 29;
    // Blue 0x33, green 0x66 and red 0x99 all differ, so a swapped channel in the uncovered corners
    // would show.
    const COLORREF background = 0x00336699;
    for (int bits : {24, 32}) {
        auto s = platform::com::Ptr<IDirectDrawSurface>::adopt(NewSurface(w, h, bits));
        const auto px = Noise(static_cast<size_t>(w) * h * bits / 8, 11);
        SetSurfacePixels(s.get(), px);
        std::vector<uint8_t> bgr;
        // The model handles three bytes per pixel only, so the fourth byte of 32-bit pixels is
        // dropped here and again from the result.
        for (size_t i = 0; i < px.size(); i += bits / 8) bgr.insert(bgr.end(), {px[i], px[i + 1], px[i + 2]});
        WriteBytes(f.path("in.raw"), bgr);
        // Full turns and angles beyond them reduce first, keeping their sign: 719 becomes 359 and
        // -719 becomes -359. Angle 0 is no plain copy in this formula. There sx is 131072x +
        // 65536, a fraction of 4 eighths, so each inner pixel is the mean of a 2x2 block and only
        // the last row and column are copied.
        for (int angle : {0, 360, -360, 1, 7, 45, -90, 123, -33, 271, 719, -719}) {
            SCOPED_TRACE(std::to_string(bits) + " bits, angle " + std::to_string(angle));
            ASSERT_TRUE(RunPython(f, kRotateModel,
                                  f.path("in.raw") + " " + f.path("out.raw") + " " + std::to_string(w) + " " +
                                      std::to_string(h) + " " + std::to_string(angle) + " " +
                                      std::to_string(background)));
            auto r = platform::com::Ptr<IDirectDrawSurface>::adopt(RotatePicture(s.get(), angle, background));
            ASSERT_NE(r.get(), nullptr);
            // The model writes its width and height as two 64-bit integers beside the pixels, 16
            // bytes in all.
            const auto size = ReadBytes(f.path("out.raw.size"));
            int64_t mw, mh;
            std::memcpy(&mw, size.data(), 8);
            std::memcpy(&mh, size.data() + 8, 8);
            DWORD rw = 0, rh = 0;
            GetSurfaceInfo(r.get(), &rw, &rh, nullptr);
            // The size is asserted before the pixels, because a rounding difference in it would
            // shift every source position and make the pixel comparison meaningless.
            ASSERT_EQ(rw, mw);
            ASSERT_EQ(rh, mh);
            const auto ours = SurfacePixels(r.get());
            std::vector<uint8_t> oursBgr;
            for (size_t i = 0; i < ours.size(); i += bits / 8)
                oursBgr.insert(oursBgr.end(), {ours[i], ours[i + 1], ours[i + 2]});
            EXPECT_EQ(oursBgr, ReadBytes(f.path("out.raw")));
        }
    }
}

TEST_F(Rotate, WidePicturesNeedSixtyFourBitCoordinates) {
    // 16384 pixels wide: the limit w x 131072 - 1 and the running source positions pass 2^31.
    const std::string missing = MissingOracles();
    if (!missing.empty()) GTEST_SKIP() << "missing:" << missing;
    TempFolder f;
    // 16384 x 131072 is exactly 2^31, one more than a signed 32-bit integer holds, even though
    // subtracting 1 brings the limit back in range.
    const int w = 16384, h = 3;
    auto s = platform::com::Ptr<IDirectDrawSurface>::adopt(NewSurface(w, h, 24));
    const auto px = Noise(static_cast<size_t>(w) * h * 3, 5);
    SetSurfacePixels(s.get(), px);
    WriteBytes(f.path("in.raw"), px);
    // Small angles in both directions keep the long side almost horizontal, so the output stays
    // manageable: 289 rows at 1 degree.
    for (int angle : {1, -2}) {
        SCOPED_TRACE(angle);
        ASSERT_TRUE(RunPython(f, kRotateModel,
                              f.path("in.raw") + " " + f.path("out.raw") + " " + std::to_string(w) + " " +
                                  std::to_string(h) + " " + std::to_string(angle) + " 0"));
        auto r = platform::com::Ptr<IDirectDrawSurface>::adopt(RotatePicture(s.get(), angle, 0));
        ASSERT_NE(r.get(), nullptr);
        const auto model = ReadBytes(f.path("out.raw"));
        const auto ours = SurfacePixels(r.get());
        ASSERT_EQ(ours.size(), model.size());
        EXPECT_TRUE(ours == model);
    }
}

// Unpacked indices of a palette surface, top row first.
std::vector<int> indices(IDirectDrawSurface* s) {
    DWORD w = 0, h = 0, bits = 0;
    GetSurfaceInfo(s, &w, &h, &bits);
    const auto px = SurfacePixels(s);
    // Rows are rounded up to whole bytes, not to four: 9 pixels of 4 bits are 36 bits and take 5
    // bytes.
    const size_t row = (static_cast<size_t>(w) * bits + 7) / 8;
    std::vector<int> out;
    for (DWORD y = 0; y < h; ++y)
        for (DWORD x = 0; x < w; ++x) {
            const uint8_t b = px[y * row + x * bits / 8];
            // The leftmost pixel is in the highest bits. At 4 bits, pixel 5 is in byte 5 x 4 / 8 =
            // 2 and, being odd, in its low half. The final mask with 1 belongs to the 1-bit case
            // alone.
            out.push_back(bits == 8 ? b : bits == 4 ? ((x & 1) ? b & 15 : b >> 4) : (b >> (7 - (x & 7))) & 1);
        }
    return out;
}

TEST_F(Rotate, PaletteDepthsPackWhatTheEightBitPathChooses) {
    for (int bits : {4, 1}) {
        // Each of these widths leaves the last byte of a row partly filled at both depths, which
        // is where packing errors would appear.
        for (auto [w, h] : {std::pair{9, 5}, std::pair{17, 3}, std::pair{1, 7}}) {
            const int mask = (1 << bits) - 1;
            auto values = Noise(static_cast<size_t>(w) * h, static_cast<uint32_t>(w));
            // The 8-bit surface must hold only indices that the packed depth can represent, or the
            // two sources would differ from the start.
            for (auto& v : values) v = static_cast<uint8_t>(v & mask);
            auto s8 = platform::com::Ptr<IDirectDrawSurface>::adopt(NewSurface(w, h, 8));
            SetSurfacePixels(s8.get(), values);
            auto packed = platform::com::Ptr<IDirectDrawSurface>::adopt(NewSurface(w, h, bits));
            const size_t row = (static_cast<size_t>(w) * bits + 7) / 8;
            // Starts at zero because the pixels are merged in with OR; unused bits at the end of a
            // row stay zero.
            std::vector<uint8_t> bytes(row * h, 0);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int v = values[y * w + x];
                    if (bits == 4)
                        bytes[y * row + x / 2] |= static_cast<uint8_t>((x & 1) ? v : v << 4);
                    else
                        bytes[y * row + x / 8] |= static_cast<uint8_t>(v << (7 - (x & 7)));
                }
            SetSurfacePixels(packed.get(), bytes);
            // The first three angles take the quarter-turn path, the rest the general one.
            for (int angle : {90, 180, 270, 0, 30, -100}) {
                SCOPED_TRACE(std::to_string(bits) + " bits " + std::to_string(w) + "x" + std::to_string(h) +
                             " at " + std::to_string(angle));
                auto a =
                    platform::com::Ptr<IDirectDrawSurface>::adopt(RotatePicture(s8.get(), angle, 0x00000001));
                auto b = platform::com::Ptr<IDirectDrawSurface>::adopt(
                    RotatePicture(packed.get(), angle, 0x00000001));
                ASSERT_NE(a.get(), nullptr);
                ASSERT_NE(b.get(), nullptr);
                EXPECT_EQ(indices(a.get()), indices(b.get()));
                // The index lists carry no shape: 9x5 and 5x9 both have 45 entries, so the width
                // is compared as well.
                EXPECT_EQ(widthOf(a.get()), widthOf(b.get()));
            }
        }
    }
}

}  // namespace
