// DIB and surface conversions (own paths, and the hand-over to Spectrel when it is bound).
#include "slideshow/effects/dib_convert.h"

#include <algorithm>
#include <cstring>

#include "app/shell/util/packed_picture.h"
#include "platform/win32/memory.h"
#include "slideshow/effects/dib.h"
#include "slideshow/effects/spectrel.h"
#include "slideshow/effects/surface_helpers.h"

using namespace platform::ddraw;

namespace slidora {

namespace {

// A temporary DIB freed when it goes.
struct OwnedDib {
    // Null means nothing to free, so a function can declare this before it knows whether a
    // temporary is needed.
    HGLOBAL handle = nullptr;
    ~OwnedDib() {
        if (handle) FreeGlobal(handle);
    }
};

// Bits of a DIB without opening it for writing (null: not a DIB).
int dibBits(HGLOBAL dib) {
    LockedBlock block(dib);
    auto layout = block.dib();
    return layout ? layout->bits : 0;
}

// 16-bit channel through its mask, spread to 8 bits.
BYTE channel16(DWORD pixel, DWORD mask) {
    if (!mask) return 0;
    // The field is aligned to the top of the byte and the low bits stay 0: mask 0x7C00 is 5 bits
    // wide, so a full 31 becomes 31 << 3 = 248.
    const int low = LowestSetBit(mask), width = HighestSetBit(mask) - low + 1;
    const DWORD v = (pixel & mask) >> low;
    return static_cast<BYTE>(width <= 8 ? v << (8 - width) : v >> (width - 8));
}

// The caller owns the surface returned. The call is passed no width or height, so the surface's
// own size sets the result's: DibToSurface gives the picture's size, DibToSurfaceAccelerated the
// size its caller asks for.
IDirectDrawSurface* viaSpectrel(CSpectrelDll* spectrel, HGLOBAL dib, DWORD width, DWORD height, int depth) {
    IDirectDrawSurface* surface = nullptr;
    if (!CreateOffscreenSurface(&surface, width, height, static_cast<DWORD>(depth))) return nullptr;
    spectrel->pResizeMap(surface, kSpectrelSurface, 0, nullptr, dib, kSpectrelDib, 0, nullptr, 3);
    return surface;
}

}  // namespace

IDirectDrawSurface* DibToSurface(HGLOBAL dib, int depth) {
    if (depth != 24 && depth != 32) return nullptr;
    const int bits = dibBits(dib);
    if (!bits) return nullptr;
    // Declared before the lock below, so on return the block is unlocked first and freed
    // afterwards.
    OwnedDib widened;
    if (bits < 24) {
        // A picture that cannot be widened cannot be copied as 24-bit pixels: null on both paths.
        widened.handle = ConvertDibTo24Bit(dib);
        if (!widened.handle) return nullptr;
    }
    // From here on the DIB is 24 or 32 bits, either the caller's own or the widened copy, and the
    // layout must be read anew because offsets and stride differ.
    HGLOBAL work = widened.handle ? widened.handle : dib;
    LockedBlock block(work);
    auto layout = block.dib();
    if (!layout) return nullptr;
    if (CSpectrelDll* spectrel = SpectrelInstance())
        return viaSpectrel(spectrel, work, static_cast<DWORD>(layout->width),
                           static_cast<DWORD>(layout->height), depth);

    IDirectDrawSurface* surface = nullptr;
    if (!CreateOffscreenSurface(&surface, static_cast<DWORD>(layout->width),
                                static_cast<DWORD>(layout->height), static_cast<DWORD>(depth)))
        return nullptr;
    DDSURFACEDESC desc;
    if (!LockSurface(surface, &desc)) {
        // The surface was created here, so a failed lock has to release it before returning null.
        ReleaseSurface(&surface);
        return nullptr;
    }
    const size_t in = static_cast<size_t>(layout->bits / 8), out = static_cast<size_t>(depth / 8);
    const BYTE* pixels = block.bytes() + layout->pixelOffset;
    for (int y = 0; y < layout->height; ++y) {
        // DIB rows are stored bottom up and surface rows top down: with 4 rows, surface row 0
        // reads stored row 3.
        const BYTE* s = pixels + static_cast<size_t>(layout->height - 1 - y) * layout->stride;
        BYTE* d = static_cast<BYTE*>(desc.lpSurface) + static_cast<size_t>(y) * desc.lPitch;
        if (in == 3 && out == 3) {
            // Copies the pixels alone, not the row padding, since stride and pitch may differ.
            std::memcpy(d, s, static_cast<size_t>(layout->width) * 3);
            continue;
        }
        // 24 to 32 bits gets a zero fourth byte; a 32-bit DIB gives its three colour bytes.
        for (int x = 0; x < layout->width; ++x, s += in, d += out) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            if (out == 4) d[3] = 0;
        }
    }
    UnlockSurface(surface);
    return surface;
}

IDirectDrawSurface* DibToSurfaceAccelerated(HGLOBAL dib, int width, int height, int depth) {
    CSpectrelDll* spectrel = SpectrelInstance();
    // There is no own path for resizing, so without Spectrel the result is null.
    if (!spectrel || (depth != 24 && depth != 32) || width <= 0 || height <= 0) return nullptr;
    const int bits = dibBits(dib);
    if (!bits) return nullptr;
    OwnedDib widened;
    // Only DIBs below 16 bits are widened here; a 16-bit one is handed over as it is, whereas
    // DibToSurface widens it too.
    if (bits < 16) {
        widened.handle = ConvertDibTo24Bit(dib);
        if (!widened.handle) return nullptr;
    }
    return viaSpectrel(spectrel, widened.handle ? widened.handle : dib, static_cast<DWORD>(width),
                       static_cast<DWORD>(height), depth);
}

// Returns a new block that the caller must free, or null for a bad DIB, a DIB already at 24 or 32
// bits, or failed memory. The rows stay bottom up, so input and output advance together without a
// flip.
HGLOBAL ConvertDibTo24Bit(HGLOBAL dib) {
    if (!dib) return nullptr;
    LockedBlock source(dib);
    auto layout = source.dib();
    if (!layout) return nullptr;
    BITMAPINFOHEADER* header = source.header();
    // Writes the implied colour count into the caller's own block, where it stays after the call.
    // The layout was computed before and already counts the full table.
    if (header->biClrUsed == 0 && layout->bits <= 8) header->biClrUsed = 1u << layout->bits;
    if (layout->bits != 1 && layout->bits != 4 && layout->bits != 8 && layout->bits != 16) return nullptr;

    const size_t outStride = (static_cast<size_t>(layout->width) * 3 + 3) & ~size_t{3};
    // Covers the 40 header bytes and all rows. The product is formed in 64 bits so that AllocBlock
    // can refuse an oversized one.
    HGLOBAL result = AllocBlock(static_cast<uint64_t>(outStride) * layout->height + 50);
    if (!result) return nullptr;
    LockedBlock target(result);
    // Width, height and the remaining fields carry over; the lines below replace those that
    // describe depth, compression, table and size.
    std::memcpy(target.bytes(), header, 40);
    BITMAPINFOHEADER* out = target.header();
    out->biBitCount = 24;
    out->biCompression = platform::gdi::BI_RGB;
    out->biClrUsed = 0;
    out->biSizeImage = static_cast<DWORD>(outStride * layout->height);

    // Zeroed so that an index past a short table gives black: a 4-bit DIB with 2 entries can still
    // hold index 9.
    BYTE blue[256] = {}, green[256] = {}, red[256] = {};
    const BYTE* table = source.bytes() + layout->tableOffset;
    for (int i = 0; i < std::min(layout->colours, 256); ++i) {
        blue[i] = table[4 * i];
        green[i] = table[4 * i + 1];
        red[i] = table[4 * i + 2];
    }
    const BYTE* s = source.bytes() + layout->pixelOffset;
    // With biClrUsed at 0 the pixels follow the header directly. Row padding is never written and
    // keeps the zeros of the new block.
    BYTE* d = target.bytes() + 40;
    const int bits = layout->bits;
    for (int y = 0; y < layout->height; ++y, s += layout->stride, d += outStride) {
        BYTE* o = d;
        for (int x = 0; x < layout->width; ++x, o += 3) {
            int index = 0;
            if (bits == 16) {
                const DWORD p = s[2 * x] | (static_cast<DWORD>(s[2 * x + 1]) << 8);
                // Output bytes run blue, green, red while the masks are stored red, green, blue,
                // hence the reversed index.
                o[0] = channel16(p, layout->masks[2]);
                o[1] = channel16(p, layout->masks[1]);
                o[2] = channel16(p, layout->masks[0]);
                continue;
            }
            if (bits == 8)
                index = s[x];
            else if (bits == 4)
                index = (x & 1) ? s[x >> 1] & 0x0F : s[x >> 1] >> 4;
            else
                index = (s[x >> 3] >> (7 - (x & 7))) & 1;
            // The leftmost pixel sits in the highest bits: at 4 bits pixel 0 is the upper half of
            // byte 0, and at 1 bit pixel 10 is bit 5 of byte 1.
            o[0] = blue[index];
            o[1] = green[index];
            o[2] = red[index];
        }
    }
    return result;
}

// Copies the overlapping top-left area into a 16-bit or 32-bit surface without scaling. A zero or
// negative size copies nothing and still returns true if the depths fit.
bool ConvertSurfaceFrom24Bit(IDirectDrawSurface* source, int width, int height,
                             IDirectDrawSurface* destination) {
    if (!source || !destination) return false;
    DWORD sw = 0, sh = 0, sbits = 0, dw = 0, dh = 0, dbits = 0;
    GetSurfaceInfo(source, &sw, &sh, &sbits);
    GetSurfaceInfo(destination, &dw, &dh, &dbits);
    if (sbits != 24) return false;
    // Never past either surface, whatever size the caller names.
    const int w = std::min<int64_t>({width, sw, dw}), h = std::min<int64_t>({height, sh, dh});
    DDSURFACEDESC s, d;
    if (!LockSurface(source, &s)) return false;
    if (!LockSurface(destination, &d)) {
        // The source is already locked at this point and has to be released on this way out.
        UnlockSurface(source);
        return false;
    }
    const DWORD depth = d.ddpfPixelFormat.dwRGBBitCount;
    // Tells the two 16-bit layouts apart by the green mask: 0x3E0 is 5 bits, 0x7E0 is 6.
    const bool rgb555 = d.ddpfPixelFormat.dwGBitMask <= 0x3E0;
    // For another depth the loop is skipped, yet both surfaces still pass through the unlocks
    // below.
    const bool ok = depth == 16 || depth == 32;
    for (int y = 0; ok && y < h; ++y) {
        const BYTE* in = static_cast<const BYTE*>(s.lpSurface) + static_cast<size_t>(y) * s.lPitch;
        BYTE* out = static_cast<BYTE*>(d.lpSurface) + static_cast<size_t>(y) * d.lPitch;
        for (int x = 0; x < w; ++x, in += 3) {
            const unsigned b = in[0], g = in[1], r = in[2];
            if (depth == 32) {
                // The destination's fourth byte is left as it was.
                out[4 * x] = static_cast<BYTE>(b);
                out[4 * x + 1] = static_cast<BYTE>(g);
                out[4 * x + 2] = static_cast<BYTE>(r);
                continue;
            }
            // Low bits are dropped, not rounded. Red 255, green 128, blue 0 gives 0x7C00 + 0x200 =
            // 0x7E00 in 5-5-5 and 0xF800 + 0x400 = 0xFC00 in 5-6-5.
            const unsigned p = rgb555 ? (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3)
                                      : (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
            out[2 * x] = static_cast<BYTE>(p);
            out[2 * x + 1] = static_cast<BYTE>(p >> 8);
        }
    }
    UnlockSurface(destination);
    UnlockSurface(source);
    return ok;
}

// The caller owns the returned block. 8-bit index bytes and 24-bit pixels are copied row by row;
// 16 and 32 bits are taken apart through the surface's masks into three bytes a pixel.
HGLOBAL SurfaceToDib(IDirectDrawSurface* surface) {
    if (!surface) return nullptr;
    DWORD width = 0, height = 0, depth = 0;
    GetSurfaceInfo(surface, &width, &height, &depth);
    DDPIXELFORMAT format{};
    format.dwSize = sizeof(format);
    if (surface->GetPixelFormat(&format) != DD_OK) return nullptr;
    // The pixel format's depth replaces the one from GetSurfaceInfo, so the depth and the masks
    // used below come from the same source.
    depth = format.dwRGBBitCount;
    if (depth != 8 && depth != 16 && depth != 24 && depth != 32) return nullptr;
    HGLOBAL dib =
        hubvane::DibCreate(static_cast<int>(width), static_cast<int>(height), 0, depth == 8 ? 1 : 0);
    if (!dib) return nullptr;
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof(desc);
    if (surface->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_READONLY, nullptr) != DD_OK) {
        // No layout has been handed out yet, so the new DIB can be freed directly.
        FreeGlobal(dib);
        return nullptr;
    }
    {
        LockedBlock block(dib);
        auto layout = block.dib();
        const DWORD masks[3] = {format.dwRBitMask, format.dwGBitMask, format.dwBBitMask};
        int shift[3], scale[3];
        for (int c = 0; c < 3; ++c) {
            shift[c] = LowestSetBit(masks[c]);
            // A difference of 4 means a 5-bit channel, multiplied by 8; otherwise the factor is 4.
            // In 5-6-5 red 31 becomes 248 and green 63 becomes 252. At 32 bits the factor is not
            // applied.
            scale[c] = HighestSetBit(masks[c]) - shift[c] == 4 ? 8 : 4;
        }
        for (int y = 0; layout && y < layout->height; ++y) {
            const BYTE* in = static_cast<const BYTE*>(desc.lpSurface) + static_cast<size_t>(y) * desc.lPitch;
            // Surface row 0 goes to the last stored row, as a DIB is kept bottom up.
            BYTE* out = block.bytes() + layout->pixelOffset +
                        static_cast<size_t>(layout->height - 1 - y) * layout->stride;
            if (depth == 8 || depth == 24) {
                std::memcpy(out, in, static_cast<size_t>(layout->width) * (depth / 8));
                continue;
            }
            for (int x = 0; x < layout->width; ++x, out += 3) {
                DWORD p;
                if (depth == 16)
                    p = in[2 * x] | (static_cast<DWORD>(in[2 * x + 1]) << 8);
                else
                    std::memcpy(&p, in + 4 * x, 4);
                for (int c = 0; c < 3; ++c) {
                    DWORD v = (p & masks[c]) >> shift[c];
                    if (depth == 16) v *= static_cast<DWORD>(scale[c]);
                    // Channel 0 is red and belongs in the third byte, so the order is reversed to
                    // blue, green, red.
                    out[2 - c] = static_cast<BYTE>(v);
                }
            }
        }
    }
    surface->Unlock(nullptr);
    return dib;
}

}  // namespace slidora
