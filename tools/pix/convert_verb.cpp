// kvpix convert: a file imported into a picture (its layers, or its composite) and exported through
// the engine's export, with the save options given as the picture's caller properties.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "imaging/engine/pixengin.h"
#include "platform/pixfileio/pixfileio.h"
#include "tools/pix/png_out.h"
#include "tools/pix/verbs.h"

namespace kvpix {
namespace {

// Converts one file to another format through a picture held by the engine. runConvert parses the
// options into an import request, an export request and a few local values, and the exportPicture
// lambda turns those values into picture properties before it exports. Both sources of a picture,
// a script run and a plain import, end in that lambda, so options and summary work the same for
// both.
void SetInt(PixHandle picture, int32_t id, int32_t v) {
    pixSetPictureProperty(picture, id, &v, sizeof(v), 0);
}

// Bits of a palette of at least n colours (1..8).
int32_t PaletteBits(int32_t n) {
    // Smallest depth whose 1 << bits reaches n, held at 8: 2 colours give 1 bit, 16 give 4, 17
    // give 5 and 256 give 8.
    int32_t bits = 1;
    while (bits < 8 && (1 << bits) < n) ++bits;
    return bits;
}

// The name is taken by value because it is lowered in place, so .TIF matches too. The cast to
// unsigned char is needed since tolower is undefined for negative char values.
bool NamesTiff(std::string name) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The length test comes first, as the subtraction would wrap round for a name shorter than the
    // ending.
    const auto ends = [&](const char* e) {
        return name.size() >= std::strlen(e) &&
               name.compare(name.size() - std::strlen(e), std::string::npos, e) == 0;
    };
    return ends(".tif") || ends(".tiff");
}

}  // namespace

int runConvert(int argc, char** argv) {
    if (argc < 2) return kExitUsage;
    ImportRequest in{};
    in.depths = PIX_IMPORT_8 | PIX_IMPORT_16 | PIX_IMPORT_24 | PIX_IMPORT_48;
    in.mode = PIX_IMPORT_LAYERS;
    ExportRequest out{};
    out.size = sizeof(out);
    // For quality, kind and dither -1 means not given, because 0 is a value the user may pass.
    // Palette and layer use 0 for that instead.
    int32_t quality = -1, palette = 0, kind = -1, dither = -1, layer = 0;
    bool lossless = false;
    std::string templ;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        // Moves i on to the value, so it may be called only once per option and only after more
        // has been tested.
        const auto next = [&] { return std::atoi(argv[++i]); };
        if (a == "--format" && more) {
            out.formatId = next();
        } else if (a == "--quality" && more) {
            quality = next();
        } else if (a == "--bits" && more) {
            const int bits = next();
            // One depth replaces the default set of four; an unlisted number gives 0 and is
            // refused.
            in.depths = bits == 8    ? PIX_IMPORT_8
                        : bits == 16 ? PIX_IMPORT_16
                        : bits == 24 ? PIX_IMPORT_24
                        : bits == 48 ? PIX_IMPORT_48
                                     : 0;
            if (!in.depths) return kExitUsage;
        } else if (a == "--palette" && more) {
            palette = next();
            if (palette < 2 || palette > 256) return kExitUsage;
        } else if (a == "--kind" && more) {
            kind = next();
        } else if (a == "--dither" && more) {
            dither = next();
        } else if (a == "--template" && more) {
            templ = argv[++i];
        } else if (a == "--lossless") {
            lossless = true;
        } else if (a == "--layer" && more) {
            layer = next();
        } else if (a == "--composite") {
            in.mode = PIX_IMPORT_COMPOSITE;
        } else {
            return kExitUsage;
        }
    }
    const std::u16string target = Wide(argv[1]);
    const std::string input = argv[0];
    // The options as the picture's caller properties, then the export: the exit status.
    const auto exportPicture = [&](PixHandle picture) -> int {
        if (quality >= 0) SetInt(picture, PIX_SAVE_QUALITY, quality);
        if (palette) SetInt(picture, PIX_SAVE_PALETTE_BITS, PaletteBits(palette));
        if (kind >= 0) SetInt(picture, PIX_SAVE_PALETTE_KIND, kind);
        if (dither >= 0) SetInt(picture, PIX_SAVE_DITHER, dither);
        // LVF codes its pixels lossy with the quality unless told otherwise; TIFF's switch is its
        // lossless compression.
        const bool tiff =
            out.formatId == platform::pixfileio::kFormatTiff || (out.formatId == 0 && NamesTiff(argv[1]));
        // Traced: --quality 80 to an LVF file gives 1, and adding --lossless gives 0. For TIFF,
        // --lossless gives 1 and quality alone gives 0. With neither option the flag is 0.
        SetInt(picture, PIX_SAVE_FLAG, lossless ? (tiff ? 1 : 0) : (quality >= 0 && !tiff ? 1 : 0));
        if (!templ.empty()) {
            char16_t name[260] = {};
            const std::u16string t = Wide(templ.c_str());
            // At most 259 units are copied into the zeroed array of 260, so the name stays
            // terminated when it is cut.
            std::memcpy(name, t.data(), sizeof(char16_t) * std::min<size_t>(t.size(), 259));
            pixSetPictureProperty(picture, PIX_SAVE_TEMPLATE, name, sizeof(name), 0);
        }
        int32_t code = 0;
        // Layer 0, the default, exports the whole picture; a layer that cannot be found is
        // reported as a bad argument through the common failure path.
        if (layer > 0) {
            const PixHandle l = pixGetLayer(picture, layer, nullptr);
            code = l ? pixExportLayer(nullptr, target.c_str(), l, &out) : PIX_ERR_BADARG;
        } else {
            code = pixExportImage(nullptr, target.c_str(), picture, &out);
        }
        int32_t count = 0;
        pixGetPictureProperty(picture, PIX_PICTURE_LAYER_COUNT, &count, sizeof(count), nullptr);
        if (code != 0) {
            std::fprintf(stderr, "kvpix: export to %s failed (%d)\n", argv[1], code);
            return kExitFailed;
        }
        // The details are read back from the written file, so the summary shows what the export
        // chose, not what was asked for.
        platform::pixfileio::ImageInfo info{};
        info.size = sizeof(info);
        pixGetImageInfo(nullptr, target.c_str(), &info);
        std::printf("convert %s -> %s layers %d format %d model %d bits %d palette %d\n", argv[0], argv[1],
                    count, info.formatId, info.colorModel, info.bits,
                    info.colorModel == 8 ? info.palette.count : 0);
        return kExitOk;
    };

    // A kvpix script: the picture it made last is exported before the script's objects go.
    if (input.size() > 4 && input.compare(input.size() - 4, 4, ".pix") == 0) {
        // Starts as failed so that a script that stops before it hands over a picture still gives
        // a failing exit status.
        int status = kExitFailed;
        const bool ran = RunScriptFile(input, [&](PixHandle picture) {
            if (!picture) {
                std::fprintf(stderr, "kvpix: %s made no picture\n", argv[0]);
                return false;
            }
            // The picture is not destroyed here, since it belongs to the script's objects; the
            // status is kept outside because the callback can return only a bool.
            status = exportPicture(picture);
            return status == kExitOk;
        });
        return ran ? kExitOk : status;
    }
    const std::u16string source = Wide(argv[0]);
    const PixHandle picture = pixCreatePicture(nullptr);
    const int32_t code = pixImportToPicture(nullptr, picture, source.c_str(), &in);
    if (code != 0) {
        std::fprintf(stderr, "kvpix: import of %s failed (%d)\n", argv[0], code);
        pixDestroyPicture(picture);
        return kExitFailed;
    }
    const int status = exportPicture(picture);
    pixDestroyPicture(picture);
    return status;
}

}  // namespace kvpix
