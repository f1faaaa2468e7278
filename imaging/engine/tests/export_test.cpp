// Image export: the format choice, the save parameters, the save-list fit, a writer in this process
// that records what it is given and fails where told, and round trips that Pillow reads back.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "imaging/engine/image_export.h"
#include "imaging/engine/palette_reduce.h"
#include "imaging/engine/pixengin.h"
#include "platform/pixfileio/pixfileio.h"
#include "testing/process.h"
#include "testing/temp_folder.h"
#include "testing/tools.h"

namespace imaging::engine::testing {
namespace {

using namespace platform::pixfileio;

// Exports small generated pictures and single layers through the engine and checks the return
// codes, the request after the call, the files left in a temporary folder and the pixels read
// back. The fake writer is a set of plain callbacks registered under format 6 for each test. Its
// settings and its log both live in gFake, so a test that exports repeatedly resets gFake before
// each export. Built-in formats are read back through the engine's own import or through a
// generated Pillow script. A failed or cancelled export must leave an existing target as it was
// and add no file to the folder.
constexpr int32_t kFakeFormat = 6;

// Widens each char to one UTF-16 unit without decoding, so it holds only for ASCII names and
// paths.
std::u16string U16(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Counts hidden entries too (ls -A), so a leftover temporary shows up even if its name starts with
// a dot.
int32_t FilesIn(const std::string& folder) {
    return std::stoi(kv::testing::RunShell("ls -A '" + folder + "' | wc -l"));
}

void SetInt(PixHandle p, int32_t id, int32_t v) {
    pixSetPictureProperty(p, id, &v, sizeof(v), 0);
}

// A picture of `layers` layers of `bits` over {0, 0, w, h}; layer k holds bytes x * 3 + y * 7 + k * 50 + 20
// c.
PixHandle MakePicture(int32_t w, int32_t h, int32_t bits, int32_t layers = 1) {
    // Example: layer 1 (k = 1), pixel (2, 1), byte 2 gets 6 + 7 + 50 + 40 = 103; larger sums wrap
    // at 256 through the cast. At 16 and 48 bits the formula fills single bytes, so a sample is
    // made of two of these values.
    const PixHandle p = pixCreatePicture(nullptr);
    const int32_t bytes = bits / 8;
    for (int32_t k = 0; k < layers; ++k) {
        const PixHandle l = pixCreateLayer(0, 0, w, h, nullptr);
        // The depth comes before the pixels, because the rows passed below are packed at w * bytes
        // for that depth.
        pixSetLayerProperty(l, PIX_LAYER_BITS, &bits, sizeof(bits), 0);
        std::vector<uint8_t> rows(static_cast<size_t>(w * h * bytes));
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                for (int32_t c = 0; c < bytes; ++c)
                    rows[static_cast<size_t>((y * w + x) * bytes + c)] =
                        static_cast<uint8_t>(x * 3 + y * 7 + k * 50 + c * 20);
        pixSetLayerBits(rows.data(), l, 0, 0, w, h, w * bytes, -1);
        // The huge index puts each layer above the earlier ones, so layer k is later found as
        // number k + 1.
        pixInsertLayer(p, l, 0x7FFFFFFF);
    }
    // The picture has its own size, apart from its layers; the composite test raises the height
    // alone to get rows that no layer covers.
    SetInt(p, PIX_PICTURE_WIDTH, w);
    SetInt(p, PIX_PICTURE_HEIGHT, h);
    SetInt(p, PIX_PICTURE_BITS, bits);
    return p;
}

// The rest stays zero: no callbacks and no save parameters. A format of 0 asks the export to
// choose one, and the choice is written back to formatId. The progress range of 1000 gives the
// cancel test round numbers.
ExportRequest Request(int32_t format) {
    ExportRequest r{};
    r.size = sizeof(r);
    r.formatId = format;
    r.progressStart = 0;
    r.progressEnd = 1000;
    return r;
}

// ---- A writer in this process ----
struct Fake {
    // With 0 the engine sends one composite image; the cancel test sets 1 and gets the layers
    // started one at a time.
    int32_t layersAccepted = 0;
    int32_t rowOrder = kRowsTopFirst;
    int32_t layerOrder = 2;
    int32_t failAtBand = 0;  // the n-th pixIOWriteRows fails (0: none)
    bool failClose = false;
    // Colour model and bits, two entries to a pair. Order matters: a 24-bit picture fits both the
    // first and the last pair, and the earlier one wins, so rows arrive interleaved at three bytes
    // a pixel.
    std::vector<int32_t> pairs{kModelInterleaved, 24, kModelGray, 8, kModelPlanar, 8};
    // What it was given.
    CreateInfo create{};
    int32_t layers = 0, images = 0, bands = 0;
    std::vector<int32_t> bandRows;
    std::vector<int32_t> items;
    std::vector<uint8_t> firstRows;  // plane 0 of the composite, in the order received
};
// Global because the writer's entry points are plain functions; tests set it before an export and
// read it afterwards.
Fake gFake;

// The base must stay the first member: the engine holds a PlugStruct pointer, and the callbacks
// cast that same address back to FakeRecord.
struct FakeRecord {
    PlugStruct base;
    StreamProcs* stream;
};

// Keeps a copy of the create data, whose width and bits fWrite needs for the row length, and
// answers with the layer and row order settings that the test chose.
int32_t fCreate(PlugStruct*, const CreateInfo* c, WriteInfo* a) {
    gFake.create = *c;
    a->flag12 = gFake.layersAccepted;
    a->flag16 = 1;
    a->rowOrder = gFake.rowOrder;
    a->flag24 = gFake.layerOrder;
    a->rowBytes = 0;
    return 1;
}
int32_t fCreateLayer(PlugStruct*, const LayerDesc*, WriteInfo*) {
    return 1;
}
int32_t fStartLayer(PlugStruct*) {
    ++gFake.layers;
    return 1;
}
int32_t fStartImage(PlugStruct*) {
    ++gFake.images;
    return 1;
}
// Logs the id alone, which is enough to see which picture properties reach the writer.
int32_t fAddInfo(PlugStruct*, int32_t id, const void*, int32_t) {
    gFake.items.push_back(id);
    return 1;
}
// A band is counted before the failure check, so bands includes the failing one while bandRows
// does not. Returning 0 reports the failure; success returns the number of rows taken.
int32_t fWrite(PlugStruct* p, int32_t rows, uint8_t** planes, int32_t stride) {
    ++gFake.bands;
    if (gFake.failAtBand && gFake.bands == gFake.failAtBand) return 0;
    gFake.bandRows.push_back(rows);
    auto* r = reinterpret_cast<FakeRecord*>(p);
    const int32_t bytes = gFake.create.width * (gFake.create.bits / 8);
    for (int32_t i = 0; i < rows; ++i) {
        // The offset is computed as ptrdiff_t, so a negative stride, or a large product, still
        // addresses the right row.
        const uint8_t* row = planes[0] + static_cast<ptrdiff_t>(i) * stride;
        // Rows of separate layers are left out here: once a layer has started, rows are kept only
        // after the composite image starts too.
        if (gFake.layers == 0 || gFake.images > 0)
            gFake.firstRows.insert(gFake.firstRows.end(), row, row + bytes);
        // Each accepted row also goes to the stream unchanged, so the finished file is exactly the
        // rows: 4 x 30 pixels at 24 bits give 360 bytes.
        r->stream->write(r->stream, row, bytes);
    }
    return rows;
}
int32_t fNext(PlugStruct*) {
    return 1;
}
// Frees the record that fStruct made, also when the close is told to fail, so the pointer must not
// be used after this call. Success is 0 here, unlike the other callbacks, where 0 means failure.
int32_t fClose(PlugStruct* p) {
    delete reinterpret_cast<FakeRecord*>(p);
    return gFake.failClose ? kPixIOErrWrite : 0;
}
int32_t fError(PlugStruct*) {
    return 0;
}
// Returns the full number of pairs whatever the room, so a caller can ask with a count of 0 first
// and then fetch. At most count pairs are copied.
int32_t fQuery(int32_t count, int32_t* pairs) {
    const auto n = static_cast<int32_t>(gFake.pairs.size() / 2);
    if (count > 0 && pairs) std::memcpy(pairs, gFake.pairs.data(), sizeof(int32_t) * 2 * std::min(count, n));
    return n;
}
int32_t fInfo(PlugInfo* info) {
    PlugInfo full{};
    full.size = sizeof(full);
    full.formatId = kFakeFormat;
    full.writes = 1;
    // Two patterns in one list, which is why .FK1 and .FAKE both find this format while .FK does
    // not.
    const char16_t pattern[] = u"*.FK1;*.FAKE";
    std::memcpy(full.patterns, pattern, sizeof(pattern));
    // Copies no more than the caller's declared size, so a caller with a shorter struct is not
    // overrun. The size is read before the copy replaces it.
    std::memcpy(info, &full, std::min<size_t>(static_cast<size_t>(info->size), sizeof(full)));
    return 1;
}
// Returns null for mode 0 and for other format ids. The record is value-initialised, so slots that
// are not set below stay null; fClose deletes it.
PlugStruct* fStruct(StreamProcs* stream, int32_t mode, int32_t formatId) {
    if (mode == 0 || formatId != kFakeFormat) return nullptr;
    auto* r = new FakeRecord{};
    r->stream = stream;
    PlugSlots& s = r->base.slots;
    s.createImage = fCreate;
    s.createLayer = fCreateLayer;
    s.addImageInfo = fAddInfo;
    s.startWriteLayer = fStartLayer;
    s.startWriteImage = fStartImage;
    s.writeRows = fWrite;
    s.nextLayer = fNext;
    s.close = fClose;
    s.getLastError = fError;
    s.queryFormat = fQuery;
    return &r->base;
}

class ExportTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Settings and counts from the previous test are cleared before the provider can be
        // called.
        gFake = Fake{};
        ASSERT_EQ(pixIORegisterProvider(fInfo, fStruct), 0);
    }
    void TearDown() override {
        // The provider is removed by the same function that registered it, and before the base
        // fixture is torn down, the reverse of SetUp.
        pixIOUnregisterProvider(fStruct);
        EngineTest::TearDown();
    }
    std::u16string Path(const std::string& name) { return U16(dir_ / name); }
    // A fresh folder for each test, which lets FilesIn compare with exact counts.
    kv::testing::TempFolder dir_{"pix-export"};
};

TEST_F(ExportTest, ExtensionsFindTheirFormat) {
    struct Case {
        const char16_t* extension;
        int32_t format;
    };
    // .FK is a prefix of .FK1 and must not match, so the extension is compared as a whole.
    const Case cases[] = {
        {u".JPG", kFormatJpeg},  {u".JPE", kFormatJpeg}, {u".PNG", kFormatPng}, {u".TIFF", kFormatTiff},
        {u".FAKE", kFakeFormat}, {u".FK1", kFakeFormat}, {u".FK", 0},           {u".XYZ", 0}};
    for (const Case& c : cases) EXPECT_EQ(FindPlugInByExtension(c.extension), c.format);
    const PixHandle p = MakePicture(5, 4, 24);
    ExportRequest r = Request(0);
    // Format 0 leaves the choice to the name. Here the extension is in lower case, while the table
    // above uses upper case.
    EXPECT_EQ(pixExportImage(nullptr, Path("photo.jpg").c_str(), p, &r), 0);
    EXPECT_EQ(r.formatId, kFormatJpeg);
    // The request is built anew because the last export filled in its formatId; otherwise the name
    // would not be consulted.
    r = Request(0);
    EXPECT_EQ(pixExportImage(nullptr, Path("noext").c_str(), p, &r), PIX_ERR_IO);
    EXPECT_FALSE(Exists(dir_ / "noext"));
    pixDestroyPicture(p);
}

TEST_F(ExportTest, SaveListFit) {
    // The counts in the cases are pairs, not integers: 14 numbers here are 7 pairs.
    const int32_t all[] = {kModelIndexed,     8,  kModelGray,        8,  kModelGray,   16, kModelPlanar, 8,
                           kModelInterleaved, 24, kModelInterleaved, 48, kModelPlanar, 16};
    const int32_t noGrey[] = {kModelIndexed, 8, kModelInterleaved, 24};
    struct Case {
        int32_t depth;
        bool palette;
        const int32_t* list;
        int32_t count;
        int32_t model, bits;  // 0: no fit
    };
    // Grey at 8 bits takes the grey pair even though the indexed pair stands first, and falls back
    // to indexed when there is no grey. With a palette, indexed wins. For 24 and 48 bits the
    // earlier fitting pair wins: planar 8 before interleaved 24, interleaved 48 before planar 16.
    // Depth 16 has no fallback, and 32 fits nothing.
    const Case cases[] = {
        {8, false, all, 7, kModelGray, 8},
        {8, false, noGrey, 2, kModelIndexed, 8},
        {8, true, all, 7, kModelIndexed, 8},
        {16, false, all, 7, kModelGray, 16},
        {16, false, noGrey, 2, 0, 0},
        {24, false, all, 7, kModelPlanar, 8},
        {24, false, noGrey, 2, kModelInterleaved, 24},
        {48, false, all, 7, kModelInterleaved, 48},
        {48, false, noGrey, 2, 0, 0},
        {32, false, all, 7, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        int32_t model = 0, bits = 0;
        // Without a fit the outputs must still hold the zeros set above, since the expected model
        // and bits are 0 then.
        EXPECT_EQ(FitSaveDepth(c.depth, c.palette, c.list, c.count, &model, &bits), c.model ? 1 : 0);
        EXPECT_EQ(model, c.model);
        EXPECT_EQ(bits, c.bits);
    }
}

TEST_F(ExportTest, SaveParametersFollowTheCallerProperties) {
    const PixHandle p = MakePicture(4, 4, 24);
    SetInt(p, PIX_SAVE_QUALITY, 55);
    struct Case {
        int32_t format, flag;
        int32_t value, second;
    };
    // The last column is compared with the record's flag. For format 8 the picture's flag decides
    // whether the quality is used: 100 with flag 0, 55 with flag 1. Format 3 puts the quality in
    // the second field instead and turns flag 1 into value 5.
    const Case cases[] = {{1, 0, 55, 0},  {3, 1, 5, 55}, {3, 0, 0, 55}, {7, 1, 24, 1},
                          {8, 0, 100, 0}, {8, 1, 55, 0}, {10, 0, 55, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // Set again for each case, because all cases share one picture and would inherit the last
        // flag.
        SetInt(p, PIX_SAVE_FLAG, c.flag);
        ExportRequest r = Request(c.format);
        PixHandle reduced = 0;
        ASSERT_EQ(PrepareSaveOptions(nullptr, u"x", p, &reduced, r), 0);
        // The record belongs to the format, not to the request: the same pointer comes back from
        // FormatSaveParams.
        ASSERT_EQ(r.saveParams, FormatSaveParams(c.format));
        EXPECT_EQ(r.saveParams->size, 0);
        EXPECT_EQ(r.saveParams->value, c.value);
        EXPECT_EQ(r.saveParams->flag, c.second);
        EXPECT_EQ(reduced, 0u);
    }
    // A pointer the caller set is kept, and nothing is reduced then.
    SaveParams mine{0, 33, 0};
    // Four palette bits would make a reduced copy if the caller had not supplied its own record.
    SetInt(p, PIX_SAVE_PALETTE_BITS, 4);
    // Property 113 still reaches callerWord, so a caller's record turns off the parameter defaults
    // but not this.
    SetInt(p, 113, 77);
    ExportRequest r = Request(2);
    r.saveParams = &mine;
    PixHandle reduced = 0;
    EXPECT_EQ(PrepareSaveOptions(nullptr, u"x", p, &reduced, r), 0);
    EXPECT_EQ(r.saveParams, &mine);
    EXPECT_EQ(r.callerWord, 77);
    EXPECT_EQ(reduced, 0u);
    EXPECT_EQ(pixExportImage(nullptr, Path("kept.bmp").c_str(), p, &r), 0);
    EXPECT_EQ(r.saveParams, &mine);
    pixDestroyPicture(p);
}

TEST_F(ExportTest, PaletteBitsReduceACopyWithDiffusion) {
    const PixHandle p = MakePicture(23, 19, 24);
    SetInt(p, PIX_SAVE_PALETTE_BITS, 4);
    SetInt(p, PIX_SAVE_PALETTE_KIND, 0);
    SetInt(p, PIX_SAVE_DITHER, 2);
    // The pixels are read before and after the export, as the reduction must work on a copy; a row
    // is 23 * 3 = 69 bytes.
    std::vector<uint8_t> before(23 * 19 * 3), after(before.size());
    pixGetLayerBits(before.data(), pixGetLayer(p, 1, nullptr), 0, 0, 23, 19, 69);
    ExportRequest r = Request(kFormatBmp);
    ASSERT_EQ(pixExportImage(nullptr, Path("sixteen.bmp").c_str(), p, &r), 0);
    pixGetLayerBits(after.data(), pixGetLayer(p, 1, nullptr), 0, 0, 23, 19, 69);
    EXPECT_EQ(before, after);
    int32_t bits = 0;
    pixGetPictureProperty(p, PIX_PICTURE_BITS, &bits, sizeof(bits), nullptr);
    EXPECT_EQ(bits, 24);
    ImageInfo info{};
    info.size = sizeof(info);
    ASSERT_EQ(pixGetImageInfo(nullptr, Path("sixteen.bmp").c_str(), &info), 0);
    EXPECT_EQ(info.colorModel, kModelIndexed);
    // Four bits allow up to 16 entries; more than one rules out a picture flattened to a single
    // colour.
    EXPECT_GT(info.palette.count, 1);
    EXPECT_LE(info.palette.count, 16);
    pixDestroyPicture(p);
}

TEST_F(ExportTest, BlackAndWhiteTemplateThresholds) {
    // The template: a two-entry white and black palette image.
    const PixHandle t = MakePicture(8, 8, 24);
    SetInt(t, PIX_SAVE_PALETTE_BITS, 1);
    SetInt(t, PIX_SAVE_PALETTE_KIND, kPaletteBlackWhite);
    ExportRequest r = Request(kFormatGif);
    ASSERT_EQ(pixExportImage(nullptr, Path("bw.gif").c_str(), t, &r), 0);
    ImageInfo info{};
    info.size = sizeof(info);
    ASSERT_EQ(pixGetImageInfo(nullptr, Path("bw.gif").c_str(), &info), 0);
    ASSERT_EQ(info.colorModel, kModelIndexed);
    // Blue (lum 29) and green (lum 150) halves.
    const PixHandle p = pixCreatePicture(nullptr);
    const PixHandle l = pixCreateLayer(0, 0, 4, 2, nullptr);
    // Blue comes first in memory, so 255, 0, 0 is blue. Its luminance of 29 falls on the black
    // side and green's 150 on the white side.
    const uint8_t rows[] = {255, 0, 0, 255, 0, 0, 0, 255, 0, 0, 255, 0,
                            255, 0, 0, 255, 0, 0, 0, 255, 0, 0, 255, 0};
    pixSetLayerBits(rows, l, 0, 0, 4, 2, 12, -1);
    pixInsertLayer(p, l, 1);
    SetInt(p, PIX_PICTURE_WIDTH, 4);
    SetInt(p, PIX_PICTURE_HEIGHT, 2);
    SetInt(p, PIX_PICTURE_BITS, 24);
    const std::u16string name = Path("bw.gif");
    // The property takes the whole zero-filled buffer, counted in bytes, so the path must be
    // shorter than 260 units to keep its terminator.
    char16_t templ[260] = {};
    std::copy(name.begin(), name.end(), templ);
    pixSetPictureProperty(p, PIX_SAVE_TEMPLATE, templ, sizeof(templ), 0);
    r = Request(0);
    ASSERT_EQ(pixExportImage(nullptr, Path("out.png").c_str(), p, &r), 0);
    EXPECT_EQ(r.formatId, kFormatGif);  // the template's format wins over the name
    ImportRequest in{};
    // Keeping the palette lets the test compare entry numbers instead of colours. The file is
    // named .png but holds GIF data, so the import cannot rely on the extension.
    in.depths = PIX_IMPORT_8 | PIX_IMPORT_KEEP_PALETTE;
    in.mode = PIX_IMPORT_COMPOSITE;
    const PixHandle back = pixCreatePicture(nullptr);
    ASSERT_EQ(pixImportToPicture(nullptr, back, Path("out.png").c_str(), &in), 0);
    uint8_t idx[8] = {};
    pixGetLayerBits(idx, pixGetLayer(back, 1, nullptr), 0, 0, 4, 2, 4);
    // Entry 0 is white and entry 1 black: the blue half maps to 1 and the green half to 0, in both
    // rows.
    EXPECT_EQ((std::vector<uint8_t>(idx, idx + 8)), (std::vector<uint8_t>{1, 1, 0, 0, 1, 1, 0, 0}));
    for (PixHandle h : {t, p, back}) pixDestroyPicture(h);
}

TEST_F(ExportTest, GreyWithoutItsPairFailsAndMakesNoFile) {
    const PixHandle p = MakePicture(6, 5, 16);
    ExportRequest r = Request(kFormatJpeg);
    EXPECT_EQ(pixExportImage(nullptr, Path("g.jpg").c_str(), p, &r), PIX_ERR_IO);
    // No file at all, so a refused export leaves neither a target nor a temporary behind.
    EXPECT_EQ(FilesIn(dir_.path()), 0);
    // The advance check must agree with the export: JPEG has no 16-bit grey pair, PNG has one.
    EXPECT_EQ(pixCheckCanSave(nullptr, p, kFormatJpeg), 0);
    EXPECT_EQ(pixCheckCanSave(nullptr, p, kFormatPng), 1);
    pixDestroyPicture(p);
}

TEST_F(ExportTest, CompositeOnlyWriterGetsBandsOfEightOverWhite) {
    for (int32_t order : {kRowsTopFirst, kRowsBottomFirst}) {
        SCOPED_TRACE(order);
        // The log adds up over exports, so the second row order needs a clean one.
        gFake = Fake{};
        gFake.rowOrder = order;
        // Two layers, the upper one hidden, and four rows below them that no layer covers.
        const PixHandle p = MakePicture(5, 19, 24, 2);
        SetInt(p, PIX_PICTURE_HEIGHT, 23);
        // The hidden layer's bytes are 50 higher than the lower layer's, so any trace of it in the
        // composite would change the comparison.
        const PixHandle upper = pixGetLayer(p, 2, nullptr);
        int32_t hidden = 0;
        pixSetLayerProperty(upper, PIX_LAYER_VISIBLE, &hidden, sizeof(hidden), 0);
        int32_t item = 7;
        pixSetPictureProperty(p, 14001, &item, sizeof(item), 0);
        // Id 1114 must not reach the writer; the item list below holds 14001 alone.
        pixSetPictureProperty(p, 114 + 1000, &item, sizeof(item), 0);  // not of the files' range
        ExportRequest r = Request(kFakeFormat);
        ASSERT_EQ(pixExportImage(nullptr, Path("c.fake").c_str(), p, &r), 0);
        EXPECT_EQ(gFake.images, 1);
        EXPECT_EQ(gFake.layers, 0);
        EXPECT_EQ(gFake.bandRows, (std::vector<int32_t>{8, 8, 7}));  // bottom first: rows 15..22 first
        EXPECT_EQ(gFake.items, std::vector<int32_t>{14001});
        // The rows arrive in the writer's order and equal the visible layer.
        std::vector<uint8_t> expect(5 * 23 * 3, 255);
        pixGetLayerBits(expect.data(), pixGetLayer(p, 1, nullptr), 0, 0, 5, 19, 15);
        std::vector<uint8_t> got = gFake.firstRows;
        if (order == kRowsBottomFirst) {
            std::vector<uint8_t> flipped;
            // In bottom-first order the first row received is row 22, so reading the rows
            // backwards restores the picture. This also proves that rows inside a band are
            // reversed, not just the bands.
            for (int y = 22; y >= 0; --y)
                flipped.insert(flipped.end(), got.begin() + y * 15, got.begin() + y * 15 + 15);
            got = flipped;
        }
        EXPECT_EQ(got, expect);
        pixDestroyPicture(p);
    }
}

TEST_F(ExportTest, CancelInTheSecondLayerKeepsTheOldFile) {
    const std::string target = dir_ / "old.fake";
    dir_.write("old.fake", "the old picture");
    gFake.layersAccepted = 1;
    gFake.pairs = {kModelGray, 8};
    const PixHandle p = MakePicture(6, 20, 8, 3);
    ExportRequest r = Request(kFakeFormat);
    struct Count {
        int bands = 0;
    } count;
    r.user = reinterpret_cast<intptr_t>(&count);
    // Layer 1 takes three bands; the cancel comes in the second band of layer 2.
    r.cancel = [](intptr_t user) { return ++reinterpret_cast<Count*>(user)->bands == 5 ? 1 : 0; };
    std::vector<int32_t> positions;
    // Static, because a lambda without captures can reach it, and user is already taken by the
    // counter.
    static std::vector<int32_t>* seen;
    seen = &positions;
    r.progress = [](int32_t at, intptr_t) { seen->push_back(at); };
    EXPECT_EQ(pixExportImage(nullptr, Path("old.fake").c_str(), p, &r), PIX_ERR_CANCELLED);
    EXPECT_EQ(kv::testing::ReadFile(target), "the old picture");
    // The one file is the old target, so the part already written has been removed.
    EXPECT_EQ(FilesIn(dir_.path()), 1);
    // The third layer is never started after the cancel.
    EXPECT_EQ(gFake.layers, 2);
    // The caller's range must read the same after a cancelled export as before it.
    EXPECT_EQ(r.progressStart, 0);
    EXPECT_EQ(r.progressEnd, 1000);
    // Layer 1 reported 0, 0 + 8/20 and 16/20 of its quarter.
    ASSERT_GE(positions.size(), 3u);
    // Three layers and the composite share 1000, so each has 250: 250 * 8 / 20 = 100 and 250 * 16
    // / 20 = 200.
    EXPECT_EQ(positions[0], 0);
    EXPECT_EQ(positions[1], 100);
    EXPECT_EQ(positions[2], 200);
    pixDestroyPicture(p);
}

TEST_F(ExportTest, WriterFaultsKeepTheOldFileAndLeaveNoTemporary) {
    const std::string target = dir_ / "photo.fake";
    const PixHandle p = MakePicture(4, 30, 24);
    // Thirty rows make bands of 8, 8, 8 and 6. Rounds 1 to 4 fail one band each, and round 5 fails
    // the close after all rows were accepted.
    for (int32_t at = 1; at <= 5; ++at) {
        SCOPED_TRACE(at);
        dir_.write("photo.fake", "old bytes");
        gFake = Fake{};
        gFake.failAtBand = at <= 4 ? at : 0;
        gFake.failClose = at == 5;
        ExportRequest r = Request(kFakeFormat);
        EXPECT_LT(pixExportImage(nullptr, Path("photo.fake").c_str(), p, &r), 0);
        EXPECT_EQ(kv::testing::ReadFile(target), "old bytes");
        EXPECT_EQ(FilesIn(dir_.path()), 1);
    }
    gFake = Fake{};
    ExportRequest r = Request(kFakeFormat);
    // With no fault set, the same export replaces the old bytes, so the failures above came from
    // the injected faults.
    EXPECT_EQ(pixExportImage(nullptr, Path("photo.fake").c_str(), p, &r), 0);
    EXPECT_EQ(kv::testing::ReadFile(target).size(), 4u * 30 * 3);
    EXPECT_EQ(FilesIn(dir_.path()), 1);
    pixDestroyPicture(p);
}

TEST_F(ExportTest, UnwritableTargetIsRefusedAndKept) {
    dir_.write("ro.png", "read only");
    ::chmod((dir_ / "ro.png").c_str(), 0444);
    const PixHandle p = MakePicture(4, 4, 24);
    ExportRequest r = Request(kFormatPng);
    // Root ignores the permission bits, so the refusal can be tested only as another user.
    // Replacing a file by rename needs rights on the folder alone, so the export has to test the
    // target itself.
    if (::geteuid() != 0) {
        EXPECT_EQ(pixExportImage(nullptr, Path("ro.png").c_str(), p, &r), PIX_ERR_OPEN);
    }
    EXPECT_EQ(kv::testing::ReadFile(dir_ / "ro.png"), "read only");
    ::chmod((dir_ / "ro.png").c_str(), 0644);
    pixDestroyPicture(p);
}

TEST_F(ExportTest, LayerExportOfEachDepth) {
    struct Case {
        int32_t bits, format, code;
    };
    const Case cases[] = {{8, kFormatPng, 0},
                          {16, kFormatPng, 0},
                          {24, kFormatBmp, 0},
                          {48, kFormatPng, 0},
                          {48, kFormatBmp, PIX_ERR_IO}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        const PixHandle p = MakePicture(7, 9, c.bits);
        ExportRequest r = Request(c.format);
        // The extension is just the format number, so the format must come from the request; the
        // number also keeps the two 48-bit cases apart.
        const std::string name = "layer" + std::to_string(c.bits) + "." + std::to_string(c.format);
        EXPECT_EQ(pixExportLayer(nullptr, Path(name).c_str(), pixGetLayer(p, 1, nullptr), &r), c.code);
        EXPECT_EQ(Exists(dir_ / name), c.code == 0);
        if (c.code == 0) {
            ImportRequest in{};
            // Importing at the saved depth avoids a conversion, so the bytes can be compared
            // exactly.
            in.depths = c.bits == 8    ? PIX_IMPORT_8
                        : c.bits == 16 ? PIX_IMPORT_16
                        : c.bits == 24 ? PIX_IMPORT_24
                                       : PIX_IMPORT_48;
            in.mode = PIX_IMPORT_COMPOSITE;
            const PixHandle back = pixCreatePicture(nullptr);
            ASSERT_EQ(pixImportToPicture(nullptr, back, Path(name).c_str(), &in), 0);
            const size_t n = static_cast<size_t>(7 * 9 * c.bits / 8);
            std::vector<uint8_t> a(n), b(n);
            pixGetLayerBits(a.data(), pixGetLayer(p, 1, nullptr), 0, 0, 7, 9, 7 * c.bits / 8);
            pixGetLayerBits(b.data(), pixGetLayer(back, 1, nullptr), 0, 0, 7, 9, 7 * c.bits / 8);
            EXPECT_EQ(a, b);
            pixDestroyPicture(back);
        }
        pixDestroyPicture(p);
    }
}

// Every built-in format and save pair, read back by Pillow.
TEST_F(ExportTest, PillowReadsEveryFormatAndPair) {
    KV_NEED(kv::testing::HavePythonModule("PIL") && kv::testing::HavePythonModule("numpy"))
        << "Pillow and numpy";
    struct Case {
        const char* name;
        int32_t bits;  // the picture's
        int32_t format;
        int32_t paletteBits;  // property 104, 0 for none
    };
    const Case cases[] = {
        {"a.png", 24, kFormatPng, 0},  {"b.png", 48, kFormatPng, 0},  {"c.png", 16, kFormatPng, 0},
        {"d.png", 8, kFormatPng, 0},   {"e.bmp", 24, kFormatBmp, 0},  {"f.bmp", 8, kFormatBmp, 0},
        {"g.bmp", 24, kFormatBmp, 8},  {"h.tif", 24, kFormatTiff, 0}, {"i.tif", 48, kFormatTiff, 0},
        {"j.tif", 16, kFormatTiff, 0}, {"k.gif", 24, kFormatGif, 8},  {"l.jpg", 24, kFormatJpeg, 0},
        {"m.jpg", 8, kFormatJpeg, 0},  {"n.png", 24, kFormatPng, 0},
    };
    std::string script = "import sys, numpy as np\nfrom PIL import Image\nbad = 0\n";
    for (const Case& c : cases) {
        // The Python check reshapes to 17 x 33 with these numbers written out, so both places must
        // change together.
        const int32_t w = 33, h = 17;
        const PixHandle p = MakePicture(w, h, c.bits);
        if (c.paletteBits) SetInt(p, PIX_SAVE_PALETTE_BITS, c.paletteBits);
        if (c.format == kFormatJpeg) SetInt(p, PIX_SAVE_QUALITY, 90);
        ExportRequest r = Request(c.format);
        ASSERT_EQ(pixExportImage(nullptr, Path(c.name).c_str(), p, &r), 0) << c.name;
        // The engine's pixels (blue first) as the model.
        std::vector<uint8_t> px(static_cast<size_t>(w * h * c.bits / 8));
        pixGetLayerBits(px.data(), pixGetLayer(p, 1, nullptr), 0, 0, w, h, w * c.bits / 8);
        // Each picture gets a raw dump beside it, such as a.png.raw, which the check opens by
        // adding .raw to the path.
        FILE* f = std::fopen((dir_ / (std::string(c.name) + ".raw")).c_str(), "wb");
        std::fwrite(px.data(), 1, px.size(), f);
        std::fclose(f);
        script += "bad += check(sys.argv[1] + '/" + std::string(c.name) + "', " + std::to_string(c.bits) +
                  ", " + std::to_string(c.format == kFormatJpeg ? 1 : 0) + ", " +
                  std::to_string(c.paletteBits) + ")\n";
        pixDestroyPicture(p);
    }
    // Reverses the channels of colour data, since the dump is blue first and Pillow gives red
    // first. Lossless files must match exactly; JPEG needs at least 38 dB, and palette files a
    // mean difference under 12 and no more colours than the palette bits allow.
    const std::string check = R"(
def check(path, bits, lossy, palette):
    raw = np.fromfile(path + '.raw', np.uint8)
    im = Image.open(path)
    if bits == 24:
        want = raw.reshape(17, 33, 3)[:, :, ::-1].astype(float)
    elif bits == 48:
        want = raw.view('<u2').reshape(17, 33, 3)[:, :, ::-1].astype(float)
    elif bits == 16:
        want = raw.view('<u2').reshape(17, 33).astype(float)
    else:
        want = raw.reshape(17, 33).astype(float)
    if palette:
        got = np.asarray(im.convert('RGB')).astype(float)
        ok = im.mode == 'P' and len(im.getcolors(256)) <= (1 << palette) and np.abs(got - want).mean() < 12
    elif bits == 48 or bits == 16:
        got = np.asarray(im).astype(float)
        # Pillow keeps 16-bit grey but reads 48-bit colour as its high bytes.
        if bits == 48 and im.mode == 'RGB': want = np.floor(want / 256)
        ok = got.shape == want.shape and np.array_equal(got, want)
    else:
        got = np.asarray(im.convert('RGB' if bits == 24 else 'L')).astype(float)
        if lossy:
            mse = ((got - want) ** 2).mean()
            ok = mse == 0 or 10 * np.log10(255 * 255 / mse) >= 38
        else:
            ok = np.array_equal(got, want)
    if not ok: print('mismatch', path, im.mode, im.size)
    return 0 if ok else 1
)";
    std::string full = script;
    // The calls were collected first, so the function is put in front of the counter line to be
    // defined before they run.
    full.insert(full.find("bad = 0"), check);
    // The exit code is the number of mismatches, so 0 means that all files passed.
    full += "sys.exit(bad)\n";
    dir_.write("check.py", full);
    int status = 1;
    const std::string out =
        kv::testing::RunShell("/usr/bin/python3 " + dir_ / "check.py" + " " + dir_.path() + " 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
}

}  // namespace
}  // namespace imaging::engine::testing
