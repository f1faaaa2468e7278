// Picture record of the driver: pixel types, plane sizes and whole-picture operations.
#include "driver/media/image_buffer.h"

#include <cstring>
#include <limits>

#include "driver/media/pixel_convert.h"
#include "driver/media/pool_alloc.h"

namespace driver::core {

namespace {

// Computes plane sizes for each pixel type and builds, copies, fills and converts whole pictures
// on top of them. Allocate derives the sizes, takes one zeroed pool block and points the planes
// into it; the pixel operations then rely on those sizes and pointers to decide which planes
// exist. They check for missing planes first and for differing shapes second, and touch pixels
// only after both tests. Where rows carry padding, the copy and clear operations go row by row and
// leave the padding alone; without padding they handle a plane as one run of bytes.
constexpr int32_t kTypeCount = 7;  // types 0..6 carry pixels
// The three tables are indexed by pixel type and agree with each other: whole bits = luma bits + 2
// x chroma bits, for example 8 + 2 x 2 = 12 for type 3. Chroma bits are counted per luma pixel, so
// a 4:2:0 plane with a quarter of the samples has 8 / 4 = 2.
constexpr int32_t kWholeBits[kTypeCount] = {32, 24, 16, 12, 16, 24, 8};
constexpr int32_t kLumaBits[kTypeCount] = {32, 24, 16, 8, 8, 8, 8};
constexpr int32_t kChromaBits[kTypeCount] = {0, 0, 0, 2, 4, 8, 0};
constexpr BYTE kBlackLuma = 16;
constexpr BYTE kNeutralChroma = 128;

bool validType(int32_t type) {
    return type >= 0 && type < kTypeCount;
}

// rows * pitch * bits / 8, or -1 when it does not fit the 32-bit size fields.
int32_t planeBytes(int32_t rows, int32_t pitch, int32_t bits) {
    // Multiplied in 64 bits and divided last, so that only the final result is rounded. A 128 x 96
    // picture of type 3 gives 96 x 128 x 2 / 8 = 3072 bytes per chroma plane. Negative rows or
    // pitch give a negative result, which ComputePlaneSizes treats like the -1.
    const int64_t bytes = static_cast<int64_t>(rows) * pitch * bits / 8;
    if (bytes < std::numeric_limits<int32_t>::min() || bytes > std::numeric_limits<int32_t>::max()) {
        return -1;
    }
    return static_cast<int32_t>(bytes);
}

// Bytes of one sample of the Y (or only) plane.
int32_t lumaSampleBytes(int32_t type) {
    switch (type) {
        case PixelPacked32:
            return 4;
        case PixelPacked24:
            return 3;
        case PixelYuy2:
            return 2;
        default:
            return 1;
    }
}

// Size and pointer are both needed: CopyHeader can set a size on a record without memory, and a
// failed Allocate leaves sizes with a null planeY.
bool hasLuma(const CImageBuffer* image) {
    return image->sizeY != 0 && image->planeY != nullptr;
}

bool hasChroma(const CImageBuffer* image) {
    return image->sizeU != 0 && image->planeU != nullptr && image->sizeV != 0 && image->planeV != nullptr;
}

// Y plane present and no plane with a size but without memory.
bool isComplete(const CImageBuffer* image) {
    // Unlike hasChroma this accepts chroma planes of size 0, so packed and luma pictures count as
    // complete.
    return hasLuma(image) && !(image->sizeU != 0 && image->planeU == nullptr) &&
           !(image->sizeV != 0 && image->planeV == nullptr);
}

// Stride is left out on purpose of the comparison, because the copy routines can handle two
// different pitches.
bool sameShape(const CImageBuffer* a, const CImageBuffer* b) {
    return a->pixelType == b->pixelType && a->width == b->width && a->height == b->height;
}

// rowBytes is the visible part of a row and the pitches are the full distance between rows, all in
// bytes; callers convert from pixels first.
void copyRows(BYTE* dst, int32_t dstPitch, const BYTE* src, int32_t srcPitch, int32_t rowBytes,
              int32_t rows) {
    for (int32_t r = 0; r < rows; ++r) {
        std::memcpy(dst, src, static_cast<size_t>(rowBytes));
        dst += dstPitch;
        src += srcPitch;
    }
}

void fillRows(BYTE* dst, int32_t pitch, BYTE value, int32_t rowBytes, int32_t rows) {
    for (int32_t r = 0; r < rows; ++r) {
        std::memset(dst, value, static_cast<size_t>(rowBytes));
        dst += pitch;
    }
}

}  // namespace

int32_t ChromaWidthDivisor(int32_t type) {
    // YUY2 is included because its pixel pairs share one U and one V, although it has no separate
    // chroma planes.
    return (type == PixelYuy2 || type == PixelPlanar420 || type == PixelPlanar422) ? 2 : 1;
}

int32_t ChromaHeightDivisor(int32_t type) {
    return type == PixelPlanar420 ? 2 : 1;
}

int32_t ImageBytes(int32_t width, int32_t height, int32_t type) {
    return validType(type) ? planeBytes(height, width, kWholeBits[type]) : -1;
}

int32_t LumaPlaneBytes(int32_t height, int32_t stride, int32_t type) {
    return validType(type) ? planeBytes(height, stride, kLumaBits[type]) : -1;
}

int32_t ChromaPlaneBytes(int32_t height, int32_t stride, int32_t type) {
    return validType(type) ? planeBytes(height, stride, kChromaBits[type]) : -1;
}

void ComputePlaneSizes(CImageBuffer* image) {
    const int32_t y = LumaPlaneBytes(image->height, image->stride, image->pixelType);
    const int32_t c = ChromaPlaneBytes(image->height, image->stride, image->pixelType);
    // ImageBuffer sizes are valid only as a set, so one bad plane clears them all.
    if (y < 0 || c < 0) {
        // No picture (or none that fits the size fields): no planes.
        image->sizeY = image->sizeU = image->sizeV = image->totalSize = 0;
        return;
    }
    image->sizeY = y;
    image->sizeU = c;
    image->sizeV = c;
    const int64_t total = static_cast<int64_t>(y) + 2 * static_cast<int64_t>(c);
    // A sum that does not fit becomes 0 while the plane sizes stay set. Allocate rules this case
    // out before it uses totalSize as the block size.
    image->totalSize = total > std::numeric_limits<int32_t>::max() ? 0 : static_cast<int32_t>(total);
}

void CImageBuffer::Init(CImageBuffer* image) {
    if (image != nullptr) {
        *image = CImageBuffer{};
    }
}

ComponentResult CImageBuffer::Allocate(CImageBuffer* image, int32_t type, int32_t width, int32_t height,
                                       int32_t stride) {
    if (image == nullptr || width <= 0 || height <= 0 || stride < width) {
        return kResultShapeMismatch;
    }
    // A type without pixels, or a picture whose sizes overflow the size fields, cannot be made.
    if (!validType(type)) {
        return kResultShapeMismatch;
    }
    // Every refusal comes before the first PoolFree, so a rejected request leaves the old picture
    // and its pixels as they were.
    const int32_t luma = LumaPlaneBytes(height, stride, type);
    const int32_t chroma = ChromaPlaneBytes(height, stride, type);
    if (luma <= 0 || chroma < 0 ||
        static_cast<int64_t>(luma) + 2 * static_cast<int64_t>(chroma) > std::numeric_limits<int32_t>::max()) {
        return kResultShapeMismatch;
    }
    // The planeY test matters after a failed allocation: the record then already carries the
    // requested shape but no memory, and a retry must not be mistaken for finished work. When the
    // shape does match, time, layout and pixels are all kept, so the picture is not necessarily
    // black.
    if (type == image->pixelType && width == image->width && height == image->height &&
        stride == image->stride && image->planeY != nullptr) {
        return kResultDone;
    }

    PoolFree(image->planeY);
    // Chroma pointers inside the Y block are not allocations of their own and must not reach
    // PoolFree. The flag has to be read here, before Init resets it.
    if (!image->singleBlock) {
        PoolFree(image->planeU);
        PoolFree(image->planeV);
    }
    Init(image);
    // Packed types get false, but their planeU and planeV stay null. ConvertFrom later requires
    // true of its planar targets.
    image->singleBlock = type >= PixelPlanar420;
    image->pixelType = type;
    image->width = width;
    image->height = height;
    image->stride = stride;
    ComputePlaneSizes(image);

    auto* block = static_cast<BYTE*>(PoolAllocZeroed(static_cast<size_t>(image->totalSize)));
    if (block == nullptr) {
        // The record keeps its new shape and sizes with planeY null, so the pixel operations
        // answer that a plane is missing.
        return kResultOutOfMemory;
    }
    image->planeY = block;
    if (type == PixelLuma) {
        std::memset(block, kBlackLuma, static_cast<size_t>(image->sizeY));
    } else if (type >= PixelPlanar420) {
        // One block: Y, then V, then U.
        image->planeV = block + image->sizeY;
        image->planeU = image->planeV + image->sizeV;
        std::memset(block, kBlackLuma, static_cast<size_t>(image->sizeY));
        // V and U lie next to each other, so one call covers both.
        std::memset(image->planeV, kNeutralChroma, static_cast<size_t>(image->sizeV) + image->sizeU);
    }
    return kResultDone;
}

ComponentResult CImageBuffer::InitAllocate(CImageBuffer* image, int32_t type, int32_t width, int32_t height,
                                           int32_t stride) {
    // Old plane pointers are dropped without being freed, so this is for fresh records; use
    // Allocate to reshape a picture that owns its pixels.
    Init(image);
    return Allocate(image, type, width, height, stride);
}

ComponentResult CImageBuffer::Release(CImageBuffer* image) {
    if (image == nullptr) {
        return kResultDone;
    }
    // Nothing here can tell owned from borrowed planes. A record that points at another picture's
    // memory must go through Init instead.
    PoolFree(image->planeY);
    if (!image->singleBlock) {
        PoolFree(image->planeU);
        PoolFree(image->planeV);
    }
    Init(image);
    return kResultDone;
}

ComponentResult CImageBuffer::CopyHeader(CImageBuffer* dst, const CImageBuffer* src) {
    if (dst == nullptr || src == nullptr) {
        return kResultBadArgument;
    }
    // Because the sizes are copied but the pointers are not, the planes of dst must already be
    // large enough for the shape of src; later operations trust these fields.
    dst->pixelType = src->pixelType;
    dst->layout = src->layout;
    dst->time = src->time;
    dst->sizeY = src->sizeY;
    dst->sizeU = src->sizeU;
    dst->sizeV = src->sizeV;
    dst->totalSize = src->totalSize;
    dst->stride = src->stride;
    dst->width = src->width;
    dst->height = src->height;
    return kResultDone;
}

int32_t CImageBuffer::SameLayout(const CImageBuffer* a, const CImageBuffer* b) {
    if (a == nullptr || b == nullptr) {
        return 1;
    }
    // Zero means equal. Strides may differ, and a picture without chroma planes gives 1 even when
    // compared with itself.
    return (hasLuma(a) && hasChroma(a) && hasLuma(b) && hasChroma(b) && sameShape(a, b)) ? 0 : 1;
}

ComponentResult CImageBuffer::CopyLuma(CImageBuffer* dst, const CImageBuffer* src) {
    if (dst == nullptr || src == nullptr || !hasLuma(dst) || !hasLuma(src)) {
        return kResultMissingPlane;
    }
    if (!sameShape(dst, src)) {
        return kResultShapeMismatch;
    }
    // Two records may share a plane; there is nothing to copy then.
    if (dst->planeY == src->planeY) {
        return kResultDone;
    }
    // With equal strides and no padding the plane is one contiguous run, so a single copy will do.
    if (dst->stride == src->stride && dst->stride == dst->width) {
        std::memcpy(dst->planeY, src->planeY,
                    static_cast<size_t>(LumaPlaneBytes(src->height, src->stride, src->pixelType)));
        return kResultDone;
    }
    // Packed samples are wider than a byte: a row is width samples, the pitch stride samples.
    const int32_t sample = lumaSampleBytes(src->pixelType);
    copyRows(dst->planeY, dst->stride * sample, src->planeY, src->stride * sample, src->width * sample,
             src->height);
    return kResultDone;
}

ComponentResult CImageBuffer::CopyChroma(CImageBuffer* dst, const CImageBuffer* src) {
    if (dst == nullptr || src == nullptr || !hasChroma(dst) || !hasChroma(src)) {
        return kResultMissingPlane;
    }
    if (!sameShape(dst, src)) {
        return kResultShapeMismatch;
    }
    const int32_t type = src->pixelType;
    BYTE* const dstPlanes[2] = {dst->planeV, dst->planeU};
    const BYTE* const srcPlanes[2] = {src->planeV, src->planeU};
    if (dst->stride == src->stride && dst->stride == dst->width) {
        const auto bytes = static_cast<size_t>(ChromaPlaneBytes(src->height, src->stride, type));
        for (int i = 0; i < 2; ++i) {
            // Each plane is compared on its own, since two records may share one chroma plane and
            // not the other.
            if (dstPlanes[i] != srcPlanes[i]) {
                std::memcpy(dstPlanes[i], srcPlanes[i], bytes);
            }
        }
        return kResultDone;
    }
    // For type 3 with width 100, height 60 and stride 104 this copies 30 rows of 50 bytes at a
    // pitch of 52.
    const int32_t cwd = ChromaWidthDivisor(type);
    const int32_t rows = src->height / ChromaHeightDivisor(type);
    for (int i = 0; i < 2; ++i) {
        if (dstPlanes[i] != srcPlanes[i]) {
            copyRows(dstPlanes[i], dst->stride / cwd, srcPlanes[i], src->stride / cwd, src->width / cwd,
                     rows);
        }
    }
    return kResultDone;
}

ComponentResult CImageBuffer::Assign(CImageBuffer* dst, const CImageBuffer* src) {
    if (dst == nullptr || src == nullptr || !isComplete(dst) || !isComplete(src)) {
        return kResultMissingPlane;
    }
    if (!sameShape(dst, src)) {
        return kResultShapeMismatch;
    }
    // Only the time is taken over from the header fields; layout and stride of dst stay as they
    // are.
    dst->time = src->time;
    // The results can be ignored, because planes and shapes were checked above with the same
    // helpers.
    CopyLuma(dst, src);
    if (hasChroma(src)) {
        CopyChroma(dst, src);
    }
    return kResultDone;
}

ComponentResult CImageBuffer::AssignChecked(CImageBuffer* dst, const CImageBuffer* src) {
    // With different strides a shared plane cannot serve both records: CopyLuma and CopyChroma
    // would skip it as already copied, and dst would then read its rows at the wrong pitch. All
    // nine pairs are compared, so a Y plane used as the other record's chroma is found too. Null
    // arguments fall through to Assign, which refuses them.
    if (dst != nullptr && src != nullptr && dst->stride != src->stride) {
        const BYTE* const a[3] = {dst->planeY, dst->planeU, dst->planeV};
        const BYTE* const b[3] = {src->planeY, src->planeU, src->planeV};
        for (const BYTE* p : a) {
            for (const BYTE* q : b) {
                if (p != nullptr && p == q) {
                    return kResultMissingPlane;
                }
            }
        }
    }
    return Assign(dst, src);
}

ComponentResult CImageBuffer::ClearChroma(CImageBuffer* image) {
    if (image == nullptr || !hasChroma(image)) {
        return kResultMissingPlane;
    }
    const int32_t type = image->pixelType;
    // Without padding the whole plane is visible and can be set in one go.
    if (image->stride == image->width) {
        std::memset(image->planeU, kNeutralChroma, static_cast<size_t>(image->sizeU));
        std::memset(image->planeV, kNeutralChroma, static_cast<size_t>(image->sizeV));
        return kResultDone;
    }
    const int32_t cwd = ChromaWidthDivisor(type);
    const int32_t rows = image->height / ChromaHeightDivisor(type);
    fillRows(image->planeU, image->stride / cwd, kNeutralChroma, image->width / cwd, rows);
    fillRows(image->planeV, image->stride / cwd, kNeutralChroma, image->width / cwd, rows);
    return kResultDone;
}

ComponentResult CImageBuffer::AverageChroma(CImageBuffer* dst, const CImageBuffer* a, const CImageBuffer* b) {
    if (dst == nullptr || a == nullptr || b == nullptr || !hasChroma(dst) || !hasChroma(a) || !hasChroma(b)) {
        return kResultMissingPlane;
    }
    // a and b need one common stride because AverageRows is given a single source pitch; dst
    // passes its own and may differ.
    if (!sameShape(dst, a) || !sameShape(dst, b) || a->stride != b->stride) {
        return kResultShapeMismatch;
    }
    const int32_t type = dst->pixelType;
    const int32_t cwd = ChromaWidthDivisor(type);
    const int32_t cols = dst->width / cwd;
    const int32_t rows = dst->height / ChromaHeightDivisor(type);
    AverageRows(cols, rows, a->planeV, b->planeV, a->stride / cwd, dst->planeV, dst->stride / cwd);
    AverageRows(cols, rows, a->planeU, b->planeU, a->stride / cwd, dst->planeU, dst->stride / cwd);
    return kResultDone;
}

void CImageBuffer::FillRect(CImageBuffer* image, const ImageRect& rect, BYTE y, BYTE u, BYTE v) {
    // The sums are made in 64 bits, so a large x plus width cannot wrap around and pass the test.
    if (image == nullptr || rect.x < 0 || rect.y < 0 || rect.width < 0 || rect.height < 0 ||
        static_cast<int64_t>(rect.x) + rect.width > image->width ||
        static_cast<int64_t>(rect.y) + rect.height > image->height) {
        return;
    }
    // Planar and luma pictures only: a packed plane has no byte-per-sample rectangle.
    if (image->pixelType < PixelPlanar420 || image->pixelType > PixelLuma || image->planeY == nullptr) {
        return;
    }
    fillRows(image->planeY + static_cast<ptrdiff_t>(rect.y) * image->stride + rect.x, image->stride, y,
             rect.width, rect.height);
    // Luma pictures end here, with only y used.
    if (image->planeU == nullptr || image->planeV == nullptr) {
        return;
    }
    const int32_t cwd = ChromaWidthDivisor(image->pixelType);
    const int32_t chd = ChromaHeightDivisor(image->pixelType);
    const int32_t pitch = image->stride / cwd;
    // Position and size are divided separately and round down, so even values keep chroma in line
    // with luma. For type 3, stride 128 and a rectangle at 10, 6 of 20 x 8, the pitch is 64, the
    // offset 3 x 64 + 5 = 197, and 4 rows of 10 bytes are filled.
    const ptrdiff_t offset = static_cast<ptrdiff_t>(rect.y / chd) * pitch + rect.x / cwd;
    fillRows(image->planeU + offset, pitch, u, rect.width / cwd, rect.height / chd);
    fillRows(image->planeV + offset, pitch, v, rect.width / cwd, rect.height / chd);
}

ComponentResult CImageBuffer::ConvertFrom(CImageBuffer* dst, const CImageBuffer* src) {
    if (dst == nullptr || src == nullptr || !isComplete(src) || !isComplete(dst)) {
        return kResultMissingPlane;
    }
    if (dst->width != src->width || dst->height != src->height) {
        return kResultShapeMismatch;
    }
    if (src->pixelType < 0 || src->pixelType > PixelLuma) {
        return kResultOutOfMemory;  // the fixed answer for a source without pixels
    }
    const int32_t to = dst->pixelType;
    switch (src->pixelType) {
        case PixelYuy2:
            // A luma or empty target is passed through, while the packed and 4:4:4 targets below
            // count as a shape mismatch.
            if (to > PixelPlanar444 || to < 0) {
                return kResultPassThrough;
            }
            if (to != PixelPlanar420 && to != PixelPlanar422) {
                return kResultShapeMismatch;
            }
            // This direction demands equal strides and a target laid out as one block, which
            // Allocate provides for planar types.
            if (dst->stride != src->stride || !dst->singleBlock || !hasChroma(dst)) {
                return kResultShapeMismatch;
            }
            (to == PixelPlanar420 ? Yuy2ToPlanar420 : Yuy2ToPlanar422)(src->width, src->height, src->planeY,
                                                                       src->stride, dst->planeY, dst->planeU,
                                                                       dst->planeV, dst->stride);
            dst->time = src->time;
            return kResultDone;
        case PixelPlanar420:
        case PixelPlanar422:
            if (to > PixelPlanar444 || to < 0) {
                return kResultPassThrough;
            }
            if (to == PixelYuy2) {
                // isComplete lets a source with chroma sizes of 0 through, but the packing reads
                // both chroma planes.
                if (!hasChroma(src)) {
                    return kResultMissingPlane;
                }
                // Strides may differ here, as each side passes its own. The flag tells the two
                // source types apart: in 4:2:0 two luma rows share one chroma row.
                PlanarToYuy2(src->width, src->height, src->planeY, src->planeU, src->planeV, src->stride,
                             src->pixelType == PixelPlanar420, dst->planeY, dst->stride);
                dst->time = src->time;
                return kResultDone;
            }
            // Assign copies the time itself. Going between 4:2:0 and 4:2:2 is not offered and ends
            // in the mismatch below.
            if (to == src->pixelType) {
                return Assign(dst, src);
            }
            return kResultShapeMismatch;
        // Packed RGB-sized, 4:4:4 and luma sources end here whatever the target is, even one of
        // the same type.
        default:
            return kResultShapeMismatch;
    }
}

}  // namespace driver::core
