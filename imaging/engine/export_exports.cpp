// The export exports: a picture layer by layer and as its composite, one layer alone, and the
// question whether a picture can be saved in a format. Files are written to a temporary sibling that
// replaces the target only when the writer closed without error.
#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/engine/export_frame.h"
#include "imaging/engine/image_export.h"
#include "imaging/engine/pixengin.h"
#include "imaging/engine/row_write.h"
#include "platform/pixfileio/pixfileio.h"

using namespace imaging::engine;
using namespace platform::pixfileio;

namespace {

// FileName gives the name a fixed size including its terminator, so at most 259 characters are
// kept. The layer name buffer in WriteLayerRows uses the same size.
constexpr size_t kNameChars = 260;
// Rows handled per step. The band buffers are sized from it, and a picture export asks for
// cancellation and reports progress once per band.
constexpr int32_t kBand = 8;
// Bounds the fixed pointer arrays in Planes and WriteBand, so a plane count has to be checked
// against it before either is used.
constexpr int32_t kMaxPlanes = 8;

struct FileName {
    char16_t text[kNameChars] = {};
    explicit FileName(const char16_t* name) {
        // The bound leaves the last element at its initial zero, so the text is terminated even
        // when a longer name is cut. A null name gives an empty text.
        for (size_t i = 0; name && i + 1 < kNameChars && name[i]; ++i) text[i] = name[i];
    }
};

// A result of 0 or less from the getter gives the fallback, which is 0 for every caller here. A
// missing palette therefore reads as "no handle", and a missing depth reads as 0.
int32_t LayerInt(PixHandle layer, int32_t id, int32_t fallback = 0) {
    int32_t v = 0;
    return pixGetLayerProperty(layer, id, &v, sizeof(v), nullptr) > 0 ? v : fallback;
}

int32_t PictureInt(PixHandle picture, int32_t id, int32_t fallback = 0) {
    int32_t v = 0;
    return pixGetPictureProperty(picture, id, &v, sizeof(v), nullptr) > 0 ? v : fallback;
}

// The getter's result is not looked at: if nothing is written, the rectangle stays all zero, and
// both callers then refuse it because its width is below 1.
PixRect LayerRect(PixHandle layer) {
    PixRect r{};
    pixGetLayerProperty(layer, PIX_LAYER_RECT, &r, sizeof(r), nullptr);
    return r;
}

// Copies the palette by value, so the heap lock ends here and the writer's structures hold no
// pointer into the heap. It returns false, with the destination untouched, when the handle is 0 or
// does not lock.
bool CopyPalette(PixHandle handle, PaletteBlock* to) {
    const auto* p =
        handle ? static_cast<const PaletteBlock*>(platform::pixpltfm::pixHeapLock(0, handle, 0)) : nullptr;
    if (!p) return false;
    // The stored count is clamped before it sizes the copy: 300 becomes 256 and -1 becomes 0.
    to->count = std::clamp(p->count, 0, 256);
    std::memcpy(to->entries, p->entries, sizeof(to->entries[0]) * static_cast<size_t>(to->count));
    platform::pixpltfm::pixHeapUnlock(0, handle, 0);
    return true;
}

// The stream and the writer of one export, released on every path: the
// temporary file replaces the target only through commit().
class Output {
  public:
    explicit Output(const char16_t* name) : stream_(pixIOCreateStdStream(name, kStreamWrite)) {}
    ~Output() {
        // The writer works through the stream, so it is closed first. This runs for an export left
        // by a raise or an early return; after finish the pointer is null and the writer is not
        // closed twice.
        if (image_) pixIOCloseImage(image_);
        pixIODestroyStdStream(stream_);
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    StreamProcs* stream() const { return stream_; }
    // A null stream gives false without calling the writer. On success caps holds the writer's
    // wishes, such as row order and row size, which the band loops read.
    bool create(void* context, const CreateInfo& info, WriteInfo* caps) {
        caps->size = sizeof(WriteInfo);
        image_ = stream_ ? pixIOCreateImage(context, stream_, &info, caps, 0) : nullptr;
        return image_ != nullptr;
    }
    PixIOImage* image() const { return image_; }
    // Closes the writer and, when it finished cleanly and `code` is 0, puts the file in place.
    int32_t finish(int32_t code) {
        // The writer is closed even when the export has already failed, but an earlier code wins
        // over the close result. Only a zero code and a clean close reach the commit; otherwise
        // the target keeps its old content. Call it only after create has succeeded.
        const int32_t closed = pixIOCloseImage(image_);
        image_ = nullptr;
        if (code != 0) return code;
        if (closed < 0) return PIX_ERR_WRITE;
        return pixIOCommitStdStream(stream_) == 0 ? 0 : PIX_ERR_WRITE;
    }

  private:
    StreamProcs* stream_;
    PixIOImage* image_ = nullptr;
};

// Restores the request's progress range however the export ends.
struct RangeKeeper {
    ExportRequest& request;
    // The range as the caller gave it. ExportImage also computes its shares from these copies,
    // because it overwrites the request's own fields as it goes.
    int32_t start, end;
    explicit RangeKeeper(ExportRequest& r) : request(r), start(r.progressStart), end(r.progressEnd) {}
    ~RangeKeeper() {
        request.progressStart = start;
        request.progressEnd = end;
    }
    RangeKeeper(const RangeKeeper&) = delete;
    RangeKeeper& operator=(const RangeKeeper&) = delete;
};

// Band buffers for the writer's planes, with the slack the writer asked for.
struct Planes {
    // The pointers in rows lead into these buffers, so the buffers must not be resized after
    // construction.
    std::vector<std::vector<uint8_t>> buffers;
    uint8_t* rows[kMaxPlanes] = {};
    int32_t count = 0;
    // n must not exceed kMaxPlanes, or the loop writes past rows; the callers check this first.
    // The slack is added once per buffer, behind the last row, and does not widen the distance
    // between rows.
    Planes(int32_t n, int32_t rowBytes, int32_t slack) : count(n) {
        buffers.resize(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) {
            buffers[static_cast<size_t>(i)].assign(
                static_cast<size_t>(kBand) * static_cast<size_t>(rowBytes) + static_cast<size_t>(slack), 0);
            rows[i] = buffers[static_cast<size_t>(i)].data();
        }
    }
};

// The extra bytes by which the writer's row exceeds ours: a writer row of 304 against 300 gives 4,
// and a smaller writer row gives 0.
int32_t Slack(const WriteInfo& caps, int32_t bytes) {
    return std::max(0, caps.rowBytes - bytes);
}

bool TopFirst(const WriteInfo& caps) {
    return (caps.rowOrder & 1) != 0;
}

// The band [top, bottom) of the i-th band in the writer's order.
void BandOf(int32_t i, int32_t height, bool topFirst, int32_t* top, int32_t* bottom) {
    // With a height of 20, top-first gives [0,8), [8,16), [16,20), and bottom-first gives [12,20),
    // [4,12), [0,4). The short band comes last in either order, and callers must stop once all
    // rows are written.
    if (topFirst) {
        *top = i * kBand;
        *bottom = std::min(*top + kBand, height);
    } else {
        *bottom = height - i * kBand;
        *top = std::max(0, *bottom - kBand);
    }
}

// Hands a converted band to the writer; bottom-first bands go from their last row up.
bool WriteBand(PixIOImage* image, int32_t n, uint8_t** planes, int32_t planeCount, int32_t rowBytes,
               bool topFirst) {
    if (topFirst) return pixIOWriteRows(image, n, planes, rowBytes) > 0;
    // Rows inside a band are stored top-down in both orders, so bottom-first only changes the
    // addressing. With 8 rows of 300 bytes each plane pointer moves 2100 bytes on, to the last
    // row, and the stride becomes -300.
    uint8_t* last[kMaxPlanes] = {};
    for (int32_t p = 0; p < planeCount; ++p) last[p] = planes[p] + static_cast<ptrdiff_t>(n - 1) * rowBytes;
    return pixIOWriteRows(image, n, last, -rowBytes) > 0;
}

// After a band: the cancel question, then the position of the rows written before it.
int32_t AfterBand(const ExportRequest& request, int32_t rowsBefore, int32_t height) {
    // Cancellation is asked before progress is reported, so a cancelled export makes no further
    // report. The code travels up to finish, which then skips the commit.
    if (request.cancel && request.cancel(request.user) != 0) return PIX_ERR_CANCELLED;
    if (request.progress) {
        // With the range 33 to 66, a height of 20 and 8 rows before this band, the report is 33 +
        // 8 * 33 / 20 = 46. The 64-bit arithmetic keeps the product from overflowing. Since the
        // band just written is not counted, the end of the range is never reached here;
        // ExportImage reports it at the end.
        const int64_t span = int64_t{request.progressEnd} - request.progressStart;
        request.progress(
            static_cast<int32_t>(request.progressStart + int64_t{rowsBefore} * span / std::max(height, 1)),
            request.user);
    }
    return 0;
}

// Announces one layer to the writer, then feeds its pixels band by band. caps is not const because
// pixIOCreateLayer may update it for this layer, so slack and row order must be read after that
// call.
int32_t WriteLayerRows(PixIOImage* image, const CreateInfo& create, PixHandle layer, WriteInfo& caps,
                       const ExportRequest& request) {
    const PixRect rect = LayerRect(layer);
    const PixHandle mask = pixLayerGetMask(layer, nullptr);
    // The interleaved and indexed layouts have no mask plane: their layers go without the mask.
    const bool withMask = mask && MaskPlaneOf(create.colorModel) >= 0;
    LayerDesc desc{};
    desc.size = sizeof(desc);
    desc.kind = 1;
    // A mask travels as one more plane: three colour planes with a mask make four.
    desc.planes = create.planes + (withMask ? 1 : 0);
    desc.hasMask = withMask ? 1 : 0;
    if (const PixHandle palette = LayerInt(layer, PIX_LAYER_PALETTE))
        desc.hasPalette = CopyPalette(palette, &desc.palette) ? 1 : 0;
    // The rectangle is passed with its offset in the picture, while the pixel reads below count
    // from the layer's own corner, starting at 0.
    desc.left = rect.left;
    desc.top = rect.top;
    desc.right = rect.right;
    desc.bottom = rect.bottom;
    desc.visible = LayerInt(layer, PIX_LAYER_VISIBLE);
    desc.opacity = LayerInt(layer, PIX_LAYER_OPACITY);
    char16_t name[kNameChars] = {};
    // One character fewer than the buffer is copied, so the last element of desc.name's first 260
    // keeps the zero from the initialisation.
    if (pixGetLayerProperty(layer, PIX_LAYER_NAME, name, sizeof(name), nullptr) > 0)
        std::copy_n(name, kNameChars - 1, desc.name);
    if (pixIOCreateLayer(image, &desc, &caps) != 0) return PIX_ERR_IO;
    if (pixIOStartWriteLayer(image) != 0) return PIX_ERR_IO;

    const int32_t width = rect.right - rect.left, height = rect.bottom - rect.top;
    const int32_t depth = LayerInt(layer, PIX_LAYER_BITS);
    // This must come before the buffers: a negative width or height would turn into a huge size,
    // and more than kMaxPlanes planes would overrun the pointer array. An empty layer ends the
    // whole export here.
    if (width <= 0 || height <= 0 || desc.planes > kMaxPlanes) return PIX_ERR_IO;
    // The engine's row holds whole pixels, the target's row one plane: at width 100, a 24-bit
    // source takes 300 bytes, and a target of 8 bits per plane takes 100 bytes in each.
    const int32_t sourceRowBytes = (depth / 8) * width;
    const int32_t targetRowBytes = (create.bits / 8) * width;
    std::vector<uint8_t> engine(static_cast<size_t>(kBand) * static_cast<size_t>(sourceRowBytes) +
                                static_cast<size_t>(Slack(caps, sourceRowBytes)));
    std::vector<uint8_t> maskRows(withMask ? static_cast<size_t>(kBand) * static_cast<size_t>(width) : 0);
    Planes planes(desc.planes, targetRowBytes, Slack(caps, targetRowBytes));
    const bool topFirst = TopFirst(caps);
    for (int32_t i = 0, written = 0; written < height; ++i) {
        int32_t top = 0, bottom = 0;
        BandOf(i, height, topFirst, &top, &bottom);
        const int32_t n = bottom - top;
        // The buffer is reused for each band and the read's result is not checked. Filling it
        // first means that pixels the read leaves alone come out as 255 and not as remains of the
        // band before.
        std::memset(engine.data(), 255, engine.size());
        pixGetLayerBits(engine.data(), layer, 0, top, width, bottom, sourceRowBytes);
        uint8_t* source[1] = {engine.data()};
        uint8_t** rows = ConvertRowsForWriter(width, n, source, depth, sourceRowBytes, planes.rows,
                                              create.colorModel, create.bits, targetRowBytes, desc.planes);
        // No missing row set ever reaches the writer.
        if (!rows) return PIX_ERR_IO;
        // The mask goes in after the conversion because it is written into the same plane buffers
        // the converter has just filled. Mask rows are one byte per pixel, so their stride is the
        // width.
        if (withMask) {
            std::memset(maskRows.data(), 255, maskRows.size());
            pixGetLayerBits(maskRows.data(), mask, 0, top, width, bottom, width);
            WriteMaskPlane(width, n, maskRows.data(), width, planes.rows, create.colorModel, targetRowBytes);
        }
        // When the converter hands back source itself, that array has a single pointer, so the
        // plane count must be 1 or WriteBand would read beyond it.
        if (!WriteBand(image, n, rows, rows == source ? 1 : desc.planes, targetRowBytes, topFirst))
            return PIX_ERR_IO;
        if (const int32_t code = AfterBand(request, written, height); code != 0) return code;
        written += n;
    }
    return 0;
}

// Same band loop as for a layer, but the merged pixels are read through a block record, and there
// is no mask. A refused band gives PIX_ERR_IO for top-first writers and PIX_ERR_WRITE for
// bottom-first ones.
int32_t WriteCompositeRows(PixIOImage* image, const CreateInfo& create, PixHandle picture,
                           const WriteInfo& caps, const ExportRequest& request) {
    if (pixIOStartWriteImage(image) != 0) return PIX_ERR_IO;
    const int32_t width = create.width, height = create.height;
    const int32_t depth = PictureInt(picture, PIX_PICTURE_BITS);
    const int32_t sourceRowBytes = (depth / 8) * width;
    const int32_t targetRowBytes = (create.bits / 8) * width;
    // Also catches depths under 8 bits, where the division by 8 gives a row size of 0.
    if (sourceRowBytes <= 0 || targetRowBytes <= 0 || create.planes < 1 || create.planes > kMaxPlanes)
        return PIX_ERR_IO;
    BlockRecord* block = pixCreateBlock(kBand * sourceRowBytes + Slack(caps, sourceRowBytes), 1, nullptr);
    if (!block) return PIX_ERR_NOBUFFER;
    // Frees the block on each return below and also when a raise leaves the loop.
    struct BlockGone {
        BlockRecord* b;
        ~BlockGone() { pixDestroyBlock(b); }
    } gone{block};
    block->bitsPerPixel = depth;
    block->stride = sourceRowBytes;
    Planes planes(create.planes, targetRowBytes, Slack(caps, targetRowBytes));
    const bool topFirst = TopFirst(caps);
    for (int32_t i = 0, written = 0; written < height; ++i) {
        int32_t top = 0, bottom = 0;
        BandOf(i, height, topFirst, &top, &bottom);
        const int32_t n = bottom - top;
        // One block serves all bands: its rectangle is moved to the band's rows before each read,
        // so the data always starts with row top of the picture.
        block->left = 0;
        block->top = top;
        block->right = width;
        block->bottom = bottom;
        std::memset(block->data, 255, static_cast<size_t>(n) * static_cast<size_t>(sourceRowBytes));
        pixGetPictureBits(block, picture, PixRect{0, top, width, bottom}, 0);
        uint8_t* source[1] = {block->data};
        uint8_t** rows = ConvertRowsForWriter(width, n, source, depth, sourceRowBytes, planes.rows,
                                              create.colorModel, create.bits, targetRowBytes, create.planes);
        if (!rows) return PIX_ERR_IO;
        if (!WriteBand(image, n, rows, rows == source ? 1 : create.planes, targetRowBytes, topFirst))
            return topFirst ? PIX_ERR_IO : PIX_ERR_WRITE;
        if (const int32_t code = AfterBand(request, written, height); code != 0) return code;
        written += n;
    }
    return 0;
}

// The picture's properties of the files' range go to the writer (the export runs on one thread).
thread_local PixIOImage* gInfoTarget = nullptr;

// The enumeration's user value has only 32 bits and cannot carry a pointer on a 64-bit platform,
// so the writer arrives through gInfoTarget, which must be set before the enumeration starts. The
// size limit protects the cast to a signed size.
int32_t AddPictureItem(PixHandle, int32_t id, const void* value, uint32_t size, uint32_t, uint32_t) {
    if (id >= 14001 && id <= 14999 && value && size > 0 && size <= INT32_MAX)
        pixIOAddImageInfo(gInfoTarget, id, value, static_cast<int32_t>(size));
    return 1;
}

int32_t ExportImage(void* context, const char16_t* fileName, PixHandle source, ExportRequest& request) {
    const FileName name(fileName);
    RangeKeeper range(request);
    PixHandle reduced = 0;
    // Preparation may produce a reduced picture, owned by this function. On failure it is
    // destroyed by hand, since the guard below does not exist yet.
    if (const int32_t code = PrepareSaveOptions(context, name.text, source, &reduced, request); code != 0) {
        if (reduced) pixDestroyPicture(reduced);
        return code;
    }
    struct ReducedGone {
        PixHandle p;
        ~ReducedGone() {
            if (p) pixDestroyPicture(p);
        }
    } reducedGone{reduced};
    // Everything from here on must use picture and not source, so that format, sizes, palette,
    // properties and layers all come from the same picture.
    const PixHandle picture = reduced ? reduced : source;
    int32_t model = 0, bits = 0;
    if (!QuerySaveFormat(context, picture, request.formatId, &model, &bits)) return PIX_ERR_IO;

    CreateInfo create{};
    create.size = sizeof(create);
    create.formatId = request.formatId;
    create.layerCount = PictureInt(picture, PIX_PICTURE_LAYER_COUNT);
    create.colorModel = model;
    create.bits = bits;
    if (const PixHandle palette = PictureInt(picture, PIX_PICTURE_PALETTE))
        create.rowPieces = CopyPalette(palette, &create.palette) ? 1 : 0;
    create.width = PictureInt(picture, PIX_PICTURE_WIDTH);
    create.height = PictureInt(picture, PIX_PICTURE_HEIGHT);
    // No layer is larger than this, and the row sizes below stay in range.
    if (create.width < 1 || create.width > PIX_MAX_SIDE || create.height < 1 || create.height > PIX_MAX_SIDE)
        return PIX_ERR_IO;
    create.planes = PlanesForModel(model, bits);
    create.options = request.saveParams;

    // The stream is opened only after the format and size checks, so a refused picture never gets
    // as far as an output. Being declared after the guards, it is also closed before the reduced
    // picture is destroyed.
    Output out(name.text);
    if (!out.stream()) return PIX_ERR_OPEN;
    WriteInfo caps{};
    if (!out.create(context, create, &caps)) return PIX_ERR_OPEN;
    gInfoTarget = out.image();
    pixEnumPictureProperties(picture, AddPictureItem, 0);
    gInfoTarget = nullptr;

    // The writer decides whether it takes layers, the composite or both. Without layers count is 0
    // and the loop is skipped, so the division by total never meets a zero.
    const bool layers = caps.flag12 != 0, composite = caps.flag16 != 0;
    const int32_t count = layers ? create.layerCount : 0;
    const int32_t total = count + (composite ? 1 : 0);
    const int32_t S = range.start, E = range.end;
    // Both ends start at S because each step begins where the previous one ended. With a range of
    // 0 to 100, two layers and a composite, the steps are 0 to 33, 33 to 66 and 66 to 100.
    request.progressStart = request.progressEnd = S;
    int32_t code = 0;
    for (int32_t k = 1; k <= count && code == 0; ++k) {
        if (k > 1 && pixIONextLayer(out.image()) != 0) {
            code = PIX_ERR_IO;
            break;
        }
        // Layer numbers start at 1. With three layers the writer gets 1, 2, 3 when flag24 is 2,
        // and 3, 2, 1 otherwise.
        const int32_t index = caps.flag24 == 2 ? k : count + 1 - k;
        request.progressStart = request.progressEnd;
        request.progressEnd = static_cast<int32_t>(S + (int64_t{E} - S) * k / total);
        const PixHandle layer = pixGetLayer(picture, index, nullptr);
        code = layer ? WriteLayerRows(out.image(), create, layer, caps, request) : PIX_ERR_IO;
    }
    if (code == 0 && composite) {
        request.progressStart = request.progressEnd;
        request.progressEnd = E;
        code = WriteCompositeRows(out.image(), create, picture, caps, request);
    }
    // The final report comes before the file is closed and put in place, so a write error can
    // still follow it.
    if (code == 0 && request.progress) request.progress(request.progressEnd, request.user);
    return out.finish(code);
}

// Writes a single layer as a plain image of one plane, keeping its depth, so source and target
// rows have the same size. The mask is not written, and the request's cancel and progress
// callbacks are not called.
int32_t ExportLayer(void* context, const char16_t* fileName, PixHandle layer, const ExportRequest& request) {
    const FileName name(fileName);
    const PixRect rect = LayerRect(layer);
    const int32_t depth = LayerInt(layer, PIX_LAYER_BITS);
    CreateInfo create{};
    create.size = sizeof(create);
    create.formatId = request.formatId;
    create.colorModel = depth == 24 ? kModelInterleaved : kModelGray;
    create.bits = depth;
    // The first call asks only for the number of entries, the second fetches them as pairs of
    // model and bits, at 2 * i and 2 * i + 1. The second result is capped at n, so a larger answer
    // cannot lead the loop past the list.
    if (depth == 48) {
        // The grey rule would give (16, 48), which no writer takes: 48-bit colour where listed.
        const int32_t n = pixIOGetSaveList(context, request.formatId, 0, nullptr);
        std::vector<int32_t> list(static_cast<size_t>(std::max(n, 0) * 2));
        const int32_t got =
            n > 0 ? std::min(pixIOGetSaveList(context, request.formatId, n, list.data()), n) : 0;
        bool listed = false;
        for (int32_t i = 0; i < got; ++i) listed |= list[2 * i] == kModelInterleaved && list[2 * i + 1] == 48;
        if (!listed) return PIX_ERR_IO;
        create.colorModel = kModelInterleaved;
    } else if (depth != 8 && depth != 16 && depth != 24) {
        return PIX_ERR_IO;
    }
    create.width = rect.right - rect.left;
    create.height = rect.bottom - rect.top;
    create.planes = 1;
    create.options = request.saveParams;
    if (create.width < 1 || create.width > PIX_MAX_SIDE || create.height < 1 || create.height > PIX_MAX_SIDE)
        return PIX_ERR_IO;

    Output out(name.text);
    if (!out.stream()) return PIX_ERR_OPEN;
    WriteInfo caps{};
    if (!out.create(context, create, &caps)) return PIX_ERR_OPEN;
    if (pixIOStartWriteImage(out.image()) != 0) return out.finish(PIX_ERR_IO);
    const int32_t rowBytes = (depth / 8) * create.width;
    BlockRecord* block = pixCreateBlock(kBand * rowBytes + Slack(caps, rowBytes), 1, nullptr);
    if (!block) return out.finish(PIX_ERR_NOBUFFER);
    struct BlockGone {
        BlockRecord* b;
        ~BlockGone() { pixDestroyBlock(b); }
    } gone{block};
    Planes planes(1, rowBytes, Slack(caps, rowBytes));
    const bool topFirst = TopFirst(caps);
    for (int32_t i = 0, written = 0; written < create.height; ++i) {
        int32_t top = 0, bottom = 0;
        BandOf(i, create.height, topFirst, &top, &bottom);
        const int32_t n = bottom - top;
        std::memset(block->data, 255, static_cast<size_t>(n) * static_cast<size_t>(rowBytes));
        pixGetLayerBits(block->data, layer, 0, top, create.width, bottom, rowBytes);
        uint8_t* source[1] = {block->data};
        uint8_t** rows = ConvertRowsForWriter(create.width, n, source, depth, rowBytes, planes.rows,
                                              create.colorModel, create.bits, rowBytes, 1);
        if (!rows) return out.finish(PIX_ERR_IO);
        if (!WriteBand(out.image(), n, rows, 1, rowBytes, topFirst))
            return out.finish(topFirst ? PIX_ERR_IO : PIX_ERR_WRITE);
        written += n;
    }
    return out.finish(0);
}

}  // namespace

extern "C" {

// The pointers are checked before the request is dereferenced. A raise during the export unwinds
// through Output without a commit and comes back as a status code.
int32_t pixExportImage(void* context, const char16_t* fileName, PixHandle picture,
                       ExportRequest* request) noexcept {
    return GuardStatus([&] {
        if (!fileName || !picture || !request) return PIX_ERR_BADARG;
        return ExportImage(context, fileName, picture, *request);
    });
}

int32_t pixExportLayer(void* context, const char16_t* fileName, PixHandle layer,
                       ExportRequest* request) noexcept {
    return GuardStatus([&] {
        if (!fileName || !layer || !request) return PIX_ERR_BADARG;
        return ExportLayer(context, fileName, layer, *request);
    });
}

// A null picture and a raise both give 0, the same answer as a format that cannot be used. Model
// and depth are not asked for, since only the yes or no matters here.
int32_t pixCheckCanSave(void* context, PixHandle picture, int32_t formatId) noexcept {
    return GuardQuiet(
        0, [&] { return picture ? QuerySaveFormat(context, picture, formatId, nullptr, nullptr) : 0; });
}

}  // extern "C"
