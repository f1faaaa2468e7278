// Slice skins over the program's drop-down button picture: the nine slices and their places, faces
// composed exactly as a nine-slice model of the layers (Pillow, ImageMagick and numpy) says, the unsliced
// face of a narrow target, and the states without a face.
#include "app/albums/slice_skin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "platform/win32/memory.h"
#include "platform/win32/paths.h"
#include "testing/process.h"
#include "testing/temp_folder.h"
#include "testing/tools.h"

using namespace hubvane;
namespace win32 = platform::win32;

namespace {

// The host path of the drop-down picture: the fixture passes it through exposeLinuxPath for Load,
// while the Python model receives it unchanged on its command line.
const std::string kPicture = std::string(KV_HUBVANE_DATA) + "/UI/butn_popup.lui";

// RECT is a plain struct without an equality of its own. All four edges must match, so two empty
// slices at different places still count as different.
bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A 24-bit picture's pixels as top-down RGB bytes.
std::string rgbRows(PackedPicture picture, int& width, int& height) {
    // The handle holds a packed bitmap: a 40-byte header with the pixels directly after it, since
    // 24-bit pictures carry no palette here.
    const auto* bytes = static_cast<const uint8_t*>(win32::GlobalLock(picture));
    // A failed lock leaves width and height untouched, so callers set them to 0 beforehand.
    if (!bytes) return {};
    int32_t w = 0, h = 0;
    // Width lies at byte 4 of a BITMAPINFOHEADER and height at byte 8.
    std::memcpy(&w, bytes + 4, 4);
    std::memcpy(&h, bytes + 8, 4);
    width = w, height = h;
    // Stored rows are padded to a multiple of four bytes: 11 pixels take 33 bytes and occupy 36,
    // while 100 pixels take exactly 300.
    const size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
    std::string out;
    for (int y = 0; y < h; ++y) {
        // Rows are stored bottom-up, so with 20 rows the top one, y = 0, is stored row 19. This
        // relies on a positive height in the header.
        const uint8_t* row = bytes + 40 + static_cast<size_t>(h - 1 - y) * stride;
        // Stored pixels are blue, green, red. Swapping them and leaving the row padding out gives
        // exactly w * h * 3 bytes, which is what the model's reshape(H, W, 3) requires.
        for (int x = 0; x < w; ++x)
            out += {static_cast<char>(row[3 * x + 2]), static_cast<char>(row[3 * x + 1]),
                    static_cast<char>(row[3 * x])};
    }
    // Only the lock is given back; the picture stays with the caller, who frees it.
    win32::GlobalUnlock(picture);
    return out;
}

// googletest builds a new fixture for each test, so no target set by one test carries over into
// another.
class SliceSkinTest : public ::testing::Test {
  protected:
    // A fatal failure here keeps googletest from running the test body, so the tests can use the
    // skin without checking it again.
    void SetUp() override { ASSERT_TRUE(skin.Load(win32::exposeLinuxPath(kPicture).c_str())) << kPicture; }
    CLayeredSliceSkin skin;
};

}  // namespace

// Slices are numbered column by column, index = column * 3 + row: slice 1 is the left middle,
// slice 3 the top centre and slice 4 the stretching middle.
TEST_F(SliceSkinTest, SlicesFollowTheMarginLayerAndOnlyTheMiddleStretches) {
    // Face 30 x 20, margin (4, 5) 20 x 8: columns [0, 4) [4, 24) [24, 30), rows [0, 5) [5, 13) [13, 20).
    const RECT source[9] = {{0, 0, 4, 5},    {0, 5, 4, 13},  {0, 13, 4, 20},  {4, 0, 24, 5},   {4, 5, 24, 13},
                            {4, 13, 24, 20}, {24, 0, 30, 5}, {24, 5, 30, 13}, {24, 13, 30, 20}};
    for (int i = 0; i < 9; ++i) EXPECT_TRUE(skin.SourceSlice(i) == source[i]) << i;
    // The side columns keep their 4 and 6 pixels, so the middle one becomes 100 - 4 - 6 = 90 wide
    // and spans [4, 94). The height equals the layer's 20, so the rows stay as they are.
    PackedPicture face = skin.SetTarget(100, 20, 0);
    ASSERT_TRUE(face);
    // The caller owns the face. The target slices are read after it is freed, so they must not
    // depend on that picture.
    win32::GlobalFree(face);
    const RECT target[9] = {{0, 0, 4, 5},    {0, 5, 4, 13},    {0, 13, 4, 20},
                            {4, 0, 94, 5},   {4, 5, 94, 13},   {4, 13, 94, 20},
                            {94, 0, 100, 5}, {94, 5, 100, 13}, {94, 13, 100, 20}};
    for (int i = 0; i < 9; ++i) EXPECT_TRUE(skin.TargetSlice(i) == target[i]) << i;
}

// The sizes sit on both sides of the limit: width 10 = 4 + 6 and height 12 = 5 + 7 still give the
// whole 30-pixel layer, while width 11 and height 13 are the first to be composed at the requested
// size.
TEST_F(SliceSkinTest, NarrowTargetsGetTheWholeLayerAndStatesWithoutAFaceGetNone) {
    struct Case {
        int width, height, state;
        bool face;
        int faceWidth;
    } cases[] = {
        {10, 20, 0, true, 30},                            // not wider than left + right: the layer itself
        {5, 40, 2, true, 30},    {100, 12, 0, true, 30},  // not taller than top + bottom (5 + 7)
        {100, 13, 0, true, 100}, {100, 20, 1, false, 0}, {100, 20, 3, false, 0},
        {100, 20, 7, false, 0},  {11, 14, 0, true, 11},
    };
    for (const Case& c : cases) {
        PackedPicture face = skin.SetTarget(c.width, c.height, c.state);
        EXPECT_EQ(face != nullptr, c.face) << c.width << "x" << c.height << " state " << c.state;
        // A state without a face leaves nothing to measure or free, so its faceWidth is not looked
        // at.
        if (!face) continue;
        // Zero start values make a failed lock show up as a wrong width.
        int w = 0, h = 0;
        rgbRows(face, w, h);
        EXPECT_EQ(w, c.faceWidth) << c.width << "x" << c.height;
        win32::GlobalFree(face);
    }
}

// Each face is written out as raw RGB, then one run of the script rebuilds them all from the
// layers and compares every byte.
TEST_F(SliceSkinTest, FacesEqualANineSliceModelOfTheLayers) {
    KV_NEED(kv::testing::HavePythonModule("numpy") && kv::testing::HavePythonModule("PIL") &&
            kv::testing::HaveTool("convert"))
        << "the model needs numpy, Pillow and ImageMagick";
    kv::testing::TempFolder dir("slice-skin");
    // Every size exceeds the margins in both directions, because the model has no branch for the
    // unsliced layer. 11 x 14 leaves a middle of just 1 x 2 pixels, and 37 x 41 stretches the rows
    // as well as the columns.
    struct Case {
        int width, height, state;
    } cases[] = {{100, 20, 0}, {100, 20, 2}, {37, 41, 0}, {11, 14, 2}};
    std::string list;
    for (const Case& c : cases) {
        PackedPicture face = skin.SetTarget(c.width, c.height, c.state);
        ASSERT_TRUE(face);
        int w = 0, h = 0;
        const std::string rows = rgbRows(face, w, h);
        win32::GlobalFree(face);
        const std::string name =
            std::to_string(c.width) + "x" + std::to_string(c.height) + "-" + std::to_string(c.state) + ".rgb";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the script opens it. Binary mode keeps pixel bytes from being changed as line ends.
        std::ofstream(dir / name, std::ios::binary) << rows;
        // Four arguments per face, in the order the script steps through them. They reach the
        // shell unquoted, so the path must not contain spaces.
        list += " " + std::to_string(c.width) + " " + std::to_string(c.height) + " " +
                std::to_string(c.state) + " " + (dir / name);
    }
    // The model takes the nearest source pixel, rounding down. For width 100, the tenth middle
    // column (offset 9) reads offset 9 * 20 / 90 = 2, which is source column 6. The script stops
    // with exit code 1 at the first face that differs, printing the position and both pixels.
    const std::string model = dir.write("model.py", R"PY(
import sys
import numpy as np
from PIL import Image
import subprocess
# Pillow reads the layer table (names and boxes); the pixels of the layers come from ImageMagick, whose
# decoder of later layers is sound where Pillow's is not.
im = Image.open(sys.argv[1])
layers = {}
for i, (name, mode, bbox, _) in enumerate(im.layers):
    w, h = bbox[2] - bbox[0], bbox[3] - bbox[1]
    rgb = subprocess.run(['convert', 'psd:%s[%d]' % (sys.argv[1], i + 1), '-depth', '8', 'rgb:-'],
                         check=True, capture_output=True).stdout
    layers[name] = (bbox, np.frombuffer(rgb, np.uint8).reshape(h, w, 3))
assert {'rado~normal', 'rado~push', 'margin', 'icon~normal', 'icon~push'} <= set(layers), layers.keys()
(fx, fy, _, _), face0 = layers['rado~normal']
(mx0, my0, mx1, my1), _ = layers['margin']
fh, fw = face0.shape[:2]
mx, my = mx0 - fx, my0 - fy
cols = [0, mx, mx1 - fx, fw]
rows = [0, my, my1 - fy, fh]
left, top, right, bottom = cols[1], rows[1], fw - cols[2], fh - rows[2]
args = sys.argv[2:]
for k in range(0, len(args), 4):
    W, H, state, path = int(args[k]), int(args[k + 1]), int(args[k + 2]), args[k + 3]
    src = layers['rado~normal' if state == 0 else 'rado~push'][1]
    tcols = [0, left, W - right, W]
    trows = [0, top, H - bottom, H]
    want = np.zeros((H, W, 3), np.uint8)
    for c in range(3):
        for r in range(3):
            sx0, sx1, sy0, sy1 = cols[c], cols[c + 1], rows[r], rows[r + 1]
            tx0, tx1, ty0, ty1 = tcols[c], tcols[c + 1], trows[r], trows[r + 1]
            if sx1 <= sx0 or sy1 <= sy0 or tx1 <= tx0 or ty1 <= ty0:
                continue
            ys = sy0 + (np.arange(ty1 - ty0) * (sy1 - sy0)) // (ty1 - ty0)
            xs = sx0 + (np.arange(tx1 - tx0) * (sx1 - sx0)) // (tx1 - tx0)
            want[ty0:ty1, tx0:tx1] = src[np.ix_(ys, xs)]
    got = np.frombuffer(open(path, 'rb').read(), np.uint8).reshape(H, W, 3)
    if not np.array_equal(got, want):
        bad = np.argwhere((got != want).any(axis=2))
        print('differs', W, H, state, 'first at', bad[0], got[tuple(bad[0])], want[tuple(bad[0])])
        sys.exit(1)
    # Only the middle columns stretch: the corners are the layer's own pixels.
    assert np.array_equal(got[:top, :left], src[:top, :left])
print('model agrees')
)PY");
    // Starting at -1 makes the check below fail if no exit status is ever stored.
    int status = -1;
    const std::string out =
        kv::testing::RunShell("/usr/bin/python3 " + model + " " + kPicture + list, &status);
    EXPECT_EQ(status, 0) << out;
    // The script prints this line only after the last face has matched, so it proves that the
    // whole list was compared.
    EXPECT_NE(out.find("model agrees"), std::string::npos) << out;
}
