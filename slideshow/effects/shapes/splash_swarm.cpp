// Splash zoom and move, splash bars and swarm.
#include "slideshow/effects/shapes/splash_swarm.h"

#include <algorithm>

#include "slideshow/effects/effect_random.h"
#include "slideshow/effects/filters/point_filters.h"
#include "slideshow/effects/shapes/region_steps.h"

namespace slidora {

namespace {

// a * b / c rounded half away from zero, for a, b >= 0 and c > 0.
LONG scaleRound(int64_t a, int64_t b, int64_t c) {
    // Zero or negative input gives 0 before the division, so a total of 0 as c is harmless here.
    if (c <= 0 || a <= 0 || b <= 0) return 0;
    // Adding half the divisor before dividing does the rounding: 3 * 5 / 2 becomes (30 + 2) / 4 =
    // 8.
    return static_cast<LONG>((2 * a * b + c) / (2 * c));
}

// The temporary surface of a splash step: first's size and depth, filled with the background colour.
class SplashSurface {
  public:
    // Keeps references to s and desc, so both must outlive this object. If the surface can't be
    // created temp_ stays null, and callers must test ok() before Scatter or Draw.
    SplashSurface(const WipeStep& s, const tag_EffectRunDesc& desc) : s_(s), desc_(desc) {
        DWORD bits = 0;
        GetSurfaceInfo(s.first, nullptr, nullptr, &bits);
        bits_ = bits;
        if (CreateOffscreenSurface(&temp_, static_cast<DWORD>(s.w), static_cast<DWORD>(s.h), bits))
            FillSurfaceColor(temp_, static_cast<DWORD>(s.w), static_cast<DWORD>(s.h), bits, desc.crFill);
    }
    ~SplashSurface() {
        if (temp_) temp_->Release();
    }
    SplashSurface(const SplashSurface&) = delete;
    SplashSurface& operator=(const SplashSurface&) = delete;

    bool ok() const { return temp_ != nullptr; }
    // P whole onto the output, scattered from there into the temporary surface, the output filled.
    void Scatter(IDirectDrawSurface* picture) {
        // The output serves as scratch space for the scatter, so FillOutput must come last:
        // without it the unscattered picture would show around the rectangle drawn next.
        s_.Whole(picture);
        SplashKernel(desc_, s_.out, s_.second, &temp_, s_.elapsed);
        FillOutput();
    }
    void FillOutput() const {
        FillSurfaceColor(s_.out, static_cast<DWORD>(s_.w), static_cast<DWORD>(s_.h), bits_, desc_.crFill);
    }
    void Draw(RECT from, RECT to) const { s_.Put(temp_, from, to); }
    void Draw(RECT to) const { Draw(RECT{0, 0, s_.w, s_.h}, to); }

  private:
    const WipeStep& s_;
    const tag_EffectRunDesc& desc_;
    IDirectDrawSurface* temp_ = nullptr;
    DWORD bits_ = 0;
};

}  // namespace

int RandomBelow(int n) {
    // The test avoids a division by zero, and with n = 0 no number is drawn, so the rand()
    // sequence doesn't advance.
    return n != 0 ? rand() % n : 0;
}

bool CTransitionSplashZoom::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first,
                                   IDirectDrawSurface* second, IDirectDrawSurface** output, DWORD elapsed) {
    WipeStep s;
    if (!BeginWipeStep(desc, first, second, output, elapsed, &s)) return false;
    const LONG W = s.w, H = s.h, hw = W >> 1, hh = H >> 1;
    const DWORD half = s.total >> 1;
    // At the middle step the picture has shrunk to nothing, so the step ends before a temporary
    // surface is made.
    if (s.elapsed == half) {
        FillSurfaceColor(s.out, static_cast<DWORD>(W), static_cast<DWORD>(H), 0, desc.crFill);
        return true;
    }
    SplashSurface temp(s, desc);
    if (!temp.ok()) return false;
    if (s.elapsed < half) {
        temp.Scatter(first);
        // The insets grow from 0 to half the frame by the middle step. With W = 640, total 1000
        // and elapsed 250, dx = 500 * 320 / 1000 = 160, so the picture spans 160 to 480.
        const int64_t twice = 2 * static_cast<int64_t>(s.elapsed);
        const LONG dx = scaleRound(twice, hw, s.total), dy = scaleRound(twice, hh, s.total);
        temp.Draw({dx, dy, W - dx, H - dy});
    } else {
        temp.Scatter(second);
        const LONG dx = s.Q(W), dy = s.Q(H);
        temp.Draw({dx, dy, W - dx, H - dy});
    }
    return true;
}

bool CTransitionSplashMove::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first,
                                   IDirectDrawSurface* second, IDirectDrawSurface** output, DWORD elapsed) {
    WipeStep s;
    if (!BeginWipeStep(desc, first, second, output, elapsed, &s)) return false;
    const LONG W = s.w, H = s.h, hw = W >> 1, hh = H >> 1;
    const int64_t e = s.elapsed, T = s.total;
    SplashSurface temp(s, desc);
    if (!temp.ok()) return false;
    // Exactly half way still scatters first, which agrees with the 2 * e <= T branch below.
    temp.Scatter(2 * e > T ? second : first);
    // Travel of the half-size picture: centred, its left edge is at W / 4, so moving by 3W / 4
    // takes it just out of the frame.
    const LONG q = (3 * W) / 4;
    if (4 * e <= T) {
        const LONG sw = W - scaleRound(2 * e, W, T), sh = H - scaleRound(2 * e, H, T);
        temp.Draw({(W - sw) / 2, (H - sh) / 2, (W + sw) / 2, (H + sh) / 2});
    } else if (2 * e <= T) {
        const LONG m = scaleRound(4 * e - T, q, T);
        // v is the visible width. Once m passes W / 4 the right edge would leave the frame, so
        // source and target are cut together. With W = 800 and m = 300, v = 300: source 0 to 600
        // goes to 500 to 800, still at half size.
        const LONG v = m > W / 4 ? q - m : hw;
        temp.Draw({0, 0, 2 * v, H},
                  {(W - hw) / 2 + m, (H - hh) / 2, std::min(W, (W + hw) / 2 + m), (H + hh) / 2});
    } else if (e <= ((3 * T) >> 2)) {
        // Here m is the right edge of the incoming picture and l its left edge, held at 0 until
        // the whole half-size width is in. With W = 800 and m = 300, source 200 to 800 goes to 0
        // to 300.
        const LONG m = scaleRound(2 * (2 * e - T), q, T);
        const LONG l = m < hw ? 0 : m - hw;
        temp.Draw({W + 2 * (l - m), 0, W, H}, {l, (H - hh) / 2, m, (H + hh) / 2});
    } else {
        // Grows from half size to full: with W = 800, T = 1000 and e = 875 the added part is 800 *
        // 500 / 1000 = 400, so sw = 600.
        const LONG sw = (W + scaleRound(W, 4 * e - 3 * T, T)) / 2;
        const LONG sh = (H + scaleRound(H, 4 * e - 3 * T, T)) / 2;
        temp.Draw({(W - sw) / 2, (H - sh) / 2, (W + sw) / 2, (H + sh) / 2});
    }
    return true;
}

void SplashBarBand(std::vector<RECT>& out, bool rows, int x, int extent, int across, int start, int code) {
    // The raggedness spans a seventh of the frame and drops to 0 once x reaches the far side,
    // which leaves a straight edge there.
    const int j = x < extent ? extent / 7 : 0;
    // The remainder is added to each band so that the last one reaches the frame's end. With
    // across = 768 bands are 8 long at a step of 5, and the one starting at 765 ends at 773.
    const int end = start + 5 + across % 5;
    auto add = [&](LONG a0, LONG a1) {
        out.push_back(rows ? RECT{a0, start, a1, end} : RECT{start, a0, end, a1});
    };
    const int W = extent;
    // Both numbers are drawn before the code is looked at, and their order fixes which shift each
    // band gets from the shared rand() sequence.
    const int r1 = RandomBelow(j), r2 = RandomBelow(j);
    if (code == 1) {
        // The bar grows from the far side, its edge shifted by less than j either way: W = 700, x
        // = 200, r1 = 30 and r2 = 80 give 550 to 700. While x is small the start can pass W, which
        // makes an inverted rectangle.
        add(W - x - r1 + r2, W);
    } else if (code == 2) {
        add(0, x - r1 + r2);
    } else {
        const int r3 = RandomBelow(j), r4 = RandomBelow(j);
        if (code == 3) {
            // Code 3 opens from the middle to both sides, each half with its own pair of draws. At
            // x = W without shifts the halves reach 0 and W.
            add((W - x - r1 + r2) / 2, W / 2);
            add(W / 2, (x + W - r3 + r4) / 2);
        } else {
            // Code 4 closes in from both sides, each bar covering about x / 2.
            add(W - (x - r1 + r2) / 2, W);
            add(0, (x - r3 + r4) / 2);
        }
    }
}

HRGN BuildSplashBarRegion(int x, int y, int width, int height, int horizontalCode, int verticalCode) {
    BandRegion region;
    std::vector<RECT> band;
    if (horizontalCode != 0)
        for (int r = 0; r < height; r += 5) {
            band.clear();
            SplashBarBand(band, true, x, width, height, r, horizontalCode);
            for (const RECT& b : band) region.Add(b);
            region.EndBand();
        }
    if (verticalCode != 0)
        for (int c = 0; c < width; c += 5) {
            band.clear();
            SplashBarBand(band, false, y, height, width, c, verticalCode);
            for (const RECT& b : band) region.Add(b);
            region.EndBand();
        }
    return region.Take();
}

bool CTransitionSplashBar::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first,
                                  IDirectDrawSurface* second, IDirectDrawSurface** output, DWORD elapsed) {
    WipeStep s;
    if (!BeginWipeStep(desc, first, second, output, elapsed, &s)) return false;
    const LONG W = s.w, H = s.h;
    if (s.elapsed == s.total) {
        s.Whole(second);
        return true;
    }
    s.Whole(first);
    if (s.elapsed == 0) return true;
    // py is derived from px rather than from the elapsed time, so the two edges of a diagonal mode
    // stay in step.
    const LONG px = s.P(W), py = WipeStep::Scale(static_cast<DWORD>(px), H, static_cast<DWORD>(W));
    struct Row {
        int32_t mode;
        LONG x, y;
        int h, v;
    };
    // The last two columns are the row pass and column pass codes of SplashBarBand, with 0
    // skipping a pass: 1 grows from the far side, 2 from the near side, 3 from the middle, 4 from
    // both sides.
    const Row rows[] = {
        {emLeft, px, 0, 2, 0},        {emRight, px, 0, 1, 0},        {emTop, 0, py, 0, 2},
        {emBottom, 0, py, 0, 1},      {emLeftTop, px, py, 2, 2},     {emRightTop, px, py, 1, 2},
        {emLeftBottom, px, py, 2, 1}, {emRightBottom, px, py, 1, 1}, {emHorizIn, px, 0, 4, 0},
        {emHorizOut, px, 0, 3, 0},    {emVertIn, 0, py, 0, 4},       {emVertOut, 0, py, 0, 3},
        {emExpand, px, py, 3, 3},     {emContract, px, py, 4, 4},
    };
    for (const Row& r : rows)
        if (r.mode == s.mode)
            return CopyThroughRegion(s, second, BuildSplashBarRegion(r.x, r.y, W, H, r.h, r.v));
    return true;
}

SwarmZone SwarmZoneOf(int x, int extent) {
    SwarmZone z{};
    z.L = x < extent ? extent / 10 : 0;
    // The floor of 2 keeps s at 1 or more, without which the band loops of BuildSwarmRegion would
    // never advance. An extent of 800 gives L = 80, c = 4, n = 20, t = 15 and s = 2.
    z.c = std::max(z.L / 20, 2);
    z.n = z.L / z.c;
    z.t = ((3 * z.L) / z.c) / 4;
    z.s = z.c >> 1;
    return z;
}

void SwarmBand(std::vector<RECT>& out, bool rows, int x, int extent, const SwarmZone& z, int start, int code,
               std::vector<int>* kept) {
    auto add = [&](LONG a0, LONG a1) {
        out.push_back(rows ? RECT{a0, start, a1, start + z.c} : RECT{start, a0, start + z.c, a1});
    };
    const int W = extent;
    if (code == 1)
        add(W - x, W);
    else
        add(0, x);
    for (int k = z.n; k >= 1; --k) {
        // Cells thin out away from the edge: with t = 15, cells 1 and 2 are always kept, cell 10
        // about once in 5 and cell 20 about once in 20. A number is drawn for every k, kept or
        // not.
        if (RandomBelow(k) > (k <= z.t ? 1 : 0)) continue;
        if (kept) kept->push_back(k);
        if (code == 1)
            add(W - x - k * z.c, W - x - (k - 1) * z.c);
        else
            add(x + (k - 1) * z.c, x + k * z.c);
    }
}

HRGN BuildSwarmRegion(int x, int y, int width, int height, int horizontalCode, int verticalCode) {
    BandRegion region;
    std::vector<RECT> band;
    if (horizontalCode != 0) {
        const SwarmZone z = SwarmZoneOf(x, width);
        // The step is half a cell, so neighbouring bands overlap and their cells interlock.
        for (int r = 0; r < height; r += z.s) {
            band.clear();
            SwarmBand(band, true, x, width, z, r, horizontalCode);
            for (const RECT& b : band) region.Add(b);
            region.EndBand();
        }
    }
    if (verticalCode != 0) {
        const SwarmZone z = SwarmZoneOf(y, height);
        for (int c = 0; c < width; c += z.s) {
            band.clear();
            SwarmBand(band, false, y, height, z, c, verticalCode);
            for (const RECT& b : band) region.Add(b);
            region.EndBand();
        }
    }
    return region.Take();
}

bool CTransitionSwarm::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                              IDirectDrawSurface** output, DWORD elapsed) {
    WipeStep s;
    if (!BeginWipeStep(desc, first, second, output, elapsed, &s)) return false;
    const LONG W = s.w, H = s.h;
    if (s.elapsed == s.total) {
        s.Whole(second);
        return true;
    }
    s.Whole(first);
    if (s.elapsed == 0 || s.mode < emLeft || s.mode > emBottom) return true;
    const LONG px = s.P(W), py = WipeStep::Scale(static_cast<DWORD>(px), H, static_cast<DWORD>(W));
    const int h = s.mode == emLeft ? 2 : s.mode == emRight ? 1 : 0;
    const int v = s.mode == emTop ? 2 : s.mode == emBottom ? 1 : 0;
    return CopyThroughRegion(s, second, BuildSwarmRegion(px, py, W, H, h, v));
}

}  // namespace slidora
