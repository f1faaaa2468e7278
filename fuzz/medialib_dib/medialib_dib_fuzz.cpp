// Fuzz target: the media library's DIB and surface helpers on packed DIBs with hostile headers. The first
// four bytes choose a crop rectangle and a paste position; the rest is the DIB's global block.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "medialib/dib_helpers.h"
#include "medialib/kinetra.h"
#include "medialib/surface_helpers.h"
#include "platform/qwikit/dib.h"
#include "platform/win32/memory.h"

using namespace medialib;
using namespace platform::win32;

namespace {

void freeBlock(HGLOBAL h) {
    if (h) GlobalFree(h);
}

void release(IDirectDrawSurface* s) {
    if (s) s->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        platform::qwikit::SetPixelLimit(1 << 16);  // hostile sizes are refused cheaply
        return KtrInitialize(nullptr) == 1;
    }();
    if (!ready || size < 4) return 0;
    const int8_t* p = reinterpret_cast<const int8_t*>(data);
    HGLOBAL dib = GlobalAlloc(GHND, size - 4);
    if (!dib) return 0;
    if (size > 4) {
        std::memcpy(GlobalLock(dib), data + 4, size - 4);
        GlobalUnlock(dib);
    }
    WORD w = 0, h = 0;
    DibGetSize(dib, &w, &h);
    DibGetPaletteColor(dib, p[0]);
    RECT r{p[0], p[1], p[0] + p[2], p[1] + p[3]};
    freeBlock(DibCrop(dib, &r));
    freeBlock(DibConvertToTrueColor(dib));
    freeBlock(DibTo216Colors(dib));
    HGLOBAL canvas = DibCreate(40, 30, 0x123456, p[2] & 1);
    DibPaste(canvas, dib, p[0], p[1]);
    DibPaste(dib, canvas, 0, 0);
    freeBlock(canvas);
    for (int bits : {15, 16, 24, 32}) {
        IDirectDrawSurface* s = DibToSurface(dib, bits);
        freeBlock(SurfaceToDib(s));
        release(s);
    }
    freeBlock(dib);
    return 0;
}
