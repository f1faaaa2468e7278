// Rotate-in, spiral, bowl, twist and multiply: a numpy model of the literal formulas (float quantities
// as float32, acos, sine and cosine per pixel, a division per twist pixel) over many steps, OpenCV's
// warpAffine for the rotation, and the worked cases of each effect.
#include "slideshow/effects/mapped/pixel_mapped.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "effect_steps.h"
#include "slideshow/effects/effect_catalog.h"
#include "slideshow/effects/effect_factory.h"
#include "slideshow/effects/surface_helpers.h"
#include "testing/tools.h"

using namespace slidora;
using namespace slidora_test;

namespace {

// The same colour appears as the bytes 0x90, 0x60, 0x30 in the Python model below and in the twist
// test, so all three have to change together.
constexpr COLORREF kFill = RGB(0x30, 0x60, 0x90);

// The literal formulas, vectorised. Arguments: W H folder; the folder holds first.raw, second.raw and
// start.raw (H x W x 3 bytes) and cases.txt ("name mode e T" a line). For case k it writes out<k>.raw
// and src<k>.raw (int32 picture, column, row of every pixel; picture -1 where the pixel was kept or is
// the fill).
constexpr const char* kModel = R"(
import sys, math
import numpy as np
W, H, folder = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
load = lambda n: np.fromfile(folder + '/' + n, np.uint8).reshape(H, W, 3)
first, second, start = load('first.raw'), load('second.raw'), load('start.raw')
pics = [first, second]
f32 = np.float32
fill = np.array([0x90, 0x60, 0x30], np.uint8)
ys, xs = np.mgrid[0:H, 0:W]
def tr(v):
    return np.trunc(np.nan_to_num(v)).astype(np.int64)

for k, line in enumerate(open(folder + '/cases.txt')):
    name, mode, e, T = line.split()
    mode, e, T = int(mode), int(e), int(T)
    out = start.copy()
    pic = np.full((H, W), -1, np.int64)
    sx = np.zeros((H, W), np.int64)
    sy = np.zeros((H, W), np.int64)
    def put(mask, p, X, Y):
        X = np.clip(X, 0, W - 1); Y = np.clip(Y, 0, H - 1)
        pic[mask] = p; sx[mask] = X[mask]; sy[mask] = Y[mask]
        out[mask] = pics[p][Y[mask], X[mask]]
    everywhere = np.ones((H, W), bool)
    if name == 'rotatein':
        put(everywhere, 0, xs, ys)
        a = (T - e) * 3.14159265 / T
        pivot = {5: (-1, -1), 6: (W, -1), 7: (-1, H), 8: (W, H)}.get(mode)
        if pivot:
            cx, cy = pivot
            sa, ca = math.sin(a), math.cos(a)
            dx, dy = (xs - cx).astype(float), (ys - cy).astype(float)
            X = cx + np.floor(dx * ca - dy * sa + 0.5).astype(np.int64)
            Y = cy + np.floor(dx * sa + dy * ca + 0.5).astype(np.int64)
            put((X >= 0) & (X < W) & (Y >= 0) & (Y < H), 1, X, Y)
    elif name == 'spiral':
        half = T >> 1
        sign = 1 if 2 * e < T else -1
        d = 1 if mode == 1 else -1
        f = abs(half - e) / half
        a = (d * sign * 4 * e) * 3.14159265 / T
        src = 0 if sign > 0 else 1
        cx, cy = W >> 1, H >> 1
        mx, my = int((1 - f) * W) >> 1, int((1 - f) * H) >> 1
        sw, sh = int(f * W), int(f * H)
        dx, dy = (xs - cx).astype(float), (ys - cy).astype(float)
        rx = tr(cx + dx * math.cos(a) - dy * math.sin(a))
        ry = tr(cy + dx * math.sin(a) + dy * math.cos(a))
        m = (rx >= mx) & (rx < mx + sw) & (ry >= my) & (ry < my + sh)
        if sw > 0 and sh > 0:
            put(m, src, tr((rx - mx) / f), tr((ry - my) / f))
    elif name == 'bowl':
        put(everywhere, 0, xs, ys)
        rb, R, half = max(H // 5, 1), max(min(W, H) // 2, 1), T >> 1
        if mode in (5, 6, 7, 8):
            bottom = mode in (7, 8)
            passed = False
            if e < half:
                travel = e * (W // 2) // half
                cxb = travel if mode in (5, 7) else W - travel
                cyb = H - rb if bottom else rb
                phi = f32(cxb * 180) / f32(rb)
                rho = rb
                band = (ys >= H - 2 * rb) if bottom else (ys <= H - 2 * rb)
            else:
                cxb = W // 2
                g = (e - half) * (W // 2) // half
                rho = g + rb
                cyb = H - rho if bottom else rho
                passed = not (cyb > H // 2) if bottom else not (cyb < H // 2)
                if passed:
                    cyb = H // 2
                band = everywhere
            dxf, dyf = (xs - cxb).astype(f32), (ys - cyb).astype(f32)
            inside = (dxf * dxf + dyf * dyf < f32(rho) * f32(rho)) & band
            if passed:
                put(inside, 1, xs, ys)
            else:
                dd = np.sqrt(dxf * dxf + dyf * dyf)
                with np.errstate(divide='ignore', invalid='ignore'):
                    c = np.clip((dyf / dd).astype(np.float64), -1, 1)
                theta = np.arccos(c) * 57.295780490442965
                left = xs < cxb
                if e < half:
                    A = np.where(left, 180 - theta + float(phi), 180 + theta + float(phi))
                else:
                    A = np.where(left, 360 - theta, theta)
                rad = A * 0.017453292222222222
                r = dd.astype(np.float64) * (R / rho)
                X = tr(r * np.sin(rad) + float(f32(W) * f32(0.5)))
                Y = tr(r * np.cos(rad) + float(f32(H) * f32(0.5)))
                centre = dd == 0
                X[centre], Y[centre] = int(f32(W) * f32(0.5)), int(f32(H) * f32(0.5))
                put(inside, 1, X, Y)
    elif name == 'twist':
        out[:] = fill
        rows = mode == 15
        L, N = (W, H) if rows else (H, W)
        hl = L // 2
        t3 = T // 3
        s45 = float(f32(math.sin(0.7853981625)))
        spans = [None] * N
        def muldiv(a, b, c):
            p = a * b
            q = abs(p) // c
            if 2 * (abs(p) % c) >= c:
                q += 1
            return q if p >= 0 else -q
        def curve(y, src, x0, y0, x1, y1, x2, y2):
            den = y0 - 2 * y1 + y2
            if den == 0:
                return False
            disc = float((y1 - y0) ** 2) - float(den) * (y0 - y)
            if disc < 0:
                disc = 1.0
            t1 = float(f32(((y0 - y1) + math.sqrt(disc)) / den))
            t2 = ((y0 - y1) - math.sqrt(disc)) / den
            t = t1 if 0 <= t1 <= 1 else t2
            left = int((1 - t) * (1 - t) * x0 + 2 * t * (1 - t) * x1 + t * t * x2)
            spans[y] = (left, L - left, src)
            return True
        if e < t3:
            a = muldiv(hl, e, t3)
            yb = int(N * math.sqrt(e) / math.sqrt(t3))
            m = yb - int((N // 3) * math.sqrt(e) / math.sqrt(t3))
            for y in range(N):
                if y >= yb: spans[y] = (0, L, 0)
                else: curve(y, 0, a, 0, 0, m, 0, yb)
        elif e < 2 * t3:
            c = e - t3
            b = muldiv(hl, c, t3); q = hl * c * c // t3 // t3; g = muldiv(N, c, t3)
            r = 25.0 * c / t3
            k1, k2 = int(r * s45), int((25 - r) * s45)
            for y in range(N):
                if y < g:
                    if not curve(y, 1, hl - b, 0, ((hl - b) + hl) // 2 - k1, g // 2 + k1, hl, g) and g != 0:
                        l = int(y * b / g + (hl - b)); spans[y] = (l, L - l, 1)
                elif y > g:
                    if not curve(y, 0, hl, g, (q + hl) // 2 - k2, (g + N) // 2 - k2, q, N) and g != N:
                        l = int((y - g) * (q - hl) / (N - g) + hl); spans[y] = (l, L - l, 0)
        else:
            c = e - 2 * t3
            b3 = muldiv(hl, c, t3); yq = c * c * N // t3 // t3
            y1 = N // 3 - int(float(c * c) * N * 0.3333333333333333 / t3 / t3) + yq
            for y in range(N):
                if y < yq: spans[y] = (0, L, 1)
                else: curve(y, 1, 0, yq, 0, y1, hl - b3, N)
        for n, span in enumerate(spans):
            if span is None or span[0] >= span[1]:
                continue
            left, right, src = span
            i = np.arange(max(left, 0), min(right, L - 1) + 1)
            si = np.clip(tr((i - left) / ((right - left) / L)), 0, L - 1)
            mask = np.zeros((H, W), bool)
            if rows:
                mask[n, i] = True; X = np.zeros((H, W), np.int64); X[n, i] = si; Y = np.full((H, W), n)
            else:
                mask[i, n] = True; Y = np.zeros((H, W), np.int64); Y[i, n] = si; X = np.full((H, W), n)
            put(mask, src, X, Y)
    elif name == 'multiply':
        out[:] = second; pic[:] = 1; sx[:] = xs; sy[:] = ys
        u = 5 * e / T
        X = (float(f32(0.000001)) * e + float(f32(0.02))) * e + u * u * u + 600
        D = int(X * e / T)
        def grid(side):
            h = side >> 1; n = h // 20; r = h - 20 * n
            if r == 0:
                return [(20 * j, 20) for j in range(2 * n)]
            cnt = 2 * n + 2
            return [(0, r)] + [(r + 20 * (j - 1), 20) for j in range(1, cnt - 1)] + [(r + 20 * (cnt - 2), r)]
        def axis(side):
            m = np.full(side, -1, np.int64)
            tiles = grid(side)
            for j, (x0, w) in enumerate(tiles):
                origin = x0 if j == 0 else x0 - 2 * D if j == len(tiles) - 1 else x0 - D
                scale = D * float(f32(0.1)) + 1 if w == 20 else 1 + 2 * D / w
                for x in range(x0, min(x0 + w, side)):
                    m[x] = int((x - x0) * scale + origin)
            return m
        mxs, mys = axis(W), axis(H)
        X, Y = mxs[xs], mys[ys]
        put((X >= 0) & (X < W) & (Y >= 0) & (Y < H), 0, X, Y)
    out.tofile(folder + '/out%d.raw' % k)
    np.stack([pic, sx, sy], axis=-1).astype(np.int32).tofile(folder + '/src%d.raw' % k)
)";

// One step in two vocabularies: the first field selects the branch of the Python model, the second
// is the name the effect is registered under. Nothing checks that the two belong together, so a
// new entry must pair them correctly.
struct Case {
    const char* model;
    const char16_t* name;
    int32_t mode;
    DWORD elapsed, total;
};

// The result has three bytes for each pixel whatever the depth of the surface, so the tests index
// it with 3 * i for 24 and 32 bits alike and a fourth byte takes no part in comparisons.
std::vector<uint8_t> rgb(IDirectDrawSurface* s, int bpp) {
    return ColourBytes(SurfacePixels(s), bpp);
}

// Each call creates a new effect object, so nothing an effect keeps between steps can reach the
// next comparison. The spiral's trail test needs the opposite and drives one object itself.
class PixelMapped : public EngineTest {
  protected:
    // One step of a fresh object into an output that starts as `start` (the fill when null).
    std::vector<uint8_t> step(const char16_t* name, int32_t mode, DWORD elapsed, DWORD total,
                              IDirectDrawSurface* first, IDirectDrawSurface* second,
                              IDirectDrawSurface* start, bool* result = nullptr) {
        // The output takes its size and depth from the first picture, so a test chooses the depth
        // through the pictures it passes.
        DWORD w = 0, h = 0, bits = 0;
        GetSurfaceInfo(first, &w, &h, &bits);
        std::unique_ptr<CEffect> effect(EffectCreatorAt(FindEffectIndex(name))());
        IDirectDrawSurface* out =
            NewSurface(static_cast<int>(w), static_cast<int>(h), static_cast<int>(bits));
        // Some effects leave pixels unwritten. A known starting picture makes those pixels
        // predictable, so a test can tell a kept pixel from a drawn one.
        if (start) SetSurfacePixels(out, SurfacePixels(start));
        const tag_EffectRunDesc d =
            StepDesc(name, &mode, total, static_cast<int>(w), static_cast<int>(h), kFill);
        // The description points at the local copy of the mode, which lives until the function
        // returns. That covers this one call.
        const bool ok = effect->Render(d, first, second, &out, elapsed);
        if (result) *result = ok;
        std::vector<uint8_t> px = rgb(out, static_cast<int>(bits / 8));
        out->Release();
        return px;
    }
};

// All cases are collected first and written to one text file, and a single Python run answers
// them. For each case it leaves the expected picture and, for each pixel, the source it was read
// from. The second file lets the loop below judge the few pixels that are not identical.
TEST_F(PixelMapped, EqualsTheModelOfTheLiteralFormulas) {
    const std::string missing = MissingOracles();
    KV_NEED(missing.empty()) << "missing:" << missing;
    const int W = 200, H = 150;
    IDirectDrawSurface* first = NoiseSurface(W, H, 24, 21);
    IDirectDrawSurface* second = NoiseSurface(W, H, 24, 22);
    IDirectDrawSurface* start = NoiseSurface(W, H, 24, 23);
    std::vector<Case> cases;
    // The angle is (1000 - e) / 1000 of half a turn, so 500 is a quarter turn and 1000 is no turn
    // at all. Mode 0 has no pivot and must leave the first picture as it is.
    for (int mode : {5, 6, 7, 8, 0})
        for (DWORD e : {0u, 500u, 625u, 750u, 875u, 999u, 1000u})
            cases.push_back({"rotatein", u"TSTRotateIn", mode, e, 1000});
    // The picture's scale is |500 - e| / 500, so 499 and 501 are the smallest pictures on either
    // side of half-time, and 500 is the step where nothing is drawn.
    for (int mode : {1, 2})
        for (DWORD e : {0u, 100u, 300u, 499u, 500u, 501u, 700u, 999u, 1000u})
            cases.push_back({"spiral", u"TSTSpiral", mode, e, 1000});
    // An odd total makes the halved total 500 and the scale at the end 501 / 500, slightly above
    // 1. The source positions are then those of a picture a little larger than the frame.
    cases.push_back({"spiral", u"TSTSpiral", 1, 1001, 1001});
    // At 200 x 150 the disc has radius 30 and starts to grow at 500. At 560 and 620 its radius is
    // 42 and 54 and the centre still moves. At 800 the radius is 90, past half the height, so the
    // centre is fixed and second appears without distortion.
    for (int mode : {5, 6, 7, 8})
        for (DWORD e : {0u, 1u, 200u, 499u, 500u, 560u, 620u, 800u, 1000u})
            cases.push_back({"bowl", u"TSTBowl", mode, e, 1000});
    // A third of 1000 is 333, so the pairs 332 and 333, and 665 and 666, straddle the two changes
    // of phase. At 1000 the last phase has run one unit past its third.
    for (int mode : {13, 15})
        for (DWORD e : {0u, 50u, 200u, 332u, 333u, 400u, 500u, 665u, 666u, 800u, 999u, 1000u})
            cases.push_back({"twist", u"TSTTwist", mode, e, 1000});
    // The list stops at 999; the step at the full total is checked in MultiplyEnds.
    for (DWORD e : {0u, 1u, 100u, 500u, 900u, 999u})
        cases.push_back({"multiply", u"TSTMultiply", 0, e, 1000});

    TempFolder folder;
    const std::vector<uint8_t> f = rgb(first, 3), s = rgb(second, 3);
    WriteBytes(folder.path("first.raw"), f);
    WriteBytes(folder.path("second.raw"), s);
    WriteBytes(folder.path("start.raw"), rgb(start, 3));
    // The position of a line in this file becomes the number in the names of the result files. The
    // loop over the cases further down relies on the same order.
    std::ostringstream list;
    for (const Case& c : cases)
        list << c.model << " " << c.mode << " " << c.elapsed << " " << c.total << "\n";
    const std::string text = list.str();
    WriteBytes(folder.path("cases.txt"), std::vector<uint8_t>(text.begin(), text.end()));
    ASSERT_TRUE(
        RunPython(folder, kModel, std::to_string(W) + " " + std::to_string(H) + " " + folder.path("")));

    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(testing::Message()
                     << c.model << " mode " << c.mode << " at " << c.elapsed << " of " << c.total);
        const std::vector<uint8_t> expected = ReadBytes(folder.path("out" + std::to_string(k) + ".raw"));
        const std::vector<uint8_t> sourceBytes = ReadBytes(folder.path("src" + std::to_string(k) + ".raw"));
        ASSERT_EQ(expected.size(), static_cast<size_t>(W) * H * 3);
        // The source file holds three 32-bit integers for each pixel: picture, column and row.
        // They are copied out of the byte vector, which avoids reading it through a pointer of
        // another type.
        std::vector<int32_t> source(sourceBytes.size() / 4);
        std::memcpy(source.data(), sourceBytes.data(), sourceBytes.size());
        bool result = false;
        // Twist gets no starting picture because its model begins from the fill colour. The others
        // are compared over the same noise the model loads as its start.
        const std::vector<uint8_t> ours = step(c.name, c.mode, c.elapsed, c.total, first, second,
                                               std::string(c.model) == "twist" ? nullptr : start, &result);
        EXPECT_TRUE(result);
        size_t equal = 0, near = 0;
        for (int i = 0; i < W * H; ++i) {
            if (std::equal(&ours[3 * i], &ours[3 * i + 3], &expected[3 * i])) {
                ++equal;
                continue;
            }
            // Elsewhere a truncation boundary moved: a neighbour of the model's source pixel.
            const int p = source[3 * i], x = source[3 * i + 1], y = source[3 * i + 2];
            // A negative picture number marks a pixel that was kept or filled, which has no source
            // that could be off by one. A difference there is counted in neither sum, so the final
            // check on equal + near fails.
            if (p < 0) continue;
            const std::vector<uint8_t>& picture = p == 0 ? f : s;
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy)
                for (int dx = -1; dx <= 1 && !found; ++dx) {
                    // The neighbours are clamped to the frame as the model clamps its own sources,
                    // so a pixel at the border is compared with the edge and not with a byte of
                    // another row.
                    const int nx = std::clamp(x + dx, 0, W - 1), ny = std::clamp(y + dy, 0, H - 1);
                    found = std::equal(&ours[3 * i], &ours[3 * i + 3], &picture[3 * (ny * W + nx)]);
                }
            near += found;
        }
        // Of the 30000 pixels at most 30 may differ from the model, and the next check requires
        // each of those to be a neighbour of the expected source. Together they allow for rounding
        // in the last digit but not for a shifted picture.
        EXPECT_GE(equal * 1000, static_cast<size_t>(W) * H * 999) << equal << " of " << W * H << " equal";
        EXPECT_EQ(equal + near, static_cast<size_t>(W) * H);
    }
    for (IDirectDrawSurface* p : {first, second, start}) p->Release();
}

TEST_F(PixelMapped, RotateInEndsAndTheFirstHalf) {
    EXPECT_EQ(NearestHalfUp(-2.5), -2);
    EXPECT_EQ(NearestHalfUp(-2.6), -3);
    EXPECT_EQ(NearestHalfUp(2.5), 3);
    const int W = 40, H = 30;
    IDirectDrawSurface* first = NoiseSurface(W, H, 32, 1);
    IDirectDrawSurface* second = NoiseSurface(W, H, 32, 2);
    const std::vector<uint8_t> f = rgb(first, 4), s = rgb(second, 4);
    for (int mode : {5, 6, 7, 8}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(step(u"TSTRotateIn", mode, 1000, 1000, first, second, nullptr), s);
        // From half a turn (3.14159265 at 0) down to a quarter turn nothing of second lands in the frame.
        for (DWORD e = 0; e <= 500; e += 5)
            ASSERT_EQ(step(u"TSTRotateIn", mode, e, 1000, first, second, nullptr), f) << e;
        // At 600 the angle is 0.4 of half a turn, 72 degrees. That is below the quarter turn, so
        // part of second must now be in the frame. Without this check, an effect that drew nothing
        // would pass the loop above.
        EXPECT_NE(step(u"TSTRotateIn", mode, 600, 1000, first, second, nullptr), f);
    }
    EXPECT_EQ(step(u"TSTRotateIn", 39, 700, 1000, first, second, nullptr), f);
    // The rotation writes three bytes a pixel: the output's fourth bytes stay.
    std::vector<uint8_t> out(W * H * 4, 0x11), src(W * H * 4, 0x22);
    // The pixel routine is called on plain buffers in which the source's fourth bytes, 0x22,
    // differ from the output's, 0x11. A four-byte copy would show at once.
    RotatePixelsAbout(out.data(), W * 4, src.data(), W * 4, W, H, 32, -1, -1, 0.3);
    for (int i = 0; i < W * H; ++i) ASSERT_EQ(out[4 * i + 3], 0x11) << i;
    // Some colour bytes must have changed. Otherwise the loop over the fourth bytes would also
    // pass if the routine wrote nothing.
    EXPECT_GT(std::count(out.begin(), out.end(), 0x22), 0);
    first->Release();
    second->Release();
}

TEST_F(PixelMapped, RotateInAgreesWithOpenCvNearest) {
    KV_NEED(Shell("/usr/bin/python3 -c 'import cv2, numpy' >/dev/null 2>&1") == 0)
        << "python3-opencv is missing";
    const int W = 160, H = 120;
    IDirectDrawSurface* first = NoiseSurface(W, H, 24, 5);
    IDirectDrawSurface* second = NoiseSurface(W, H, 24, 6);
    TempFolder folder;
    WriteBytes(folder.path("first.raw"), rgb(first, 3));
    WriteBytes(folder.path("second.raw"), rgb(second, 3));
    // With the inverse flag OpenCV reads the matrix as output to source, the same direction the
    // effect works in. The transparent border leaves the copy of first in place wherever the
    // source falls outside second, just as the effect keeps first there.
    const std::string program = R"(
import sys, math, cv2, numpy as np
W, H, folder = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
first = np.fromfile(folder + '/first.raw', np.uint8).reshape(H, W, 3)
second = np.fromfile(folder + '/second.raw', np.uint8).reshape(H, W, 3)
for k, line in enumerate(open(folder + '/rotations.txt')):
    a, cx, cy = float(line.split()[0]), int(line.split()[1]), int(line.split()[2])
    ca, sa = math.cos(a), math.sin(a)
    # Output (x, y) reads source (cx + ca dx - sa dy, cy + sa dx + ca dy).
    M = np.array([[ca, -sa, cx - ca * cx + sa * cy], [sa, ca, cy - sa * cx - ca * cy]])
    out = first.copy()
    cv2.warpAffine(second, M, (W, H), dst=out, flags=cv2.INTER_NEAREST | cv2.WARP_INVERSE_MAP,
                   borderMode=cv2.BORDER_TRANSPARENT)
    out.tofile(folder + '/cv%d.raw' % k)
)";
    struct Pivot {
        int mode, cx, cy;
    };
    // Each pivot lies one pixel outside a corner of the frame, so -1 stands next to column 0 and W
    // next to column W - 1. A pivot placed on the corner pixel itself would shift the whole
    // rotation.
    const Pivot pivots[] = {{5, -1, -1}, {6, W, -1}, {7, -1, H}, {8, W, H}};
    // The three times give angles of 72, 45 and 18 degrees, all below the quarter turn from which
    // second begins to show.
    const DWORD times[] = {600, 750, 900};
    std::string rotations;
    for (Pivot pv : pivots)
        for (DWORD e : times) {
            char line[96];
            // The angle is computed here with the effect's 3.14159265 and passed with seventeen
            // digits, so Python starts from the same double.
            std::snprintf(line, sizeof line, "%.17g %d %d\n",
                          static_cast<double>(1000 - e) * 3.14159265 / 1000, pv.cx, pv.cy);
            rotations += line;
        }
    WriteBytes(folder.path("rotations.txt"), std::vector<uint8_t>(rotations.begin(), rotations.end()));
    ASSERT_TRUE(
        RunPython(folder, program, std::to_string(W) + " " + std::to_string(H) + " " + folder.path("")));
    int k = 0;
    for (Pivot pv : pivots)
        for (DWORD e : times) {
            SCOPED_TRACE(testing::Message() << pv.mode << " at " << e);
            // The running number matches the line written for this pivot and time, so these two
            // loops must keep the nesting of the loops that built the file.
            const std::vector<uint8_t> cv = ReadBytes(folder.path("cv" + std::to_string(k++) + ".raw"));
            const std::vector<uint8_t> ours = step(u"TSTRotateIn", pv.mode, e, 1000, first, second, nullptr);
            ASSERT_EQ(cv.size(), ours.size());
            size_t same = 0;
            for (size_t i = 0; i < ours.size(); i += 3) same += std::equal(&ours[i], &ours[i + 3], &cv[i]);
            // Of 19200 pixels at most 96 may differ. OpenCV rounds its coordinates in its own way,
            // so an exact match is not required.
            EXPECT_GE(same * 1000, static_cast<size_t>(W) * H * 995) << same << " of " << W * H;
        }
    first->Release();
    second->Release();
}

TEST_F(PixelMapped, SpiralEndsHalfTimeAndTrail) {
    const int W = 64, H = 48;
    IDirectDrawSurface* first = NoiseSurface(W, H, 32, 7);
    IDirectDrawSurface* second = NoiseSurface(W, H, 32, 8);
    IDirectDrawSurface* before = NoiseSurface(W, H, 32, 9);
    const std::vector<uint8_t> f = rgb(first, 4), s = rgb(second, 4), b = rgb(before, 4);
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        // At 0 the scale is 1 and the angle 0, so first covers the frame completely and nothing of
        // the noise beneath it may remain.
        EXPECT_EQ(step(u"TSTSpiral", mode, 0, 1000, first, second, before), f);
        // Two whole turns with pi as 3.14159265: second up to a pixel of truncation.
        const std::vector<uint8_t> end = step(u"TSTSpiral", mode, 1000, 1000, first, second, before);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // The end angle misses two whole turns by a tiny amount, which can push a
                // coordinate just below an integer, and truncation then picks the pixel before it.
                // Accepting the nine surrounding pixels absorbs that step.
                bool found = false;
                for (int j = -1; j <= 1 && !found; ++j)
                    for (int i = -1; i <= 1 && !found; ++i) {
                        const int sx = std::clamp(x + i, 0, W - 1), sy = std::clamp(y + j, 0, H - 1);
                        found = std::equal(&end[(y * W + x) * 3], &end[(y * W + x) * 3 + 3],
                                           &s[(sy * W + sx) * 3]);
                    }
                ASSERT_TRUE(found) << x << "," << y;
            }
        // At half-time the picture has no size: nothing is written.
        EXPECT_EQ(step(u"TSTSpiral", mode, 500, 1000, first, second, before), b);
    }
    // T odd: f = 501 / 500 at the end, second drawn reduced by 500 / 501 (its last column not shown).
    {
        // With a total of 1001 the scale is 1.002 and the left edge is int(-2.004) >> 1 = -1.
        // Output column x therefore reads column (x + 1) * 500 / 501. For x = 1001 that is 1000,
        // so source column 1001 does not appear. The frame has to be this wide for the effect to
        // amount to whole pixels.
        const int w = 1002, h = 4;
        IDirectDrawSurface* ramp1 = NewSurface(w, h, 24);
        IDirectDrawSurface* ramp2 = NewSurface(w, h, 24);
        std::vector<uint8_t> px(static_cast<size_t>(w) * h * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Each pixel carries its own position. The column needs two bytes because it runs
                // to 1001, and the check below puts them together again to learn which column was
                // shown.
                px[(y * w + x) * 3] = static_cast<uint8_t>(x & 0xFF);
                px[(y * w + x) * 3 + 1] = static_cast<uint8_t>(x >> 8);
                px[(y * w + x) * 3 + 2] = static_cast<uint8_t>(y);
            }
        SetSurfacePixels(ramp2, px);
        SetSurfacePixels(ramp1, std::vector<uint8_t>(px.size(), 0));
        const std::vector<uint8_t> end = step(u"TSTSpiral", 1, 1001, 1001, ramp1, ramp2, nullptr);
        int shown = 0;
        for (int x = 0; x < w; ++x) {
            const int column = end[(2 * w + x) * 3] | (end[(2 * w + x) * 3 + 1] << 8);
            shown = std::max(shown, column);
            EXPECT_LE(std::abs(column - static_cast<int>((x + 1) * 500.0 / 501)), 1) << x;
        }
        // The largest column found must stay below the last one, 1001. If the scale were rounded
        // to 1 at the end, the last column would appear and this would fail.
        EXPECT_LT(shown, w - 1);
        ramp1->Release();
        ramp2->Release();
    }
    // The trail: a later, smaller step leaves the older step's pixels between the two pictures.
    {
        // One effect object and one output are used for both steps, as in a running slide show. At
        // 100 the picture is 51 x 38 and at 400 it is 12 x 9, so most of the older picture lies
        // outside the newer one.
        std::unique_ptr<CEffect> effect(EffectCreatorAt(FindEffectIndex(u"TSTSpiral"))());
        IDirectDrawSurface* out = NewSurface(W, H, 32);
        SetSurfacePixels(out, SurfacePixels(before));
        int32_t mode = 1;
        const tag_EffectRunDesc d = StepDesc(u"TSTSpiral", &mode, 1000, W, H, kFill);
        ASSERT_TRUE(effect->Render(d, first, second, &out, 100));
        const std::vector<uint8_t> older = rgb(out, 4);
        ASSERT_TRUE(effect->Render(d, first, second, &out, 400));
        const std::vector<uint8_t> later = rgb(out, 4);
        // The later step is also drawn alone over the starting noise. Wherever that differs from
        // the noise the step has written a pixel, and this gives a mask for the comparison below.
        const std::vector<uint8_t> alone = step(u"TSTSpiral", 1, 400, 1000, first, second, before);
        size_t kept = 0;
        for (size_t i = 0; i < later.size(); i += 3) {
            const bool written = !std::equal(&alone[i], &alone[i + 3], &b[i]);
            if (written) {
                EXPECT_TRUE(std::equal(&later[i], &later[i + 3], &alone[i])) << i / 3;
            } else {
                EXPECT_TRUE(std::equal(&later[i], &later[i + 3], &older[i])) << i / 3;
                // This counts untouched pixels that still show the older picture and not the noise
                // from before both steps. Without it, a first step that drew nothing would pass
                // too.
                kept += !std::equal(&older[i], &older[i + 3], &b[i]);
            }
        }
        EXPECT_GT(kept, 100u);  // the rim of the older, larger picture
        out->Release();
    }
    // Totals of 1: first at 0, second after it.
    EXPECT_EQ(step(u"TSTSpiral", 1, 0, 1, first, second, before), f);
    // Half of a total of 1 is 0 in whole numbers, so the scale |half - e| / half has no divisor
    // and the formulas cannot be used. Such a total has just the two pictures to show.
    EXPECT_EQ(step(u"TSTSpiral", 1, 1, 1, first, second, before), s);
    for (IDirectDrawSurface* p : {first, second, before}) p->Release();
}

TEST_F(PixelMapped, BowlDiscs) {
    // The radius of the small disc is 480 / 5 = 96, and the disc of second it shows has radius
    // min(640, 480) / 2 = 240. Distances from the centre are therefore stretched by 240 / 96 =
    // 2.5, the factor used in the worked pixels below.
    const int W = 640, H = 480, rb = 96, R = 240;
    IDirectDrawSurface* first = NoiseSurface(W, H, 24, 10);
    IDirectDrawSurface* second = NoiseSurface(W, H, 24, 11);
    const std::vector<uint8_t> f = rgb(first, 3), s = rgb(second, 3);
    auto px = [](const std::vector<uint8_t>& p, int x, int y) {
        return std::vector<uint8_t>(&p[(y * W + x) * 3], &p[(y * W + x) * 3 + 3]);
    };
    // Mode 7 at 0: centre (0, H - rb); its right half shows second turned half a turn (phi = 0).
    const std::vector<uint8_t> start = step(u"TSTBowl", 7, 0, 1000, first, second, nullptr);
    const int cy = H - rb;
    for (auto [dx, dy] : {std::pair{11, 3}, {31, -21}, {51, 41}, {5, 81}}) {  // clear of truncation steps
        const int x = dx, y = cy + dy;
        // At the start the picture in the disc is upside down, hence the minus signs. For (11, 3)
        // the source is -27.5 + 320 = 292.5 and -7.5 + 240 = 232.5, truncated to (292, 232). The
        // chosen offsets end in a half, so a small error in the sine or cosine cannot change the
        // pixel.
        const int sx = static_cast<int>(-static_cast<double>(R) / rb * dx + W * 0.5f);
        const int sy = static_cast<int>(-static_cast<double>(R) / rb * dy + H * 0.5f);
        EXPECT_EQ(px(start, x, y), px(s, sx, sy)) << dx << "," << dy;
    }
    // The test for the inside of the disc is a strict comparison of squares: 96 * 96 is not less
    // than 96 * 96, so a pixel exactly on the rim keeps first.
    EXPECT_EQ(px(start, rb, cy), px(f, rb, cy));           // on the rim: first
    EXPECT_EQ(px(start, rb - 1, cy - 1), px(s, 82, 242));  // just inside: -2.5 (95, -1) + (320, 240)
    EXPECT_EQ(px(start, 200, 100), px(f, 200, 100));
    // At half-time the disc at (W / 2, H - rb) shows second's central disc upright.
    const std::vector<uint8_t> middle = step(u"TSTBowl", 7, 500, 1000, first, second, nullptr);
    for (auto [dx, dy] : {std::pair{21, 11}, {-41, 31}, {1, -51}, {61, -59}}) {
        // The second half starts here with the radius still 96 and the centre at column 320. For
        // (21, 11) the source is 52.5 + 320 and 27.5 + 240, truncated to (372, 267). The signs are
        // now positive because the picture stands upright.
        const int x = W / 2 + dx, y = cy + dy;
        EXPECT_EQ(px(middle, x, y), px(s, static_cast<int>(2.5 * dx + 320), static_cast<int>(2.5 * dy + 240)))
            << dx << "," << dy;
    }
    // 640 x 480 ends with radius 96 + 320 = 416, past the half-diagonal: second everywhere.
    for (int mode : {5, 6, 7, 8})
        EXPECT_EQ(step(u"TSTBowl", mode, 1000, 1000, first, second, nullptr), s) << mode;
    // An unlisted mode shows first; totals of 1 show first at 0 and second after it.
    EXPECT_EQ(step(u"TSTBowl", 0, 700, 1000, first, second, nullptr), f);
    // A total of 1 halves to 0, which leaves no time for the rolling disc and nothing to divide
    // by. The two steps show the plain pictures.
    EXPECT_EQ(step(u"TSTBowl", 7, 0, 1, first, second, nullptr), f);
    EXPECT_EQ(step(u"TSTBowl", 7, 1, 1, first, second, nullptr), s);
    first->Release();
    second->Release();
}

TEST_F(PixelMapped, TwistSpansAndEnds) {
    const int W = 64, H = 48;
    std::vector<CEffectTwist::Span> spans;
    // At t3 phase 2 starts: curve B runs from (W/2, 0) to (0, H) over the first picture.
    ASSERT_TRUE(CEffectTwist::BuildSpans(333, 1000, W, H, &spans));
    // A left edge of -1 marks a row without a span. Row 0 is the point where the two curves meet,
    // so neither of them supplies a width for it and it keeps the fill.
    EXPECT_EQ(spans[0].left, -1);  // the pinch row
    int previous = W / 2;
    for (int y = 1; y < H; ++y) {
        EXPECT_FALSE(spans[y].second);
        // From the pinch downwards the left edge may move outwards or stay, but not turn back. The
        // right edge mirrors it about the middle, as the next check requires, so the figure widens
        // on both sides at once.
        EXPECT_LE(spans[y].left, previous) << y;
        EXPECT_EQ(spans[y].right, W - spans[y].left);
        previous = spans[y].left;
    }
    EXPECT_LE(spans[H - 1].left, 2);
    EXPECT_GE(spans[1].left, W / 4);
    IDirectDrawSurface* first = NoiseSurface(W, H, 32, 12);
    IDirectDrawSurface* second = NoiseSurface(W, H, 32, 13);
    const std::vector<uint8_t> f = rgb(first, 4), s = rgb(second, 4);
    for (int mode : {13, 15}) {
        SCOPED_TRACE(mode);
        // The total is 999 so that it divides by 3 exactly. The last phase then ends at the total
        // with its curve fully open. With 1000 a third is 333 and three of them stop at 999, one
        // short of the end.
        EXPECT_EQ(step(u"TSTTwist", mode, 0, 999, first, second, nullptr), f);
        EXPECT_EQ(step(u"TSTTwist", mode, 999, 999, first, second, nullptr), s);  // 3 t3
    }
    // Rows whose span has left >= right keep the fill; x = right takes source column W - 1.
    const std::vector<uint8_t> mid = step(u"TSTTwist", 15, 333, 1000, first, second, nullptr);
    EXPECT_EQ(mid[0], 0x90);
    EXPECT_EQ(mid[1], 0x60);
    EXPECT_EQ(mid[2], 0x30);
    // The span is inclusive at its right end. For x = right the source position is (right - left)
    // / ((right - left) / W) = W, one past the row, and it is clamped to W - 1. The assertion
    // makes sure that this column lies in the frame at all.
    const int y = 20, right = spans[y].right;
    ASSERT_LT(right, W);
    EXPECT_TRUE(
        std::equal(&mid[(y * W + right) * 3], &mid[(y * W + right) * 3 + 3], &f[(y * W + W - 1) * 3]));
    EXPECT_TRUE(
        std::equal(&mid[(y * W + right + 1) * 3], &mid[(y * W + right + 1) * 3 + 3], &mid[0]));  // fill
    // Totals below 3: first at 0, second after it.
    EXPECT_EQ(step(u"TSTTwist", 15, 0, 2, first, second, nullptr), f);
    // A third of 2 is 0 in whole numbers, so none of the three phases has a length and the step
    // shows one of the plain pictures.
    EXPECT_EQ(step(u"TSTTwist", 15, 1, 2, first, second, nullptr), s);
    first->Release();
    second->Release();
}

TEST_F(PixelMapped, MultiplyGridAndSpread) {
    // The same two vectors serve all four calls. After 32 tiles the next call must report 24, so
    // the function has to replace the old contents and not add to them.
    std::vector<int> starts, sizes;
    MultiplyGrid(640, &starts, &sizes);
    EXPECT_EQ(starts.size(), 32u);
    EXPECT_TRUE(std::all_of(sizes.begin(), sizes.end(), [](int v) { return v == 20; }));
    MultiplyGrid(480, &starts, &sizes);
    EXPECT_EQ(starts.size(), 24u);
    // Half of 352 is 176, which is eight tiles of 20 and a rest of 16. This gives one tile of 16
    // at each end and sixteen of 20 between them, so the grid is symmetric about the middle. The
    // last full tile starts at 16 + 15 * 20 = 316.
    MultiplyGrid(352, &starts, &sizes);
    ASSERT_EQ(starts.size(), 18u);
    EXPECT_EQ(starts[1], 16);
    EXPECT_EQ(starts[16], 316);
    EXPECT_EQ(starts[17], 336);
    EXPECT_EQ(starts[17] + sizes[17], 352);
    EXPECT_EQ(sizes[0], 16);
    // Half of 288 is 144, seven tiles of 20 and a rest of 4, so two narrow tiles of 4 enclose
    // fourteen full ones. The starts and sizes must again add up to the whole side.
    MultiplyGrid(288, &starts, &sizes);
    ASSERT_EQ(starts.size(), 16u);
    EXPECT_EQ(sizes[0], 4);
    EXPECT_EQ(starts[1], 4);
    EXPECT_EQ(starts[14], 264);
    EXPECT_EQ(starts[15], 284);
    EXPECT_EQ(starts[15] + sizes[15], 288);
    // With u = 5 * 1999 / 2000 = 4.9975 the cube is about 124.81 and the quadratic part about
    // 43.98. Together with 600 this is 768.79, and times 1999 / 2000 it is 768.40, truncated to
    // 768.
    EXPECT_EQ(MultiplySpread(1999, 2000), 768);
    EXPECT_EQ(MultiplySpread(0, 2000), 0);

    const std::string missing = MissingOracles();
    KV_NEED(missing.empty()) << "missing:" << missing;
    TempFolder folder;
    const std::string program = R"(
import sys, numpy as np
T, out = int(sys.argv[1]), sys.argv[2]
vals = []
for e in range(T + 1):
    u = 5.0 * e / T
    X = (float(np.float32(0.000001)) * e + float(np.float32(0.02))) * e + u * u * u + 600
    vals.append(str(int(X * e / T)))
open(out, 'w').write(' '.join(vals))
)";
    // Each elapsed time from 0 to the total is compared. The total of 7 makes u large steps and
    // leaves fractions that do not come out even, unlike 2000.
    for (uint32_t T : {2000u, 7u}) {
        ASSERT_TRUE(RunPython(folder, program, std::to_string(T) + " " + folder.path("d")));
        const std::vector<uint8_t> text = ReadBytes(folder.path("d"));
        std::string ours;
        for (uint32_t e = 0; e <= T; ++e) ours += (e ? " " : "") + std::to_string(MultiplySpread(e, T));
        EXPECT_EQ(std::string(text.begin(), text.end()), ours) << T;
    }
}

TEST_F(PixelMapped, MultiplyEnds) {
    // At 64 x 48 the tiles cover the whole frame. At 65 x 47 half the width is 32 and half the
    // height 23, so the tiles cover 64 columns and 46 rows, and the last column and row belong to
    // none of them.
    for (auto [W, H] : {std::pair{64, 48}, {65, 47}}) {
        SCOPED_TRACE(W);
        IDirectDrawSurface* first = NoiseSurface(W, H, 32, 14);
        IDirectDrawSurface* second = NoiseSurface(W, H, 32, 15);
        const std::vector<uint8_t> f = rgb(first, 4), s = rgb(second, 4);
        // The spread at 0 is 0, so each tile has scale 1 and stays in its place, and together they
        // rebuild first exactly. Pixels that belong to no tile already show second.
        const std::vector<uint8_t> start = step(u"TSTMultiply", 0, 0, 1000, first, second, nullptr);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const bool spare = (W % 2 && x == W - 1) || (H % 2 && y == H - 1);  // in no tile
                const std::vector<uint8_t>& want = spare ? s : f;
                ASSERT_TRUE(
                    std::equal(&start[(y * W + x) * 3], &start[(y * W + x) * 3 + 3], &want[(y * W + x) * 3]))
                    << x << "," << y;
            }
        EXPECT_EQ(step(u"TSTMultiply", 0, 1000, 1000, first, second, nullptr), s);
        first->Release();
        second->Release();
    }
}

// Totals of years: 64-bit intermediates keep every product in range (UBSan would stop the test).
TEST_F(PixelMapped, LongTotals) {
    // The frame is odd in both directions and very small, so the work goes into the arithmetic on
    // time and not into the pixels.
    IDirectDrawSurface* first = NoiseSurface(33, 21, 32, 16);
    IDirectDrawSurface* second = NoiseSurface(33, 21, 32, 17);
    for (const char16_t* name : {u"TSTRotateIn", u"TSTSpiral", u"TSTBowl", u"TSTTwist", u"TSTMultiply"})
        for (DWORD total : {0x7FFFFFFFu, 0xFFFFFFFFu})
            for (DWORD e : {total / 3, total / 2, total / 3 * 2 + 5, total - 1}) {
                // The elapsed times fall at one third, one half, just after two thirds and one
                // before the end, close to the points where the effects change phase. The pictures
                // are not compared; each step must finish and report true.
                bool ok = false;
                // The view compares the characters of the name and not the address of the literal.
                // Twist gets mode 15, one of the two its other tests use, and the rest get mode 5.
                step(name, name == std::u16string_view(u"TSTTwist") ? 15 : 5, e, total, first, second,
                     nullptr, &ok);
                EXPECT_TRUE(ok);
            }
    first->Release();
    second->Release();
}

// A surface that cannot be locked (here: locked already) ends the step with false, nothing drawn after
// the step's opening fill or copy.
TEST_F(PixelMapped, AFailedLockDrawsNothing) {
    IDirectDrawSurface* first = NoiseSurface(24, 16, 32, 18);
    IDirectDrawSurface* second = NoiseSurface(24, 16, 32, 19);
    IDirectDrawSurface* out = NoiseSurface(24, 16, 32, 20);
    const std::vector<uint8_t> before = SurfacePixels(out);
    for (const char16_t* name : {u"TSTRotateIn", u"TSTSpiral", u"TSTBowl", u"TSTTwist", u"TSTMultiply"})
        for (IDirectDrawSurface* busy : {first, out}) {
            SCOPED_TRACE(testing::Message() << (busy == out ? "output" : "first"));
            std::unique_ptr<CEffect> effect(EffectCreatorAt(FindEffectIndex(name))());
            int32_t mode = name == std::u16string_view(u"TSTTwist") ? 15 : 7;
            const tag_EffectRunDesc d = StepDesc(name, &mode, 1000, 24, 16, kFill);
            // The output is restored before the lock is taken, because an earlier pass may have
            // left its opening fill or copy there. Once the surface is locked, this write would
            // meet the same obstacle as the effect.
            SetSurfacePixels(out, before);
            DDSURFACEDESC lock;
            ASSERT_TRUE(LockSurface(busy, &lock));
            EXPECT_FALSE(effect->Render(d, first, second, &out, 400));
            // The lock has to go before the pixels are read back, as reading them needs access to
            // the surface as well.
            UnlockSurface(busy);
            // The output must be unchanged when it was the locked surface. When first was locked,
            // the opening fill may already have gone through, so its contents are not compared.
            if (busy == out) {
                EXPECT_EQ(SurfacePixels(out), before);
            }
        }
    for (IDirectDrawSurface* p : {first, second, out}) p->Release();
}

}  // namespace
