// Image import: Pillow's files imported at each depth choice against a numpy model of the row
// conversion, the worked examples of the modes, and a provider in this process whose answers are
// hostile or shaped for the layer cases.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "imaging/engine/image_import.h"
#include "imaging/engine/pixengin.h"
#include "imaging/engine/resample.h"
#include "platform/pixfileio/pixfileio.h"
#include "testing/process.h"
#include "testing/temp_folder.h"
#include "testing/tools.h"

namespace imaging::engine::testing {
namespace {

using namespace platform::pixfileio;

// Each byte becomes one UTF-16 unit with no decoding, which is right for ASCII paths only.
std::u16string U16(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// A file that cannot be opened gives an empty string. The layers compared with it hold at least
// one pixel, so a missing model file shows up as a mismatch and cannot pass unnoticed.
std::string Slurp(const std::string& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        for (size_t n; (n = std::fread(buf, 1, sizeof(buf), f)) > 0;) out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

// The layer's pixels at its depth, rows packed.
std::string LayerBytes(PixHandle layer, int32_t w, int32_t h, int32_t depth) {
    // The stride passed below is exactly the row's pixel bytes, without padding, because numpy's
    // tobytes writes the model rows that way. A 67 x 45 layer at 24 bits gives 67 * 45 * 3 = 9045
    // bytes.
    std::string out(static_cast<size_t>(w) * h * (depth / 8), '\0');
    EXPECT_EQ(pixGetLayerBits(reinterpret_cast<uint8_t*>(out.data()), layer, 0, 0, w, h, w * (depth / 8)), 0);
    return out;
}

// The progress range of 0 to 100 is more than a default: tests read it back after the import to
// see that the request's range was left or put back as it was.
ImportRequest Request(int32_t depths, int32_t mode = PIX_IMPORT_COMPOSITE) {
    ImportRequest r{};
    r.depths = depths;
    r.mode = mode;
    r.progressStart = 0;
    r.progressEnd = 100;
    return r;
}

// The files and what each depth gives, from Pillow and numpy.
const char* kMake = R"(
import sys
import numpy as np
from PIL import Image
out = sys.argv[1]
y, x = np.mgrid[0:45, 0:67]
rgb = np.stack([(x * 3 + y * 5) % 256, (x * 7 + 40) % 256, (y * 11 + x) % 256], -1).astype(np.uint8)
def grey(a):
    a = a.astype(np.int64)
    return ((19661 * a[..., 0] + 38666 * a[..., 1] + 7209 * a[..., 2]) >> 16).astype(np.uint8)
def rep(a):
    return np.repeat(a[..., None], 2, -1).reshape(a.shape[:-1] + (a.shape[-1] * 2,)) if a.ndim == 3 else np.repeat(a, 2, -1)
def save(name, depth, a):
    open(f"{out}/{name}.{depth}", "wb").write(np.ascontiguousarray(a).tobytes())
Image.fromarray(rgb).save(f"{out}/rgb.png")
bgr = rgb[:, :, ::-1]
save("rgb.png", 24, bgr); save("rgb.png", 48, rep(bgr))
Image.fromarray(rgb).save(f"{out}/rgb.bmp")
save("rgb.bmp", 24, bgr); save("rgb.bmp", 8, grey(rgb))
p = Image.fromarray(rgb).quantize(50)
p.save(f"{out}/pal.png")
idx = np.asarray(Image.open(f"{out}/pal.png"))
pal = np.array(Image.open(f"{out}/pal.png").getpalette()[:150]).reshape(-1, 3).astype(np.uint8)
save("pal.png", 8, idx); save("pal.png", 24, pal[idx][:, :, ::-1]); save("pal.png", 88, grey(pal[idx]))
g16 = ((x * 977 + y * 31) % 65536).astype(np.uint16)
Image.fromarray(g16, "I;16").save(f"{out}/g16.png")
save("g16.png", 16, g16.astype("<u2")); save("g16.png", 8, (g16 >> 8).astype(np.uint8))
Image.fromarray(rgb).resize((64, 48)).save(f"{out}/small.png")
big = np.zeros((751, 1001, 3), np.uint8); big[..., 0] = 200
Image.fromarray(big).save(f"{out}/big.jpg", quality=90)
Image.fromarray(np.dstack([rgb, (x * 2) % 256]).astype(np.uint8), "RGBA").save(f"{out}/rgba.png")
save("rgba.png", 24, bgr); save("rgba.png", 88, ((x * 2) % 256).astype(np.uint8))
)";

// The generated files belong to the suite, not to one test, so the folder and the success flag are
// static. Tests must only add files under new names or rewrite their own, since the others read
// the same folder.
class ImportTest : public EngineTest {
  protected:
    // Runs once before the suite's first test. Without the Python modules it returns with made_
    // still false, but the folder already exists, so the teardown has something to delete either
    // way.
    static void SetUpTestSuite() {
        dir_ = new kv::testing::TempFolder("pix-import");
        if (!kv::testing::HavePythonModule("PIL") || !kv::testing::HavePythonModule("numpy")) return;
        FILE* f = std::fopen((*dir_ / "make.py").c_str(), "wb");
        std::fputs(kMake, f);
        std::fclose(f);
        // Starts as a failure, so made_ becomes true only if the shell run stores 0 here.
        int status = 1;
        kv::testing::RunShell("/usr/bin/python3 " + *dir_ / "make.py" + " " + dir_->path() + " 2>&1",
                              &status);
        made_ = status == 0;
    }
    static void TearDownTestSuite() {
        delete dir_;
        // A suite derived from this fixture inherits these statics and runs its own setup, so no
        // stale pointer is left behind.
        dir_ = nullptr;
    }
    void SetUp() override {
        EngineTest::SetUp();
        KV_NEED(made_) << "Pillow and numpy make the files";
    }
    static std::u16string Path(const char* name) { return U16(*dir_ / name); }
    // Joins the image name and a depth key: "pal.png" with 88 reads "pal.png.88", the name the
    // script's save function wrote.
    static std::string Expect(const char* name, int32_t depth) {
        return Slurp(*dir_ / (std::string(name) + "." + std::to_string(depth)));
    }

    static kv::testing::TempFolder* dir_;
    static bool made_;
};
kv::testing::TempFolder* ImportTest::dir_ = nullptr;
bool ImportTest::made_ = false;

TEST_F(ImportTest, LayersEqualTheModelAtEachDepth) {
    struct Case {
        const char* file;
        int32_t depths, depth;
        int32_t expectKey;  // the model file's suffix (88: grey through the colours)
    };
    // The rows pair up to show the choice of depth: a 16-bit grey file keeps 16 bits when 16 and 8
    // are both allowed, and drops to its high byte when only 8 is. The indexed file at 8 bits
    // gives grey values, or the raw indices once the palette is kept.
    const Case cases[] = {
        {"rgb.png", PIX_IMPORT_24 | PIX_IMPORT_48, 24, 24},
        {"rgb.png", PIX_IMPORT_48, 48, 48},
        {"rgb.bmp", PIX_IMPORT_24, 24, 24},  // bottom-first rows land the right way up
        {"rgb.bmp", PIX_IMPORT_8, 8, 8},
        {"pal.png", PIX_IMPORT_24 | PIX_IMPORT_8, 24, 24},
        {"pal.png", PIX_IMPORT_8, 8, 88},
        {"pal.png", PIX_IMPORT_8 | PIX_IMPORT_KEEP_PALETTE, 8, 8},
        {"g16.png", PIX_IMPORT_16 | PIX_IMPORT_8, 16, 16},
        {"g16.png", PIX_IMPORT_8, 8, 8},
        {"rgba.png", PIX_IMPORT_24, 24, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.depth));
        const PixHandle picture = pixCreatePicture(nullptr);
        ImportRequest r = Request(c.depths);
        const std::u16string name = Path(c.file);
        ASSERT_EQ(pixImportToPicture(nullptr, picture, name.c_str(), &r), 0);
        int32_t bits = 0, count = 0, palette = 0;
        pixGetPictureProperty(picture, PIX_PICTURE_BITS, &bits, sizeof(bits), nullptr);
        pixGetPictureProperty(picture, PIX_PICTURE_LAYER_COUNT, &count, sizeof(count), nullptr);
        pixGetPictureProperty(picture, PIX_PICTURE_PALETTE, &palette, sizeof(palette), nullptr);
        EXPECT_EQ(bits, c.depth);
        ASSERT_EQ(count, 1);
        // A palette handle must be present exactly when the keep flag was given. The two 8-bit
        // cases of pal.png differ in nothing else on the request.
        EXPECT_EQ(palette != 0, (c.depths & PIX_IMPORT_KEEP_PALETTE) != 0);
        // Layers are numbered from 1, so this is the only one.
        const PixHandle layer = pixGetLayer(picture, 1, nullptr);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing thousands of binary bytes,
        // which EXPECT_EQ on the strings would do.
        EXPECT_TRUE(LayerBytes(layer, 67, 45, c.depth) == Expect(c.file, c.expectKey));
        EXPECT_EQ(r.progressStart, 0);
        EXPECT_EQ(r.progressEnd, 100);
        pixDestroyPicture(picture);
    }
}

// The reader's fixtures (what each delivers, plane by plane) turned into engine rows by a numpy model:
// <name>.d<depth> for every depth a converter serves; indexed and ink sources are left to the cases
// above (their colours are not in the planes).
const char* kModel = R"(
import sys
import numpy as np
out = sys.argv[1]
def grey(bgr):
    a = bgr.astype(np.int64)
    return ((19661 * a[..., 2] + 38666 * a[..., 1] + 7209 * a[..., 0]) >> 16).astype(np.uint8)
def rep(a):
    return (a.astype(np.uint16) * 257).astype("<u2")
for line in open(f"{out}/cases.txt"):
    name, file, model, bits, planes, w, h = line.split()
    model, bits, planes, w, h = map(int, (model, bits, planes, w, h))
    if name.startswith("draft_"):  # the reader's scaled decodes
        continue
    raw = np.fromfile(f"{out}/{name}.expect", np.uint8)
    if model == 2 and bits in (24, 32):
        bgr = raw[: w * h * bits // 8].reshape(h, w, bits // 8)[:, :, :3]
    elif model == 2 and bits == 48:
        bgr = raw[: w * h * 6].view("<u2").reshape(h, w, 3)
    elif model == 1 and bits == 8:
        p = raw[: w * h * 3].reshape(3, h, w)
        bgr = np.stack([p[2], p[1], p[0]], -1)
    elif model == 1 and bits == 16:
        p = raw[: w * h * 6].view("<u2").reshape(3, h, w)
        bgr = np.stack([p[2], p[1], p[0]], -1)
    elif model == 16 and bits == 8:
        bgr = None; g = raw[: w * h].reshape(h, w)
    elif model == 16 and bits == 16:
        bgr = None; g = raw[: w * h * 2].view("<u2").reshape(h, w)
    else:
        continue
    # A bottom-up BMP delivers its last row first; the layer holds it the right way up.
    if file.endswith(".bmp") and int.from_bytes(open(f"{out}/{file}", "rb").read()[22:26], "little", signed=True) > 0:
        if bgr is not None:
            bgr = bgr[::-1]
        else:
            g = g[::-1]
    res = {}
    if bgr is not None:
        b8 = bgr if bgr.dtype == np.uint8 else (bgr >> 8).astype(np.uint8)
        res[24] = b8
        res[48] = bgr.astype("<u2") if bgr.dtype != np.uint8 else rep(bgr)
        res[8] = grey(b8)
    else:
        g8 = g if g.dtype == np.uint8 else (g >> 8).astype(np.uint8)
        res[8] = g8
        res[16] = g.astype("<u2") if g.dtype != np.uint8 else rep(g)
        res[24] = np.repeat(g8[..., None], 3, -1)
        g16 = g.astype("<u2") if g.dtype != np.uint8 else rep(g)
        res[48] = np.repeat(g16[..., None], 3, -1)
    with open(f"{out}/model.txt", "a") as f:
        for d, a in res.items():
            open(f"{out}/{name}.d{d}", "wb").write(np.ascontiguousarray(a).tobytes())
            f.write(f"{name} {file} {d} {w} {h}\n")
)";

// Two scripts run in order: the first fills the folder with images and their expected planes, the
// second reads those and writes one line of model.txt for each image and depth. The loop then
// imports each line's file at that single depth and compares bytes.
TEST_F(ImportTest, EveryReaderFixtureEqualsTheModelAtEachDepth) {
    KV_NEED(kv::testing::HaveTool("/usr/bin/convert")) << "ImageMagick makes some of the reader's files";
    kv::testing::TempFolder dir("pix-import-fixtures");
    int status = 1;
    kv::testing::RunShell("/usr/bin/python3 " KV_READER_FIXTURES "/make_fixtures.py " + dir.path() + " 2>&1",
                          &status);
    ASSERT_EQ(status, 0);
    FILE* f = std::fopen((dir / "model.py").c_str(), "wb");
    std::fputs(kModel, f);
    std::fclose(f);
    // The model script reads cases.txt and the .expect files from the same folder, so it can only
    // run once the fixtures script has succeeded.
    kv::testing::RunShell("/usr/bin/python3 " + dir / "model.py" + " " + dir.path() + " 2>&1", &status);
    ASSERT_EQ(status, 0);
    std::FILE* list = std::fopen((dir / "model.txt").c_str(), "r");
    ASSERT_NE(list, nullptr);
    char name[128], file[128];
    int32_t depth = 0, w = 0, h = 0, compared = 0;
    // The widths of 127 leave room for the terminator in the 128-byte buffers. The loop stops at
    // the first record without all five fields, which is also how the end of the file ends it.
    while (std::fscanf(list, "%127s %127s %d %d %d", name, file, &depth, &w, &h) == 5) {
        SCOPED_TRACE(std::string(file) + " at " + std::to_string(depth));
        // Just one depth is allowed per import, so the engine cannot settle for another one. A
        // grey fixture has four lines in the list, for 8, 16, 24 and 48 bits, and a colour one has
        // three.
        const int32_t flag = depth == 8    ? PIX_IMPORT_8
                             : depth == 16 ? PIX_IMPORT_16
                             : depth == 24 ? PIX_IMPORT_24
                                           : PIX_IMPORT_48;
        const PixHandle picture = pixCreatePicture(nullptr);
        ImportRequest r = Request(flag);
        const int32_t code = pixImportToPicture(nullptr, picture, U16(dir / file).c_str(), &r);
        int32_t bits = 0;
        pixGetPictureProperty(picture, PIX_PICTURE_BITS, &bits, sizeof(bits), nullptr);
        // A depth the order of the source does not allow is not a fault of the conversion.
        if (code == 0 && bits == depth) {
            // The layer is fetched only after the code and the depth have been checked, because a
            // refused import may have left no layer to read.
            const PixHandle layer = pixGetLayer(picture, 1, nullptr);
            EXPECT_TRUE(LayerBytes(layer, w, h, depth) ==
                        Slurp(dir / (std::string(name) + ".d" + std::to_string(depth))));
            ++compared;
        }
        pixDestroyPicture(picture);
    }
    std::fclose(list);
    EXPECT_GE(compared, 75);  // of 87: 48-bit colour allows 48 and 24 only
}

TEST_F(ImportTest, ModesAndSizes) {
    // Layer count 0 in mode 0 reads as mode 1; mode 3 inserts nothing.
    const std::u16string rgb = Path("rgb.png");
    PixHandle p = pixCreatePicture(nullptr);
    ImportRequest r = Request(PIX_IMPORT_24, PIX_IMPORT_LAYERS);
    ASSERT_EQ(pixImportToPicture(nullptr, p, rgb.c_str(), &r), 0);
    // The request is written to as well as read: the mode that was actually used comes back in it.
    EXPECT_EQ(r.mode, PIX_IMPORT_COMPOSITE);
    int32_t count = 0, w = 0;
    pixGetPictureProperty(p, PIX_PICTURE_LAYER_COUNT, &count, sizeof(count), nullptr);
    EXPECT_EQ(count, 1);
    pixDestroyPicture(p);
    p = pixCreatePicture(nullptr);
    // The whole request is rebuilt here, since the import above changed its mode.
    r = Request(PIX_IMPORT_24, PIX_IMPORT_INFO);
    ASSERT_EQ(pixImportToPicture(nullptr, p, rgb.c_str(), &r), 0);
    pixGetPictureProperty(p, PIX_PICTURE_LAYER_COUNT, &count, sizeof(count), nullptr);
    pixGetPictureProperty(p, PIX_PICTURE_WIDTH, &w, sizeof(w), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(w, 67);
    pixDestroyPicture(p);
    // A small picture of a 64 x 48 file asked for at 160 x 120: the request comes down to 64 x 48.
    p = pixCreatePicture(nullptr);
    r = Request(PIX_IMPORT_24, PIX_IMPORT_THUMB);
    r.wantedWidth = 160;
    r.wantedHeight = 120;
    const std::u16string small = Path("small.png");
    ASSERT_EQ(pixImportToPicture(nullptr, p, small.c_str(), &r), 0);
    EXPECT_EQ(r.wantedWidth, 64);
    EXPECT_EQ(r.wantedHeight, 48);
    pixDestroyPicture(p);
    // Keep-aspect: 67 x 45 into 40 x 40 gives 40 x 26; a box of 0 gives 1.
    int32_t error = 0;
    r = Request(PIX_IMPORT_24, PIX_IMPORT_THUMB);
    r.wantedWidth = 40;
    r.wantedHeight = 40;
    // The wider side fills the box and the other follows, rounded down: 45 * 40 / 67 = 26.87 gives
    // 26.
    r.keepAspect = 1;
    PixHandle l = pixImportToLayer(nullptr, rgb.c_str(), &r, &error);
    ASSERT_NE(l, 0u) << error;
    PixRect rect{};
    pixGetLayerProperty(l, PIX_LAYER_RECT, &rect, sizeof(rect), nullptr);
    EXPECT_EQ(rect.right, 40);
    EXPECT_EQ(rect.bottom, 26);
    pixDestroyLayer(l);
    // The request is reused with its thumbnail mode and aspect flag still set, so both sides of an
    // empty box have to be raised to 1 on that same path.
    r.wantedWidth = 0;
    r.wantedHeight = 0;
    l = pixImportToLayer(nullptr, rgb.c_str(), &r, &error);
    ASSERT_NE(l, 0u);
    pixGetLayerProperty(l, PIX_LAYER_RECT, &rect, sizeof(rect), nullptr);
    EXPECT_EQ(rect.right, 1);
    EXPECT_EQ(rect.bottom, 1);
    pixDestroyLayer(l);
    // The mask of an RGBA file goes with its layer (read through the model below).
    r = Request(PIX_IMPORT_24, PIX_IMPORT_COMPOSITE);
    l = pixImportToLayer(nullptr, Path("rgba.png").c_str(), &r, &error);
    ASSERT_NE(l, 0u);
    EXPECT_TRUE(LayerBytes(l, 67, 45, 24) == Expect("rgba.png", 24));
    pixDestroyLayer(l);
}

// A 160 x 120 small picture (keep-aspect) of a 1000 x 750 photo: an EXIF thumbnail of 200 x 150 covers
// the box and is read; one of 100 x 75 does not, and the photo's 1/4 DCT decode (250 x 188) is read,
// its aspect giving 159 x 120.
TEST_F(ImportTest, EmbeddedThumbnailsThatCoverTheBoxAreKept) {
    KV_NEED(kv::testing::HaveTool("exiftool")) << "exiftool writes the thumbnails";
    // The thumbnail's size goes into the photo, the source size is what the import should report
    // having read, and the width is that of the finished picture, whose height is 120 in both
    // cases.
    struct Case {
        int32_t thumbW, thumbH, sourceW, sourceH, width;
    };
    // A 200 x 150 source has the box's own ratio and fills 160 x 120. The reduced decode rounds
    // 750 / 4 = 187.5 up to 188, so its width becomes 250 * 120 / 188 = 159.57, cut to 159. The
    // odd width therefore also tells which source was used.
    for (const Case c : {Case{200, 150, 200, 150, 160}, Case{100, 75, 250, 188, 159}}) {
        SCOPED_TRACE(c.thumbW);
        const std::string photo = *dir_ / ("thumb" + std::to_string(c.thumbW) + ".jpg");
        const std::string small = *dir_ / ("small" + std::to_string(c.thumbW) + ".jpg");
        int status = 1;
        kv::testing::RunShell(
            "/usr/bin/python3 -c \"import numpy as np; from PIL import Image;"
            " y, x = np.mgrid[0:750, 0:1000];"
            " a = np.stack([x % 256, y % 256, (x + y) % 256], -1).astype(np.uint8);"
            " im = Image.fromarray(a); im.save('" +
                photo + "', quality=90); im.resize((" + std::to_string(c.thumbW) + ", " +
                std::to_string(c.thumbH) + ")).save('" + small + "')\" 2>&1",
            &status);
        ASSERT_EQ(status, 0);
        // The photo was saved without a thumbnail, and exiftool embeds the small file into it
        // afterwards. The photo's own pixels stay at 1000 x 750.
        kv::testing::RunShell("exiftool -q -overwrite_original '-ThumbnailImage<=" + small + "' " + photo,
                              &status);
        ASSERT_EQ(status, 0);
        PixHandle p = pixCreatePicture(nullptr);
        ImportRequest r = Request(PIX_IMPORT_24, PIX_IMPORT_THUMB);
        r.wantedWidth = 160;
        r.wantedHeight = 120;
        r.keepAspect = 1;
        ASSERT_EQ(pixImportToPicture(nullptr, p, U16(photo).c_str(), &r), 0);
        int32_t w = 0, h = 0, sw = 0, sh = 0;
        pixGetPictureProperty(p, PIX_PICTURE_WIDTH, &w, sizeof(w), nullptr);
        pixGetPictureProperty(p, PIX_PICTURE_HEIGHT, &h, sizeof(h), nullptr);
        pixGetPictureProperty(p, 14003, &sw, sizeof(sw), nullptr);
        pixGetPictureProperty(p, 14004, &sh, sizeof(sh), nullptr);
        // The finished size and the source size are checked separately, since a picture of the
        // right size could still have come from the wrong source.
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, 120);
        EXPECT_EQ(sw, c.sourceW);
        EXPECT_EQ(sh, c.sourceH);
        pixDestroyPicture(p);
    }
}

TEST_F(ImportTest, JpegShiftsAndRefusals) {
    const std::u16string jpeg = Path("big.jpg");
    PixHandle p = pixCreatePicture(nullptr);
    ImportRequest r = Request(PIX_IMPORT_24);
    // A shift of 2 divides by 4. The file is 1001 x 751, so 250.25 gives 250 and 187.75 gives 188,
    // each the nearest whole number.
    ASSERT_EQ(pixImportJpegToPicture(nullptr, p, jpeg.c_str(), &r, 2), 0);
    int32_t w = 0, h = 0;
    pixGetPictureProperty(p, PIX_PICTURE_WIDTH, &w, sizeof(w), nullptr);
    pixGetPictureProperty(p, PIX_PICTURE_HEIGHT, &h, sizeof(h), nullptr);
    EXPECT_EQ(w, 250);
    EXPECT_EQ(h, 188);
    PixRect rect{};
    pixGetLayerProperty(pixGetLayer(p, 1, nullptr), PIX_LAYER_RECT, &rect, sizeof(rect), nullptr);
    EXPECT_EQ(rect.right, 250);
    EXPECT_EQ(rect.bottom, 188);
    // The largest shift tried successfully here is 2. A shift of 4 is refused as a bad argument,
    // even though the file itself is readable.
    EXPECT_EQ(pixImportJpegToPicture(nullptr, p, jpeg.c_str(), &r, 4), PIX_ERR_BADARG);
    pixDestroyPicture(p);
    // No stream, an unreadable file, no depth allowed.
    p = pixCreatePicture(nullptr);
    r = Request(PIX_IMPORT_24);
    EXPECT_EQ(pixImportToPicture(nullptr, p, Path("missing.png").c_str(), &r), PIX_ERR_OPEN);
    // The script exists and opens, but no reader recognises it. The import reports that as an I/O
    // error, while the information call on the same file passes on the reader's own format code.
    const std::u16string script = Path("make.py");
    EXPECT_EQ(pixImportToPicture(nullptr, p, script.c_str(), &r), PIX_ERR_IO);
    ImageInfo info{};
    EXPECT_EQ(pixGetImageInfo(nullptr, script.c_str(), &info), kPixIOErrFormat);
    EXPECT_EQ(pixGetImageInfo(nullptr, Path("rgb.png").c_str(), &info), 0);
    EXPECT_EQ(info.width, 67);
    // With no depth allowed, the two entry points answer differently: the picture import gives the
    // I/O code, and the layer import returns handle 0 with the depth code in its error argument.
    // Callers that tell these failures apart depend on both.
    r = Request(0);
    EXPECT_EQ(pixImportToPicture(nullptr, p, Path("rgb.png").c_str(), &r), PIX_ERR_IO);
    int32_t error = 0;
    EXPECT_EQ(pixImportToLayer(nullptr, Path("rgb.png").c_str(), &r, &error), 0u);
    EXPECT_EQ(error, PIX_ERR_DEPTH);
    // A depth the order allows but no converter serves (colour to 16-bit grey): the format code.
    r = Request(PIX_IMPORT_16);
    EXPECT_EQ(pixImportToPicture(nullptr, p, Path("rgb.png").c_str(), &r), PIX_ERR_FORMAT);
    pixDestroyPicture(p);
    // A name of more than 259 characters is cut in a copy; the caller's buffer is left alone.
    std::u16string longName(300, u'a');
    const std::u16string before = longName;
    EXPECT_EQ(pixGetImageInfo(nullptr, longName.c_str(), &info), PIX_ERR_OPEN);
    r = Request(PIX_IMPORT_24);
    EXPECT_EQ(pixImportToLayer(nullptr, longName.c_str(), &r, &error), 0u);
    EXPECT_EQ(longName, before);
}

// ---- A provider in this process, format 9: its answers come from `gShape` ----
struct Shape {
    // The defaults describe a valid 8 x 8 grey image with one 8-bit plane. A test changes just the
    // fields it is about, so a refusal can be traced to that change.
    int32_t layers = 0, planes = 1, bits = 8, model = kModelGray, width = 8, height = 8;
    // The area the provider claims to deliver, kept apart from width and height so that a test can
    // place it partly outside the image.
    PixRect rect{0, 0, 8, 8};
    int32_t paletteCount = 0;
    int32_t extraRows = 0;   // rows claimed beyond those asked for
    int32_t rowsResult = 0;  // nonzero: every read returns this
    bool startFails = false;
    int32_t rowPieces = 0;
    int32_t rowBytes = -1;  // -1: the row's own size
};
// Read by the callbacks at the time of each call, so a test has to set it before it starts the
// import.
Shape gShape;
// gNext is the number of the next source row and restarts with every image or layer. gLayer counts
// from 0, restarts at the open and moves on with each tNext.
int32_t gNext = 0, gLayer = 0;
// Not part of Shape, so the fixture's reset does not touch it. A test that sets it clears it again
// straight after the import, before an assertion could end the test early.
bool gBottomFirst = false;

// The base is the first member, which is what lets tClose turn the PlugStruct pointer back into
// the record it has to delete.
struct TestRecord {
    PlugStruct base;
};

ImageInfo gSeen;  // what the last open was handed

int32_t tOpen(PlugStruct*, ImageInfo* info) {
    // The copy has to be taken before the fields below are overwritten. Otherwise it would show
    // the provider's own answers and not what the engine handed in.
    gSeen = *info;
    info->formatId = 9;
    info->layerCount = gShape.layers;
    info->colorModel = gShape.model;
    info->bits = gShape.bits;
    info->planes = gShape.planes;
    info->width = gShape.width;
    info->height = gShape.height;
    info->palette.count = gShape.paletteCount;
    info->rowPieces = gShape.rowPieces;
    gLayer = 0;
    return 1;
}
int32_t tStart(PlugStruct*, LayerDesc* desc) {
    if (gShape.startFails) return 0;
    desc->kind = 1;
    desc->planes = gShape.planes;
    desc->left = gShape.rect.left;
    desc->top = gShape.rect.top;
    desc->right = gShape.rect.right;
    desc->bottom = gShape.rect.bottom;
    // Unless a test overrides it, this is the rectangle's width times the whole bytes per pixel:
    // 301 pixels at 24 bits give 903. Zero counts as an override; only a negative value selects
    // the computed size.
    desc->rowBytes =
        gShape.rowBytes >= 0 ? gShape.rowBytes : (gShape.rect.right - gShape.rect.left) * (gShape.bits / 8);
    desc->rowOrder = gBottomFirst ? kRowsBottomFirst : kRowsTopFirst;
    desc->opacity = 255;
    desc->visible = 1;
    gNext = 0;
    return 1;
}
// Begins a layer exactly as tStart begins a composite, including the restart of the row numbers,
// so each layer's first row holds 0.
int32_t tStartLayer(PlugStruct* p, LayerDesc* desc) {
    tStart(p, desc);
    // Layer 2 of 3 is 30000 wide in the layer case.
    if (gShape.layers == 3 && gLayer == 1 && gShape.width >= 30000) desc->right = 30000;
    return 1;
}
std::vector<const uint8_t*> gRowsAt;  // where each read was asked to write its first row
// Every byte of a row, up to the full stride, is set to the row's number modulo 256, so a pixel's
// value tells which source row it came from. Row 699 holds 187. A forced result returns before
// anything is written.
int32_t tRead(PlugStruct*, int32_t rows, uint8_t** planes, int32_t stride) {
    gRowsAt.push_back(planes[0]);
    if (gShape.rowsResult) return gShape.rowsResult;
    for (int32_t i = 0; i < rows; ++i)
        for (int32_t p = 0; p < gShape.planes; ++p)
            std::memset(planes[p] + static_cast<ptrdiff_t>(i) * stride, (gNext + i) & 0xFF,
                        static_cast<size_t>(stride));
    gNext += rows;
    // Only the rows asked for were written; the count may claim more. The engine has to limit the
    // claim itself.
    return rows + gShape.extraRows;
}
int32_t tNext(PlugStruct*) {
    ++gLayer;
    return 1;
}
// The record was allocated in tStruct and is given up here. It must not be used after the close.
int32_t tClose(PlugStruct* p) {
    delete reinterpret_cast<TestRecord*>(p);
    return 0;
}
int32_t tError(PlugStruct*) {
    return 0;
}
int32_t tQuery(int32_t, int32_t*) {
    return 0;
}
int32_t tInfo(PlugInfo* info) {
    PlugInfo full{};
    full.size = sizeof(full);
    full.version = 1;
    full.formatId = 9;
    const char16_t pattern[] = u"*.TST";
    std::memcpy(full.patterns, pattern, sizeof(pattern));
    // Copies no more than the caller's structure can hold, going by the size it filled in. That
    // size is read before the copy replaces it.
    std::memcpy(info, &full, std::min<size_t>(static_cast<size_t>(info->size), sizeof(full)));
    return 1;
}
// Accepts only mode 0, a format id of 0 or 9, and a stream that starts with TEST. Returning null
// for anything else keeps this provider away from the PNG and JPEG files in the same folder.
PlugStruct* tStruct(StreamProcs* stream, int32_t mode, int32_t formatId) {
    if (mode != 0 || (formatId != 0 && formatId != 9)) return nullptr;
    char head[4] = {};
    // The header check needs the first four bytes, wherever the stream stood before.
    stream->seek(stream, 0, 0);
    if (stream->read(stream, head, 4) != 4 || std::memcmp(head, "TEST", 4) != 0) return nullptr;
    auto* r = new TestRecord{};
    r->base.slots.openImage = tOpen;
    r->base.slots.startReadImage = tStart;
    r->base.slots.startReadLayer = tStartLayer;
    r->base.slots.readRows = tRead;
    r->base.slots.nextLayer = tNext;
    r->base.slots.close = tClose;
    r->base.slots.getLastError = tError;
    r->base.slots.queryFormat = tQuery;
    return &r->base;
}

// The provider is registered for one test at a time, and the shape goes back to its defaults, so
// nothing a test put into gShape reaches the next.
class ProviderImportTest : public ImportTest {
  protected:
    void SetUp() override {
        ImportTest::SetUp();
        ASSERT_EQ(pixIORegisterProvider(tInfo, tStruct), 0);
        // The file holds just the four signature bytes. Size, depth and pixels all come from the
        // callbacks, so one file serves all of these tests.
        FILE* f = std::fopen((*dir_ / "t.tst").c_str(), "wb");
        std::fputs("TEST", f);
        std::fclose(f);
        gShape = Shape{};
    }
    void TearDown() override {
        // The provider is identified by its tStruct function, the same one that was registered.
        pixIOUnregisterProvider(tStruct);
        ImportTest::TearDown();
    }
};

// Each case spoils one aspect of a working provider, and the import must return handle 0 with the
// right code. Descriptions that make no sense give the format code; a refused start and a negative
// row count give the I/O code.
TEST_F(ProviderImportTest, HostileAnswersGiveTheirCodes) {
    struct Case {
        const char* name;
        Shape shape;
        int32_t code;
    };
    Shape nine;
    nine.planes = 9;
    Shape twelve;
    twelve.bits = 12;
    Shape beyond;
    // The right edge at 12 lies past the image's width of 8, and this is a composite read, which
    // does not accept that.
    beyond.rect = PixRect{2, 2, 12, 8};
    Shape palette;
    palette.model = kModelIndexed;
    // An 8-bit index can address 256 entries at most, so a count of 300 cannot be valid.
    palette.paletteCount = 300;
    Shape minus;
    minus.rowsResult = -5;
    Shape indexedGrey;  // a pair the converter does not serve: inks to grey
    indexedGrey.model = kModelInks;
    indexedGrey.planes = 4;
    Shape twoPlanes;  // a planar layout in fewer planes than it has
    twoPlanes.model = kModelPlanar;
    twoPlanes.planes = 2;
    Shape refused;  // the start refused after a clean open: still a failure
    refused.startFails = true;
    Shape hugeRows;  // a row buffer of 2 GB for an 8-pixel row
    hugeRows.rowBytes = INT32_MAX;
    const Case cases[] = {
        {"start refused", refused, PIX_ERR_IO},
        {"9 planes", nine, PIX_ERR_FORMAT},
        {"planar in 2 planes", twoPlanes, PIX_ERR_FORMAT},
        {"bits 12", twelve, PIX_ERR_FORMAT},
        {"beyond the image", beyond, PIX_ERR_FORMAT},
        {"palette of 300", palette, PIX_ERR_FORMAT},
        {"-5 rows", minus, PIX_ERR_IO},
        {"inks to 8 bits", indexedGrey, PIX_ERR_FORMAT},
        {"rows of 2 GB", hugeRows, PIX_ERR_FORMAT},
    };
    const std::u16string name = U16(*dir_ / "t.tst");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gShape = c.shape;
        ImportRequest r = Request(PIX_IMPORT_8);
        int32_t error = 0;
        EXPECT_EQ(pixImportToLayer(nullptr, name.c_str(), &r, &error), 0u);
        EXPECT_EQ(error, c.code);
    }
    // More rows than asked: only those asked for are taken.
    gShape = Shape{};
    // Asked for 8 rows, the provider would claim 1008. Believing that would carry the engine past
    // the end of its 8-row layer.
    gShape.extraRows = 1000;
    ImportRequest r = Request(PIX_IMPORT_8);
    int32_t error = 0;
    const PixHandle l = pixImportToLayer(nullptr, name.c_str(), &r, &error);
    ASSERT_NE(l, 0u) << error;
    const std::string px = LayerBytes(l, 8, 8, 8);
    // Byte 63 is the last pixel of row 7, and each row is filled with its own number.
    EXPECT_EQ(px[63], 7);
    pixDestroyLayer(l);
}

TEST_F(ProviderImportTest, LayersOffThePictureAreReadWhereTheyLie) {
    // A layered file keeps moved layers where they are; the composite read still refuses such a rectangle.
    gShape.layers = 2;
    // A rectangle of 10 x 8 that starts 4 pixels left of the picture and ends 3 rows below its
    // 8-row height.
    gShape.rect = PixRect{-4, 3, 6, 11};
    const std::u16string name = U16(*dir_ / "t.tst");
    PixHandle p = pixCreatePicture(nullptr);
    ImportRequest r = Request(PIX_IMPORT_8, PIX_IMPORT_LAYERS);
    ASSERT_EQ(pixImportToPicture(nullptr, p, name.c_str(), &r), 0);
    int32_t count = 0;
    pixGetPictureProperty(p, PIX_PICTURE_LAYER_COUNT, &count, sizeof(count), nullptr);
    ASSERT_EQ(count, 2);
    for (int32_t i = 1; i <= 2; ++i) {
        PixRect got{};
        pixGetLayerProperty(pixGetLayer(p, i, nullptr), PIX_LAYER_RECT, &got, sizeof(got), nullptr);
        EXPECT_EQ((std::array{got.left, got.top, got.right, got.bottom}), (std::array{-4, 3, 6, 11}));
    }
    pixDestroyPicture(p);
    ImportRequest one = Request(PIX_IMPORT_8);
    int32_t error = 0;
    // The same rectangle and file, with only the mode changed to composite, now end in the format
    // code.
    EXPECT_EQ(pixImportToLayer(nullptr, name.c_str(), &one, &error), 0u);
    EXPECT_EQ(error, PIX_ERR_FORMAT);
}

TEST_F(ProviderImportTest, LayersTooWideAreSkippedAndCancelKeepsWhatWasRead) {
    // The rectangle stays 8 x 8 for the first and third layers; tStartLayer widens the second to
    // 30000. The import must still return 0 and carry on to the third layer after skipping it.
    gShape.layers = 3;
    gShape.width = 30000;
    gShape.rect = PixRect{0, 0, 8, 8};
    const std::u16string name = U16(*dir_ / "t.tst");
    PixHandle p = pixCreatePicture(nullptr);
    ImportRequest r = Request(PIX_IMPORT_8, PIX_IMPORT_LAYERS);
    ASSERT_EQ(pixImportToPicture(nullptr, p, name.c_str(), &r), 0);
    int32_t count = 0;
    pixGetPictureProperty(p, PIX_PICTURE_LAYER_COUNT, &count, sizeof(count), nullptr);
    EXPECT_EQ(count, 2);  // the 30000-pixel layer could not be made
    pixDestroyPicture(p);
    // Cancelled during the second layer: -30, the first one stays.
    gShape.width = 8;
    p = pixCreatePicture(nullptr);
    r = Request(PIX_IMPORT_8, PIX_IMPORT_LAYERS);
    // Static because a lambda that converts to a plain function pointer cannot capture a local. It
    // is reset on the next line, since its initial value applies to the first run only.
    static int32_t calls;
    calls = 0;
    r.cancel = [](intptr_t) -> int32_t { return ++calls == 2 ? 1 : 0; };
    EXPECT_EQ(pixImportToPicture(nullptr, p, name.c_str(), &r), PIX_ERR_CANCELLED);
    pixGetPictureProperty(p, PIX_PICTURE_LAYER_COUNT, &count, sizeof(count), nullptr);
    EXPECT_EQ(count, 1);
    // The caller's progress range must come back intact after a cancelled import too.
    EXPECT_EQ(r.progressEnd, 100);
    pixDestroyPicture(p);
}

// Rows already in the engine layout (here blue-first colour into a 24-bit layer) are read into the
// blocks themselves: full-width blocks, every read aimed inside the block that then holds its rows.
TEST_F(ProviderImportTest, EngineLayoutRowsAreReadStraightIntoBlocks) {
    // Interleaved 24-bit colour matches the layer's own pixel layout, so no row needs converting.
    // The odd width of 301 makes the packed row, 903 bytes, differ from the block's stride of 904.
    gShape.model = kModelInterleaved;
    gShape.bits = 24;
    gShape.width = 301;
    gShape.height = 700;
    gShape.rect = PixRect{0, 0, 301, 700};
    gRowsAt.clear();
    int32_t error = 0;
    ImportRequest r = Request(PIX_IMPORT_24);
    const PixHandle l = pixImportToLayer(nullptr, U16(*dir_ / "t.tst").c_str(), &r, &error);
    ASSERT_NE(l, 0u) << error;
    int32_t bw = 0, bh = 0;
    pixGetLayerProperty(l, PIX_LAYER_BLOCK_WIDTH, &bw, sizeof(bw), nullptr);
    pixGetLayerProperty(l, PIX_LAYER_BLOCK_HEIGHT, &bh, sizeof(bh), nullptr);
    EXPECT_EQ(bw, 301);
    // 196608 / 904 = 217.49, so a block holds 217 rows. The blocks start at rows 0, 217, 434 and
    // 651, and the last one has 49 rows.
    EXPECT_EQ(bh, 256 * 256 * 3 / 904);  // rows of 904 bytes (903 rounded up to 4)
    // Each read went into the block of its rows, at its first row's place.
    int32_t y = 0;
    // Replays the reads in order: each covers up to 32 rows but stops at the end of its block. The
    // first block takes six reads of 32 rows and one of 25, and the next read starts at row 217 in
    // a new block.
    for (const uint8_t* at : gRowsAt) {
        BlockRecord* b = pixLockBlock(l, 0, y, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(at, b->data + static_cast<ptrdiff_t>(y - b->top) * b->stride) << y;
        y += std::min(32, b->bottom - y);
        pixUnlockBlock(b, 0);
    }
    // The reads together cover all 700 rows without a gap or an overlap.
    EXPECT_EQ(y, 700);
    std::vector<uint8_t> row(903);
    // These rows lie on both sides of a read boundary, 31 and 32, and of a block boundary, 216 and
    // 217, along with the first and last rows.
    for (const int32_t at : {0, 31, 32, 216, 217, 699}) {
        ASSERT_EQ(pixGetLayerBits(row.data(), l, 0, at, 301, at + 1, 903), 0);
        EXPECT_EQ(row.front(), uint8_t(at)) << at;
        EXPECT_EQ(row.back(), uint8_t(at)) << at;
    }
    pixDestroyLayer(l);
    // A provider that hands over more planes than the layout reads goes through the band (its reads
    // write every plane it named).
    gShape.planes = 2;
    const PixHandle two = pixImportToLayer(nullptr, U16(*dir_ / "t.tst").c_str(), &r, &error);
    ASSERT_NE(two, 0u);
    // The block width tells which path was taken: 301 for direct reads, 256 for reads through the
    // band.
    pixGetLayerProperty(two, PIX_LAYER_BLOCK_WIDTH, &bw, sizeof(bw), nullptr);
    EXPECT_EQ(bw, 256);
    pixDestroyLayer(two);
    gShape.planes = 1;
    // Bottom-first rows, and rows that need converting, go through the band.
    gBottomFirst = true;
    gRowsAt.clear();
    const PixHandle flipped = pixImportToLayer(nullptr, U16(*dir_ / "t.tst").c_str(), &r, &error);
    gBottomFirst = false;
    ASSERT_NE(flipped, 0u);
    // The first row delivered, filled with 0, must end up as the bottom row, 699.
    ASSERT_EQ(pixGetLayerBits(row.data(), flipped, 0, 699, 301, 700, 903), 0);
    EXPECT_EQ(row.front(), 0);
    BlockRecord* b = pixLockBlock(flipped, 0, 0, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->right - b->left, 256);
    pixUnlockBlock(b, 0);
    pixDestroyLayer(flipped);
}

TEST_F(ProviderImportTest, CallerProperty109DescribesTheSourceBeforeTheOpen) {
    const std::u16string name = U16(*dir_ / "t.tst");
    // Four characters packed into one integer with the first in the highest byte, the last being a
    // space.
    const int32_t kCd = ('P' << 24) | ('C' << 16) | ('D' << 8) | ' ';
    // Only -1 makes the engine pass the three properties on to the provider. With 0 or 1 the
    // provider must see zeros, although the properties were set all the same.
    for (const int32_t flag : {-1, 0, 1}) {
        SCOPED_TRACE(flag);
        PixHandle p = pixCreatePicture(nullptr);
        const int32_t model = 16, width = 77;
        pixSetPictureProperty(p, 109, &flag, sizeof(flag), 0);
        pixSetPictureProperty(p, 110, &model, sizeof(model), 0);
        pixSetPictureProperty(p, 111, &width, sizeof(width), 0);
        // Cleared on every round, so values seen with the previous flag cannot satisfy the checks.
        gSeen = ImageInfo{};
        ImportRequest r = Request(PIX_IMPORT_8);
        ASSERT_EQ(pixImportToPicture(nullptr, p, name.c_str(), &r), 0);
        EXPECT_EQ(gSeen.formatId, flag == -1 ? kCd : 0);
        EXPECT_EQ(gSeen.colorModel, flag == -1 ? model : 0);
        EXPECT_EQ(gSeen.width, flag == -1 ? width : 0);
        pixDestroyPicture(p);
    }
}

// With the row-delivery flag, 100 rows to 10 take source rows 0, 10, .. 90 from the pieces of rows
// 0-31, 32-63 and 64-95; rows 96-99 are never read. Each source row holds its own number.
TEST_F(ProviderImportTest, RowPiecesTakeTheNearestRowsAndReadNoFurther) {
    gShape.rowPieces = 1;
    gShape.height = 100;
    gShape.rect = PixRect{0, 0, 8, 100};
    const std::u16string name = U16(*dir_ / "t.tst");
    ImportRequest r = Request(PIX_IMPORT_8, PIX_IMPORT_THUMB);
    r.wantedWidth = 4;
    r.wantedHeight = 10;
    int32_t error = 0;
    const PixHandle l = pixImportToLayer(nullptr, name.c_str(), &r, &error);
    ASSERT_NE(l, 0u) << error;
    // Three pieces of 32 rows were read. The last source row needed, 90, lies in the third piece,
    // so the import can stop there.
    EXPECT_EQ(gNext, 96);
    const std::string px = LayerBytes(l, 4, 10, 8);
    std::string expected;
    // Target row j is four copies of source row 10 * j, so the rows run from 0 to 90.
    for (int32_t j = 0; j < 10; ++j) expected += std::string(4, static_cast<char>(10 * j));
    EXPECT_TRUE(px == expected);
    pixDestroyLayer(l);
    // Bottom-first: the first row read lands at the bottom.
    gShape.rowPieces = 1;
    r = Request(PIX_IMPORT_8, PIX_IMPORT_THUMB);
    r.wantedWidth = 4;
    r.wantedHeight = 10;
    gBottomFirst = true;
    const PixHandle b = pixImportToLayer(nullptr, name.c_str(), &r, &error);
    gBottomFirst = false;
    ASSERT_NE(b, 0u) << error;
    const std::string bx = LayerBytes(b, 4, 10, 8);
    // The top row now comes from source row 90. Byte 36 is the start of the tenth row, 9 * 4, and
    // holds source row 0.
    EXPECT_EQ(bx[0], static_cast<char>(90));
    EXPECT_EQ(bx[36], 0);
    pixDestroyLayer(b);
}

TEST(ScaleOffsets, NearestAndWeighted) {
    int32_t offsets[4] = {}, weights[4] = {};
    // Offsets come out in bytes, already multiplied by the pixel size of 3: pixels 0, 2, 5 and 7
    // give 0, 6, 15 and 21. Passing null for the weights asks for the nearest pixels only.
    BuildScaleOffsets(10, 4, 3, offsets, nullptr);  // step 2.5: 0, 2, 5, 7
    EXPECT_EQ(offsets[0], 0);
    EXPECT_EQ(offsets[1], 6);
    EXPECT_EQ(offsets[2], 15);
    EXPECT_EQ(offsets[3], 21);
    BuildScaleOffsets(2, 4, 1, offsets, weights);  // step 0.5: 0 (8), 0 (4), 1 last (8), 1 last (8)
    EXPECT_EQ(offsets[1], 0);
    EXPECT_EQ(weights[0], 8);
    EXPECT_EQ(weights[1], 4);
    EXPECT_EQ(offsets[2], 1);
    EXPECT_EQ(weights[2], 8);
    const uint8_t source[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Byte offsets into the source, as BuildScaleOffsets makes them. At 24 bits each pick copies
    // three bytes, so offset 9 yields 10, 11, 12.
    const int32_t picks[3] = {9, 0, 3};
    uint8_t target[9] = {};
    CopyByOffsets(source, target, picks, 3, 24);
    const uint8_t want[9] = {10, 11, 12, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(std::memcmp(target, want, 9), 0);
    uint8_t untouched[2] = {0, 0};
    // 12 bits is not a pixel size this copy handles, and the target must then stay as it was.
    CopyByOffsets(source, untouched, picks, 1, 12);
    EXPECT_EQ(untouched[0], 0);
}

// Shrinking 1000 rows to 400 (more than 2) takes the smooth family, to 600 the fixed-step one; the
// provider's rows hold their numbers.
TEST_F(ProviderImportTest, ShrinksBeyondTwoAreSmoothTheRestFixed) {
    gShape.width = 4;
    gShape.height = 1000;
    gShape.rect = PixRect{0, 0, 4, 1000};
    std::vector<uint8_t> source(4 * 1000);
    // The same pattern tRead produces, so resampling this buffer directly gives the result
    // expected from the import.
    for (int32_t y = 0; y < 1000; ++y) std::memset(source.data() + 4 * y, y & 0xFF, 4);
    const std::u16string name = U16(*dir_ / "t.tst");
    // 1000 / 400 = 2.5 lies above the limit of 2, and 1000 / 600 = 1.67 lies below it.
    for (const int32_t th : {400, 600}) {
        SCOPED_TRACE(th);
        ImportRequest r = Request(PIX_IMPORT_8, PIX_IMPORT_THUMB);
        r.wantedWidth = 4;
        r.wantedHeight = th;
        int32_t error = 0;
        const PixHandle l = pixImportToLayer(nullptr, name.c_str(), &r, &error);
        ASSERT_NE(l, 0u) << error;
        std::string smooth(static_cast<size_t>(4 * th), '\0'), fixed(smooth);
        const PixRect dst{0, 0, 4, th}, src{0, 0, 4, 1000};
        ASSERT_EQ(
            ResampleBufferSmooth(reinterpret_cast<uint8_t*>(smooth.data()), 4, dst, source.data(), 4, src, 1),
            1);
        ASSERT_EQ(
            ResampleBufferFixed(reinterpret_cast<uint8_t*>(fixed.data()), 4, dst, source.data(), 4, src, 1),
            1);
        // If both methods gave the same pixels, the check below could not tell which of them the
        // import had used.
        ASSERT_NE(smooth, fixed);
        EXPECT_TRUE(LayerBytes(l, 4, th, 8) == (th == 400 ? smooth : fixed));
        pixDestroyLayer(l);
    }
}

}  // namespace
}  // namespace imaging::engine::testing
