// Stained glass: a jittered honeycomb over the layer, each cell filled with a mean of the source at a
// few sample points and the cell borders drawn as dark anti-aliased lines. The lattice is built once
// per call (seeded with the clock's seconds); the point driver's blocks then each paint the cells,
// pieces and border segments that touch them.
//
// Cells spanning blocks: the first block that paints a piece fixes its colour, and the colour stays at
// the piece's sample points (a map keyed by pixel position, entries only for pieces reaching beyond
// that block) for the rest of the call, so every block paints the piece in the same colour.
#include "imaging/ops/stained_glass.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "imaging/ops/effect_helpers.h"
#include "imaging/ops/table_tiles.h"
#include "imaging/ops/tile_rows.h"

namespace imaging::ops {
namespace {

constexpr double kColumnFactor = 0.17543859649122806;  // a = 2
constexpr double kRowFactor = 1.732;

// lo + rand() x (hi - lo) / 32767; the middle of the range without jitter.
double Rnd(bool jitter, double lo, double hi) {
    return jitter ? lo + Rand() * (hi - lo) / 32767.0 : (lo + hi) / 2;
}

int32_t Clamp(int32_t v, int32_t hi) {
    return std::clamp(v, 0, std::max(hi, 0));
}

void Honeycomb(int32_t W, int32_t H, int32_t n, bool jitter, GlassLattice& g) {
    const int32_t C = n & ~1;
    const double dx = static_cast<double>(W) / (3 * C - 2), d0 = kRowFactor * dx;
    const int32_t R = static_cast<int32_t>((H + d0) / d0) & ~1;
    const double dy = static_cast<double>(H) / (R - 1);
    g.columns = C, g.rows = R, g.dx = dx, g.dy = dy;
    g.points.assign(static_cast<size_t>(int64_t{R} * C), GlassPoint{0, 0});
    for (int32_t r = 0; r < R; ++r) {
        const int32_t y = r == R - 1 ? 0 : static_cast<int32_t>((H - 1) - r * dy);
        for (int32_t c = 0; c < C; ++c) {
            const int32_t m = c / 2;
            const double unit =
                (r % 2 == 0) ? (c % 2 == 0 ? 6 * m + 1 : 6 * m + 3) : (c % 2 == 0 ? 6 * m : 6 * m + 4);
            GlassPoint& p = g.points[static_cast<size_t>(int64_t{r} * C + c)];
            p.x = c == C - 1 ? W - 1 : static_cast<int32_t>(unit * dx);
            p.y = y;
        }
    }
    if (!jitter) return;
    for (int32_t r = 0; r < R; ++r)
        for (int32_t c = 0; c < C; ++c) {
            GlassPoint& p = g.points[static_cast<size_t>(int64_t{r} * C + c)];
            if (c != 0 && c != C - 1)
                p.x = Clamp(p.x + static_cast<int32_t>(Rnd(true, -1, 1) * dx * 0.4), W - 1);
            if (r != 0 && r != R - 1)
                p.y = Clamp(p.y + static_cast<int32_t>(Rnd(true, -1, 1) * dy * -0.4), H - 1);
        }
}

// Our rule for four points: P0 on the bottom edge, P2 and P3 on the left and right edges at heights
// h2, h3 above the bottom, and P1 at a height drawn between 5 and min(h2, h3) along a slope drawn
// between those of P0-P2 and P0-P3, so inside the triangle P0 P2 P3 (and the layer).
void OneColumn(int32_t W, int32_t H, bool jitter, GlassLattice& g) {
    g.columns = 1, g.rows = 4;
    g.points.assign(4, GlassPoint{0, 0});
    GlassPoint& p0 = g.points[0];
    GlassPoint& p1 = g.points[1];
    GlassPoint& p2 = g.points[2];
    GlassPoint& p3 = g.points[3];
    p0 = {Clamp(static_cast<int32_t>((Rnd(jitter, -1, 1) * 0.4 + 0.5) * W), W - 1), H - 1};
    p2 = {0, Clamp(static_cast<int32_t>(H - 1 - (Rnd(jitter, -0.5, 1) * 0.4 + 0.5) * H), H - 1)};
    p3 = {W - 1, Clamp(static_cast<int32_t>(H - 1 - (Rnd(jitter, -0.5, 1) * 0.4 + 0.5) * H), H - 1)};
    const int32_t h2 = p0.y - p2.y, h3 = p0.y - p3.y;
    const double s2 = h2 > 0 ? static_cast<double>(p2.x - p0.x) / h2 : 0;
    const double s3 = h3 > 0 ? static_cast<double>(p3.x - p0.x) / h3 : 0;
    const double s = Rnd(jitter, std::min(s2, s3), std::max(s2, s3));
    const int32_t top = std::min(h2, h3);
    const double h1 = std::clamp(Rnd(jitter, 5, top), 0.0, static_cast<double>(top));
    p1 = {Clamp(static_cast<int32_t>(p0.x + h1 * s), W - 1), Clamp(static_cast<int32_t>(p0.y - h1), H - 1)};
}

// Our rule for four rows of four points: columns at x = 0, X1, X2, W - 1 (X1 about a third of the way
// across, X2 about two thirds), rows 0 and 3 on the bottom and top edges, rows 1 and 2 at random
// heights in two bands that never meet. Every cell is made of trapezoids with upright sides.
void FourByFour(int32_t W, int32_t H, bool jitter, GlassLattice& g) {
    g.columns = 4, g.rows = 4;
    g.points.assign(16, GlassPoint{0, 0});
    const int32_t x1 = static_cast<int32_t>((1.0 / 3 + Rnd(jitter, -1, 1) * 0.1) * (W - 1));
    const int32_t x2 = static_cast<int32_t>((2.0 / 3 + Rnd(jitter, -1, 1) * 0.1) * (W - 1));
    const int32_t xs[4] = {0, x1, x2, W - 1};
    int32_t y1[4], y2[4];
    for (int32_t c = 0; c < 4; ++c) {
        y1[c] = static_cast<int32_t>((2.0 / 3 + Rnd(jitter, -1, 1) * 0.1) * (H - 1));
        y2[c] = static_cast<int32_t>((1.0 / 3 + Rnd(jitter, -1, 1) * 0.1) * (H - 1));
    }
    for (int32_t c = 0; c < 4; ++c) {
        g.points[static_cast<size_t>(c)] = {xs[c], H - 1};
        g.points[static_cast<size_t>(4 + c)] = {xs[c], y1[c]};
        g.points[static_cast<size_t>(8 + c)] = {xs[c], y2[c]};
        g.points[static_cast<size_t>(12 + c)] = {xs[c], 0};
    }
}

// ---- Painting ----

struct Tri {
    GlassPoint v[3];
};

struct Piece {
    Tri tri[4];
    int32_t tris = 0;
    GlassPoint sample[4];
    int32_t samples = 0;
    bool cached = false;  // the colour stays at the samples for the blocks after this one

    void Add(GlassPoint a, GlassPoint b, GlassPoint c) { tri[tris++] = Tri{{a, b, c}}; }
    void Sample(GlassPoint p) { sample[samples++] = p; }
};

GlassPoint Mid(GlassPoint u, GlassPoint v) {
    return {(u.x + v.x) / 2, (u.y + v.y) / 2};
}
GlassPoint Centroid(GlassPoint a, GlassPoint b, GlassPoint c) {
    return {(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3};
}

struct Segment {
    GlassPoint a, b;
};

using Colour = std::array<uint8_t, 3>;

struct Glass {
    PixHandle source = 0;
    int32_t W = 0, H = 0, wb = 0;
    GlassLattice lattice;
    std::vector<Piece> pieces;  // the special arrangements' cells
    std::vector<Segment> segments;
    std::unordered_map<int64_t, Colour> cache;
    double table[20]{};
};

struct Block {
    BlockRecord* dest;
    int32_t left, top, right, bottom;  // right and bottom exclusive

    uint8_t* At(int32_t x, int32_t y) const {
        return dest->data + int64_t{y - top} * dest->stride + int64_t{x - left} * 3;
    }
    bool Holds(int32_t x, int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
};

int64_t Cross(GlassPoint p, GlassPoint q, int64_t x, int64_t y) {
    return (int64_t{q.x} - p.x) * (y - p.y) - (int64_t{q.y} - p.y) * (x - p.x);
}

// The bounding boxes overlap and no edge line has the block wholly on its far side (one pixel of
// slack for the truncated spans).
bool Touches(const Tri& t, const Block& b) {
    const int32_t l = b.left - 1, r = b.right, top = b.top - 1, bot = b.bottom;
    const int32_t minX = std::min({t.v[0].x, t.v[1].x, t.v[2].x}),
                  maxX = std::max({t.v[0].x, t.v[1].x, t.v[2].x});
    const int32_t minY = std::min({t.v[0].y, t.v[1].y, t.v[2].y}),
                  maxY = std::max({t.v[0].y, t.v[1].y, t.v[2].y});
    if (maxX < l || minX > r || maxY < top || minY > bot) return false;
    for (int32_t e = 0; e < 3; ++e) {
        const GlassPoint p = t.v[e], q = t.v[(e + 1) % 3], o = t.v[(e + 2) % 3];
        const int64_t side = Cross(p, q, o.x, o.y);
        if (side == 0) continue;
        bool apart = true;
        for (int64_t cx : {int64_t{l}, int64_t{r}})
            for (int64_t cy : {int64_t{top}, int64_t{bot}})
                if ((Cross(p, q, cx, cy) > 0) == (side > 0) || Cross(p, q, cx, cy) == 0) apart = false;
        if (apart) return false;
    }
    return true;
}

// Every row from the lowest to the highest y of the vertices: the span between the two bounding
// edges (x truncated toward zero, both ends in), clipped to the block.
void Fill(const Tri& t, const Colour& colour, const Block& b) {
    GlassPoint v[3] = {t.v[0], t.v[1], t.v[2]};
    std::sort(v, v + 3, [](GlassPoint p, GlassPoint q) { return p.y < q.y; });
    const int32_t y0 = std::max(v[0].y, b.top), y1 = std::min(v[2].y, b.bottom - 1);
    for (int32_t y = y0; y <= y1; ++y) {
        int32_t xa, xb;
        if (v[2].y == v[0].y) {
            xa = std::min({v[0].x, v[1].x, v[2].x});
            xb = std::max({v[0].x, v[1].x, v[2].x});
        } else {
            xa = static_cast<int32_t>(v[0].x + static_cast<double>(v[2].x - v[0].x) * (y - v[0].y) /
                                                   (v[2].y - v[0].y));
            if (y < v[1].y)
                xb = static_cast<int32_t>(v[0].x + static_cast<double>(v[1].x - v[0].x) * (y - v[0].y) /
                                                       (v[1].y - v[0].y));
            else if (v[2].y > v[1].y)
                xb = static_cast<int32_t>(v[1].x + static_cast<double>(v[2].x - v[1].x) * (y - v[1].y) /
                                                       (v[2].y - v[1].y));
            else
                xb = v[1].x;
        }
        const int32_t from = std::max(std::min(xa, xb), b.left), to = std::min(std::max(xa, xb), b.right - 1);
        for (int32_t x = from; x <= to; ++x) std::memcpy(b.At(x, y), colour.data(), 3);
    }
}

int64_t Key(const Glass& g, GlassPoint p) {
    return int64_t{p.y} * g.W + p.x;
}

// The cache's colour at p, else the block's pixel (cells painted before show there), else the
// source's; 0 outside the layer.
Colour SampleAt(const Glass& g, GlassPoint p, const Block& b) {
    if (const auto it = g.cache.find(Key(g, p)); it != g.cache.end()) return it->second;
    Colour c{0, 0, 0};
    if (b.Holds(p.x, p.y)) {
        std::memcpy(c.data(), b.At(p.x, p.y), 3);
    } else if (p.x >= 0 && p.y >= 0 && p.x < g.W && p.y < g.H) {
        uint8_t px[3] = {0, 0, 0};
        if (pixGetLayerBits(px, g.source, p.x, p.y, p.x + 1, p.y + 1, 3) == 0) std::memcpy(c.data(), px, 3);
    }
    return c;
}

void Paint(Glass& g, const Piece& piece, const Block& b) {
    bool touches = false;
    for (int32_t i = 0; i < piece.tris && !touches; ++i) touches = Touches(piece.tri[i], b);
    if (!touches) return;
    int32_t sum[3] = {0, 0, 0};
    for (int32_t i = 0; i < piece.samples; ++i) {
        const Colour c = SampleAt(g, piece.sample[i], b);
        for (int32_t k = 0; k < 3; ++k) sum[k] += c[k];
    }
    Colour colour{0, 0, 0};
    for (int32_t k = 0; k < 3 && piece.samples > 0; ++k)
        colour[k] = static_cast<uint8_t>(sum[k] / piece.samples);
    bool inside = true;
    for (int32_t i = 0; i < piece.tris; ++i) {
        for (const GlassPoint& v : piece.tri[i].v) inside = inside && b.Holds(v.x, v.y);
        Fill(piece.tri[i], colour, b);
    }
    if (piece.cached && !inside)
        for (int32_t i = 0; i < piece.samples; ++i) g.cache.try_emplace(Key(g, piece.sample[i]), colour);
}

// ---- Borders ----

void Darken(const Block& b, int32_t x, int32_t y, double k) {
    if (!b.Holds(x, y) || k <= 0) return;
    uint8_t* p = b.At(x, y);
    for (int32_t c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((1 - std::min(k, 1.0)) * p[c]);
}

// A line of width wb: pixels across it darkened by the coverage at their distance; a slanted line by
// a midpoint walk along its major axis.
void Line(const Glass& g, GlassPoint p, GlassPoint q, const Block& b) {
    const int32_t half = (g.wb + 1) / 2;
    // Only lines whose box, grown by the pixels they darken across, meets the block.
    if (std::max(p.x, q.x) + half + 1 < b.left || std::min(p.x, q.x) - half - 1 >= b.right ||
        std::max(p.y, q.y) + half + 1 < b.top || std::min(p.y, q.y) - half - 1 >= b.bottom)
        return;
    auto k = [&](double d) { return GlassCoverage(g.table, g.wb, d); };
    if (p.x == q.x) {
        for (int32_t y = std::max(std::min(p.y, q.y), b.top); y <= std::min(std::max(p.y, q.y), b.bottom - 1);
             ++y)
            for (int32_t x = p.x - half; x <= p.x + half; ++x) Darken(b, x, y, k(std::abs(x - p.x)));
        return;
    }
    if (p.y == q.y) {
        for (int32_t x = std::max(std::min(p.x, q.x), b.left); x <= std::min(std::max(p.x, q.x), b.right - 1);
             ++x)
            for (int32_t y = p.y - half; y <= p.y + half; ++y) Darken(b, x, y, k(std::abs(y - p.y)));
        return;
    }
    const bool xMajor = std::abs(q.x - p.x) >= std::abs(q.y - p.y);
    // Major and minor coordinates, from the end with the smaller major one.
    int32_t a0 = xMajor ? p.x : p.y, i0 = xMajor ? p.y : p.x, a1 = xMajor ? q.x : q.y,
            i1 = xMajor ? q.y : q.x;
    if (a0 > a1) std::swap(a0, a1), std::swap(i0, i1);
    const int32_t step = i1 >= i0 ? 1 : -1;
    const int64_t M = a1 - a0, m = std::abs(i1 - i0);
    const double L = std::sqrt(static_cast<double>(M * M + m * m));
    auto put = [&](int32_t major, int32_t minor, double cover) {
        if (xMajor)
            Darken(b, major, minor, cover);
        else
            Darken(b, minor, major, cover);
    };
    for (int32_t j = -half; j <= half; ++j) put(a0, i0 + j, 1.0);
    int64_t e = 2 * m - M;
    int32_t minor = i0;
    for (int32_t major = a0 + 1; major <= a1; ++major) {
        int64_t v;
        if (e >= 0) {
            minor += step;
            v = e - M;
            e += 2 * m - 2 * M;
        } else {
            v = e + M;
            e += 2 * m;
        }
        // Outside the block's reach across the major axis nothing is darkened.
        const int32_t lo = xMajor ? b.left : b.top, hi = xMajor ? b.right : b.bottom;
        if (major < lo || major >= hi) continue;
        for (int32_t j = -half; j <= half; ++j)
            put(major, minor + j, k(static_cast<double>(std::llabs(2 * M * std::abs(j) + v)) / (2 * L)));
    }
}

// ---- The honeycomb's pieces ----

struct Window {
    int32_t r0, r1, c0, c1;  // lattice rows and columns that may reach the block
};

Window WindowOf(const Glass& g, const Block& b) {
    const GlassLattice& l = g.lattice;
    const int32_t half = (g.wb + 1) / 2;
    const int32_t rm = 3 + static_cast<int32_t>(std::ceil((half + 2) / l.dy));
    const int32_t cm = 3 + static_cast<int32_t>(std::ceil((half + 2) / (3 * l.dx)));
    Window w;
    w.r0 = std::max(0, static_cast<int32_t>(std::floor((g.H - 1 - b.bottom) / l.dy)) - rm);
    w.r1 = std::min(l.rows - 1, static_cast<int32_t>(std::ceil((g.H - 1 - b.top) / l.dy)) + rm);
    w.c0 = std::max(0, static_cast<int32_t>(std::floor(b.left / (3 * l.dx))) - cm);
    w.c1 = std::min(l.columns - 1, static_cast<int32_t>(std::ceil(b.right / (3 * l.dx))) + cm);
    return w;
}

void PaintHoneycomb(Glass& g, const Block& b) {
    const GlassLattice& l = g.lattice;
    const int32_t R = l.rows, C = l.columns, W = g.W, H = g.H;
    auto P = [&](int32_t r, int32_t c) { return l.at(r, c); };
    const Window w = WindowOf(g, b);
    // Hexagons: four triangles from A, the mean of the midpoints of A-D, Cc-F and B-E.
    for (int32_t r = w.r0; r <= std::min(w.r1, R - 3); ++r)
        for (int32_t c = w.c0; c <= std::min(w.c1, C - 2); ++c) {
            if ((r + c) % 2 != 0) continue;
            const GlassPoint A = P(r, c), B = P(r + 1, c), Cc = P(r + 2, c), D = P(r + 2, c + 1),
                             E = P(r + 1, c + 1), F = P(r, c + 1);
            Piece h;
            h.Add(A, B, Cc), h.Add(A, Cc, D), h.Add(A, D, E), h.Add(A, E, F);
            h.Sample(Mid(A, D)), h.Sample(Mid(Cc, F)), h.Sample(Mid(B, E));
            h.cached = true;
            Paint(g, h, b);
        }
    // Corner and side triangles: the colour at the centroid.
    auto triangle = [&](GlassPoint a, GlassPoint p, GlassPoint q) {
        Piece t;
        t.Add(a, p, q);
        t.Sample(Centroid(a, p, q));
        Paint(g, t, b);
    };
    triangle({0, H - 1}, P(0, 0), P(1, 0));
    triangle({W - 1, H - 1}, P(0, C - 1), P(1, C - 1));
    for (int32_t r = std::max(1, w.r0 | 1); r + 2 <= R - 1 && r <= w.r1; r += 2) {
        triangle(P(r, 0), P(r + 1, 0), P(r + 2, 0));
        triangle(P(r, C - 1), P(r + 1, C - 1), P(r + 2, C - 1));
    }
    // Bottom and top pieces: two triangles, the mean of the midpoints of their diagonals.
    auto quad = [&](GlassPoint a, GlassPoint p, GlassPoint q, GlassPoint s) {
        Piece t;
        t.Add(a, p, q), t.Add(a, q, s);
        t.Sample(Mid(a, q)), t.Sample(Mid(p, s));
        t.cached = true;
        Paint(g, t, b);
    };
    for (int32_t i = std::max(1, w.c0 | 1); i < C - 2 && i <= w.c1; i += 2)
        quad(P(0, i), P(1, i), P(1, i + 1), P(0, i + 1));
    for (int32_t i = std::max(0, w.c0 & ~1); i < C - 1 && i <= w.c1; i += 2)
        quad(P(R - 2, i), P(R - 1, i), P(R - 1, i + 1), P(R - 2, i + 1));
    // Borders: every column's upright segments, then the odd rows' segments from odd columns and the
    // even rows' (2 .. R - 2) from even columns.
    for (int32_t c = w.c0; c <= w.c1; ++c)
        for (int32_t r = w.r0; r <= std::min(w.r1, R - 2); ++r) Line(g, P(r, c), P(r + 1, c), b);
    for (int32_t r = w.r0; r <= w.r1; ++r) {
        if (r % 2 == 1) {
            for (int32_t i = std::max(1, w.c0 | 1); i < C - 1 && i <= w.c1; i += 2)
                Line(g, P(r, i + 1), P(r, i), b);
        } else if (r >= 2 && r <= R - 2) {
            for (int32_t i = std::max(0, w.c0 & ~1); i < C - 1 && i <= w.c1; i += 2)
                Line(g, P(r, i), P(r, i + 1), b);
        }
    }
}

// ---- The special arrangements' cells and segments ----

void SpecialCells(Glass& g) {
    const GlassLattice& l = g.lattice;
    const int32_t W = g.W, H = g.H;
    const GlassPoint bl{0, H - 1}, br{W - 1, H - 1}, tl{0, 0}, tr{W - 1, 0};
    auto centres = [](Piece& p) {
        for (int32_t i = 0; i < p.tris; ++i) p.Sample(Centroid(p.tri[i].v[0], p.tri[i].v[1], p.tri[i].v[2]));
        p.cached = true;
    };
    if (l.arrangement == GlassArrangement::TwoPoints) {
        // Each triangle sampled at four points inside it.
        Piece upper, lower;
        upper.Add(bl, tl, tr);
        lower.Add(bl, br, tr);
        const int32_t fx[4] = {1, 3, 1, 2}, fy[4] = {1, 1, 3, 2};
        for (int32_t i = 0; i < 4; ++i) {
            const int32_t x = (W - 1) * fx[i] / 6, y = (H - 1) * fy[i] / 6;
            upper.Sample({x, y});
            lower.Sample({W - 1 - x, H - 1 - y});
        }
        upper.cached = lower.cached = true;
        g.pieces = {upper, lower};
        g.segments = {{l.points[0], l.points[1]}};
    } else if (l.arrangement == GlassArrangement::OneColumn) {
        // Fans from P1, the point where the three cells meet.
        const GlassPoint p0 = l.points[0], p1 = l.points[1], p2 = l.points[2], p3 = l.points[3];
        Piece left, right, top;
        left.Add(p1, p0, bl), left.Add(p1, bl, p2);
        right.Add(p1, p0, br), right.Add(p1, br, p3);
        top.Add(p1, p2, tl), top.Add(p1, tl, tr), top.Add(p1, tr, p3);
        centres(left), centres(right), centres(top);
        g.pieces = {left, right, top};
        g.segments = {{p0, p1}, {p1, p2}, {p1, p3}};
    } else {
        // Three bands of trapezoids between the rows: three cells below, two in the middle (the
        // right one two trapezoids wide), three above; the eleven segments between them.
        auto P = [&](int32_t r, int32_t c) { return l.at(r, c); };
        auto trapezoid = [&](Piece& p, int32_t r, int32_t c) {
            p.Add(P(r, c), P(r, c + 1), P(r + 1, c + 1));
            p.Add(P(r, c), P(r + 1, c + 1), P(r + 1, c));
        };
        g.pieces.clear();
        for (int32_t band = 0; band < 3; ++band)
            for (int32_t c = 0; c < 3; ++c) {
                if (band == 1 && c == 2) continue;
                Piece p;
                trapezoid(p, band, c);
                if (band == 1 && c == 1) trapezoid(p, band, 2);
                centres(p);
                g.pieces.push_back(p);
            }
        g.segments.clear();
        for (int32_t r : {1, 2})
            for (int32_t c = 0; c < 3; ++c) g.segments.push_back({P(r, c), P(r, c + 1)});
        g.segments.push_back({P(0, 1), P(1, 1)});
        g.segments.push_back({P(0, 2), P(1, 2)});
        g.segments.push_back({P(1, 1), P(2, 1)});
        g.segments.push_back({P(2, 1), P(3, 1)});
        g.segments.push_back({P(2, 2), P(3, 2)});
    }
}

int32_t GlassTile(BlockRecord* dest, BlockRecord* src, int32_t bits, void* parameters) noexcept {
    TileRows rows;
    if (bits != 24 || !GetTileRows(dest, src, 3, rows)) return 0;
    try {
        auto* g = static_cast<Glass*>(parameters);
        for (int32_t y = 0; y < rows.height; ++y)
            std::memcpy(rows.dest + y * rows.destStride, rows.src + y * rows.srcStride,
                        static_cast<size_t>(rows.width) * 3);
        const Block b{dest, dest->left, dest->top, dest->right, dest->bottom};
        if (g->lattice.arrangement == GlassArrangement::Honeycomb) {
            PaintHoneycomb(*g, b);
        } else {
            for (const Piece& p : g->pieces) Paint(*g, p, b);
            for (const Segment& s : g->segments) Line(*g, s.a, s.b, b);
        }
        return 1;
    } catch (...) {
        return 0;
    }
}

}  // namespace

void BuildGlassLattice(int32_t W, int32_t H, int32_t a, bool jitter, GlassLattice& g) {
    if (jitter) platform::base::globalRandom().seed(static_cast<uint32_t>(ClockSeconds()));
    g = GlassLattice{};
    const int32_t n = a == 2 ? static_cast<int32_t>(W * kColumnFactor) : static_cast<int32_t>(W / (1.9 * a));
    g.n = n;
    const double dx = n > 0 ? static_cast<double>(W) / (3 * n - 2) : W;
    const double d0 = kRowFactor * dx;
    const int32_t R0 = static_cast<int32_t>((H + d0) / d0);
    if (n <= 1 || R0 <= 2) {
        g.arrangement = GlassArrangement::TwoPoints;
        g.columns = 1, g.rows = 2;
        g.points = {{0, H - 1}, {W - 1, 0}};
    } else if (n == 2 || R0 == 3) {
        g.arrangement = GlassArrangement::OneColumn;
        OneColumn(W, H, jitter, g);
    } else if (n == 3 || R0 == 4) {
        g.arrangement = GlassArrangement::FourByFour;
        FourByFour(W, H, jitter, g);
    } else {
        Honeycomb(W, H, n, jitter, g);
    }
}

int32_t GlassBorderWidth(int32_t b, int32_t W, int32_t H) {
    const int32_t wb = b - 1;
    return (W < 200 || H < 200) && wb < 2 ? 2 : wb;
}

void GlassCoverageTable(double table[20]) {
    double D[10], S[10];
    D[0] = 0.5;
    for (int32_t k = 1; k <= 9; ++k) {
        const double bk = 0.1 * k, root = std::sqrt(1 - bk * bk);
        D[k] = 0.5 * root + 0.5 * bk * bk * std::log((1 + root) / (bk * bk));
    }
    for (int32_t i = 0; i <= 8; ++i) S[i] = (D[i] + D[i + 1]) * 0.05;
    S[9] = D[9] * 0.05;
    table[0] = S[9];
    for (int32_t j = 1; j <= 9; ++j) table[j] = table[j - 1] + S[9 - j];
    for (int32_t j = 0; j <= 9; ++j) table[10 + j] = table[9 + j] + S[j];
    const double top = table[19];
    for (int32_t i = 0; i < 20; ++i) table[i] = std::min(table[i] / top, 1.0);
}

double GlassCoverage(const double table[20], int32_t wb, double d) {
    const double h = wb / 2.0, t = 10 * (h + 1 - d);
    if (d <= h - 1) return 1;
    if (t <= -1) return 0;  // the index truncated toward zero falls below 0
    return table[std::clamp(static_cast<int32_t>(t), 0, 19)];
}

}  // namespace imaging::ops

using namespace imaging::ops;

PixHandle pxtStainedGlass(PixHandle layer, const int32_t* params, ProgressRecord* progress,
                          int32_t* out) noexcept {
    if (!layer || !params) return Refuse(out, PXT_THROW_BADARG), 0;
    if (LayerBits(layer) != 24) return Refuse(out, PXT_THROW_DEPTH), 0;
    try {
        LayerInfo info;
        if (!ReadLayerInfo(layer, info)) return 0;
        const int32_t a = std::clamp(params[0], 2, 50), b = std::clamp(params[1], 2, 20);
        Glass g;
        g.source = layer;
        g.W = info.width, g.H = info.height;
        BuildGlassLattice(g.W, g.H, a, true, g.lattice);
        g.wb = GlassBorderWidth(b, g.W, g.H);
        if (g.lattice.arrangement == GlassArrangement::FourByFour && (g.W < 150 || g.H < 150) && g.wb <= 2)
            g.wb = 3;
        GlassCoverageTable(g.table);
        if (g.lattice.arrangement != GlassArrangement::Honeycomb) SpecialCells(g);
        return RunPointDriver(layer, GlassTile, &g, progress);
    } catch (...) {
        return 0;  // no memory for the lattice or the cache: no layer
    }
}
