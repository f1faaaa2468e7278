// PNG output of the kvpix verbs: a layer's pixels, and its mask as the alpha channel.
#include "tools/pix/png_out.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/pixfileio/pixfileio.h"

namespace kvpix {

using namespace platform::pixfileio;

// Turns engine layers and raw pixel rows into PNG files, and file names into the wide strings the
// engine takes. WriteLayerPng copies a layer's pixels, lays its mask out over the layer's
// rectangle and passes both to WriteRowsPng. That function picks the colour model, expands indexed
// pixels when there is alpha, and sends the rows one by one through a file stream. The stream is
// committed only after the image has closed without error.
std::u16string Wide(const char* s) {
    std::u16string out;
    // The cast to unsigned char keeps bytes from 0x80 up from being sign-extended: 0xE9 becomes
    // 0x00E9, not 0xFFE9. One byte gives one unit.
    for (; *s; ++s) out.push_back(static_cast<unsigned char>(*s));
    return out;
}

// The caller owns the layer returned. All four depths are allowed, so the layer may arrive at 8,
// 16, 24 or 48 bits.
PixHandle ImportFileLayer(const char* file) {
    ImportRequest request{};
    request.depths = PIX_IMPORT_8 | PIX_IMPORT_16 | PIX_IMPORT_24 | PIX_IMPORT_48;
    request.mode = PIX_IMPORT_COMPOSITE;
    int32_t error = 0;
    const std::u16string name = Wide(file);
    const PixHandle l = pixImportToLayer(nullptr, name.c_str(), &request, &error);
    if (!l) std::fprintf(stderr, "kvpix: import of %s failed (%d)\n", file, error);
    return l;
}

bool WriteRowsPng(const char* path, const uint8_t* rows, int32_t stride, int32_t w, int32_t h, int32_t bits,
                  PixHandle palette, const uint8_t* mask) {
    const int32_t bytes = bits / 8;
    if (w <= 0 || h <= 0 || bytes <= 0) return false;
    CreateInfo create{};
    create.size = sizeof(create);
    create.formatId = kFormatPng;
    create.colorModel = bits >= 24 ? kModelInterleaved : kModelGray;
    create.bits = bits;
    create.width = w;
    create.height = h;
    create.planes = mask ? 2 : 1;
    std::vector<uint8_t> expanded;
    if (bits == 8 && palette) {
        if (const auto* p =
                static_cast<const PaletteBlock*>(platform::pixpltfm::pixHeapLock(0, palette, 0))) {
            std::memcpy(&create.palette, p, sizeof(PaletteBlock));
            platform::pixpltfm::pixHeapUnlock(0, palette, 0);
            // A palette without entries leaves the model grey, so the pixel values are then
            // written as grey levels.
            if (create.palette.count > 0) create.colorModel = kModelIndexed;
        }
    }
    if (create.colorModel == kModelIndexed && mask) {
        // Indices through the palette into colour rows: PNG keeps alpha with grey or colour only.
        expanded.resize(static_cast<size_t>(w) * h * 3);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const int32_t i = rows[int64_t{y} * stride + x];
                // An index at or beyond the palette's count takes entry 0, so only entries that
                // the palette counts are used.
                const uint8_t* e = create.palette.entries[i < create.palette.count ? i : 0];
                std::memcpy(&expanded[(static_cast<size_t>(y) * w + x) * 3], e, 3);
            }
        // From here rows, stride and bits all describe the expanded copy. They must change
        // together, and expanded is declared outside this block so that it lives until the last
        // row is written.
        rows = expanded.data();
        stride = w * 3;
        create.colorModel = kModelInterleaved;
        create.bits = bits = 24;
    }
    const std::u16string name = Wide(path);
    StreamProcs* s = pixIOCreateStdStream(name.c_str(), kStreamWrite);
    if (!s) return false;
    WriteInfo answer{};
    answer.size = sizeof(answer);
    PixIOImage* image = pixIOCreateImage(nullptr, s, &create, &answer, 0);
    bool ok = image && pixIOStartWriteImage(image) == 0;
    // One row at a time: the pixel rows and the mask rows have strides of their own.
    for (int32_t y = 0; ok && y < h; ++y) {
        uint8_t* planes[2] = {const_cast<uint8_t*>(rows + int64_t{y} * stride),
                              mask ? const_cast<uint8_t*>(mask + int64_t{y} * w) : nullptr};
        ok = pixIOWriteRows(image, 1, planes, w * (bits / 8)) > 0;
    }
    // The close stands first, so it runs even after a failed row; the commit is reached only when
    // the close and all the rows succeeded.
    ok = pixIOCloseImage(image) == 0 && ok && pixIOCommitStdStream(s) == 0;
    pixIODestroyStdStream(s);
    return ok;
}

bool WriteLayerPng(const char* path, PixHandle layer, PixHandle palette) {
    PixRect r{};
    int32_t bits = 0;
    pixGetLayerProperty(layer, PIX_LAYER_RECT, &r, sizeof(r), nullptr);
    pixGetLayerProperty(layer, PIX_LAYER_BITS, &bits, sizeof(bits), nullptr);
    const int32_t w = r.right - r.left, h = r.bottom - r.top, bytes = bits / 8;
    if (w <= 0 || h <= 0 || bytes <= 0) return false;
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * bytes);
    if (pixGetLayerBits(px.data(), layer, 0, 0, w, h, w * bytes) != 0) return false;
    std::vector<uint8_t> alpha;
    if (const PixHandle mask = pixLayerGetMask(layer, nullptr)) {
        int32_t kind = 0;
        pixGetLayerProperty(mask, PIX_LAYER_KIND, &kind, sizeof(kind), nullptr);
        // A mask of kind 3 is a shape, and has to be rasterised before its size and pixels are
        // read.
        if (kind == 3 && pixLayerRaster(mask) != 0) return false;
        PixRect mr{};
        pixGetLayerProperty(mask, PIX_LAYER_RECT, &mr, sizeof(mr), nullptr);
        const int32_t mw = mr.right - mr.left, mh = mr.bottom - mr.top;
        std::vector<uint8_t> m(static_cast<size_t>(mw) * mh);
        pixGetLayerBits(m.data(), mask, 0, 0, mw, mh, mw);
        // Starts at 0, so the parts of the layer that the mask does not cover come out
        // transparent.
        alpha.assign(static_cast<size_t>(w) * h, 0);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                // Both rectangles are in picture coordinates. With the layer's left at 10 and the
                // mask's at 12, x = 0 gives mx = -2, outside the mask, and x = 2 gives its first
                // column.
                const int32_t mx = r.left + x - mr.left, my = r.top + y - mr.top;
                if (mx >= 0 && my >= 0 && mx < mw && my < mh)
                    alpha[static_cast<size_t>(y) * w + x] = m[static_cast<size_t>(my) * mw + mx];
            }
    }
    return WriteRowsPng(path, px.data(), w * bytes, w, h, bits, palette,
                        alpha.empty() ? nullptr : alpha.data());
}

}  // namespace kvpix
