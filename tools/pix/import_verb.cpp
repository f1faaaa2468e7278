// kvpix info and kvpix import: a file's description through pixFileIO, and a file imported into a
// picture whose layer is written back as PNG through pixFileIO's writer.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/engine/pixengin.h"
#include "platform/pixfileio/pixfileio.h"
#include "tools/pix/png_out.h"
#include "tools/pix/verbs.h"

namespace kvpix {
namespace {

using namespace platform::pixfileio;

// Describes an image file as text, or imports one and writes a layer of it as PNG. runInfo works
// on the pixFileIO library directly: it opens a stream, opens the image on it, then walks the
// layers in order, with PrintItem called back for each information item. runImport goes through
// the engine instead and keeps the picture alive until its layer and palette have been written.
// Items of four bytes are also shown as an integer, copied out so that the data need not be
// aligned.
int32_t PrintItem(int32_t id, int32_t size, const void* data, intptr_t) {
    std::printf("item %d size %d", id, size);
    if (size == 4 && data) {
        int32_t v = 0;
        std::memcpy(&v, data, 4);
        std::printf(" value %d", v);
    }
    std::printf("\n");
    return 1;
}

// The palette count is read only when the description says there is a palette; otherwise 0 is
// printed.
void PrintDesc(const char* what, const LayerDesc& d) {
    std::printf("%s rect %d %d %d %d planes %d mask %d palette %d rows %s opacity %d visible %d\n", what,
                d.left, d.top, d.right, d.bottom, d.planes, d.hasMask, d.hasPalette ? d.palette.count : 0,
                d.rowOrder == kRowsTopFirst ? "top-first" : "bottom-first", d.opacity, d.visible);
}

// Zero is accepted for either side and negative sizes are refused. The outputs may be changed even
// when the result is false.
bool ParseSize(const char* text, int32_t& w, int32_t& h) {
    return std::sscanf(text, "%dx%d", &w, &h) == 2 && w >= 0 && h >= 0;
}

}  // namespace

int runInfo(int argc, char** argv) {
    if (argc != 1) return kExitUsage;
    const std::u16string name = Wide(argv[0]);
    // The image reads through this stream, so the stream must outlive it, and each later return
    // has to destroy it.
    StreamProcs* s = pixIOCreateStdStream(name.c_str(), kStreamRead);
    if (!s) {
        std::fprintf(stderr, "kvpix: cannot open %s\n", argv[0]);
        return kExitFailed;
    }
    ImageInfo info{};
    info.size = sizeof(info);
    int32_t error = 0;
    PixIOImage* image = pixIOOpenImage(nullptr, s, &info, 0, &error);
    if (!image) {
        std::fprintf(stderr, "kvpix: %s is not an image the library reads (%d)\n", argv[0], error);
        pixIODestroyStdStream(s);
        return kExitFailed;
    }
    std::printf("format %d model %d bits %d planes %d width %d height %d layers %d encoding %d palette %d\n",
                info.formatId, info.colorModel, info.bits, info.planes, info.width, info.height,
                info.layerCount, info.encoding, info.palette.count);
    pixIOEnumImageInfo(image, PrintItem, 0);
    LayerDesc desc{};
    desc.size = sizeof(desc);
    // No layers means a flat image, which has its own start call and a single description.
    if (info.layerCount == 0) {
        if (pixIOStartReadImage(image, &desc) == 0) PrintDesc("image", desc);
    } else {
        for (int32_t i = 0; i < info.layerCount; ++i) {
            // The first layer is current once the image is open, so the step to the next is
            // skipped for i = 0: three layers take two steps.
            if (i > 0 && pixIONextLayer(image) != 0) break;
            // Cleared for each layer so that no field carries over from the one before; the size
            // must then be set again.
            desc = LayerDesc{};
            desc.size = sizeof(desc);
            // A layer that cannot be started is left out of the listing, and the walk goes on to
            // the next.
            if (pixIOStartReadLayer(image, &desc) != 0) continue;
            PrintDesc(("layer " + std::to_string(i + 1)).c_str(), desc);
            pixIOEnumLayerInfo(image, PrintItem, 0);
        }
    }
    // Closed before its stream, the reverse of the order of opening.
    pixIOCloseImage(image);
    pixIODestroyStdStream(s);
    return kExitOk;
}

int runImport(int argc, char** argv) {
    if (argc < 2) return kExitUsage;
    ImportRequest request{};
    request.depths = PIX_IMPORT_8 | PIX_IMPORT_16 | PIX_IMPORT_24 | PIX_IMPORT_48;
    request.mode = PIX_IMPORT_COMPOSITE;
    int32_t shift = -1, layerIndex = 1;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--mode" && more) {
            request.mode = std::atoi(argv[++i]);
        } else if ((a == "--thumb" || a == "--fit") && more) {
            if (!ParseSize(argv[++i], request.wantedWidth, request.wantedHeight)) return kExitUsage;
            // --mode, --thumb and --fit all write the same field, so the last one given wins.
            request.mode = a == "--thumb" ? PIX_IMPORT_THUMB : PIX_IMPORT_FIT;
        } else if (a == "--keep-aspect") {
            request.keepAspect = 1;
        } else if (a == "--bits" && more) {
            const int bits = std::atoi(argv[++i]);
            request.depths = bits == 8    ? PIX_IMPORT_8
                             : bits == 16 ? PIX_IMPORT_16
                             : bits == 24 ? PIX_IMPORT_24
                             : bits == 48 ? PIX_IMPORT_48
                                          : 0;
            if (!request.depths) return kExitUsage;
        } else if (a == "--keep-palette") {
            // Added to the depth mask as one more bit, beside the depths already chosen.
            request.depths |= PIX_IMPORT_KEEP_PALETTE;
        } else if (a == "--jpeg-shift" && more) {
            shift = std::atoi(argv[++i]);
        } else if (a == "--layer" && more) {
            layerIndex = std::atoi(argv[++i]);
        } else {
            return kExitUsage;
        }
    }
    const std::u16string name = Wide(argv[0]);
    const PixHandle picture = pixCreatePicture(nullptr);
    // A shift of 0 still selects the JPEG import; only a negative value, such as the default,
    // takes the general one.
    const int32_t code = shift >= 0 ? pixImportJpegToPicture(nullptr, picture, name.c_str(), &request, shift)
                                    : pixImportToPicture(nullptr, picture, name.c_str(), &request);
    if (code != 0) {
        std::fprintf(stderr, "kvpix: import of %s failed (%d)\n", argv[0], code);
        pixDestroyPicture(picture);
        return kExitFailed;
    }
    int32_t count = 0, bits = 0, palette = 0;
    pixGetPictureProperty(picture, PIX_PICTURE_LAYER_COUNT, &count, sizeof(count), nullptr);
    pixGetPictureProperty(picture, PIX_PICTURE_BITS, &bits, sizeof(bits), nullptr);
    pixGetPictureProperty(picture, PIX_PICTURE_PALETTE, &palette, sizeof(palette), nullptr);
    // With no layer the rectangle stays zero, so 0x0 is printed, no PNG is written and the command
    // still succeeds.
    const PixHandle layer = count > 0 ? pixGetLayer(picture, layerIndex, nullptr) : 0;
    PixRect r{};
    if (layer) pixGetLayerProperty(layer, PIX_LAYER_RECT, &r, sizeof(r), nullptr);
    std::printf("import %s -> layers %d bits %d layer %d %dx%d\n", argv[0], count, bits, layerIndex,
                r.right - r.left, r.bottom - r.top);
    const bool ok = !layer || WriteLayerPng(argv[1], layer, static_cast<PixHandle>(palette));
    if (!ok) std::fprintf(stderr, "kvpix: cannot write %s\n", argv[1]);
    // Comes last because the layer and the palette handle were obtained from this picture.
    pixDestroyPicture(picture);
    return ok ? kExitOk : kExitFailed;
}

}  // namespace kvpix
