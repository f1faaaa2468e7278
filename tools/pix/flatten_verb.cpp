// kvpix flatten: files imported into the layers of a picture (placed, with opacity, masks and
// visibility) and merged into one PNG, its coverage mask as alpha.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/engine/pixengin.h"
#include "tools/pix/png_out.h"
#include "tools/pix/verbs.h"

namespace kvpix {
namespace {

struct LayerSpec {
    std::string file, mask;
    int32_t x = 0, y = 0, opacity = 255;
    bool placed = false, hidden = false;
};

// FILE[@x,y][:opacity=N][:mask=M.png][:hidden]
bool ParseLayer(const std::string& text, LayerSpec& out) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t at; (at = text.find(':', from)) != std::string::npos; from = at + 1)
        parts.push_back(text.substr(from, at - from));
    parts.push_back(text.substr(from));
    std::string head = parts[0];
    if (const size_t at = head.rfind('@'); at != std::string::npos) {
        char tail = 0;
        if (std::sscanf(head.c_str() + at + 1, "%d,%d%c", &out.x, &out.y, &tail) != 2) return false;
        out.placed = true;
        head.resize(at);
    }
    if (head.empty()) return false;
    out.file = head;
    for (size_t i = 1; i < parts.size(); ++i) {
        const std::string& p = parts[i];
        char tail = 0;
        if (p.rfind("opacity=", 0) == 0) {
            if (std::sscanf(p.c_str() + 8, "%d%c", &out.opacity, &tail) != 1 || out.opacity < 0 ||
                out.opacity > 255)
                return false;
        } else if (p.rfind("mask=", 0) == 0 && p.size() > 5) {
            out.mask = p.substr(5);
        } else if (p == "hidden") {
            out.hidden = true;
        } else {
            return false;
        }
    }
    return true;
}

void SetInt(PixHandle h, int32_t id, int32_t v) {
    pixSetLayerProperty(h, id, &v, sizeof(v), 0);
}

// The layer of one spec, placed and masked; 0 with a message.
PixHandle MakeLayer(const LayerSpec& s) {
    const PixHandle l = ImportFileLayer(s.file.c_str());
    if (!l) return 0;
    PixRect r{};
    pixGetLayerProperty(l, PIX_LAYER_RECT, &r, sizeof(r), nullptr);
    if (s.placed) {
        const PixRect moved{s.x, s.y, s.x + (r.right - r.left), s.y + (r.bottom - r.top)};
        if (pixSetLayerProperty(l, PIX_LAYER_RECT, &moved, sizeof(moved), 0) <= 0) {
            std::fprintf(stderr, "kvpix: %s cannot be placed at %d,%d\n", s.file.c_str(), s.x, s.y);
            pixDestroyLayer(l);
            return 0;
        }
        r = moved;
    }
    if (!s.mask.empty()) {
        const PixHandle m = ImportFileLayer(s.mask.c_str());
        PixRect mr{};
        int32_t bits = 0;
        if (m) {
            pixGetLayerProperty(m, PIX_LAYER_RECT, &mr, sizeof(mr), nullptr);
            pixGetLayerProperty(m, PIX_LAYER_BITS, &bits, sizeof(bits), nullptr);
        }
        if (!m || bits != 8 || mr.right - mr.left != r.right - r.left ||
            mr.bottom - mr.top != r.bottom - r.top) {
            std::fprintf(stderr, "kvpix: the mask %s must be an 8-bit grey image of the layer's size\n",
                         s.mask.c_str());
            if (m) pixDestroyLayer(m);
            pixDestroyLayer(l);
            return 0;
        }
        pixSetLayerProperty(m, PIX_LAYER_RECT, &r, sizeof(r), 0);
        pixLayerAttachMask(l, m);
    }
    SetInt(l, PIX_LAYER_OPACITY, s.opacity);
    SetInt(l, PIX_LAYER_VISIBLE, s.hidden ? 0 : 1);
    return l;
}

}  // namespace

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
            background = std::strtol(v, &end, 16);
            if (std::strlen(v) != 6 || *end || background < 0) return kExitUsage;
        } else if (a == "--zoom" && more) {
            if (std::sscanf(argv[++i], "%d/%d%c", &num, &den, &tail) != 2 || num < 1 || den < 1 || num > 64 ||
                den > 64)
                return kExitUsage;
        } else if (a == "--area" && more) {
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
    const PixHandle picture = pixCreatePicture(&error);
    if (!picture) return kExitFailed;
    const int32_t bits = 24;
    pixSetPictureProperty(picture, PIX_PICTURE_WIDTH, &w, sizeof(w), 0);
    pixSetPictureProperty(picture, PIX_PICTURE_HEIGHT, &h, sizeof(h), 0);
    pixSetPictureProperty(picture, PIX_PICTURE_BITS, &bits, sizeof(bits), 0);
    for (const LayerSpec& s : specs) {
        const PixHandle l = MakeLayer(s);
        if (!l) {
            pixDestroyPicture(picture);
            return kExitFailed;
        }
        pixInsertLayer(picture, l, 0);
    }
    // The background as a small tile of 24-bit pixels (bytes in B, G, R order).
    BlockRecord* tile = nullptr;
    if (background >= 0) {
        tile = pixCreateBlock(16 * 48, 1, &error);
        if (!tile) {
            pixDestroyPicture(picture);
            return kExitFailed;
        }
        tile->right = tile->bottom = 16;
        tile->stride = 48;
        tile->bitsPerPixel = 24;
        for (int32_t p = 0; p < 256; ++p) {
            tile->data[p * 3] = static_cast<uint8_t>(background);
            tile->data[p * 3 + 1] = static_cast<uint8_t>(background >> 8);
            tile->data[p * 3 + 2] = static_cast<uint8_t>(background >> 16);
        }
    }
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
