// Skin files to control trees: tree text, BMP pictures and layered PSD pictures, told apart by content.
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/base/utf16.h"
#include "platform/gdi/gdi_types.h"
#include "platform/glimfold/control.h"
#include "platform/qwikit/qwikit.h"
#include "platform/win32/debug.h"
#include "platform/win32/memory.h"
#include "platform/win32/paths.h"

namespace platform::glimfold {

using namespace pixcore;
using detail::Control;
using detail::Kind;

namespace {

// Turns a skin file or skin text into a control object tree, and a lone picture file into a single
// image control. The first eight bytes of a file choose the path: tree text goes through the
// parser into a Builder, whose build and apply call each other once per nested element, while
// picture bytes go to loadPicture. Both paths hand the caller an object it must release, or null
// with a reason in the error string. Layout runs once, after the whole tree exists, because
// container sizes and positions depend on finished children.
constexpr size_t kMaxSkinFile = 16u << 20;

// Reads the whole file and only then compares its length with the limit, so false means either
// unopenable or larger than 16 MiB, and `out` may be filled in the second case. A file of exactly
// 16 MiB still passes.
bool readFile(const std::string& path, std::string& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out.assign(std::istreambuf_iterator<char>(f), {});
    return out.size() <= kMaxSkinFile;
}

// A packed 24- or 32-bit DIB (global block) as a picture; null for other depths.
std::shared_ptr<detail::Picture> pictureOfDib(HGLOBAL dib) {
    // The caller keeps ownership of the block; it is only locked and copied from here, so the
    // returned picture stays valid after the block is freed.
    if (!dib) return nullptr;
    auto* bytes = static_cast<const uint8_t*>(win32::GlobalLock(dib));
    size_t size = win32::GlobalSize(dib);
    std::shared_ptr<detail::Picture> out;
    if (bytes && size >= sizeof(gdi::BITMAPINFOHEADER)) {
        gdi::BITMAPINFOHEADER h;
        std::memcpy(&h, bytes, sizeof h);
        // A negative biHeight marks a DIB stored top row first; the magnitude is the picture
        // height and the sign is looked at again when rows are picked.
        int w = h.biWidth, ht = h.biHeight < 0 ? -h.biHeight : h.biHeight;
        int bpp = h.biBitCount / 8;
        // DIB rows are padded to whole 32-bit words. A 24-bit row of 5 pixels has 120 bits: (120 +
        // 31) / 32 = 4 words, so 16 bytes for 15 bytes of colour.
        size_t stride = (static_cast<size_t>(w) * h.biBitCount + 31) / 32 * 4;
        size_t offset = h.biSize + h.biClrUsed * 4;
        // The last test keeps the copy loops below within the block: header, colour table and all
        // padded rows must fit in its size. Eight-bit and 16-bit images give bpp 1 or 2 and end as
        // null.
        if ((bpp == 3 || bpp == 4) && w > 0 && ht > 0 && offset + stride * ht <= size) {
            out = std::make_shared<detail::Picture>();
            out->width = w;
            out->height = ht;
            out->pixels.resize(static_cast<size_t>(w) * ht);
            for (int y = 0; y < ht; ++y) {
                // Output rows run top to bottom. For a bottom-up DIB of height 3, output row 0
                // comes from stored row 2, row 1 from row 1 and row 2 from row 0.
                const uint8_t* row = bytes + offset + stride * (h.biHeight < 0 ? y : ht - 1 - y);
                for (int x = 0; x < w; ++x) {
                    const uint8_t* px = row + x * bpp;
                    // Stored bytes are in blue, green, red order, so 10 20 30 (hex) becomes
                    // 0x302010. The fourth byte of a 32-bit pixel is dropped.
                    out->pixels[static_cast<size_t>(y) * w + x] = px[2] << 16 | px[1] << 8 | px[0];
                }
            }
        }
    }
    win32::GlobalUnlock(dib);
    return out;
}

// `firstBytes` must be the start of the same file, since it alone decides between the layered and
// the plain reader. The result is null when the reader yields no usable image.
std::shared_ptr<detail::Picture> loadPicture(const std::string& hostPath, std::string& firstBytes) {
    std::u16string path = win32::exposeLinuxPath(hostPath);
    if (sniffLui(firstBytes) == LuiContent::LayeredPsd) {
        HGLOBAL image = qwikit::QkLoadPsdFileAsImage(path.c_str());
        if (!image) return nullptr;
        auto* info = static_cast<qwikit::QkImageInfo*>(win32::GlobalLock(image));
        std::shared_ptr<detail::Picture> out;
        if (info && info->nLayers > 0) {
            out = std::make_shared<detail::Picture>();
            out->width = info->width;
            out->height = info->height;
            // The canvas starts white, so whatever the chosen layer does not cover stays white, as
            // does the whole picture when that layer has no usable 24- or 32-bit image.
            out->pixels.assign(static_cast<size_t>(info->width) * info->height, 0xFFFFFF);
            // The first layer whose name ends in "normal", else the first: a button's resting look.
            int chosen = 0;
            for (int i = 0; i < info->nLayers; ++i) {
                std::string n = qwikit::QkImageLayer(info, i)->szName;
                if (n.size() >= 6 && n.compare(n.size() - 6, 6, "normal") == 0) {
                    chosen = i;
                    break;
                }
            }
            qwikit::QkLayerInfo* layer = qwikit::QkImageLayer(info, chosen);
            if (auto layerPic = pictureOfDib(layer->hImage))
                for (int y = 0; y < layerPic->height; ++y)
                    for (int x = 0; x < layerPic->width; ++x) {
                        // Layer offsets may place part of the layer outside the canvas, so each
                        // pixel is tested. With layer->x = -2, columns 0 and 1 are skipped and
                        // column 2 lands at canvas x 0.
                        long cx = layer->x + x, cy = layer->y + y;
                        if (cx >= 0 && cy >= 0 && cx < out->width && cy < out->height)
                            out->pixels[static_cast<size_t>(cy) * out->width + cx] =
                                layerPic->pixels[static_cast<size_t>(y) * layerPic->width + x];
                    }
        }
        win32::GlobalUnlock(image);
        qwikit::QkImageDelete(image);
        return out;
    }
    // Everything not recognised as a layered PSD comes here, whatever else its first bytes
    // suggest; a null DIB simply passes through pictureOfDib as a null picture.
    qwikit::QkOpenOptions options{};
    options.bTrueColor = 1;
    HGLOBAL dib = qwikit::QkOpenFile(path.c_str(), 0, &options);
    auto out = pictureOfDib(dib);
    if (dib) win32::GlobalFree(dib);
    return out;
}

// State of one load. `error` is written where the failure happens, and the callers further up only
// return false or null, so the innermost reason with its line survives to loadSkinText.
struct Builder {
    std::string file;
    std::string folder;
    std::string error;

    bool fail(int line, const std::string& reason) {
        error = file + ":" + std::to_string(line) + ": " + reason;
        return false;
    }

    // Fills one control from its element and then builds its children, so a failure anywhere below
    // stops the load. Absent attributes get explicit defaults here, some depending on the
    // control's kind, which must therefore be set before the call.
    bool apply(const SkinNode& n, PixObj o) {
        Control* c = detail::controlOf(o);
        if (const std::string* v = n.attribute("name"))
            Pix0Inter(o, 3, kPixSetName, 0, reinterpret_cast<PixValue>(v->c_str()));
        c->x = n.number("x", 0);
        c->y = n.number("y", 0);
        c->width = c->skinWidth = n.number("width", 0);
        c->height = c->skinHeight = n.number("height", 0);
        if (const std::string* v = n.attribute("text")) c->text = base::toUtf16(*v);
        if (const std::string* v = n.attribute("tooltip")) c->tooltip = base::toUtf16(*v);
        c->colour = n.colour("colour", kNoColour);
        c->textColour = n.colour("textcolour", 0x000000);
        c->borderColour = n.colour("bordercolour", kNoColour);
        c->fontSize = n.number("fontsize", 12);
        c->bold = n.number("bold", 0) != 0;
        if (const std::string* v = n.attribute("align"))
            c->align = *v == "centre" ? 1 : *v == "right" ? 2 : 0;
        else
            c->align = c->kind == Kind::Button || c->kind == Kind::MenuItem ? 1 : 0;
        // Menus start hidden unless the skin says otherwise; a click on a button whose `popup`
        // names the menu makes it visible.
        c->visible = n.number("visible", c->kind == Kind::Menu ? 0 : 1) != 0;
        c->enabled = n.number("enabled", 1) != 0;
        if (const std::string* v = n.attribute("layout"))
            c->layout = *v == "vertical"     ? detail::Layout::Vertical
                        : *v == "horizontal" ? detail::Layout::Horizontal
                                             : detail::Layout::None;
        c->spacing = n.number("spacing", 0);
        if (const std::string* v = n.attribute("margin")) {
            size_t start = 0;
            for (int i = 0; i < 4; ++i) {
                size_t comma = v->find(',', start);
                // Walks the four comma-separated numbers. For "4,2,4,2" the first comma is at 1,
                // giving "4", and the next start is 2. The last number has no comma, so substr
                // runs to the end of the text. Four valid numbers must be present, as std::stoi
                // throws on other input.
                c->margin[i] = std::stoi(v->substr(start, comma - start));
                start = comma + 1;
            }
        }
        c->state = n.number("state", 0) != 0;
        c->scrollMin = n.number("min", 0);
        c->scrollMax = n.number("max", 100);
        c->scrollPage = n.number("page", 10);
        // Steps are at least 1, so a line or page of 0 still moves the bar. scrollPage itself
        // keeps the raw value because the end of the range is computed from it.
        c->scrollLine = std::max(1, n.number("line", 1));
        c->scrollPageStep = std::max(1, c->scrollPage);
        // Falls back to the minimum read above, so a bar with min="5" and no pos starts at 5.
        c->scrollPos = n.number("pos", c->scrollMin);
        c->password = n.number("password", 0) != 0;
        c->editable = n.number("editable", 0) != 0;
        c->doubleActivate = n.number("dblactivate", 0) != 0;
        c->editLimit = n.number("limit", 0);
        if (const std::string* v = n.attribute("popup")) c->popup = *v;
        c->cellWidth = std::max(1, n.number("cellwidth", 64));
        c->cellHeight = std::max(1, n.number("cellheight", 64));
        if (const std::string* v = n.attribute("picture")) {
            // A bare file name of the skin folder: nothing the skin says reaches outside it.
            if (v->empty() || v->find('/') != std::string::npos || v->find('\\') != std::string::npos ||
                *v == "." || *v == "..")
                return fail(n.line,
                            "picture \"" + v->substr(0, 40) + "\" is not a file name of the skin folder");
            std::string path = folder + "/" + *v, bytes;
            std::ifstream f(path, std::ios::binary);
            char head[8]{};
            f.read(head, sizeof head);
            bytes.assign(head, static_cast<size_t>(f.gcount()));
            // A read that gets fewer than 8 bytes leaves the stream failed, so a missing file and
            // a very short one both end as a null picture and refuse the skin.
            c->picture = f ? loadPicture(path, bytes) : nullptr;
            if (!c->picture) return fail(n.line, "picture " + *v + " cannot be read");
        }
        for (const SkinNode& child : n.children) {
            // Items become entries in the control's own list instead of child objects, and keep
            // their file order as their index.
            if (child.kind == "item") {
                std::u16string t = child.attribute("text") ? base::toUtf16(*child.attribute("text")) : u"";
                c->items.push_back({t, child.number("data", 0)});
                continue;
            }
            PixObj co = build(child);
            if (!co) return false;
            detail::insertChild(o, co, -1);
            // Gives up the reference that build returned, once the child is in the tree.
            Pix0Release(co);
        }
        // For lists and combos `state` is the index of the selected entry, -1 for none. This comes
        // after the child loop because the items must have been collected first.
        if ((c->kind == Kind::List || c->kind == Kind::Combo) && !c->items.empty())
            c->current = n.number("state", -1);
        return true;
    }

    // Creates the object for one element and fills it. A `class` attribute takes precedence over
    // the element name; on success the caller owns the returned reference.
    PixObj build(const SkinNode& n) {
        uint32_t cls = 0;
        if (const std::string* v = n.attribute("class")) {
            // Packs the first four characters plus a closing zero into the five-byte array
            // PixFourCC takes: "vcap" becomes v, c, a, p, 0.
            char id[5]{(*v)[0], (*v)[1], (*v)[2], (*v)[3], 0};
            cls = PixFourCC(reinterpret_cast<const char(&)[5]>(id));
        }
        PixObj o = cls ? Pix0CreateObj(cls) : detail::createControl(detail::kindOf(n.kind));
        // The class exists but its object carries no Control, so it could hold neither position
        // nor children. Unlike a class that cannot be created, this refuses the skin.
        if (o && !detail::controlOf(o)) {
            Pix0Release(o);
            fail(n.line, "class " + *n.attribute("class") + " is not an element class");
            return nullptr;
        }
        if (!o && cls) {
            // A plug-in that is missing or failed to start: the skin still loads, with a plain element there.
            win32::OutputDebugStringA((file + ":" + std::to_string(n.line) + ": class " +
                                       *n.attribute("class") + " cannot be made; a plain element stands in\n")
                                          .c_str());
            o = detail::createControl(Kind::Element);
        }
        if (!o) {
            fail(n.line, "control cannot be made");
            return nullptr;
        }
        // Releasing the half-built object here is what cleans up after a failed child: each level
        // of the recursion drops its own object on the way out.
        if (!apply(n, o)) {
            Pix0Release(o);
            return nullptr;
        }
        return o;
    }
};

std::string baseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

// Parse errors are written to `error` by the parser, build errors are copied from the Builder; in
// both cases the result is null. `folder` is where picture names are looked up.
PixObj loadSkinText(std::string_view text, std::string_view fileName, const std::string& folder,
                    std::string& error) {
    registerFrameworkClasses();
    std::optional<SkinNode> tree = parseSkin(text, fileName, error);
    if (!tree) return nullptr;
    Builder b{std::string(fileName), folder, {}};
    PixObj root = b.build(*tree);
    if (!root) {
        error = b.error;
        return nullptr;
    }
    detail::layoutTree(root);
    return root;
}

PixObj loadSkinFile(const std::string& hostPath, std::string& error) {
    // Also needed here because the picture branch creates a control without going through
    // loadSkinText; for tree files registration is therefore requested twice.
    registerFrameworkClasses();
    std::string bytes;
    std::string name = baseName(hostPath);
    if (!readFile(hostPath, bytes)) {
        error = name + ": cannot be read";
        return nullptr;
    }
    switch (sniffLui(std::string_view(bytes).substr(0, 8))) {
        case LuiContent::SkinTree:
            return loadSkinText(bytes, name, folderOf(hostPath), error);
        case LuiContent::Bitmap:
        case LuiContent::LayeredPsd: {
            std::string head = bytes.substr(0, 8);
            auto picture = loadPicture(hostPath, head);
            if (!picture) {
                error = name + ": picture cannot be read";
                return nullptr;
            }
            // A picture file becomes a root of its own, sized to the picture, so callers can treat
            // it like any loaded tree.
            PixObj o = detail::createControl(Kind::Image);
            Control* c = detail::controlOf(o);
            c->picture = picture;
            c->width = c->skinWidth = picture->width;
            c->height = c->skinHeight = picture->height;
            return o;
        }
        default:
            error = name + ": neither a skin tree nor a picture";
            return nullptr;
    }
}

}  // namespace platform::glimfold
