// Float layers, cuts, the picture's selection and block stores through their exports, with a model
// of cut, float, move and discard on random selections.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pix_fixture.h"
#include "testing/process.h"
#include "testing/temp_folder.h"
#include "testing/tools.h"

namespace imaging::engine::testing {
namespace {

// Exercises cutting, floating, moving and discarding layers, along with selections, masks and
// shared block stores, through the engine's exported functions. The helpers make layers outside
// any picture and copy their pixels to and from packed rows in layer coordinates. The usual path
// is to lift the selected part of a layer into a float, attach it, and then discard it, which
// yields a new layer over both areas and leaves the source in place. An attached float goes with
// its layer, so a test that owns the float separately detaches it first. Small cases have results
// worked out by hand, and random ones are compared with a numpy model.
class FloatLayerTest : public PixTest {
  protected:
    // The layer belongs to no picture, so the caller has to insert it, attach it, destroy it or
    // pass it to keepLayer. The depth is set while it is still empty.
    static PixHandle Free(int32_t l, int32_t t, int32_t r, int32_t b, int32_t bits) {
        int32_t error = 0;
        const PixHandle h = pixCreateLayer(l, t, r, b, &error);
        setInt(h, PIX_LAYER_BITS, bits);
        return h;
    }
    static PixRect RectOf(PixHandle l) {
        PixRect r{};
        pixGetLayerProperty(l, PIX_LAYER_RECT, &r, sizeof(r), nullptr);
        return r;
    }
    static std::vector<uint8_t> Bytes(PixHandle l, int32_t bpp) {
        const PixRect r = RectOf(l);
        const int32_t w = r.right - r.left;
        // Filled with 0x77 first, so bytes that the read does not write stand out instead of
        // passing for black.
        std::vector<uint8_t> out(static_cast<size_t>(w) * (r.bottom - r.top) * bpp, 0x77);
        pixGetLayerBits(out.data(), l, 0, 0, w, r.bottom - r.top, w * bpp);
        return out;
    }
    // The buffer must hold the layer's full width times height times bpp, with no padding between
    // rows.
    static void Fill(PixHandle l, const std::vector<uint8_t>& px, int32_t bpp) {
        const PixRect r = RectOf(l);
        const int32_t w = r.right - r.left;
        pixSetLayerBits(px.data(), l, 0, 0, w, r.bottom - r.top, w * bpp, -1);
    }
};

TEST_F(FloatLayerTest, WorkedCases) {
    const PixHandle P = picture();
    const PixHandle L = Free(0, 0, 400, 300, 24);
    pixInsertLayer(P, L, 1);
    // Starts at a value other than 0, so the later check for 0 proves that a successful call
    // clears it.
    int32_t error = 7;
    // Null layer, and a selection that misses the layer.
    EXPECT_EQ(pixCreateFloatLayer(0, 0, 1, &error), 0u);
    EXPECT_EQ(error, PIX_ERR_BADARG);
    const PixHandle far = keepLayer(Free(500, 500, 520, 520, 8));
    // The selection starts at 500 and the layer ends at 400 x 300. With no overlap there is
    // nothing to float, and the code differs from that of a null layer.
    EXPECT_EQ(pixCreateFloatLayer(L, far, 1, &error), 0u);
    EXPECT_EQ(error, PIX_ERR_CUT);
    // A 300 x 100 selection on 256 x 256 tiles: two pixel tiles (256 and 44 wide), two mask tiles.
    const PixHandle sel = keepLayer(Free(50, 20, 350, 120, 8));
    // With no pixel data the last argument is the fill colour; with data the tests pass -1 there.
    pixSetLayerBits(nullptr, sel, 0, 0, 300, 100, 0, 255);
    const PixHandle F = keepLayer(pixCreateFloatLayer(L, sel, 1, &error));
    ASSERT_NE(F, 0u);
    EXPECT_EQ(error, 0);
    // Width 300 splits into 256 + 44, and height 100 fits in one row of tiles, hence two blocks.
    EXPECT_EQ(getInt(F, PIX_LAYER_BLOCK_COUNT), 2);
    const PixHandle M = pixLayerGetMask(F, nullptr);
    ASSERT_NE(M, 0u);
    EXPECT_EQ(getInt(M, PIX_LAYER_BLOCK_COUNT), 2);
    EXPECT_EQ(getInt(M, PIX_LAYER_BITS), 8);
    // The point names a pixel and the call returns the block around it: x = 299 lies in the second
    // one. That block is cut to the layer's edge and packed, so its stride is 44 * 3 = 132.
    BlockRecord* edge = pixLockBlock(F, 299, 0, &error);
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(edge->left, 256);
    EXPECT_EQ(edge->right - edge->left, 44);
    EXPECT_EQ(edge->stride, 44 * 3);
    pixUnlockBlock(edge, 0);
    // The result is the number of the layer that carries a float, and 0 when none does. Creating
    // the float is not enough; it has to be attached.
    EXPECT_EQ(pixFindLayerWithFloat(P), 0);
    EXPECT_EQ(pixLayerAttachFloat(L, F), 0);
    EXPECT_EQ(pixFindLayerWithFloat(P), 1);
    EXPECT_EQ(pixFindLayerWithFloat(0), 0);
    // A layer with a float, but outside any picture: no discard.
    const PixHandle lone = keepLayer(Free(0, 0, 4, 4, 24));
    EXPECT_EQ(pixDiscardFloatLayer(lone, &error), 0u);
    EXPECT_EQ(error, PIX_ERR_BADARG);
    // The float was given to keepLayer, so it is detached here to leave it with a single owner.
    pixLayerAttachFloat(L, 0);
}

TEST_F(FloatLayerTest, CutHidesUnderTheSelectionAndKeepsThePixels) {
    const PixHandle L = layer(0, 0, 20, 10);
    std::vector<uint8_t> px(20 * 10 * 3);
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 7);
    Fill(L, px, 3);
    EXPECT_EQ(pixCutLayer(0, 0), PIX_ERR_BADARG);
    // Without a selection the cut succeeds by doing nothing: it returns 0 and the layer gets no
    // mask.
    EXPECT_EQ(pixCutLayer(L, 0), 0);
    EXPECT_EQ(pixLayerGetMask(L, nullptr), 0u);
    const PixHandle S = keepLayer(Free(5, 2, 9, 6, 8));
    // The selection byte is 200 rather than 255: any nonzero byte hides the pixel completely, and
    // the mask does not become partial.
    pixSetLayerBits(nullptr, S, 0, 0, 4, 4, 0, 200);
    EXPECT_EQ(pixCutLayer(L, S), 1);
    const std::vector<uint8_t> mask = Bytes(pixLayerGetMask(L, nullptr), 1);
    // The selection's right and bottom edges are exclusive, so x runs from 5 to 8 and y from 2 to
    // 5.
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 20; ++x)
            EXPECT_EQ(mask[static_cast<size_t>(y) * 20 + x], x >= 5 && x < 9 && y >= 2 && y < 6 ? 0 : 255);
    // Only the mask changed; the pixels under the selection are still there, which makes the cut
    // reversible.
    EXPECT_EQ(Bytes(L, 3), px);
}

TEST_F(FloatLayerTest, ExternalTagSelectionAndBlockStores) {
    const PixHandle L = layer(0, 0, 8, 8);
    const PixHandle X = Free(0, 0, 8, 8, 8);
    EXPECT_EQ(pixCheckBaseObjectType(L, 0), 1);
    pixInsertMaskEx(L, X);
    EXPECT_EQ(pixIsExternLayer(L), 1);
    EXPECT_EQ(pixCheckBaseObjectType(L, 0), 1);  // still a layer
    // Removing hands the mask layer back, and only then does the test pass it to keepLayer, so it
    // has one owner at a time.
    EXPECT_EQ(pixRemoveMaskEx(L), X);
    EXPECT_EQ(pixIsExternLayer(L), 0);
    keepLayer(X);
    EXPECT_EQ(pixMergeMasks(L, 0), 0);
    EXPECT_EQ(pixMergeMasks(0, 0), 0);

    // The selection: the previous one handed back; the picture destroys the last one.
    int32_t error = 5;
    const PixHandle P = picture();
    const PixHandle first = Free(0, 0, 4, 4, 8), second = Free(0, 0, 4, 4, 8);
    EXPECT_EQ(pixGetSelection(P, &error), 0u);
    // There was no earlier selection to hand back, so 0 is right here and does not mean failure.
    EXPECT_EQ(pixSetSelection(P, first, &error), 0u);
    EXPECT_EQ(pixSetSelection(P, second, &error), first);
    EXPECT_EQ(pixGetSelection(P, &error), second);
    EXPECT_EQ(pixGetSelection(0, &error), 0u);
    keepLayer(first);  // second goes with the picture (the heap check would see it otherwise)

    // Block stores: shared, and the old one goes when its last user leaves.
    const PixHandle a = layer(0, 0, 8, 8), b = layer(0, 0, 8, 8);
    // A new layer has no block store; the first write creates it.
    EXPECT_EQ(pixGetDataLayer(a), 0u);
    // The two colours differ, so the equality below can hold only if b really reads a's blocks.
    pixSetLayerBits(nullptr, a, 0, 0, 8, 8, 0, 0x112233);
    pixSetLayerBits(nullptr, b, 0, 0, 8, 8, 0, 0x445566);
    const PixHandle store = pixGetDataLayer(a);
    ASSERT_NE(store, 0u);
    EXPECT_EQ(pixAttachDataLayer(b, store, 0), 1);
    EXPECT_EQ(pixGetDataLayer(b), store);
    EXPECT_EQ(Bytes(b, 3), Bytes(a, 3));
    // This call returns 1 for success, so 0 for a null layer is the refusal.
    EXPECT_EQ(pixAttachDataLayer(0, store, 0), 0);
}

TEST_F(FloatLayerTest, DiscardGivesTheUnionAndLeavesTheLayerInPlace) {
    const PixHandle P = picture();
    const PixHandle below = Free(0, 0, 30, 30, 24), L = Free(10, 10, 30, 20, 24);
    pixInsertLayer(P, below, 1);
    pixInsertLayer(P, L, 2);
    pixSetLayerBits(nullptr, L, 0, 0, 20, 10, 0, 0x102030);
    // The float overlaps L in 25..30 by 15..20 and reaches past it to the right and below.
    const PixHandle F = Free(25, 15, 40, 25, 24);  // partly outside L
    pixSetLayerBits(nullptr, F, 0, 0, 15, 10, 0, 0xA0B0C0);
    ASSERT_EQ(pixLayerAttachFloat(L, F), 0);
    int32_t error = 0;
    // The result is a new layer that the test has to release, separate from both L and its float.
    const PixHandle merged = keepLayer(pixDiscardFloatLayer(L, &error));
    ASSERT_NE(merged, 0u);
    // The union of 10..30 x 10..20 and 25..40 x 15..25 is 10..40 x 10..25, so 30 x 15 pixels, with
    // two corners that neither layer covers.
    const PixRect u = RectOf(merged);
    EXPECT_EQ(u.left, 10);
    EXPECT_EQ(u.top, 10);
    EXPECT_EQ(u.right, 40);
    EXPECT_EQ(u.bottom, 25);
    // A coverage mask is optional, but if there is one it must span the whole union.
    if (const PixHandle cover = pixLayerGetMask(merged, nullptr)) {
        EXPECT_EQ(RectOf(cover).left, 10);
        EXPECT_EQ(RectOf(cover).bottom, 25);
    }
    // L's colour, the float's over it, nothing where neither lies.
    const std::vector<uint8_t> px = Bytes(merged, 3);
    // Turns picture coordinates into an offset in the union: (27, 17) is row 7, column 17, so
    // pixel 227 and byte 681.
    auto at = [&](int32_t x, int32_t y) { return px[(static_cast<size_t>(y - 10) * 30 + (x - 10)) * 3]; };
    EXPECT_EQ(at(12, 12), 0x10);  // a uniform colour's channel 0 is bits 16-23
    // This point lies in both layers, so it shows that the float is drawn on top; (35, 22) lies in
    // the float alone.
    EXPECT_EQ(at(27, 17), 0xA0);
    EXPECT_EQ(at(35, 22), 0xA0);
    // The discard neither removes nor replaces L: it keeps its number, its place and its float.
    EXPECT_EQ(getInt(L, PIX_LAYER_INDEX), 2);
    EXPECT_EQ(pixGetLayer(P, 2, &error), L);
    EXPECT_EQ(RectOf(L).left, 10);
    EXPECT_EQ(RectOf(F).left, 25);
    EXPECT_EQ(pixLayerGetFloat(L, nullptr), F);
}

// numpy's model of cut (the mask 0 under nonzero selection bytes), float (the pixels and the
// selection's byte where a selection block lies, 0 where none does), a move of the float and the
// discard (the float over the cut layer, coverage 255 where either shows).
constexpr const char* kFloatModel = R"(
import numpy as np, sys
d = sys.argv[1] + '/'
W, H, sl, st, sw, sh, dx, dy, ul, ut, ur, ub, cover, T = [int(v) for v in open(d + 'spec').read().split()]
px = np.fromfile(d + 'px', np.uint8).reshape(H, W, 3)
sel = np.fromfile(d + 'sel', np.uint8).reshape(sh, sw)
present = np.fromfile(d + 'present', np.uint8).reshape((sh + T - 1) // T, (sw + T - 1) // T)
sel = sel * np.kron(present, np.ones((T, T), np.uint8))[:sh, :sw]
fl, ft, fr, fb = max(0, sl), max(0, st), min(W, sl + sw), min(H, st + sh)
cut = np.full((H, W), 255, np.uint8)
fsel = sel[ft - st:fb - st, fl - sl:fr - sl]
cut[ft:fb, fl:fr][fsel != 0] = 0
fmask = fsel.copy()
uw, uh = ur - ul, ub - ut
want = np.zeros((uh, uw, 3), np.uint8)
shown = np.zeros((uh, uw), bool)
want[0 - ut:H - ut, 0 - ul:W - ul][cut != 0] = px[cut != 0]
shown[0 - ut:H - ut, 0 - ul:W - ul] |= cut != 0
ox, oy = fl + dx - ul, ft + dy - ut
fpx = px[ft:fb, fl:fr]
want[oy:oy + fb - ft, ox:ox + fr - fl][fmask != 0] = fpx[fmask != 0]
shown[oy:oy + fb - ft, ox:ox + fr - fl] |= fmask != 0
def same(name, a, mask=None):
    b = np.fromfile(d + name, np.uint8).reshape(a.shape)
    bad = (a != b) if mask is None else ((a != b) & mask[..., None] if a.ndim == 3 else (a != b) & mask)
    if bad.any():
        print(name, 'differs first at', np.argwhere(bad)[0], 'want', a[tuple(np.argwhere(bad)[0])],
              'got', b[tuple(np.argwhere(bad)[0])])
        sys.exit(1)
same('cut', cut)
same('fmask', fmask)
same('merged', want, shown)
if cover:
    same('cover', np.where(shown, 255, 0).astype(np.uint8))
if dx == 0 and dy == 0:
    # the round trip: the layer's pixels come back exactly
    same('merged', np.pad(px, ((0 - ut, ub - H), (0 - ul, ur - W), (0, 0)))[:uh, :uw],
         np.pad(np.ones((H, W), bool), ((0 - ut, ub - H), (0 - ul, ur - W))))
)";

TEST_F(FloatLayerTest, CutFloatMoveDiscardAgainstNumpy) {
    KV_NEED(kv::testing::HavePythonModule("numpy")) << "numpy is the model";
    kv::testing::TempFolder dir("float_numpy");
    // The same names are written again in each round, so the model sees the current data.
    auto write = [&](const std::string& name, const void* data, size_t n) {
        FILE* f = std::fopen((dir / name).c_str(), "wb");
        std::fwrite(data, 1, n, f);
        std::fclose(f);
    };
    write("model.py", kFloatModel, std::strlen(kFloatModel));
    // A fixed seed gives the same rounds in each run, so a failing round number can be repeated.
    std::mt19937 rng(86);
    // Half the layer's own block size of 16, so selection blocks and pixel blocks do not line up
    // one to one.
    constexpr int32_t kTile = 8;
    for (int32_t round = 0; round < 16; ++round) {
        SCOPED_TRACE(round);
        const int32_t W = 20 + static_cast<int32_t>(rng() % 40), H = 10 + static_cast<int32_t>(rng() % 30);
        const PixHandle P = picture();
        const PixHandle L = Free(0, 0, W, H, 24);
        // The block size is set before any pixels are stored.
        setInt(L, PIX_LAYER_BLOCK_WIDTH, 16);
        setInt(L, PIX_LAYER_BLOCK_HEIGHT, 16);
        pixInsertLayer(P, L, 1);
        std::vector<uint8_t> px(static_cast<size_t>(W) * H * 3);
        for (uint8_t& v : px) v = static_cast<uint8_t>(rng());
        Fill(L, px, 3);
        // The selection: random 0 / 255 bytes on 8 x 8 tiles, some tiles never written (no block).
        const int32_t sl = static_cast<int32_t>(rng() % 8), st = static_cast<int32_t>(rng() % 8);
        const int32_t sw = 8 + static_cast<int32_t>(rng() % W), sh = 8 + static_cast<int32_t>(rng() % H);
        const PixHandle S = keepLayer(Free(sl, st, sl + sw, st + sh, 8));
        setInt(S, PIX_LAYER_BLOCK_WIDTH, kTile);
        setInt(S, PIX_LAYER_BLOCK_HEIGHT, kTile);
        std::vector<uint8_t> sel(static_cast<size_t>(sw) * sh);
        for (uint8_t& v : sel) v = rng() % 2 ? 255 : 0;
        // Rounds up to include a partial last tile: a width of 19 gives (19 + 7) / 8 = 3 tiles,
        // the last one 3 wide.
        const int32_t tw = (sw + kTile - 1) / kTile, th = (sh + kTile - 1) / kTile;
        std::vector<uint8_t> present(static_cast<size_t>(tw) * th);
        for (int32_t ty = 0; ty < th; ++ty)
            for (int32_t tx = 0; tx < tw; ++tx) {
                // About two tiles in three are written. A skipped tile still has random bytes in
                // sel, so the model needs this table to treat it as unselected.
                present[static_cast<size_t>(ty) * tw + tx] = rng() % 3 != 0;
                if (!present[static_cast<size_t>(ty) * tw + tx]) continue;
                const int32_t x0 = tx * kTile, y0 = ty * kTile;
                const int32_t x1 = std::min(sw, x0 + kTile), y1 = std::min(sh, y0 + kTile);
                // The source pointer is the tile's first byte inside the full selection, so the
                // stride is sw, not the tile width. The last coordinates are the right and bottom
                // edges, not a size.
                pixSetLayerBits(sel.data() + static_cast<size_t>(y0) * sw + x0, S, x0, y0, x1, y1, sw, -1);
            }
        int32_t error = 0;
        const PixHandle F = pixCreateFloatLayer(L, S, 0, &error);
        ASSERT_NE(F, 0u);
        const PixRect fr = RectOf(F);
        // A move of the float (none in the first rounds: the round trip).
        const int32_t dx = round < 5 ? 0 : static_cast<int32_t>(rng() % 11) - 5;
        const int32_t dy = round < 5 ? 0 : static_cast<int32_t>(rng() % 11) - 5;
        const PixRect moved{fr.left + dx, fr.top + dy, fr.right + dx, fr.bottom + dy};
        // Both masks are read before the move and the discard, so they show the result of the cut
        // alone.
        const std::vector<uint8_t> fmask = Bytes(pixLayerGetMask(F, nullptr), 1),
                                   cut = Bytes(pixLayerGetMask(L, nullptr), 1);
        EXPECT_EQ(Bytes(L, 3), px);  // the cut hides, it keeps the pixels
        // Shifting all four edges by the same amount moves the float without changing its size or
        // its pixels.
        pixSetLayerProperty(F, PIX_LAYER_RECT, &moved, sizeof(moved), 0);
        pixLayerAttachFloat(L, F);
        const PixHandle merged = keepLayer(pixDiscardFloatLayer(L, &error));
        ASSERT_NE(merged, 0u);
        const PixRect u = RectOf(merged);
        const PixHandle cover = pixLayerGetMask(merged, nullptr);
        write("px", px.data(), px.size());
        write("sel", sel.data(), sel.size());
        write("present", present.data(), present.size());
        write("cut", cut.data(), cut.size());
        write("fmask", fmask.data(), fmask.size());
        const std::vector<uint8_t> got = Bytes(merged, 3);
        write("merged", got.data(), got.size());
        // Without a mask, a cover file from an earlier round may remain; the flag in the spec
        // keeps the model from reading it.
        if (cover) {
            const std::vector<uint8_t> a = Bytes(cover, 1);
            write("cover", a.data(), a.size());
        }
        // The model unpacks these 14 numbers by position, so the order here and in its first lines
        // must stay the same.
        const std::string spec = std::to_string(W) + " " + std::to_string(H) + " " + std::to_string(sl) +
                                 " " + std::to_string(st) + " " + std::to_string(sw) + " " +
                                 std::to_string(sh) + " " + std::to_string(dx) + " " + std::to_string(dy) +
                                 " " + std::to_string(u.left) + " " + std::to_string(u.top) + " " +
                                 std::to_string(u.right) + " " + std::to_string(u.bottom) + " " +
                                 (cover ? "1" : "0") + " " + std::to_string(kTile);
        write("spec", spec.data(), spec.size());
        int status = 1;
        const std::string out = kv::testing::RunShell(
            "/usr/bin/python3 " + (dir / "model.py") + " " + dir.path() + " 2>&1", &status);
        // The spec is printed with the model's message, which gives the sizes, offsets and move of
        // the failing round.
        ASSERT_EQ(status, 0) << spec << "\n" << out;
        // Detached before it is destroyed, so L does not keep a handle to a dead layer when its
        // picture goes.
        pixLayerAttachFloat(L, 0);
        pixDestroyLayer(F);
    }
}

}  // namespace
}  // namespace imaging::engine::testing
