// Pictures: the layer list and its numbering, properties, copies, the history and destruction.
#include "imaging/engine/picture.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "pix_fixture.h"

namespace imaging::engine::testing {
namespace {

using PictureTest = PixTest;

// Walks the numbers from 1 until pixGetLayer gives 0, and checks on the way that each layer agrees
// about its own number and its picture. Tests compare the result with a model, so these links are
// checked after each change they make to the list.
std::vector<PixHandle> order(PixHandle p) {
    std::vector<PixHandle> out;
    for (int32_t i = 1;; ++i) {
        int32_t error = 0;
        const PixHandle l = pixGetLayer(p, i, &error);
        if (!l) return out;
        EXPECT_EQ(PixTest::getInt(l, PIX_LAYER_INDEX), i);
        EXPECT_EQ(PixTest::getInt(l, PIX_LAYER_PICTURE), static_cast<int32_t>(p));
        out.push_back(l);
    }
}

TEST_F(PictureTest, InsertPositions) {
    struct Case {
        int32_t existing, index, want;
    };
    // Positions start at 1. An index of 0, a negative one or one past the end appends: with three
    // layers, 5, -1 and 4 all give position 4, while 2 pushes the second layer back.
    const Case cases[] = {{0, 0, 1}, {0, 1, 1}, {0, 7, 1}, {2, 1, 1},  {2, 9, 3},
                          {2, 0, 3}, {3, 2, 2}, {3, 5, 4}, {3, -1, 4}, {3, 4, 4}};
    for (const Case& c : cases) {
        const PixHandle p = picture();
        std::vector<PixHandle> model;
        for (int32_t i = 0; i < c.existing; ++i) {
            const PixHandle l = layer(0, 0, 10, 10);
            pixInsertLayer(p, l, 0);
            model.push_back(l);
        }
        const PixHandle l = layer(0, 0, 10, 10);
        EXPECT_EQ(pixInsertLayer(p, l, c.index), c.want) << c.existing << " " << c.index;
        model.insert(model.begin() + (c.want - 1), l);
        EXPECT_EQ(order(p), model);
    }
    EXPECT_EQ(pixInsertLayer(picture(), 0, 1), PIX_ERR_BADARG);
}

// A layer belongs to one picture at a time and appears in it once. Inserting a again takes it out
// first, so the result is 3 and not 4; inserting c into q also takes it out of p.
TEST_F(PictureTest, InsertingAMemberMovesIt) {
    const PixHandle p = picture(), q = picture();
    const PixHandle a = layer(0, 0, 1, 1), b = layer(0, 0, 1, 1), c = layer(0, 0, 1, 1);
    for (PixHandle l : {a, b, c}) pixInsertLayer(p, l, 0);
    EXPECT_EQ(pixInsertLayer(p, a, 0), 3);
    EXPECT_EQ(order(p), (std::vector<PixHandle>{b, c, a}));
    EXPECT_EQ(pixInsertLayer(q, c, 1), 1);
    EXPECT_EQ(order(p), (std::vector<PixHandle>{b, a}));
    EXPECT_EQ(order(q), (std::vector<PixHandle>{c}));
}

TEST_F(PictureTest, RemoveAndSwap) {
    const PixHandle p = picture();
    const PixHandle a = layer(0, 0, 1, 1), b = layer(0, 0, 2, 2), c = layer(0, 0, 3, 3);
    for (PixHandle l : {a, b, c}) pixInsertLayer(p, l, 0);
    int32_t error = 0;
    EXPECT_EQ(pixRemoveLayer(p, 0, &error), 0u);
    EXPECT_EQ(pixRemoveLayer(p, 4, &error), 0u);
    EXPECT_EQ(pixRemoveLayer(p, 2, &error), b);
    EXPECT_EQ(getInt(b, PIX_LAYER_PICTURE), 0);
    EXPECT_EQ(getInt(c, PIX_LAYER_INDEX), 2);
    // With null bits the last argument is a colour to fill with, so this writes pixels without a
    // buffer.
    EXPECT_EQ(pixSetLayerBits(nullptr, b, 0, 0, 2, 2, 0, 1), 0) << "the removed layer still works";
    pixInsertLayer(p, b, 0);  // a, c, b

    // The current layer is b, at position 3. After the swap the property reads 1, so it follows
    // the layer and not the number.
    setPicInt(p, PIX_PICTURE_CURRENT_LAYER, 3);
    notices.clear();
    EXPECT_EQ(pixSwapLayer(p, 1, 3), 0);
    EXPECT_EQ(order(p), (std::vector<PixHandle>{b, c, a}));
    EXPECT_EQ(getPicInt(p, PIX_PICTURE_CURRENT_LAYER), 1);
    EXPECT_EQ(pixSwapLayer(p, 2, 2), 0);
    // A refused swap must leave the order alone, which the comparison after these two calls
    // checks.
    EXPECT_EQ(pixSwapLayer(p, 0, 2), PIX_ERR_BADARG);
    EXPECT_EQ(pixSwapLayer(p, 1, 4), PIX_ERR_BADARG);
    EXPECT_EQ(order(p), (std::vector<PixHandle>{b, c, a}));

    // A destroyed member leaves the list.
    pixDestroyLayer(c);
    EXPECT_EQ(order(p), (std::vector<PixHandle>{b, a}));
}

TEST_F(PictureTest, Properties) {
    const PixHandle p = picture();
    EXPECT_EQ(getPicInt(p, PIX_PICTURE_BITS), 24);
    EXPECT_EQ(getPicInt(p, PIX_PICTURE_CURRENT_LAYER), 0) << "no layers";
    for (int i = 0; i < 3; ++i) pixInsertLayer(p, layer(0, 0, 1, 1), 0);
    // Only three layers exist, so 5 reads back as 3. Had the 5 been kept and cut down at each
    // read, the fourth layer added next would make it read 4.
    setPicInt(p, PIX_PICTURE_CURRENT_LAYER, 5);
    EXPECT_EQ(getPicInt(p, PIX_PICTURE_CURRENT_LAYER), 3);
    pixInsertLayer(p, layer(0, 0, 1, 1), 0);
    EXPECT_EQ(getPicInt(p, PIX_PICTURE_CURRENT_LAYER), 3) << "the clamp was stored";
    // The count comes from the list, so a write to it has no effect.
    setPicInt(p, PIX_PICTURE_LAYER_COUNT, 99);
    EXPECT_EQ(getPicInt(p, PIX_PICTURE_LAYER_COUNT), 4);
    setPicInt(p, PIX_PICTURE_WIDTH, 640);
    setPicInt(p, PIX_PICTURE_HEIGHT, 480);
    // The zoom is a numerator and a denominator, and the division drops the fraction: 640 * 1 / 3
    // gives 213 and 480 / 3 gives 160. A zero denominator is refused.
    const int32_t zoom[2] = {1, 3};
    int32_t w = 0, h = 0;
    EXPECT_EQ(pixPictureGetSize(p, zoom, &w, &h), 0);
    EXPECT_EQ(w, 213);
    EXPECT_EQ(h, 160);
    const int32_t zero[2] = {1, 0};
    EXPECT_EQ(pixPictureGetSize(p, zero, &w, &h), PIX_ERR_BADARG);
    // Cleared first, so the 1 read below can only come from the fill of the member layer.
    setPicInt(p, PIX_PICTURE_MODIFIED, 0);
    pixSetLayerBits(nullptr, pixGetLayer(p, 1, nullptr), 0, 0, 1, 1, 0, 1);
    EXPECT_EQ(getPicInt(p, PIX_PICTURE_MODIFIED), 1) << "a notice passed";
    pixSetPictureProperty(p, PIX_PICTURE_WIDTH, nullptr, 4, 0);
    EXPECT_EQ(getPicInt(p, PIX_PICTURE_WIDTH), 640) << "a null value changes no built-in";
}

TEST_F(PictureTest, CopiesAndPalettes) {
    const PixHandle p = picture();
    setPicInt(p, PIX_PICTURE_WIDTH, 30);
    setPicInt(p, PIX_PICTURE_FORMAT, 0x4A504547);
    setPicInt(p, 500, 5);
    // The owned block must not be shared: the clone below reads 0 for it, while the width, the
    // format and the custom id 500 are carried over.
    const PixHandle owned = platform::pixpltfm::pixHeapAlloc(0, 16, 0);
    setPicInt(p, PIX_PICTURE_OWNED_BLOCK, static_cast<int32_t>(owned));
    const PixHandle l = layer(0, 0, 20, 20);
    // The high byte of the fill colour is the first byte in memory, so the pixel read back from
    // the clone must start with 0x44.
    pixSetLayerBits(nullptr, l, 0, 0, 20, 20, 0, 0x445566);
    // A palette block is a 4-byte head and 4 bytes an entry, here two entries. It is set on the
    // layer only; the picture then reports its layer's palette as its own.
    const PixHandle palette = platform::pixpltfm::pixHeapAlloc(0, 4 + 4 * 2, 0);
    setInt(l, PIX_LAYER_PALETTE, static_cast<int32_t>(palette));
    pixInsertLayer(p, l, 0);
    EXPECT_EQ(getPicInt(p, PIX_PICTURE_PALETTE), static_cast<int32_t>(palette));

    int32_t error = 0;
    const PixHandle bare = keepPicture(pixClonePicture(p, 0, &error));
    EXPECT_EQ(getPicInt(bare, PIX_PICTURE_WIDTH), 30);
    EXPECT_EQ(getPicInt(bare, PIX_PICTURE_FORMAT), 0x4A504547);
    EXPECT_EQ(getPicInt(bare, 500), 5);
    EXPECT_EQ(getPicInt(bare, PIX_PICTURE_OWNED_BLOCK), 0);
    EXPECT_EQ(getPicInt(bare, PIX_PICTURE_LAYER_COUNT), 0);
    EXPECT_EQ(getPicInt(bare, PIX_PICTURE_PALETTE), 0) << "never the source's handle";

    // A clone with layers gets new layers and a new palette block. Its picture and its layer agree
    // on that handle, which must differ from the source's, or destroying one picture would take
    // the palette from the other.
    const PixHandle full = keepPicture(pixClonePicture(p, 1, &error));
    ASSERT_EQ(getPicInt(full, PIX_PICTURE_LAYER_COUNT), 1);
    const PixHandle cl = pixGetLayer(full, 1, &error);
    EXPECT_NE(cl, l);
    const int32_t own = getPicInt(full, PIX_PICTURE_PALETTE);
    EXPECT_EQ(own, getInt(cl, PIX_LAYER_PALETTE));
    EXPECT_NE(own, static_cast<int32_t>(palette));
    uint8_t px[3] = {};
    pixGetLayerBits(px, cl, 5, 5, 6, 6, 3);
    EXPECT_EQ(px[0], 0x44);

    // The property copy takes the handle itself; once its layer is gone it reads as none.
    const PixHandle q = picture();
    EXPECT_EQ(pixClonePictureProp(q, p, &error), 0);
    EXPECT_EQ(getPicInt(q, PIX_PICTURE_PALETTE), static_cast<int32_t>(palette));
    pixDestroyLayer(l);
    EXPECT_EQ(getPicInt(q, PIX_PICTURE_PALETTE), 0);
    EXPECT_EQ(pixClonePictureProp(q, 0, &error), -1);
}

TEST_F(PictureTest, DestroyDetachesEveryViewOnce) {
    int32_t error = 0;
    // Created directly, not through picture(), because the test destroys it itself.
    const PixHandle p = pixCreatePicture(&error);
    std::vector<PixHandle> views;
    for (int i = 0; i < 3; ++i) {
        views.push_back(pixCreateView(0, &error));
        pixSetViewProperty(views.back(), PIX_VIEW_PICTURE, &p, sizeof(p), 0);
    }
    // This view is already attached, so adding it again must leave the count at 3.
    ObjectLock<Picture>(p, 1)->AddView(views[0]);
    EXPECT_EQ(getPicInt(p, PIX_PICTURE_VIEW_COUNT), 3);
    const PixHandle l = layer(0, 0, 4, 4);
    pixInsertLayer(p, l, 0);
    EXPECT_EQ(pixGetLayerVisibility(views[1], 1), 2);
    EXPECT_EQ(pixDestroyPicture(p), 0);
    // getInt gives its preset 0x5a5a5a5a when the engine writes nothing, which is how a dead layer
    // handle shows.
    EXPECT_EQ(getInt(l, PIX_LAYER_BITS), 0x5a5a5a5a) << "its layers went with it";
    for (PixHandle v : views) {
        // Preset to a value that is neither 0 nor the result wanted, so the check proves that 0
        // was written.
        PixHandle shown = 77;
        pixGetViewProperty(v, PIX_VIEW_PICTURE, &shown, sizeof(shown), nullptr);
        EXPECT_EQ(shown, 0u);
        pixDestroyView(v);
    }
}

struct Log {
    std::vector<std::pair<int32_t, int32_t>> calls;  // (user value, mode)
};
// The callback logs only while this is set. Pictures made with picture() are destroyed in
// TearDown, after the test's local log is gone, and their actions may still be discarded then, so
// the test has to clear it before it returns.
Log* actionLog = nullptr;

int32_t logging(PixHandle action, int32_t user, int32_t mode, int32_t) {
    if (actionLog) actionLog->calls.push_back({user, mode});
    if (mode == PIX_ACTION_DISCARD) pixDestroyAction(action);
    return 0;
}

TEST_F(PictureTest, HistoryThroughThePicture) {
    Log log;
    actionLog = &log;
    const PixHandle p = picture();
    EXPECT_EQ(pixUndoAction(p), -1) << "no history yet";
    EXPECT_EQ(pixRedoAction(p), -1);
    EXPECT_EQ(pixSeekAction(p, 0), -1);
    setPicInt(p, PIX_PICTURE_UNDO_LIMIT, 10);
    int32_t error = 0;
    const ActionRecord rec{1, 0, logging, 0};
    // The result is the position of the new action, 0 for the first. Undo then gives 1 for the
    // start of the history and redo 2 for its end; a further step either way gives -1.
    EXPECT_EQ(pixInsertAction2Picture(p, pixCreateAction(&rec, 0, &error)), 0);
    EXPECT_EQ(pixUndoAction(p), 1);
    EXPECT_EQ(pixRedoAction(p), 2);
    EXPECT_EQ(pixSeekAction(p, 1), -1);
    EXPECT_EQ(pixRedoAction(p), -1);
    EXPECT_EQ(log.calls, (std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {1, 2}}));
    ActionRecord out{};
    PixHandle h = 0;
    EXPECT_EQ(pixGetPictureAction(p, 0, &out, &h), 1);
    EXPECT_EQ(out.userValue, 1);
    EXPECT_EQ(pixSeekAction(p, -1), 1);
    EXPECT_EQ(log.calls.size(), 2u) << "a seek calls nothing";
    // Removing the history discards the action although the seek had put it in the undone state.
    EXPECT_EQ(pixRemoveAction(p), 0);
    EXPECT_EQ(log.calls.back(), (std::pair<int32_t, int32_t>{1, 0}));
    EXPECT_EQ(pixUndoAction(p), -1);

    // A limit below 1 when the root is made: the action default of 10 applies.
    const PixHandle q = picture();
    // Values 100 to 111 go in. With a limit of 10 the two oldest are discarded, ten are left, and
    // index 0 gives the newest, 111.
    for (int32_t i = 0; i < 12; ++i) {
        const ActionRecord r{100 + i, 0, logging, 0};
        pixInsertAction2Picture(q, pixCreateAction(&r, 0, &error));
    }
    EXPECT_EQ(pixGetPictureAction(q, 0, &out, nullptr), 10);
    EXPECT_EQ(out.userValue, 111);
    actionLog = nullptr;
}

TEST_F(PictureTest, RandomListOperationsMatchAModel) {
    std::mt19937 rng(81);
    const PixHandle p = picture();
    // Removed layers wait in loose and are inserted again later, so layers that were once members
    // are tried as well as new ones.
    std::vector<PixHandle> model, loose;
    for (int step = 0; step < 600; ++step) {
        const int op = static_cast<int>(rng() % 5);
        const int32_t n = static_cast<int32_t>(model.size());
        // Both run from -1 to n + 1, which covers the invalid values just outside either end of
        // the list.
        const int32_t i = static_cast<int32_t>(rng() % (n + 3)) - 1,
                      j = static_cast<int32_t>(rng() % (n + 3)) - 1;
        if (op == 0 || n == 0) {
            const PixHandle l = loose.empty() ? layer(0, 0, 8, 8) : loose.back();
            if (!loose.empty()) loose.pop_back();
            const int32_t at = pixInsertLayer(p, l, i);
            // Unsigned arithmetic folds the append cases into one: with n = 4, index 0 becomes
            // 0xffffffff, is cut to 4 and gives position 5, while index 2 gives position 2.
            const uint32_t pos = static_cast<uint32_t>(i) - 1;
            const int32_t want = static_cast<int32_t>(std::min<uint32_t>(pos, static_cast<uint32_t>(n))) + 1;
            ASSERT_EQ(at, want);
            model.insert(model.begin() + (want - 1), l);
        } else if (op == 1) {
            int32_t error = 0;
            const PixHandle got = pixRemoveLayer(p, i, &error);
            if (i >= 1 && i <= n) {
                ASSERT_EQ(got, model[static_cast<size_t>(i - 1)]);
                model.erase(model.begin() + (i - 1));
                loose.push_back(got);
            } else {
                ASSERT_EQ(got, 0u);
            }
        } else if (op == 2) {
            const int32_t r = pixSwapLayer(p, i, j);
            if (i >= 1 && i <= n && j >= 1 && j <= n) {
                ASSERT_EQ(r, 0);
                std::swap(model[static_cast<size_t>(i - 1)], model[static_cast<size_t>(j - 1)]);
            } else {
                ASSERT_EQ(r, PIX_ERR_BADARG);
            }
        } else if (op == 3) {
            int32_t error = 0;
            const PixHandle c = keepPicture(pixClonePicture(p, 1, &error));
            ASSERT_EQ(getPicInt(c, PIX_PICTURE_LAYER_COUNT), n);
            pixDestroyPicture(c);
        } else if (!model.empty()) {
            // A member destroyed by its handle leaves the list.
            const size_t k = rng() % model.size();
            // The handle is dead after this, so it must not go to loose.
            pixDestroyLayer(model[k]);
            model.erase(model.begin() + static_cast<long>(k));
        }
        ASSERT_EQ(order(p), model) << "step " << step;
    }
}

}  // namespace
}  // namespace imaging::engine::testing
