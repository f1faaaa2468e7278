// Step records, single steps and small pictures for the effect renderer tests.
#include "effect_steps.h"

#include <cstring>
#include <string>

#include "platform/win32/memory.h"
#include "slideshow/effects/effect_catalog.h"
#include "slideshow/effects/effect_instance.h"
#include "slideshow/effects/surface_helpers.h"

using namespace slidora;

namespace slidora_test {

tag_EffectRunDesc StepDesc(const char16_t* name, const int32_t* param, DWORD total, int width, int height,
                           COLORREF fill) {
    // The zeroed record supplies the name's terminator, which the copy below leaves out.
    tag_EffectRunDesc d{};
    d.rcTarget = {0, 0, width, height};
    std::char_traits<char16_t>::copy(d.effect.szName, name, std::char_traits<char16_t>::length(name));
    // An unknown name gives -1, which must not reach EffectKindOf; such a record is marked as a
    // filter so that tests can still pass it to an instance.
    const int index = FindEffectIndex(name);
    d.effect.type = index >= 0 ? EffectKindOf(index) : LUMEFFECT::kFilter;
    d.effect.pParam = const_cast<int32_t*>(param);
    d.crFill = fill;
    d.dwTotal = total;
    return d;
}

std::vector<uint8_t> RunStep(const char16_t* name, int32_t param, IDirectDrawSurface* first,
                             IDirectDrawSurface* second, DWORD elapsed, DWORD total, bool* drawn,
                             COLORREF fill) {
    // The target takes the first picture's size, so first must not be null; second may be. The
    // parameter is this function's own copy and lives until the instance is gone.
    DWORD w = 0, h = 0;
    GetSurfaceInfo(first, &w, &h, nullptr);
    EffectInstance instance(StepDesc(name, &param, total, static_cast<int>(w), static_cast<int>(h), fill));
    IDirectDrawSurface* output = nullptr;
    const bool ok = instance.Apply(first, second, &output, elapsed);
    if (drawn) *drawn = ok;
    std::vector<uint8_t> pixels;
    // An output can exist even though Apply failed, so its pixels are returned either way and only
    // drawn tells the two apart.
    if (output) {
        pixels = SurfacePixels(output);
        output->Release();
    }
    return pixels;
}

std::vector<uint8_t> ColourBytes(const std::vector<uint8_t>& pixels, int bytesPerPixel) {
    std::vector<uint8_t> out;
    out.reserve(pixels.size() / bytesPerPixel * 3);
    // Dropping the fourth byte lets results at both depths be compared: 8 bytes at 4 a pixel
    // become 6.
    for (size_t i = 0; i + 2 < pixels.size(); i += bytesPerPixel)
        out.insert(out.end(), pixels.begin() + i, pixels.begin() + i + 3);
    return out;
}

IDirectDrawSurface* FlatSurface(int width, int height, int bits, uint8_t b, uint8_t g, uint8_t r) {
    IDirectDrawSurface* s = NewSurface(width, height, bits);
    std::vector<uint8_t> px(static_cast<size_t>(width) * height * bits / 8);
    for (size_t i = 0; i < px.size(); i += bits / 8) px[i] = b, px[i + 1] = g, px[i + 2] = r;
    SetSurfacePixels(s, px);
    return s;
}

IDirectDrawSurface* NoiseSurface(int width, int height, int bits, uint32_t seed) {
    IDirectDrawSurface* s = NewSurface(width, height, bits);
    std::vector<uint8_t> px = Noise(static_cast<size_t>(width) * height * bits / 8, seed);
    // The noise covers the fourth bytes too, and they must be 0 for checks that expect effects to
    // keep them 0.
    if (bits == 32)
        for (size_t i = 3; i < px.size(); i += 4) px[i] = 0;
    SetSurfacePixels(s, px);
    return s;
}

HGLOBAL MaskDib(int width, int height, const std::vector<uint8_t>& values, int bits) {
    // Rows are rounded up to 4 bytes: 5 pixels at 8 bits give (40 + 31) / 32 * 4 = 8.
    const size_t stride = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
    std::vector<uint8_t> body;
    if (bits == 8)
        for (int i = 0; i < 256; ++i) body.insert(body.end(), {uint8_t(i), uint8_t(i), uint8_t(i), 0});
    // The pixels start after the grey table, at 256 * 4 = 1024 for 8 bits and at 0 otherwise. The
    // resize zeroes the row padding and, at other depths, the whole picture, so values may be
    // empty there.
    const size_t table = body.size();
    body.resize(table + stride * height);
    if (bits == 8)
        for (int y = 0; y < height; ++y)
            std::memcpy(body.data() + table + y * stride, values.data() + static_cast<size_t>(y) * width,
                        width);
    return BlockOf(DibBytes(width, height, bits, bits == 8 ? 256 : 0, 0, body));
}

AlphaArtistBlocks::AlphaArtistBlocks(int width, int height) {
    // A null handle stands for the block without a mask. The shortened masks exist only where a
    // side stays at least 1, so a 1 x 1 size gives three blocks. Their noise is made for the full
    // size, which is more than their rows read.
    masks_.push_back(nullptr);
    masks_.push_back(MaskDib(width, height, Noise(static_cast<size_t>(width) * height, 77)));
    if (width > 1)
        masks_.push_back(MaskDib(width - 1, height, Noise(static_cast<size_t>(width) * height, 78)));
    if (height > 1)
        masks_.push_back(MaskDib(width, height - 1, Noise(static_cast<size_t>(width) * height, 79)));
    masks_.push_back(MaskDib(width, height, {}, 24));
}

AlphaArtistBlocks::~AlphaArtistBlocks() {
    for (HGLOBAL m : masks_)
        if (m) platform::win32::GlobalFree(m);
}

// Only the handle is copied into each block, not the mask memory, so the blocks must not be used
// after this object is destroyed.
std::vector<std::vector<uint8_t>> AlphaArtistBlocks::blocks() const {
    std::vector<std::vector<uint8_t>> out;
    for (HGLOBAL m : masks_) {
        const AlphaArtistMask block{m};
        const auto* b = reinterpret_cast<const uint8_t*>(&block);
        out.emplace_back(b, b + sizeof block);
    }
    return out;
}

}  // namespace slidora_test
