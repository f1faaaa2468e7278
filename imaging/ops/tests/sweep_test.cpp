// The sweep: every catalogue row, every depth it takes, small and odd sizes, with and without a
// mask, dense and sparse, and every field at its default, its range ends, one beyond, 0, -1 and the
// int32 ends. Nothing may crash or leak; a result has the source's rectangle and depth and holds
// blocks exactly where the source does.
#include <dlfcn.h>

#include <climits>
#include <string>

#include "imaging/ops/catalogue/catalogue.h"
#include "imaging/ops/catalogue/invoke.h"
#include "ops_fixture.h"

namespace imaging::ops::testing {
namespace {

namespace cat = imaging::ops::catalogue;

// Reads the record's first four bytes as the value that decides depths and result bits. memcpy
// avoids an unaligned read, and the min keeps it inside a shorter record.
int32_t RecordValue(const std::vector<uint8_t>& record) {
    int32_t v = 0;
    std::memcpy(&v, record.data(), std::min<size_t>(4, record.size()));
    return v;
}

class SweepTest : public OpsTest {
  protected:
    // RTLD_NOW resolves every symbol at load time, so a broken module fails here and not midway
    // through the sweep. The null handle is then caught by the ASSERT at the start of each test.
    static void SetUpTestSuite() { tools_ = dlopen(KV_PIXTOOLS_MODULE, RTLD_NOW | RTLD_LOCAL); }
    static void TearDownTestSuite() {
        if (tools_) dlclose(tools_);
    }
    static PixHandle Run(const cat::Op& op, PixHandle layer, const std::vector<uint8_t>& record,
                         int32_t* out) {
        // The entry point is looked up by the row's name; the std::string copy guarantees the
        // terminating zero that dlsym needs.
        void* entry = dlsym(tools_, std::string(op.name).c_str());
        // A missing symbol looks like a call that made no layer and left the out-cell alone, which
        // the caller's checks then judge.
        if (!entry) return 0;
        // The same layer is passed for both layer arguments, so a row taking two selections
        // combines one with itself.
        return cat::Invoke(op, entry, layer, layer, record.data(), nullptr, out);
    }
    static void* tools_;
};

void* SweepTest::tools_ = nullptr;

// The code the row leaves in an out-cell that held `before`.
int32_t Expected(int32_t code, int32_t before) {
    return code == cat::kUntouched ? before : code;
}

// A tile of 0 keeps the default block size.
struct Size {
    int32_t w, h, tile;
};

std::vector<uint8_t> DefaultRecord(const cat::Op& op) {
    // At least four bytes, so that RecordValue has a whole int32 even for a row whose record is
    // empty or shorter. Bytes that belong to no field stay zero.
    std::vector<uint8_t> r(static_cast<size_t>(std::max(op.recordSize, 4)), 0);
    for (int32_t i = 0; i < op.fieldCount; ++i)
        cat::PutField(r.data(), op.fields[i], op.fields[i].defaultValue);
    return r;
}

TEST_F(SweepTest, EveryRowDepthSizeMaskDensityAndValue) {
    ASSERT_NE(tools_, nullptr) << dlerror();
    // The default block side is 256, so 257 x 258 adds a column one pixel wide and a row two
    // pixels high. 33 x 20 in tiles of 16 gives 3 x 2 blocks with partial ones at the right and
    // bottom.
    const Size sizes[] = {{1, 1, 0},  {1, 2, 0},  {2, 1, 0},     {3, 3, 0},   {7, 5, 0},
                          {17, 1, 0}, {1, 17, 0}, {257, 258, 0}, {33, 20, 16}};
    struct Depth {
        uint32_t flag;
        int32_t bits;
        bool palette;
    } depths[] = {{cat::kGray, 8, false},
                  {cat::kPalette8, 8, true},
                  {cat::k16, 16, false},
                  {cat::k24, 24, false},
                  {cat::k48, 48, false}};
    for (const cat::Op& op : cat::kOps) {
        if (op.shape == cat::Shape::Picture) continue;  // the picture rows have tests of their own
        // The record variants: defaults, then each field through its probe values.
        std::vector<std::pair<std::vector<uint8_t>, bool>> records{{DefaultRecord(op), true}};
        // Rows that reframe run with their default record alone; the others have one field changed
        // at a time while the rest keep their defaults.
        for (int32_t i = 0; i < ((op.traits & cat::kReframes) ? 0 : op.fieldCount); ++i) {
            const cat::Field& f = op.fields[i];
            // Probes are 64-bit so that min - 1 and max + 1 cannot overflow when a range already
            // ends at an int32 limit.
            const int64_t probes[] = {f.min,   f.max,  int64_t{f.min} - 1, int64_t{f.max} + 1, 0, -1,
                                      INT_MIN, INT_MAX};
            for (int64_t v : probes) {
                auto r = DefaultRecord(op);
                const int32_t x = static_cast<int32_t>(v);
                cat::PutField(r.data(), f, x);
                // Judged after the cast, on the value the operation will see: with a maximum of
                // INT_MAX, the probe one beyond wraps to INT_MIN and is rated as that.
                const bool inRange = x >= f.min && x <= f.max;
                const bool clampedBelow = f.bound == cat::Bound::ClampedBelow && x < f.min;
                const bool openAbove = f.bound == cat::Bound::Open && x > f.max;
                // The flag says whether the row should accept the record: in range, clamped at
                // both ends, clamped below and too small, or open above and too large.
                records.push_back(
                    {r, inRange || f.bound == cat::Bound::Clamped || clampedBelow || openAbove});
            }
        }
        for (const Depth& d : depths) {
            // A by-value row counts as taken at each depth here, because its real depths depend on
            // the value and are checked further down through DepthsWith.
            const bool taken = (op.depths & d.flag) != 0 || op.shape == cat::Shape::ByValue;
            for (const Size& s : sizes) {
                for (bool sparse : {false, true}) {
                    for (bool withMask : {false, true}) {
                        SCOPED_TRACE(std::string(op.name) + " bits " + std::to_string(d.bits) + " " +
                                     std::to_string(s.w) + "x" + std::to_string(s.h) +
                                     (sparse ? " sparse" : "") + (withMask ? " mask" : ""));
                        const PixHandle layer = sparse ? Keep(pixCreateLayer(0, 0, s.w, s.h, nullptr))
                                                       : Noise(s.w, s.h, d.bits, s.tile);
                        if (sparse) {
                            // Depth and block size are set while the layer is still empty, before
                            // the first pixel creates a block.
                            pixSetLayerProperty(layer, PIX_LAYER_BITS, &d.bits, 4, 0);
                            if (s.tile) {
                                pixSetLayerProperty(layer, PIX_LAYER_BLOCK_WIDTH, &s.tile, 4, 0);
                                pixSetLayerProperty(layer, PIX_LAYER_BLOCK_HEIGHT, &s.tile, 4, 0);
                            }
                            // One pixel written: one block held.
                            const uint8_t px[6] = {1, 2, 3, 4, 5, 6};
                            // Writes the bottom right pixel, so the held block is the last one.
                            // Six bytes are enough for one pixel at the largest depth, 48 bits.
                            pixSetLayerBits(px, layer, s.w - 1, s.h - 1, s.w, s.h, 6, -1);
                        }
                        if (withMask) {
                            const PixHandle m = pixCloneLayer(Noise(s.w, s.h, 8), 1, nullptr);
                            ASSERT_EQ(pixLayerAttachMask(layer, m), 0);
                        }
                        if (d.palette) IntoPicture(layer, true);
                        // Taken after the mask and palette are in place, as the state each
                        // record's call must leave unchanged.
                        const auto before = Pixels(layer);
                        const int32_t held = HeldBlocks(layer);
                        const bool selection = (op.traits & cat::kSelection) != 0;
                        // These four shapes report nothing through the out-cell, so the check on a
                        // missing result must skip them.
                        const bool hasOut =
                            op.shape != cat::Shape::SelectionPair && op.shape != cat::Shape::SelectionOnly &&
                            op.shape != cat::Shape::Matrix && op.shape != cat::Shape::TurnBounds;
                        for (const auto& [record, accepted] : records) {
                            // 12345 is unlike the codes in use, so an untouched cell can be told
                            // from a written one.
                            int32_t out = 12345;
                            const PixHandle raw = Run(op, layer, record, &out);
                            // Checked before Keep: the handle is the source itself, and keeping it
                            // would put the same layer in the list twice and destroy it early
                            // below.
                            if (raw == layer) continue;  // mode 0 gives the second selection itself
                            const PixHandle made = Keep(raw);
                            if (!taken) {
                                EXPECT_EQ(made, 0u);
                                EXPECT_EQ(out, Expected(op.out.depth, 12345));
                                // A refusal by depth does not depend on the record, so the
                                // remaining variants would repeat the same check.
                                break;
                            }
                            if (!accepted || op.shape == cat::Shape::Unused) {
                                EXPECT_EQ(made, 0u);
                                // The code for a rejected record is compared for these shapes
                                // alone; for the rest the test asks just that no layer comes back.
                                if (op.shape == cat::Shape::WithRecord || op.shape == cat::Shape::ByValue ||
                                    op.shape == cat::Shape::TurnInto) {
                                    EXPECT_EQ(out, PXT_THROW_BADARG);
                                }
                                continue;
                            }
                            const int32_t value = RecordValue(record);
                            // A value can narrow the depths a row takes, so this refusal is
                            // decided for each record and the loop goes on to the next.
                            if (!(cat::DepthsWith(op, value) & d.flag)) {
                                EXPECT_EQ(made, 0u);
                                EXPECT_EQ(out, Expected(op.out.depth, 12345));
                                continue;
                            }
                            // A row that measures first may find too little to work with; that is
                            // a valid outcome with code 1, and so it is handled before the general
                            // check on missing results.
                            if (!made && (op.traits & cat::kMeasures)) {
                                EXPECT_EQ(out, 1) << "nothing found to do";
                                continue;
                            }
                            if (hasOut && !made) {
                                // Too large to make (selections), too small for the record (kSmallGivesNone).
                                EXPECT_EQ(out, (op.traits & cat::kSmallGivesNone) ? 0 : 1);
                            }
                            if (!made) {
                                // Past the earlier exits a missing layer is acceptable for
                                // selections and for rows that give none on small input; elsewhere
                                // it is a failure.
                                EXPECT_TRUE(selection || (op.traits & cat::kSmallGivesNone));
                                continue;
                            }
                            EXPECT_EQ(out, Expected(op.out.success, 12345));
                            const PixRect a = Rect(made), b = Rect(layer);
                            if (!(op.traits & (cat::kSelection | cat::kReframes))) {
                                EXPECT_EQ(std::memcmp(&a, &b, sizeof(a)), 0);
                            }
                            EXPECT_EQ(GetInt(made, PIX_LAYER_BITS), cat::ResultBits(op, d.bits, value));
                            // Selections and operations that fill every cell may create blocks;
                            // the others must hold exactly as many as the source, so a sparse
                            // layer stays sparse.
                            if (!(op.traits & (cat::kSelection | cat::kFillsCells))) {
                                EXPECT_EQ(HeldBlocks(made), held) << "blocks where the source holds them";
                            }
                            // The mask must be carried over, except by selections and by rows
                            // marked as dropping it for palette layers.
                            if (withMask && !selection &&
                                !(d.palette && (op.traits & cat::kPaletteUnmasked))) {
                                EXPECT_NE(pixLayerGetMask(made, nullptr), 0u);
                            }
                            // Destroyed at once and not at the end of the test, since the sweep
                            // makes a great many layers. No other layer is kept after this one, so
                            // pop_back removes its own entry.
                            pixDestroyLayer(made);
                            layers_.pop_back();
                        }
                        // One comparison after all the records shows whether any of them wrote
                        // into the source.
                        EXPECT_EQ(Pixels(layer), before);
                    }
                }
            }
        }
    }
}

// A layer of the largest side holding one block goes through every point operation cell by cell;
// the result holds that one block.
TEST_F(SweepTest, LargestLayerWithOneBlock) {
    ASSERT_NE(tools_, nullptr) << dlerror();
    // Creating the layer allocates no pixels by itself, which is what makes the largest side
    // affordable; the single write below gives it one block.
    const PixHandle layer = Keep(pixCreateLayer(0, 0, PIX_MAX_SIDE, PIX_MAX_SIDE, nullptr));
    const uint8_t px[3] = {10, 200, 30};
    ASSERT_EQ(pixSetLayerBits(px, layer, 15000, 15000, 15001, 15001, 3, -1), 0);
    for (const cat::Op& op : cat::kOps) {
        // Band filters and the area driver fill every cell; selections are 8-bit.
        if (op.traits & (cat::kSelection | cat::kFillsCells) || op.shape == cat::Shape::Picture) continue;
        SCOPED_TRACE(std::string(op.name));
        int32_t out = 9;
        const PixHandle made = Keep(Run(op, layer, DefaultRecord(op), &out));
        if (!made && (op.traits & cat::kMeasures)) {
            EXPECT_EQ(out, 1) << "too few pixels to measure";
            continue;
        }
        ASSERT_NE(made, 0u);
        EXPECT_EQ(out, Expected(op.out.success, 9));
        BlockRecord* b = pixLockBlock(made, 15000, 15000, nullptr);
        ASSERT_NE(b, nullptr);
        // Each successful lock is paired with an unlock; the block was locked just to prove that
        // it exists.
        pixUnlockBlock(b, 0);
        // The far corner was empty in the source, and a null block here shows that the operation
        // did not fill it.
        EXPECT_EQ(pixLockBlock(made, 0, 0, nullptr), nullptr);
    }
}

}  // namespace
}  // namespace imaging::ops::testing
