// Fuzz target: effect instances of every catalogue entry on hostile steps. The input chooses the name
// (or raw name units), the parameter block (mode, intensity or pan/crop block), the picture and target
// sizes up to 256 (64 with 8- or 16-bit pictures), the depths (the second picture's may differ), elapsed
// or a sequence of up to 15 elapsed times, total, fill colour and the pixels. The steps run on one
// instance and output; the pictures must stay unchanged and no fourth byte may be written.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "platform/ddraw/ddraw.h"
#include "slideshow/effects/effect_catalog.h"
#include "slideshow/effects/effect_instance.h"
#include "slideshow/effects/surface_helpers.h"

using namespace platform::ddraw;
using namespace slidora;

namespace {

constexpr const char* kName = "effect_apply";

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

// A picture from the input, fourth bytes 0.
IDirectDrawSurface* picture(fuzz::Bytes& in, int width, int height, int bits) {
    IDirectDrawSurface* s = nullptr;
    if (!CreateOffscreenSurface(&s, static_cast<DWORD>(width), static_cast<DWORD>(height),
                                static_cast<DWORD>(bits)))
        return nullptr;
    DDSURFACEDESC d;
    if (LockSurface(s, &d)) {
        const int bpp = bits / 8;
        for (int y = 0; y < height; ++y) {
            auto* p = static_cast<uint8_t*>(d.lpSurface) + static_cast<ptrdiff_t>(y) * d.lPitch;
            in.take(p, static_cast<size_t>(width) * bpp);
            if (bpp == 4)
                for (int x = 0; x < width; ++x) p[4 * x + 3] = 0;
        }
        UnlockSurface(s);
    }
    return s;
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

    tag_EffectRunDesc desc{};
    const uint8_t pick = in.u8();
    int index = pick % kEffectCount;
    if (pick >= 240) {  // raw name units, possibly unterminated
        in.take(desc.effect.szName, sizeof desc.effect.szName);
        index = FindEffectIndex(desc.effect.szName);
    } else {
        const char16_t* name = EffectCatalog[index].szName;
        std::memcpy(desc.effect.szName, name, std::char_traits<char16_t>::length(name) * sizeof(char16_t));
    }
    const uint8_t kindByte = in.u8();
    desc.effect.type = kindByte < 224 && index >= 0 ? EffectKindOf(index)
                                                    : static_cast<LUMEFFECT::tag_EFFECTTYPE>(kindByte & 3);
    uint8_t block[sizeof(SLIDESHOW::PanCropParams)] = {};
    in.take(block, desc.effect.type == LUMEFFECT::kPanCrop ? sizeof block : 4);
    if (desc.effect.type != LUMEFFECT::kPanCrop && index >= 0 && EffectCatalog[index].dwModeCount &&
        block[1] == 0)  // mostly one of the listed modes
        block[0] = EffectCatalog[index].modes[block[0] % EffectCatalog[index].dwModeCount];
    desc.effect.pParam = block;

    const uint8_t extra = in.u8();
    const bool shallow = extra & 0x80;  // 8- or 16-bit pictures, at most 64 x 64
    const int limit = shallow ? 64 : 256;
    const int width = in.u8() % limit + 1, height = in.u8() % limit + 1;
    const uint8_t shape = in.u8();
    const int targetWidth = shape & 1 ? in.u8() % (limit + 1) : width,
              targetHeight = shape & 1 ? in.u8() % (limit + 1) : height;
    desc.rcTarget = {0, 0, targetWidth, targetHeight};
    const int bits = shallow ? (shape & 2 ? 16 : 8) : shape & 2 ? 32 : 24;
    const int secondBits = shape & 4 ? (shallow ? 24 : bits == 32 ? 24 : 32) : bits;
    const DWORD total = shape & 8 ? in.u32() : in.u16() % 4000;
    const uint32_t e = in.u32();
    const DWORD elapsed = shape & 16 ? e : (total ? static_cast<DWORD>(e % (uint64_t{total} + 2)) : e & 3);
    const DWORD elapsed2 = shape & 32 ? in.u32() : elapsed + 1;
    desc.dwTotal = total;
    desc.crFill = in.u32() & 0xFFFFFF;

    IDirectDrawSurface* first = picture(in, width, height, bits);
    IDirectDrawSurface* second = shape & 64 ? nullptr : picture(in, width, height, secondBits);
    const std::vector<uint8_t> f = first ? pixelsOf(first) : std::vector<uint8_t>{};
    const std::vector<uint8_t> s = second ? pixelsOf(second) : std::vector<uint8_t>{};
    IDirectDrawSurface* output = nullptr;
    {
        EffectInstance instance(desc);
        instance.Apply(first, second, &output, elapsed);
        instance.Apply(first, second, &output, elapsed2);
        // A sequence: each further step at an elapsed time near the total.
        for (int i = 0; i < (extra & 0x40 ? extra & 15 : 0); ++i)
            instance.Apply(first, second, &output, static_cast<DWORD>(in.u16() % (uint64_t{total} + 2)));
    }
    if (first && pixelsOf(first) != f) fuzz::Fail(kName, "the first picture changed");
    if (second && pixelsOf(second) != s) fuzz::Fail(kName, "the second picture changed");
    DWORD outBits = 0;
    GetSurfaceBitCount(output, &outBits);
    if (output && outBits == 32) {
        const std::vector<uint8_t> o = pixelsOf(output);
        for (size_t i = 3; i < o.size(); i += 4)
            if (o[i] != 0) fuzz::Fail(kName, "a fourth byte was written");
    }
    ReleaseSurface(&output);
    ReleaseSurface(&first);
    ReleaseSurface(&second);
    return 0;
}
