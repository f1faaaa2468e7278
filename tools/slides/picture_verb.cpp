// kvslides picture: reads a picture, runs the picture tools on it in the order of the options (on a
// packed DIB or a surface, converting between them as each step needs) and writes PNG or a 24-bit BMP.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/ddraw/ddraw.h"
#include "platform/qwikit/qwikit.h"
#include "platform/win32/memory.h"
#include "platform/win32/paths.h"
#include "slideshow/effects/adjust.h"
#include "slideshow/effects/blend.h"
#include "slideshow/effects/dib.h"
#include "slideshow/effects/dib_convert.h"
#include "slideshow/effects/resample.h"
#include "slideshow/effects/rotate.h"
#include "slideshow/effects/surface_helpers.h"
#include "tools/slides/verbs.h"

using namespace platform::ddraw;
using namespace platform::qwikit;
using platform::win32::GlobalFree;

namespace kvslides {

namespace {

// Turns a list of picture options into steps and applies them one after another to a single
// picture in memory. runPicture checks the whole command line first, then opens the input into a
// Picture, passes it through runStep for each option and saves the result. Picture owns the data
// and switches between its two forms on request, so a step asks for the form it needs without
// knowing what the step before left. The surface helpers share one DirectDraw object, which has to
// be set before the first step and must outlive the Picture. Paths pass through windowsPathOf
// before the picture library sees them; an empty result means that the path could not be made
// absolute.
std::u16string windowsPathOf(const std::string& linuxPath) {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(linuxPath, ec);
    if (ec) return {};
    return platform::win32::exposeLinuxPath(p.lexically_normal().string());
}

// Comma- or x-separated integers, exactly `count` of them.
std::optional<std::vector<int>> numbers(const std::string& text, char separator, size_t count) {
    std::vector<int> out;
    size_t at = 0;
    // The comparison includes the end of the text so that an empty last part is seen: for "1,2,"
    // the third round starts at 4, the text's length, finds an empty part and refuses the list.
    // Empty text is refused the same way.
    while (at <= text.size()) {
        // find gives npos, the largest size_t, when no separator is left, and min turns that into
        // the end of the text.
        const size_t end = std::min(text.find(separator, at), text.size());
        const std::string part = text.substr(at, end - at);
        char* stop = nullptr;
        const long v = std::strtol(part.c_str(), &stop, 10);
        // A non-zero *stop means characters were left over, as in "12a". The limit of one million
        // also catches the extreme values strtol returns on overflow and keeps the cast to int
        // exact.
        if (part.empty() || *stop || v < -1000000 || v > 1000000) return std::nullopt;
        out.push_back(static_cast<int>(v));
        at = end + 1;
    }
    if (out.size() != count) return std::nullopt;
    return out;
}

// One option ready to run. runPicture has already matched the number of values to the option's
// shape, so runStep indexes them without checking.
struct Step {
    std::string option;
    std::vector<int> values;
    std::string file;  // --overlay
};

// The picture between steps: a DIB or a surface, never both.
class Picture {
  public:
    ~Picture() { reset(); }
    // Takes ownership, and null leaves the picture empty. The new handle must not be the one
    // already held, because reset frees that one first.
    void setDib(HGLOBAL dib) {
        reset();
        dib_ = dib;
    }
    void setSurface(IDirectDrawSurface* surface) {
        reset();
        surface_ = surface;
    }
    // The picture as a DIB, converted when needed; with `trueColour` a 24-bit one, or a grey 8-bit one
    // when `greyKept`. Null on failure.
    HGLOBAL dib(bool trueColour = false, bool greyKept = false) {
        // The argument is evaluated before setDib resets, so the surface is still there while it
        // is converted. Afterwards the picture is a DIB, and pointers got from surface() earlier
        // are dead.
        if (surface_) setDib(slidora::SurfaceToDib(surface_));
        if (!dib_ || !trueColour || bits() == 24 || (greyKept && QkDibGetType(dib_) == QK_DIB_GRAY8))
            return dib_;
        if (bits() == 32) {
            // Through a 24-bit surface, which keeps the colour bytes.
            IDirectDrawSurface* s = slidora::DibToSurface(dib_, 24);
            // The temporary surface belongs to this function and not to the picture, so it is
            // released here once the DIB has been made from it.
            setDib(slidora::SurfaceToDib(s));
            slidora::ReleaseSurface(&s);
        } else {
            setDib(slidora::ConvertDibTo24Bit(dib_));
        }
        return dib_;
    }
    // Gives the DIB up to the caller (for operations that take it over).
    HGLOBAL release() {
        // Going through dib() turns a surface into a DIB first, so the picture is empty afterwards
        // in either case. The caller puts a result back with setDib.
        HGLOBAL d = dib();
        dib_ = nullptr;
        return d;
    }
    // The picture as a surface; a DIB becomes one of `depth` bits (24 when 0), 16 through a 24-bit one.
    IDirectDrawSurface* surface(int depth = 0) {
        // The returned surface stays the picture's own and lasts until the next change of form or
        // content.
        if (surface_ && (depth == 0 || surfaceBits() == static_cast<DWORD>(depth))) return surface_;
        // A change of depth goes by way of a DIB: a 24-bit surface asked for as 16 becomes a DIB,
        // then a new 24-bit surface, then the 16-bit one. A failure on the way leaves the picture
        // empty, so the steps cannot go on with the old one.
        HGLOBAL d = dib();
        if (!d) return nullptr;
        IDirectDrawSurface* s = slidora::DibToSurface(d, depth == 32 ? 32 : 24);
        if (s && depth == 16) {
            DWORD w = 0, h = 0;
            slidora::GetSurfaceInfo(s, &w, &h, nullptr);
            IDirectDrawSurface* s16 = nullptr;
            slidora::CreateOffscreenSurface(&s16, w, h, 16);
            if (!s16 || !slidora::ConvertSurfaceFrom24Bit(s, static_cast<int>(w), static_cast<int>(h), s16))
                slidora::ReleaseSurface(&s16);
            slidora::ReleaseSurface(&s);
            s = s16;
        }
        setSurface(s);
        return surface_;
    }
    DWORD surfaceBits() const {
        DWORD bits = 0;
        slidora::GetSurfaceBitCount(surface_, &bits);
        return bits;
    }

  private:
    // Gives 0 when the block has no readable layout, a value that matches neither depth tested in
    // dib().
    int bits() const {
        slidora::LockedBlock block(dib_);
        auto layout = block.dib();
        return layout ? layout->bits : 0;
    }
    // dib_ is cleared by hand, while surface_ relies on ReleaseSurface accepting a null surface
    // and nulling the pointer whose address it gets.
    void reset() {
        if (dib_) GlobalFree(dib_);
        slidora::ReleaseSurface(&surface_);
        dib_ = nullptr;
    }
    HGLOBAL dib_ = nullptr;
    IDirectDrawSurface* surface_ = nullptr;
};

// A picture file with its transparency as top-down blue, green, red, alpha rows.
struct Overlay {
    int width = 0, height = 0;
    std::vector<uint8_t> bgra;
};

// Gives nothing when the file does not open, has no layer, or has a first layer of an unsuitable
// format. Layers after the first are ignored.
std::optional<Overlay> readOverlay(const std::string& path) {
    HGLOBAL image = QkOpenFileAsImage(windowsPathOf(path).c_str(), 0, nullptr);
    if (!image) return std::nullopt;
    auto* info = static_cast<QkImageInfo*>(platform::win32::GlobalLock(image));
    std::optional<Overlay> out;
    if (info && info->nLayers >= 1) {
        const QkLayerInfo* layer = QkImageLayer(info, 0);
        // The locks live inside this block so that they end before the image that owns both
        // bitmaps is deleted below.
        slidora::LockedBlock colour(layer->hImage), mask(layer->hMask);
        auto c = colour.dib();
        auto m = mask.dib();
        // A layer without a mask is accepted, but a mask that is there must be 8-bit and of the
        // picture's size, since the loop reads it with the picture's coordinates.
        if (c && c->bits == 24 &&
            (!layer->hMask || (m && m->bits == 8 && m->width == c->width && m->height == c->height))) {
            Overlay o;
            o.width = c->width;
            o.height = c->height;
            o.bgra.resize(static_cast<size_t>(o.width) * o.height * 4);
            for (int y = 0; y < o.height; ++y) {
                // The DIB is stored bottom row first: with a height of 3, output row 0 comes from
                // stored row 2. Stored rows step by the stride, which can include padding, while
                // the output rows are packed.
                const uint8_t* in = colour.bytes() + c->pixelOffset + (o.height - 1 - y) * c->stride;
                const uint8_t* a =
                    m ? mask.bytes() + m->pixelOffset + (o.height - 1 - y) * m->stride : nullptr;
                uint8_t* px = o.bgra.data() + static_cast<size_t>(y) * o.width * 4;
                for (int x = 0; x < o.width; ++x) {
                    std::memcpy(px + 4 * x, in + 3 * x, 3);
                    // Without a mask every pixel is fully opaque.
                    px[4 * x + 3] = a ? a[x] : 255;
                }
            }
            out = std::move(o);
        }
    }
    platform::win32::GlobalUnlock(image);
    QkImageDelete(image);
    return out;
}

// Blends the overlay onto the surface with its top-left corner at (x, y), cut to the surface.
bool blendOverlay(IDirectDrawSurface* surface, const Overlay& overlay, int x, int y) {
    DWORD w = 0, h = 0, bits = 0;
    slidora::GetSurfaceInfo(surface, &w, &h, &bits);
    // A 16-bit surface is refused, so an --overlay after --depth 16 fails.
    if (bits != 24 && bits != 32) return false;
    // The sums are made in 64 bits and may start negative. An overlay 50 wide at x = -10 on a
    // surface 100 wide gives left 0 and right 40, so 40 columns are blended.
    const int64_t left = std::max(x, 0), top = std::max(y, 0);
    const int64_t right = std::min<int64_t>(w, int64_t{x} + overlay.width);
    const int64_t bottom = std::min<int64_t>(h, int64_t{y} + overlay.height);
    // An overlay wholly outside the surface counts as success and changes nothing.
    if (left >= right || top >= bottom) return true;
    DDSURFACEDESC desc;
    if (!slidora::LockSurface(surface, &desc)) return false;
    uint8_t* region = static_cast<uint8_t*>(desc.lpSurface) + top * desc.lPitch + left * (bits / 8);
    // Skips the rows and columns cut off at the top and left: at x = -10 the source starts 10
    // pixels in. The source stride stays the overlay's full width even when fewer columns are
    // used.
    const uint8_t* o = overlay.bgra.data() + ((top - y) * overlay.width + (left - x)) * 4;
    const int rw = static_cast<int>(right - left), rh = static_cast<int>(bottom - top);
    // The overlay is composited in place: source and destination are the same locked region.
    const int ok =
        slidora::MaskedBlendBuffers(region, rw, rh, desc.lPitch, static_cast<int>(bits), region, rw, rh,
                                    desc.lPitch, static_cast<int>(bits), o, rw, rh, overlay.width * 4, 32);
    slidora::UnlockSurface(surface);
    return ok == 1;
}

// Only s is lowered, so the tail must be given in lower case: ".PNG" then matches ".png". The cast
// is needed because tolower is undefined for negative characters.
bool endsWith(const std::string& s, const std::string& tail) {
    if (s.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) != tail[i]) return false;
    return true;
}

// Runs one step and tells whether a picture came out of it. After a failure the picture may
// already be empty or in another form, which is why the caller stops at the first one.
bool runStep(Picture& picture, const Step& step) {
    const auto& v = step.values;
    if (step.option == "--crop") {
        HGLOBAL d = picture.release();  // AdjustPictureDib takes the handle over
        if (!d) return false;
        picture.setDib(slidora::AdjustPictureDib(d, 0, 0, -999, RECT{v[0], v[1], v[2], v[3]}));
        return picture.dib() != nullptr;
    }
    if (step.option == "--adjust") {
        // Tone and levels work on 24-bit pictures (and on palettes for the levels): widened first.
        picture.dib(true);
        HGLOBAL d = picture.release();
        if (!d) return false;
        picture.setDib(slidora::AdjustPictureDib(d, static_cast<short>(v[0]), static_cast<short>(v[1]),
                                                 static_cast<short>(v[2]), RECT{}));
        return picture.dib() != nullptr;
    }
    if (step.option == "--rotate") {
        // The picture still owns the source surface while RotatePicture reads it. setSurface
        // releases it only after the rotated one exists.
        IDirectDrawSurface* s = picture.surface();
        if (!s) return false;
        picture.setSurface(slidora::RotatePicture(s, v[0], 0));
        return picture.surface() != nullptr;
    }
    if (step.option == "--resize") {
        // An 8-bit grey picture is resized as it is; other depths are widened to 24 bits first.
        HGLOBAL d = picture.dib(true, true);
        if (!d) return false;
        picture.setDib(slidora::ResizeDib(d, v[0], v[1]));
        return picture.dib() != nullptr;
    }
    if (step.option == "--resize-surface") {
        IDirectDrawSurface* s = picture.surface();
        // The sizes are tested before the casts to DWORD, which would turn a negative size into a
        // huge one.
        if (!s || v[0] < 1 || v[1] < 1) return false;
        IDirectDrawSurface* out = nullptr;
        slidora::CreateOffscreenSurface(&out, static_cast<DWORD>(v[0]), static_cast<DWORD>(v[1]),
                                        picture.surfaceBits());
        if (!out || !slidora::ResizeSurface(s, nullptr, out, nullptr)) {
            // The picture does not own the new surface until setSurface, so it has to be released
            // here on failure.
            slidora::ReleaseSurface(&out);
            return false;
        }
        picture.setSurface(out);
        return true;
    }
    if (step.option == "--depth") {
        return picture.surface(v[0]) != nullptr;
    }
    if (step.option == "--overlay") {
        auto overlay = readOverlay(step.file);
        if (!overlay) {
            std::fprintf(stderr, "kvslides: cannot read the overlay %s\n", step.file.c_str());
            return false;
        }
        IDirectDrawSurface* s = picture.surface();
        return s && blendOverlay(s, *overlay, v[0], v[1]);
    }
    // Reached only by an option that is in kOptions but has no branch above, which then fails
    // instead of passing without effect.
    return false;
}

// Options with their value's shape: separator and count.
struct OptionShape {
    const char* name;
    char separator;
    size_t count;
};
// A new option needs a row here and a branch in runStep. The two numbers of --overlay are those
// after the '@', because runPicture takes the file name off first.
constexpr OptionShape kOptions[] = {
    {"--crop", ',', 4},           {"--adjust", ',', 3}, {"--rotate", ',', 1},  {"--resize", 'x', 2},
    {"--resize-surface", 'x', 2}, {"--depth", ',', 1},  {"--overlay", ',', 2},
};

}  // namespace

int runPicture(int argc, char** argv) {
    if (argc < 2) return kExitUsage;
    const std::string in = argv[0], out = argv[1];
    std::vector<Step> steps;
    // Options come in pairs with their values, hence the step of two. Nothing is opened until the
    // whole line has been accepted.
    for (int i = 2; i < argc; i += 2) {
        const OptionShape* shape = nullptr;
        for (const OptionShape& o : kOptions)
            if (std::strcmp(argv[i], o.name) == 0) shape = &o;
        if (!shape || i + 1 >= argc) {
            std::fprintf(stderr, "kvslides: unknown or incomplete option %s\n", argv[i]);
            return kExitUsage;
        }
        Step step{argv[i], {}, {}};
        std::string value = argv[i + 1];
        if (step.option == "--overlay") {
            const size_t at = value.rfind('@');
            if (at == std::string::npos || at == 0) return kExitUsage;
            step.file = value.substr(0, at);
            value = value.substr(at + 1);
        }
        auto v = numbers(value, shape->separator, shape->count);
        if (!v || (step.option == "--depth" && (*v)[0] != 16 && (*v)[0] != 24 && (*v)[0] != 32)) {
            std::fprintf(stderr, "kvslides: bad value for %s: %s\n", argv[i], argv[i + 1]);
            return kExitUsage;
        }
        step.values = *v;
        steps.push_back(step);
    }

    IDirectDraw* dd = nullptr;
    if (DirectDrawCreate(nullptr, &dd, nullptr) != DD_OK ||
        dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL) != DD_OK) {
        std::fprintf(stderr, "kvslides: no DirectDraw\n");
        return kExitFailed;
    }
    slidora::SetEffectDirectDraw(dd);
    int status = kExitOk;
    {
        // The inner block makes the picture go, with any surface it holds, before the DirectDraw
        // object is released below.
        Picture picture;
        picture.setDib(QkOpenFile(windowsPathOf(in).c_str(), 0, nullptr));
        if (!picture.dib()) {
            std::fprintf(stderr, "kvslides: cannot read %s\n", in.c_str());
            status = kExitFailed;
        }
        for (const Step& step : steps) {
            // Also skips every step when the input could not be read.
            if (status != kExitOk) break;
            if (!runStep(picture, step)) {
                std::fprintf(stderr, "kvslides: %s failed\n", step.option.c_str());
                status = kExitFailed;
            }
        }
        if (status == kExitOk) {
            const bool png = endsWith(out, ".png");
            // PNG takes the DIB at the depth the steps left. A BMP is always brought to 24 bits,
            // grey pictures included.
            HGLOBAL d = picture.dib(!png);
            if (!d || !QkSaveFile(d, windowsPathOf(out).c_str(), png ? QK_FILE_PNG : QK_FILE_BMP, 0)) {
                std::fprintf(stderr, "kvslides: cannot write %s\n", out.c_str());
                status = kExitFailed;
            }
        }
    }
    // The helpers must let go of the pointer before the object behind it is released.
    slidora::SetEffectDirectDraw(nullptr);
    dd->Release();
    return status;
}

}  // namespace kvslides
