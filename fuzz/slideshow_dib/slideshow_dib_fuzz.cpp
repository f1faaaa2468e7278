// Fuzz target: the slide-show picture tools on packed DIBs with hostile headers, colour counts and block
// sizes. Eleven leading bytes choose an angle (-720..720), a size, brightness, contrast, tone and a crop;
// the rest is the DIB's global block. A DIB that fails the checks must give null from every conversion
// and leave its block as it was.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "platform/ddraw/ddraw.h"
#include "platform/win32/memory.h"
#include "slideshow/effects/adjust.h"
#include "slideshow/effects/dib.h"
#include "slideshow/effects/dib_convert.h"
#include "slideshow/effects/resample.h"
#include "slideshow/effects/rotate.h"
#include "slideshow/effects/surface_helpers.h"

using namespace platform::ddraw;
using namespace platform::win32;
using namespace slidora;

namespace {

// The entry point turns one block of bytes into a global memory handle and passes that same handle
// to each conversion in turn, so a tool that wrote to it would affect the later ones. CheckDib's
// verdict on the raw bytes decides whether results are allowed at all. Surfaces that come out go
// through surfaceRound, which rotates, resizes and converts them back to DIBs. Results are
// released at the end, and the shared input block goes last.
constexpr const char* kName = "slideshow_dib";

void freeBlock(HGLOBAL h) {
    if (h) GlobalFree(h);
}

std::vector<uint8_t> bytesOf(HGLOBAL h) {
    const auto* p = static_cast<const uint8_t*>(GlobalLock(h));
    std::vector<uint8_t> v(p, p + GlobalSize(h));
    GlobalUnlock(h);
    return v;
}

// The block is movable, so its bytes are reachable only between GlobalLock and GlobalUnlock. The
// caller owns the returned handle, which is null when allocation fails.
HGLOBAL duplicate(const std::vector<uint8_t>& bytes) {
    HGLOBAL h = GlobalAlloc(GHND, bytes.size());
    if (h && !bytes.empty()) {
        std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
        GlobalUnlock(h);
    }
    return h;
}

// Borrows `s`, which the caller still releases; everything created here is released here.
void surfaceRound(IDirectDrawSurface* s, int angle, int width, int height) {
    if (!s) return;
    freeBlock(SurfaceToDib(s));
    IDirectDrawSurface* r = RotatePicture(s, angle, 0x00123456);
    freeBlock(SurfaceToDib(r));
    ReleaseSurface(&r);
    DWORD w = 0, h = 0, bits = 0;
    GetSurfaceInfo(s, &w, &h, &bits);
    IDirectDrawSurface* d = nullptr;
    if (CreateOffscreenSurface(&d, static_cast<DWORD>(width), static_cast<DWORD>(height), bits)) {
        // The left half plus one column stays inside a non-empty source: width 7 gives 4 columns,
        // width 1 gives 1.
        const RECT part{0, 0, static_cast<LONG>(w / 2 + 1), static_cast<LONG>(h)};
        ResizeSurface(s, &part, d, nullptr);
        ResizeSurface(s, nullptr, d, nullptr);
        ReleaseSurface(&d);
    }
    // The conversion takes a single width and height, so the 16-bit target is made as large as the
    // source.
    if (bits == 24 && CreateOffscreenSurface(&d, w, h, 16)) {
        ConvertSurfaceFrom24Bit(s, static_cast<int>(w), static_cast<int>(h), d);
        freeBlock(SurfaceToDib(d));
        ReleaseSurface(&d);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Runs once per process; if DirectDraw can't be set up, every input returns early.
    static const bool ready = [] {
        IDirectDraw* dd = nullptr;
        if (DirectDrawCreate(nullptr, &dd, nullptr) != DD_OK ||
            dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL) != DD_OK)
            return false;
        SetEffectDirectDraw(dd);
        return true;
    }();
    if (!ready || size < 11) return 0;
    fuzz::Bytes in(data, 11);
    // The remainder keeps its sign: 1000 becomes 279 and -1000 becomes -279.
    const int angle = static_cast<int16_t>(in.u16()) % 721;
    const int width = in.u8() % 64, height = in.u8() % 64;
    const short brightness = static_cast<int8_t>(in.u8()), contrast = static_cast<int8_t>(in.u8());
    const short tone = static_cast<int8_t>(in.u8());
    RECT crop{static_cast<int8_t>(in.u8()), static_cast<int8_t>(in.u8()), static_cast<int8_t>(in.u8()),
              static_cast<int8_t>(in.u8())};
    const std::vector<uint8_t> block(data + 11, data + size);
    HGLOBAL dib = duplicate(block);
    if (!dib) return 0;
    const bool valid = static_cast<bool>(CheckDib(block.data(), block.size()));

    HGLOBAL wide = ConvertDibTo24Bit(dib);
    IDirectDrawSurface* s24 = DibToSurface(dib, 24);
    IDirectDrawSurface* s32 = DibToSurface(dib, 32);
    HGLOBAL resized = ResizeDib(dib, width, height);
    HGLOBAL toned = ApplyColorTone(dib, tone);
    HGLOBAL levels = ApplyBrightnessContrast(dib, 1 + (tone & 3), brightness, contrast);
    // The call may hand back its input handle. Dropping that alias keeps the block from being
    // freed twice below and from counting as a new picture.
    if (levels == dib) levels = nullptr;
    // Only one direction is checked: a valid DIB may still give null.
    if (!valid) {
        if (wide || s24 || s32 || resized || toned || levels) fuzz::Fail(kName, "a bad DIB gave a picture");
        if (bytesOf(dib) != block) fuzz::Fail(kName, "a bad DIB was written to");
    }
    if (DibToSurface(dib, 16)) fuzz::Fail(kName, "a 16-bit surface from DibToSurface");
    // Adding one turns 0..63 into 1..64, so target surfaces are never empty, while ResizeDib above
    // does get zero sizes.
    surfaceRound(s24, angle, width + 1, height + 1);
    surfaceRound(s32, -angle, height + 1, width + 1);
    for (HGLOBAL h : {wide, resized, toned, levels}) freeBlock(h);
    ReleaseSurface(&s24);
    ReleaseSurface(&s32);
    // AdjustPictureDib takes its picture over: it gets a copy.
    freeBlock(AdjustPictureDib(duplicate(block), brightness, contrast, tone, crop));
    freeBlock(dib);
    return 0;
}
