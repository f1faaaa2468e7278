// Picture record, frame list and picture operations.
#include "driver/media/image_buffer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "driver/media/frame_list.h"
#include "driver/media/pool_alloc.h"
#include "platform/kernel/pool.h"

namespace driver::core {
namespace {

using platform::kernel::PoolStats;

// A picture wrapping memory it does not own, planes in separate buffers (U before V, as the pin has them).
struct Wrapped {
    // The vectors own the memory and image only points into them. A copy of image is valid while
    // this object lives; a copy of the whole struct would still point at the first one's buffers.
    std::vector<BYTE> y, u, v;
    CImageBuffer image;

    Wrapped(int32_t type, int32_t w, int32_t h, int32_t stride, BYTE fill = 0) {
        image.pixelType = type;
        image.width = w;
        image.height = h;
        image.stride = stride;
        // Must follow the four fields above, which it turns into the plane sizes, and come before
        // the buffers, which are sized by them.
        ComputePlaneSizes(&image);
        y.assign(static_cast<size_t>(image.sizeY), fill);
        image.planeY = y.data();
        // Types without chroma planes have a size of 0 and keep the null pointers of an empty
        // picture.
        if (image.sizeU > 0) {
            u.assign(static_cast<size_t>(image.sizeU), fill);
            v.assign(static_cast<size_t>(image.sizeV), fill);
            image.planeU = u.data();
            image.planeV = v.data();
        }
        // Allocate sets this flag on a planar picture whose planes follow each other; three
        // separate buffers must not claim that.
        image.singleBlock = false;
    }
    // Each plane has its own step and start value, so that swapped planes, shifted rows or
    // mixed-up pictures give different bytes.
    void pattern(int seed) {
        for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<BYTE>(i * 7 + seed);
        for (size_t i = 0; i < u.size(); ++i) u[i] = static_cast<BYTE>(i * 3 + seed + 1);
        for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<BYTE>(i * 5 + seed + 2);
    }
};

// Releases an allocated picture at scope end.
struct Owned {
    CImageBuffer image;
    // Runs also when a fatal assertion leaves the test early, so the pool counts of later tests
    // stay right.
    ~Owned() { CImageBuffer::Release(&image); }
};

bool allBytes(const BYTE* p, size_t n, BYTE value) {
    for (size_t i = 0; i < n; ++i) {
        if (p[i] != value) return false;
    }
    return true;
}

TEST(ImageSizes, TableOfTypes) {
    struct Case {
        int32_t type, whole, luma, chroma;  // for 10 x 6 pixels, stride 12
    };
    // The whole size goes by the width, the plane sizes by the stride. For 4:2:0 that is 60 + 15 +
    // 15 = 90 for the whole, 12 x 6 = 72 for luma and 6 x 3 = 18 for chroma. Unknown types answer
    // -1 in all three, which callers must tell apart from the 0 of a type without chroma planes.
    const Case cases[] = {
        {PixelPacked32, 240, 288, 0},
        {PixelPacked24, 180, 216, 0},
        {PixelYuy2, 120, 144, 0},
        {PixelPlanar420, 90, 72, 18},
        {PixelPlanar422, 120, 72, 36},
        {PixelPlanar444, 180, 72, 72},
        {PixelLuma, 60, 72, 0},
        {PixelNone, -1, -1, -1},
        {8, -1, -1, -1},
        {-1, -1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(ImageBytes(10, 6, c.type), c.whole);
        EXPECT_EQ(LumaPlaneBytes(6, 12, c.type), c.luma);
        EXPECT_EQ(ChromaPlaneBytes(6, 12, c.type), c.chroma);
    }
    // YUY2 has no chroma planes, but its chroma is still shared by two pixels across.
    EXPECT_EQ(ChromaWidthDivisor(PixelYuy2), 2);
    EXPECT_EQ(ChromaWidthDivisor(PixelPlanar422), 2);
    EXPECT_EQ(ChromaWidthDivisor(PixelPlanar444), 1);
    EXPECT_EQ(ChromaHeightDivisor(PixelPlanar420), 2);
    EXPECT_EQ(ChromaHeightDivisor(PixelPlanar422), 1);
    // Odd 4:2:0 plane sizes truncate after the multiplication.
    EXPECT_EQ(ChromaPlaneBytes(3, 5, PixelPlanar420), 3);
}

TEST(ImageBuffer, EmptyPicture) {
    CImageBuffer image;
    image.width = 5;
    // The pointer leads to the stack on purpose: Init has to overwrite the fields without freeing
    // what they point to, so it is for new records and would leak the planes of an allocated one.
    image.planeY = reinterpret_cast<BYTE*>(&image);
    CImageBuffer::Init(&image);
    EXPECT_EQ(image.pixelType, PixelNone);
    EXPECT_TRUE(image.singleBlock);
    EXPECT_EQ(image.planeY, nullptr);
    EXPECT_EQ(image.width, 0);
    EXPECT_EQ(image.totalSize, 0);
}

TEST(ImageBuffer, AllocateLaysOutABlackPicture) {
    Owned p;
    // Stride 8 and 4 rows give 32 bytes of luma and 4 x 2 = 8 for each chroma plane, 48 in all.
    ASSERT_EQ(CImageBuffer::Allocate(&p.image, PixelPlanar420, 6, 4, 8), kResultDone);
    const CImageBuffer& i = p.image;
    EXPECT_TRUE(i.singleBlock);
    EXPECT_EQ(i.sizeY, 32);
    EXPECT_EQ(i.sizeU, 8);
    EXPECT_EQ(i.totalSize, 48);
    EXPECT_EQ(i.layout, 0);
    EXPECT_EQ(i.planeV, i.planeY + i.sizeY);  // Y, V, U
    EXPECT_EQ(i.planeU, i.planeV + i.sizeV);
    // Black is 16 in luma and 128 in chroma. The count takes in the two padding bytes of each row,
    // not just the 6 visible ones.
    EXPECT_TRUE(allBytes(i.planeY, 32, 16));
    // Sixteen bytes from planeV cover U as well, since U follows V directly.
    EXPECT_TRUE(allBytes(i.planeV, 16, 128));

    Owned luma;
    ASSERT_EQ(CImageBuffer::Allocate(&luma.image, PixelLuma, 5, 3, 5), kResultDone);
    EXPECT_TRUE(allBytes(luma.image.planeY, 15, 16));
    EXPECT_EQ(luma.image.planeU, nullptr);
    EXPECT_EQ(luma.image.planeV, nullptr);

    Owned packed;
    // The stride counts pixels, so 4 x 2 pixels of YUY2 take 16 bytes. Packed pictures are filled
    // with zero and do not set singleBlock.
    ASSERT_EQ(CImageBuffer::Allocate(&packed.image, PixelYuy2, 4, 2, 4), kResultDone);
    EXPECT_FALSE(packed.image.singleBlock);
    EXPECT_EQ(packed.image.sizeY, 16);
    EXPECT_TRUE(allBytes(packed.image.planeY, 16, 0));
    EXPECT_EQ(packed.image.planeU, nullptr);
}

TEST(ImageBuffer, AllocateKeepsOrReplacesPixels) {
    Owned p;
    ASSERT_EQ(CImageBuffer::Allocate(&p.image, PixelPlanar422, 8, 2, 8), kResultDone);
    BYTE* const block = p.image.planeY;
    // A marker that a new black picture would wipe out.
    block[3] = 77;
    // Same shape: the pixels stay.
    EXPECT_EQ(CImageBuffer::Allocate(&p.image, PixelPlanar422, 8, 2, 8), kResultDone);
    EXPECT_EQ(p.image.planeY, block);
    EXPECT_EQ(p.image.planeY[3], 77);
    // Bad dimensions: 4, the picture as it was.
    const CImageBuffer before = p.image;
    // A stride below the width, an empty side and a negative width. The byte comparison shows that
    // not one field of the record was changed.
    for (const auto& dims : {std::array<int32_t, 3>{8, 2, 7}, {0, 2, 8}, {8, 0, 8}, {-1, 2, 8}}) {
        EXPECT_EQ(CImageBuffer::Allocate(&p.image, PixelPlanar422, dims[0], dims[1], dims[2]),
                  kResultShapeMismatch);
        EXPECT_EQ(std::memcmp(&before, &p.image, sizeof before), 0);
    }
    EXPECT_EQ(CImageBuffer::Allocate(&p.image, PixelNone, 8, 2, 8), kResultShapeMismatch);
    // Sizes that do not fit the 32-bit size fields are refused before anything is freed.
    EXPECT_EQ(CImageBuffer::Allocate(&p.image, PixelPacked32, 40000, 40000, 40000), kResultShapeMismatch);
    // 40000 x 40000 x 4 = 6400000000 is more than the largest 32-bit signed size, 2147483647. The
    // old block is still in place, so the sizes were checked before it was given up.
    EXPECT_EQ(p.image.planeY, block);
    // Another shape: a new black picture.
    EXPECT_EQ(CImageBuffer::Allocate(&p.image, PixelPlanar420, 4, 4, 4), kResultDone);
    EXPECT_EQ(p.image.pixelType, PixelPlanar420);
    // The old block is not reused when the shape changes; 4 x 4 bytes of luma are black again.
    EXPECT_TRUE(allBytes(p.image.planeY, 16, 16));
}

TEST(ImageBuffer, AllocationFailureKeepsDimensionsWithoutPlanes) {
    Owned p;
    // The first allocation with this tag is the pixel block, so it fails after the dimensions have
    // been stored.
    PoolStats::failNth(1, kEffectsPoolTag);
    EXPECT_EQ(CImageBuffer::InitAllocate(&p.image, PixelPlanar420, 16, 8, 16), kResultOutOfMemory);
    PoolStats::clearFailures();
    // Dimensions do not prove that there are pixels: after a failure callers have to look at
    // planeY.
    EXPECT_EQ(p.image.width, 16);
    EXPECT_EQ(p.image.height, 8);
    EXPECT_EQ(p.image.planeY, nullptr);
    EXPECT_EQ(p.image.planeU, nullptr);
    // The next attempt allocates.
    EXPECT_EQ(CImageBuffer::Allocate(&p.image, PixelPlanar420, 16, 8, 16), kResultDone);
    // The record already has this very shape, so the shortcut that keeps the pixels must also ask
    // whether there are any.
    EXPECT_NE(p.image.planeY, nullptr);
}

TEST(ImageBuffer, ReleaseFreesTheBlockAndEmpties) {
    // Counts are taken relative to this point, because other blocks with the tag may be alive.
    const auto before = PoolStats::live(kEffectsPoolTag);
    CImageBuffer image;
    ASSERT_EQ(CImageBuffer::Allocate(&image, PixelPlanar444, 8, 8, 8), kResultDone);
    // All three planes share one block, so a single free returns them.
    EXPECT_EQ(PoolStats::live(kEffectsPoolTag).blocks, before.blocks + 1);
    EXPECT_EQ(CImageBuffer::Release(&image), kResultDone);
    EXPECT_EQ(PoolStats::live(kEffectsPoolTag).blocks, before.blocks);
    // The record ends up as Init leaves it and can be allocated again.
    EXPECT_EQ(image.pixelType, PixelNone);
    EXPECT_TRUE(image.singleBlock);
}

TEST(ImageBuffer, CopyHeaderAndSameLayout) {
    // Same type and size but strides of 10 and 8, so the two calls below can show what they do
    // with the stride.
    Wrapped a(PixelPlanar420, 8, 4, 10), b(PixelPlanar420, 8, 4, 8);
    a.image.time = 1234;
    a.image.layout = 2;
    // A copy of the record, so that the wrapped picture b keeps its own description for the
    // comparison further down.
    CImageBuffer dst = b.image;
    EXPECT_EQ(CImageBuffer::CopyHeader(&dst, &a.image), kResultDone);
    EXPECT_EQ(dst.time, 1234);
    EXPECT_EQ(dst.layout, 2);
    EXPECT_EQ(dst.stride, 10);
    // The header now describes 40 bytes of luma while the planes are still b's 32. After
    // CopyHeader the caller has to see to it that planes and sizes match before touching pixels.
    EXPECT_EQ(dst.sizeY, a.image.sizeY);
    EXPECT_EQ(dst.planeY, b.image.planeY);  // pointers stay
    EXPECT_FALSE(dst.singleBlock);

    // The answer is 0 for a match and 1 for a difference, the reverse of a truth value. Type and
    // height count, the stride does not.
    EXPECT_EQ(CImageBuffer::SameLayout(&a.image, &b.image), 0);
    Wrapped luma(PixelLuma, 8, 4, 8);
    EXPECT_EQ(CImageBuffer::SameLayout(&a.image, &luma.image), 1);
    Wrapped tall(PixelPlanar420, 8, 6, 8);
    EXPECT_EQ(CImageBuffer::SameLayout(&a.image, &tall.image), 1);
}

TEST(ImageBuffer, CopyLumaInOneBlockOrRowByRow) {
    Wrapped src(PixelPlanar420, 6, 4, 6);
    src.pattern(1);
    Wrapped tight(PixelPlanar420, 6, 4, 6);
    EXPECT_EQ(CImageBuffer::CopyLuma(&tight.image, &src.image), kResultDone);
    EXPECT_EQ(tight.y, src.y);

    // A wider destination: width bytes per row, the bytes beyond the width left alone.
    Wrapped wide(PixelPlanar420, 6, 4, 9, 0xEE);
    // Strides of 6 and 9 rule out one block copy, which would shift each row after the first.
    EXPECT_EQ(CImageBuffer::CopyLuma(&wide.image, &src.image), kResultDone);
    for (int r = 0; r < 4; ++r) {
        for (int x = 0; x < 9; ++x) {
            EXPECT_EQ(wide.y[r * 9 + x], x < 6 ? src.y[r * 6 + x] : 0xEE) << r << "," << x;
        }
    }
    // Two rows instead of four: the copy is refused, not cut to the smaller picture.
    Wrapped other(PixelPlanar420, 6, 2, 6);
    EXPECT_EQ(CImageBuffer::CopyLuma(&other.image, &src.image), kResultShapeMismatch);
    CImageBuffer empty;
    // The empty picture differs in shape too, yet the missing plane is what gets reported, so
    // planes are checked before shapes.
    EXPECT_EQ(CImageBuffer::CopyLuma(&empty, &src.image), kResultMissingPlane);
}

TEST(ImageBuffer, CopyLumaOfPackedRowsCopiesWholeSamples) {
    // Stride 5 is 10 bytes per row here, as each YUY2 pixel takes 2 bytes.
    Wrapped src(PixelYuy2, 5, 3, 5);
    src.pattern(3);
    Wrapped dst(PixelYuy2, 5, 3, 8, 0xEE);
    // Strides differ, so row by row: 10 bytes of each 16-byte row.
    EXPECT_EQ(CImageBuffer::CopyLuma(&dst.image, &src.image), kResultDone);
    for (int r = 0; r < 3; ++r) {
        for (int x = 0; x < 16; ++x) {
            EXPECT_EQ(dst.y[r * 16 + x], x < 10 ? src.y[r * 10 + x] : 0xEE) << r << "," << x;
        }
    }
}

TEST(ImageBuffer, CopyChromaRowsAndBlocks) {
    for (const int32_t type : {PixelPlanar420, PixelPlanar422, PixelPlanar444}) {
        SCOPED_TRACE(type);
        Wrapped src(type, 6, 4, 6);
        src.pattern(5);
        Wrapped same(type, 6, 4, 6);
        EXPECT_EQ(CImageBuffer::CopyChroma(&same.image, &src.image), kResultDone);
        EXPECT_EQ(same.u, src.u);
        EXPECT_EQ(same.v, src.v);
        // The destination's luma is still zero while the source has a pattern.
        EXPECT_NE(same.y, src.y);  // luma untouched

        Wrapped wide(type, 6, 4, 10, 0xEE);
        EXPECT_EQ(CImageBuffer::CopyChroma(&wide.image, &src.image), kResultDone);
        // For 4:2:0 that makes 2 rows of 5 bytes with 3 visible, for 4:4:4 it is 4 rows of 10
        // bytes with 6 visible.
        const int cwd = ChromaWidthDivisor(type), rows = 4 / ChromaHeightDivisor(type);
        for (int r = 0; r < rows; ++r) {
            for (int x = 0; x < 10 / cwd; ++x) {
                const bool inside = x < 6 / cwd;
                // The filler past the visible width shows that rows are copied by width and not by
                // stride.
                EXPECT_EQ(wide.u[r * (10 / cwd) + x], inside ? src.u[r * (6 / cwd) + x] : 0xEE);
                EXPECT_EQ(wide.v[r * (10 / cwd) + x], inside ? src.v[r * (6 / cwd) + x] : 0xEE);
            }
        }
    }
    // The destination has no chroma planes to write to, so the copy is refused.
    Wrapped luma(PixelLuma, 6, 4, 6), planar(PixelPlanar420, 6, 4, 6);
    EXPECT_EQ(CImageBuffer::CopyChroma(&luma.image, &planar.image), kResultMissingPlane);
}

TEST(ImageBuffer, AssignChecksCompletenessThenShape) {
    Wrapped src(PixelPlanar420, 8, 4, 8);
    src.pattern(9);
    src.image.time = 555;
    Wrapped dst(PixelPlanar420, 8, 4, 12, 0xEE);
    EXPECT_EQ(CImageBuffer::Assign(&dst.image, &src.image), kResultDone);
    EXPECT_EQ(dst.image.time, 555);
    // Row 1, column 3: row 1 starts at 12 in the destination and at 8 in the source.
    EXPECT_EQ(dst.y[12 + 3], src.y[8 + 3]);
    // The chroma strides are half of that, 6 and 4.
    EXPECT_EQ(dst.u[6 + 1], src.u[4 + 1]);

    Wrapped shorter(PixelPlanar420, 8, 2, 8, 0xEE);
    EXPECT_EQ(CImageBuffer::Assign(&shorter.image, &src.image), kResultShapeMismatch);
    // The shape is checked before the first write, so a refused copy leaves both the pixels and
    // the time as they were.
    EXPECT_TRUE(allBytes(shorter.y.data(), shorter.y.size(), 0xEE));
    EXPECT_NE(shorter.image.time, 555);

    CImageBuffer empty;
    // Both conditions fail here, and the missing plane wins over the shape.
    EXPECT_EQ(CImageBuffer::Assign(&empty, &src.image), kResultMissingPlane);
    EXPECT_EQ(CImageBuffer::Assign(&dst.image, &empty), kResultMissingPlane);
    // Borrows the planes of src; nothing is freed through this record.
    CImageBuffer noU = src.image;
    noU.planeU = nullptr;
    EXPECT_EQ(CImageBuffer::Assign(&dst.image, &noU), kResultMissingPlane);

    // A luma picture is complete without chroma.
    Wrapped l1(PixelLuma, 4, 2, 4), l2(PixelLuma, 4, 2, 4);
    l1.pattern(1);
    EXPECT_EQ(CImageBuffer::Assign(&l2.image, &l1.image), kResultDone);
    EXPECT_EQ(l2.y, l1.y);
}

TEST(ImageBuffer, AssignCheckedRefusesSharedPlanesAcrossStrides) {
    Wrapped big(PixelPlanar420, 8, 4, 8);
    big.pattern(2);
    // A view of the left half shares the planes but has its own width; same stride is fine.
    CImageBuffer half = big.image;
    half.width = 4;
    CImageBuffer otherHalf = half;
    // Source and destination are the same memory with the same rows, so the copy changes nothing
    // and is allowed.
    EXPECT_EQ(CImageBuffer::AssignChecked(&otherHalf, &half), kResultDone);
    CImageBuffer skewed = half;
    skewed.stride = 4;
    // Row 1 would start at byte 4 on one side and byte 8 on the other, in the same memory, and
    // writing one row could destroy another. The answer is the missing-plane code, though the
    // planes exist.
    EXPECT_EQ(CImageBuffer::AssignChecked(&skewed, &half), kResultMissingPlane);
    Wrapped separate(PixelPlanar420, 4, 4, 4);
    EXPECT_EQ(CImageBuffer::AssignChecked(&separate.image, &half), kResultDone);
    // Row 1, column 1: offset 5 in the narrow copy, 9 in the full picture.
    EXPECT_EQ(separate.y[4 + 1], big.y[8 + 1]);
}

TEST(ImageBuffer, ClearChromaWholeOrVisible) {
    // The stride equals the width, so there is no padding and the whole planes can be filled.
    Wrapped tight(PixelPlanar422, 6, 3, 6, 9);
    EXPECT_EQ(CImageBuffer::ClearChroma(&tight.image), kResultDone);
    EXPECT_TRUE(allBytes(tight.u.data(), tight.u.size(), 128));
    EXPECT_TRUE(allBytes(tight.v.data(), tight.v.size(), 128));
    EXPECT_TRUE(allBytes(tight.y.data(), tight.y.size(), 9));

    Wrapped wide(PixelPlanar420, 6, 4, 10, 9);
    EXPECT_EQ(CImageBuffer::ClearChroma(&wide.image), kResultDone);
    for (int r = 0; r < 2; ++r) {
        for (int x = 0; x < 5; ++x) {
            // Width 6 and stride 10 give chroma rows of 5 bytes with 3 visible; the padding keeps
            // its 9.
            EXPECT_EQ(wide.u[r * 5 + x], x < 3 ? 128 : 9);
        }
    }
    Wrapped luma(PixelLuma, 4, 4, 4);
    EXPECT_EQ(CImageBuffer::ClearChroma(&luma.image), kResultMissingPlane);
}

TEST(ImageBuffer, AverageChromaOverOddWidths) {
    // The chroma widths are 1, 7, 9, 17 and 25, none a multiple of 8, so a row loop that works in
    // blocks has a remainder to deal with in each case.
    for (const int w : {2, 14, 18, 34, 50}) {
        SCOPED_TRACE(w);
        Wrapped a(PixelPlanar420, w, 4, w + 4), b(PixelPlanar420, w, 4, w + 4);
        a.pattern(3);
        b.pattern(200);
        // The destination has a stride of its own, different from that of the two sources.
        Wrapped d(PixelPlanar420, w, 4, w + 2, 0xEE);
        d.pattern(50);
        const std::vector<BYTE> lumaBefore = d.y;
        EXPECT_EQ(CImageBuffer::AverageChroma(&d.image, &a.image, &b.image), kResultDone);
        const int sp = (w + 4) / 2, dp = (w + 2) / 2;
        for (int r = 0; r < 2; ++r) {
            for (int x = 0; x < w / 2; ++x) {
                // The mean rounds up: 3 and 4 give (3 + 4 + 1) / 2 = 4.
                ASSERT_EQ(d.u[r * dp + x], (a.u[r * sp + x] + b.u[r * sp + x] + 1) >> 1);
                ASSERT_EQ(d.v[r * dp + x], (a.v[r * sp + x] + b.v[r * sp + x] + 1) >> 1);
            }
        }
        EXPECT_EQ(d.y, lumaBefore);
    }
    // The two sources must share one stride; 8 against 10 is refused, even though the sizes agree.
    Wrapped a(PixelPlanar420, 8, 4, 8), b(PixelPlanar420, 8, 4, 10), d(PixelPlanar420, 8, 4, 8);
    EXPECT_EQ(CImageBuffer::AverageChroma(&d.image, &a.image, &b.image), kResultShapeMismatch);
    Wrapped l(PixelLuma, 8, 4, 8);
    EXPECT_EQ(CImageBuffer::AverageChroma(&d.image, &a.image, &l.image), kResultMissingPlane);
}

TEST(ImageBuffer, FillRectInsideOnly) {
    Wrapped p(PixelPlanar420, 8, 6, 10, 0);
    // Left 2, top 1, 5 wide and 3 high: columns 2 to 6 of rows 1 to 3.
    CImageBuffer::FillRect(&p.image, ImageRect{2, 1, 5, 3}, 200, 50, 60);
    for (int r = 0; r < 6; ++r) {
        for (int x = 0; x < 10; ++x) {
            const bool inside = r >= 1 && r < 4 && x >= 2 && x < 7;
            ASSERT_EQ(p.y[r * 10 + x], inside ? 200 : 0) << r << "," << x;
        }
    }
    // Chroma rectangle: row 0, column 1, 2 wide, 1 high.
    for (int r = 0; r < 3; ++r) {
        for (int x = 0; x < 5; ++x) {
            // The four values are halved and cut: 2 / 2 = 1, 1 / 2 = 0, 5 / 2 = 2 and 3 / 2 = 1.
            const bool inside = r == 0 && (x == 1 || x == 2);
            ASSERT_EQ(p.u[r * 5 + x], inside ? 50 : 0);
            ASSERT_EQ(p.v[r * 5 + x], inside ? 60 : 0);
        }
    }
    Wrapped q(PixelPlanar420, 8, 6, 8, 0);
    // A rectangle that sticks out is dropped as a whole, not clipped: 4 + 5 is past 8 and 5 + 2
    // past 6. In the last case left + width wraps to a negative number in 32 bits and would seem
    // to lie inside.
    const ImageRect refused[] = {
        {4, 0, 5, 2}, {0, 5, 2, 2}, {-1, 0, 2, 2}, {0, 0, -2, 2}, {0x7FFFFFFF, 0, 2, 2}};
    for (const ImageRect& r : refused) {
        CImageBuffer::FillRect(&q.image, r, 1, 2, 3);
    }
    // A null picture is ignored; there is no result to report it with.
    CImageBuffer::FillRect(nullptr, ImageRect{0, 0, 1, 1}, 1, 2, 3);
    EXPECT_TRUE(allBytes(q.y.data(), q.y.size(), 0));
    EXPECT_TRUE(allBytes(q.u.data(), q.u.size(), 0));
}

TEST(ImageBuffer, ConvertFromResults) {
    struct Case {
        int32_t from, to;
        int32_t toStride;
        ComponentResult expect;
    };
    // Planar 4:2:0 and 4:2:2 go to YUY2 and back, and 4:2:0 can be copied to itself with another
    // stride. YUY2 to 4:2:0 needs the same stride on both sides. A luma destination answers
    // pass-through for these sources, telling the caller to keep its input.
    const Case cases[] = {
        {PixelPlanar420, PixelLuma, 8, kResultPassThrough},
        {PixelPlanar420, PixelPlanar422, 8, kResultShapeMismatch},
        {PixelPlanar420, PixelYuy2, 8, kResultDone},
        {PixelPlanar420, PixelPlanar420, 12, kResultDone},
        {PixelPlanar422, PixelYuy2, 12, kResultDone},
        {PixelPlanar422, PixelLuma, 8, kResultPassThrough},
        {PixelPacked32, PixelPlanar420, 8, kResultShapeMismatch},
        {PixelLuma, PixelLuma, 8, kResultShapeMismatch},
        {PixelPlanar444, PixelYuy2, 8, kResultShapeMismatch},
        {PixelYuy2, PixelPlanar420, 8, kResultDone},
        {PixelYuy2, PixelPlanar420, 12, kResultShapeMismatch},
        {PixelYuy2, PixelPlanar422, 8, kResultDone},
        {PixelYuy2, PixelLuma, 8, kResultPassThrough},
        {PixelYuy2, PixelPlanar444, 8, kResultShapeMismatch},
        {PixelYuy2, PixelYuy2, 8, kResultShapeMismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " stride " << c.toStride);
        Wrapped src(c.from, 8, 4, 8);
        src.pattern(1);
        src.image.time = 42;
        Owned dst;
        ASSERT_EQ(CImageBuffer::Allocate(&dst.image, c.to, 8, 4, c.toStride), kResultDone);
        EXPECT_EQ(CImageBuffer::ConvertFrom(&dst.image, &src.image), c.expect);
        // The time is taken over only by a conversion that was carried out; a newly allocated
        // picture starts at 0.
        EXPECT_EQ(dst.image.time, c.expect == kResultDone ? 42 : 0);
    }
    Wrapped src(PixelPlanar420, 8, 4, 8), taller(PixelYuy2, 8, 6, 8);
    EXPECT_EQ(CImageBuffer::ConvertFrom(&taller.image, &src.image), kResultShapeMismatch);
    CImageBuffer empty;
    EXPECT_EQ(CImageBuffer::ConvertFrom(&empty, &src.image), kResultMissingPlane);
    // The planes are valid and just the type is unknown, so the record gets past the completeness
    // check.
    CImageBuffer none = src.image;
    none.pixelType = PixelNone;
    Wrapped dst(PixelPlanar420, 8, 4, 8);
    // An unknown source type answers the out-of-memory code, so callers cannot read that code as a
    // lack of memory alone.
    EXPECT_EQ(CImageBuffer::ConvertFrom(&dst.image, &none), kResultOutOfMemory);
}

TEST(ImageBuffer, ConvertThroughYuy2IntoWrappedPinPlanes) {
    // 4:2:0 picture out to a wrapped YUY2 buffer and back into an allocated one.
    Owned src;
    ASSERT_EQ(CImageBuffer::Allocate(&src.image, PixelPlanar420, 16, 4, 16), kResultDone);
    // Writing totalSize bytes through planeY fills all three planes, since they lie in one block
    // without gaps.
    for (int i = 0; i < src.image.totalSize; ++i) src.image.planeY[i] = static_cast<BYTE>(i * 13);
    Wrapped packed(PixelYuy2, 16, 4, 16);
    ASSERT_EQ(CImageBuffer::ConvertFrom(&packed.image, &src.image), kResultDone);
    Owned back;
    ASSERT_EQ(CImageBuffer::Allocate(&back.image, PixelPlanar420, 16, 4, 16), kResultDone);
    ASSERT_EQ(CImageBuffer::ConvertFrom(&back.image, &packed.image), kResultDone);
    // The comparison is exact over 96 bytes: 64 of luma and two chroma planes of 16. Chroma is
    // spread over twice the rows in YUY2 and brought back without loss, even for values that jump
    // from row to row.
    EXPECT_EQ(std::memcmp(back.image.planeY, src.image.planeY, static_cast<size_t>(src.image.totalSize)), 0);
}

TEST(ImageBuffer, PerFrameOperationsAllocateNothing) {
    FrameList frames;
    ASSERT_EQ(FrameList::Allocate(&frames, 3, 64, 32, 64, PixelPlanar420), kResultDone);
    Owned packed, out;
    ASSERT_EQ(CImageBuffer::Allocate(&packed.image, PixelYuy2, 64, 32, 64), kResultDone);
    ASSERT_EQ(CImageBuffer::Allocate(&out.image, PixelPlanar420, 64, 32, 64), kResultDone);
    // Reset after the setup, so that only the work done per frame is counted.
    PoolStats::resetAllocationCounter();
    for (int frame = 0; frame < 4; ++frame) {
        // Turning the list moves pointers, so it needs no memory and each index now names another
        // picture.
        ASSERT_EQ(FrameList::Rotate(&frames), kResultDone);
        ASSERT_EQ(CImageBuffer::Assign(frames[0], frames[1]), kResultDone);
        ASSERT_EQ(CImageBuffer::AverageChroma(&out.image, frames[0], frames[2]), kResultDone);
        ASSERT_EQ(CImageBuffer::ClearChroma(frames[1]), kResultDone);
        CImageBuffer::FillRect(&out.image, ImageRect{8, 8, 16, 16}, 1, 2, 3);
        ASSERT_EQ(CImageBuffer::ConvertFrom(&packed.image, &out.image), kResultDone);
        ASSERT_EQ(CImageBuffer::ConvertFrom(&out.image, &packed.image), kResultDone);
        // Same shape again: the pixels are kept, nothing is allocated.
        ASSERT_EQ(CImageBuffer::Allocate(&out.image, PixelPlanar420, 64, 32, 64), kResultDone);
    }
    // Covers the conversions too: they have to work without temporary buffers.
    EXPECT_EQ(PoolStats::allocationsSinceReset(), 0u);
    FrameList::Free(&frames);
}

TEST(FrameList, AllocateArguments) {
    struct Case {
        int32_t count, w, h, stride, type;
        ComponentResult expect;
    };
    // At most 16 pictures; a count of zero or less has nothing to do and passes through. Size -1 x
    // -1 with stride 0 and no type makes records without planes, while mixing real dimensions with
    // no type, or those dimensions with a real type, is refused.
    const Case cases[] = {
        {17, 8, 8, 8, PixelPlanar420, kResultShapeMismatch},
        {0, 8, 8, 8, PixelPlanar420, kResultPassThrough},
        {-2, 8, 8, 8, PixelPlanar420, kResultPassThrough},
        {2, 8, 8, 7, PixelPlanar420, kResultShapeMismatch},
        {2, 0, 8, 8, PixelPlanar420, kResultShapeMismatch},
        {2, 8, 8, 8, PixelNone, kResultShapeMismatch},
        {2, -1, -1, 0, PixelPlanar420, kResultShapeMismatch},
        {16, 8, 8, 8, PixelPlanar420, kResultDone},
        {3, -1, -1, 0, PixelNone, kResultDone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " " << c.w << "x" << c.h << " type " << c.type);
        FrameList list;
        // The count is wrong on purpose while the slots are null, so the cases that fail must
        // still come back with 0.
        list.count = 5;  // zeroed first
        EXPECT_EQ(FrameList::Allocate(&list, c.count, c.w, c.h, c.stride, c.type), c.expect);
        if (c.expect == kResultDone) {
            EXPECT_EQ(list.count, c.count);
            for (int i = 0; i < c.count; ++i) {
                ASSERT_NE(list[i], nullptr);
                EXPECT_EQ(list[i]->planeY == nullptr, c.type == PixelNone);
            }
            // Each accepted case is freed before the next one; Free also sets the count back to 0.
            EXPECT_EQ(FrameList::Free(&list), kResultDone);
        } else {
            EXPECT_EQ(list.count, 0);
        }
        EXPECT_EQ(list.count, 0);
    }
}

TEST(FrameList, RotateRecyclesTheOldest) {
    CImageBuffer a, b, c;
    FrameList list;
    EXPECT_EQ(FrameList::Rotate(&list), kResultPassThrough);
    list.images[0] = &a;
    list.images[1] = &b;
    list.images[2] = &c;
    list.count = 3;
    EXPECT_EQ(FrameList::Rotate(&list), kResultDone);
    // The oldest picture, c, comes to the front, where its pixels can be overwritten by the next
    // frame, and the others move back by one. Pointers change places, pixels are not copied.
    EXPECT_EQ(list[0], &c);
    EXPECT_EQ(list[1], &a);
    EXPECT_EQ(list[2], &b);
}

TEST(FrameList, FreeReturnsEverythingToThePool) {
    // Leaks are counted from this mark, so blocks that other tests hold do not matter.
    const auto mark = PoolStats::mark();
    FrameList list;
    ASSERT_EQ(FrameList::Allocate(&list, 4, 32, 16, 32, PixelPlanar420), kResultDone);
    EXPECT_EQ(list[3]->width, 32);
    EXPECT_EQ(FrameList::Free(&list), kResultDone);
    // A second Free finds an empty list and passes through, so freeing twice does no harm.
    EXPECT_EQ(FrameList::Free(&list), kResultPassThrough);
    for (const CImageBuffer* p : list.images) EXPECT_EQ(p, nullptr);
    EXPECT_TRUE(PoolStats::leaksSince(mark).empty()) << PoolStats::describe(PoolStats::leaksSince(mark));
}

TEST(FrameList, FreeLeavesBorrowedPlanesOfPlanelessRecords) {
    Wrapped input(PixelPlanar420, 8, 4, 8);
    FrameList views;
    // Records only: planes attached to them later belong to somebody else, and the list must not
    // free them.
    ASSERT_EQ(FrameList::Allocate(&views, 2, -1, -1, 0, PixelNone), kResultDone);
    *views.images[0] = input.image;                   // a record copy pointing at another picture's planes
    EXPECT_EQ(FrameList::Free(&views), kResultDone);  // ASan would catch a free of the vector's memory
    EXPECT_EQ(input.image.planeY, input.y.data());
}

TEST(FrameList, AllocationFailures) {
    const auto mark = PoolStats::mark();
    // Three pictures need six allocations: the first three are the records, the next three the
    // pixel blocks. Each of them fails once.
    for (ULONG n = 1; n <= 6; ++n) {
        SCOPED_TRACE(n);
        FrameList list;
        PoolStats::failNth(n, kEffectsPoolTag);
        const ComponentResult r = FrameList::Allocate(&list, 3, 16, 8, 16, PixelPlanar422);
        // Cleared before the checks, so that nothing that follows can run into a failure still
        // pending.
        PoolStats::clearFailures();
        EXPECT_EQ(r, kResultOutOfMemory);
        if (n <= 3) {
            EXPECT_EQ(list.count, 0);  // records made before the failure were freed
        } else {
            EXPECT_EQ(list.count, 3);  // a plane failed: earlier pictures keep theirs
            // With n = 5, picture 0 has its pixels and picture 1 is the one that failed; with n =
            // 4 the very first block failed and this loop does not run.
            for (ULONG k = 0; k < n - 4; ++k) EXPECT_NE(list[static_cast<int32_t>(k)]->planeY, nullptr);
            EXPECT_EQ(list[static_cast<int32_t>(n - 4)]->planeY, nullptr);
            // After a failed plane the list still holds its records and the pixels made so far, so
            // the caller has to free it. After a failed record there is nothing left to free.
            FrameList::Free(&list);
        }
    }
    EXPECT_TRUE(PoolStats::leaksSince(mark).empty()) << PoolStats::describe(PoolStats::leaksSince(mark));

    FrameList list;
    EXPECT_EQ(FrameList::AllocateImages(&list, 8, 8, 8, PixelPlanar420), kResultPassThrough);
    CImageBuffer a;
    list.images[0] = &a;
    // Two entries are claimed but only slot 0 is filled, which makes the loop over the pictures
    // meet a null record.
    list.count = 2;
    EXPECT_EQ(FrameList::AllocateImages(&list, 8, 8, 8, PixelNone), kResultShapeMismatch);
    EXPECT_EQ(FrameList::AllocateImages(&list, 8, 8, 8, PixelLuma), kResultNothingDone);  // slot 1 is null
    // The picture before the null slot did get its pixels, so a result other than done does not
    // mean that nothing was allocated.
    EXPECT_NE(a.planeY, nullptr);
    // The record lives on the stack, so just its pixels are released; FrameList::Free would also
    // try to free the record.
    CImageBuffer::Release(&a);
}

}  // namespace
}  // namespace driver::core
