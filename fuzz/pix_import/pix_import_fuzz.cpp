// Image import from the outside: a provider in this process answers with what the input says (models,
// bits, planes, sizes, rectangles, palettes, row counts and results, layer counts, rows in pieces), and the
// import runs in the mode, depth choice and wanted size the input asks for, to a layer or a picture. Every
// handle is gone at the end.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_input.h"
#include "imaging/engine/pixengin.h"
#include "platform/pixfileio/pixfileio.h"

namespace {

using namespace platform::pixfileio;

constexpr int32_t kFormat = 9;

struct Answers {
    int32_t layers, model, bits, planes, width, height, paletteCount;
    int32_t left, top, right, bottom, rowBytes, rowOrder, hasMask, hasPalette;
    int32_t extraRows, rowsResult, failAtRead, rowPieces;
    uint8_t seed;
    uint8_t palette[256][4];
};
Answers gAnswers;
int32_t gReads = 0;

int32_t pickModel(fuzz::Bytes& in) {
    static constexpr int32_t kModels[] = {
        kModelGray, kModelIndexed, kModelInterleaved, kModelPlanar, kModelInks, 0, 3, 32};
    return kModels[in.u8() % (sizeof(kModels) / sizeof(kModels[0]))];
}

int32_t pickBits(fuzz::Bytes& in) {
    static constexpr int32_t kBits[] = {8, 24, 16, 1, 4, 32, 48, 64, 0, 12};
    return kBits[in.u8() % (sizeof(kBits) / sizeof(kBits[0]))];
}

int32_t tOpen(PlugStruct*, ImageInfo* info) {
    info->formatId = kFormat;
    info->layerCount = gAnswers.layers;
    info->colorModel = gAnswers.model;
    info->bits = gAnswers.bits;
    info->planes = gAnswers.planes;
    info->width = gAnswers.width;
    info->height = gAnswers.height;
    info->palette.count = gAnswers.paletteCount;
    info->rowPieces = gAnswers.rowPieces;
    std::memcpy(info->palette.entries, gAnswers.palette, sizeof(gAnswers.palette));
    return 1;
}

int32_t tStart(PlugStruct*, LayerDesc* desc) {
    desc->kind = 1;
    desc->planes = gAnswers.planes;
    desc->hasMask = gAnswers.hasMask;
    desc->hasPalette = gAnswers.hasPalette;
    desc->palette.count = gAnswers.paletteCount;
    std::memcpy(desc->palette.entries, gAnswers.palette, sizeof(gAnswers.palette));
    desc->left = gAnswers.left;
    desc->top = gAnswers.top;
    desc->right = gAnswers.right;
    desc->bottom = gAnswers.bottom;
    desc->rowBytes = gAnswers.rowBytes;
    desc->rowOrder = gAnswers.rowOrder;
    desc->opacity = 255;
    desc->visible = 1;
    return 1;
}

// Fills what the import said each plane row holds (`stride` bytes) and answers as the input says.
int32_t tRead(PlugStruct*, int32_t rows, uint8_t** planes, int32_t stride) {
    if (gAnswers.rowsResult) return gAnswers.rowsResult;
    if (gAnswers.failAtRead && ++gReads >= gAnswers.failAtRead) return -1;
    const int32_t count = gAnswers.planes > 0 && gAnswers.planes <= 8 ? gAnswers.planes : 1;
    for (int32_t i = 0; i < rows; ++i)
        for (int32_t p = 0; p < count; ++p)
            std::memset(planes[p] + static_cast<ptrdiff_t>(i) * stride, (gAnswers.seed + i * 37 + p) & 0xFF,
                        static_cast<size_t>(stride));
    return rows + gAnswers.extraRows;
}

int32_t tNext(PlugStruct*) {
    return 1;
}
int32_t tClose(PlugStruct* p) {
    delete p;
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
    full.formatId = kFormat;
    const char16_t pattern[] = u"*.TST";
    std::memcpy(full.patterns, pattern, sizeof(pattern));
    std::memcpy(info, &full, std::min<size_t>(static_cast<size_t>(info->size), sizeof(full)));
    return 1;
}

PlugStruct* tStruct(StreamProcs* stream, int32_t mode, int32_t formatId) {
    if (mode != 0 || (formatId != 0 && formatId != kFormat)) return nullptr;
    char head[4] = {};
    stream->seek(stream, 0, 0);
    if (stream->read(stream, head, 4) != 4 || std::memcmp(head, "TEST", 4) != 0) return nullptr;
    auto* r = new PlugStruct{};
    r->slots.openImage = tOpen;
    r->slots.startReadImage = tStart;
    r->slots.startReadLayer = tStart;
    r->slots.readRows = tRead;
    r->slots.nextLayer = tNext;
    r->slots.close = tClose;
    r->slots.getLastError = tError;
    r->slots.queryFormat = tQuery;
    return r;
}

std::u16string gName;

void check(bool ok, const char* what) {
    if (!ok) fuzz::Fail("pix_import", what);
}

// Sizes stay at most 512 on a side unless the input asks for a hostile one the import must refuse
// before it allocates (negative, zero or past the engine's limits).
int32_t side(fuzz::Bytes& in, int32_t typical) {
    const uint8_t k = in.u8();
    if (k < 6) return INT32_MAX;
    if (k < 12) return -static_cast<int32_t>(in.u16());
    if (k < 16) return 0;
    if (k < 20) return 30000 + in.u8();
    return typical + (in.u16() % 160);
}

char gPath[] = "/tmp/pix_import_fuzz_XXXXXX";

// The file the provider knows and the provider itself, once per process.
void setUp() {
    static bool done = false;
    if (done) return;
    done = true;
    char* path = gPath;
    const int fd = mkstemp(path);
    if (fd < 0) std::abort();
    if (write(fd, "TEST", 4) != 4) std::abort();
    close(fd);
    std::string p = path;
    gName.assign(p.begin(), p.end());
    if (pixIORegisterProvider(tInfo, tStruct) != 0) std::abort();
    std::atexit([] { unlink(gPath); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    setUp();
    fuzz::Bytes in(data, size);
    Answers& a = gAnswers;
    a = Answers{};
    gReads = 0;
    a.layers = in.u8() % 5;
    a.model = pickModel(in);
    a.bits = pickBits(in);
    a.planes = in.u8() % 6;
    a.width = side(in, 1);
    a.height = side(in, 1);
    // The layer's rectangle: mostly the image, sometimes moved or beyond it.
    const uint8_t r = in.u8();
    if (r < 160) {
        a.right = a.width;
        a.bottom = a.height;
    } else {
        a.left = in.small(0);
        a.top = in.small(0);
        a.right = a.left + (in.u16() % 160);
        a.bottom = a.top + (in.u16() % 160);
    }
    const int32_t bytes = a.bits > 8 ? a.bits / 8 : 1;
    const int64_t rowBytes = static_cast<int64_t>(a.right - static_cast<int64_t>(a.left)) * bytes;
    a.rowBytes =
        in.u8() < 240 && rowBytes > 0 && rowBytes < (1 << 20) ? static_cast<int32_t>(rowBytes) : in.small(64);
    a.rowOrder = in.u8() < 200 ? kRowsTopFirst : in.small(kRowsBottomFirst);
    a.hasMask = in.u8() & 1;
    a.hasPalette = in.u8() & 1;
    a.paletteCount = in.u8() < 200 ? 1 + in.u8() : in.small(256);
    a.extraRows = in.u8() < 230 ? 0 : in.small(4);
    a.rowsResult = in.u8() < 240 ? 0 : in.small(-1);
    a.failAtRead = in.u8() < 230 ? 0 : 1 + in.u8() % 16;
    a.seed = in.u8();
    a.rowPieces = in.u8() & 1;
    in.take(a.palette, sizeof(a.palette) / 8);  // the first 32 entries; the rest stay zero

    ImportRequest request{};
    static constexpr int32_t kDepths[] = {PIX_IMPORT_8, PIX_IMPORT_16, PIX_IMPORT_24, PIX_IMPORT_48};
    request.depths = 0;
    const uint8_t d = in.u8();
    for (int i = 0; i < 4; ++i)
        if (d & (1 << i)) request.depths |= kDepths[i];
    if (d & 0x10) request.depths |= PIX_IMPORT_KEEP_PALETTE;
    if (d & 0x20) request.depths = in.i32();
    request.formatId = in.u8() < 200 ? 0 : kFormat;
    request.refuseCode6 = in.u8() & 1;
    request.mode = in.u8() % 6;
    request.wantedWidth = in.u8() < 200 ? in.u16() % 256 : in.small(0);
    request.wantedHeight = in.u8() < 200 ? in.u16() % 256 : in.small(0);
    // The wanted size is the caller's, not the file's: one side may be extreme (the engine clamps it),
    // but an input asks for no more than about four million pixels, or the read itself runs out of memory.
    if (int64_t{std::clamp(request.wantedWidth, 1, 29999)} * std::clamp(request.wantedHeight, 1, 29999) >
        (1 << 22))
        request.wantedHeight = 1 + (request.wantedHeight & 63);
    request.keepAspect = in.u8() & 1;
    request.progressStart = 0;
    request.progressEnd = 100;
    static int32_t cancelAt;
    static int32_t calls;
    cancelAt = in.u8() < 220 ? 0 : 1 + in.u8() % 8;
    calls = 0;
    request.cancel = [](intptr_t) -> int32_t { return cancelAt && ++calls >= cancelAt ? 1 : 0; };
    request.progress = [](int32_t, intptr_t) {};

    if (in.u8() & 1) {
        int32_t error = 0;
        const PixHandle layer = pixImportToLayer(nullptr, gName.c_str(), &request, &error);
        // Modes past the thumbnail read nothing (a code only when a step before failed).
        if (request.mode <= PIX_IMPORT_THUMB)
            check((layer != 0) == (error == 0), "a layer and an error together, or neither");
        else
            check(layer == 0, "a layer for a mode that reads nothing");
        if (layer) pixDestroyLayer(layer);
    } else {
        const PixHandle picture = pixCreatePicture(nullptr);
        check(picture != 0, "no picture");
        const int32_t code = pixImportToPicture(nullptr, picture, gName.c_str(), &request);
        (void)code;
        pixDestroyPicture(picture);
    }
    return 0;
}
