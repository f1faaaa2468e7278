// Sequences from the outside over a small picture seen through a cached view: zooms (refused ones
// too), origins, view rectangles, visibility entries, layer and mask writes, moves, opacities, inserts
// and removes, notices, quality grades, transparent mode, gamma, selections, point conversions and
// draws into a memory context. After an update nothing in the drawn area is stale, and at grade 0 the
// cache equals a fresh view's drawn after every level was dropped; nothing is left in the heap once
// everything is destroyed.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "imaging/engine/pixengin.h"
#include "platform/gdi/gdi.h"

namespace {

using namespace platform::pixpltfm;
namespace gdi = platform::gdi;

void check(bool ok, const char* what) {
    if (!ok) fuzz::Fail("pix_view", what);
}

void setInt(PixHandle l, int32_t id, int32_t v) {
    pixSetLayerProperty(l, id, &v, sizeof(v), 0);
}

// The corner lies within -23 to 23 and each side is 1 to 40 long, so the rect is never empty but
// may start left of or above the picture's origin.
PixRect someRect(fuzz::Bytes& in) {
    const int32_t x = static_cast<int8_t>(in.u8()) % 24, y = static_cast<int8_t>(in.u8()) % 24;
    return {x, y, x + 1 + in.u8() % 40, y + 1 + in.u8() % 40};
}

// Returns 0 when the layer can't be created. Otherwise the caller holds the layer, with its mask
// if one was attached, until it inserts it into a picture.
PixHandle makeLayer(fuzz::Bytes& in) {
    const PixRect r = someRect(in);
    int32_t error = 0;
    const PixHandle l = pixCreateLayer(r.left, r.top, r.right, r.bottom, &error);
    if (!l) return 0;
    if (in.u8() % 2) {
        setInt(l, PIX_LAYER_BLOCK_WIDTH, 1 + in.u8() % 16);
        setInt(l, PIX_LAYER_BLOCK_HEIGHT, 1 + in.u8() % 16);
    }
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    if (in.u8() % 2) {
        // With no pixel buffer the last argument carries the fill colour. Masked to 24 bits it
        // can't be negative, so it never equals the -1 passed along with real pixels.
        pixSetLayerBits(nullptr, l, 0, 0, w, h, 0, static_cast<int32_t>(in.u32() & 0xffffff));
    } else {
        std::vector<uint8_t> px(static_cast<size_t>(w) * h * 3);
        // The i * 7 term keeps neighbouring bytes different even when the input bytes are equal:
        // with zeros the run is 0, 7, 14 and so on, wrapping at 256.
        for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 7 + in.u8());
        pixSetLayerBits(px.data(), l, 0, 0, w, h, w * 3, -1);
    }
    if (in.u8() % 3 == 0) setInt(l, PIX_LAYER_OPACITY, in.u8());
    if (in.u8() % 3 == 0) {
        // a mask of the layer's rect
        const PixHandle m = pixCreateLayer(r.left, r.top, r.right, r.bottom, &error);
        if (m) {
            setInt(m, PIX_LAYER_BITS, 8);
            std::vector<uint8_t> k(static_cast<size_t>(w) * h);
            for (size_t i = 0; i < k.size(); ++i) k[i] = static_cast<uint8_t>(i * 13 + in.u8());
            pixSetLayerBits(k.data(), m, 0, 0, w, h, w, -1);
            // A mask that was not attached still belongs to this function and would be counted as
            // a leak; an attached one must not be destroyed here.
            if (pixLayerAttachMask(l, m) != 0) pixDestroyLayer(m);
        }
    }
    return l;
}

// Every layer and mask of the picture moved by a pixel and back: their levels are dropped.
void dropLevels(PixHandle pic, int32_t count) {
    // Layers are numbered from 1, so the loop includes count itself.
    for (int32_t i = 1; i <= count; ++i) {
        const PixHandle l = pixGetLayer(pic, i, nullptr);
        for (const PixHandle h : {l, l ? pixLayerGetMask(l, nullptr) : 0}) {
            PixRect r{};
            // Skips a layer without a mask, and anything whose rect can't be read: writing back an
            // unread rect would change the picture.
            if (!h || pixGetLayerProperty(h, PIX_LAYER_RECT, &r, sizeof(r), nullptr) <= 0) continue;
            PixRect moved = r;
            // Both edges move together, so the width stays the same and only the position changes.
            ++moved.left;
            ++moved.right;
            pixSetLayerProperty(h, PIX_LAYER_RECT, &moved, sizeof(moved), 0);
            // The original rect must be back before the fresh view is drawn, or the two images
            // would differ by the shift.
            pixSetLayerProperty(h, PIX_LAYER_RECT, &r, sizeof(r), 0);
        }
    }
}

// Reads three bytes a pixel in rows without padding. An empty or unreadable rect gives an empty
// vector.
std::vector<uint8_t> pixels(PixHandle l) {
    PixRect r{};
    pixGetLayerProperty(l, PIX_LAYER_RECT, &r, sizeof(r), nullptr);
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    std::vector<uint8_t> out(static_cast<size_t>(w) * h * 3, 0);
    if (w > 0 && h > 0) pixGetLayerBits(out.data(), l, 0, 0, w, h, w * 3);
    return out;
}

// Opaque views: equal colours. Transparent ones: equal coverage and equal colours wherever something
// covers the pixel. A mask once made stays, and a view needs none where opaque layers cover it all;
// where such a layer has no blocks, the pixels are uncovered in a mask and black without one, and
// covered pixels may round apart by 1 a layer.
bool coverage(PixHandle layer, size_t count, std::vector<uint8_t>& out) {
    const PixHandle m = pixLayerGetMask(layer, nullptr);
    // A layer without a mask counts as fully covered. The same 255s remain if the mask's size
    // doesn't match count, because reading it would then not fit the buffer.
    out.assign(count, 255);
    if (!m) return false;
    PixRect r{};
    pixGetLayerProperty(m, PIX_LAYER_RECT, &r, sizeof(r), nullptr);
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    if (w > 0 && h > 0 && static_cast<size_t>(w) * h == count) pixGetLayerBits(out.data(), m, 0, 0, w, h, w);
    // Says that a mask exists, not that its pixels were read.
    return true;
}

// Compares exactly when the view is opaque or the sizes differ. Otherwise the rule depends on
// masks: if both images or neither have one, coverage must match and colours count only where it
// isn't 0; if just one has a mask, its coverage decides how each pixel of the pair is judged.
bool sameImage(PixHandle a, PixHandle b, bool transparent, int32_t layers) {
    const std::vector<uint8_t> ca = pixels(a), cb = pixels(b);
    if (!transparent || ca.size() != cb.size()) return ca == cb;
    std::vector<uint8_t> ka, kb;
    const bool ma = coverage(a, ca.size() / 3, ka), mb = coverage(b, cb.size() / 3, kb);
    // Without masks on either side both vectors are all 255, so this passes and every colour is
    // compared below.
    if (ma == mb && ka != kb) return false;
    for (size_t i = 0; i < ka.size(); ++i) {
        const bool same =
            ca[i * 3] == cb[i * 3] && ca[i * 3 + 1] == cb[i * 3 + 1] && ca[i * 3 + 2] == cb[i * 3 + 2];
        if (ma == mb) {
            if (ka[i] && !same) return false;
            continue;
        }
        // compositing over a coverage mask rounds apart from compositing over opaque pixels, by up to
        // 1 a layer
        bool near = true;
        // The bytes are promoted to int before subtracting, so the difference can be negative and
        // doesn't wrap. With 3 layers, 100 against 103 passes and 100 against 104 doesn't.
        for (size_t c = 0; c < 3; ++c) near = near && std::abs(ca[i * 3 + c] - cb[i * 3 + c]) <= layers;
        // k is the coverage from the image that has a mask; plain is the same pixel in the image
        // that has none.
        const uint8_t k = ma ? ka[i] : kb[i];
        const uint8_t* plain = ma ? &cb[i * 3] : &ca[i * 3];
        // Full coverage needs colours within the tolerance, and no coverage needs black in the
        // unmasked image. Values from 1 to 254 are not judged.
        if ((k == 255 && !near) || (k == 0 && (plain[0] | plain[1] | plain[2]) != 0)) return false;
    }
    return true;
}

// The property size is given in bytes, hence four for each int32_t.
int32_t getInts(PixHandle v, int32_t id, int32_t* out, int32_t n) {
    return pixGetViewProperty(v, id, out, n * 4, nullptr);
}

// A view like v (rect, zoom, origin, picture, grade 0, transparent flag, visibility).
PixHandle twin(PixHandle v, PixHandle pic, int32_t count, uint32_t transparent) {
    // Starts from zeros so that a failed read hands on defined values.
    int32_t error = 0, rect[4] = {}, zoom[2] = {}, origin[2] = {};
    const PixHandle t = pixCreateView(0, &error);
    if (!t) return 0;
    getInts(v, PIX_VIEW_DEVICE_RECT, rect, 4);
    getInts(v, PIX_VIEW_ZOOM, zoom, 2);
    getInts(v, PIX_VIEW_ORIGIN, origin, 2);
    pixSetViewProperty(t, PIX_VIEW_DEVICE_RECT, rect, sizeof(rect), 0);
    pixSetViewProperty(t, PIX_VIEW_ZOOM, zoom, sizeof(zoom), 0);
    pixSetViewProperty(t, PIX_VIEW_ORIGIN, origin, sizeof(origin), 0);
    pixSetViewProperty(t, PIX_VIEW_TRANSPARENT, &transparent, sizeof(transparent), 0);
    pixSetViewProperty(t, PIX_VIEW_PICTURE, &pic, sizeof(pic), 0);
    pixViewSetShowQualityGrade(t, 0);
    // Visibility belongs to the view, not the picture, so it has to be copied layer by layer.
    // Gamma is not copied: the comparison holds only as long as gamma doesn't reach the cached
    // pixels.
    for (int32_t i = 1; i <= count; ++i) pixSetLayerVisibility(t, i, pixGetLayerVisibility(v, i));
    return t;
}

// A 96 by 96 memory surface for the drawing calls. It owns the device context and the bitmap, and
// keeps the object that was selected before so that it can be put back.
struct Canvas {
    Canvas() {
        HDC screen = gdi::CreateScreenDC();
        dc = gdi::CreateCompatibleDC(screen);
        // Made compatible with the screen and not with dc: a new memory context holds a monochrome
        // bitmap, and a bitmap made to match it would be monochrome too.
        bitmap = gdi::CreateCompatibleBitmap(screen, 96, 96);
        gdi::DeleteDC(screen);
        old = gdi::SelectObject(dc, bitmap);
    }
    ~Canvas() {
        // A bitmap can't be deleted while it is selected into a context, so the old object goes
        // back first.
        gdi::SelectObject(dc, old);
        gdi::DeleteObject(bitmap);
        gdi::DeleteDC(dc);
    }
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Bytes in(data, size);
    // Built on the first input and kept for the later ones. It stands before the heap snapshot, so
    // nothing it allocates can count as a leak.
    static Canvas canvas;
    const PixHeapLive before = pixHeapLiveCount(0);
    int32_t error = 0;
    const PixHandle pic = pixCreatePicture(&error);
    if (!pic) return 0;
    const int32_t pw = 1 + in.u8() % 64, ph = 1 + in.u8() % 64;
    pixSetPictureProperty(pic, PIX_PICTURE_WIDTH, &pw, sizeof(pw), 0);
    pixSetPictureProperty(pic, PIX_PICTURE_HEIGHT, &ph, sizeof(ph), 0);
    for (int32_t i = 1 + in.u8() % 4; i > 0; --i) {
        if (const PixHandle l = makeLayer(in)) pixInsertLayer(pic, l, 0);
    }
    const PixHandle v = pixCreateView(0, &error);
    if (!v) {
        pixDestroyPicture(pic);
        return 0;
    }
    const PixRect start{0, 0, 1 + in.u8() % 80, 1 + in.u8() % 80};
    pixSetViewProperty(v, PIX_VIEW_DEVICE_RECT, &start, sizeof(start), 0);
    pixSetViewProperty(v, PIX_VIEW_PICTURE, &pic, sizeof(pic), 0);
    uint32_t transparent = 0;
    PixHandle selection = 0;
    // Latches once grade 1 has been chosen. Going back to grade 0 doesn't clear it, and the
    // comparison with a fresh view stays off for the rest of the input.
    bool everQuality = false;
    pixViewSetShowQualityGrade(v, 0);
    // The step limit bounds the time one input can take, however long it is.
    for (int32_t step = 0; step < 40 && !in.empty(); ++step) {
        int32_t count = 0;
        // Read anew at each step because case 8 inserts and removes layers.
        pixGetPictureProperty(pic, PIX_PICTURE_LAYER_COUNT, &count, sizeof(count), nullptr);
        // Valid for this step's switch only: case 8 may destroy this very layer, so nothing after
        // the switch may use l.
        const PixHandle l = count > 0 ? pixGetLayer(pic, 1 + in.u8() % count, &error) : 0;
        switch (in.u8() % 16) {
            case 0: {
                const int32_t z[2] = {in.small(1 + in.u8() % 4), in.small(1 + in.u8() % 8)};
                const int32_t r = pixSetViewProperty(v, PIX_VIEW_ZOOM, z, sizeof(z), 0);
                // Checks one direction only: a term of 0 or below must be refused with this error,
                // while a positive pair may be accepted or refused.
                check((z[0] > 0 && z[1] > 0) || r == PIX_ERR_BADARG, "a zoom term of 0 or below accepted");
                break;
            }
            case 1: {
                const int32_t o[2] = {static_cast<int8_t>(in.u8()), static_cast<int8_t>(in.u8())};
                pixSetViewProperty(v, PIX_VIEW_ORIGIN, o, sizeof(o), 0);
                break;
            }
            case 2: {
                // Either side may be 0, which gives an empty view.
                const PixRect r{0, 0, in.u8() % 96, in.u8() % 96};
                pixSetViewProperty(v, PIX_VIEW_DEVICE_RECT, &r, sizeof(r), 0);
                break;
            }
            case 3:
                // The index runs from 0 to count + 1, so it also names entries just outside the
                // layers.
                pixSetLayerVisibility(v, in.u8() % (count + 2), in.u8() % 3);
                break;
            case 4:
                if (l) {
                    // the layer or its mask
                    const PixHandle m = pixLayerGetMask(l, nullptr);
                    const PixRect r = someRect(in);
                    pixSetLayerBits(nullptr, m && in.u8() % 2 ? m : l, r.left, r.top, r.right, r.bottom, 0,
                                    static_cast<int32_t>(in.u32()));
                }
                break;
            case 5:
                if (l) {
                    const PixRect r = someRect(in);
                    pixSetLayerProperty(l, PIX_LAYER_RECT, &r, sizeof(r), 0);
                }
                break;
            case 6:
                // Half of the writes give full opacity, which one random byte would rarely hit.
                if (l) setInt(l, PIX_LAYER_OPACITY, in.u8() % 2 ? 255 : in.u8());
                break;
            case 7:
                if (l) setInt(l, PIX_LAYER_VISIBLE, in.u8() % 2);
                break;
            case 8:
                // Keeps the picture at six layers or fewer: at the limit a layer is removed
                // instead of added.
                if (count < 6) {
                    if (const PixHandle n = makeLayer(in)) pixInsertLayer(pic, n, in.u8() % (count + 2));
                } else {
                    // Removing hands the layer back to the caller, so it must be destroyed here or
                    // it would leak.
                    pixDestroyLayer(pixRemoveLayer(pic, 1 + in.u8() % count, &error));
                }
                break;
            case 9: {
                const int32_t grade = in.u8() % 3;
                everQuality = everQuality || grade == 1;
                pixViewSetShowQualityGrade(v, grade);
                break;
            }
            case 10:
                // Kept in a local as well as in the view, because the fresh view is given the same
                // flag and the comparison picks its rule by it.
                transparent = in.u8() % 2;
                pixSetViewProperty(v, PIX_VIEW_TRANSPARENT, &transparent, sizeof(transparent), 0);
                break;
            case 11: {
                // Three times in four a value from 500 to 3050 in steps of 10, otherwise any
                // 32-bit integer.
                const int32_t g = in.u8() % 4 == 0 ? in.i32() : 500 + in.u8() * 10;
                // Subtracting 0, 1 or 2 reaches three adjacent property ids, so this relies on
                // their numbering staying consecutive.
                pixSetViewProperty(v, PIX_VIEW_GAMMA_RED - in.u8() % 3, &g, sizeof(g), 0);
                break;
            }
            case 12: {
                // Right and bottom go up to 99, past the 96-pixel canvas, and may lie below left
                // and top, so clipped and inverted rects both occur.
                const PixRect r{static_cast<int8_t>(in.u8()) % 8, static_cast<int8_t>(in.u8()) % 8,
                                in.u8() % 100, in.u8() % 100};
                const int32_t got = pixDrawView(v, canvas.dc, in.u8() % 2 ? &r : nullptr, in.u8() % 2);
                check(got == 0 || got == PIX_ERR_BADARG || got == PIX_ERR_NOMEM, "draw result");
                break;
            }
            case 13: {
                // Made at most once successfully per input; later steps show the same one. It
                // isn't destroyed in this function, so the final heap count balances only if it
                // goes with the picture.
                if (!selection) {
                    const PixRect r = someRect(in);
                    selection = pixCreateLayer(r.left, r.top, r.right, r.bottom, &error);
                    if (!selection) break;
                    // Set to 8 bits before the pixels are written, since the buffer holds one byte
                    // a pixel and its rows are w bytes long.
                    setInt(selection, PIX_LAYER_BITS, 8);
                    const int32_t w = r.right - r.left, h = r.bottom - r.top;
                    std::vector<uint8_t> px(static_cast<size_t>(w) * h);
                    for (size_t i = 0; i < px.size(); ++i) px[i] = in.u8() % 2 ? 255 : 0;
                    pixSetLayerBits(px.data(), selection, 0, 0, w, h, w, -1);
                    pixSetSelection(pic, selection, &error);
                }
                const PixRect clip = someRect(in);
                const int32_t got =
                    pixShowSelection(v, canvas.dc, in.u8() % 2 ? &clip : nullptr, in.u8() % 2);
                check(got == 0 || got == 1 || got == PIX_ERR_CUT, "selection result");
                break;
            }
            case 14: {
                PixPoint p[2] = {{in.small(5), in.small(5)}, {in.small(100), in.small(100)}};
                // The points are converted in place, there and back. The results aren't compared,
                // since extreme coordinates and zooms need not survive the round trip.
                pixPPtoVP(v, p, 2);
                pixVPtoPP(v, p, 2);
                if (l) {
                    pixVPtoLP(v, l, p, 2);
                    pixLPtoVP(l, v, p, 2);
                }
                break;
            }
            default: {
                // Fetching the cache brings it up to date, so the dirty area must be asked for
                // afterwards.
                const PixHandle cache = pixGetViewCache(v, 1 + in.u8() % 3);
                PixRect dirty{};
                const int32_t got = pixViewGetDirty(v, &dirty);
                // Without a cache there was no completed update to judge. An empty dirty rect
                // shows as right not beyond left.
                if (cache) check(got == 0 && dirty.right <= dirty.left, "stale cells after an update");
                break;
            }
        }
        // drawn at grade 0 only: the cache kept up to date equals a fresh view's
        if (!everQuality && in.u8() % 4 == 0) {
            // Counted again because the step above may have added or removed a layer.
            int32_t now = 0;
            pixGetPictureProperty(pic, PIX_PICTURE_LAYER_COUNT, &now, sizeof(now), nullptr);
            // Must come before the levels are dropped: this updates the kept cache from the levels
            // as they stand, and fetching it later would rebuild it from new ones and hide a stale
            // level.
            const PixHandle cache = pixGetViewCache(v, 1);
            // the fresh view makes its levels anew (the kept cache's pixels stay until its next update)
            if (cache) dropLevels(pic, now);
            if (const PixHandle t = cache ? twin(v, pic, now, transparent) : 0) {
                const PixHandle fresh = pixGetViewCache(t, 1);
                if (fresh)
                    check(sameImage(cache, fresh, transparent != 0, now),
                          "the cache differs from a fresh one");
                // Destroyed even when its cache could not be made, so that it can't upset the heap
                // count.
                pixDestroyView(t);
            }
        }
    }
    // The view goes before the picture it refers to.
    pixDestroyView(v);
    pixDestroyPicture(pic);
    const PixHeapLive after = pixHeapLiveCount(0);
    check(after.blocks == before.blocks && after.bytes == before.bytes, "blocks left in the default heap");
    return 0;
}
