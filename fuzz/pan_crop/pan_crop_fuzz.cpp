// Fuzz target: the pan/crop renderer on hostile 60-byte blocks. The input gives the block (rectangles
// mostly near the picture, now and then zero, negative, inverted or any 32-bit values; angles mostly
// small, now and then any; any easing bytes), the picture (up to 96 x 96 at 16, 24 or 32 bits), the
// target size, the total and up to four elapsed times. The picture must stay unchanged, a 32-bit output
// keeps its fourth bytes 0, and a step with a picture and a target succeeds unless its turning window is
// wider or taller than a surface can be.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "platform/ddraw/ddraw.h"
#include "slideshow/effects/effect_desc.h"
#include "slideshow/effects/pancrop/pan_crop.h"
#include "slideshow/effects/surface_helpers.h"

using namespace platform::ddraw;
using namespace slidora;

namespace {

constexpr const char* kName = "pan_crop";

std::vector<uint8_t> pixelsOf(IDirectDrawSurface* s) {
    DWORD w = 0, h = 0, bits = 0;
    GetSurfaceInfo(s, &w, &h, &bits);
    DDSURFACEDESC d;
    std::vector<uint8_t> out;
    if (!LockSurface(s, &d)) return out;
    const size_t row = static_cast<size_t>(w) * bits / 8;
    for (DWORD y = 0; y < h; ++y) {
        const auto* p = static_cast<const uint8_t*>(d.lpSurface) + static_cast<ptrdiff_t>(y) * d.lPitch;
        out.insert(out.end(), p, p + row);
    }
    UnlockSurface(s);
    return out;
}

// A rectangle: mostly about the picture, sometimes any values.
RECT rectangle(fuzz::Bytes& in, int width, int height) {
    const uint8_t k = in.u8();
    if (k < 24) return RECT{in.i32(), in.i32(), in.i32(), in.i32()};
    const LONG l = in.small(static_cast<int8_t>(in.u8()) % (width + 1));
    const LONG t = in.small(static_cast<int8_t>(in.u8()) % (height + 1));
    // Sums wrap as the 32-bit fields would.
    auto add = [](LONG a, int32_t d) {
        return static_cast<LONG>(static_cast<uint32_t>(a) + static_cast<uint32_t>(d));
    };
    const LONG r = k < 48 ? add(l, -(in.u8() % 8)) : add(l, in.small(width / 2 + 1));
    const LONG b = k < 48 ? add(t, -(in.u8() % 8)) : add(t, in.small(height / 2 + 1));
    return RECT{l, t, r, b};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        IDirectDraw* dd = nullptr;
        if (DirectDrawCreate(nullptr, &dd, nullptr) != DD_OK ||
            dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL) != DD_OK)
            return false;
        SetEffectDirectDraw(dd);
        return true;
    }();
    if (!ready || size < 4) return 0;
    fuzz::Bytes in(data, size);

    const uint8_t shape = in.u8();
    const int width = in.u8() % 96 + 1, height = in.u8() % 96 + 1;
    const int bits = shape & 1 ? 32 : shape & 2 ? 16 : 24;
    SLIDESHOW::PanCropParams block{};
    if (shape & 4) {
        in.take(&block, sizeof block);  // all 60 bytes as they come
    } else {
        block.rtBegin = rectangle(in, width, height);
        block.rtEnd = rectangle(in, width, height);
        block.lBeginAngle = in.small(0);
        block.lEndAngle = in.small(static_cast<int8_t>(in.u8()) * 10);
        block.bSlowIn = in.u8();
        block.bSlowOut = in.u8();
    }
    // Turning windows over 2^20 pixels cost a work surface of that size per step; the renderer's own
    // limit (2^26) is a test's business.
    auto area = [](const RECT& r) {
        return std::max(0.0, double(r.right) - r.left) * std::max(0.0, double(r.bottom) - r.top);
    };
    if ((block.lBeginAngle || block.lEndAngle) &&
        (area(block.rtBegin) > (1 << 20) || area(block.rtEnd) > (1 << 20)))
        return 0;
    tag_EffectRunDesc desc{};
    const char16_t name[] = u"PCPanCrop";
    std::memcpy(desc.effect.szName, name, sizeof name);
    desc.effect.type = LUMEFFECT::kPanCrop;
    desc.effect.pParam = shape & 8 ? nullptr : &block;
    const int targetWidth = in.u8() % 97, targetHeight = in.u8() % 97;
    desc.rcTarget = {0, 0, targetWidth, targetHeight};
    desc.dwTotal = shape & 16 ? in.u32() : in.u16() % 3000;
    desc.crFill = in.u32() & 0xFFFFFF;

    IDirectDrawSurface* first = nullptr;
    if (!CreateOffscreenSurface(&first, static_cast<DWORD>(width), static_cast<DWORD>(height),
                                static_cast<DWORD>(bits)))
        return 0;
    DDSURFACEDESC d;
    if (LockSurface(first, &d)) {
        const int bpp = bits / 8;
        for (int y = 0; y < height; ++y) {
            auto* p = static_cast<uint8_t*>(d.lpSurface) + static_cast<ptrdiff_t>(y) * d.lPitch;
            in.take(p, static_cast<size_t>(width) * bpp);
            if (bpp == 4)
                for (int x = 0; x < width; ++x) p[4 * x + 3] = 0;
        }
        UnlockSurface(first);
    }
    const std::vector<uint8_t> f = pixelsOf(first);
    // Turning windows take a work surface, which the engine makes up to 16384 pixels a side only.
    auto fits = [](const RECT& r) {
        return int64_t{r.right} - r.left <= 16384 && int64_t{r.bottom} - r.top <= 16384;
    };
    const bool turning = block.lBeginAngle || block.lEndAngle;
    const bool mustDraw = targetWidth > 0 && targetHeight > 0 &&
                          (!turning || !desc.effect.pParam || (fits(block.rtBegin) && fits(block.rtEnd)));
    IDirectDrawSurface* output = nullptr;
    const int steps = shape >> 5 & 3;
    for (int i = 0; i <= steps; ++i) {
        const uint32_t e = in.u32();
        const DWORD elapsed =
            shape & 128 ? e : static_cast<DWORD>(desc.dwTotal ? e % (uint64_t{desc.dwTotal} + 2) : e & 3);
        const bool ok = RenderPanCrop(desc, first, nullptr, &output, elapsed);
        if (!ok && mustDraw) fuzz::Fail(kName, "a step failed");
    }
    if (pixelsOf(first) != f) fuzz::Fail(kName, "the picture changed");
    DWORD outBits = 0;
    GetSurfaceBitCount(output, &outBits);
    if (output && outBits == 32) {
        const std::vector<uint8_t> o = pixelsOf(output);
        for (size_t i = 3; i < o.size(); i += 4)
            if (o[i] != 0) fuzz::Fail(kName, "a fourth byte was written");
    }
    ReleaseSurface(&output);
    ReleaseSurface(&first);
    return 0;
}
