// Shape routines and the mask clip on hand-made rows, the mask products, and layers drawn through
// an extra mask (alone, with the layer's mask or shape, extended) at 1:1 and other ratios.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "imaging/engine/blend_tables.h"
#include "imaging/engine/blit.h"
#include "imaging/engine/block.h"
#include "imaging/engine/composite.h"
#include "imaging/engine/composite_blocks.h"
#include "imaging/engine/layer.h"
#include "imaging/engine/rect_mask.h"
#include "pix_fixture.h"

namespace imaging::engine::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// A rectangle mask whose row 0 is replaced by the spans given for the scope (its own row comes back
// before the mask goes).
class RowOverride {
  public:
    // The length of coverage becomes the span's count, so an empty vector makes a span of no
    // columns that still marks a position.
    struct Span {
        int32_t x;
        Bytes coverage;
    };
    // spanCount is passed apart from the spans so that a case can claim three entries while two at
    // most are filled in. The row stores raw pointers into spans_, which therefore has to live and
    // stay unchanged as long as the row is in use.
    RowOverride(int32_t spanCount, std::vector<Span> spans) : spans_(std::move(spans)) {
        const PixRect r{0, 0, 64, 1};
        handle_ = RectMask::Create(&r);
        mask_ = LockAs<RectMask>(handle_);
        const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        // Rasterising comes first because row 0 has to exist before it can be saved and
        // overwritten.
        mask_->Rasterize(identity, nullptr);
        MaskRow* row = mask_->GetRow(0);
        saved_ = *row;
        row->spanCount = spanCount;
        for (size_t i = 0; i < spans_.size() && i < 2; ++i) {
            row->spans[i].x = spans_[i].x;
            row->spans[i].count = static_cast<int32_t>(spans_[i].coverage.size());
            row->spans[i].coverage = spans_[i].coverage.data();
        }
    }
    // The saved row must be back before the mask is destroyed, or the mask would be left with
    // coverage pointers into this object's vectors. The lock is released before the handle is
    // destroyed.
    ~RowOverride() {
        *mask_->GetRow(0) = saved_;
        mask_->Release(0);
        pixDestroyRectMask(handle_);
    }
    // The reference is good only while this object lives, since the destructor destroys the mask
    // behind it.
    const RectMask& mask() const { return *mask_; }

  private:
    std::vector<Span> spans_;
    PixHandle handle_ = 0;
    RectMask* mask_ = nullptr;
    MaskRow saved_{};
};

// One row of 16 pixels through a shape routine: destination, optional alpha plane, source value s.
struct RowJob {
    int32_t bits = 24;
    int32_t opacity = 255;
    bool alpha = false;
    // The columns the routine may touch, called C in the case names. The buffers are always 16
    // pixels wide, so writes outside it can be seen.
    PixRect current{0, 0, 16, 1};
    uint8_t d = 0, dA = 0, s = 200;
    bool uniformSource = false;
};

struct RowResult {
    Bytes d, dA;
};

// Builds a context for one row, asks for the matching shape routine and runs it. Every channel of
// a pixel gets the same byte, which is why the cases need to list only one value per column.
RowResult RunShapeRow(const RowJob& job, const RectMask& shape) {
    const int32_t bpp = job.bits / 8;
    RowResult out{Bytes(16 * bpp, job.d), Bytes(16, job.dA)};
    Bytes src(16 * bpp, job.s);
    BlitContext c;
    c.destinationBits = job.bits;
    c.sourceBits = job.bits;
    c.opacity = job.opacity;
    c.shape = &shape;
    c.current = job.current;
    c.width = job.current.right - job.current.left;
    c.height = 1;
    // The context's pointers address the first pixel of current, not column 0. With current.left =
    // 8 at 24 bits the destination starts 24 bytes into the row, and the alpha plane, with one
    // byte per pixel, starts 8 bytes in.
    c.destination = out.d.data() + job.current.left * bpp;
    c.destinationStride = 16 * bpp;
    if (job.alpha) {
        c.destinationAlpha = out.dA.data() + job.current.left;
        c.alphaStride = 16;
    }
    if (job.uniformSource) {
        // The multiplication repeats the byte in the three low bytes: 200 becomes 0xC8C8C8. The
        // source pointer is left unset here, so the routine has only the colour to work from.
        c.uniformColour = job.s * 0x010101;
    } else {
        c.source = src.data() + job.current.left * bpp;
        c.sourceStride = 16 * bpp;
    }
    const BlitRoutine routine = SelectShapeBlitRoutine(job.bits, c);
    EXPECT_NE(routine, nullptr);
    // A missing routine is reported by the expectation above and then skipped, so that the
    // remaining cases still run.
    if (routine) {
        EXPECT_EQ(routine(c), 1);
    }
    return out;
}

// Channel 0 of each pixel.
Bytes First(const Bytes& px, int32_t bpp) {
    Bytes out;
    for (size_t i = 0; i < px.size(); i += static_cast<size_t>(bpp)) out.push_back(px[i]);
    return out;
}

// Places a known row of spans in a mask, runs one routine over it and compares all 16 columns,
// including those that must stay as they were. Mul is a table lookup, mul[a * 256 + b], close to a
// * b / 255.
TEST(ShapeRoutines, WorkedRows) {
    const uint8_t mul128of200 = Blend().mul[128 * 256 + 200];  // 100
    const uint8_t w64 = Blend().mul[128 * 256 + 128];          // 64: coverage 128 at opacity 128
    struct Case {
        const char* what;
        int32_t spanCount;
        std::vector<RowOverride::Span> spans;
        RowJob job;
        Bytes d, dA;  // channel 0 per column; dA empty when not checked
    };
    using S = RowOverride::Span;
    // With two entries, the columns from the end of the first span to the start of the second
    // count as fully covered: spans at 2..3 and at 8 leave 4..7 as the stretch. At opacity 128 an
    // edge of coverage 128 has weight 64, so 200 over 0 gives about 50 there and 100 in the
    // stretch. With an alpha plane over transparent pixels the colour becomes 200 at once and the
    // weight goes into the alpha.
    const Case cases[] = {
        {"a single span changes only its columns; coverage 128 over 0 with 255 gives 128",
         1,
         {S{3, {255, 128, 64, 0}}},
         RowJob{24, 255, false, {0, 0, 16, 1}, 0, 0, 255},
         {0, 0, 0, 255, 128, 64, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {}},
        {"runs left of C change nothing in C",
         2,
         {S{0, {255, 255}}, S{4, {128}}},
         RowJob{24, 255, false, {8, 0, 16, 1}, 9, 0, 255},
         Bytes(16, 9),
         {}},
        {"runs right of C change nothing in C",
         2,
         {S{40, {255}}, S{50, {255}}},
         RowJob{24, 255, false, {0, 0, 16, 1}, 9, 0, 255},
         Bytes(16, 9),
         {}},
        {"two spans: the stretch between is copied, opaque with the alpha plane; edges go over",
         2,
         {S{2, {128, 128}}, S{8, {255}}},
         RowJob{24, 255, true, {0, 0, 16, 1}, 0, 0, 200},
         {0, 0, 200, 200, 200, 200, 200, 200, 200, 0, 0, 0, 0, 0, 0, 0},
         {0, 0, 128, 128, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0}},
        {"more than two entries: only the first",
         3,
         {S{2, {255}}, S{8, {255}}},
         RowJob{24, 255, false, {0, 0, 16, 1}, 0, 0, 200},
         {0, 0, 200, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {}},
        {"opacity 128: edges mix Mul(k, w), the stretch mix k",
         2,
         {S{1, {128}}, S{5, {128}}},
         RowJob{24, 128, false, {0, 0, 16, 1}, 0, 0, 200},
         {0, Blend().mul[w64 * 256 + 200], mul128of200, mul128of200, mul128of200,
          Blend().mul[w64 * 256 + 200], 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {}},
        {"opacity 128 with an alpha plane goes over with coverage x opacity",
         2,
         {S{1, {128}}, S{3, {255}}},
         RowJob{24, 128, true, {0, 0, 16, 1}, 0, 0, 200},
         {0, 200, 200, 200, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {0, w64, 128, 128, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"8 bits with an alpha plane at 255 goes over too",
         2,
         {S{0, {128}}, S{2, {255}}},
         RowJob{8, 255, true, {0, 0, 16, 1}, 0, 0, 90},
         {90, 90, 90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {128, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"a uniform source fills the stretch",
         2,
         {S{0, {}}, S{4, {}}},
         RowJob{8, 255, false, {0, 0, 16, 1}, 1, 0, 77, true},
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RowOverride shape(c.spanCount, c.spans);
        const RowResult r = RunShapeRow(c.job, shape.mask());
        Bytes want = c.d;
        // The table row holds the untouched value 1 throughout. The two empty spans at 0 and 4
        // enclose columns 0 to 3, so those four are set to the source value here.
        if (c.job.uniformSource) std::fill(want.begin(), want.begin() + 4, 77);
        EXPECT_EQ(First(r.d, c.job.bits / 8), want);
        if (!c.dA.empty()) {
            EXPECT_EQ(r.dA, c.dA);
        }
    }
    // No shape routine at other depths or ratios: the pipeline rasterises the rows there.
    BlitContext other;
    other.sourceBits = 8;
    EXPECT_EQ(SelectShapeBlitRoutine(24, other), nullptr);
    other.sourceBits = 24;
    other.ratio = 1;
    EXPECT_EQ(SelectShapeBlitRoutine(24, other), nullptr);
}

// An 8-bit block of 16 x 2 pixels at picture (0, 0) holding v, locked.
Block* MaskBlock(uint8_t v, bool pixels) {
    Block* b = Block::Create(pixels ? 16 * 2 + 4 : 0, 1);
    BlockRecord& r = b->record();
    r.left = r.top = 0;
    r.right = 16;
    r.bottom = 2;
    r.stride = 16;
    r.bitsPerPixel = 8;
    if (pixels) {
        std::memset(r.data, v, 32);
    } else {
        b->setColour(v);
    }
    return b;
}

// Clips an 8-bit target to a shape one row high. The target starts as 9, a value no case produces,
// so a 9 in the result means the byte was not touched. Inside C, columns without coverage and the
// whole of row 1 must become 0.
TEST(ShapeRoutines, MaskClip) {
    using S = RowOverride::Span;
    struct Case {
        const char* what;
        int32_t spanCount;
        std::vector<S> spans;
        int32_t source;  // a uniform value, or -1 for pixels of 200
        int32_t k;
        PixRect C;
        Bytes row0, row1;  // row 1 lies outside the shape
    };
    const uint8_t m = Blend().mul[128 * 256 + 200];
    // Three entries still use both spans here, unlike in the drawing routines, which then take the
    // first alone. In the first case coverage 128 turns 200 into 100 at columns 2 and 7, columns 3
    // to 5 lie between the spans and keep 200, and columns 10 onwards are outside C. In the last
    // case the uniform 255 is scaled to 128 first, so coverage 128 leaves 64.
    const Case cases[] = {
        {"two entries of three: zeros around, Mul(w, v) on runs, v between",
         3,
         {S{2, {128}}, S{6, {255, 128}}},
         -1,
         255,
         {0, 0, 10, 2},
         {0, 0, m, 200, 200, 200, 200, m, 0, 0, 9, 9, 9, 9, 9, 9},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9, 9, 9, 9}},
        {"runs left of C clear the row within C",
         2,
         {S{0, {255}}, S{2, {255}}},
         -1,
         255,
         {4, 0, 16, 2},
         {9, 9, 9, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {9, 9, 9, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"a uniform source 0 clears C",
         1,
         {S{0, {255, 255}}},
         0,
         255,
         {0, 0, 16, 2},
         Bytes(16, 0),
         Bytes(16, 0)},
        {"the opacity form scales the source: one entry, uniform 255 at k = 128",
         1,
         {S{1, {255, 128}}},
         255,
         128,
         {0, 0, 4, 2},
         {0, 128, Blend().mul[128 * 256 + 128], 0, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9},
         {0, 0, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RowOverride shape(c.spanCount, c.spans);
        Block* d = MaskBlock(9, true);
        Block* f = MaskBlock(200, c.source < 0);
        // The colour has to be set before Placed is built below, because Placed is given the value
        // that colour() returns at that moment.
        if (c.source >= 0) f->setColour(c.source);
        const Placed fp{&f->record(), 0, 0, f->colour()};
        ClipMaskBlockToShape(*d, 0, 0, shape.mask(), fp, c.k, c.C);
        const uint8_t* px = d->record().data;
        EXPECT_EQ(Bytes(px, px + 16), c.row0);
        EXPECT_EQ(Bytes(px + 16, px + 32), c.row1);
        f->Release(0);
        f->Destroy();
        d->Release(0);
        d->Destroy();
    }
}

// The target becomes Mul(target, Mul(k, factor)) inside C. A target without pixels can stay that
// way only if the result is still one value over the whole block, which means that C covers all of
// it or the factor changes nothing; otherwise it must be given pixels.
TEST(MaskProducts, UniformAndPixelCases) {
    struct Case {
        const char* what;
        bool dPixels;
        bool fPixels;
        uint8_t dv, fv;
        int32_t k;
        PixRect C;
        int32_t wantColour;  // -1: pixels expected
        uint8_t inside, outside;
    };
    // For pixels times pixels, k = 128 first scales the factor 200 to 100, and 200 times 100 then
    // gives about 78. In the third case C covers half the block, so the left part becomes 100 and
    // the right part must keep the old uniform 200 as pixels.
    const Case cases[] = {
        {"a uniform factor 255 at k = 128 halves the target",
         true,
         false,
         200,
         255,
         128,
         {0, 0, 16, 2},
         -1,
         100,
         100},
        {"uniform times uniform over the whole block stays uniform",
         false,
         false,
         200,
         128,
         255,
         {0, 0, 16, 2},
         100,
         0,
         0},
        {"uniform times uniform over part of it gets pixels",
         false,
         false,
         200,
         128,
         255,
         {0, 0, 8, 2},
         -1,
         100,
         200},
        {"a factor 0 clears C", true, false, 200, 0, 255, {0, 0, 8, 2}, -1, 0, 200},
        {"a factor 255 leaves the target", false, false, 200, 255, 255, {0, 0, 8, 2}, 200, 0, 0},
        {"pixels times pixels at k",
         true,
         true,
         200,
         200,
         128,
         {0, 0, 8, 2},
         -1,
         Blend().mul[200 * 256 + Blend().mul[128 * 256 + 200]],
         200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Block* d = MaskBlock(c.dv, c.dPixels);
        Block* f = MaskBlock(c.fv, c.fPixels);
        MultiplyMaskBlock(*d, 0, 0, Placed{&f->record(), 0, 0, f->colour()}, c.k, c.C);
        if (c.wantColour >= 0) {
            EXPECT_FALSE(d->hasData());
            EXPECT_EQ(d->colour(), c.wantColour);
        } else {
            ASSERT_TRUE(d->hasData());
            EXPECT_EQ(d->record().data[0], c.inside);
            // This is the last pixel of the second row. It belongs to C only when C reaches column
            // 16, while the first byte of the block is inside C in every case.
            EXPECT_EQ(d->record().data[16 + 15], c.C.right == 16 ? c.inside : c.outside);
        }
        f->Release(0);
        f->Destroy();
        d->Release(0);
        d->Destroy();
    }
}

// Helpers for making layers with known pixels, drawing one on another and reading the result back
// as a packed array. The tests use different block sizes for layer, masks and destination, so that
// the block edges of the three do not coincide.
class ExtraMask : public PixTest {
  protected:
    PixHandle Made(PixRect r, int32_t bits, int32_t block, const Bytes* pixels, int32_t colour = 0) {
        const PixHandle h = layer(r.left, r.top, r.right, r.bottom);
        return Fill(h, bits, block, pixels, colour);
    }
    // Creates the layer directly instead of through the fixture's layer(). Each handle made this
    // way is given to another layer as its mask or extra mask, and no test destroys it itself.
    static PixHandle FreeMade(PixRect r, int32_t bits, int32_t block, const Bytes* pixels,
                              int32_t colour = 0) {
        int32_t e = 0;
        return Fill(pixCreateLayer(r.left, r.top, r.right, r.bottom, &e), bits, block, pixels, colour);
    }
    // Depth and block size are set before the pixels go in, since the stride handed over is worked
    // out for that depth. Without pixels the whole rectangle takes the colour.
    static PixHandle Fill(PixHandle h, int32_t bits, int32_t block, const Bytes* pixels, int32_t colour) {
        PixRect r{};
        pixGetLayerProperty(h, PIX_LAYER_RECT, &r, sizeof(r), nullptr);
        setInt(h, PIX_LAYER_BITS, bits);
        setInt(h, PIX_LAYER_BLOCK_WIDTH, block);
        setInt(h, PIX_LAYER_BLOCK_HEIGHT, block);
        const int32_t w = r.right - r.left, hgt = r.bottom - r.top;
        pixSetLayerBits(pixels ? pixels->data() : nullptr, h, 0, 0, w, hgt, w * Block::BytesPerPixel(bits),
                        colour);
        return h;
    }
    static Bytes Read(PixHandle h) {
        PixRect r{};
        pixGetLayerProperty(h, PIX_LAYER_RECT, &r, sizeof(r), nullptr);
        const int32_t bpp = Block::BytesPerPixel(getInt(h, PIX_LAYER_BITS));
        const int32_t w = r.right - r.left, hgt = r.bottom - r.top;
        // Rows are packed without padding, so pixel (x, y) starts at (y * w + x) * bpp, counted
        // from the layer's own corner and not from the picture's.
        Bytes out(static_cast<size_t>(w) * hgt * bpp, 0xee);
        pixGetLayerBits(out.data(), h, 0, 0, w, hgt, w * bpp);
        return out;
    }
    // Calls the compositor directly on the two locked layers, without a picture or a merge
    // between, so the result depends on these two layers and their masks alone.
    static int32_t Draw(PixHandle d, PixHandle s, PixRect r, int32_t num, int32_t den) {
        ObjectLock<Layer> dl(d, 1), sl(s, 0);
        return CompositeLayer(dl.get(), sl.get(), &r, num, den);
    }
    // Random 24-bit pixels.
    static Bytes Noise(int32_t w, int32_t h, uint32_t seed) {
        std::mt19937 rng(seed);
        Bytes b(static_cast<size_t>(w) * h * 3);
        for (uint8_t& v : b) v = static_cast<uint8_t>(rng());
        return b;
    }
    // An 8-bit ramp mask over r: byte (x * 7 + y * 13) & 255.
    static Bytes Ramp(PixRect r) {
        const int32_t w = r.right - r.left, h = r.bottom - r.top;
        Bytes b(static_cast<size_t>(w) * h);
        // Positions count from the corner of r, so two ramps over different rectangles differ at
        // the same picture position. Sums past 255 wrap: x = 36, y = 1 gives 265, stored as 9.
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                b[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(x * 7 + y * 13);
        return b;
    }
};

TEST_F(ExtraMask, WorkedCases) {
    const uint8_t half = Blend().mul[128 * 256 + 200];
    // Without a mask layer, the extra mask at opacity 128 and the layer at 255: mix at 128 inside X.
    {
        // The layer is 200 in each channel and the extra mask covers columns 5 to 14. The checks
        // take the first and last column inside it, where 200 at opacity 128 over black gives 100,
        // and the neighbours 4 and 15, which stay black.
        const PixHandle s = Made({0, 0, 20, 10}, 24, 8, nullptr, 0xC8C8C8);
        const PixHandle x = FreeMade({5, 0, 15, 10}, 8, 8, nullptr, 255);
        setInt(x, PIX_LAYER_OPACITY, 128);
        pixInsertMaskEx(s, x);
        const PixHandle d = Made({0, 0, 20, 10}, 24, 16, nullptr, 0);
        EXPECT_EQ(Draw(d, s, {0, 0, 20, 10}, 1, 1), 1);
        const Bytes got = Read(d);
        EXPECT_EQ(got[(3 * 20 + 4) * 3], 0);
        EXPECT_EQ(got[(3 * 20 + 5) * 3], half);
        EXPECT_EQ(got[(3 * 20 + 14) * 3 + 2], half);
        EXPECT_EQ(got[(3 * 20 + 15) * 3], 0);
    }
    // Extend, the extra mask inside the layer: the layer baked over its background (128) through
    // its mask (255 left half, 0 right half), drawn only where the extra mask lies.
    {
        const PixHandle s = Made({0, 0, 20, 20}, 24, 8, nullptr, 0xC8C8C8);
        Bytes m(400, 0);
        for (int32_t y = 0; y < 20; ++y)
            for (int32_t x = 0; x < 10; ++x) m[static_cast<size_t>(y) * 20 + x] = 255;
        pixLayerAttachMask(s, FreeMade({0, 0, 20, 20}, 8, 8, &m));
        pixInsertMaskEx(s, FreeMade({5, 5, 15, 15}, 8, 8, nullptr, 255));
        setInt(s, PIX_LAYER_EXTEND, 1);
        setInt(s, PIX_LAYER_BACKGROUND, 0x808080);
        const PixHandle d = Made({0, 0, 30, 30}, 24, 16, nullptr, 0x101010);
        EXPECT_EQ(Draw(d, s, {0, 0, 30, 30}, 1, 1), 1);
        const Bytes got = Read(d);
        // The four points differ in one condition each. (6, 7) is inside both masks and shows the
        // layer, (12, 7) is where the layer's mask is 0 and shows the background, and (4, 7) and
        // (12, 16) lie left of and below the extra mask, so the destination stays.
        auto at = [&](int32_t x, int32_t y) { return got[(static_cast<size_t>(y) * 30 + x) * 3]; };
        EXPECT_EQ(at(4, 7), 0x10);
        EXPECT_EQ(at(6, 7), 200);
        EXPECT_EQ(at(12, 7), 128);
        EXPECT_EQ(at(12, 16), 0x10);
    }
    // Extend, the extra mask larger than the layer, background 128 in its three low bytes: gray 128
    // through the extra mask outside the layer.
    {
        const PixHandle s = Made({10, 10, 20, 20}, 24, 8, nullptr, 0xC8C8C8);
        pixInsertMaskEx(s, FreeMade({0, 0, 30, 25}, 8, 8, nullptr, 255));
        setInt(s, PIX_LAYER_EXTEND, 1);
        setInt(s, PIX_LAYER_BACKGROUND, 0x808080);
        const PixHandle d = Made({0, 0, 40, 40}, 24, 16, nullptr, 0x101010);
        EXPECT_EQ(Draw(d, s, {0, 0, 40, 40}, 1, 1), 1);
        const Bytes got = Read(d);
        // The extra mask ends before column 30 and row 25, so (29, 24) is its last pixel and (30,
        // 24) the first one past it. (15, 15) is inside the layer and must show the layer, not the
        // background.
        auto at = [&](int32_t x, int32_t y) { return got[(static_cast<size_t>(y) * 40 + x) * 3]; };
        EXPECT_EQ(at(2, 2), 128);
        EXPECT_EQ(at(15, 15), 200);
        EXPECT_EQ(at(29, 24), 128);
        EXPECT_EQ(at(30, 24), 0x10);
        EXPECT_EQ(at(5, 26), 0x10);
    }
    // The mask layer reaches beyond the extra mask: the combined mask is 0 there.
    {
        const PixHandle s = Made({0, 0, 20, 10}, 24, 8, nullptr, 0xC8C8C8);
        pixLayerAttachMask(s, FreeMade({0, 0, 20, 10}, 8, 8, nullptr, 255));
        pixInsertMaskEx(s, FreeMade({0, 0, 10, 10}, 8, 8, nullptr, 255));
        const PixHandle d = Made({0, 0, 20, 10}, 24, 16, nullptr, 0);
        EXPECT_EQ(Draw(d, s, {0, 0, 20, 10}, 1, 1), 1);
        const Bytes got = Read(d);
        // Column 9 is the last one under the extra mask. At column 10 the layer's own mask is
        // still 255, so only a combined mask that is 0 there leaves the black destination.
        EXPECT_EQ(got[(5 * 20 + 9) * 3], 200);
        EXPECT_EQ(got[(5 * 20 + 10) * 3], 0);
    }
}

// The paths against plain compositing through a mask that holds the product the paths should
// make, at 1:1; at 1:2 and 3:2 every pixel is the 1:1 result at its sample.
TEST_F(ExtraMask, PathsEqualTheProductMaskAtEveryRatio) {
    // The two rectangles overlap only in part. The extra mask starts left of the picture at -4 and
    // below the layer's top, ends before its right edge and runs on past its bottom, so the paths
    // have to clip on several sides and handle a negative origin.
    const PixRect sr{3, 2, 43, 32}, xr{-4, 6, 30, 40};
    const Bytes px = Noise(40, 30, 5);
    const Bytes mBytes = Ramp(sr), xBytes = Ramp(xr);
    struct Case {
        const char* what;
        bool mask;
        int32_t xOpacity, sOpacity;
    };
    const Case cases[] = {{"extra mask alone", false, 255, 255},
                          {"extra mask at 128, layer at 200", false, 128, 200},
                          {"combined with the mask", true, 255, 255},
                          {"combined, extra mask at 77", true, 77, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PixHandle s = Made(sr, 24, 16, &px);
        setInt(s, PIX_LAYER_OPACITY, c.sOpacity);
        if (c.mask) pixLayerAttachMask(s, FreeMade(sr, 8, 16, &mBytes));
        const PixHandle x = FreeMade(xr, 8, 8, &xBytes);
        setInt(x, PIX_LAYER_OPACITY, c.xOpacity);
        pixInsertMaskEx(s, x);
        // The model: the same pixels through Mul(mask, Mul(k, extra)) (0 outside X), opacity as is.
        Bytes product(40 * 30, 0);
        for (int32_t y = sr.top; y < sr.bottom; ++y)
            for (int32_t xx = sr.left; xx < sr.right; ++xx) {
                if (xx < xr.left || xx >= xr.right || y < xr.top || y >= xr.bottom) continue;
                const uint8_t e =
                    xBytes[static_cast<size_t>(y - xr.top) * (xr.right - xr.left) + (xx - xr.left)];
                const uint8_t ke = c.xOpacity < 255 ? Blend().mul[c.xOpacity * 256 + e] : e;
                const uint8_t own =
                    c.mask ? mBytes[static_cast<size_t>(y - sr.top) * 40 + (xx - sr.left)] : 255;
                product[static_cast<size_t>(y - sr.top) * 40 + (xx - sr.left)] =
                    c.mask ? Blend().mul[own * 256 + ke] : ke;
            }
        const PixHandle model = Made(sr, 24, 16, &px);
        // Without a mask the opacities multiply into the routine's k; with one the product carries
        // the extra mask's opacity and the layer keeps its own.
        const int32_t k = c.mask
                              ? c.sOpacity
                              : (c.xOpacity < 255 ? Blend().mul[c.xOpacity * 256 + c.sOpacity] : c.sOpacity);
        setInt(model, PIX_LAYER_OPACITY, k);
        // Without a layer mask the extra mask's opacity is already part of k. The model then needs
        // the plain extra bytes, because product carries that opacity too and would apply it
        // twice.
        const Bytes modelMask = c.mask ? product : [&] {
            Bytes b(product.size());
            for (int32_t y = sr.top; y < sr.bottom; ++y)
                for (int32_t xx = sr.left; xx < sr.right; ++xx) {
                    const bool in = xx >= xr.left && xx < xr.right && y >= xr.top && y < xr.bottom;
                    b[static_cast<size_t>(y - sr.top) * 40 + (xx - sr.left)] =
                        in ? xBytes[static_cast<size_t>(y - xr.top) * (xr.right - xr.left) + (xx - xr.left)]
                           : 0;
                }
            return b;
        }();
        pixLayerAttachMask(model, FreeMade(sr, 8, 16, &modelMask));
        const PixHandle d1 = Made({0, 0, 50, 40}, 24, 32, nullptr, 0x203040);
        const PixHandle d2 = Made({0, 0, 50, 40}, 24, 32, nullptr, 0x203040);
        EXPECT_EQ(Draw(d1, s, {0, 0, 50, 40}, 1, 1), 1);
        EXPECT_EQ(Draw(d2, model, {0, 0, 50, 40}, 1, 1), 1);
        const Bytes one = Read(d1);
        // The whole picture is compared, so pixels outside the layer and outside the extra mask
        // must also keep the destination colour.
        EXPECT_EQ(one, Read(d2));
        for (const auto& [num, den] : {std::pair{1, 2}, std::pair{3, 2}}) {
            const int32_t w = 50 * num / den, h = 40 * num / den;
            const PixHandle dz = Made({0, 0, w, h}, 24, 32, nullptr, 0x203040);
            Draw(dz, s, {0, 0, w, h}, num, den);
            const Bytes got = Read(dz);
            for (int32_t y = 0; y < h; ++y)
                for (int32_t xx = 0; xx < w; ++xx) {
                    // The division drops the fraction: at 1:2 column 10 reads column 20, and at
                    // 3:2 column 4 reads 8 / 3 = 2. The last column at 3:2, 74, reads 49, which is
                    // still inside the 50 columns of the 1:1 result.
                    const int32_t sx = xx * den / num, sy = y * den / num;
                    ASSERT_EQ(got[(static_cast<size_t>(y) * w + xx) * 3],
                              one[(static_cast<size_t>(sy) * 50 + sx) * 3])
                        << num << ":" << den << " " << xx << "," << y;
                }
        }
    }
}

// Extend and shape paths look the same at every zoom, and drawing any of them sends the picture no
// pixel notice.
TEST_F(ExtraMask, ExtendAndShapePathsAtRatiosAndNoPixelNotices) {
    const Bytes px = Noise(30, 20, 9);
    const double a = 30 * 3.14159265358979 / 180;
    // A turn by 30 degrees for row vectors, with the shift in the last row. The lower left corner
    // (0, 20) moves by 20 * sin 30 = 10 to the left, so the shift of 14 keeps the turned layer at
    // positive columns.
    const double turn[9] = {std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a), 0, 14, 2, 1};
    // Path 0 is an extended layer with an extra mask only, path 1 adds a mask layer, and path 2 is
    // the turned layer, whose mask is still a shape.
    for (int32_t path = 0; path < 3; ++path) {
        SCOPED_TRACE(path);
        PixHandle s = 0;
        if (path < 2) {
            s = Made({4, 4, 34, 24}, 24, 8, &px);
            const Bytes ramp = Ramp({4, 4, 34, 24});
            if (path == 1) pixLayerAttachMask(s, FreeMade({4, 4, 34, 24}, 8, 8, &ramp));
            setInt(s, PIX_LAYER_EXTEND, 1);
            setInt(s, PIX_LAYER_BACKGROUND, 0x305070);
            setInt(s, PIX_LAYER_OPACITY, 220);
        } else {
            // a turned layer: its mask is a shape, combined with the extra mask
            const PixHandle src = Made({0, 0, 30, 20}, 24, 8, &px);
            int32_t e = 0;
            s = pixTransform(src, turn, 0, 0, &e);
            ASSERT_NE(s, 0u);
        }
        // Wider than the extended layer on both sides and lower at the bottom, so the background
        // shows there, while the layer's two top rows lie above it and must not be drawn.
        const PixRect xr{0, 6, 40, 30};
        const Bytes xBytes = Ramp(xr);
        pixInsertMaskEx(s, FreeMade(xr, 8, 8, &xBytes));
        int32_t error = 0;
        const PixHandle P = picture();
        pixInsertLayer(P, s, 1);
        const int32_t W = 48, H = 36;
        setPicInt(P, PIX_PICTURE_WIDTH, W);
        setPicInt(P, PIX_PICTURE_HEIGHT, H);
        // Inserting the layer and sizing the picture may send notices of their own. They are
        // dropped here so that the check below sees only what the merges send.
        notices.clear();
        const PixHandle one = keepLayer(pixMergeLayers(P, 1, 1, nullptr, nullptr, 0, &error));
        ASSERT_NE(one, 0u);
        const PixHandle half = keepLayer(pixMergeLayers(P, 1, 2, nullptr, nullptr, 0, &error));
        ASSERT_NE(half, 0u);
        // Only a pixel notice for this picture is a failure; other codes and notices from other
        // objects are let through.
        for (const Notice& n : notices) EXPECT_FALSE(n.picture == P && n.code == PIX_NOTIFY_PIXELS);
        // at quality the layer keeps its extra mask (no scaled copy without it)
        if (path < 2) {
            EXPECT_EQ(Read(keepLayer(pixMergeLayers(P, 1, 2, nullptr, nullptr, 1, &error))), Read(half));
        }
        const Bytes a1 = Read(one), a2 = Read(half);
        PixRect r1{}, r2{};
        // A merged layer need not start at the picture's corner, so both rectangles are read back
        // and their origins subtracted when pixels are looked up.
        pixGetLayerProperty(one, PIX_LAYER_RECT, &r1, sizeof(r1), nullptr);
        pixGetLayerProperty(half, PIX_LAYER_RECT, &r2, sizeof(r2), nullptr);
        const int32_t w1 = r1.right - r1.left, w2 = r2.right - r2.left;
        int32_t drawn = 0;
        for (int32_t y = r2.top; y < r2.bottom; ++y)
            for (int32_t x = r2.left; x < r2.right; ++x) {
                const uint8_t v2 = a2[(static_cast<size_t>(y - r2.top) * w2 + (x - r2.left)) * 3];
                const uint8_t v1 = a1[(static_cast<size_t>(2 * y - r1.top) * w1 + (2 * x - r1.left)) * 3];
                ASSERT_EQ(v2, v1) << x << "," << y;
                drawn += v1 != 0;
            }
        // Two black results would agree everywhere. At 1:2 the picture has 24 x 18 = 432 pixels,
        // and more than 50 of them must hold something.
        EXPECT_GT(drawn, 50);
    }
}

// A turned layer drawn through its shape equals the same layer after its shape is rasterised into
// mask pixels; at 1:2 the shape's interior is within 2 of the 2 x 2 means of the 1:1 result.
TEST_F(ExtraMask, ShapeFlattenEqualsTheRasterisedOne) {
    const int32_t W = 64, H = 48;
    Bytes px(static_cast<size_t>(W) * H * 3);
    // A smooth slope is needed for the comparison with means: neighbours differ by 1 per step, and
    // the largest value, 63 + 47 + 80 = 190, does not wrap. Noise would put a sampled pixel far
    // from the mean of its four.
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
            for (int32_t c = 0; c < 3; ++c)
                px[(static_cast<size_t>(y) * W + x) * 3 + c] = static_cast<uint8_t>(x + y + 40 * c);
    const PixHandle src = Made({0, 0, W, H}, 24, 32, &px);
    const double a = 30 * 3.14159265358979 / 180;
    const double turn[9] = {std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a), 0, 30, 1, 1};
    int32_t e = 0;
    const PixHandle turned = pixTransform(src, turn, 0, 0, &e);
    ASSERT_NE(turned, 0u);
    PixRect r{};
    pixGetLayerProperty(turned, PIX_LAYER_RECT, &r, sizeof(r), nullptr);
    const PixHandle P = picture();
    setPicInt(P, PIX_PICTURE_WIDTH, r.right + 1);
    setPicInt(P, PIX_PICTURE_HEIGHT, r.bottom + 1);
    pixInsertLayer(P, turned, 1);
    const PixHandle bottom = Made({0, 0, r.right + 1, r.bottom + 1}, 24, 32, nullptr, 0x000000);
    pixInsertLayer(P, bottom, 1);
    // Width and height are rounded down to even numbers, so that each pixel of the 1:2 result has
    // four whole pixels of the 1:1 result behind it.
    const PixRect all{0, 0, (r.right + 1) & ~1, (r.bottom + 1) & ~1};
    // Both merges must be done before the call to pixLayerRaster below. That call turns the shape
    // into mask pixels on the same layer, and later merges no longer go through the shape.
    const Bytes shaped = Read(keepLayer(pixMergeLayers(P, 1, 1, nullptr, &all, 0, &e)));
    const Bytes halfShaped = Read(keepLayer(pixMergeLayers(P, 1, 2, nullptr, &all, 0, &e)));
    ASSERT_EQ(pixLayerRaster(pixLayerGetMask(turned, nullptr)), 0);
    const Bytes rastered = Read(keepLayer(pixMergeLayers(P, 1, 1, nullptr, &all, 0, &e)));
    EXPECT_EQ(shaped, rastered);
    const Bytes coverage = Read(pixLayerGetMask(turned, nullptr));
    PixRect mr{};
    pixGetLayerProperty(pixLayerGetMask(turned, nullptr), PIX_LAYER_RECT, &mr, sizeof(mr), nullptr);
    // Outside the mask's rectangle there is no coverage to read, so it counts as 0, and the lookup
    // stays inside the array for squares that reach over the edge.
    auto cov = [&](int32_t x, int32_t y) -> int32_t {
        if (x < mr.left || x >= mr.right || y < mr.top || y >= mr.bottom) return 0;
        return coverage[static_cast<size_t>(y - mr.top) * (mr.right - mr.left) + (x - mr.left)];
    };
    const int32_t w = all.right, w2 = all.right / 2;
    int32_t checked = 0;
    for (int32_t y = 0; y < all.bottom / 2; ++y)
        for (int32_t x = 0; x < w2; ++x) {
            // Only squares whose four pixels are all fully covered are compared, a sum of 4 * 255
            // = 1020. On the edge the coverage at 1:2 need not be the mean of the four, so the
            // limit of 2 would not hold there.
            if (cov(2 * x, 2 * y) + cov(2 * x + 1, 2 * y) + cov(2 * x, 2 * y + 1) +
                    cov(2 * x + 1, 2 * y + 1) <
                4 * 255)
                continue;
            for (int32_t c = 0; c < 3; ++c) {
                int32_t sum = 0;
                for (int32_t dy = 0; dy < 2; ++dy)
                    for (int32_t dx = 0; dx < 2; ++dx)
                        sum += shaped[(static_cast<size_t>(2 * y + dy) * w + 2 * x + dx) * 3 + c];
                const int32_t got = halfShaped[(static_cast<size_t>(y) * w2 + x) * 3 + c];
                // Dividing by 4.0 keeps the quarters, so the limit of 2 is measured from the true
                // mean and not from one already cut to a whole number.
                ASSERT_NEAR(got, sum / 4.0, 2.0) << x << "," << y;
            }
            ++checked;
        }
    // Guards against skipping everything, for instance if the coverage were empty. The 64 x 48
    // layer has room for about 768 squares, and the turn and the edges take away only part of
    // them.
    EXPECT_GT(checked, 200);
}

}  // namespace
}  // namespace imaging::engine::testing
