// Palette quantisation: the palettes, the median-cut builder, the nearest-cell map and the six ways
// of mapping bands of the picture composited over white.
#include "imaging/engine/palette_reduce.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace imaging::engine {

using namespace platform::pixpltfm;

const uint8_t kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},    {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},   {63, 31, 55, 23, 61, 29, 53, 21},
};

namespace {

// The class order of the dot-diffusion method, rows top to bottom.
constexpr uint8_t kDotClass[8][8] = {
    {34, 48, 40, 32, 29, 15, 23, 31}, {42, 58, 56, 53, 21, 5, 7, 10},   {50, 62, 61, 45, 13, 1, 2, 18},
    {38, 46, 54, 37, 25, 17, 9, 26},  {28, 14, 22, 30, 35, 49, 41, 33}, {20, 4, 6, 11, 43, 59, 57, 52},
    {12, 0, 3, 19, 51, 63, 60, 44},   {24, 16, 8, 27, 39, 47, 55, 36},
};

// Rows handled at a time. It equals the period of the 8 x 8 matrices, and bands start at multiples
// of 8, so a row number counted from the band's top picks the same matrix row as the picture row
// would. MapBwDot also visits only rows 0 to 7 of what it is given.
constexpr int32_t kBand = 8;

// Rounded luminance shares per channel. The weights 76, 150 and 29 add up to 255, so the largest
// shares also add up to 255 and BwLuminance can sum three of them without leaving a byte.
struct Lum {
    uint8_t red[256], green[256], blue[256];
    Lum() {
        for (int v = 0; v < 256; ++v) {
            red[v] = static_cast<uint8_t>((127 + 76 * v) / 255);
            green[v] = static_cast<uint8_t>((127 + 150 * v) / 255);
            blue[v] = static_cast<uint8_t>((127 + 29 * v) / 255);
        }
    }
};
const Lum kLum;

// Takes red, green, blue but stores blue first, the byte order of the 24-bit pixels. The mappers
// can therefore compare pixel byte c with entry byte c directly.
void SetEntry(PaletteBlock* p, int32_t i, int32_t red, int32_t green, int32_t blue) {
    p->entries[i][0] = static_cast<uint8_t>(blue);
    p->entries[i][1] = static_cast<uint8_t>(green);
    p->entries[i][2] = static_cast<uint8_t>(red);
    p->entries[i][3] = 0;
}

// Entry 0 is white and entry 1 stays black from the memset. The black and white mappers depend on
// this order: they write 1 for a dark pixel and 0 for a light one.
void BlackWhite(PaletteBlock* p) {
    std::memset(p, 0, sizeof(*p));
    p->count = 2;
    SetEntry(p, 0, 255, 255, 255);
}

// A 24-bit block of the rectangle (picture coordinates) holding the picture over white; null when
// it cannot be made.
struct SourceBlock {
    BlockRecord* block = nullptr;
    SourceBlock(PixHandle picture, const PixRect& r) {
        const int32_t w = r.right - r.left, h = r.bottom - r.top;
        // Rows are exactly 3 * w bytes with no padding, which lets MakePalette and ReduceToGray
        // run through a whole block as one sequence of pixels.
        block = pixCreateBlock(3 * w * h, 1, nullptr);
        if (!block) return;
        block->left = r.left;
        block->top = r.top;
        block->right = r.right;
        block->bottom = r.bottom;
        block->bitsPerPixel = 24;
        block->stride = 3 * w;
        // The white must be in place before the picture is drawn, because it is what the picture
        // is composited over and what remains where nothing is drawn.
        std::memset(block->data, 255, static_cast<size_t>(3 * w) * static_cast<size_t>(h));
        pixGetPictureBits(block, picture, r, 0);
    }
    ~SourceBlock() {
        if (block) pixDestroyBlock(block);
    }
    SourceBlock(const SourceBlock&) = delete;
    SourceBlock& operator=(const SourceBlock&) = delete;
};

// The value starts at 0, so a property that is not delivered reads as 0, which Reduced::make then
// rejects as a size.
int32_t PictureInt(PixHandle picture, int32_t id) {
    int32_t v = 0;
    pixGetPictureProperty(picture, id, &v, sizeof(v), nullptr);
    return v;
}

// Counts the pixels in one slice of the box, at position s along the axis (0 red, 1 green, 2
// blue). Box bounds are 5-bit cell numbers with the high end exclusive, and the histogram index
// holds red in the top five bits, then green, then blue.
uint32_t SliceCount(const uint32_t* histogram, const ColourBox& b, int axis, int s) {
    int lo[3] = {b.low[0], b.low[1], b.low[2]};
    int hi[3] = {b.high[0], b.high[1], b.high[2]};
    lo[axis] = s;
    hi[axis] = s + 1;
    uint32_t sum = 0;
    for (int r = lo[0]; r < hi[0]; ++r)
        for (int g = lo[1]; g < hi[1]; ++g)
            for (int bl = lo[2]; bl < hi[2]; ++bl) sum += histogram[(r << 10) | (g << 5) | bl];
    return sum;
}

// The walk along an axis until `half` pixels are passed, never into the last slice: the slice
// reached, the pixels passed in *sum.
int WalkSlices(const uint32_t* histogram, const ColourBox& b, int axis, uint32_t half, uint32_t* sum) {
    int s = b.low[axis];
    uint32_t total = 0;
    for (;;) {
        // Stopping before the last slice keeps the result at most high - 1, so a cut there leaves
        // at least one slice above it. A box one slice thick returns its low bound with a sum of
        // 0. With slices of 1, 1, 5 and 3 pixels from position 0 and a half of 5, the walk ends at
        // 3 with a sum of 7.
        if (s >= b.high[axis] - 1) break;
        total += SliceCount(histogram, b, axis, s);
        ++s;
        if (total >= half) break;
    }
    *sum = total;
    return s;
}

}  // namespace

// Makes one step of the median cut and returns the new number of boxes, n itself when a box was
// only trimmed, or -1 when no box can be divided. The array needs room for box n, which
// BuildPalette ensures by calling only while n is below the entry count.
int32_t SplitBox(const uint32_t* histogram, ColourBox* boxes, int32_t n) {
    int32_t best = -1;
    int64_t bestScore = 0;
    for (int32_t i = 0; i < n; ++i) {
        const ColourBox& b = boxes[i];
        if (b.state != 0) continue;
        // The sum of the three side lengths less 3 is 0 for a single cell, so such a box scores 0
        // and is not chosen however many pixels it holds. Otherwise large, well-filled boxes go
        // first.
        const int64_t d = (b.high[0] - b.low[0]) + (b.high[1] - b.low[1]) + (b.high[2] - b.low[2]) - 3;
        const int64_t score = d * static_cast<int64_t>(b.count);
        if (score > bestScore) {
            bestScore = score;
            best = i;
        }
    }
    if (best < 0) return -1;
    ColourBox& b = boxes[best];
    int axis = 0;
    for (int a = 1; a < 3; ++a)
        if (b.high[a] - b.low[a] > b.high[axis] - b.low[axis]) axis = a;
    uint32_t sum = 0;
    const int s = WalkSlices(histogram, b, axis, (b.count + 1) >> 1, &sum);
    // Every slice before the last is empty, so the box shrinks to its last slice. The chosen axis
    // is at least two slices long, so this makes real progress and the caller's loop cannot repeat
    // it endlessly.
    if (sum == 0) {
        b.low[axis] = static_cast<uint8_t>(s);
        return n;
    }
    // All pixels lie below s, so the empty upper part is cut off and the pixel count stays right.
    if (sum >= b.count) {
        b.high[axis] = static_cast<uint8_t>(s);
        return n;
    }
    // The new box takes the slices from s upwards and the old one keeps those below. For slices of
    // 1, 1, 5 and 3 pixels, the old box keeps 7 pixels and the new one gets 3. The count of the
    // new box must be worked out before b.count is overwritten.
    ColourBox& nb = boxes[n];
    nb = b;
    nb.low[axis] = static_cast<uint8_t>(s);
    nb.count = b.count - sum;
    nb.state = 0;
    b.high[axis] = static_cast<uint8_t>(s);
    b.count = sum;
    return n + 1;
}

namespace {

uint32_t BoxCount(const uint32_t* histogram, const ColourBox& b) {
    uint32_t sum = 0;
    for (int s = b.low[0]; s < b.high[0]; ++s) sum += SliceCount(histogram, b, 0, s);
    return sum;
}

// The non-empty cells of a g x g x g grid, red outermost; the number found (stops at capacity + 1).
int32_t GridBoxes(const uint32_t* histogram, int g, ColourBox* boxes, int32_t capacity) {
    const int side = 32 / g;
    int32_t n = 0;
    for (int i = 0; i < g; ++i)
        for (int j = 0; j < g; ++j)
            for (int k = 0; k < g; ++k) {
                ColourBox b{};
                b.low[0] = static_cast<uint8_t>(i * side);
                b.low[1] = static_cast<uint8_t>(j * side);
                b.low[2] = static_cast<uint8_t>(k * side);
                b.high[0] = static_cast<uint8_t>((i + 1) * side);
                b.high[1] = static_cast<uint8_t>((j + 1) * side);
                b.high[2] = static_cast<uint8_t>((k + 1) * side);
                b.count = BoxCount(histogram, b);
                if (b.count == 0) continue;
                // One more occupied cell than there is room for: the result capacity + 1 tells
                // InitialBoxes that the grid is too fine, and nothing is written past the array's
                // capacity.
                if (n >= capacity) return n + 1;
                boxes[n++] = b;
            }
    return n;
}

int Abs(int v) {
    return v < 0 ? -v : v;
}

void MapNearest(const uint8_t* src, int32_t w, const uint8_t* map, uint8_t* out) {
    for (int32_t x = 0; x < w; ++x, src += 3) out[x] = map[CellOf(src[0], src[1], src[2])];
}

void MapThreshold(const uint8_t* src, int32_t w, uint8_t* out) {
    for (int32_t x = 0; x < w; ++x, src += 3) out[x] = BwLuminance(src[0], src[1], src[2]) < 128 ? 1 : 0;
}

// Looks up the nearest entry n for the pixel itself and a second entry m for the pixel brightened
// by the matrix value, 0 to 63. The shift only goes upwards and is clamped at 255, so bright
// channels do not wrap to dark ones.
void MapOrdered(const uint8_t* src, int32_t w, int32_t y, const PaletteBlock& p, const uint8_t* map,
                uint8_t* out) {
    for (int32_t x = 0; x < w; ++x, src += 3) {
        const int B = src[0], G = src[1], R = src[2];
        const int n = map[CellOf(src[0], src[1], src[2])];
        const int dB = Abs(B - p.entries[n][0]), dG = Abs(G - p.entries[n][1]), dR = Abs(R - p.entries[n][2]);
        const int d = kBayer[y & 7][x & 7];
        const int m =
            map[CellOf(static_cast<uint8_t>(std::min(B + d, 255)), static_cast<uint8_t>(std::min(G + d, 255)),
                       static_cast<uint8_t>(std::min(R + d, 255)))];
        // The shifted choice is used only if it is less than 16 further from the true pixel than n
        // in all three channels. If n is 2 off in blue, m may be at most 17 off there. With a
        // sparse palette this prevents dots of a far-off colour.
        const bool take = Abs(R - p.entries[m][2]) < dR + 16 && Abs(G - p.entries[m][1]) < dG + 16 &&
                          Abs(B - p.entries[m][0]) < dB + 16;
        out[x] = static_cast<uint8_t>(take ? m : n);
    }
}

// Error diffusion over the source rows from its top to the band's bottom; only band pixels written.
void MapDiffuse(const uint8_t* source, int32_t stride, const PixRect& sr, const PixRect& band,
                const PaletteBlock& p, const uint8_t* map, uint8_t* out, int32_t outStride) {
    const int32_t sw = sr.right - sr.left;
    // Two rows per channel (blue, green, red), shifted by 2 so that x - 2 reads a zero.
    std::vector<int> prev(static_cast<size_t>(3 * (sw + 2)), 0), cur(prev.size(), 0);
    // Starting at the top of the source rectangle, above the band where there are such rows, lets
    // the error build up before the first pixel that is written. Without that, every band would
    // start from zero error and show a seam.
    for (int32_t y = sr.top; y < band.bottom; ++y) {
        std::fill(cur.begin(), cur.end(), 0);
        const uint8_t* row = source + static_cast<ptrdiff_t>(y - sr.top) * stride;
        for (int32_t i = 0; i < sw; ++i) {
            const uint8_t* px = row + 3 * i;
            int corrected[3];
            for (int c = 0; c < 3; ++c) {
                const int* e = cur.data() + c * (sw + 2);
                const int* u = prev.data() + c * (sw + 2);
                // Because of the shift by 2, e[i + 1] and e[i] are the errors one and two pixels
                // to the left, u[i + 1] is the one above left and u[i + 2] the one directly above.
                // The weights 7, 1, 5 and 3 add up to 16, hence the division.
                const int sum = 7 * e[i + 1] + e[i] + 5 * u[i + 1] + 3 * u[i + 2];
                corrected[c] = std::clamp(px[c] + sum / 16, 0, 255);
            }
            const int n = map[CellOf(px[0], px[1], px[2])];
            const int m = map[CellOf(static_cast<uint8_t>(corrected[0]), static_cast<uint8_t>(corrected[1]),
                                     static_cast<uint8_t>(corrected[2]))];
            // As in MapOrdered, the entry for the corrected colour counts only while it is less
            // than 16 further from the true pixel than the plain nearest entry.
            bool take = true;
            for (int c = 0; c < 3; ++c)
                take = take && Abs(px[c] - p.entries[m][c]) < Abs(px[c] - p.entries[n][c]) + 16;
            // The error passed on must match the entry chosen. With m it is measured from the
            // corrected value, so inherited error carries on; with n it is measured from the raw
            // pixel, which drops the inherited error. A corrected 110 mapped to 128 leaves -18.
            for (int c = 0; c < 3; ++c)
                cur[static_cast<size_t>(c * (sw + 2) + i + 2)] =
                    take ? corrected[c] - p.entries[m][c] : px[c] - p.entries[n][c];
            const int32_t x = sr.left + i;
            if (y >= band.top && x >= band.left && x < band.right)
                out[static_cast<ptrdiff_t>(y - band.top) * outStride + (x - band.left)] =
                    static_cast<uint8_t>(take ? m : n);
        }
        // After the swap cur holds the older row, which is why it is cleared at the start of the
        // next pass.
        std::swap(prev, cur);
    }
}

void MapBwOrdered(const uint8_t* src, int32_t w, int32_t y, uint8_t* out) {
    for (int32_t x = 0; x < w; ++x, src += 3) {
        // Scales luminance from 0..255 to 0..65 with rounding, so both ends come out solid: black
        // gives 0, which is not above any matrix value, and white gives 65, above the largest
        // value, 63. A luminance of 128 gives 33, which makes 31 of the 64 positions black.
        const int L = (25 + 13 * BwLuminance(src[0], src[1], src[2])) / 51;
        out[x] = L <= kBayer[y & 7][x & 7] ? 1 : 0;
    }
}

// Rounds towards minus infinity where plain division rounds towards zero: -5 gives -2, not -1.
int FloorDiv4(int v) {
    return v >= 0 ? v / 4 : -((-v + 3) / 4);
}

void MapBwDiffuse(const uint8_t* source, int32_t stride, int32_t w, int32_t h, uint8_t* out,
                  int32_t outStride) {
    // The index x + x % 8 reaches at most w + 6 and two further entries are read, so w + 9 entries
    // are enough. The same array serves all rows: a pixel reads what is stored there and then
    // replaces its own entry.
    std::vector<int> E(static_cast<size_t>(w + 9), 0);
    int left = 0;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* src = source + static_cast<ptrdiff_t>(y) * stride;
        uint8_t* o = out + static_cast<ptrdiff_t>(y) * outStride;
        for (int32_t x = 0; x < w; ++x, src += 3) {
            const size_t i = static_cast<size_t>(x + x % 8);
            // Adds a quarter of four stored errors, the last being that of the pixel handled just
            // before. The carried value is not reset at the end of a row.
            const int v = BwLuminance(src[0], src[1], src[2]) + FloorDiv4(E[i] + E[i + 1] + E[i + 2] + left);
            int err;
            // Values outside 0..255 pass on no error, so an excess is dropped and cannot pile up.
            // In between, the error is the distance to the colour written: 100 becomes black and
            // leaves 100, 200 becomes white and leaves -55.
            if (v > 255) {
                o[x] = 0;
                err = 0;
            } else if (v < 0) {
                o[x] = 1;
                err = 0;
            } else if (v <= 126) {
                o[x] = 1;
                err = v;
            } else {
                o[x] = 0;
                err = v - 255;
            }
            E[i] = err;
            left = err;
        }
    }
}

// Dot diffusion in separate blocks of 8 columns by 8 rows. Pixels are handled in class order, and
// each one collects the errors of neighbours already finished in its own block. Nothing crosses a
// block's edge, so h must not exceed 8 if all rows are to be written.
void MapBwDot(const uint8_t* source, int32_t stride, int32_t w, int32_t h, uint8_t* out, int32_t outStride) {
    struct Pos {
        int r, c;
    };
    Pos order[64];
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) order[kDotClass[r][c]] = {r, c};
    for (int32_t bx = 0; bx < w; bx += 8) {
        int err[8][8] = {};
        bool done[8][8] = {};
        for (const Pos& p : order) {
            const int32_t x = bx + p.c, y = p.r;
            // Positions beyond the picture's edge are skipped without being marked done, so their
            // neighbours take no error from them.
            if (x >= w || y >= h) continue;
            const uint8_t* px = source + static_cast<ptrdiff_t>(y) * stride + 3 * x;
            int lum = BwLuminance(px[0], px[1], px[2]);
            int sum = 0, weight = 0;
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc) {
                    const int r = p.r + dr, c = p.c + dc;
                    if ((dr == 0 && dc == 0) || r < 0 || r > 7 || c < 0 || c > 7 || !done[r][c]) continue;
                    // Side neighbours weigh twice as much as diagonal ones, and dividing by the
                    // weights found keeps the result an average near edges too. A side error of 60
                    // and a diagonal one of -30 give (120 - 30) / 3 = 30.
                    const int wgt = dr == 0 || dc == 0 ? 2 : 1;
                    sum += wgt * err[r][c];
                    weight += wgt;
                }
            if (weight > 0) lum += sum / weight;
            lum = std::clamp(lum, 0, 255);
            uint8_t& o = out[static_cast<ptrdiff_t>(y) * outStride + x];
            if (lum < 128) {
                o = 1;
                err[p.r][p.c] = lum;
            } else {
                o = 0;
                err[p.r][p.c] = lum - 255;
            }
            done[p.r][p.c] = true;
        }
    }
}

// The picture's size and a fresh copy of its properties with one new layer of the depth.
struct Reduced {
    PixHandle picture = 0;
    PixHandle layer = 0;
    int32_t width = 0, height = 0;
    // On failure it may leave a picture already made in the members; the destructor destroys it,
    // so callers just return.
    bool make(PixHandle source, int32_t bits) {
        picture = pixClonePicture(source, 0, nullptr);
        if (!picture) return false;
        pixSetPictureProperty(picture, PIX_PICTURE_BITS, &bits, sizeof(bits), 0);
        width = PictureInt(source, PIX_PICTURE_WIDTH);
        height = PictureInt(source, PIX_PICTURE_HEIGHT);
        pixSetPictureProperty(picture, PIX_PICTURE_WIDTH, &width, sizeof(width), 0);
        pixSetPictureProperty(picture, PIX_PICTURE_HEIGHT, &height, sizeof(height), 0);
        if (width <= 0 || height <= 0) return false;
        layer = pixCreateLayer(0, 0, width, height, nullptr);
        if (!layer) return false;
        pixSetLayerProperty(layer, PIX_LAYER_BITS, &bits, sizeof(bits), 0);
        return true;
    }
    // The picture with its layer inserted, now the caller's.
    PixHandle finish() {
        if (pixInsertLayer(picture, layer, 1) < 0) return 0;
        // The inserted layer belongs to the picture now, so both handles are cleared to keep the
        // destructor from destroying them. If the insertion fails, they are still set and are
        // cleaned up there.
        layer = 0;
        const PixHandle p = picture;
        picture = 0;
        return p;
    }
    ~Reduced() {
        if (layer) pixDestroyLayer(layer);
        if (picture) pixDestroyPicture(picture);
    }
};

}  // namespace

uint8_t BwLuminance(uint8_t blue, uint8_t green, uint8_t red) {
    return static_cast<uint8_t>(kLum.red[red] + kLum.green[green] + kLum.blue[blue]);
}

// Finds the palette entry nearest to each 5-bit colour cell by squared distance, measured from the
// cell's lowest corner (multiples of 8). Equal distances go to the lowest index, and an empty
// palette maps all cells to 0.
void BuildNearestMap(const PaletteBlock& palette, uint8_t* map) {
    const int32_t count = std::clamp(palette.count, 0, 256);
    for (int32_t cell = 0; cell < kColourCells; ++cell) {
        const int R = 8 * (cell >> 10), G = 8 * ((cell >> 5) & 31), B = 8 * (cell & 31);
        int best = 0;
        int bestDistance = INT32_MAX;
        for (int32_t i = 0; i < count; ++i) {
            const int dr = R - palette.entries[i][2], dg = G - palette.entries[i][1],
                      db = B - palette.entries[i][0];
            const int d = dr * dr + dg * dg + db * db;
            if (d < bestDistance) {
                bestDistance = d;
                best = i;
                if (d == 0) break;
            }
        }
        map[cell] = static_cast<uint8_t>(best);
    }
}

// Fills entries from the fullest boxes first, marking each used box with state 2 so that it is
// taken once. The incoming palette->count is the limit; the return value is the number of entries
// filled, lower when the boxes run out.
int32_t MakePaletteEntries(const uint32_t* histogram, ColourBox* boxes, int32_t boxCount,
                           PaletteBlock* palette) {
    int32_t k = 0;
    for (; k < palette->count; ++k) {
        int32_t best = -1;
        for (int32_t i = 0; i < boxCount; ++i)
            if (boxes[i].state != 2 && boxes[i].count > 0 && (best < 0 || boxes[i].count > boxes[best].count))
                best = i;
        if (best < 0) break;
        ColourBox& b = boxes[best];
        b.state = 2;
        int value[3];
        for (int a = 0; a < 3; ++a) {
            const uint32_t half = b.count >> 1;
            uint32_t sum = 0;
            // Takes the median position on each axis separately. A box of one pixel has a half of
            // 0 and uses its low bound.
            const int s = half > 0 ? WalkSlices(histogram, b, a, half, &sum) : b.low[a];
            // Widens five bits to eight so that the ends are kept: 0 stays 0, 16 becomes 132 and
            // 31 becomes 255.
            value[a] = s * 8 + (s >> 2);
        }
        SetEntry(palette, k, value[0], value[1], value[2]);
    }
    return k;
}

// Picks the starting boxes by the number of entries wanted: the whole cube below 16, a 2 x 2 x 2
// grid from 16 to 31, a 4 x 4 x 4 grid from 32. For example, 50 occupied cells with 40 entries
// wanted fall back to the 2 x 2 x 2 grid, which has at most 8.
int32_t InitialBoxes(const uint32_t* histogram, int32_t count, ColourBox* boxes) {
    if (count < 16) {
        ColourBox& b = boxes[0];
        b = ColourBox{{0, 0, 0}, {32, 32, 32}, 0, 0};
        for (int32_t i = 0; i < kColourCells; ++i) b.count += histogram[i];
        return 1;
    }
    const int32_t n = GridBoxes(histogram, count < 32 ? 2 : 4, boxes, count);
    // More occupied cells than entries: the coarser grid.
    return n > count ? GridBoxes(histogram, 2, boxes, count) : n;
}

int32_t BuildPalette(const uint32_t* histogram, PaletteBlock* palette, uint8_t* map) {
    const int32_t count = std::clamp(palette->count, 1, 256);
    // Room for every cell of the 4x4x4 grid, whatever the count.
    std::unique_ptr<ColourBox[]> boxes(new (std::nothrow) ColourBox[std::max(count, 64)]());
    if (!boxes) return 0;
    int32_t n = InitialBoxes(histogram, count, boxes.get());
    // The result can equal n when a box was only trimmed, so the loop goes on until the count is
    // reached or no box can be divided.
    while (n < count) {
        const int32_t next = SplitBox(histogram, boxes.get(), n);
        if (next < 0) break;
        n = next;
    }
    std::memset(palette->entries, 0, sizeof(palette->entries));
    // MakePaletteEntries reads count as its limit, so it must be set before the call; the result
    // then replaces it with the number actually filled.
    palette->count = count;
    palette->count = MakePaletteEntries(histogram, boxes.get(), n, palette);
    BuildNearestMap(*palette, map);
    return 1;
}

// Returns 0 only when memory or a source block cannot be had. The fixed palettes ignore the
// colours argument, and the black and white one leaves the map untouched, so MapBand must get a
// null map for it.
int32_t MakePalette(PixHandle picture, PaletteBlock* palette, uint8_t* map, int32_t kind, int32_t colours) {
    switch (kind) {
        case kPaletteOptimal: {
            std::unique_ptr<uint32_t[]> histogram(new (std::nothrow) uint32_t[kColourCells]());
            if (!histogram) return 0;
            const int32_t w = PictureInt(picture, PIX_PICTURE_WIDTH),
                          h = PictureInt(picture, PIX_PICTURE_HEIGHT);
            for (int32_t y = 0; y < h; y += kBand) {
                const PixRect band{0, y, w, std::min(y + kBand, h)};
                SourceBlock s(picture, band);
                if (!s.block) return 0;
                const uint8_t* px = s.block->data;
                for (int64_t i = 0, n = int64_t{w} * (band.bottom - band.top); i < n; ++i, px += 3)
                    ++histogram[CellOf(px[0], px[1], px[2])];
            }
            palette->count = colours;
            return BuildPalette(histogram.get(), palette, map);
        }
        case kPaletteStandard16: {
            static const uint8_t kStandard[16][3] = {
                {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},  {0, 0, 128}, {128, 0, 128},
                {0, 128, 128}, {128, 128, 128}, {192, 192, 192}, {255, 0, 0},    {0, 255, 0}, {255, 255, 0},
                {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
            std::memset(palette, 0, sizeof(*palette));
            palette->count = 16;
            for (int i = 0; i < 16; ++i)
                SetEntry(palette, i, kStandard[i][0], kStandard[i][1], kStandard[i][2]);
            break;
        }
        case kPaletteCube:
            std::memset(palette, 0, sizeof(*palette));
            palette->count = 256;
            // Six levels per channel in steps of 51, red changing fastest. Entry 100 is red 4 * 51
            // = 204, green 204, blue 102. Entries 216 to 255 stay black, and the nearest map does
            // not choose them because entry 0 is black too and wins the tie.
            for (int i = 0; i < 216; ++i)
                SetEntry(palette, i, (i % 6) * 51, ((i % 36) / 6) * 51, (i / 36) * 51);
            break;
        case kPalette252:
            std::memset(palette, 0, sizeof(*palette));
            palette->count = 256;
            for (int i = 0; i < 252; ++i) {
                // Each blue level holds 42 entries, 6 red steps by 7 green ones. Entry 100 has j =
                // 16, giving red 204, green 84 and blue 102.
                const int j = i % 42;
                SetEntry(palette, i, (j % 6) * 51, j == 36 ? 255 : (j / 6) * 42, (i / 42) * 51);
            }
            break;
        case kPaletteBlackWhite:
            BlackWhite(palette);
            return 1;
        default:
            return 1;
    }
    BuildNearestMap(*palette, map);
    return 1;
}

void MapBand(const uint8_t* source, int32_t stride, const PixRect& sr, const PixRect& band,
             const PaletteBlock& palette, const uint8_t* map, int32_t mode, uint8_t* out, int32_t outStride) {
    const int32_t w = band.right - band.left, h = band.bottom - band.top;
    // Points to the band's first pixel in row y, allowing for a source rectangle that starts above
    // the band. Error diffusion is given the whole source instead, because it needs those earlier
    // rows.
    const auto bandRow = [&](int32_t y) {
        return source + static_cast<ptrdiff_t>(band.top + y - sr.top) * stride + 3 * (band.left - sr.left);
    };
    switch (mode) {
        case kDitherNone:
            for (int32_t y = 0; y < h; ++y) {
                uint8_t* o = out + static_cast<ptrdiff_t>(y) * outStride;
                if (map)
                    MapNearest(bandRow(y), w, map, o);
                else
                    MapThreshold(bandRow(y), w, o);
            }
            break;
        case kDitherOrdered:
            if (!map) break;
            for (int32_t y = 0; y < h; ++y)
                MapOrdered(bandRow(y), w, y, palette, map, out + static_cast<ptrdiff_t>(y) * outStride);
            break;
        case kDitherDiffuse:
            if (map) MapDiffuse(source, stride, sr, band, palette, map, out, outStride);
            break;
        case kDitherBwOrdered:
            for (int32_t y = 0; y < h; ++y)
                MapBwOrdered(bandRow(y), w, y, out + static_cast<ptrdiff_t>(y) * outStride);
            break;
        case kDitherBwDiffuse:
            MapBwDiffuse(bandRow(0), stride, w, h, out, outStride);
            break;
        case kDitherBwDot:
            MapBwDot(bandRow(0), stride, w, h, out, outStride);
            break;
        default:
            break;
    }
}

PixHandle ReduceToPalette(PixHandle picture, int32_t mode, int32_t kind, int32_t colours, int32_t* error) {
    const auto failWith = [error](int32_t code) -> PixHandle {
        if (error) *error = code;
        return 0;
    };
    // Kind 4 builds no map, which modes 1 and 2 need; modes 3 to 5 write black and white only.
    if (kind < 0 || kind > kPaletteBlackWhite || mode < 0 || mode > kDitherBwDot ||
        (kind == kPaletteBlackWhite && (mode == kDitherOrdered || mode == kDitherDiffuse)))
        return failWith(PIX_ERR_BADARG);
    // Must come before the palette is built, since modes from kDitherBwOrdered on write only
    // indexes 0 and 1 in the white, black order.
    if (mode >= kDitherBwOrdered) kind = kPaletteBlackWhite;
    Reduced out;
    if (!out.make(picture, 8)) return failWith(PIX_ERR_NOMEM);
    const PixHandle handle = pixHeapAlloc(0, sizeof(PaletteBlock), 0);
    auto* palette = handle ? static_cast<PaletteBlock*>(pixHeapLock(0, handle, 0)) : nullptr;
    if (!palette) {
        // The block is not attached to the layer yet, so it has to be freed by hand; after the
        // property is set, failures only unlock it.
        if (handle) pixHeapFree(0, handle);
        return failWith(PIX_ERR_NOMEM);
    }
    std::memset(palette, 0, sizeof(*palette));
    // From here the layer owns the palette block and frees it with itself.
    pixSetLayerProperty(out.layer, PIX_LAYER_PALETTE, &handle, sizeof(handle), 0);
    std::unique_ptr<uint8_t[]> map(new (std::nothrow) uint8_t[kColourCells]());
    if (!map || !MakePalette(picture, palette, map.get(), kind, std::clamp(colours, 1, 256))) {
        pixHeapUnlock(0, handle, 0);
        return failWith(PIX_ERR_NOMEM);
    }
    const int32_t w = out.width, h = out.height;
    std::vector<uint8_t> band(static_cast<size_t>(kBand) * static_cast<size_t>(w));
    for (int32_t y = 0; y < h; y += kBand) {
        const PixRect r{0, y, w, std::min(y + kBand, h)};
        // Error diffusion gets up to 8 more rows on either side. The band at row 16 of a 100-row
        // picture is read from rows 8 to 31, while rows 16 to 23 are written.
        const PixRect sr =
            mode == kDitherDiffuse ? PixRect{0, std::max(0, y - 8), w, std::min(r.bottom + 8, h)} : r;
        SourceBlock s(picture, sr);
        if (!s.block) {
            pixHeapUnlock(0, handle, 0);
            return failWith(PIX_ERR_NOMEM);
        }
        MapBand(s.block->data, s.block->stride, sr, r, *palette,
                kind == kPaletteBlackWhite ? nullptr : map.get(), mode, band.data(), w);
        if (pixSetLayerBits(band.data(), out.layer, 0, y, w, r.bottom, w, -1) != 0) {
            pixHeapUnlock(0, handle, 0);
            return failWith(PIX_ERR_NOMEM);
        }
    }
    pixHeapUnlock(0, handle, 1);
    const PixHandle made = out.finish();
    if (!made) return failWith(PIX_ERR_NOMEM);
    pixSetPictureProperty(made, PIX_PICTURE_PALETTE, &handle, sizeof(handle), 0);
    return made;
}

// Writes one grey value per pixel, repeated in both bytes at 16 bits. Other depths and failures
// return 0 with no error code, and the destructor of Reduced discards a half-filled picture.
PixHandle ReduceToGray(PixHandle picture, int32_t bits) {
    if (bits != 8 && bits != 16) return 0;
    Reduced out;
    if (!out.make(picture, bits)) return 0;
    const int32_t w = out.width, h = out.height, bytes = bits / 8;
    std::vector<uint8_t> grey(static_cast<size_t>(kBand) * static_cast<size_t>(w) *
                              static_cast<size_t>(bytes));
    for (int32_t y = 0; y < h; y += kBand) {
        const PixRect r{0, y, w, std::min(y + kBand, h)};
        SourceBlock s(picture, r);
        if (!s.block) return 0;
        const uint8_t* px = s.block->data;
        uint8_t* o = grey.data();
        for (int64_t i = 0, n = int64_t{w} * (r.bottom - r.top); i < n; ++i, px += 3) {
            const uint8_t g = ReducedGrey(px[0], px[1], px[2]);
            for (int32_t b = 0; b < bytes; ++b) *o++ = g;
        }
        if (pixSetLayerBits(grey.data(), out.layer, 0, y, w, r.bottom, bytes * w, -1) != 0) return 0;
    }
    return out.finish();
}

}  // namespace imaging::engine
