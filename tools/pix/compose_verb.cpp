// kvpix compose: files placed into the layers of a picture (as kvpix flatten places them) and
// exported as one layered LVF file with its flattened image.
#include <cstdio>
#include <string>
#include <vector>

#include "imaging/engine/pixengin.h"
#include "imaging/plugins/lvf_format.h"
#include "platform/pixfileio/pixfileio.h"
#include "tools/pix/layer_spec.h"
#include "tools/pix/png_out.h"
#include "tools/pix/verbs.h"

namespace kvpix {
namespace {

namespace lvf = imaging::plugins::lvf;

// Builds a picture from layer arguments and exports it as one LVF file. runCompose checks the
// whole command line before it creates anything, so a usage error leaves nothing to release.
// BuildPicture then yields the picture, the save options are set on it as properties, and the
// export reads them from there, so they must be set first.
void SetInt(PixHandle picture, int32_t id, int32_t v) {
    pixSetPictureProperty(picture, id, &v, sizeof(v), 0);
}

}  // namespace

int runCompose(int argc, char** argv) {
    if (argc < 2) return kExitUsage;
    int32_t w = 0, h = 0, quality = lvf::kDefaultQuality, dpi = 0;
    std::vector<LayerSpec> specs;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        char tail = 0;
        // The extra %c catches trailing text: 640x480 converts two fields and passes, 640x480q
        // converts three and is refused.
        if (a == "--canvas" && more) {
            if (std::sscanf(argv[++i], "%dx%d%c", &w, &h, &tail) != 2 || w < 1 || h < 1 || w > PIX_MAX_SIDE ||
                h > PIX_MAX_SIDE)
                return kExitUsage;
        } else if (a == "--quality" && more) {
            if (std::sscanf(argv[++i], "%d%c", &quality, &tail) != 1 || quality < 1 || quality > 100)
                return kExitUsage;
        } else if (a == "--dpi" && more) {
            if (std::sscanf(argv[++i], "%d%c", &dpi, &tail) != 1 || dpi < 1 || dpi > 65535) return kExitUsage;
        } else if (!a.empty() && a[0] != '-') {
            LayerSpec s;
            if (!ParseLayer(a, s)) return kExitUsage;
            specs.push_back(s);
        } else {
            return kExitUsage;
        }
    }
    // Accepted widths are at least 1, so w is still 0 only when --canvas was not given; the canvas
    // is required.
    if (w == 0 || specs.empty()) return kExitUsage;
    const PixHandle picture = BuildPicture(w, h, specs);
    if (!picture) return kExitFailed;
    SetInt(picture, PIX_SAVE_QUALITY, quality);
    SetInt(picture, PIX_SAVE_FLAG, 1);
    // Without --dpi the properties stay unset, and the summary prints the format's default.
    if (dpi > 0) {
        SetInt(picture, lvf::kInfoDpiX, dpi);
        SetInt(picture, lvf::kInfoDpiY, dpi);
    }
    ExportRequest out{};
    out.size = sizeof(out);
    out.formatId = lvf::kFormatId;
    const std::u16string target = Wide(argv[0]);
    const int32_t code = pixExportImage(nullptr, target.c_str(), picture, &out);
    int32_t count = 0;
    // Must be read before the picture is destroyed. It can exceed the number of arguments, since a
    // layered LVF file adds each of its layers.
    pixGetPictureProperty(picture, PIX_PICTURE_LAYER_COUNT, &count, sizeof(count), nullptr);
    pixDestroyPicture(picture);
    if (code != 0) {
        std::fprintf(stderr, "kvpix: export to %s failed (%d)\n", argv[0], code);
        return kExitFailed;
    }
    std::printf("compose %d layers -> %s canvas %dx%d quality %d dpi %d\n", count, argv[0], w, h, quality,
                dpi > 0 ? dpi : lvf::kDefaultDpi);
    return kExitOk;
}

}  // namespace kvpix
