// Block kernel choice: plane context, weights, fetch positions, clamping and slots.
#include "driver/interp/select_block_kernel.h"

#include <gtest/gtest.h>

#include <random>

#include "interp_plane_fixture.h"

namespace driver::interp {
namespace {

using driver::core::PixelPlanar420;
using fixture::TestField;
using fixture::TestPicture;

constexpr int32_t kLuma = 0;
constexpr int32_t kChromaV = (1 << 8) | 2;

// Two 640x480 4:2:0 sources, a destination and a one-set field with zero vectors and weights.
struct Scene {
    TestPicture later{PixelPlanar420, 640, 480, 640};
    TestPicture earlier{PixelPlanar420, 640, 480, 640};
    TestPicture dest{PixelPlanar420, 640, 480, 640};
    TestField field;

    explicit Scene(int32_t sets = 1) : field(sets, 640, 480) { field.Fill({0, 0}, 0, 0); }

    InterpPlaneContext Context(int32_t position, int32_t selector = kLuma) {
        InterpPlaneContext ctx;
        EXPECT_TRUE(BuildInterpPlaneContext(ctx, selector, later.image, earlier.image, dest.image, position,
                                            *field.field));
        return ctx;
    }
};

struct Decoded {
    int phase, kind, fracP, fracQ;
};
Decoded Decode(int32_t slot) {
    const int table = slot / 256;
    return {table / 3, table % 3, slot % 16, (slot / 16) % 16};
}

TEST(PlaneContext, TemporalPhaseAndVectorSetFollowThePosition) {
    struct Case {
        int32_t position, h, phase;
    };
    const Case cases[] = {{12, 30, 0},   {13, 33, 1},   {37, 94, 1},  {38, 97, 2},
                          {62, 158, 2},  {63, 160, 3},  {87, 222, 3}, {88, 224, 4},
                          {100, 255, 4}, {150, 255, 4}, {-7, 0, 0}};
    Scene scene(3);
    for (const Case& c : cases) {
        const InterpPlaneContext ctx = scene.Context(c.position);
        EXPECT_EQ(ctx.h, c.h) << c.position;
        EXPECT_EQ(ctx.v, c.phase) << c.position;
    }
    struct SetCase {
        int32_t position, sets, set;
    };
    const SetCase sets[] = {{29, 3, 0}, {30, 3, 1}, {70, 3, 1}, {71, 3, 2},
                            {29, 1, 0}, {50, 1, 0}, {71, 1, 0}};
    for (const SetCase& c : sets) {
        Scene s(c.sets);
        EXPECT_EQ(s.Context(c.position).s, c.set) << c.position << " with " << c.sets << " sets";
    }
}

TEST(PlaneContext, GeometryOfLumaAndChroma) {
    Scene scene;
    scene.field.SetArea(0, 0, 640, 480);
    InterpPlaneContext luma = scene.Context(50);
    EXPECT_TRUE(luma.luma);
    EXPECT_EQ(luma.AL, 1);
    EXPECT_EQ(luma.AR, 639);
    EXPECT_EQ(luma.AT, 0);
    EXPECT_EQ(luma.AB, 480);
    EXPECT_EQ(luma.cols8, 80);
    EXPECT_EQ(luma.rcend, 80);
    EXPECT_EQ(luma.end, 60);
    EXPECT_EQ(luma.kx1, 1016);
    EXPECT_EQ(luma.kx2, -1032);
    EXPECT_EQ(luma.ky2, -1032);

    scene.field.SetArea(13, 21, 603, 457);
    InterpPlaneContext chroma = scene.Context(50, kChromaV);
    EXPECT_FALSE(chroma.luma);
    EXPECT_EQ(chroma.sx, 1);
    EXPECT_EQ(chroma.sy, 1);
    EXPECT_EQ(chroma.W2, 320);
    EXPECT_EQ(chroma.H2, 240);
    EXPECT_EQ(chroma.SP, 320);
    EXPECT_EQ(chroma.bh, 4);
    EXPECT_EQ(chroma.AL, 7);
    EXPECT_EQ(chroma.AR, 301);
    EXPECT_EQ(chroma.AT, 10);
    EXPECT_EQ(chroma.AB, 228);
    EXPECT_EQ(chroma.first, 2);
    EXPECT_EQ(chroma.end, 58);
    EXPECT_EQ(chroma.leftcol, 0);
    EXPECT_EQ(chroma.rcend, 38);
    EXPECT_EQ(chroma.kx1, 508);
    EXPECT_EQ(chroma.kx2, -516);
    EXPECT_EQ(chroma.planeP, scene.earlier.v.data());
    EXPECT_EQ(chroma.planeQ, scene.later.v.data());
}

TEST(PlaneContext, RefusesWhatCannotBeBuiltSafely) {
    struct Case {
        const char* what;
        void (*spoil)(Scene&, int32_t& selector);
    };
    const Case cases[] = {
        {"sources of different stride", [](Scene& s, int32_t&) { s.later.image.stride = 648; }},
        {"destination narrower than the padded width", [](Scene& s, int32_t&) { s.dest.image.stride = 636; }},
        {"missing chroma plane",
         [](Scene& s, int32_t& sel) { s.earlier.image.planeV = nullptr, sel = kChromaV; }},
        {"chroma plane read at full size", [](Scene&, int32_t& sel) { sel = 1 << 8; }},
        {"chroma plane read at full height", [](Scene&, int32_t& sel) { sel = (1 << 8) | 1; }},
        {"area beyond the right edge", [](Scene& s, int32_t&) { s.field.SetArea(0, 0, 641, 480); }},
        {"empty area", [](Scene& s, int32_t&) { s.field.SetArea(100, 0, 100, 480); }},
        {"negative top", [](Scene& s, int32_t&) { s.field.SetArea(0, -1, 640, 480); }},
        {"record shorter than its arrays", [](Scene& s, int32_t&) { s.field.field->recordSize -= 1; }},
        {"field of a smaller picture", [](Scene& s, int32_t&) { s.field.field->blocksDown -= 1; }},
        {"set missing", [](Scene& s, int32_t&) { s.field.field->setCount = 2; }},
    };
    for (const Case& c : cases) {
        Scene scene;
        int32_t selector = kLuma;
        c.spoil(scene, selector);
        InterpPlaneContext ctx;
        EXPECT_FALSE(BuildInterpPlaneContext(ctx, selector, scene.later.image, scene.earlier.image,
                                             scene.dest.image, 80, *scene.field.field))
            << c.what;
    }
}

// The worked example: pos 50, block column 10 of the block row with d = 40.
TEST(SelectBlockKernel, WorkedExample) {
    Scene scene;
    scene.field.Vector(0, 5, 10) = {10, 0};
    scene.field.Flag(5, 10) = 15;  // O = 60: w = 120, a blend kernel
    const InterpPlaneContext ctx = scene.Context(50);
    BlockKernelChoice c = SelectBlockKernel(ctx, 5, 10, 40, 8);
    EXPECT_EQ(c.slot, 2082);
    EXPECT_EQ(c.offP, 2);
    EXPECT_EQ(c.offQ, -3);
    EXPECT_EQ(c.w, 120);

    scene.field.Vector(0, 5, 10) = {0, -7};
    c = SelectBlockKernel(ctx, 5, 10, 40, 8);
    EXPECT_EQ(c.offP, -2 * 640);  // line 38, fy 1
    EXPECT_EQ(c.offQ, 1 * 640);   // line 41, fy 3
    EXPECT_EQ(c.slot, ((2 * 3 + 2) * 16 + 12) * 16 + 4);
}

TEST(SelectBlockKernel, ZeroVectorFetchesTheBlockItself) {
    Scene scene;
    for (int32_t position : {5, 20, 50, 80, 95}) {
        const InterpPlaneContext ctx = scene.Context(position);
        for (int32_t j : {0, 1, 40, 79}) {
            const BlockKernelChoice c = SelectBlockKernel(ctx, 30, j, 240, 8);
            EXPECT_EQ(c.slot, (ctx.v * 3 + 0) * 256) << position;
            EXPECT_EQ(c.offP, 0);
            EXPECT_EQ(c.offQ, 0);
        }
    }
}

// Uniform weights u make c = 6u / 128 anywhere; with O = 0 and full strength w = c.
TEST(SelectBlockKernel, WeightAndKind) {
    struct Case {
        int32_t weight, flag, strength, w, kind;
    };
    const Case cases[] = {
        {0, 0, 1024, 0, 0},
        {0, 15, 1024, 120, 2},
        {2731, 0, 1024, 128, 2},
        {0, 0, 0, 256, 1},
        {-107, 0, 1024, -5, 0},
        {22, 0, 1024, 1, 2},
        {5419, 0, 1024, 254, 2},
        {5440, 0, 1024, 255, 1},
        {6400, 0, 1024, 300, 1},
        {0, 0, -1024, 512, 1},
        {INT32_MAX, 15, INT32_MAX, INT32_MAX, 1},
        {INT32_MIN, 15, INT32_MAX, INT32_MIN, 0},
    };
    for (const Case& c : cases) {
        Scene scene;
        scene.field.Fill({0, 0}, c.weight, static_cast<uint8_t>(c.flag));
        scene.field.field->blendScale = c.strength;
        const InterpPlaneContext ctx = scene.Context(50);
        const BlockKernelChoice choice = SelectBlockKernel(ctx, 20, 30, 160, 8);
        EXPECT_EQ(choice.w, c.w) << c.weight << " " << c.flag << " " << c.strength;
        EXPECT_EQ(Decode(choice.slot).kind, c.kind) << c.weight << " " << c.flag << " " << c.strength;
    }
}

// The error measure uses the picture's edges, the weight smoothing the active area's edges.
TEST(SelectBlockKernel, NeighboursOfErrorAndWeight) {
    // Edge strengths around block (i, j): centre 2, above 5, below 1, left 7, right 0. w reveals
    // O as 256 - 2 * (128 - O) with zero weights.
    struct ErrorCase {
        int32_t i, j, w;
    };
    const ErrorCase errors[] = {
        {20, 30, 42},  // V = 5 + 2 = 7, O = 14 + 7 = 21
        {0, 30, 36},   // V = 2 * 2 = 4, O = 14 + 4 = 18
        {59, 30, 36},  // the field's last row
        {20, 0, 28},   // O = 2 * 7 = 14
        {20, 79, 28},  // the plane's last column
    };
    for (const ErrorCase& c : errors) {
        Scene scene;
        scene.field.Flag(c.i, c.j) = 2;
        if (c.i > 0) scene.field.Flag(c.i - 1, c.j) = 5;
        if (c.i < 59) scene.field.Flag(c.i + 1, c.j) = 1;
        if (c.j > 0) scene.field.Flag(c.i, c.j - 1) = 7;
        const InterpPlaneContext ctx = scene.Context(50);
        EXPECT_EQ(SelectBlockKernel(ctx, c.i, c.j, 8 * c.i, 8).w, c.w) << c.i << "," << c.j;
    }

    // Weights: centre 128, above 384, below 0, left 640, right 0; w = c = sum / 128.
    struct WeightCase {
        int32_t i, j, w;
    };
    const WeightCase weights[] = {
        {20, 30, 10},  // 256 + 384 + 640
        {8, 30, 9},    // first active row: 256 + 256 + 640
        {51, 30, 9},   // last active row
        {20, 8, 7},    // leftcol: 256 + 384 + 256
        {20, 71, 7},   // rcend - 1
        {8, 8, 6},     // corner
    };
    for (const WeightCase& c : weights) {
        Scene scene;
        scene.field.SetArea(64, 64, 576, 416);  // rows 8..51, columns 8..71
        scene.field.Weight(0, c.i, c.j) = 128;
        scene.field.Weight(0, c.i - 1, c.j) = 384;
        scene.field.Weight(0, c.i, c.j - 1) = 640;
        const InterpPlaneContext ctx = scene.Context(50);
        EXPECT_EQ(SelectBlockKernel(ctx, c.i, c.j, 8 * c.i, 8).w, c.w) << c.i << "," << c.j;
    }
}

// Block (0, 0) of a whole-picture area at pos 50: the box starts at sample 0 and line 0.
TEST(SelectBlockKernel, LessClampedFetchStandsIn) {
    struct Case {
        MotionVector v;
        bool pFromQ, qFromP;
        int32_t fracP, fracQ;
    };
    const Case cases[] = {
        // P: x -3 (3 past), y 5 (line 1, fy 1); Q: x 3 (fx 3), y -5 (5 past): Q takes P's fetch.
        {{-3, 5}, false, true, 4, 4},
        // P: x -5 (5 past); Q: x 5 (sample 1, fx 1), y -3 (3 past): P takes Q's fetch.
        {{-5, 3}, true, false, 1, 1},
        // Both 3 past: each keeps its own; the clamped axis of each has phase 0.
        {{-3, 3}, false, false, 12, 3},
    };
    for (const Case& c : cases) {
        Scene scene;
        scene.field.Vector(0, 0, 0) = c.v;
        const InterpPlaneContext ctx = scene.Context(50);
        const BlockKernelChoice choice = SelectBlockKernel(ctx, 0, 0, 0, 8);
        const Decoded k = Decode(choice.slot);
        EXPECT_EQ(k.fracP, c.fracP) << c.v.x << "," << c.v.y;
        EXPECT_EQ(k.fracQ, c.fracQ) << c.v.x << "," << c.v.y;
        const uint8_t* P = scene.earlier.y.data();
        const uint8_t* Q = scene.later.y.data();
        const uint8_t* fetchP = P + choice.offP;
        const uint8_t* fetchQ = Q + choice.offQ;
        if (c.qFromP) {
            EXPECT_EQ(fetchQ, P + 640) << "Q reads P at line 1";
            EXPECT_EQ(fetchP, P + 640);
        } else if (c.pFromQ) {
            EXPECT_EQ(fetchP, Q + 1) << "P reads Q at sample 1";
            EXPECT_EQ(fetchQ, Q + 1);
        } else {
            EXPECT_EQ(choice.offP, 0);
            EXPECT_EQ(choice.offQ, 0);
        }
    }
}

// A fetch that reads the other picture reaches it by its full address distance, however far apart
// the two planes lie (the choice only computes addresses, it reads no sample).
TEST(SelectBlockKernel, CrossPictureOffsetsArePointerWide) {
    Scene scene;
    scene.field.Vector(0, 0, 0) = {-3, 5};  // Q takes P's fetch at line 1
    InterpPlaneContext ctx = scene.Context(50);
    for (const uintptr_t apart : {uintptr_t{1} << 33, uintptr_t{3} << 31}) {
        const uintptr_t p = reinterpret_cast<uintptr_t>(ctx.planeP);
        ctx.planeQ = reinterpret_cast<const uint8_t*>(p + apart);
        const BlockKernelChoice c = SelectBlockKernel(ctx, 0, 0, 0, 8);
        EXPECT_EQ(static_cast<uintptr_t>(p + apart + c.offQ), p + 640);
        ctx.planeQ = reinterpret_cast<const uint8_t*>(p - apart);
        const BlockKernelChoice d = SelectBlockKernel(ctx, 0, 0, 0, 8);
        EXPECT_EQ(static_cast<uintptr_t>(p - apart + d.offQ), p + 640);
    }
}

// Right and bottom edges of a whole-picture area: xhi = max(627, 8j), the last block line start
// yhi - cnt = 472.
TEST(SelectBlockKernel, ClampsAtTheFarEdges) {
    Scene scene;
    const uint8_t* P = scene.earlier.y.data();
    const uint8_t* Q = scene.later.y.data();
    // Equal penalties of 10: P clamped at column 632 (its y keeps phase 2), Q clamped at line
    // 472 (its x keeps phase 2); each reads its own picture.
    scene.field.Vector(0, 59, 79) = {10, -10};
    const InterpPlaneContext ctx = scene.Context(50);
    BlockKernelChoice c = SelectBlockKernel(ctx, 59, 79, 472, 8);
    EXPECT_EQ(c.offP, -3 * 640);
    EXPECT_EQ(c.offQ, -3);
    EXPECT_EQ(Decode(c.slot).fracP, 8);
    EXPECT_EQ(Decode(c.slot).fracQ, 2);

    // A huge vector pushes Q past the left edge less far than P past the right one: P reads Q at
    // column xlo = 5 of line 240.
    scene.field.Vector(0, 30, 79) = {3000, 0};
    c = SelectBlockKernel(ctx, 30, 79, 240, 8);
    EXPECT_EQ(P + 240 * 640 + 632 + c.offP, Q + 240 * 640 + 5);
    EXPECT_EQ(Q + 240 * 640 + 632 + c.offQ, Q + 240 * 640 + 5);
    EXPECT_EQ(c.slot % 256, 0);

    // The mirror: P clamped to column 5 of line 2 less far than Q beyond the right and bottom.
    scene.field.Vector(0, 59, 79) = {-3000, -3000};
    c = SelectBlockKernel(ctx, 59, 79, 472, 8);
    EXPECT_EQ(Q + 472 * 640 + 632 + c.offQ, P + 2 * 640 + 5);
    EXPECT_EQ(P + 472 * 640 + 632 + c.offP, P + 2 * 640 + 5);
}

// Chroma takes the rounded mean of its two luma vectors (truncating) and whole-sample fetches.
TEST(SelectBlockKernel, ChromaVectorsAndPhases) {
    struct Case {
        int16_t a, b;
        ptrdiff_t offP;  // at pos 100: about one quarter chroma sample per vector unit
    };
    const Case cases[] = {{-10, 0, -1}, {-11, 0, -2}, {10, 0, 1}, {0, -10, -1}, {-9, 0, -1}, {6, 6, 1}};
    for (const Case& c : cases) {
        Scene scene;
        scene.field.Fill({99, 99}, 0, 0);  // other entries must not be read
        scene.field.Vector(0, 10, 10) = {c.a, 0};
        scene.field.Vector(0, 10, 11) = {c.b, 0};
        const InterpPlaneContext ctx = scene.Context(100, kChromaV);
        const BlockKernelChoice choice = SelectBlockKernel(ctx, 10, 5, 40, 4);
        EXPECT_EQ(choice.offP, c.offP) << c.a << "," << c.b;
        EXPECT_EQ(choice.slot % 256, 0);
    }
    // The same in y; and a vector with a luma fraction still fetches whole chroma samples.
    Scene scene;
    scene.field.Fill({99, 99}, 0, 0);
    scene.field.Vector(0, 10, 10) = {0, -10};
    scene.field.Vector(0, 10, 11) = {0, 0};
    const InterpPlaneContext ctx = scene.Context(100, kChromaV);
    EXPECT_EQ(SelectBlockKernel(ctx, 10, 5, 40, 4).offP, -320);
}

// Whatever the vector, every sample a kernel reads for either fetch lies inside the source
// planes and inside the bounds that the clamp box promises.
TEST(SelectBlockKernel, FetchFootprintStaysInsideTheBox) {
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        Scene scene;
        const int32_t left = static_cast<int32_t>(rng() % 200);
        const int32_t top = static_cast<int32_t>(rng() % 150);
        const int32_t right = left + 1 + static_cast<int32_t>(rng() % (640 - left));
        const int32_t bottom = top + 1 + static_cast<int32_t>(rng() % (480 - top));
        scene.field.SetArea(left, top, right, bottom);
        for (auto& v : scene.field.field->Vectors(0)) {
            const bool extreme = rng() % 4 == 0;
            v.x = static_cast<int16_t>(extreme ? rng() : rng() % 81 - 40);
            v.y = static_cast<int16_t>(extreme ? rng() : rng() % 81 - 40);
        }
        const bool chroma = round % 2 == 1;
        const int32_t position = 1 + static_cast<int32_t>(rng() % 99);
        const InterpPlaneContext ctx = scene.Context(position, chroma ? kChromaV : kLuma);
        const uint8_t* P = ctx.planeP;
        const uint8_t* Q = ctx.planeQ;
        const ptrdiff_t planeBytes = static_cast<ptrdiff_t>(ctx.H2) * ctx.SP;
        for (int32_t i = ctx.first; i < ctx.end; ++i) {
            const int32_t F = i * ctx.bh;
            const int32_t d = std::max(F, ctx.AT);
            const int32_t cnt = std::min(F + ctx.bh, ctx.AB) - d;
            if (cnt <= 0) continue;
            for (int32_t j = ctx.leftcol; j < ctx.rcend; ++j) {
                const BlockKernelChoice c = SelectBlockKernel(ctx, i, j, d, cnt);
                const Decoded k = Decode(c.slot);
                const uint8_t* colocP = P + static_cast<ptrdiff_t>(d) * ctx.SP + 8 * j;
                const uint8_t* colocQ = Q + static_cast<ptrdiff_t>(d) * ctx.SQ + 8 * j;
                for (auto [fetch, frac] :
                     {std::pair{colocP + c.offP, k.fracP}, std::pair{colocQ + c.offQ, k.fracQ}}) {
                    const bool inP = fetch >= P && fetch < P + planeBytes;
                    const uint8_t* base = inP ? P : Q;
                    const ptrdiff_t at = fetch - base;
                    ASSERT_TRUE(at >= 0 && at < planeBytes) << "fetch outside both planes";
                    const int64_t X = at % ctx.SP;
                    const int64_t Y = at / ctx.SP;
                    const int64_t lastColumn = X + 7 + ((frac & 3) != 0 ? 1 : 0);
                    const int64_t lastLine = Y + cnt - 1 + ((frac >> 2) != 0 ? 1 : 0);
                    EXPECT_GE(X, std::min(ctx.AL + 4, 8 * j));
                    EXPECT_LE(lastColumn, std::max(ctx.AR - 5, 8 * j + 7));
                    EXPECT_GE(Y, std::min(ctx.AT + 2, d));
                    EXPECT_LE(lastLine, std::max(ctx.AB - 3, d + cnt - 1));
                    ASSERT_LT(lastColumn, ctx.SP);
                    ASSERT_LT(lastLine, ctx.H2);
                }
                if (chroma) {
                    EXPECT_EQ(c.slot % 256, 0);
                }
            }
        }
    }
}

}  // namespace
}  // namespace driver::interp
