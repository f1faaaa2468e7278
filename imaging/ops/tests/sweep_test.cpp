// The sweep: every catalogue row, every depth it takes, small and odd sizes, with and without a
// mask, dense and sparse, and every field at its default, its range ends, one beyond, 0, -1 and the
// int32 ends. Nothing may crash or leak; a result has the source's rectangle and depth and holds
// blocks exactly where the source does.
#include <dlfcn.h>

#include <climits>
#include <string>

#include "imaging/ops/catalogue/catalogue.h"
#include "ops_fixture.h"

namespace imaging::ops::testing {
namespace {

namespace cat = imaging::ops::catalogue;

using NoRecordOp = PixHandle (*)(PixHandle, ProgressRecord*, int32_t*);
using WithRecordOp = PixHandle (*)(PixHandle, const void*, ProgressRecord*, int32_t*);

class SweepTest : public OpsTest {
  protected:
    static void SetUpTestSuite() { tools_ = dlopen(KV_PIXTOOLS_MODULE, RTLD_NOW | RTLD_LOCAL); }
    static void TearDownTestSuite() {
        if (tools_) dlclose(tools_);
    }
    static PixHandle Run(const cat::Op& op, PixHandle layer, const std::vector<uint8_t>& record,
                         int32_t* out) {
        void* entry = dlsym(tools_, std::string(op.name).c_str());
        if (!entry) return 0;
        if (op.shape == cat::Shape::NoRecord) return reinterpret_cast<NoRecordOp>(entry)(layer, nullptr, out);
        return reinterpret_cast<WithRecordOp>(entry)(layer, record.data(), nullptr, out);
    }
    static void* tools_;
};

void* SweepTest::tools_ = nullptr;

struct Size {
    int32_t w, h, tile;
};

std::vector<uint8_t> DefaultRecord(const cat::Op& op) {
    std::vector<uint8_t> r(static_cast<size_t>(std::max(op.recordSize, 1)), 0);
    for (int32_t i = 0; i < op.fieldCount; ++i)
        std::memcpy(&r[op.fields[i].offset], &op.fields[i].defaultValue,
                    op.fields[i].type == cat::FieldType::Int32   ? 4
                    : op.fields[i].type == cat::FieldType::Int16 ? 2
                                                                 : 1);
    return r;
}

TEST_F(SweepTest, EveryRowDepthSizeMaskDensityAndValue) {
    ASSERT_NE(tools_, nullptr) << dlerror();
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
        // The record variants: defaults, then each field through its probe values.
        std::vector<std::pair<std::vector<uint8_t>, bool>> records{{DefaultRecord(op), true}};
        for (int32_t i = 0; i < (op.reframes ? 0 : op.fieldCount); ++i) {
            const cat::Field& f = op.fields[i];
            const int64_t probes[] = {f.min,   f.max,  int64_t{f.min} - 1, int64_t{f.max} + 1, 0, -1,
                                      INT_MIN, INT_MAX};
            for (int64_t v : probes) {
                auto r = DefaultRecord(op);
                const int32_t x = static_cast<int32_t>(v);
                std::memcpy(&r[f.offset], &x,
                            f.type == cat::FieldType::Int32   ? 4
                            : f.type == cat::FieldType::Int16 ? 2
                                                              : 1);
                const bool inRange = x >= f.min && x <= f.max;
                const bool clampedBelow = f.bound == cat::Bound::ClampedBelow && x < f.min;
                records.push_back({r, inRange || f.bound == cat::Bound::Clamped || clampedBelow});
            }
        }
        for (const Depth& d : depths) {
            const bool taken = (op.depths & d.flag) != 0;
            for (const Size& s : sizes) {
                for (bool sparse : {false, true}) {
                    for (bool withMask : {false, true}) {
                        SCOPED_TRACE(std::string(op.name) + " bits " + std::to_string(d.bits) + " " +
                                     std::to_string(s.w) + "x" + std::to_string(s.h) +
                                     (sparse ? " sparse" : "") + (withMask ? " mask" : ""));
                        const PixHandle layer = sparse ? Keep(pixCreateLayer(0, 0, s.w, s.h, nullptr))
                                                       : Noise(s.w, s.h, d.bits, s.tile);
                        if (sparse) {
                            pixSetLayerProperty(layer, PIX_LAYER_BITS, &d.bits, 4, 0);
                            if (s.tile) {
                                pixSetLayerProperty(layer, PIX_LAYER_BLOCK_WIDTH, &s.tile, 4, 0);
                                pixSetLayerProperty(layer, PIX_LAYER_BLOCK_HEIGHT, &s.tile, 4, 0);
                            }
                            // One pixel written: one block held.
                            const uint8_t px[6] = {1, 2, 3, 4, 5, 6};
                            pixSetLayerBits(px, layer, s.w - 1, s.h - 1, s.w, s.h, 6, -1);
                        }
                        if (withMask) {
                            const PixHandle m = pixCloneLayer(Noise(s.w, s.h, 8), 1, nullptr);
                            ASSERT_EQ(pixLayerAttachMask(layer, m), 0);
                        }
                        if (d.palette) IntoPicture(layer, true);
                        const auto before = Pixels(layer);
                        const int32_t held = HeldBlocks(layer);
                        for (const auto& [record, accepted] : records) {
                            int32_t out = 12345;
                            const PixHandle made = Keep(Run(op, layer, record, &out));
                            if (!taken) {
                                EXPECT_EQ(made, 0u);
                                EXPECT_EQ(out, op.out.depth);
                                break;
                            }
                            if (!accepted) {
                                EXPECT_EQ(made, 0u);
                                EXPECT_EQ(out, PXT_THROW_BADARG);
                                continue;
                            }
                            ASSERT_NE(made, 0u);
                            EXPECT_EQ(out, op.out.success == cat::kUntouched ? 12345 : op.out.success);
                            const PixRect a = Rect(made), b = Rect(layer);
                            if (!op.reframes) {
                                EXPECT_EQ(std::memcmp(&a, &b, sizeof(a)), 0);
                            }
                            EXPECT_EQ(GetInt(made, PIX_LAYER_BITS), d.bits);
                            if (!op.dense) {
                                EXPECT_EQ(HeldBlocks(made), held) << "blocks where the source holds them";
                            }
                            if (withMask) {
                                EXPECT_NE(pixLayerGetMask(made, nullptr), 0u);
                            }
                            pixDestroyLayer(made);
                            layers_.pop_back();
                        }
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
    const PixHandle layer = Keep(pixCreateLayer(0, 0, PIX_MAX_SIDE, PIX_MAX_SIDE, nullptr));
    const uint8_t px[3] = {10, 200, 30};
    ASSERT_EQ(pixSetLayerBits(px, layer, 15000, 15000, 15001, 15001, 3, -1), 0);
    for (const cat::Op& op : cat::kOps) {
        if (op.dense) continue;  // a band filter computes every cell
        SCOPED_TRACE(std::string(op.name));
        int32_t out = 9;
        const PixHandle made = Keep(Run(op, layer, DefaultRecord(op), &out));
        ASSERT_NE(made, 0u);
        EXPECT_EQ(out, op.out.success == cat::kUntouched ? 9 : op.out.success);
        BlockRecord* b = pixLockBlock(made, 15000, 15000, nullptr);
        ASSERT_NE(b, nullptr);
        pixUnlockBlock(b, 0);
        EXPECT_EQ(pixLockBlock(made, 0, 0, nullptr), nullptr);
    }
}

}  // namespace
}  // namespace imaging::ops::testing
