// Picture record of the driver: pixel types, plane sizes and whole-picture operations.
#pragma once

#include <cstdint>

#include "driver/media/result_codes.h"
#include "platform/base/types.h"

namespace driver::core {

enum PixelType : int32_t {
    PixelPacked32 = 0,  // one plane, 4 bytes per pixel
    PixelPacked24 = 1,  // one plane, 3 bytes per pixel
    PixelYuy2 = 2,      // one plane, packed 4:2:2, Y0 U Y1 V per pixel pair
    PixelPlanar420 = 3,
    PixelPlanar422 = 4,  // chroma halved horizontally only
    PixelPlanar444 = 5,
    PixelLuma = 6,  // Y plane only
    PixelNone = 7,  // no picture
};

// 2 for types 2, 3 and 4, else 1.
int32_t ChromaWidthDivisor(int32_t type);
// 2 for type 3, else 1.
int32_t ChromaHeightDivisor(int32_t type);

// Bytes of a whole picture: width*height*bits/8 (bits 32, 24, 16, 12, 16, 24, 8 for types 0..6); -1
// otherwise.
int32_t ImageBytes(int32_t width, int32_t height, int32_t type);
// Y (or single) plane bytes for `height` rows of `stride` pixels; -1 for types above 6.
int32_t LumaPlaneBytes(int32_t height, int32_t stride, int32_t type);
// Bytes of one chroma plane (0 for types without chroma); -1 for types above 6.
int32_t ChromaPlaneBytes(int32_t height, int32_t stride, int32_t type);

// In pixels of the Y plane.
struct ImageRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// One picture. Either owns its pixels (made by Allocate) or points at memory owned elsewhere;
// the record does not remember which, so whoever fills the pointers keeps the ownership.
// A default-constructed record is the empty picture. Strides count pixels, not bytes.
struct CImageBuffer {
    int32_t pixelType = PixelNone;
    int32_t layout = 0;      // 0..3; components refuse anything else
    int64_t time = 0;        // presentation time, 100 ns
    BYTE* planeY = nullptr;  // Y plane, or the only plane of a packed or luma picture
    BYTE* planeU = nullptr;  // U (Cb); null for non-planar types
    BYTE* planeV = nullptr;  // V (Cr); null for non-planar types
    int32_t sizeY = 0;
    int32_t sizeU = 0;
    int32_t sizeV = 0;
    int32_t totalSize = 0;  // sizeY + sizeU + sizeV
    int32_t stride = 0;     // row pitch in pixels, at least width
    int32_t width = 0;
    int32_t height = 0;
    bool singleBlock = true;  // chroma planes lie inside planeY's block and are not freed on their own

    // Makes the record the empty picture (nothing is freed).
    static void Init(CImageBuffer* image);
    // Owns a fresh black picture (Y 16, chroma 128; packed types zero) in one effects-pool block
    // laid out Y, V, U. 4 for bad dimensions (picture untouched); 0 keeping the pixels when
    // type and dimensions are unchanged and planeY is set; 2 when the pool fails.
    static ComponentResult Allocate(CImageBuffer* image, int32_t type, int32_t width, int32_t height,
                                    int32_t stride);
    // Init, then Allocate.
    static ComponentResult InitAllocate(CImageBuffer* image, int32_t type, int32_t width, int32_t height,
                                        int32_t stride);
    // Frees planeY (and planeU/planeV unless singleBlock), then makes the record empty. 0.
    static ComponentResult Release(CImageBuffer* image);
    // Copies type, layout, time, sizes, stride, width, height; plane pointers and singleBlock stay. 0.
    static ComponentResult CopyHeader(CImageBuffer* dst, const CImageBuffer* src);
    // 0 when both have all three planes and equal type, width and height; else 1.
    static int32_t SameLayout(const CImageBuffer* a, const CImageBuffer* b);

    // Pixel operations: 0 done, 4 shapes differ, 5 a plane is missing.
    // Copies the Y plane (the whole single plane for packed types).
    static ComponentResult CopyLuma(CImageBuffer* dst, const CImageBuffer* src);
    // Copies both chroma planes, V first.
    static ComponentResult CopyChroma(CImageBuffer* dst, const CImageBuffer* src);
    // Copies time, luma and chroma between complete pictures of equal shape.
    static ComponentResult Assign(CImageBuffer* dst, const CImageBuffer* src);
    // As Assign, but 5 when the strides differ and a plane pointer is shared.
    static ComponentResult AssignChecked(CImageBuffer* dst, const CImageBuffer* src);
    // Sets every visible chroma byte to 128.
    static ComponentResult ClearChroma(CImageBuffer* image);
    // dst chroma = (a + b + 1) >> 1 over the visible chroma; Y untouched. a and b share their stride.
    static ComponentResult AverageChroma(CImageBuffer* dst, const CImageBuffer* a, const CImageBuffer* b);
    // Fills a rectangle of a planar picture; silently does nothing for a null image or a rectangle
    // that is negative or does not lie inside the picture.
    static void FillRect(CImageBuffer* image, const ImageRect& rect, BYTE y, BYTE u, BYTE v);
    // Copies src into dst of another layout (YUY2 <-> planar 4:2:0/4:2:2, or same planar type);
    // copies time on success. 2 for a source type above 6, 3 for an unsupported planar target.
    static ComponentResult ConvertFrom(CImageBuffer* dst, const CImageBuffer* src);
};

// Fills sizeY, sizeU, sizeV (sizeU = sizeV) and totalSize from pixelType, height and stride.
void ComputePlaneSizes(CImageBuffer* image);

}  // namespace driver::core
