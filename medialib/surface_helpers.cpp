// Surface helpers: off-screen surfaces by bit depth, fitted blits, fills, depth conversion and the
// passage to and from packed DIBs.
#include "medialib/surface_helpers.h"

#include <cstring>

#include "medialib/dib_helpers.h"
#include "medialib/dib_lock.h"
#include "medialib/library_state.h"
#include "platform/win32/memory.h"

using namespace platform::ddraw;
using namespace platform::win32;

namespace medialib {

namespace {

// Creates DirectDraw surfaces and moves pictures between surfaces of different pixel formats and
// packed DIBs. Pixel work goes through SurfaceLock, which gives row addresses and unlocks at scope
// end, while the channel masks of the surface decide how 16-bit pixels are packed. BlitSurfaceFit
// and CopySurfaceConvert call each other: the first converts when formats differ, the second hands
// equal formats back for a plain blit. DIBs below 24 bits are widened before they are drawn into a
// surface. New surfaces and DIBs belong to the caller.
DDSURFACEDESC describe(IDirectDrawSurface* s) {
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    // A size of 0 marks a failed query; callers test dwSize before they use any other field.
    if (FAILED(s->GetSurfaceDesc(&d))) d.dwSize = 0;
    return d;
}

int bitsOf(const DDPIXELFORMAT& pf) {
    // Palette formats are told by their flags, so these tests come before the RGB bit count is
    // used.
    if (pf.dwFlags & DDPF_PALETTEINDEXED8) return 8;
    if (pf.dwFlags & DDPF_PALETTEINDEXED4) return 4;
    if (pf.dwFlags & DDPF_PALETTEINDEXED2) return 2;
    if (pf.dwFlags & DDPF_PALETTEINDEXED1) return 1;
    return static_cast<int>(pf.dwRGBBitCount);
}

// The bit count alone is not enough: 555 and 565 surfaces can both report 16 bits and differ only
// in their masks.
bool sameFormat(const DDPIXELFORMAT& a, const DDPIXELFORMAT& b) {
    return bitsOf(a) == bitsOf(b) && a.dwRBitMask == b.dwRBitMask && a.dwGBitMask == b.dwGBitMask &&
           a.dwBBitMask == b.dwBBitMask;
}

int maskWidth(DWORD mask) {
    // Assumes the set bits are contiguous: 0x7E0 runs from bit 5 to bit 10, so its width is 6.
    // Zero needs its own case, because both bit searches answer 0 for it and the sum would give 1.
    return mask ? HighestSetBit(mask) - LowestSetBit(mask) + 1 : 0;
}

// A locked surface, unlocked when the object goes.
class SurfaceLock {
  public:
    SurfaceLock(IDirectDrawSurface* s, DWORD flags) : s_(s) {
        desc.dwSize = sizeof desc;
        // The null rectangle locks the whole surface. Lock fills desc with the address and pitch
        // that row() needs, so row() may be called only when locked() is true.
        result = s->Lock(nullptr, &desc, flags, nullptr);
        locked_ = SUCCEEDED(result);
    }
    ~SurfaceLock() {
        // Unlocking depends on the lock having succeeded, so after a failed lock the destructor
        // does not touch the surface, which may already be released.
        if (locked_) s_->Unlock(nullptr);
    }
    bool locked() const { return locked_; }
    BYTE* row(DWORD y) const {
        // Rows are lPitch bytes apart, which can be more than width times pixel size because of
        // padding.
        return static_cast<BYTE*>(desc.lpSurface) + static_cast<size_t>(y) * desc.lPitch;
    }
    DDSURFACEDESC desc{};
    HRESULT result;

  private:
    IDirectDrawSurface* s_;
    bool locked_ = false;
};

// A system-memory surface in exactly the given pixel format.
IDirectDrawSurface* createLike(int width, int height, const DDPIXELFORMAT& pf) {
    IDirectDraw* dd = libraryState().DirectDrawObject;
    if (!dd) return nullptr;
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    d.dwWidth = static_cast<DWORD>(width);
    d.dwHeight = static_cast<DWORD>(height);
    // Copying the whole format keeps the masks too, which a bit count alone could not express.
    d.ddpfPixelFormat = pf;
    IDirectDrawSurface* s = nullptr;
    if (FAILED(dd->CreateSurface(&d, &s, nullptr))) return nullptr;
    return s;
}

uint32_t readPixel(const BYTE* p, int bytes) {
    // Starting from zero keeps the upper bytes clear when fewer than 4 are read; bytes must not
    // exceed 4. The memcpy also avoids any alignment demand on p.
    uint32_t v = 0;
    std::memcpy(&v, p, static_cast<size_t>(bytes));
    return v;
}

}  // namespace

int LowestSetBit(DWORD mask) {
    // Without this exit a zero mask would loop forever, as no bit ever reaches the tested place.
    // For 0x7E0 the answer is 5.
    if (!mask) return 0;
    int i = 0;
    while (!(mask & 1u)) mask >>= 1, ++i;
    return i;
}

int HighestSetBit(DWORD mask) {
    // Zero would never end the loop either; for 0x7E0 the answer is 10. An answer of 0 therefore
    // means bit 0 or an empty mask.
    if (!mask) return 0;
    int i = 31;
    while (!(mask & 0x80000000u)) mask <<= 1, --i;
    return i;
}

HRESULT GetDisplayBitDepth(IDirectDraw* ddraw, int* bits) {
    if (!ddraw || !bits) return E_INVALIDARG;
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    HRESULT hr = ddraw->GetDisplayMode(&d);
    // The output is written only on success, so a failed query leaves the caller's value alone.
    if (SUCCEEDED(hr)) *bits = static_cast<int>(d.ddpfPixelFormat.dwRGBBitCount);
    return hr;
}

IDirectDrawSurface* CreateOffscreenSurface(IDirectDraw* ddraw, int width, int height, int bits,
                                           int systemMemory) {
    if (!ddraw || width < 1 || height < 1 || bits < 1) return nullptr;
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    // With systemMemory at 0 no memory type is requested, and DirectDraw chooses where the surface
    // lives.
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | (systemMemory ? DDSCAPS_SYSTEMMEMORY : 0);
    d.dwWidth = static_cast<DWORD>(width);
    d.dwHeight = static_cast<DWORD>(height);
    if (!pixelFormatForBits(bits, &d.ddpfPixelFormat)) return nullptr;
    IDirectDrawSurface* s = nullptr;
    if (FAILED(ddraw->CreateSurface(&d, &s, nullptr))) return nullptr;
    return s;
}

IDirectDrawSurface* CreateSurface(int width, int height, int bits, int systemMemory) {
    IDirectDraw* dd = libraryState().DirectDrawObject;
    if (!dd) return nullptr;
    // For 15 or 16 bits the display's green mask has the last word: five bits (0x3E0) select 15,
    // six bits (0x7E0) select 16. A caller asking for 16 can thus get a 555 surface, so later code
    // must read the masks rather than trust the requested depth. If the query fails or the mask is
    // neither, the request stands.
    if (bits == 15 || bits == 16) {
        DDSURFACEDESC mode{};
        mode.dwSize = sizeof mode;
        if (SUCCEEDED(dd->GetDisplayMode(&mode))) {
            if (mode.ddpfPixelFormat.dwGBitMask == 0x3E0) bits = 15;
            if (mode.ddpfPixelFormat.dwGBitMask == 0x7E0) bits = 16;
        }
    }
    return CreateOffscreenSurface(dd, width, height, bits, systemMemory);
}

HRESULT GetSurfaceInfo(IDirectDrawSurface* surface, int* width, int* height, int* bits) {
    if (!surface) return E_INVALIDARG;
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    HRESULT hr = surface->GetSurfaceDesc(&d);
    if (FAILED(hr)) return hr;
    if (width) *width = static_cast<int>(d.dwWidth);
    if (height) *height = static_cast<int>(d.dwHeight);
    if (bits) *bits = bitsOf(d.ddpfPixelFormat);
    return S_OK;
}

// Never enlarges: a source that fits keeps its size and is only centred. Otherwise the tighter
// side sets the scale. For 640x480 into 320x200, 200*640 = 128000 is at most 320*480 = 153600, so
// the height becomes 200, the width 640*200/480 = 266, and the result is {27, 0, 293, 200}.
RECT FitRect(int sw, int sh, int dw, int dh) {
    int w = sw, h = sh;
    if (dw < sw || dh < sh) {
        // Cross-multiplying compares dh/sh with dw/sw without rounding, and 64 bits keep the
        // products from overflowing.
        if (static_cast<int64_t>(dh) * sw <= static_cast<int64_t>(dw) * sh) {
            h = dh;
            w = static_cast<int>(static_cast<int64_t>(sw) * dh / sh);
        } else {
            w = dw;
            h = static_cast<int>(static_cast<int64_t>(sh) * dw / sw);
        }
        // Integer division can reach 0 for extreme shapes: 1000x1 into 100x100 gives a height of
        // 0, raised here to 1.
        if (w < 1) w = 1;
        if (h < 1) h = 1;
    }
    const int x = (dw - w) / 2, y = (dh - h) / 2;
    return RECT{x, y, x + w, y + h};
}

HRESULT BlitSurfaceFit(IDirectDrawSurface* src, IDirectDrawSurface* dst, int stretch) {
    if (!src || !dst) return E_INVALIDARG;
    DDSURFACEDESC s = describe(src), d = describe(dst);
    if (!s.dwSize || !d.dwSize) return E_FAIL;
    IDirectDrawSurface* from = src;
    if (!sameFormat(s.ddpfPixelFormat, d.ddpfPixelFormat)) {
        // A copy in the destination's own format (bit count and masks).
        from = createLike(static_cast<int>(s.dwWidth), static_cast<int>(s.dwHeight), d.ddpfPixelFormat);
        if (!from) return E_FAIL;
        HRESULT hr = CopySurfaceConvert(src, from);
        if (FAILED(hr)) {
            from->Release();
            return hr;
        }
    }
    // The whole destination is the default target. Only a non-stretched blit between different
    // sizes narrows it, and the border around the fitted picture is then left unpainted.
    RECT target{0, 0, static_cast<LONG>(d.dwWidth), static_cast<LONG>(d.dwHeight)};
    const bool sameSize = s.dwWidth == d.dwWidth && s.dwHeight == d.dwHeight;
    if (!stretch && !sameSize)
        target = FitRect(static_cast<int>(s.dwWidth), static_cast<int>(s.dwHeight),
                         static_cast<int>(d.dwWidth), static_cast<int>(d.dwHeight));
    HRESULT hr = dst->Blt(&target, from, nullptr, 0, nullptr);
    // Only the temporary converted copy is released; src stays the caller's reference.
    if (from != src) from->Release();
    return hr;
}

HRESULT FillSurface(IDirectDrawSurface* surface, COLORREF colour, const RECT* rect) {
    if (!surface) return E_INVALIDARG;
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof pf;
    HRESULT hr = surface->GetPixelFormat(&pf);
    if (FAILED(hr)) return hr;
    // Scales an 8-bit value to the width of its mask and moves it into place. Green 255 with mask
    // 0x7E0 has width 6 and shift 2: 255 << 5 is 0x1FE0, >> 2 gives 0x7F8, and the mask trims that
    // to 0x7E0. A negative shift serves masks wider than 8 bits, and 64 bits hold the value before
    // it is moved down.
    auto channel = [](DWORD v, DWORD mask) -> DWORD {
        if (!mask) return 0;
        const int shift = 8 - maskWidth(mask);
        const uint64_t at = static_cast<uint64_t>(v) << LowestSetBit(mask);
        return static_cast<DWORD>((shift >= 0 ? at >> shift : at << -shift) & mask);
    };
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = channel(GetRValue(colour), pf.dwRBitMask) | channel(GetGValue(colour), pf.dwGBitMask) |
                     channel(GetBValue(colour), pf.dwBBitMask);
    RECT r{};
    if (rect) r = *rect;
    return surface->Blt(rect ? &r : nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
}

HRESULT CopySurfaceConvert(IDirectDrawSurface* src, IDirectDrawSurface* dst) {
    if (!src || !dst) return E_INVALIDARG;
    DDSURFACEDESC s = describe(src), d = describe(dst);
    if (!s.dwSize || !d.dwSize || s.dwWidth != d.dwWidth || s.dwHeight != d.dwHeight) return E_INVALIDARG;
    const int sb = bitsOf(s.ddpfPixelFormat), db = bitsOf(d.ddpfPixelFormat);
    // Equal formats go to a blit. This cannot recurse endlessly, since BlitSurfaceFit calls back
    // only when the formats differ.
    if (sb == db && sameFormat(s.ddpfPixelFormat, d.ddpfPixelFormat)) return BlitSurfaceFit(src, dst, 1);
    SurfaceLock in(src, 0);
    if (!in.locked()) return in.result;
    SurfaceLock out(dst, 0);
    if (!out.locked()) return out.result;
    const DDPIXELFORMAT &spf = in.desc.ddpfPixelFormat, &dpf = out.desc.ddpfPixelFormat;
    const DWORD w = s.dwWidth;
    // Bit 0x400 is the top green bit in 565 but belongs to red in 555, so it tells the two layouts
    // apart.
    const bool s565 = (spf.dwGBitMask & 0x400) != 0;
    // Shifts of each destination channel (blue, green, red) for the packing into 16 bits.
    const DWORD masks[3] = {dpf.dwBBitMask, dpf.dwGBitMask, dpf.dwRBitMask};
    int down[3], up[3];
    // For a 6-bit green at bit 5, down is 2 and up is 5: a value of 200 becomes 50, then 0x640.
    for (int c = 0; c < 3; ++c) down[c] = 8 - maskWidth(masks[c]), up[c] = LowestSetBit(masks[c]);
    const int sbytes = sb / 8, dbytes = db / 8;
    for (DWORD y = 0; y < s.dwHeight; ++y) {
        const BYTE* a = in.row(y);
        BYTE* b = out.row(y);
        if (sb == 16 && (db == 24 || db == 32)) {
            for (DWORD x = 0; x < w; ++x) {
                const uint32_t p = readPixel(a + x * 2, 2);
                BYTE* o = b + x * dbytes;
                // Each channel ends at the top of its byte with the low bits zero, so full 565
                // green 0x7E0 >> 3 gives 0xFC and full red 0xF800 >> 8 gives 0xF8. White therefore
                // comes out slightly below 255.
                o[0] = static_cast<BYTE>((p & spf.dwBBitMask) << 3);
                o[1] = static_cast<BYTE>((p & spf.dwGBitMask) >> (s565 ? 3 : 2));
                o[2] = static_cast<BYTE>((p & spf.dwRBitMask) >> (s565 ? 8 : 7));
            }
        } else if ((sb == 24 || sb == 32) && db == 16) {
            for (DWORD x = 0; x < w; ++x) {
                const BYTE* i = a + x * sbytes;
                uint32_t v = 0;
                for (int c = 0; c < 3; ++c) v |= (static_cast<uint32_t>(i[c] >> down[c]) << up[c]) & masks[c];
                const uint16_t p = static_cast<uint16_t>(v);
                std::memcpy(b + x * 2, &p, 2);
            }
        } else if ((sb == 24 && db == 32) || (sb == 32 && db == 24)) {
            // Three bytes per pixel are copied in both directions; going to 32 bits, the fourth
            // byte keeps its old content.
            for (DWORD x = 0; x < w; ++x) std::memcpy(b + x * dbytes, a + x * sbytes, 3);
        } else {
            break;  // other pairs leave the destination as it was
        }
    }
    return S_OK;
}

IDirectDrawSurface* CloneSurfaceAs(IDirectDrawSurface* src, int bits) {
    if (!src) return nullptr;
    int w = 0, h = 0;
    if (FAILED(GetSurfaceInfo(src, &w, &h, nullptr))) return nullptr;
    // The copy is made in system memory, and for 15 or 16 bits its layout follows the display as
    // CreateSurface decides.
    IDirectDrawSurface* copy = CreateSurface(w, h, bits, 1);
    if (!copy) return nullptr;
    if (FAILED(CopySurfaceConvert(src, copy))) {
        copy->Release();
        return nullptr;
    }
    return copy;
}

HGLOBAL SurfaceToDib(IDirectDrawSurface* surface) {
    if (!surface) return nullptr;
    SurfaceLock in(surface, DDLOCK_READONLY | DDLOCK_WAIT);
    if (!in.locked()) return nullptr;
    const DDPIXELFORMAT& pf = in.desc.ddpfPixelFormat;
    const int bits = bitsOf(pf);
    const int w = static_cast<int>(in.desc.dwWidth), h = static_cast<int>(in.desc.dwHeight);
    HGLOBAL dib = DibCreate(w, h, 0, bits == 8);
    if (!dib) return nullptr;
    LockedDib out(dib);
    const DWORD masks[3] = {pf.dwBBitMask, pf.dwGBitMask, pf.dwRBitMask};
    int shift[3], scale[3];
    // The scale is for 16-bit pixels: a 5-bit 31 times 8 gives 248, and a 6-bit 63 times 4 gives
    // 252.
    for (int c = 0; c < 3; ++c)
        shift[c] = LowestSetBit(masks[c]), scale[c] = maskWidth(masks[c]) == 5 ? 8 : 4;
    const int bytes = bits / 8;
    for (int y = 0; y < h; ++y) {
        const BYTE* a = in.row(static_cast<DWORD>(y));
        BYTE* o = out.row(y);  // the surface's top row is the picture's top row
        switch (bits) {
            case 8:
                std::memcpy(o, a, static_cast<size_t>(w));
                break;
            case 24:
                std::memcpy(o, a, static_cast<size_t>(w) * 3);
                break;
            case 16:
                for (int x = 0; x < w; ++x) {
                    const uint32_t p = readPixel(a + x * 2, 2);
                    for (int c = 0; c < 3; ++c)
                        o[x * 3 + c] = static_cast<BYTE>(((p & masks[c]) >> shift[c]) * scale[c]);
                }
                break;
            case 32:
                for (int x = 0; x < w; ++x) {
                    const uint32_t p = readPixel(a + x * bytes, bytes);
                    // Shifting by mask yields blue, green, red order whatever order the surface
                    // uses; the cast keeps the low 8 bits.
                    for (int c = 0; c < 3; ++c) o[x * 3 + c] = static_cast<BYTE>((p & masks[c]) >> shift[c]);
                }
                break;
            default:
                break;  // the picture stays black
        }
    }
    return dib;
}

namespace {

// Every pixel of `v` into the locked surface `out` of its size.
void drawDib(const platform::qwikit::DibView* v, const SurfaceLock& out) {
    // The loops follow the DIB's size, so the surface must be at least as large, and the DIB must
    // have 24 or 32 bits because three bytes are read per pixel.
    const int inBytes = v->bitCount() / 8;
    const bool g555 = out.desc.ddpfPixelFormat.dwGBitMask == 0x3E0;
    const int outBits = bitsOf(out.desc.ddpfPixelFormat);
    for (int y = 0; y < v->height(); ++y) {
        const BYTE* a = v->row(y);
        BYTE* o = out.row(static_cast<DWORD>(y));
        if (inBytes == 3 && outBits == 24) {
            // The same layout: the row as it is.
            std::memcpy(o, a, static_cast<size_t>(v->width()) * 3);
            continue;
        }
        for (int x = 0; x < v->width(); ++x) {
            const BYTE* p = a + x * inBytes;
            if (outBits == 32) {
                o[x * 4] = p[0], o[x * 4 + 1] = p[1], o[x * 4 + 2] = p[2], o[x * 4 + 3] = 0;
            } else if (outBits == 24) {
                std::memcpy(o + x * 3, p, 3);
            } else {
                // Red 255, green 128, blue 0 packs to 0xFC00 in 565 and to 0x7E00 in 555.
                const uint16_t px =
                    g555 ? static_cast<uint16_t>(((p[2] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[0] >> 3))
                         : static_cast<uint16_t>(((p[2] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[0] >> 3));
                std::memcpy(o + x * 2, &px, 2);
            }
        }
    }
}

// The DIB widened to true colour when it has fewer bits (null: use it as it is); false on failure.
bool widen(HGLOBAL dib, HGLOBAL* wide) {
    *wide = nullptr;
    LockedDib probe(dib);
    if (!probe.view()) return false;
    // A non-null result is a new DIB that the caller must free; the original is never freed here.
    if (probe.view()->bitCount() < 24) {
        *wide = DibConvertToTrueColor(dib);
        if (!*wide) return false;
    }
    return true;
}

}  // namespace

IDirectDrawSurface* DibToSurface(HGLOBAL dib, int bits) {
    if (!dib || (bits != 15 && bits != 16 && bits != 24 && bits != 32)) return nullptr;
    HGLOBAL wide = nullptr;
    if (!widen(dib, &wide)) return nullptr;
    IDirectDrawSurface* surface = nullptr;
    {
        // The inner block ends the view and the surface lock before the widened DIB is freed
        // below.
        LockedDib in(wide ? wide : dib);
        const platform::qwikit::DibView* v = in.view();
        if (v) surface = CreateSurface(v->width(), v->height(), bits, 1);
        if (surface) {
            SurfaceLock out(surface, DDLOCK_WAIT);
            if (!out.locked()) {
                // The failed lock left nothing to unlock, so releasing before `out` is destroyed
                // is fine.
                surface->Release();
                surface = nullptr;
            } else {
                drawDib(v, out);
            }
        }
    }
    if (wide) GlobalFree(wide);
    return surface;
}

HRESULT DibIntoSurface(HGLOBAL dib, IDirectDrawSurface* surface) {
    if (!dib || !surface) return E_INVALIDARG;
    int w = 0, h = 0, bits = 0;
    if (FAILED(GetSurfaceInfo(surface, &w, &h, &bits)) ||
        (bits != 15 && bits != 16 && bits != 24 && bits != 32))
        return E_INVALIDARG;
    HGLOBAL wide = nullptr;
    if (!widen(dib, &wide)) return E_INVALIDARG;
    // This value stands when the DIB has no view or its size differs from the surface; no scaling
    // is done. A failed lock replaces it with its own code.
    HRESULT hr = E_INVALIDARG;
    {
        LockedDib in(wide ? wide : dib);
        const platform::qwikit::DibView* v = in.view();
        if (v && v->width() == w && v->height() == h) {
            SurfaceLock out(surface, DDLOCK_WAIT);
            hr = out.result;
            if (out.locked()) {
                drawDib(v, out);
                hr = S_OK;
            }
        }
    }
    if (wide) GlobalFree(wide);
    return hr;
}

}  // namespace medialib
