// Spectrel: resizing between surfaces and raw frame buffers over libswscale, and two blend kernels.
#include "medialib/resizer/resizer.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include "platform/ddraw/ddraw.h"

using namespace platform::ddraw;

namespace {

// One picture of a call: its pixels (top-down) and, for a surface, the lock to undo.
class Picture {
  public:
    // Leaves bits null for a null object, an unknown kind, a failed lock or an unsupported layout;
    // callers test valid() instead of an error code.
    Picture(void* object, DWORD kind) {
        if (!object) return;
        if (kind == kSpectrelFrame) {
            const auto* f = static_cast<const SpectrelFrame*>(object);
            set(f->bits, f->width, f->height, f->pitch, f->bitCount);
        } else if (kind == kSpectrelSurface) {
            auto* s = static_cast<IDirectDrawSurface*>(object);
            DDSURFACEDESC d{};
            d.dwSize = sizeof d;
            if (FAILED(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr))) return;
            // Recorded before the pixel format is examined, so a surface that locks but has an
            // unsupported format is still unlocked by the destructor.
            surface_ = s;
            const DDPIXELFORMAT& pf = d.ddpfPixelFormat;
            // These masks mean blue, green, red in memory order, which is what format() tells
            // libswscale.
            if ((pf.dwFlags & DDPF_RGB) && pf.dwRBitMask == 0xFF0000 && pf.dwGBitMask == 0xFF00 &&
                pf.dwBBitMask == 0xFF)
                set(static_cast<BYTE*>(d.lpSurface), static_cast<LONG>(d.dwWidth),
                    static_cast<LONG>(d.dwHeight), d.lPitch, static_cast<LONG>(pf.dwRGBBitCount));
        }
    }
    ~Picture() {
        if (surface_) surface_->Unlock(nullptr);
    }
    // A copy would unlock the same surface a second time.
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    bool valid() const { return bits != nullptr; }
    // The rectangle (null: all of it) when it lies inside the picture.
    bool area(const RECT* r, RECT& out) const {
        out = r ? *r : RECT{0, 0, width, height};
        // Right and bottom are exclusive, so a full 640x480 picture passes with right 640 and
        // bottom 480. Empty or inverted rectangles fail, and nothing is clipped.
        return out.left >= 0 && out.top >= 0 && out.right <= width && out.bottom <= height &&
               out.left < out.right && out.top < out.bottom;
    }
    BYTE* at(const RECT& r) const {
        // For 24 bits, pitch 1920, top 2 and left 10 the offset is 2 * 1920 + 10 * 3 = 3870. The
        // row product is widened before multiplying so that it does not overflow a LONG.
        return bits + static_cast<ptrdiff_t>(r.top) * pitch + r.left * (bitCount / 8);
    }
    AVPixelFormat format() const { return bitCount == 24 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGR0; }

    BYTE* bits = nullptr;
    LONG width = 0, height = 0, pitch = 0, bitCount = 0;

  private:
    void set(BYTE* b, LONG w, LONG h, LONG p, LONG bc) {
        // The pitch must cover a whole row, which also turns away negative (bottom-up) pitches.
        // The fields are set together or not at all.
        if (!b || w < 1 || h < 1 || (bc != 24 && bc != 32) || p < w * (bc / 8)) return;
        bits = b, width = w, height = h, pitch = p, bitCount = bc;
    }
    IDirectDrawSurface* surface_ = nullptr;
};

// Builds a libswscale context for this one call and frees it before returning. Both pictures are
// packed formats, so only plane 0 has a pointer and stride.
int scale(const BYTE* src, int sw, int sh, int sp, AVPixelFormat sf, BYTE* dst, int dw, int dh, int dp,
          AVPixelFormat df, int quality) {
    SwsContext* ctx = sws_getContext(
        sw, sh, sf, dw, dh, df,
        (quality ? SWS_BICUBIC : SWS_POINT) | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP,
        nullptr, nullptr, nullptr);
    if (!ctx) return 0;
    const uint8_t* in[4] = {src, nullptr, nullptr, nullptr};
    const int inStride[4] = {sp, 0, 0, 0};
    uint8_t* out[4] = {dst, nullptr, nullptr, nullptr};
    const int outStride[4] = {dp, 0, 0, 0};
    const int rows = sws_scale(ctx, in, inStride, 0, sh, out, outStride);
    sws_freeContext(ctx);
    // sws_scale returns the number of output rows written; fewer than the full height counts as
    // failure.
    return rows == dh ? 1 : 0;
}

}  // namespace

extern "C" {

int ResizeMap(void* dst, DWORD dstKind, DWORD, const RECT* dstRect, void* src, DWORD srcKind, DWORD,
              const RECT* srcRect, int quality) {
    // Source and destination must be different objects, as a surface given twice would be locked
    // twice.
    if (!dst || !src || dst == src) return 0;
    // Both pictures stay locked until the function returns; the destructors then undo the locks on
    // every path.
    Picture out(dst, dstKind), in(src, srcKind);
    RECT d, s;
    if (!out.valid() || !in.valid() || !out.area(dstRect, d) || !in.area(srcRect, s)) return 0;
    // Each start pointer already sits at its rectangle's corner while the stride remains that of
    // the whole picture, so pixels outside the destination rectangle keep their values.
    return scale(in.at(s), s.right - s.left, s.bottom - s.top, in.pitch, in.format(), out.at(d),
                 d.right - d.left, d.bottom - d.top, out.pitch, out.format(), quality);
}

int ResizeBuffer(const BYTE* src, int srcWidth, int srcHeight, int srcPitch, BYTE* dst, int dstWidth,
                 int dstHeight, int dstPitch, int bitCount) {
    if (!src || !dst || (bitCount != 24 && bitCount != 32) || srcWidth < 1 || srcHeight < 1 || dstWidth < 1 ||
        dstHeight < 1 || srcPitch < srcWidth * (bitCount / 8) || dstPitch < dstWidth * (bitCount / 8))
        return 0;
    const AVPixelFormat f = bitCount == 24 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGR0;
    // The final 1 selects bicubic; this entry point offers no nearest mode.
    return scale(src, srcWidth, srcHeight, srcPitch, f, dst, dstWidth, dstHeight, dstPitch, f, 1);
}

int ChangeTwoBuffer(BYTE* dst, const BYTE* first, const BYTE* second, int bytes, int weight) {
    if (!dst || !first || !second || bytes < 0 || weight < 0 || weight > 256) return 0;
    // The 128 rounds to nearest. With 100, 200 and weight 64: (100 * 192 + 200 * 64 + 128) >> 8 =
    // 125. Weight 0 gives the first buffer exactly and 256 the second.
    for (int i = 0; i < bytes; ++i)
        dst[i] = static_cast<BYTE>((first[i] * (256 - weight) + second[i] * weight + 128) >> 8);
    return 1;
}

int ColorMixLineBuffer(BYTE* line, int pixels, int bitCount, COLORREF colour, int weight) {
    if (!line || pixels < 0 || (bitCount != 24 && bitCount != 32) || weight < 0 || weight > 256) return 0;
    // The components are put in the pixels' byte order: blue, green, red.
    const BYTE c[3] = {GetBValue(colour), GetGValue(colour), GetRValue(colour)};
    const int step = bitCount / 8;
    for (int x = 0; x < pixels; ++x)
        for (int k = 0; k < 3; ++k) {
            // Only three bytes of a pixel are mixed; at 32 bits the fourth keeps its value.
            BYTE& p = line[x * step + k];
            p = static_cast<BYTE>((p * (256 - weight) + c[k] * weight + 128) >> 8);
        }
    return 1;
}

}  // extern "C"
