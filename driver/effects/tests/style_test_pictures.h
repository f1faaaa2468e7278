// Pictures for the style tests: padded rows with a guard pattern, sample access, a one-picture list.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>

#include "driver/media/frame_list.h"
#include "driver/media/image_buffer.h"
#include "driver/media/video_component.h"
#include "platform/base/types.h"

namespace driver::effects::testing {

using namespace driver::core;

// Builds planar test pictures in which the bytes outside the visible samples hold a known value,
// so that a test can run an effect and then ask whether it wrote past the picture. Construction
// floods the planes with the guard, Fill then writes visible samples only, and GuardsIntact scans
// what is left. Each picture also carries a one-entry frame list pointing at its own image, for
// calls that take a list.
inline constexpr BYTE kGuard = 0xA5;
inline constexpr int32_t kPadding = 5;  // bytes past the width of every luma row

// A picture whose rows are padded with the guard byte (chroma rows too), so a write outside the
// visible samples shows.
struct StylePicture {
    StylePicture(int32_t type, int32_t w, int32_t h, int32_t pad = kPadding) {
        // A constructor cannot use ASSERT, so a failed allocation is only recorded here and the
        // null test below keeps the fill from running.
        EXPECT_EQ(CImageBuffer::InitAllocate(&image, type, w, h, w + pad), 0);
        if (image.planeY != nullptr) {
            // One memset covers all three planes, which relies on them lying in one block that
            // starts at planeY. It must come before Fill, or it would wipe the pattern.
            std::memset(image.planeY, kGuard, static_cast<size_t>(image.totalSize));
            Fill([](int32_t x, int32_t y) { return static_cast<BYTE>((x * 7 + y * 13) & 0xFF); },
                 [](int32_t x, int32_t y) { return static_cast<BYTE>(64 + ((x * 3 + y) & 0x7F)); },
                 [](int32_t x, int32_t y) { return static_cast<BYTE>(200 - ((x + 5 * y) & 0x7F)); });
        }
        list.images[0] = &image;
        list.count = 1;
    }
    ~StylePicture() { CImageBuffer::Release(&image); }
    // A copy's list would still point at the first picture's image, and both destructors would
    // release the same planes.
    StylePicture(const StylePicture&) = delete;
    StylePicture& operator=(const StylePicture&) = delete;

    int32_t cw() const { return ChromaWidthDivisor(image.pixelType); }
    int32_t ch() const { return ChromaHeightDivisor(image.pixelType); }
    // Integer division: a stride of 325 over a width of 320 with divisor 2 gives 162 bytes per
    // chroma row for 160 samples, leaving two guard bytes.
    int32_t chromaStride() const { return image.stride / cw(); }
    int32_t chromaWidth() const { return image.width / cw(); }
    int32_t chromaHeight() const { return image.height / ch(); }
    int32_t chromaRowsAllocated() const { return image.sizeU / chromaStride(); }
    BYTE& Y(int32_t x, int32_t y) { return image.planeY[static_cast<size_t>(y) * image.stride + x]; }
    BYTE& U(int32_t cx, int32_t cy) { return image.planeU[static_cast<size_t>(cy) * chromaStride() + cx]; }
    BYTE& V(int32_t cx, int32_t cy) { return image.planeV[static_cast<size_t>(cy) * chromaStride() + cx]; }

    using Sample = std::function<BYTE(int32_t, int32_t)>;
    void Fill(const Sample& y, const Sample& u, const Sample& v) {
        for (int32_t r = 0; r < image.height; ++r) {
            for (int32_t c = 0; c < image.width; ++c) {
                Y(c, r) = y(c, r);
            }
        }
        for (int32_t r = 0; r < chromaHeight(); ++r) {
            for (int32_t c = 0; c < chromaWidth(); ++c) {
                U(c, r) = u(c, r);
                V(c, r) = v(c, r);
            }
        }
    }
    void FillFlat(BYTE y, BYTE u, BYTE v) {
        Fill([y](int32_t, int32_t) { return y; }, [u](int32_t, int32_t) { return u; },
             [v](int32_t, int32_t) { return v; });
    }
    // Every byte outside the visible samples still holds the guard.
    bool GuardsIntact() {
        for (int32_t r = 0; r < image.height; ++r) {
            for (int32_t c = image.width; c < image.stride; ++c) {
                if (Y(c, r) != kGuard) return false;
            }
        }
        const int32_t rows = chromaRowsAllocated();
        for (int32_t r = 0; r < rows; ++r) {
            // Rows below the visible chroma height are guard from column 0; visible rows are guard
            // only after their last sample.
            for (int32_t c = r < chromaHeight() ? chromaWidth() : 0; c < chromaStride(); ++c) {
                if (U(c, r) != kGuard || V(c, r) != kGuard) return false;
            }
        }
        return true;
    }

    CImageBuffer image{};
    FrameList list;
};

inline VideoFormat FormatOf(const CImageBuffer& image) {
    return VideoFormat{image.pixelType, image.width, image.height, image.stride, 30, 1, 0};
}

}  // namespace driver::effects::testing
