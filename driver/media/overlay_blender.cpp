// Blends small overlay pictures into planar video, and unscrambles stored overlays.
#include "driver/media/overlay_blender.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "driver/media/pool_alloc.h"

namespace driver::core {

namespace {

// Unscrambles stored overlay planes and mixes overlays into the luma and chroma planes of a
// picture. One word walker serves both scrambling directions, taking the per-word operation as a
// callable and assembling each word from single bytes, so planes need no alignment. Attach
// prepares and records borrowed planes, and Blend then picks a keyed routine by whether a U plane
// is attached; the blend routines can also be called directly with another overlay. They check
// bounds once for the whole overlay, so their pixel loops run without further tests.
template <class F>
void walkPlane(BYTE* plane, int32_t rowBytes, int32_t rows, F&& transform) {
    if (plane == nullptr || rowBytes < 4 || rows < 1) {
        return;
    }
    const int32_t words = rowBytes / 4;
    for (int32_t i = 0; i < rows; ++i) {
        BYTE* row = plane + static_cast<ptrdiff_t>(i) * rowBytes;
        for (int32_t j = 0; j < words; ++j) {
            BYTE* p = row + 4 * j;
            const uint32_t word = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                  static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
            const uint32_t out = transform(word, scramble::Counter(i, j, words), j);
            p[0] = static_cast<BYTE>(out);
            p[1] = static_cast<BYTE>(out >> 8);
            p[2] = static_cast<BYTE>(out >> 16);
            p[3] = static_cast<BYTE>(out >> 24);
        }
    }
}

// True when the overlay lies wholly inside a planar picture that has the planes a blend writes.
bool fits(const CImageBuffer& picture, int32_t x, int32_t y, const OverlayPicture& overlay, bool chroma) {
    if (picture.planeY == nullptr || (chroma && (picture.planeU == nullptr || picture.planeV == nullptr))) {
        return false;
    }
    if (overlay.width < 1 || overlay.height < 1 || x < 0 || y < 0) {
        return false;
    }
    // The sums are made in 64 bits because x + width could overflow 32 bits and then pass as a
    // small value.
    return static_cast<int64_t>(x) + overlay.width <= picture.width &&
           static_cast<int64_t>(y) + overlay.height <= picture.height;
}

}  // namespace

void UnscrambleOverlayPlane(BYTE* plane, int32_t rowBytes, int32_t rows, uint32_t seed) {
    walkPlane(plane, rowBytes, rows,
              [seed](uint32_t w, uint32_t c, int32_t j) { return scramble::UnscrambleWord(w, c, j, seed); });
}

void ScrambleOverlayPlane(BYTE* plane, int32_t rowBytes, int32_t rows, uint32_t seed) {
    walkPlane(plane, rowBytes, rows,
              [seed](uint32_t w, uint32_t c, int32_t j) { return scramble::ScrambleWord(w, c, j, seed); });
}

// A refused size leaves the plane pointers as they were, and a failed allocation leaves the later
// ones so. The record should therefore start out cleared if Free is to follow a false result.
bool OverlayPlanes::Allocate(OverlayPicture* picture, int32_t width, int32_t height) {
    if (picture == nullptr) {
        return false;
    }
    picture->width = width;
    picture->height = height;
    // The product is tested in 64 bits before it becomes a byte count; 65536 x 32768 is 2^31, one
    // above the limit, and is refused.
    if (width < 1 || height < 1 || static_cast<int64_t>(width) * height > INT32_MAX) {
        return false;
    }
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height);
    BYTE** planes[4] = {&picture->planeY, &picture->planeU, &picture->planeV, &picture->planeA};
    for (BYTE** plane : planes) {
        *plane = static_cast<BYTE*>(PoolAllocZeroed(bytes));
        if (*plane == nullptr) {
            return false;
        }
    }
    return true;
}

void OverlayPlanes::Free(OverlayPicture* picture) {
    if (picture == nullptr) {
        return;
    }
    PoolFree(picture->planeY);
    PoolFree(picture->planeU);
    PoolFree(picture->planeV);
    PoolFree(picture->planeA);
    *picture = OverlayPicture{};
}

COverlayBlender* COverlayBlender::Attach(BYTE* y, BYTE* u, BYTE* v, int32_t rowBytes, int32_t rows,
                                         uint32_t seed) {
    // Word 0 of row 0 is XOR-ed but not rotated, so two equal plain bytes are stored as different
    // ones exactly when the two low bytes of its key differ. A seed has to meet that for this test
    // to notice the scrambling. Once restored, the plane starts with equal bytes again, so
    // attaching it a second time does not scramble it anew.
    if (y != nullptr && rowBytes >= 2 && rows >= 1 && y[0] != y[1]) {
        UnscrambleOverlayPlane(y, rowBytes, rows, seed);
        UnscrambleOverlayPlane(u, rowBytes, rows, seed);
        UnscrambleOverlayPlane(v, rowBytes, rows, seed);
    }
    // All three planes share this size, since overlay chroma is at full resolution. The pointers
    // are borrowed and must outlive every later Blend.
    attached.width = rowBytes;
    attached.height = rows;
    attached.planeY = y;
    attached.planeU = u;
    attached.planeV = v;
    attached.planeA = u;
    return this;
}

void COverlayBlender::Blend(CImageBuffer& picture, int32_t x, int32_t y) {
    if (attached.planeU != nullptr) {
        BlendKeyed(picture, x, y, attached);
    } else {
        BlendLumaKeyed(picture, x, y, attached);
    }
}

void COverlayBlender::BlendKeyed(CImageBuffer& picture, int32_t x, int32_t y, const OverlayPicture& overlay) {
    if (overlay.planeY == nullptr || overlay.planeU == nullptr || overlay.planeV == nullptr ||
        !fits(picture, x, y, overlay, true)) {
        return;
    }
    const int32_t chd = ChromaHeightDivisor(picture.pixelType);
    const ptrdiff_t chromaStride = picture.stride / 2;
    for (int32_t i = 0; i < overlay.height; ++i) {
        const ptrdiff_t o = static_cast<ptrdiff_t>(i) * overlay.width;
        BYTE* rowY = picture.planeY + static_cast<ptrdiff_t>(y + i) * picture.stride;
        const ptrdiff_t chromaRow = static_cast<ptrdiff_t>((y + i) / chd) * chromaStride;
        for (int32_t j = 0; j < overlay.width; ++j) {
            const int32_t oy = overlay.planeY[o + j];
            const int32_t ou = overlay.planeU[o + j];
            const int32_t ov = overlay.planeV[o + j];
            // Low U + V is the transparent key. Neutral grey, 128 + 128 = 256, lies above the
            // upper limit and is copied as opaque.
            const int32_t s = ou + ov;
            BYTE& target = rowY[x + j];
            if (s > 244) {
                target = static_cast<BYTE>(oy);
                // Neighbouring overlay pixels share a chroma sample, and the last opaque one in
                // scan order decides its value.
                const ptrdiff_t c = chromaRow + ((x + j) >> 1);
                picture.planeU[c] = static_cast<BYTE>(ou);
                picture.planeV[c] = static_cast<BYTE>(ov);
            } else if (s >= 182) {
                // The weights 245 - s and s - 181 add up to 64, hence the shift by 6. At s = 213
                // both are 32, so a target of 100 and an overlay value of 200 give 9600 >> 6 =
                // 150. The picture's chroma stays as it is in this soft edge.
                target = static_cast<BYTE>(((245 - s) * target + (s - 181) * oy) >> 6);
            }
        }
    }
}

void COverlayBlender::BlendAlpha(CImageBuffer& picture, int32_t x, int32_t y, const OverlayPicture& overlay) {
    if (overlay.planeY == nullptr || overlay.planeU == nullptr || overlay.planeV == nullptr ||
        overlay.planeA == nullptr || !fits(picture, x, y, overlay, true)) {
        return;
    }
    const int32_t cwd = ChromaWidthDivisor(picture.pixelType);
    const int32_t chd = ChromaHeightDivisor(picture.pixelType);
    const ptrdiff_t chromaStride = picture.stride / cwd;
    for (int32_t i = 0; i < overlay.height; ++i) {
        const ptrdiff_t o = static_cast<ptrdiff_t>(i) * overlay.width;
        BYTE* rowY = picture.planeY + static_cast<ptrdiff_t>(y + i) * picture.stride;
        const ptrdiff_t chromaRow = static_cast<ptrdiff_t>((y + i) / chd) * chromaStride;
        for (int32_t j = 0; j < overlay.width; ++j) {
            const int32_t a = overlay.planeA[o + j];
            if (a == 0) {
                continue;
            }
            const ptrdiff_t c = chromaRow + (cwd == 2 ? (x + j) >> 1 : x + j);
            BYTE& ty = rowY[x + j];
            BYTE& tu = picture.planeU[c];
            BYTE& tv = picture.planeV[c];
            // Full alpha needs its own branch because the weights below add up to 256: with a =
            // 255, an overlay value of 255 over 0 would give 65025 >> 8 = 254.
            if (a == 255) {
                ty = overlay.planeY[o + j];
                tu = overlay.planeU[o + j];
                tv = overlay.planeV[o + j];
            } else {
                ty = static_cast<BYTE>((overlay.planeY[o + j] * a + ty * (256 - a)) >> 8);
                // Chroma is mixed again for each overlay pixel that shares the sample. With four
                // pixels on one sample at a = 128, only about 1/16 of the picture's own chroma
                // remains, while each luma value keeps half.
                tu = static_cast<BYTE>((overlay.planeU[o + j] * a + tu * (256 - a)) >> 8);
                tv = static_cast<BYTE>((overlay.planeV[o + j] * a + tv * (256 - a)) >> 8);
            }
        }
    }
}

void COverlayBlender::BlendLumaKeyed(CImageBuffer& picture, int32_t x, int32_t y,
                                     const OverlayPicture& overlay) {
    // Only Y and the key plane are needed, as chroma is neither read nor written here.
    if (overlay.planeY == nullptr || overlay.planeA == nullptr || !fits(picture, x, y, overlay, false)) {
        return;
    }
    for (int32_t i = 0; i < overlay.height; ++i) {
        const ptrdiff_t o = static_cast<ptrdiff_t>(i) * overlay.width;
        BYTE* rowY = picture.planeY + static_cast<ptrdiff_t>(y + i) * picture.stride;
        for (int32_t j = 0; j < overlay.width; ++j) {
            const int32_t k = overlay.planeA[o + j];
            BYTE& target = rowY[x + j];
            if (k > 121) {
                target = overlay.planeY[o + j];
            } else if (k >= 91) {
                // The weights 122 - k and k - 90 add up to 32, hence the shift by 5. At k = 106
                // both are 16, so a target of 40 and an overlay value of 200 give 3840 >> 5 = 120.
                target = static_cast<BYTE>(((122 - k) * target + (k - 90) * overlay.planeY[o + j]) >> 5);
            }
        }
    }
}

bool COverlayBlender::SetFormat(int32_t width, int32_t height, int32_t stride, int32_t pixelType) {
    // The stride is checked here but not kept.
    if (width < 1 || height < 1 || stride < width || pixelType == PixelNone) {
        return false;
    }
    targetWidth = width;
    targetHeight = height;
    targetChromaDivisor = ChromaHeightDivisor(pixelType);
    return true;
}

int FormatString(char* buffer, size_t bufferSize, const char* format, ...) {
    if (buffer == nullptr || bufferSize == 0 || format == nullptr) {
        return -1;
    }
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, bufferSize, format, args);
    va_end(args);
    // A result of bufferSize or more means the text was cut: 12 characters into 8 bytes return 12
    // and leave 7 plus the terminator.
    return n;
}

}  // namespace driver::core
