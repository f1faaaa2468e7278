// The LAYER arguments of kvpix flatten and compose.
#include "tools/pix/layer_spec.h"

#include <cstdio>

#include "platform/pixfileio/pixfileio.h"
#include "tools/pix/png_out.h"

namespace kvpix {
namespace {

// Turns LAYER arguments into a picture. ParseLayer splits the text of one argument into a
// LayerSpec, and BuildPicture adds the specs in the order given. For each it first tries
// AddFileLayers, which moves over the layers of an LVF file, and falls back to MakeLayer, which
// imports any other file as a single layer. A layer belongs to this code until it is inserted in a
// picture, so the failure paths before that destroy it.
constexpr int32_t kFormatLvf = 8;

void SetInt(PixHandle h, int32_t id, int32_t v) {
    pixSetLayerProperty(h, id, &v, sizeof(v), 0);
}

// Shifts by an offset and keeps the size: 10,20,110,70 moved by 5,-5 becomes 15,15,115,65.
bool Move(PixHandle l, int32_t dx, int32_t dy) {
    PixRect r{};
    pixGetLayerProperty(l, PIX_LAYER_RECT, &r, sizeof(r), nullptr);
    const PixRect moved{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
    return pixSetLayerProperty(l, PIX_LAYER_RECT, &moved, sizeof(moved), 0) > 0;
}

// The file's name without folder and extension, as a layer name.
void NameAfter(PixHandle l, const std::string& file) {
    // Without a slash, npos + 1 wraps to 0 and the whole name is kept.
    std::string stem = file.substr(file.find_last_of('/') + 1);
    // Only the last extension goes, so a.b.png becomes a.b; a name whose only dot comes first,
    // such as .png, is left whole.
    if (const size_t dot = stem.rfind('.'); dot != std::string::npos && dot > 0) stem.resize(dot);
    char16_t name[260] = {};
    const std::u16string wide = Wide(stem.c_str());
    // Stops at 259 units so that the zeroed array keeps its terminator.
    for (size_t i = 0; i < wide.size() && i < 259; ++i) name[i] = wide[i];
    pixSetLayerProperty(l, PIX_LAYER_NAME, name, sizeof(name), 0);
}

// The layer of one spec, placed and masked; 0 with a message.
PixHandle MakeLayer(const LayerSpec& s) {
    const PixHandle l = ImportFileLayer(s.file.c_str());
    if (!l) return 0;
    PixRect r{};
    pixGetLayerProperty(l, PIX_LAYER_RECT, &r, sizeof(r), nullptr);
    if (s.placed) {
        // Here x,y is the absolute top left corner, unlike in AddFileLayers, where it is an
        // offset.
        const PixRect moved{s.x, s.y, s.x + (r.right - r.left), s.y + (r.bottom - r.top)};
        if (pixSetLayerProperty(l, PIX_LAYER_RECT, &moved, sizeof(moved), 0) <= 0) {
            std::fprintf(stderr, "kvpix: %s cannot be placed at %d,%d\n", s.file.c_str(), s.x, s.y);
            pixDestroyLayer(l);
            return 0;
        }
        // Kept up to date because the mask is later placed on this same rectangle.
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
        // A mask that failed to load is caught by the first test, so the sizes are compared only
        // for a real one.
        if (!m || bits != 8 || mr.right - mr.left != r.right - r.left ||
            mr.bottom - mr.top != r.bottom - r.top) {
            std::fprintf(stderr, "kvpix: the mask %s must be an 8-bit grey image of the layer's size\n",
                         s.mask.c_str());
            if (m) pixDestroyLayer(m);
            pixDestroyLayer(l);
            return 0;
        }
        // The sizes already match, so this only moves the mask onto the layer before it is
        // attached.
        pixSetLayerProperty(m, PIX_LAYER_RECT, &r, sizeof(r), 0);
        pixLayerAttachMask(l, m);
    }
    SetInt(l, PIX_LAYER_OPACITY, s.opacity);
    SetInt(l, PIX_LAYER_VISIBLE, s.hidden ? 0 : 1);
    NameAfter(l, s.file);
    return l;
}

// An LVF file's layers appended to the picture, bottom first: 1 done, 0 not layered, -1 failed.
int32_t AddFileLayers(PixHandle picture, const LayerSpec& s) {
    const std::u16string name = Wide(s.file.c_str());
    platform::pixfileio::ImageInfo info{};
    info.size = sizeof(info);
    // An unreadable file also returns 0, which leaves it to MakeLayer to try and to fail.
    if (pixGetImageInfo(nullptr, name.c_str(), &info) != 0 || info.formatId != kFormatLvf ||
        info.layerCount < 1)
        return 0;
    if (s.hasOpacity || !s.mask.empty()) {
        std::fprintf(stderr, "kvpix: %s has layers of its own; only @x,y and :hidden apply\n",
                     s.file.c_str());
        return -1;
    }
    ImportRequest in{};
    in.depths = PIX_IMPORT_8 | PIX_IMPORT_16 | PIX_IMPORT_24 | PIX_IMPORT_48;
    in.mode = PIX_IMPORT_LAYERS;
    const PixHandle from = pixCreatePicture(nullptr);
    if (!from) return -1;
    if (const int32_t code = pixImportToPicture(nullptr, from, name.c_str(), &in); code != 0) {
        std::fprintf(stderr, "kvpix: import of %s failed (%d)\n", s.file.c_str(), code);
        pixDestroyPicture(from);
        return -1;
    }
    int32_t result = 1;
    // Removing layer 1 brings the next one down to its place, so asking for 1 each time takes them
    // bottom first until none is left.
    for (PixHandle l; result > 0 && (l = pixRemoveLayer(from, 1, nullptr)) != 0;) {
        // The same offset goes to each layer, so they keep their positions relative to one
        // another.
        if ((s.placed && !Move(l, s.x, s.y)) || pixInsertLayer(picture, l, 0) <= 0) {
            std::fprintf(stderr, "kvpix: a layer of %s cannot be placed\n", s.file.c_str());
            pixDestroyLayer(l);
            result = -1;
            break;
        }
        if (s.hidden) SetInt(l, PIX_LAYER_VISIBLE, 0);
    }
    pixDestroyPicture(from);
    return result;
}

}  // namespace

bool ParseLayer(const std::string& text, LayerSpec& out) {
    std::vector<std::string> parts;
    size_t from = 0;
    // For a.png@10,20:opacity=128:hidden the parts are a.png@10,20, opacity=128 and hidden. A
    // colon always separates, so a file name cannot contain one.
    for (size_t at; (at = text.find(':', from)) != std::string::npos; from = at + 1)
        parts.push_back(text.substr(from, at - from));
    parts.push_back(text.substr(from));
    std::string head = parts[0];
    // The last @ counts, so a folder name may hold one when a position follows: x@y/a.png@4,5
    // gives x@y/a.png at 4,5.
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
            out.hasOpacity = true;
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

PixHandle BuildPicture(int32_t width, int32_t height, const std::vector<LayerSpec>& specs) {
    int32_t error = 0;
    const PixHandle picture = pixCreatePicture(&error);
    if (!picture) return 0;
    const int32_t bits = 24;
    pixSetPictureProperty(picture, PIX_PICTURE_WIDTH, &width, sizeof(width), 0);
    pixSetPictureProperty(picture, PIX_PICTURE_HEIGHT, &height, sizeof(height), 0);
    pixSetPictureProperty(picture, PIX_PICTURE_BITS, &bits, sizeof(bits), 0);
    for (const LayerSpec& s : specs) {
        const int32_t layered = AddFileLayers(picture, s);
        if (layered > 0) continue;
        // A result of -1 gives a null layer without trying MakeLayer, so both kinds of failure
        // share the cleanup below.
        const PixHandle l = layered == 0 ? MakeLayer(s) : 0;
        if (!l) {
            pixDestroyPicture(picture);
            return 0;
        }
        pixInsertLayer(picture, l, 0);
    }
    // The caller now owns the picture and has to destroy it.
    return picture;
}

}  // namespace kvpix
