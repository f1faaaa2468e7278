// kvpix transform and kvpix resize: a file imported into a layer, carried through a matrix or scaled,
// and written as PNG with its mask as alpha.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/engine/pixengin.h"
#include "tools/pix/png_out.h"
#include "tools/pix/verbs.h"

namespace kvpix {
namespace {

// Walks the text with strtod, taking one number per pass and then requiring a comma or the end of
// the text. "1,,2" fails because strtod consumes nothing at the second comma. The caller's vector
// is cleared first, and after a failure it may hold the numbers read so far, so use it only on
// true.
bool ParseNumbers(const char* text, std::vector<double>& out, size_t count) {
    out.clear();
    const char* p = text;
    while (*p) {
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        // strtod also accepts "inf" and "nan" and returns infinity on overflow, so the finite test
        // keeps these out of the matrix and the clip.
        if (end == p || !std::isfinite(v)) return false;
        out.push_back(v);
        p = end;
        if (*p == ',')
            ++p;
        else if (*p)
            return false;
    }
    return out.size() == count;
}

}  // namespace

int runTransform(int argc, char** argv) {
    if (argc < 3) return kExitUsage;
    double m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    bool haveMatrix = false, shapeOnly = false;
    PixRect clip{};
    bool haveClip = false;
    std::vector<double> v;
    // Options start at 2, after the input and output paths. A second matrix option, or an option
    // whose value is absent, matches no branch and ends in the usage exit.
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--matrix" && more && !haveMatrix) {
            if (!ParseNumbers(argv[++i], v, 6)) return kExitUsage;
            // The six numbers fill the first two entries of each row of three, and the third
            // column stays 0, 0, 1. For example, 1,0,0,1,10,20 leaves the identity with m[6] = 10
            // and m[7] = 20.
            m[0] = v[0], m[1] = v[1], m[3] = v[2], m[4] = v[3], m[6] = v[4], m[7] = v[5];
            haveMatrix = true;
        } else if (a == "--rotate" && more && !haveMatrix) {
            if (!ParseNumbers(argv[++i], v, 1)) return kExitUsage;
            // Degrees become radians: 90 gives m[1] = 1, m[3] = -1 and a diagonal of nearly 0.
            const double r = v[0] * M_PI / 180;
            m[0] = std::cos(r), m[1] = std::sin(r), m[3] = -std::sin(r), m[4] = std::cos(r);
            haveMatrix = true;
        } else if (a == "--scale" && more && !haveMatrix) {
            if (!ParseNumbers(argv[++i], v, 2)) return kExitUsage;
            m[0] = v[0], m[4] = v[1];
            haveMatrix = true;
        } else if (a == "--mirror" && more && !haveMatrix) {
            const std::string how = argv[++i];
            if (how != "h" && how != "v") return kExitUsage;
            (how == "h" ? m[0] : m[4]) = -1;
            haveMatrix = true;
        } else if (a == "--clip" && more) {
            if (!ParseNumbers(argv[++i], v, 4)) return kExitUsage;
            // The casts drop fractions toward zero, so 10.9 becomes 10.
            clip = PixRect{int32_t(v[0]), int32_t(v[1]), int32_t(v[2]), int32_t(v[3])};
            haveClip = true;
        } else if (a == "--shape") {
            shapeOnly = true;
        } else {
            return kExitUsage;
        }
    }
    if (!haveMatrix) return kExitUsage;
    const PixHandle source = ImportFileLayer(argv[0]);
    if (!source) return kExitFailed;
    int32_t error = 0;
    const PixHandle result = pixCropTransform(source, haveClip ? &clip : nullptr, m, 0, 0, &error);
    // Released before the result is tested, so both outcomes free it.
    pixDestroyLayer(source);
    if (!result) {
        std::fprintf(stderr, "kvpix: transform failed (%d)\n", error);
        return kExitFailed;
    }
    PixRect r{};
    pixGetLayerProperty(result, PIX_LAYER_RECT, &r, sizeof(r), nullptr);
    const PixHandle mask = pixLayerGetMask(result, nullptr);
    std::printf("transform %s -> rect %d %d %d %d mask %s\n", argv[0], r.left, r.top, r.right, r.bottom,
                !mask ? "none" : "shape");
    bool ok = false;
    if (shapeOnly) {
        int32_t kind = 0;
        if (mask) pixGetLayerProperty(mask, PIX_LAYER_KIND, &kind, sizeof(kind), nullptr);
        // A mask of kind 3 must be rastered first, where 0 means success. Without a mask, --shape
        // fails and nothing is written.
        ok = mask && (kind != 3 || pixLayerRaster(mask) == 0) && WriteLayerPng(argv[1], mask, 0);
    } else {
        ok = WriteLayerPng(argv[1], result, 0);
    }
    if (!ok) std::fprintf(stderr, "kvpix: cannot write %s\n", argv[1]);
    pixDestroyLayer(result);
    return ok ? kExitOk : kExitFailed;
}

int runResize(int argc, char** argv) {
    if (argc < 2) return kExitUsage;
    ScaleRatio ratio{1, 1};
    int32_t mode = 2;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--ratio" && i + 1 < argc) {
            // Both parts must be positive, as the denominator divides the size below.
            if (std::sscanf(argv[++i], "%d/%d", &ratio.numerator, &ratio.denominator) != 2 ||
                ratio.numerator <= 0 || ratio.denominator <= 0)
                return kExitUsage;
        } else if (a == "--mode" && i + 1 < argc) {
            // atoi yields 0 for text that is not a number, which the next test refuses.
            mode = std::atoi(argv[++i]);
            if (mode != 1 && mode != 2) return kExitUsage;
        } else {
            return kExitUsage;
        }
    }
    const PixHandle source = ImportFileLayer(argv[0]);
    if (!source) return kExitFailed;
    PixRect r{};
    int32_t bits = 0;
    pixGetLayerProperty(source, PIX_LAYER_RECT, &r, sizeof(r), nullptr);
    pixGetLayerProperty(source, PIX_LAYER_BITS, &bits, sizeof(bits), nullptr);
    // The scaled size, edges rounded up.
    const int64_t w = (int64_t{r.right - r.left} * ratio.numerator - 1) / ratio.denominator + 1;
    // Subtracting 1 before dividing and adding 1 after rounds up: a height of 5 at 1/2 gives (5 -
    // 1) / 2 + 1 = 3, and 4 gives 2.
    const int64_t h = (int64_t{r.bottom - r.top} * ratio.numerator - 1) / ratio.denominator + 1;
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes, so the stride
    // is 16.
    const int64_t stride = (w * (bits / 8) + 3) & ~int64_t{3};
    // Checked in 64 bits, before the casts to int32_t below could cut the values.
    if (w > PIX_MAX_SIDE || h > PIX_MAX_SIDE || stride * h > INT32_MAX) {
        pixDestroyLayer(source);
        return kExitFailed;
    }
    BlockRecord* block = pixCreateBlock(static_cast<int32_t>(stride * h), 1, nullptr);
    bool ok = block != nullptr;
    if (ok) {
        // The block was requested by byte count alone, so its picture size and stride are set
        // here, before the resize and the PNG writer use it.
        block->right = static_cast<int32_t>(w);
        block->bottom = static_cast<int32_t>(h);
        block->stride = static_cast<int32_t>(stride);
        const PixRect area{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
        // Success is 1 here, unlike the 0 of pixLayerRaster.
        ok = pixCropResize(block, &area, source, &ratio, &ratio, mode) == 1;
        std::printf("resize %s -> %lldx%lld mode %d\n", argv[0], static_cast<long long>(w),
                    static_cast<long long>(h), mode);
        // Skipped when the resize failed, so no file is written from an unfinished block. The
        // block must outlive this call, which reads its data.
        ok = ok && WriteRowsPng(argv[1], block->data, block->stride, static_cast<int32_t>(w),
                                static_cast<int32_t>(h), bits, 0, nullptr);
        pixDestroyBlock(block);
    }
    if (!ok) std::fprintf(stderr, "kvpix: resize of %s failed\n", argv[0]);
    pixDestroyLayer(source);
    return ok ? kExitOk : kExitFailed;
}

}  // namespace kvpix
