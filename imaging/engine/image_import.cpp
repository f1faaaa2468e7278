// Image rows into layers: bands of 32 rows converted to engine pixels, or the whole image resampled
// to the wanted size; provider answers are checked before they size anything.
#include "imaging/engine/image_import.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "imaging/engine/block.h"
#include "imaging/engine/layer.h"
#include "imaging/engine/resample.h"
#include "imaging/engine/row_convert.h"

namespace imaging::engine {

using namespace platform::pixfileio;
using platform::pixpltfm::pixHeapAlloc;
using platform::pixpltfm::pixHeapFree;
using platform::pixpltfm::pixHeapLock;
using platform::pixpltfm::pixHeapUnlock;

namespace {

// Rows asked for in one provider read, and the height of the band buffers in ReadImageToLayer.
// ReadRowsIntoBlocks uses it too, so it also sets how often cancel and progress are called.
constexpr int32_t kBand = 32;

// Tests the one PIX_IMPORT_ bit that belongs to the depth; a depth outside the four cases is
// refused whatever the flags say.
bool Allowed(int32_t flags, int32_t depth) {
    switch (depth) {
        case 8:
            return flags & PIX_IMPORT_8;
        case 16:
            return flags & PIX_IMPORT_16;
        case 24:
            return flags & PIX_IMPORT_24;
        case 48:
            return flags & PIX_IMPORT_48;
        default:
            return false;
    }
}

// Destroys the layer (with its mask) unless released.
class LayerGuard {
  public:
    // Takes over the handle. 0 is accepted and means nothing to destroy, so a layer that was not
    // made can be wrapped too.
    explicit LayerGuard(PixHandle layer) : layer_(layer) {}
    ~LayerGuard() {
        if (layer_) pixDestroyLayer(layer_);
    }
    LayerGuard(const LayerGuard&) = delete;
    LayerGuard& operator=(const LayerGuard&) = delete;
    PixHandle get() const { return layer_; }
    // Leaves 0 behind, which turns the destructor into a no-op: from here the receiver has to
    // destroy the layer.
    PixHandle release() { return std::exchange(layer_, 0); }

  private:
    PixHandle layer_;
};

int32_t SetInt(PixHandle layer, int32_t id, int32_t v) {
    return pixSetLayerProperty(layer, id, &v, sizeof(v), 0);
}

// Enumeration callback for MakeLayers: the target layer's handle travels through the integer
// `user` argument and is cast back here.
int32_t CopyLayerItem(int32_t id, int32_t size, const void* data, intptr_t user) {
    pixSetLayerProperty(static_cast<PixHandle>(user), id, data, size, 0);
    return 1;
}

// The layer (and its mask layer) of the rectangle with the description's attributes.
int32_t MakeLayers(const PixRect& r, int32_t depth, PixHandle palette, const LayerDesc& desc,
                   PixIOImage* image, bool layerProperties, PixHandle& layer, PixHandle& mask, int32_t blockW,
                   int32_t blockH) {
    // Both results are zeroed before the first return, so callers can put them in guards before
    // they look at the code.
    int32_t code = 0;
    layer = mask = 0;
    // A layer is made only for kinds with the lowest bit set, such as 1 or 3; kind 2 ends in
    // PIX_ERR_RASTER.
    const PixHandle l = (desc.kind & 1) ? pixCreateLayer(r.left, r.top, r.right, r.bottom, &code) : 0;
    if (!l) return PIX_ERR_RASTER;
    // Handed out at once, so that a mask failure further down still leaves the caller's guard a
    // handle to destroy.
    layer = l;
    if (desc.kind == 3) SetInt(l, PIX_LAYER_KIND, 2);
    // Copied before the explicit settings below, so the depth, opacity, visibility and name of
    // this import are written after whatever the file's items set.
    if (layerProperties) pixIOEnumLayerInfo(image, CopyLayerItem, static_cast<intptr_t>(l));
    if (palette) {
        // Each layer owns its palette block: a copy of the import's.
        const PixHandle own = CopyHeapBlock(palette);
        if (own) pixSetLayerProperty(l, PIX_LAYER_PALETTE, &own, sizeof(own), 0);
    }
    SetInt(l, PIX_LAYER_BITS, depth);
    // Zero keeps the layer's own block size. ReadImageScaled passes the target size, making one
    // block span the whole layer.
    if (blockW > 0) {
        SetInt(l, PIX_LAYER_BLOCK_WIDTH, blockW);
        SetInt(l, PIX_LAYER_BLOCK_HEIGHT, blockH);
    }
    SetInt(l, PIX_LAYER_OPACITY, std::clamp(desc.opacity, 0, 255));
    SetInt(l, PIX_LAYER_VISIBLE, desc.visible ? 1 : 0);
    if (desc.name[0] != 0) {
        // Zero-filled and one unit longer than the copy, so the name stays terminated even when
        // all 259 units are in use.
        char16_t name[260] = {};
        std::copy_n(desc.name, 259, name);
        pixSetLayerProperty(l, PIX_LAYER_NAME, name, sizeof(name), 0);
    }
    if (desc.hasMask) {
        const PixHandle m = pixCreateLayer(r.left, r.top, r.right, r.bottom, &code);
        if (!m) return PIX_ERR_RASTER;
        mask = m;
        SetInt(m, PIX_LAYER_BITS, 8);
        if (blockW > 0) {
            SetInt(m, PIX_LAYER_BLOCK_WIDTH, blockW);
            SetInt(m, PIX_LAYER_BLOCK_HEIGHT, blockH);
        }
    }
    return 0;
}

// The mask leaves its guard only once the layer is locked. If the lock fails, the guard still owns
// the mask and destroys it.
void AttachMask(PixHandle layer, LayerGuard& mask) {
    if (!mask.get()) return;
    ObjectLock<Layer> l(layer, 1);
    if (l) l->AttachMask(mask.release());
}

// Reads exactly `rows` rows into the planes (advancing by `stride`); false when a read gives nothing.
int32_t ReadBand(PixIOImage* image, int32_t rows, std::vector<uint8_t*>& planes, size_t stride) {
    const int32_t got = pixIOReadRows(image, rows, planes.data(), static_cast<int32_t>(stride));
    // The count is capped at the rows asked for, since callers use it to advance through buffers
    // sized for that many.
    return got <= 0 ? 0 : std::min(got, rows);
}

// Rows of full-width blocks of about this many bytes when the file's rows go straight into them.
constexpr int64_t kDirectBlockBytes = 256 * 256 * 3;

// The file's rows are engine rows: the layer gets blocks as wide as itself and the provider writes
// each band into a block's own rows (no band buffer, no copy). 0, or the code.
int32_t ReadRowsIntoBlocks(PixIOImage* image, PixHandle layer, int32_t width, int32_t height, int32_t depth,
                           const LayerDesc& desc, const ImportRequest& request) {
    const int32_t stride = Block::RowStride(width, depth);
    // Also protects the division on the next line from a zero stride.
    if (stride <= 0) return PIX_ERR_NOBUFFER;
    // A stride of 3000 gives 196608 / 3000 = 65 rows. Very wide rows still get 1 row a block, and
    // narrow ones stop at 256: a stride of 100 would otherwise give 1966.
    const int32_t blockRows = static_cast<int32_t>(std::clamp<int64_t>(kDirectBlockBytes / stride, 1, 256));
    // Set before the first insertion, so that the layer's block grid agrees with the blocks built
    // below: full width, blockRows high.
    SetInt(layer, PIX_LAYER_BLOCK_WIDTH, width);
    SetInt(layer, PIX_LAYER_BLOCK_HEIGHT, blockRows);
    // A provider may use its whole row buffer on the last row.
    const int64_t slack = std::max<int64_t>(0, int64_t{desc.rowBytes} - stride);
    const int64_t start = request.progressStart, end = request.progressEnd;
    for (int32_t top = 0; top < height; top += blockRows) {
        // The last block is shorter when height is not a multiple of blockRows: 150 rows in blocks
        // of 65 give 65, 65 and 20.
        const int32_t rows = std::min(blockRows, height - top);
        // Computed in 64 bits so that the test on the next line sees the true size before it is
        // narrowed for Block::Create. The slack is added once, after the block's last row.
        const int64_t size = int64_t{stride} * rows + slack;
        Block* b = size <= 0x7fffffff ? Block::Create(static_cast<int32_t>(size), 1) : nullptr;
        if (!b) return PIX_ERR_NOBUFFER;
        BlockRecord& r = b->record();
        r.left = 0;
        r.top = top;
        r.right = width;
        r.bottom = top + rows;
        r.stride = stride;
        int32_t code = 0;
        // A provider may return fewer rows than asked for, so the loop advances by what arrived. A
        // cancel sets the code, which ends the loop after the current band.
        for (int32_t done = 0; done < rows && code == 0;) {
            uint8_t* plane = r.data + int64_t{stride} * done;
            const int32_t want = std::min(kBand, rows - done);
            const int32_t got = pixIOReadRows(image, want, &plane, stride);
            if (got <= 0) {
                code = PIX_ERR_IO;
                break;
            }
            done += std::min(got, want);
            if (request.cancel && request.cancel(request.user) != 0) code = PIX_ERR_CANCELLED;
            // Maps the rows finished in the whole image onto the caller's range: with 0 to 100,
            // height 200, top 65 and done 32, it reports 97 * 100 / 200 = 48.
            if (request.progress)
                request.progress(static_cast<int32_t>(start + int64_t{top + done} * (end - start) / height),
                                 request.user);
        }
        // The block is not in the layer yet, so it has to be destroyed here; blocks inserted
        // earlier go with the layer through the caller's guard.
        if (code != 0) {
            b->Destroy();
            return code;
        }
        ObjectLock<Layer> l(layer, 1);
        // The insertion may hand back a block that was displaced, which then belongs to this
        // function.
        Block* old = l ? l->InsertBlock(b) : nullptr;
        if (old) old->Destroy();
        // Ownership is the test of success: it covers a layer that could not be locked as well as
        // a refused insertion, and in both cases the block is still ours to destroy.
        if (!b->owner()) {
            b->Destroy();
            return PIX_ERR_NOBUFFER;
        }
        b->Release(1);
    }
    return 0;
}

}  // namespace

// Steps through the source at sourceLength / targetLength and truncates to the nearest lower unit.
// Going from 10 to 4 the step is 2.5 and the indices are 0, 2, 5, 7; with 3 bytes a unit the
// offsets are 0, 6, 15, 21. Invalid lengths leave the arrays untouched.
void BuildScaleOffsets(int32_t sourceLength, int32_t targetLength, int32_t unitBytes, int32_t* offsets,
                       int32_t* weights) {
    if (sourceLength <= 0 || targetLength <= 0 || !offsets) return;
    const double step = double(sourceLength) / double(targetLength);
    double pos = 0.0;
    for (int32_t i = 0; i < targetLength; ++i, pos += step) {
        const auto index = static_cast<int32_t>(pos);
        if (!weights) {
            // The cap keeps the accumulated floating-point position from indexing past the last
            // source unit.
            offsets[i] = std::min(index, sourceLength - 1) * unitBytes;
        } else if (index >= sourceLength - 1) {
            offsets[i] = (sourceLength - 1) * unitBytes;
            weights[i] = 8;
        } else {
            offsets[i] = index * unitBytes;
            // The weight is the share, in eighths, of the unit at the offset; the rest belongs to
            // the next one. Position 0.25 gives 0.75 * 8 + 0.5 = 6.5, stored as 6.
            weights[i] = static_cast<int32_t>((index + 1 - pos) * 8 + 0.5);
        }
    }
}

// Offsets are in bytes, as BuildScaleOffsets makes them when given the pixel size, while the
// target is packed tightly. An unsupported pixel size copies nothing.
void CopyByOffsets(const uint8_t* source, uint8_t* target, const int32_t* offsets, int32_t count,
                   int32_t bitsPerPixel) {
    if (bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32 &&
        bitsPerPixel != 48)
        return;
    const size_t n = static_cast<size_t>(bitsPerPixel / 8);
    for (int32_t i = 0; i < count; ++i)
        std::memcpy(target + n * static_cast<size_t>(i), source + offsets[i], n);
}

// Picks a preference list from the colour model and bits, then returns its first depth that the
// request allows. A 16-bit image of model 1 with 8 and 24 allowed walks 48, 24 and gets 24. The
// result is 0 when nothing fits.
int32_t ChooseImportDepth(const ImageInfo& info, const ImportRequest& request, PixHandle* palette) {
    if (palette) *palette = 0;
    const int32_t model = info.colorModel, bits = info.bits, flags = request.depths;
    // Preference lists, best first. The closing 0 stops the search loop, so a new list must end
    // with one.
    static constexpr int32_t kColour[] = {24, 48, 8, 16, 0}, kColour16[] = {48, 24, 16, 8, 0},
                             kColour48[] = {48, 24, 0}, kIndexed[] = {24, 8, 16, 48, 0},
                             kGrey16[] = {16, 48, 8, 24, 0}, kGrey8[] = {8, 16, 24, 48, 0}, kNone[] = {0};
    const int32_t* order = kNone;
    if (model == 1 || model == 2 || model == 4) {
        if (bits == 8 || bits == 24 || bits == 32)
            order = kColour;
        else if (bits == 16)
            order = kColour16;
        else if (bits == 48)
            order = kColour48;
    } else if (model == 8) {
        // With this flag the answer is 8 without consulting the allowed depths, and it stays 8
        // when the palette block could not be made; the handle is then 0.
        if (flags & PIX_IMPORT_KEEP_PALETTE) {
            const PixHandle h = pixHeapAlloc(0, sizeof(PaletteBlock), 0);
            if (auto* p = h ? static_cast<PaletteBlock*>(pixHeapLock(0, h, 0)) : nullptr) {
                // Entries beyond the count stay zero.
                std::memset(p, 0, sizeof(PaletteBlock));
                // The count comes from the provider and sizes the copy below, so it is limited to
                // the 256 entries here as well as in CheckImageAnswers.
                p->count = std::clamp(info.palette.count, 0, 256);
                std::memcpy(p->entries, info.palette.entries,
                            sizeof(p->entries[0]) * static_cast<size_t>(p->count));
                pixHeapUnlock(0, h, 1);
                if (palette) *palette = h;
            } else if (h) {
                pixHeapFree(0, h);
            }
            return 8;
        }
        order = kIndexed;
    } else if (model == 16) {
        if (bits == 16)
            order = kGrey16;
        else if (bits == 8)
            order = kGrey8;
    }
    for (; *order; ++order)
        if (Allowed(flags, *order)) return *order;
    return 0;
}

// Runs before the readers allocate from or divide by the provider's numbers. A pass guarantees a
// non-empty rectangle, 1 to 8 planes, a known bit count and a bounded row size. The return is 0 or
// the error code.
int32_t CheckImageAnswers(const ImageInfo& info, const LayerDesc& desc, bool fileLayer) {
    const int32_t b = info.bits;
    if (desc.planes < 1 || desc.planes > 8 || (b != 8 && b != 16 && b != 24 && b != 32 && b != 48))
        return PIX_ERR_FORMAT;
    // The row converters read this many planes for the model and depth; with fewer, they would use
    // plane pointers that do not exist.
    if (desc.planes < PlanesConverted(info.colorModel, b)) return PIX_ERR_FORMAT;
    if (desc.right <= desc.left || desc.bottom <= desc.top) return PIX_ERR_FORMAT;
    // File layers are limited by their side lengths alone, subtracted in 64 bits because their
    // coordinates may be negative. Other rectangles must lie inside the picture.
    if (fileLayer) {
        // A moved layer is stored where it is, partly or wholly off the picture.
        if (int64_t{desc.right} - desc.left > PIX_MAX_SIDE || int64_t{desc.bottom} - desc.top > PIX_MAX_SIDE)
            return PIX_ERR_RASTER;
    } else if (desc.left < 0 || desc.top < 0 || desc.right > info.width || desc.bottom > info.height) {
        return PIX_ERR_FORMAT;
    }
    if (info.palette.count < 0 || info.palette.count > 256) return PIX_ERR_FORMAT;
    if (desc.hasPalette && (desc.palette.count < 0 || desc.palette.count > 256)) return PIX_ERR_FORMAT;
    // A plane row never needs more than 8 bytes a pixel and some slack: a larger answer would only make
    // the band buffers huge.
    const int64_t widest = int64_t{8} * (int64_t{desc.right} - desc.left) + 65536;
    // For a width of 100 the limit is 66336 bytes. 0 passes, and the readers then count no slack.
    if (desc.rowBytes < 0 || desc.rowBytes > widest) return PIX_ERR_FORMAT;
    return 0;
}

// Checks the answers, makes the layers, then takes one of two routes: rows read straight into
// blocks when they need no change, or bands read, converted and stored one by one. On failure it
// returns 0 with the code in *error, and the guards destroy what was made.
PixHandle ReadImageToLayer(PixIOImage* image, int32_t depth, PixHandle palette, const ImageInfo& info,
                           const LayerDesc& desc, const ImportRequest& request, bool layerProperties,
                           int32_t* error) {
    auto fail = [&](int32_t code) -> PixHandle {
        if (error) *error = code;
        return 0;
    };
    if (const int32_t c = CheckImageAnswers(info, desc, layerProperties); c != 0) return fail(c);
    // Palette indices kept at 8 bits are accepted separately from what CanConvertRows reports.
    if (!CanConvertRows(info.colorModel, info.bits, depth) && !(info.colorModel == 8 && depth == 8))
        return fail(PIX_ERR_FORMAT);
    const PixRect r{desc.left, desc.top, desc.right, desc.bottom};
    PixHandle made = 0, madeMask = 0;
    const int32_t makeCode =
        MakeLayers(r, depth, palette, desc, image, layerProperties, made, madeMask, 0, 0);
    // Wrapped before the code is checked, because MakeLayers can fail on the mask after the layer
    // exists.
    LayerGuard layer(made), mask(madeMask);
    if (makeCode != 0) return fail(makeCode);
    const int32_t width = r.right - r.left, height = r.bottom - r.top;
    // Decides between copying rows in order and flipping them; the direct route below also depends
    // on it.
    const bool topFirst = desc.rowOrder == kRowsTopFirst;
    // The direct route has a single destination pointer and fills blocks downwards, so a mask,
    // bottom-first rows or separate planes rule it out.
    if (!mask.get() && topFirst && desc.planes == 1 &&
        RowsAsTheyAre(info.colorModel, info.bits, depth, palette)) {
        if (const int32_t c = ReadRowsIntoBlocks(image, layer.get(), width, height, depth, desc, request);
            c != 0)
            return fail(c);
        return layer.release();
    }
    const size_t sourceRow = static_cast<size_t>(info.bits / 8) * static_cast<size_t>(width);
    const size_t engineRow = static_cast<size_t>(depth / 8) * static_cast<size_t>(width);
    // What the provider's row takes beyond the packed pixels. Rows are placed sourceRow apart, so
    // only the last row of a buffer needs this extra room: a rowBytes of 3072 over 3000 adds 72
    // bytes once.
    const size_t slack = desc.rowBytes > 0 && static_cast<size_t>(desc.rowBytes) > sourceRow
                             ? static_cast<size_t>(desc.rowBytes) - sourceRow
                             : 0;
    std::vector<std::vector<uint8_t>> planes(static_cast<size_t>(desc.planes));
    std::vector<uint8_t*> pointers;
    std::vector<uint8_t> converted, maskRows;
    try {
        for (auto& p : planes) {
            p.resize(kBand * sourceRow + slack);
            pointers.push_back(p.data());
        }
        converted.resize(kBand * engineRow);
        if (mask.get()) maskRows.resize(kBand * static_cast<size_t>(width));
    } catch (const std::bad_alloc&) {
        return fail(PIX_ERR_NOBUFFER);
    }
    const int64_t start = request.progressStart, end = request.progressEnd;
    for (int32_t done = 0; done < height;) {
        const int32_t got = ReadBand(image, std::min(kBand, height - done), pointers, sourceRow);
        if (got <= 0) return fail(PIX_ERR_IO);
        const uint8_t* rows =
            ConvertRowsToDepth(converted.data(), pointers.data(), depth, palette, info, desc, got);
        if (!rows) return fail(PIX_ERR_FORMAT);
        // Bottom-first bands land upside down from their last row.
        const int32_t top = topFirst ? done : height - done - got;
        // For a bottom-first image of height 100, the first 32 rows go to rows 68 to 99: the copy
        // starts at the band's last row and steps back through it with a negative stride.
        const int64_t rowBytes = topFirst ? int64_t(engineRow) : -int64_t(engineRow);
        const uint8_t* first = topFirst ? rows : rows + engineRow * static_cast<size_t>(got - 1);
        if (const int32_t c = pixSetLayerBits(first, layer.get(), 0, top, width, top + got,
                                              static_cast<int32_t>(rowBytes), -1);
            c != 0)
            return fail(c);
        // A mask layer is made for any nonzero hasMask, but its rows are taken from the image data
        // only when the value is 1.
        if (mask.get() && desc.hasMask == 1) {
            const uint8_t* m = ExtractMaskRows(maskRows.data(), pointers.data(), info, desc, got);
            if (m) {
                const auto w = static_cast<size_t>(width);
                const uint8_t* mFirst = topFirst ? m : m + w * static_cast<size_t>(got - 1);
                if (const int32_t c = pixSetLayerBits(mFirst, mask.get(), 0, top, width, top + got,
                                                      topFirst ? width : -width, -1);
                    c != 0)
                    return fail(c);
            }
        }
        done += got;
        if (request.cancel && request.cancel(request.user) != 0) return fail(PIX_ERR_CANCELLED);
        if (request.progress)
            request.progress(static_cast<int32_t>(start + int64_t{done} * (end - start) / height),
                             request.user);
    }
    // Attached after the last band; until then an error or a cancel lets the two guards destroy
    // layer and mask separately.
    AttachMask(layer.get(), mask);
    return layer.release();
}

// Chooses by size and delivery: an unchanged size goes to ReadImageToLayer, piecewise rows are
// sampled by nearest pixel, an image too large to hold is read into a full-size layer and
// resampled from that, and the rest is held in memory and resampled. Past the unchanged-size case,
// info's width and height are overwritten with the target size.
PixHandle ReadImageScaled(PixIOImage* image, int32_t depth, PixHandle palette, ImageInfo& info,
                          const LayerDesc& desc, const ImportRequest& request, int32_t* error) {
    if (error) *error = 0;
    auto fail = [&](int32_t code) -> PixHandle {
        if (error) *error = code;
        return 0;
    };
    if (const int32_t c = CheckImageAnswers(info, desc); c != 0) return fail(c);
    const int32_t W = desc.right - desc.left, H = desc.bottom - desc.top;
    int64_t tw = request.wantedWidth, th = request.wantedHeight;
    if (request.keepAspect) {
        // Shrinks one side to fit the wanted box. A 400 x 200 source wanted at 100 x 100 becomes
        // 100 x 50; wanted at 300 x 50, it becomes 100 x 50 too.
        if (th * W < tw * H)
            tw = th * W / H;
        else
            th = tw * H / W;
    }
    if (tw == W && th == H) return ReadImageToLayer(image, depth, palette, info, desc, request, false, error);
    // Rounding down can reach 0: 1000 x 10 fitted to a width of 50 gives a height of 0, raised
    // here to 1.
    tw = std::clamp<int64_t>(tw, 1, PIX_MAX_SIDE);
    th = std::clamp<int64_t>(th, 1, PIX_MAX_SIDE);
    if (!CanConvertRows(info.colorModel, info.bits, depth) && !(info.colorModel == 8 && depth == 8))
        return fail(PIX_ERR_FORMAT);
    // The source as the provider described it; info then reports the size read.
    ImageInfo original = info;
    original.width = W;
    original.height = H;
    info.width = static_cast<int32_t>(tw);
    info.height = static_cast<int32_t>(th);
    // Bytes of one engine pixel, which may differ from the source's info.bits / 8.
    const int32_t B = depth > 8 ? (depth + 7) / 8 : 1;
    const auto tw32 = static_cast<int32_t>(tw), th32 = static_cast<int32_t>(th);
    // The source rectangle moved to the origin. Together with original's width and height set to W
    // and H, it passes the bounds check again when ReadImageToLayer is called for the full-size
    // layer.
    LayerDesc one = desc;
    one.left = one.top = 0;
    one.right = W;
    one.bottom = H;
    PixHandle made = 0, madeMask = 0;
    const int32_t makeCode =
        MakeLayers(PixRect{0, 0, tw32, th32}, depth, palette, one, image, false, made, madeMask, tw32, th32);
    LayerGuard layer(made), mask(madeMask);
    if (makeCode != 0) return fail(makeCode);
    const size_t sourceRow = static_cast<size_t>(info.bits / 8) * static_cast<size_t>(W);
    const size_t slack = desc.rowBytes > 0 && static_cast<size_t>(desc.rowBytes) > sourceRow
                             ? static_cast<size_t>(desc.rowBytes) - sourceRow
                             : 0;
    const bool topFirst = desc.rowOrder == kRowsTopFirst;
    if (original.rowPieces != 0) {
        // Rows arrive in pieces of at most 32 and are never held whole: the nearest source row and
        // column of each target pixel, converted at the target size.
        // A source no layer could hold is refused as its layer would be (the pieces are its rows).
        if (W > PIX_MAX_SIDE || H > PIX_MAX_SIDE) return fail(PIX_ERR_RASTER);
        // Scaling here comes before conversion, so offsets and scaled rows use the source pixel
        // size, not B.
        const int32_t unit = info.bits / 8;
        std::vector<int32_t> columns, rowsWanted;
        std::vector<std::vector<uint8_t>> pieces(static_cast<size_t>(desc.planes)), scaled(pieces.size());
        std::vector<uint8_t*> piecePointers, scaledPointers;
        std::vector<uint8_t> converted;
        const size_t scaledRow = static_cast<size_t>(unit) * static_cast<size_t>(tw);
        try {
            columns.resize(static_cast<size_t>(tw));
            rowsWanted.resize(static_cast<size_t>(th));
            for (size_t p = 0; p < pieces.size(); ++p) {
                // Only one piece of source rows is kept per plane, whereas the scaled planes hold
                // the whole target.
                pieces[p].resize(32 * sourceRow + slack);
                scaled[p].resize(scaledRow * static_cast<size_t>(th));
                piecePointers.push_back(pieces[p].data());
                scaledPointers.push_back(scaled[p].data());
            }
            converted.resize(static_cast<size_t>(B) * static_cast<size_t>(tw) * static_cast<size_t>(th));
        } catch (const std::bad_alloc&) {
            return fail(PIX_ERR_NOBUFFER);
        }
        // Columns become byte offsets, but rows stay plain indices because their unit is 1.
        BuildScaleOffsets(W, tw32, unit, columns.data(), nullptr);
        BuildScaleOffsets(H, th32, 1, rowsWanted.data(), nullptr);
        int32_t rowsRead = 0, lastPiece = 0;
        for (int32_t j = 0; j < th32; ++j) {
            const int32_t wanted = rowsWanted[static_cast<size_t>(j)];
            // The wanted rows never decrease, so reading forward is enough: a piece serves
            // successive target rows, and pieces without a wanted row are read and overwritten.
            while (wanted >= rowsRead && rowsRead < H) {
                lastPiece = ReadBand(image, std::min(32, H - rowsRead), piecePointers, sourceRow);
                if (lastPiece <= 0) return fail(PIX_ERR_GENERIC);
                rowsRead += lastPiece;
            }
            // Position within the piece now held: with 64 rows read, a last piece of 32 and row 40
            // wanted, the piece starts at row 32 and the answer is 8.
            const int32_t at = wanted - (rowsRead - lastPiece);
            if (at < 0 || at >= lastPiece) return fail(PIX_ERR_GENERIC);
            for (size_t p = 0; p < pieces.size(); ++p)
                CopyByOffsets(pieces[p].data() + sourceRow * static_cast<size_t>(at),
                              scaled[p].data() + scaledRow * static_cast<size_t>(j), columns.data(), tw32,
                              info.bits);
        }
        LayerDesc atTarget = desc;
        atTarget.left = atTarget.top = 0;
        atTarget.right = tw32;
        atTarget.bottom = th32;
        const uint8_t* rows =
            ConvertRowsToDepth(converted.data(), scaledPointers.data(), depth, palette, info, atTarget, th32);
        if (!rows) return fail(PIX_ERR_FORMAT);
        const size_t outRow = static_cast<size_t>(B) * static_cast<size_t>(tw);
        const uint8_t* first = topFirst ? rows : rows + outRow * static_cast<size_t>(th - 1);
        const int32_t stride = topFirst ? tw32 * B : -tw32 * B;
        if (const int32_t c = pixSetLayerBits(first, layer.get(), 0, 0, tw32, th32, stride, -1); c != 0)
            return fail(c);
        if (mask.get()) {
            // The colour rows have already been passed to the layer, so their buffer is reused; at
            // one byte a pixel the mask fits, since B is at least 1.
            const uint8_t* m = ExtractMaskRows(converted.data(), scaledPointers.data(), info, atTarget, th32);
            if (m) {
                const uint8_t* mFirst =
                    topFirst ? m : m + static_cast<size_t>(tw) * static_cast<size_t>(th - 1);
                if (const int32_t c =
                        pixSetLayerBits(mFirst, mask.get(), 0, 0, tw32, th32, topFirst ? tw32 : -tw32, -1);
                    c != 0)
                    return fail(c);
            }
        }
        AttachMask(layer.get(), mask);
        return layer.release();
    }
    std::vector<uint8_t> out, outMask;
    try {
        out.resize(static_cast<size_t>(tw) * B * static_cast<size_t>(th));
        if (mask.get()) outMask.resize(static_cast<size_t>(tw * th));
    } catch (const std::bad_alloc&) {
        return fail(PIX_ERR_NOBUFFER);
    }
    const PixRect target{0, 0, tw32, th32};
    // The rows as held whole: what the provider said a row takes, or what its layout does when that is
    // more (a provider that understates its rows must not bring the whole image in).
    const int64_t heldRow =
        std::max<int64_t>({desc.rowBytes, static_cast<int64_t>(sourceRow), int64_t{B} * W});
    // Dividing the limit by H avoids forming the product heldRow * H; H is positive after
    // CheckImageAnswers.
    if (heldRow > kResampleWorkLimit / H) {
        // Too large to hold whole: a full-size layer first, then resampled from it.
        int32_t code = 0;
        LayerGuard full(ReadImageToLayer(image, depth, palette, original, one, request, false, &code));
        if (!full.get()) return fail(code ? code : PIX_ERR_IO);
        // The stride is positive for either row order, because ReadImageToLayer has already put
        // bottom-first rows upright.
        if (!ResampleLayerSmooth(out.data(), tw32 * B, target, Ratio{tw32, W}, Ratio{th32, H}, full.get()))
            return fail(PIX_ERR_GENERIC);
        if (pixSetLayerBits(out.data(), layer.get(), 0, 0, tw32, th32, tw32 * B, -1) != 0)
            return fail(PIX_ERR_GENERIC);
        AttachMask(layer.get(), mask);
        return layer.release();
    }
    std::vector<std::vector<uint8_t>> planes(static_cast<size_t>(desc.planes));
    std::vector<uint8_t*> pointers;
    std::vector<uint8_t> converted, maskRows;
    try {
        for (auto& p : planes) {
            p.resize(sourceRow * static_cast<size_t>(H) + slack);
            pointers.push_back(p.data());
        }
        converted.resize(static_cast<size_t>(B) * W * static_cast<size_t>(H));
        if (mask.get()) maskRows.resize(static_cast<size_t>(W) * H);
    } catch (const std::bad_alloc&) {
        return fail(PIX_ERR_NOBUFFER);
    }
    // The cursors move down the planes as rows arrive, while `pointers` keeps the starts that the
    // conversion needs.
    std::vector<uint8_t*> cursors = pointers;
    for (int32_t done = 0; done < H;) {
        // Asks for all the remaining rows at once and repeats if fewer come; a read that gives
        // nothing before H rows are in fails the import.
        const int32_t got = ReadBand(image, H - done, cursors, sourceRow);
        if (got <= 0) return fail(PIX_ERR_GENERIC);
        done += got;
        for (auto& c : cursors) c += sourceRow * static_cast<size_t>(got);
    }
    const uint8_t* source =
        ConvertRowsToDepth(converted.data(), pointers.data(), depth, palette, original, one, H);
    if (!source) return fail(PIX_ERR_FORMAT);
    const uint8_t* maskSource =
        mask.get() ? ExtractMaskRows(maskRows.data(), pointers.data(), original, one, H) : nullptr;
    // Smooth resampling is used once either side shrinks by more than half: 1000 to 400 is a ratio
    // of 2.5 and smooth, 1000 to 600 is about 1.67 and uses the fixed variant.
    const bool smooth = double(W) / double(tw) > 2.0 || double(H) / double(th) > 2.0;
    // Bottom-first images are flipped while resampling: the source stays in file order and the
    // output is written from its last row upwards.
    uint8_t* dst =
        topFirst ? out.data() : out.data() + static_cast<size_t>(tw) * B * static_cast<size_t>(th - 1);
    const int32_t dstStride = topFirst ? tw32 * B : -tw32 * B;
    const PixRect src{0, 0, W, H};
    int32_t ok = 0;
    if (maskSource) {
        uint8_t* dm = topFirst ? outMask.data()
                               : outMask.data() + static_cast<size_t>(tw) * static_cast<size_t>(th - 1);
        const int32_t ms = topFirst ? tw32 : -tw32;
        // Colour and mask go through the same call, so both are sampled with the same variant and
        // geometry.
        ok = smooth ? ResampleBufferSmoothMasked(dst, dstStride, dm, ms, target, source, B * W, maskSource, W,
                                                 src, B)
                    : ResampleBufferFixedMasked(dst, dstStride, dm, ms, target, source, B * W, maskSource, W,
                                                src, B);
    } else {
        ok = smooth ? ResampleBufferSmooth(dst, dstStride, target, source, B * W, src, B)
                    : ResampleBufferFixed(dst, dstStride, target, source, B * W, src, B);
    }
    if (!ok) return fail(PIX_ERR_GENERIC);
    // The output buffer is top-first by now in both cases, hence the positive stride here and for
    // the mask below.
    if (const int32_t c = pixSetLayerBits(out.data(), layer.get(), 0, 0, tw32, th32, tw32 * B, -1); c != 0)
        return fail(c);
    if (maskSource) {
        if (const int32_t c = pixSetLayerBits(outMask.data(), mask.get(), 0, 0, tw32, th32, tw32, -1); c != 0)
            return fail(c);
    }
    AttachMask(layer.get(), mask);
    return layer.release();
}

}  // namespace imaging::engine
