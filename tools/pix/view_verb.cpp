// kvpix view: a picture (a file, or the first picture of a run script) shown through a view into a
// memory context at a zoom and origin, with the view's display settings and the selection's outline,
// written as PNG; --frames redraws and times each frame.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/engine/pixengin.h"
#include "platform/gdi/gdi.h"
#include "tools/pix/png_out.h"
#include "tools/pix/verbs.h"

namespace kvpix {
namespace {

namespace gdi = platform::gdi;

// The code parses the command line into Options, gets a picture from a script or an image file,
// and configures one view of it before drawing. Drawing goes into a Canvas, a memory context with
// its own bitmap, whose pixels are read back as 24-bit rows for the PNG writer. DrawPictureView
// takes a shorter route for callers that already hold a picture and want the bytes. The view
// settings must be in place before the first draw, and the rows are read after the last one.
struct Options {
    int32_t w = 0, h = 0, num = 1, den = 1, ox = 0, oy = 0, quality = 1, outlineMode = 1, phase = 0;
    int32_t frames = 0, stepX = 0, stepY = 0;
    bool cache = true, transparent = false, haveGamma = false;
    long background = -1;
    int32_t gamma[3] = {1000, 1000, 1000};
    std::vector<int32_t> hide;
    std::string in, out, selection;
};

// The length test keeps s.size() - n from wrapping on short names. The match is case-sensitive, so
// "a.PIX" does not end with ".pix".
bool EndsWith(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// 0 done, else the exit status.
int Parse(int argc, char** argv, Options& o) {
    // Paths are collected apart from the options, so the two may stand before, between or after
    // them.
    std::vector<std::string> files;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        // An option whose value is missing matches no branch that needs one and ends in the last
        // else as a usage error.
        const bool more = i + 1 < argc;
        // Each format ends in %c to catch trailing characters: "800x600" converts two fields,
        // while "800x600a" converts three and is refused.
        char tail = 0;
        if (a == "--size" && more) {
            if (std::sscanf(argv[++i], "%dx%d%c", &o.w, &o.h, &tail) != 2 || o.w < 1 || o.h < 1 ||
                o.w > 16384 || o.h > 16384)
                return kExitUsage;
        } else if (a == "--zoom" && more) {
            if (std::sscanf(argv[++i], "%d/%d%c", &o.num, &o.den, &tail) != 2 || o.num < 1 || o.den < 1 ||
                o.num > 64 || o.den > 4096)
                return kExitUsage;
        } else if (a == "--origin" && more) {
            if (std::sscanf(argv[++i], "%d,%d%c", &o.ox, &o.oy, &tail) != 2) return kExitUsage;
        } else if (a == "--step" && more) {
            if (std::sscanf(argv[++i], "%d,%d%c", &o.stepX, &o.stepY, &tail) != 2) return kExitUsage;
        } else if (a == "--quality" && more) {
            if (std::sscanf(argv[++i], "%d%c", &o.quality, &tail) != 1 || (o.quality != 0 && o.quality != 1))
                return kExitUsage;
        } else if (a == "--no-cache") {
            o.cache = false;
        } else if (a == "--transparent") {
            o.transparent = true;
        } else if (a == "--background" && more) {
            char* end = nullptr;
            const char* v = argv[++i];
            // A minus sign fits into six characters, so the sign is tested too: "-00001" would
            // give -1, the value that means no background.
            o.background = std::strtol(v, &end, 16);
            if (std::strlen(v) != 6 || *end || o.background < 0) return kExitUsage;
        } else if (a == "--gamma" && more) {
            if (std::sscanf(argv[++i], "%d,%d,%d%c", &o.gamma[0], &o.gamma[1], &o.gamma[2], &tail) != 3)
                return kExitUsage;
            // The flag, not the values, tells runView to set gamma; without it the view keeps its
            // own.
            o.haveGamma = true;
        } else if (a == "--hide" && more) {
            // Numbers are taken up to the next argument that starts with a dash. In "--hide 2 3
            // in.pix out.png" the name in.pix is read as a number and refused, so the paths go
            // first or after another option.
            while (i + 1 < argc && argv[i + 1][0] != '-') {
                int32_t n = 0;
                if (std::sscanf(argv[++i], "%d%c", &n, &tail) != 1) return kExitUsage;
                o.hide.push_back(n);
            }
            if (o.hide.empty()) return kExitUsage;
        } else if (a == "--selection" && more) {
            o.selection = argv[++i];
        } else if (a == "--outline-mode" && more) {
            if (std::sscanf(argv[++i], "%d%c", &o.outlineMode, &tail) != 1) return kExitUsage;
        } else if (a == "--phase" && more) {
            // The phase is the number of outlines drawn before the final one, see the end of
            // runView.
            if (std::sscanf(argv[++i], "%d%c", &o.phase, &tail) != 1 || o.phase < 0 || o.phase > 7)
                return kExitUsage;
        } else if (a == "--frames" && more) {
            if (std::sscanf(argv[++i], "%d%c", &o.frames, &tail) != 1 || o.frames < 1 || o.frames > 100000)
                return kExitUsage;
        } else if (!a.empty() && a[0] != '-') {
            files.push_back(a);
        } else {
            return kExitUsage;
        }
    }
    // A width of 0 means --size was not given, since the parser refuses sizes below 1.
    if (files.size() != 2 || o.w == 0) return kExitUsage;
    o.in = files[0];
    o.out = files[1];
    return 0;
}

// A picture of the file's one layer; 0 with a message.
PixHandle PictureOfFile(const std::string& file) {
    const PixHandle l = ImportFileLayer(file.c_str());
    if (!l) return 0;
    int32_t error = 0;
    const PixHandle p = pixCreatePicture(&error);
    if (!p) {
        // Until it is inserted the layer belongs to this function, so a failed picture has to
        // release it here.
        pixDestroyLayer(l);
        return 0;
    }
    // The right and bottom edges serve as width and height, which fits a layer whose rect starts
    // at 0,0.
    PixRect r{};
    pixGetLayerProperty(l, PIX_LAYER_RECT, &r, sizeof(r), nullptr);
    const int32_t w = r.right, h = r.bottom, bits = 24;
    pixSetPictureProperty(p, PIX_PICTURE_WIDTH, &w, sizeof(w), 0);
    pixSetPictureProperty(p, PIX_PICTURE_HEIGHT, &h, sizeof(h), 0);
    pixSetPictureProperty(p, PIX_PICTURE_BITS, &bits, sizeof(bits), 0);
    pixInsertLayer(p, l, 0);
    return p;
}

// A 16 x 16 tile of the colour, the view's from now on; null when it cannot be made.
BlockRecord* Tile(long rgb) {
    int32_t error = 0;
    // 16 rows of 16 pixels at 3 bytes make 48 bytes a row and 768 in all.
    BlockRecord* tile = pixCreateBlock(16 * 48, 1, &error);
    if (!tile) return nullptr;
    tile->right = tile->bottom = 16;
    tile->stride = 48;
    tile->bitsPerPixel = 24;
    // Rows carry no padding, so the pixels can be filled as one run: pixel 17 lies at byte 51, the
    // second pixel of the second row, which starts at 48.
    for (int32_t p = 0; p < 256; ++p) {
        // The lowest byte goes first: ff8000 is stored as 00, 80, ff.
        tile->data[p * 3] = static_cast<uint8_t>(rgb);
        tile->data[p * 3 + 1] = static_cast<uint8_t>(rgb >> 8);
        tile->data[p * 3 + 2] = static_cast<uint8_t>(rgb >> 16);
    }
    return tile;
}

// Owns the context and the bitmap, so it must not be copied: both copies would delete the same
// handles. Either handle can be null after construction, and callers test them before drawing or
// calling rows().
struct Canvas {
    Canvas(int w, int h) {
        HDC screen = gdi::CreateScreenDC();
        dc = gdi::CreateCompatibleDC(screen);
        // The bitmap is modelled on the screen context, because in GDI a fresh memory context
        // holds a one-pixel monochrome bitmap and would give a monochrome result.
        bitmap = gdi::CreateCompatibleBitmap(screen, w, h);
        gdi::DeleteDC(screen);
        old = gdi::SelectObject(dc, bitmap);
    }
    ~Canvas() {
        // GDI does not delete a bitmap that is still selected into a context, so the old one goes
        // back first.
        gdi::SelectObject(dc, old);
        gdi::DeleteObject(bitmap);
        gdi::DeleteDC(dc);
    }
    // The context's pixels as 24-bit rows (bytes blue, green, red).
    std::vector<uint8_t> rows(int32_t w, int32_t h) const {
        // Needs a non-null bitmap, and w and h no larger than the size the canvas was made with.
        const gdi::Surface& s = *gdi::GetBitmapSurface(bitmap);
        const int32_t stride = w * 3;
        // Widening before the multiplication keeps the byte count out of 32-bit arithmetic.
        std::vector<uint8_t> out(static_cast<size_t>(stride) * h);
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                const uint32_t rgb = s.pixel(x, y);
                uint8_t* p = out.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3;
                p[0] = static_cast<uint8_t>(rgb);
                p[1] = static_cast<uint8_t>(rgb >> 8);
                p[2] = static_cast<uint8_t>(rgb >> 16);
            }
        }
        return out;
    }
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
};

}  // namespace

// Returns the drawn rows, or an empty vector when the view, the canvas or the draw fails. *result
// is -1 until pixDrawView supplies its own value, where a negative one also means no rows. The
// picture stays the caller's; a negative quality leaves the view's grade alone.
std::vector<uint8_t> DrawPictureView(PixHandle picture, int32_t w, int32_t h, const int32_t zoom[2],
                                     const int32_t origin[2], int32_t quality, int32_t* result) {
    int32_t error = 0;
    *result = -1;
    const PixHandle view = pixCreateView(0, &error);
    if (!view) return {};
    const PixRect rect{0, 0, w, h};
    pixSetViewProperty(view, PIX_VIEW_DEVICE_RECT, &rect, sizeof(rect), 0);
    // Despite its [2], zoom is a pointer here and sizeof(zoom) would measure that pointer, so the
    // size is spelled out. In runView the same names are real arrays.
    pixSetViewProperty(view, PIX_VIEW_ZOOM, zoom, 2 * sizeof(int32_t), 0);
    pixSetViewProperty(view, PIX_VIEW_ORIGIN, origin, 2 * sizeof(int32_t), 0);
    pixSetViewProperty(view, PIX_VIEW_PICTURE, &picture, sizeof(picture), 0);
    if (quality >= 0) pixViewSetShowQualityGrade(view, quality);
    std::vector<uint8_t> rows;
    {
        Canvas canvas(w, h);
        if (canvas.dc && canvas.bitmap) {
            *result = pixDrawView(view, canvas.dc, nullptr, 1);
            if (*result >= 0) rows = canvas.rows(w, h);
        }
    }
    pixDestroyView(view);
    return rows;
}

// Returns the exit status. Bad arguments and unknown layer numbers give the usage status, other
// failures the failed one.
int runView(int argc, char** argv) {
    Options o;
    if (const int r = Parse(argc, argv, o)) return r;
    const PixHandle picture = EndsWith(o.in, ".pix") ? RunScriptPicture(o.in.c_str()) : PictureOfFile(o.in);
    if (!picture) {
        std::fprintf(stderr, "kvpix: no picture from %s\n", o.in.c_str());
        return kExitFailed;
    }
    int32_t error = 0;
    const PixHandle view = pixCreateView(0, &error);
    if (!view) {
        pixDestroyPicture(picture);
        return kExitFailed;
    }
    // Every return from here on goes through done, which releases the view before the picture it
    // shows.
    auto done = [&](int status) {
        pixDestroyView(view);
        pixDestroyPicture(picture);
        return status;
    };
    const PixRect rect{0, 0, o.w, o.h};
    const int32_t zoom[2] = {o.num, o.den}, origin[2] = {o.ox, o.oy};
    const uint32_t transparent = o.transparent ? 1 : 0;
    pixSetViewProperty(view, PIX_VIEW_DEVICE_RECT, &rect, sizeof(rect), 0);
    pixSetViewProperty(view, PIX_VIEW_ZOOM, zoom, sizeof(zoom), 0);
    pixSetViewProperty(view, PIX_VIEW_ORIGIN, origin, sizeof(origin), 0);
    pixSetViewProperty(view, PIX_VIEW_TRANSPARENT, &transparent, sizeof(transparent), 0);
    pixSetViewProperty(view, PIX_VIEW_PICTURE, &picture, sizeof(picture), 0);
    pixViewSetShowQualityGrade(view, o.quality);
    if (o.background >= 0) {
        BlockRecord* tile = Tile(o.background);
        if (!tile) return done(kExitFailed);
        // What is passed is the address of the pointer, and the tile is not destroyed here
        // afterwards.
        pixSetViewProperty(view, PIX_VIEW_BACKGROUND, &tile, sizeof(tile), 0);
    }
    if (o.haveGamma) {
        // The property numbers are taken downwards from red: gamma[0] goes to PIX_VIEW_GAMMA_RED,
        // gamma[1] to the number one below and gamma[2] to the one two below.
        for (int32_t c = 0; c < 3; ++c)
            pixSetViewProperty(view, PIX_VIEW_GAMMA_RED - c, &o.gamma[c], sizeof(int32_t), 0);
    }
    for (const int32_t n : o.hide) {
        if (pixSetLayerVisibility(view, n, 0) < 0) {
            std::fprintf(stderr, "kvpix: the picture has no layer %d\n", n);
            return done(kExitUsage);
        }
    }
    if (!o.selection.empty()) {
        const PixHandle sel = ImportFileLayer(o.selection.c_str());
        int32_t bits = 0;
        // bits starts at 0, so a depth that was not filled in is refused like any other that is
        // not 8.
        if (sel) pixGetLayerProperty(sel, PIX_LAYER_BITS, &bits, sizeof(bits), nullptr);
        if (!sel || bits != 8) {
            std::fprintf(stderr, "kvpix: the selection %s must be an 8-bit grey image\n",
                         o.selection.c_str());
            if (sel) pixDestroyLayer(sel);
            return done(kExitFailed);
        }
        // The call hands back the selection it replaced, if any, and that one is destroyed here.
        // The new layer is no longer released by this function.
        if (const PixHandle old = pixSetSelection(picture, sel, &error)) pixDestroyLayer(old);
    }

    Canvas canvas(o.w, o.h);
    if (!canvas.dc || !canvas.bitmap) return done(kExitFailed);
    const int32_t useCache = o.cache ? 1 : 0;
    // This draw is not timed and prints no frame line; --frames N adds N more draws.
    if (pixDrawView(view, canvas.dc, nullptr, useCache) < 0) return done(kExitFailed);
    for (int32_t f = 1; f <= o.frames; ++f) {
        if (o.stepX || o.stepY) {
            // Each origin is counted from the starting one: with origin 10,0 and step 5,0, frame 1
            // is drawn at 15,0 and frame 3 at 25,0.
            const int32_t moved[2] = {o.ox + f * o.stepX, o.oy + f * o.stepY};
            pixSetViewProperty(view, PIX_VIEW_ORIGIN, moved, sizeof(moved), 0);
        }
        // The clock starts after the origin is set, so the figure covers the draw alone.
        const auto start = std::chrono::steady_clock::now();
        pixDrawView(view, canvas.dc, nullptr, useCache);
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        std::printf("frame %d %.3f ms\n", f, took.count());
    }
    int32_t shown = 0;
    if (!o.selection.empty()) {
        // the dashes advance one step per moving outline; each step's drawing is painted over
        for (int32_t i = 0; i < o.phase; ++i) {
            // With phase 3 the outline is shown and painted over three times in mode 1; the
            // fourth, in the requested mode, is the one that stays in the picture.
            pixShowSelection(view, canvas.dc, nullptr, 1);
            pixDrawView(view, canvas.dc, nullptr, useCache);
        }
        shown = pixShowSelection(view, canvas.dc, nullptr, o.outlineMode);
    }
    PixRect dirty{};
    pixViewGetDirty(view, &dirty);

    const int32_t stride = o.w * 3;
    // Read after the outline is drawn, so the PNG includes it.
    const std::vector<uint8_t> rows = canvas.rows(o.w, o.h);
    // The origin printed is the starting one, also when --step has moved the view. The selection
    // figure stays 0 without --selection.
    std::printf("view %dx%d zoom %d/%d origin %d,%d -> dirty %d %d %d %d selection %d\n", o.w, o.h, o.num,
                o.den, o.ox, o.oy, dirty.left, dirty.top, dirty.right, dirty.bottom, shown);
    if (!WriteRowsPng(o.out.c_str(), rows.data(), stride, o.w, o.h, 24, 0, nullptr)) {
        std::fprintf(stderr, "kvpix: cannot write %s\n", o.out.c_str());
        return done(kExitFailed);
    }
    return done(kExitOk);
}

}  // namespace kvpix
