// Image export to a writer from the outside: a provider in this process answers with what the input
// says (save lists, accepted layers and composite, row order, layer order, row slack, failing bands
// and closes), and a picture of the depths, layers, masks and palette options the input asks for is
// exported and one of its layers written alone. An existing target keeps its bytes whenever the
// export fails, no temporary file stays behind, and every handle is gone at the end.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "imaging/engine/pixengin.h"
#include "platform/pixfileio/pixfileio.h"

namespace {

using namespace platform::pixfileio;

// tInfo reports this id, tStruct accepts no other, and the export requests select the provider by
// it; the three must agree.
constexpr int32_t kFormat = 6;

// What the provider replies during one input. The pairs lie flat, two integers per entry, in the
// layout tQuery copies out.
struct Answers {
    std::vector<int32_t> pairs;
    int32_t layers, composite, rowOrder, layerOrder, rowBytes;
    int32_t failAtWrite, failCreate, failStart, failClose;
};
// Global because tQuery is handed no instance pointer through which it could reach per-run data.
Answers gAnswers;
int32_t gWrites = 0;

// The base must stay the first member: tWrite and tClose cast the PlugStruct pointer straight back
// to a Record.
struct Record {
    PlugStruct base;
    StreamProcs* stream;
};

int32_t tCreate(PlugStruct*, const CreateInfo*, WriteInfo* a) {
    if (gAnswers.failCreate) return 0;
    a->flag12 = gAnswers.layers;
    a->flag16 = gAnswers.composite;
    a->rowOrder = gAnswers.rowOrder;
    a->flag24 = gAnswers.layerOrder;
    a->rowBytes = gAnswers.rowBytes;
    return 1;
}
int32_t tCreateLayer(PlugStruct*, const LayerDesc*, WriteInfo* a) {
    a->rowBytes = gAnswers.rowBytes;
    return 1;
}
int32_t tStart(PlugStruct*) {
    return gAnswers.failStart ? 0 : 1;
}
int32_t tAdd(PlugStruct*, int32_t, const void*, int32_t) {
    return 1;
}
int32_t tWrite(PlugStruct* p, int32_t rows, uint8_t** planes, int32_t stride) {
    // Once the chosen call is reached, every later one fails too: with 3, calls 1 and 2 succeed
    // and the third onwards return 0. With 0 nothing is counted.
    if (gAnswers.failAtWrite && ++gWrites >= gAnswers.failAtWrite) return 0;
    // Every row handed over is read, as a writer would.
    auto* r = reinterpret_cast<Record*>(p);
    // A negative stride walks upwards from planes[0], while the length written is its magnitude,
    // so the slack at the end of each row is read as well.
    const int32_t n = stride < 0 ? -stride : stride;
    for (int32_t i = 0; i < rows; ++i)
        r->stream->write(r->stream, planes[0] + static_cast<ptrdiff_t>(i) * stride, n);
    return rows;
}
int32_t tNext(PlugStruct*) {
    return 1;
}
// The record is freed even when failure is reported, so the instance is gone after this call
// whatever it returns.
int32_t tClose(PlugStruct* p) {
    delete reinterpret_cast<Record*>(p);
    return gAnswers.failClose ? kPixIOErrWrite : 0;
}
int32_t tError(PlugStruct*) {
    return 0;
}
// Returns the full number of pairs but copies no more than the caller has room for. A count of 0
// just asks for the size.
int32_t tQuery(int32_t count, int32_t* pairs) {
    const auto n = static_cast<int32_t>(gAnswers.pairs.size() / 2);
    if (count > 0 && pairs)
        std::memcpy(pairs, gAnswers.pairs.data(),
                    sizeof(int32_t) * 2 * static_cast<size_t>(std::min(count, n)));
    return n;
}
int32_t tInfo(PlugInfo* info) {
    PlugInfo full{};
    full.size = sizeof(full);
    full.formatId = kFormat;
    full.writes = 1;
    const char16_t pattern[] = u"*.FZX";
    std::memcpy(full.patterns, pattern, sizeof(pattern));
    // The caller's size field limits the copy, so a smaller structure isn't overrun.
    std::memcpy(info, &full, std::min<size_t>(static_cast<size_t>(info->size), sizeof(full)));
    return 1;
}
// Mode 0 and foreign formats get no instance. Otherwise the caller receives a new record that
// lives until tClose. Both start slots share tStart, so failStart affects single layers and whole
// images alike.
PlugStruct* tStruct(StreamProcs* stream, int32_t mode, int32_t formatId) {
    if (mode == 0 || formatId != kFormat) return nullptr;
    auto* r = new Record{};
    r->stream = stream;
    PlugSlots& s = r->base.slots;
    s.createImage = tCreate;
    s.createLayer = tCreateLayer;
    s.addImageInfo = tAdd;
    s.startWriteLayer = tStart;
    s.startWriteImage = tStart;
    s.writeRows = tWrite;
    s.nextLayer = tNext;
    s.close = tClose;
    s.getLastError = tError;
    s.queryFormat = tQuery;
    return &r->base;
}

void check(bool ok, const char* what) {
    if (!ok) fuzz::Fail("pix_export", what);
}

// A writable array, because mkdtemp replaces the X characters in place.
char gFolder[] = "/tmp/pix_export_fuzz_XXXXXX";
std::string gTarget;

// Names beginning with a dot are skipped, which leaves out the "." and ".." entries.
int32_t FilesInFolder() {
    int32_t n = 0;
    if (DIR* d = opendir(gFolder)) {
        while (const dirent* e = readdir(d)) n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// A file that can't be opened gives an empty string, which never equals the "old" that the caller
// compares with.
std::string Slurp(const std::string& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof(buf), f)) > 0;) out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

// Runs its body once per process, though it is called for every input; folder and provider are
// shared by all runs.
void setUp() {
    static bool done = false;
    if (done) return;
    done = true;
    if (!mkdtemp(gFolder)) std::abort();
    gTarget = std::string(gFolder) + "/out.fzx";
    if (pixIORegisterProvider(tInfo, tStruct) != 0) std::abort();
    // The target goes first, since rmdir removes only an empty directory. Registered after gTarget
    // was constructed, the handler runs before that string is destroyed.
    std::atexit([] {
        unlink(gTarget.c_str());
        rmdir(gFolder);
    });
}

void SetInt(PixHandle p, int32_t id, int32_t v) {
    pixSetPictureProperty(p, id, &v, sizeof(v), 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    setUp();
    fuzz::Bytes in(data, size);
    Answers& a = gAnswers;
    // Answers and write count start afresh, so nothing carries over from the previous input.
    a = Answers{};
    gWrites = 0;
    static constexpr int32_t kPairs[][2] = {{kModelGray, 8},    {kModelIndexed, 8},
                                            {kModelGray, 16},   {kModelInterleaved, 24},
                                            {kModelPlanar, 8},  {kModelInterleaved, 48},
                                            {kModelPlanar, 16}, {kModelInterleaved, 8},
                                            {kModelInks, 8},    {0, 0}};
    // Up to five pairs, possibly repeated, or an empty list.
    for (int i = in.u8() % 6; i > 0; --i) {
        const auto& p = kPairs[in.u8() % (sizeof(kPairs) / sizeof(kPairs[0]))];
        a.pairs.push_back(p[0]);
        a.pairs.push_back(p[1]);
    }
    a.layers = in.u8() & 1;
    a.composite = in.u8() < 200 ? 1 : 0;
    a.rowOrder = in.u8() < 128 ? kRowsTopFirst : in.u8() < 200 ? kRowsBottomFirst : in.small(0);
    a.layerOrder = in.u8() % 4;
    // Mostly 0 to 255, often too short for a row; otherwise negative down to -65535, or a value
    // whose magnitude stays below 2^20.
    a.rowBytes = in.u8() < 200 ? in.u16() % 256 : in.u8() < 128 ? -in.u16() : in.small(0) % (1 << 20);
    a.failAtWrite = in.u8() < 200 ? 0 : 1 + in.u8() % 8;
    a.failCreate = in.u8() > 250;
    a.failStart = in.u8() > 245;
    a.failClose = in.u8() > 230;

    static constexpr int32_t kBits[] = {8, 16, 24, 48};
    const int32_t bits = kBits[in.u8() % 4];
    const int32_t w = 1 + in.u8() % 40, h = 1 + in.u8() % 40;
    const PixHandle picture = pixCreatePicture(nullptr);
    check(picture != 0, "no picture");
    const int32_t layers = 1 + in.u8() % 3;
    for (int32_t k = 0; k < layers; ++k) {
        const int32_t left = in.u8() % 8, top = in.u8() % 8;
        const PixHandle l =
            pixCreateLayer(left, top, left + 1 + in.u8() % 40, top + 1 + in.u8() % 40, nullptr);
        if (!l) continue;
        pixSetLayerProperty(l, PIX_LAYER_BITS, &bits, sizeof(bits), 0);
        // 64 x 64 exceeds the largest layer made here, 40 x 40, so one call covers any of them.
        pixSetLayerBits(nullptr, l, 0, 0, 64, 64, 0, static_cast<int32_t>(in.u32() & 0xFFFFFF));
        if (in.u8() & 1) {
            // The mask shares the layer's corner but draws its own size, so it may be smaller or
            // larger than the layer.
            const PixHandle m =
                pixCreateLayer(left, top, left + 1 + in.u8() % 40, top + 1 + in.u8() % 40, nullptr);
            if (m) {
                const int32_t eight = 8;
                pixSetLayerProperty(m, PIX_LAYER_BITS, &eight, sizeof(eight), 0);
                pixSetLayerBits(nullptr, m, 0, 0, 64, 64, 0, in.u8());
                pixLayerAttachMask(l, m);
            }
        }
        // A refused layer still belongs to this code and is destroyed here; an inserted one is
        // left to the picture.
        if (pixInsertLayer(picture, l, 0x7FFFFFFF) < 0) pixDestroyLayer(l);
    }
    SetInt(picture, PIX_PICTURE_WIDTH, in.u8() < 240 ? w : in.small(w));
    SetInt(picture, PIX_PICTURE_HEIGHT, in.u8() < 240 ? h : in.small(h));
    SetInt(picture, PIX_PICTURE_BITS, bits);
    if (in.u8() & 1) SetInt(picture, PIX_SAVE_PALETTE_BITS, in.u8() % 10);
    if (in.u8() & 1) SetInt(picture, PIX_SAVE_PALETTE_KIND, in.u8() % 7);
    if (in.u8() & 1) SetInt(picture, PIX_SAVE_DITHER, in.u8() % 7);
    int32_t item = in.i32();
    pixSetPictureProperty(picture, 14001 + in.u8() % 3, &item, sizeof(item), 0);

    const bool existing = in.u8() & 1;
    if (existing) {
        FILE* f = std::fopen(gTarget.c_str(), "wb");
        std::fputs("old", f);
        std::fclose(f);
    } else {
        // The folder outlives each input, so a file from an earlier export must go, or the check
        // for a leftover file would fail wrongly.
        unlink(gTarget.c_str());
    }
    const std::u16string name(gTarget.begin(), gTarget.end());
    ExportRequest request{};
    request.size = sizeof(request);
    // Format 2 and 4 reduce a 24-bit picture with the palette options; the provider's own format does not.
    static constexpr int32_t kFormats[] = {kFormat, 0, kFormatBmp, kFormatGif};
    request.formatId = kFormats[in.u8() % 4];
    request.progressEnd = 100;
    // Static because the cancel callback is a plain function pointer and can't capture locals;
    // both are therefore set again for each input.
    static int32_t cancelAt, calls;
    cancelAt = in.u8() < 220 ? 0 : 1 + in.u8() % 8;
    calls = 0;
    // Cancels from the chosen call onwards, not just once; 0 never cancels.
    request.cancel = [](intptr_t) -> int32_t { return cancelAt && ++calls >= cancelAt ? 1 : 0; };
    request.progress = [](int32_t, intptr_t) {};
    const int32_t code =
        in.u8() & 1 ? pixExportImage(nullptr, name.c_str(), picture, &request)
                    : pixExportLayer(nullptr, name.c_str(), pixGetLayer(picture, 1, nullptr), &request);
    // Checked before looking at the result, so it holds for failed and cancelled exports too.
    check(request.progressStart == 0 && request.progressEnd == 100, "the progress range was not restored");
    if (code != 0) {
        if (existing)
            check(Slurp(gTarget) == "old", "a failed export changed the file");
        else
            check(access(gTarget.c_str(), F_OK) != 0, "a failed export left a file");
    }
    // The one file allowed is the target itself.
    check(FilesInFolder() <= 1, "a temporary file stayed behind");
    pixDestroyPicture(picture);
    return 0;
}
