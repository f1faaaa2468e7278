// kvpix flatten: files imported into the layers of a picture (placed, with opacity, masks and
// visibility) and merged into one PNG, its coverage mask as alpha.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/engine/pixengin.h"
#include "tools/pix/layer_spec.h"
#include "tools/pix/png_out.h"
#include "tools/pix/verbs.h"

namespace kvpix {

// Merges the layer arguments over an optional plain background and writes the result as a PNG. The
// whole command line is checked before the first engine object exists, so usage errors need no
// cleanup. BuildPicture makes the picture, pixMergeLayers turns it into a separate layer, and from
// then on only that layer is used, which is why the picture and the background tile can be
// destroyed before the PNG is written.
int runFlatten(int argc, char** argv) {
    if (argc < 2) return kExitUsage;
    int32_t w = 0, h = 0, num = 1, den = 1;
    long background = -1;
    PixRect area{};
    bool haveArea = false;
    std::vector<LayerSpec> specs;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        char tail = 0;
        if (a == "--canvas" && more) {
            if (std::sscanf(argv[++i], "%dx%d%c", &w, &h, &tail) != 2 || w < 1 || h < 1 || w > PIX_MAX_SIDE ||
                h > PIX_MAX_SIDE)
                return kExitUsage;
        } else if (a == "--background" && more) {
            char* end = nullptr;
            const char* v = argv[++i];
            // Exactly six characters must be consumed as hexadecimal. The sign test refuses text
            // such as -12345, which is also six long, and keeps -1 free to mean no background.
            background = std::strtol(v, &end, 16);
            if (std::strlen(v) != 6 || *end || background < 0) return kExitUsage;
        } else if (a == "--zoom" && more) {
            // The zoom is a fraction with both parts from 1 to 64, so 1/2 passes and 1/0 is
            // refused.
            if (std::sscanf(argv[++i], "%d/%d%c", &num, &den, &tail) != 2 || num < 1 || den < 1 || num > 64 ||
                den > 64)
                return kExitUsage;
        } else if (a == "--area" && more) {
            // Right and bottom must lie beyond left and top, so an empty area is refused.
            if (std::sscanf(argv[++i], "%d,%d,%d,%d%c", &area.left, &area.top, &area.right, &area.bottom,
                            &tail) != 4 ||
                area.right <= area.left || area.bottom <= area.top)
                return kExitUsage;
            haveArea = true;
        } else if (!a.empty() && a[0] != '-') {
            LayerSpec s;
            if (!ParseLayer(a, s)) return kExitUsage;
            specs.push_back(s);
        } else {
            return kExitUsage;
        }
    }
    if (w == 0 || specs.empty()) return kExitUsage;
    int32_t error = 0;
    const PixHandle picture = BuildPicture(w, h, specs);
    if (!picture) return kExitFailed;
    // The background as a small tile of 24-bit pixels (bytes in B, G, R order).
    BlockRecord* tile = nullptr;
    if (background >= 0) {
        // 16 rows of 16 pixels at 3 bytes: 48 bytes a row, 768 in all. The rows have no padding,
        // so the loop can fill all 256 pixels as one run.
        tile = pixCreateBlock(16 * 48, 1, &error);
        if (!tile) {
            pixDestroyPicture(picture);
            return kExitFailed;
        }
        tile->right = tile->bottom = 16;
        tile->stride = 48;
        tile->bitsPerPixel = 24;
        for (int32_t p = 0; p < 256; ++p) {
            // For ff8000 the three bytes are 00, 80, ff: the casts keep the low byte of each
            // shift.
            tile->data[p * 3] = static_cast<uint8_t>(background);
            tile->data[p * 3 + 1] = static_cast<uint8_t>(background >> 8);
            tile->data[p * 3 + 2] = static_cast<uint8_t>(background >> 16);
        }
    }
    // A null tile means no background was given, and a null area that no --area was.
    const PixHandle merged = pixMergeLayers(picture, num, den, tile, haveArea ? &area : nullptr, 0, &error);
    if (tile) pixDestroyBlock(tile);
    pixDestroyPicture(picture);
    if (!merged) {
        std::fprintf(stderr, "kvpix: the merge failed (%d)\n", error);
        return kExitFailed;
    }
    PixRect r{};
    pixGetLayerProperty(merged, PIX_LAYER_RECT, &r, sizeof(r), nullptr);
    std::printf("flatten %zu layers -> rect %d %d %d %d mask %s\n", specs.size(), r.left, r.top, r.right,
                r.bottom, pixLayerGetMask(merged, nullptr) ? "coverage" : "none");
    const bool ok = WriteLayerPng(argv[0], merged, 0);
    if (!ok) std::fprintf(stderr, "kvpix: cannot write %s\n", argv[0]);
    pixDestroyLayer(merged);
    return ok ? kExitOk : kExitFailed;
}

}  // namespace kvpix
