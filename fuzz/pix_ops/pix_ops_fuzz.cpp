// Image operations from the outside: the operation, depth, size (up to 64 x 64), block size, mask,
// sparse cells, record bytes and a cancel point all come from the input. The result must have the
// source's rectangle and depth, the source must not change, and every block is gone at the end.
#include <climits>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "imaging/engine/pixengin.h"
#include "imaging/ops/catalogue/catalogue.h"
#include "imaging/ops/catalogue/invoke.h"
#include "imaging/ops/pixtools.h"

namespace {

namespace cat = imaging::ops::catalogue;
using namespace platform::pixpltfm;

void check(bool ok, const char* what) {
    if (!ok) fuzz::Fail("pix_ops", what);
}

// Each export called through its own type (a call through another function type is undefined).
using Run = PixHandle (*)(PixHandle, const void*, ProgressRecord*, int32_t*);

// Maps a catalogue name to a call with one common signature, so RunOne can treat the exports
// alike.
struct Entry {
    std::string_view name;
    Run run;
};
// Each lambda captures nothing, so it converts to the plain function pointer Run. It casts the
// record to the type its export expects and drops the arguments the export does not take. Each
// catalogue row that is not a picture operation needs an entry here, or Find stops the run.
const Entry kEntries[] = {
    {"pxtNegative",
     [](PixHandle l, const void*, ProgressRecord* p, int32_t* o) { return pxtNegative(l, p, o); }},
    {"pxtSepia", [](PixHandle l, const void*, ProgressRecord* p, int32_t* o) { return pxtSepia(l, p, o); }},
    {"pxtThreshold", [](PixHandle l, const void* r, ProgressRecord* p,
                        int32_t* o) { return pxtThreshold(l, static_cast<const int32_t*>(r), p, o); }},
    {"pxtToneAdjustment",
     [](PixHandle l, const void* r, ProgressRecord* p, int32_t* o) {
         // The cast reads the input bytes directly as the struct. That holds only while the
         // catalogue's recordSize, from which RunOne sizes the buffer, covers the whole struct.
         return pxtToneAdjustment(l, static_cast<const ToneAdjustParams*>(r), p, o);
     }},
    // The smoothing and sharpening filters.
    {"pxtAverage", [](PixHandle l, const void* r, ProgressRecord* p,
                      int32_t* o) { return pxtAverage(l, static_cast<const int32_t*>(r), p, o); }},
    {"pxtBlur", [](PixHandle l, const void* r, ProgressRecord* p,
                   int32_t* o) { return pxtBlur(l, static_cast<const int32_t*>(r), p, o); }},
    {"pxtGaussianBlur", [](PixHandle l, const void* r, ProgressRecord* p,
                           int32_t* o) { return pxtGaussianBlur(l, static_cast<const int32_t*>(r), p, o); }},
    {"pxtMedian", [](PixHandle l, const void* r, ProgressRecord* p,
                     int32_t* o) { return pxtMedian(l, static_cast<const int32_t*>(r), p, o); }},
    {"pxtMosaic", [](PixHandle l, const void* r, ProgressRecord* p,
                     int32_t* o) { return pxtMosaic(l, static_cast<const int32_t*>(r), p, o); }},
    {"pxtCustomFilters",
     [](PixHandle l, const void* r, ProgressRecord* p, int32_t* o) {
         return pxtCustomFilters(l, static_cast<const int32_t*>(r), p, o);
     }},
    {"pxtDespeckle",
     [](PixHandle l, const void*, ProgressRecord* p, int32_t* o) { return pxtDespeckle(l, p, o); }},
    {"pxtDirSharpen", [](PixHandle l, const void* r, ProgressRecord* p,
                         int32_t* o) { return pxtDirSharpen(l, static_cast<const int32_t*>(r), p, o); }},
    {"pxtSharpen", [](PixHandle l, const void* r, ProgressRecord* p,
                      int32_t* o) { return pxtSharpen(l, static_cast<const int32_t*>(r), p, o); }},
    {"pxtFeather", [](PixHandle l, const void* r, ProgressRecord* p,
                      int32_t* o) { return pxtFeather(l, static_cast<const int32_t*>(r), p, o); }},
    {"pxtSoftEdge", [](PixHandle l, const void* r, ProgressRecord* p,
                       int32_t* o) { return pxtSoftEdge(l, static_cast<const int32_t*>(r), p, o); }},
    {"pxtCreateShadow",
     [](PixHandle l, const void* r, ProgressRecord* p, int32_t* o) {
         return pxtCreateShadow(l, static_cast<const CreateShadowRecord*>(r), p, o);
     }},
    {"pxtAddShadow", [](PixHandle l, const void* r, ProgressRecord* p,
                        int32_t* o) { return pxtAddShadow(l, static_cast<const ShadowRecord*>(r), p, o); }},
    // Selections (a pair is the layer with itself), edges and contours, rank filters, smoothing.
    {"pxtSelectOperation",
     [](PixHandle l, const void* r, ProgressRecord*, int32_t*) {
         // The mode is copied out of the first four bytes, and a null record means mode 0. Both
         // selections are the same layer, so the result may be that layer itself, a case RunOne
         // treats separately.
         int32_t mode = 0;
         if (r) std::memcpy(&mode, r, 4);
         return pxtSelectOperation(l, l, mode);
     }},
    {"pxtSelectBounding",
     [](PixHandle l, const void*, ProgressRecord*, int32_t*) { return pxtSelectBounding(l); }},
    {"pxtSelectBorder", [](PixHandle l, const void* r, ProgressRecord* p,
                           int32_t* o) { return pxtSelectBorder(l, static_cast<const int32_t*>(r), p, o); }},
    {"pxtSelectExpand", [](PixHandle l, const void* r, ProgressRecord* p,
                           int32_t* o) { return pxtSelectExpand(l, static_cast<const int32_t*>(r), p, o); }},
    {"pxtSelectSmooth", [](PixHandle l, const void* r, ProgressRecord* p,
                           int32_t* o) { return pxtSelectSmooth(l, static_cast<const int32_t*>(r), p, o); }},
    {"pxtRemoveHoles",
     [](PixHandle l, const void* r, ProgressRecord*, int32_t* o) { return pxtRemoveHoles(l, r, o); }},
    {"pxtContourDrawing",
     [](PixHandle l, const void* r, ProgressRecord* p, int32_t* o) {
         return pxtContourDrawing(l, static_cast<const ContourDrawingParams*>(r), p, o);
     }},
    {"pxtFindContour",
     [](PixHandle l, const void* r, ProgressRecord* p, int32_t* o) {
         return pxtFindContour(l, static_cast<const FindContourParams*>(r), p, o);
     }},
    {"pxtDarkMarker", [](PixHandle l, const void* r, ProgressRecord* p,
                         int32_t* o) { return pxtDarkMarker(l, static_cast<const int32_t*>(r), p, o); }},
    {"pxtScratchRemoval",
     [](PixHandle l, const void* r, ProgressRecord* p, int32_t* o) {
         return pxtScratchRemoval(l, static_cast<const ScratchRemovalParams*>(r), p, o);
     }},
    {"pxtSmartBlue",
     [](PixHandle l, const void* r, ProgressRecord* p,
        int32_t* o) { return pxtSmartBlue(l, static_cast<const SmartBlueParams*>(r), p, o); }},
    // ---- Tone, colour, fill and depth conversion ----
    {"pxtAutoLevel",
     [](PixHandle l, const void*, ProgressRecord* p, int32_t* o) { return pxtAutoLevel(l, p, o); }},
    {"pxtAutoContrast",
     [](PixHandle l, const void*, ProgressRecord* p, int32_t* o) { return pxtAutoContrast(l, p, o); }},
    {"pxtEqualization",
     [](PixHandle l, const void*, ProgressRecord* p, int32_t* o) { return pxtEqualization(l, p, o); }},
    {"pxtAutoColor",
     [](PixHandle l, const void*, ProgressRecord* p, int32_t* o) { return pxtAutoColor(l, p, o); }},
    {"pxtBriAndCont",
     [](PixHandle l, const void* r, ProgressRecord* p, int32_t* o) {
         return pxtBriAndCont(l, static_cast<const BriAndContParams*>(r), p, o);
     }},
    {"pxtColorBalance",
     [](PixHandle l, const void* r, ProgressRecord* p, int32_t* o) {
         return pxtColorBalance(l, static_cast<const ColorBalanceParams*>(r), p, o);
     }},
    {"pxtColorReduction",
     [](PixHandle l, const void* r, ProgressRecord* p, int32_t* o) {
         return pxtColorReduction(l, static_cast<const ColorReductionParams*>(r), p, o);
     }},
    {"pxtColorTone",
     [](PixHandle l, const void* r, ProgressRecord* p, int32_t* o) {
         return pxtColorTone(l, static_cast<const ColorToneParams*>(r), p, o);
     }},
    {"pxtHueAndSaturation",
     [](PixHandle l, const void* r, ProgressRecord* p, int32_t* o) {
         return pxtHueAndSaturation(l, static_cast<const HueSaturationParams*>(r), p, o);
     }},
    {"pxtFireLight",
     [](PixHandle l, const void*, ProgressRecord* p, int32_t* o) { return pxtFireLight(l, p, o); }},
    {"pxtFillColor", [](PixHandle l, const void* r, ProgressRecord* p,
                        int32_t* o) { return pxtFillColor(l, static_cast<const FillRecord*>(r), p, o); }},
    {"pxtConvertLayer",
     [](PixHandle l, const void* r, ProgressRecord* p, int32_t* o) {
         // The export takes the target depth as a plain number, so it is copied from the start of
         // the record; without a record it is 0.
         int32_t target = 0;
         if (r) std::memcpy(&target, r, 4);
         return pxtConvertLayer(l, target, p, o);
     }},
    {"pxtConvertLayer24ToGray",
     [](PixHandle l, const void*, ProgressRecord*, int32_t* o) { return pxtConvertLayer24ToGray(l, o); }},
    // ---- Artistic effects ----
    {"pxt3DGrid", [](PixHandle l, const void* r, ProgressRecord* p,
                     int32_t* o) { return pxt3DGrid(l, static_cast<const GridParams*>(r), p, o); }},
    {"pxtImpressionistic",
     [](PixHandle l, const void* r, ProgressRecord* p, int32_t* o) {
         return pxtImpressionistic(l, static_cast<const int32_t*>(r), p, o);
     }},
    {"pxtLightMarker", [](PixHandle l, const void* r, ProgressRecord* p,
                          int32_t* o) { return pxtLightMarker(l, static_cast<const int32_t*>(r), p, o); }},
    {"pxtPointillism", [](PixHandle l, const void* r, ProgressRecord* p,
                          int32_t* o) { return pxtPointillism(l, static_cast<const int32_t*>(r), p, o); }},
    {"pxtPastel", [](PixHandle l, const void* r, ProgressRecord* p,
                     int32_t* o) { return pxtPastel(l, static_cast<const int32_t*>(r), p, o); }},
    {"pxtCrossHatch", [](PixHandle l, const void* r, ProgressRecord* p,
                         int32_t* o) { return pxtCrossHatch(l, static_cast<const int32_t*>(r), p, o); }},
    {"pxtCharcoal", [](PixHandle l, const void* r, ProgressRecord* p,
                       int32_t* o) { return pxtCharcoal(l, static_cast<const CharcoalParams*>(r), p, o); }},
    {"pxtStainedGlass", [](PixHandle l, const void* r, ProgressRecord* p,
                           int32_t* o) { return pxtStainedGlass(l, static_cast<const int32_t*>(r), p, o); }},
    {"pxtOilPainting", [](PixHandle l, const void* r, ProgressRecord* p,
                          int32_t* o) { return pxtOilPainting(l, static_cast<const int32_t*>(r), p, o); }},
    {"pxtRipple", [](PixHandle l, const void* r, ProgressRecord* p,
                     int32_t* o) { return pxtRipple(l, static_cast<const int32_t*>(r), p, o); }},
    {"pxtTwist", [](PixHandle l, const void* r, ProgressRecord* p,
                    int32_t* o) { return pxtTwist(l, static_cast<const TwistParams*>(r), p, o); }},
    {"pxtWaterColor", [](PixHandle l, const void* r, ProgressRecord* p,
                         int32_t* o) { return pxtWaterColor(l, static_cast<const WaterColorParams*>(r), p, o); }},
    {"pxtWetBrush", [](PixHandle l, const void* r, ProgressRecord* p,
                       int32_t* o) { return pxtWetBrush(l, static_cast<const WetBrushParams*>(r), p, o); }},
    {"pxtRotateLayerEx",
     [](PixHandle l, const void* r, ProgressRecord* p, int32_t* o) {
         // Called through the catalogue's Invoke with the row and the export's address instead of
         // directly. The result of FindOp is dereferenced at once, so the name has to remain a
         // catalogue row.
         return cat::Invoke(*cat::FindOp("pxtRotateLayerEx"), reinterpret_cast<void*>(&pxtRotateLayerEx), l, 0, r,
                            p, o);
     }},
    {"pxtCreateRotateLayer",
     [](PixHandle l, const void* r, ProgressRecord*, int32_t*) {
         // A null record is answered with 0 here and the export is not called. The const is cast
         // away because the export takes a writable record; that is allowed since RunOne passes
         // its own non-const buffer.
         return r ? pxtCreateRotateLayer(l, static_cast<RotateExRecord*>(const_cast<void*>(r))) : 0;
     }},
    {"pxtTransform",
     [](PixHandle l, const void* r, ProgressRecord* p, int32_t* o) {
         return cat::Invoke(*cat::FindOp("pxtTransform"), reinterpret_cast<void*>(&pxtTransform), l, 0, r, p, o);
     }},
    {"pxtTransformEx",
     [](PixHandle l, const void* r, ProgressRecord* p, int32_t* o) {
         return cat::Invoke(*cat::FindOp("pxtTransformEx"), reinterpret_cast<void*>(&pxtTransformEx), l, 0, r, p,
                            o);
     }},
    {"pxtCropLayer", [](PixHandle l, const void*, ProgressRecord*, int32_t* o) { return pxtCropLayer(l, 0, o); }},
    {"pxtRotateLayer",
     [](PixHandle l, const void* r, ProgressRecord* p, int32_t* o) {
         // The export may write to its record, and the buffer behind this pointer is RunOne's own
         // vector, so casting the const away is well defined.
         return pxtRotateLayer(l, static_cast<RotateRecord*>(const_cast<void*>(r)), p, o);
     }},
    {"pxtResize", [](PixHandle l, const void* r, ProgressRecord* p,
                     int32_t* o) { return pxtResize(l, static_cast<const ResizeRecord*>(r), p, o); }},
    {"pxtCropResizeLayer",
     [](PixHandle l, const void* r, ProgressRecord* p, int32_t* o) {
         return pxtCropResizeLayer(l, static_cast<const CropResizeRecord*>(r), p, o);
     }},
    {"pxtCropResizeLayerEx",
     [](PixHandle l, const void* r, ProgressRecord* p, int32_t* o) {
         return pxtCropResizeLayerEx(l, static_cast<const CropResizeRecord*>(r), p, o);
     }},
    {"pxtFlipLayer", [](PixHandle l, const void* r, ProgressRecord* p,
                        int32_t* o) { return pxtFlipLayer(l, static_cast<const FlipRecord*>(r), p, o); }},
};

// There is no return after the failure report, so fuzz::Fail must not come back. The check catches
// a row added to the catalogue but not to kEntries.
Run Find(std::string_view name) {
    for (const Entry& e : kEntries)
        if (e.name == name) return e.run;
    fuzz::Fail("pix_ops", "a catalogue row without an entry here");
}

// A negative `after` means no cancel, and `calls` then stays 0 because the count is not reached. A
// positive `calls` says that an operation asked at least once, not that it was told to stop.
struct Cancel {
    int32_t after;
    int32_t calls = 0;
};
int32_t OnCancel(intptr_t user) {
    auto* c = reinterpret_cast<Cancel*>(user);
    // Lets `after` calls pass and answers 1 from then on. With after = 2 the first two calls give
    // 0, and the third finds calls = 2 and gives 1.
    return c->after >= 0 && c->calls++ >= c->after ? 1 : 0;
}
void OnProgress(int32_t, intptr_t) {}

// The buffer starts zeroed and holds w * h pixels of B bytes without padding, so two reads of an
// unchanged layer compare equal byte for byte.
std::vector<uint8_t> AllPixels(PixHandle l, int32_t w, int32_t h, int32_t B) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * B);
    pixGetLayerBits(px.data(), l, 0, 0, w, h, w * B);
    return px;
}

// A picture of two small layers through a picture row, then the rectangle helpers and the view's pan
// and zoom on the same bytes: no hang, no sanitizer report, every block gone.
void RunPicture(fuzz::Bytes& in, const cat::Op& op) {
    PixHandle picture = pixCreatePicture(nullptr);
    check(picture != 0, "picture");
    // Both layers share one depth, 8 or 24 bits.
    const int32_t bits = (in.u8() & 1) ? 24 : 8;
    for (int32_t i = 0; i < 2; ++i) {
        // Offsets of 0..15 and sides of 1..40 let the two layers overlap, differ in size or leave
        // a gap at the picture's edge.
        const int32_t x = in.u8() % 16, y = in.u8() % 16, w = 1 + in.u8() % 40, h = 1 + in.u8() % 40;
        PixHandle l = pixCreateLayer(x, y, x + w, y + h, nullptr);
        check(l != 0, "layer");
        pixSetLayerProperty(l, PIX_LAYER_BITS, &bits, 4, 0);
        std::vector<uint8_t> px(static_cast<size_t>(w) * h * (bits / 8));
        // At most 64 bytes come from the input; the rest of the pixels stay zero.
        in.take(px.data(), std::min<size_t>(px.size(), 64));
        pixSetLayerBits(px.data(), l, 0, 0, w, h, w * (bits / 8), -1);
        check(pixInsertLayer(picture, l, 0) > 0, "insert");
    }
    // Remembered before the operation, since afterwards this is the only way to tell a replaced
    // layer from one that stayed.
    PixHandle taken[2] = {pixGetLayer(picture, 1, nullptr), pixGetLayer(picture, 2, nullptr)};
    // Aligned to 8 because it is read as a record struct below. The row's recordSize must not
    // exceed these 32 bytes.
    alignas(8) uint8_t record[32] = {};
    in.take(record, op.recordSize);
    Cancel cancel{(in.u8() & 1) ? static_cast<int32_t>(in.u8() % 8) : -1};
    // The start and end of the progress range are any two integers, reversed or negative ones
    // included.
    ProgressRecord progress{in.i32(), in.i32(), reinterpret_cast<intptr_t>(&cancel), OnProgress, OnCancel};
    int32_t out = 0;
    // Every picture row other than pxtRotatePicture is run as a flip, so a new row of this shape
    // needs its own branch here.
    const int32_t done =
        op.name == "pxtRotatePicture"
            ? pxtRotatePicture(picture, reinterpret_cast<RotateRecord*>(record), &progress, &out)
            : pxtFlipPicture(picture, reinterpret_cast<const FlipRecord*>(record), &progress, &out);
    // The layers taken out are the caller's, also when a later layer failed.
    check(done == 0 || done == 1, "picture result");
    // A remembered layer that is at neither index any more was taken out and is destroyed here;
    // the others go with the picture. If the operation replaced the first layer and then stopped,
    // only taken[0] is destroyed, and taken[1] is still found at index 2.
    for (PixHandle l : taken)
        if (l != pixGetLayer(picture, 1, nullptr) && l != pixGetLayer(picture, 2, nullptr))
            pixDestroyLayer(l);
    pixDestroyPicture(picture);
    double m[9];
    for (double& v : m) {
        // The doubles are built from raw bits, so NaN, infinities and extreme exponents reach the
        // helpers, which ordinary number picks would rarely give.
        uint64_t raw = (static_cast<uint64_t>(in.u32()) << 32) | in.u32();
        std::memcpy(&v, &raw, sizeof(v));
    }
    TransformRecord t{};
    std::memcpy(t.matrix, m, sizeof(m));
    const PixRect r{in.i32(), in.i32(), in.i32(), in.i32()};
    PixRect o{};
    // The results of the rectangle helpers are not compared with anything. The calls only have to
    // return for any matrix, and for rectangles whose edges may be reversed.
    pxtTransformRect(&o, &r, &t);
    pxtUntransformRect(&o, &r, &t);
    RotateExRecord turn{m[0], m[1], m[2]};
    pxtRotateRect(&o, &r, &turn);
    // The scale pairs are any integers, so zero and negative values reach the call as well.
    const int32_t rx[2] = {in.i32(), in.i32()}, ry[2] = {in.i32(), in.i32()};
    pxtCalcResizeRect(&o, &r, rx, ry);
    // A view of a picture of any size: a zoom about an anchor, then a drag of a few moves, always let go.
    const PixHandle shown = pixCreatePicture(nullptr);
    const PixHandle view = pixCreateView(0, nullptr);
    check(shown && view, "view");
    const int32_t size[2] = {in.i32(), in.i32()};
    // The size is not limited and the result is not checked: the view code below must cope with
    // whatever the picture then reports.
    pixSetPictureProperty(shown, PIX_PICTURE_WIDTH, &size[0], 4, 0);
    pixSetPictureProperty(shown, PIX_PICTURE_HEIGHT, &size[1], 4, 0);
    pixSetViewProperty(view, PIX_VIEW_PICTURE, &shown, sizeof(shown), 0);
    const PixRect device{in.i32(), in.i32(), in.i32(), in.i32()};
    pixSetViewProperty(view, PIX_VIEW_DEVICE_RECT, &device, sizeof(device), 0);
    const int32_t origin[2] = {in.i32(), in.i32()};
    pixSetViewProperty(view, PIX_VIEW_ORIGIN, origin, sizeof(origin), 0);
    const int32_t zoom[2] = {in.i32(), in.i32()}, anchor[2] = {in.i32(), in.i32()};
    // Half of the calls pass no anchor, so both ways of choosing the fixed point are run.
    pxtZoomView(view, zoom, (in.u8() & 1) ? anchor : nullptr);
    pxtPanProc(view, 0x201, 0, in.u32());
    for (int32_t i = 0, n = in.u8() % 4; i < n; ++i) pxtPanProc(view, 0x200, in.u32(), in.u32());
    // This call stands outside the loop and has no condition, so a drag without any move (n = 0)
    // is closed as well.
    pxtPanProc(view, 0x202, 0, in.u32());
    // The view refers to the picture, so it is destroyed first.
    pixDestroyView(view);
    pixDestroyPicture(shown);
}

// Builds one layer and one record from the input, narrows the fields that would make results too
// large, runs the operation once and judges the handle, the out-code and the source against what
// the catalogue row promises. The order in which bytes are read is part of the input format:
// moving a read changes what saved inputs do.
void RunOne(fuzz::Bytes& in) {
    const cat::Op& op = cat::kOps[in.u8() % std::size(cat::kOps)];
    // Picture rows have no single source layer, so they leave before any of the setup below.
    if (op.shape == cat::Shape::Picture) return RunPicture(in, op);
    static constexpr int32_t kBits[] = {8, 16, 24, 48};
    const int32_t bits = kBits[in.u8() % 4];
    const int32_t w = 1 + in.u8() % 64, h = 1 + in.u8() % 64;
    // Blocks are square with sides of 1..80, so a layer of up to 64 x 64 may consist of many
    // blocks or fit into one.
    const int32_t tile = 1 + in.u8() % 80;
    // Bit 1 makes the layer sparse, 2 adds a mask, 4 arms the cancel, 8 passes the progress
    // record, 16 passes a null record (or crops the layer by itself), and 32 makes a selection.
    const uint8_t flags = in.u8();
    PixHandle layer = pixCreateLayer(0, 0, w, h, nullptr);
    check(layer != 0, "layer");
    // Depth and block size go in before the pixels, so the writes below land in the layout under
    // test.
    pixSetLayerProperty(layer, PIX_LAYER_BITS, &bits, 4, 0);
    pixSetLayerProperty(layer, PIX_LAYER_BLOCK_WIDTH, &tile, 4, 0);
    pixSetLayerProperty(layer, PIX_LAYER_BLOCK_HEIGHT, &tile, 4, 0);
    const int32_t B = bits / 8;
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * B);
    in.take(px.data(), std::min<size_t>(px.size(), 512));
    // Past the first 512 bytes the input repeats with the index added, so the blocks differ from
    // each other. With px[1] = 10, px[513] is (10 + 513) mod 256 = 11.
    for (size_t i = 512; i < px.size(); ++i) px[i] = static_cast<uint8_t>(px[i % 512] + i);
    if (flags & 1) {
        // Sparse: only the rows from a point down.
        const int32_t top = in.u8() % h;
        // The source pointer moves down by the same number of rows, so each layer row gets the
        // pixel row of the same number, as in the full write.
        pixSetLayerBits(px.data() + static_cast<size_t>(top) * w * B, layer, 0, top, w, h, w * B, -1);
    } else {
        pixSetLayerBits(px.data(), layer, 0, 0, w, h, w * B, -1);
    }
    if (flags & 2) {
        PixHandle m = pixCreateLayer(0, 0, w, h, nullptr);
        const int32_t eight = 8;
        pixSetLayerProperty(m, PIX_LAYER_BITS, &eight, 4, 0);
        // Only the first eight pixels at most of the mask's top row are written, so the rest of
        // the mask is left without data and the operations meet a sparse mask.
        pixSetLayerBits(px.data(), m, 0, 0, std::min(w, 8), 1, w * B, -1);
        // Once attached, the mask belongs to the layer and goes with it; a refused mask is still
        // ours.
        if (pixLayerAttachMask(layer, m) != 0) pixDestroyLayer(m);
    }
    // At least four bytes even for rows without a record, because the depth check at the end
    // copies an int from its start.
    std::vector<uint8_t> record(static_cast<size_t>(std::max(op.recordSize, 4)));
    in.take(record.data(), record.size());
    if (const cat::Field* f = cat::FindField(op, "softness"); f && (op.traits & cat::kReframes)) {
        // A wide softness makes a mask of up to 29999² pixels: kept small here.
        int32_t v;
        std::memcpy(&v, &record[f->offset], 4);
        // The remainder keeps its sign, so the softness ends up in -39..39 and negative values are
        // still tried.
        v %= 40;
        std::memcpy(&record[f->offset], &v, 4);
    }
    // Scales and crops: results of a few hundred pixels a side at most.
    if (op.name == "pxtResize" || op.name == "pxtCropResizeLayer" || op.name == "pxtCropResizeLayerEx") {
        for (int32_t i = 0; i < op.fieldCount; ++i) {
            const cat::Field& f = op.fields[i];
            int32_t v;
            std::memcpy(&v, &record[f.offset], 4);
            // xn and yn end up in -8..8. The denominators do too, unless bit 30 is set, when the
            // raw value is kept. The remaining fields except the method are cut to -699..699. The
            // largest scale left is 8 / 1, which takes 64 pixels to 512.
            if (f.name == "xn" || f.name == "yn")
                v = v % 9;  // 0 and below refused
            else if (f.name == "xd" || f.name == "yd")
                v = (v & 0x40000000) ? v : v % 9;
            else if (f.name != "method")
                v = v % 700;
            std::memcpy(&record[f.offset], &v, 4);
        }
    }
    // The turn: whole degrees and a destination of a few hundred pixels a side; the empty layer's
    // record is taken as raw doubles (NaN, infinities, any angle), the centre kept near the layer.
    if (op.name == "pxtRotateLayerEx") {
        cat::TurnRecord t{};
        std::memcpy(&t, record.data(), sizeof(t));
        t.left %= 300, t.top %= 300;
        // The right and bottom bytes are used as signed extents from the reduced corner, so the
        // destination may be reversed or empty. Left 310 and right 650 become 10 and 10 + 50 = 60.
        t.right = t.left + t.right % 300, t.bottom = t.top + t.bottom % 300;
        std::memcpy(record.data(), &t, sizeof(t));
    }
    if (op.shape == cat::Shape::Matrix) {
        // Scales of at most 8 (results of a few hundred pixels), any shear, sign and offset.
        cat::MatrixRecord m{};
        std::memcpy(&m, record.data(), sizeof(m));
        // The four factors keep their sign and stay within 8191 either way; the offsets and the
        // rectangle below stay within 1048575.
        for (int32_t* v : {&m.m00, &m.m01, &m.m10, &m.m11}) *v %= 8192;
        for (int32_t* v : {&m.m20, &m.m21, &m.left, &m.top, &m.right, &m.bottom}) *v %= 1 << 20;
        std::memcpy(record.data(), &m, sizeof(m));
    }
    if (op.name == "pxtCreateRotateLayer") {
        // d[0] is left as it came. Only finite values of the other two are reduced, 5000 to 904
        // for example, so NaN and infinities still reach the export.
        double d[3];
        std::memcpy(d, record.data(), sizeof(d));
        for (int i = 1; i < 3; ++i)  // the centre; any angle
            if (std::isfinite(d[i]) && std::fabs(d[i]) > 4096) d[i] = std::fmod(d[i], 4096.0);
        std::memcpy(record.data(), d, sizeof(d));
    }
    // Open fields (grown selections): one beyond either end, or a size that cannot be made; a large
    // square that can be made is the sweep's and the tests' business.
    const bool scaled = op.name == "pxtCropResizeLayer" || op.name == "pxtCropResizeLayerEx";
    // The crop-and-resize rows are skipped because their fields were already narrowed above, and
    // this loop would overwrite them.
    for (int32_t i = 0; i < op.fieldCount && !scaled; ++i) {
        const cat::Field& f = op.fields[i];
        if (f.bound != cat::Bound::Open) continue;
        uint32_t raw;
        std::memcpy(&raw, &record[f.offset], 4);
        // With the top bit set the field gets INT32_MAX. Otherwise it lands in min - 1 .. max + 1:
        // for min 1 and max 10 the remainder is taken by 12, which gives 0..11 and so one refused
        // value at either end.
        const int32_t v =
            (raw & 0x80000000u)
                ? INT32_MAX
                : f.min - 1 + static_cast<int32_t>(raw % static_cast<uint32_t>(f.max - f.min + 3));
        std::memcpy(&record[f.offset], &v, 4);
    }
    // A record that carries a layer handle gets none or a real 8-bit selection, never raw bytes.
    PixHandle fillSelection = 0;
    if (op.name == "pxtFillColor" || op.name == "pxtCropLayer") {
        if (flags & 32) {
            // Sides up to 64 with an offset of up to 7 let the selection be smaller than the layer
            // or stick out beyond it.
            const int32_t sw = 1 + in.u8() % 64, sh = 1 + in.u8() % 64, eight = 8;
            const int32_t sx = in.u8() % 8, sy = in.u8() % 8;
            fillSelection = pixCreateLayer(sx, sy, sx + sw, sy + sh, nullptr);
            check(fillSelection != 0, "selection");
            pixSetLayerProperty(fillSelection, PIX_LAYER_BITS, &eight, 4, 0);
            // Just one row is written, and no more pixels than a row of px provides.
            pixSetLayerBits(px.data(), fillSelection, 0, 0, std::min(sw, w), 1, w * B, -1);
        }
        // Written even when there is no selection: the 0 replaces input bytes that the operation
        // would otherwise take for a handle. The crop gets its selection as an argument instead.
        if (op.name == "pxtFillColor") std::memcpy(&record[4], &fillSelection, 4);
    }
    Cancel cancel{(flags & 4) ? static_cast<int32_t>(in.u8() % 8) : -1};
    ProgressRecord progress{in.i32(), in.i32(), reinterpret_cast<intptr_t>(&cancel), OnProgress, OnCancel};
    // Without flag 8 the operation gets no progress record, so it cannot ask for a cancel, and
    // cancel.calls stays 0 for the checks below.
    ProgressRecord* p = (flags & 8) ? &progress : nullptr;
    // Taken after the layer is complete and before the call; the comparison at the end relies on
    // nothing else writing to the layer in between.
    const auto before = AllPixels(layer, w, h, B);
    // A starting value that shows whether the operation wrote its out-code at all.
    constexpr int32_t kSentinel = 0x5eed;
    int32_t out = kSentinel;
    // A null record is tried only for the shape that takes one.
    const bool nullRecord = op.shape == cat::Shape::WithRecord && (flags & 16);
    PixHandle made = Find(op.name)(layer, nullRecord ? nullptr : record.data(), p, &out);
    if (op.name == "pxtCropLayer" && (fillSelection || (flags & 16))) {
        // A selection, or the layer itself as one (refused unless it is 8 bits).
        if (made) pixDestroyLayer(made);
        // The table entry crops without a selection, so the crop is run again here. The first
        // result is destroyed and the cell reset so that the checks below judge the second call
        // alone.
        out = kSentinel;
        made = pxtCropLayer(layer, fillSelection ? fillSelection : layer, &out);
    }
    const bool selection = (op.traits & cat::kSelection) != 0;
    // The exports of these two shapes get no out cell, so the sentinel would remain there and must
    // not be judged.
    const bool hasOut = op.shape != cat::Shape::SelectionPair && op.shape != cat::Shape::SelectionOnly;
    if (made == layer) {
        // Only a selection pair may return its source. The handle is not destroyed in this branch,
        // because the layer is destroyed once at the end.
        check(op.shape == cat::Shape::SelectionPair, "the source given back");
        made = 0;  // mode 0: the second selection itself
    } else if (made && selection) {
        int32_t madeBits = 0;
        pixGetLayerProperty(made, PIX_LAYER_BITS, &madeBits, 4, nullptr);
        // Selection operations must refuse a source of any other depth, so getting a layer back
        // proves that the source had 8 bits.
        check(bits == 8 && madeBits == 8, "a selection result of 8 bits");
        check(!hasOut || out == 0, "out-code with a layer");
        // Reads a single pixel, since a selection result may have another size than the source.
        AllPixels(made, 1, 1, 1);
        pixDestroyLayer(made);
    } else if (made) {
        PixRect r{};
        int32_t madeBits = 0;
        pixGetLayerProperty(made, PIX_LAYER_RECT, &r, sizeof(r), nullptr);
        pixGetLayerProperty(made, PIX_LAYER_BITS, &madeBits, 4, nullptr);
        // Unless the row is marked as reframing, the result must cover exactly the source's
        // rectangle.
        check((op.traits & cat::kReframes) || (r.left == 0 && r.top == 0 && r.right == w && r.bottom == h),
              "result rectangle");
        int32_t value = 0;
        std::memcpy(&value, record.data(), 4);
        // The first int of the record is passed along because the result depth can depend on it:
        // for pxtConvertLayer it is the target depth.
        check(madeBits == cat::ResultBits(op, bits, value), "result depth");
        // Some operations hand over the layer even when cancelled. Then the cancel code next to a
        // layer is accepted, provided that the cancel callback was called at all.
        const bool keptAfterCancel =
            (op.traits & cat::kCancelKeepsLayer) && cancel.calls > 0 && out == op.out.cancel;
        // Success means 0 in the cell, or an untouched sentinel for rows that do not write it on
        // success.
        check(keptAfterCancel || out == (op.out.success == cat::kUntouched ? kSentinel : 0),
              "out-code with a layer");
        AllPixels(made, w, h, B);
        pixDestroyLayer(made);
    } else if (hasOut && !(op.traits & cat::kSmallGivesNone) && op.shape != cat::Shape::Unused) {
        // Band filters give 0 for a cancelled run; the unwritten codes leave the cell as it was.
        const bool quietCancel = cancel.calls > 0 && op.out.cancel == 0;
        // A row whose cancel or depth code counts as unwritten may fail and leave the sentinel in
        // place.
        const bool mayLeave = op.out.cancel == cat::kUntouched || op.out.depth == cat::kUntouched;
        const bool codedCancel = cancel.calls > 0 && op.out.cancel != cat::kUntouched && out == op.out.cancel;
        // Without a layer the code must be 1, 2 or 3, or one of the three exceptions worked out
        // above. A 0 passes only if the cancel callback was called and the row names 0 as its
        // cancel code.
        check(out == 1 || out == 2 || out == 3 || (quietCancel && out == 0) ||
                  (mayLeave && out == kSentinel) || codedCancel,
              "out-code without a layer");
    }
    // Holds for each outcome, including refused, failed and cancelled runs: operations work on
    // their own result and must not write to the source.
    check(AllPixels(layer, w, h, B) == before, "source changed");
    pixDestroyLayer(layer);
    // Kept until now because the operation only borrows the selection.
    if (fillSelection) pixDestroyLayer(fillSelection);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The count is taken once around all runs, so each operation has to free its temporary blocks,
    // also when it was cancelled or refused.
    const PixHeapLive start = pixHeapLiveCount(0);
    fuzz::Bytes in(data, size);
    // Up to four operations share one input, so a later one runs on a heap that earlier ones have
    // already used.
    for (int i = 0; i < 4 && !in.empty(); ++i) RunOne(in);
    const PixHeapLive end = pixHeapLiveCount(0);
    check(end.blocks == start.blocks && end.bytes == start.bytes, "blocks left in the default heap");
    return 0;
}
