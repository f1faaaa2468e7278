// The layered image engine's exported calls: flat functions over object handles. Every export is
// noexcept: raises inside come back as results, as each call's comment says.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pixpltfm/pixpltfm.h"

using platform::pixpltfm::PixHandle;

// Results: 0 or positive for success, these codes (or a raise's own code) for failure.
constexpr int32_t PIX_ERR_GENERIC = -1;  // a raise of an unknown kind; a position outside the history
constexpr int32_t PIX_ERR_RASTER = -2;
constexpr int32_t PIX_ERR_NOMEM = -11;  // an object or memory block cannot be locked or allocated
constexpr int32_t PIX_ERR_CUT = -13;
constexpr int32_t PIX_ERR_NOBUFFER = -14;
constexpr int32_t PIX_ERR_LOCK = -20;  // a picture's action history cannot be locked
constexpr int32_t PIX_ERR_IO = -21;
constexpr int32_t PIX_ERR_BADARG = -22;  // a null or out-of-range argument, a buffer too small
constexpr int32_t PIX_ERR_CANCELLED = -30;
constexpr int32_t PIX_ERR_OPEN = -40;
constexpr int32_t PIX_ERR_FORMAT = -60;
constexpr int32_t PIX_ERR_WRITE = -71;
constexpr int32_t PIX_ERR_DEPTH = -85;
constexpr int32_t PIX_ERR_REFUSED = -87;

// Modes of an action's callback, and the states a history reports.
constexpr int32_t PIX_ACTION_DISCARD = 0;
constexpr int32_t PIX_ACTION_UNDO = 1;
constexpr int32_t PIX_ACTION_REDO = 2;
constexpr int32_t PIX_STATE_OUTSIDE = -1;  // the move leaves the history, or it is empty
constexpr int32_t PIX_STATE_BETWEEN = 0;
constexpr int32_t PIX_STATE_AT_START = 1;  // nothing to undo
constexpr int32_t PIX_STATE_AT_END = 2;    // nothing to redo

// Property ids: layers -101..-120, pictures -201..-217, views -301..-315; positive ids are the caller's.
constexpr int32_t PIX_LAYER_NAME = -101;
constexpr int32_t PIX_LAYER_PICTURE = -102;
constexpr int32_t PIX_LAYER_BLOCK_COUNT = -103;
constexpr int32_t PIX_LAYER_RECT = -104;
constexpr int32_t PIX_LAYER_INDEX = -105;
constexpr int32_t PIX_LAYER_USER1 = -106;
constexpr int32_t PIX_LAYER_USER2 = -107;
constexpr int32_t PIX_LAYER_OPACITY = -108;
constexpr int32_t PIX_LAYER_PALETTE = -109;
constexpr int32_t PIX_LAYER_VISIBLE = -110;
constexpr int32_t PIX_LAYER_KIND = -111;
constexpr int32_t PIX_LAYER_BITS = -112;
constexpr int32_t PIX_LAYER_BLOCK_WIDTH = -113;
constexpr int32_t PIX_LAYER_BLOCK_HEIGHT = -114;
constexpr int32_t PIX_LAYER_KEEP_MASK = -115;
constexpr int32_t PIX_LAYER_RENDER_PROC = -116;
constexpr int32_t PIX_LAYER_EXTRA_RECORD = -117;
constexpr int32_t PIX_LAYER_BACKGROUND = -118;
constexpr int32_t PIX_LAYER_EXTEND = -119;
constexpr int32_t PIX_LAYER_SHAPE_MATRIX = -120;
constexpr int32_t PIX_PICTURE_FILENAME = -201;
constexpr int32_t PIX_PICTURE_FORMAT = -202;
constexpr int32_t PIX_PICTURE_WIDTH = -203;
constexpr int32_t PIX_PICTURE_HEIGHT = -204;
constexpr int32_t PIX_PICTURE_MODIFIED = -205;
constexpr int32_t PIX_PICTURE_LAYER_COUNT = -206;
constexpr int32_t PIX_PICTURE_EXTRA_LAYER = -207;
constexpr int32_t PIX_PICTURE_BITS = -208;
constexpr int32_t PIX_PICTURE_UNDO_LIMIT = -209;
constexpr int32_t PIX_PICTURE_PALETTE = -212;
constexpr int32_t PIX_PICTURE_CURRENT_LAYER = -214;
constexpr int32_t PIX_PICTURE_VIEW_COUNT = -215;
constexpr int32_t PIX_PICTURE_BOTTOM_UP = -216;
constexpr int32_t PIX_PICTURE_CLIENT_VALUE = -217;
constexpr int32_t PIX_VIEW_DEVICE_RECT = -301;
constexpr int32_t PIX_VIEW_ZOOM = -302;
constexpr int32_t PIX_VIEW_ORIGIN = -303;
constexpr int32_t PIX_VIEW_PICTURE = -305;
constexpr int32_t PIX_VIEW_TARGET = -306;
constexpr int32_t PIX_VIEW_BACKGROUND = -308;
constexpr int32_t PIX_VIEW_TRANSPARENT = -309;
constexpr int32_t PIX_VIEW_GAMMA_RED = -312;
constexpr int32_t PIX_VIEW_GAMMA_GREEN = -313;
constexpr int32_t PIX_VIEW_GAMMA_BLUE = -314;
constexpr int32_t PIX_VIEW_GAMMA_CORRECTION = -315;
constexpr int32_t PIX_SAVE_QUALITY = 101;
constexpr int32_t PIX_PICTURE_OWNED_BLOCK = 10003;
// The same ids under their older names.
constexpr int32_t PIX_LAYER_VALUE_106 = PIX_LAYER_USER1;
constexpr int32_t PIX_LAYER_VALUE_107 = PIX_LAYER_USER2;
constexpr int32_t PIX_LAYER_VALUE_115 = PIX_LAYER_KEEP_MASK;
constexpr int32_t PIX_LAYER_DERIVED_KEY = PIX_LAYER_RENDER_PROC;
constexpr int32_t PIX_LAYER_MASK_TRANSFORM = PIX_LAYER_SHAPE_MATRIX;
constexpr int32_t PIX_PICTURE_OWNED_LAYER = PIX_PICTURE_EXTRA_LAYER;
constexpr int32_t PIX_PICTURE_VALUE_217 = PIX_PICTURE_CLIENT_VALUE;
constexpr int32_t PIX_VIEW_WINDOW = PIX_VIEW_TARGET;
constexpr int32_t PIX_VIEW_OWNED_BLOCK = PIX_VIEW_BACKGROUND;
constexpr int32_t PIX_VIEW_VALUE_309 = PIX_VIEW_TRANSPARENT;
constexpr int32_t PIX_VIEW_DISPLAY_FACTORS = PIX_VIEW_GAMMA_RED;
constexpr int32_t PIX_VIEW_DISPLAY_CORRECTION = PIX_VIEW_GAMMA_CORRECTION;

// Change notices besides property ids: a rectangle in picture coordinates goes with them.
constexpr int32_t PIX_NOTIFY_PIXELS = 1001;
constexpr int32_t PIX_NOTIFY_VISIBILITY = 1002;
constexpr int32_t PIX_NOTIFY_STRUCTURE = 1003;
constexpr int32_t PIX_NOTIFY_QUALITY = 1006;

// Layer sides: 1 to this many pixels.
constexpr int32_t PIX_MAX_SIDE = 29999;

namespace platform::pixfileio {
struct ImageInfo;
struct SaveOptions;
}  // namespace platform::pixfileio

// ---- Import ----
// The allowed depths of ImportRequest::depths, and the flag that keeps indexed sources 8-bit with a
// palette.
constexpr int32_t PIX_IMPORT_KEEP_PALETTE = 0x8;
constexpr int32_t PIX_IMPORT_8 = 0x80;
constexpr int32_t PIX_IMPORT_16 = 0x100;
constexpr int32_t PIX_IMPORT_24 = 0x200;
constexpr int32_t PIX_IMPORT_48 = 0x800;

// Import modes.
constexpr int32_t PIX_IMPORT_LAYERS = 0;     // every layer of the file
constexpr int32_t PIX_IMPORT_COMPOSITE = 1;  // the flattened image
constexpr int32_t PIX_IMPORT_THUMB = 2;      // a small picture, an embedded thumbnail when big enough
constexpr int32_t PIX_IMPORT_INFO = 3;       // description and properties only
constexpr int32_t PIX_IMPORT_FIT = 4;        // as 2, without the file's properties

typedef void (*ImportProgressProc)(int32_t position, intptr_t user);
typedef int32_t (*ImportCancelProc)(intptr_t user);

// The caller's import parameters, laid out naturally (callbacks 8 bytes wide).
struct ImportRequest {
    int32_t reserved;
    int32_t formatId;  // 0: pixFileIO chooses
    int32_t depths;    // PIX_IMPORT_8 ... PIX_IMPORT_48, PIX_IMPORT_KEEP_PALETTE
    int32_t word12;
    int32_t refuseCode6;  // nonzero: refuse a source of encoding code 6
    int32_t mode;
    int32_t wantedWidth;
    int32_t wantedHeight;
    int32_t keepAspect;
    int32_t progressStart;
    int32_t progressEnd;
    ImportProgressProc progress;
    ImportCancelProc cancel;
    intptr_t user;
};

// ---- Export ----
// A format's save parameters: a leading 0, then the words of the format (quality, bits, ...).
using SaveParams = platform::pixfileio::SaveOptions;

// Caller properties an export reads from the picture (4 bytes unless said otherwise).
constexpr int32_t PIX_SAVE_FLAG = 103;          // format 2, 3, 7 and 8 switch (8: 0 gives quality 100)
constexpr int32_t PIX_SAVE_PALETTE_BITS = 104;  // bits of the reduced palette (default: the picture's)
constexpr int32_t PIX_SAVE_GIF_WORD = 105;
constexpr int32_t PIX_SAVE_PALETTE_KIND =
    107;  // 0 built for the picture, 1 16 colours, 2 cube, 3 252, 4 black and white
constexpr int32_t PIX_SAVE_DITHER = 108;       // 0 nearest .. 5 dot diffusion
constexpr int32_t PIX_SAVE_CALLER_WORD = 113;  // copied into ExportRequest::callerWord
constexpr int32_t PIX_SAVE_TEMPLATE = 114;     // UTF-16 template file name, 520 bytes

// The caller's export parameters, laid out naturally (callbacks and pointer 8 bytes wide).
struct ExportRequest {
    int32_t size;
    int32_t formatId;  // 0: by the file name's extension; written back by the format choice
    int32_t unused;
    int32_t callerWord;
    int32_t progressStart;
    int32_t progressEnd;
    ImportProgressProc progress;
    ImportCancelProc cancel;
    SaveParams* saveParams;  // set by the format choice when null; kept when the caller set it
    intptr_t user;
};

extern "C" {

// (action, user value, mode, extra) -> 0 when an undo or redo was done.
typedef int32_t (*ActionCallback)(PixHandle action, int32_t userValue, int32_t mode, int32_t extra);

// The caller's description of an action, copied at creation.
struct ActionRecord {
    int32_t userValue;
    int32_t reserved0;
    ActionCallback callback;
    int32_t reserved1;
};
// 32-bit fields stay 32 bits; the callback takes 8 bytes at its natural place.
static_assert(offsetof(ActionRecord, userValue) == 0 && offsetof(ActionRecord, reserved0) == 4);
static_assert(offsetof(ActionRecord, callback) == 8 && offsetof(ActionRecord, reserved1) == 16);
static_assert(sizeof(ActionRecord) == 24);

// (object whose bag is walked, id, value bytes valid during the call, size, extra, user) -> any.
typedef int32_t (*PropertyEnumProc)(PixHandle object, int32_t id, const void* value, uint32_t size,
                                    uint32_t extra, uint32_t user);

using PixRect = platform::pixpltfm::PixRect;

// The public part of a block: kinds 1 to 7; the data pointer is set while the block is locked.
struct BlockRecord {
    int32_t kind;
    uint8_t* data;
    int32_t left, top, right, bottom;  // layer coordinates, right and bottom exclusive
    int32_t bitsPerPixel;              // set when the block is inserted into a layer
    int32_t stride;
    // Kind-specific bytes follow (12 for kinds 1 and 2).
};
static_assert(offsetof(BlockRecord, data) == 8 && offsetof(BlockRecord, stride) == 36);

// (block, user) -> nonzero to go on, 0 to stop.
typedef int32_t (*BlockEnumProc)(BlockRecord* block, uintptr_t user);

// An existing bottom-level bitmap handed to pixDib2Layer; the pixels stay the caller's.
struct DibLayerRecord {
    int32_t x, y, width, height;
    uint8_t unread0[528];
    int32_t visible;
    int32_t unread1;
    int32_t opacity;  // first byte used
    int32_t kind;     // not used
    int32_t bitsPerPixel;
    uint8_t* pixels;
};

// The render procedure of a layer (-116): given a layer and the user data, a new layer in the same
// coordinates that the engine then owns, or 0.
typedef PixHandle (*LayerRenderProc)(PixHandle layer, uint32_t user);
struct LayerRenderRecord {
    uint32_t user;
    int32_t partFlag;  // 0: the layer itself; else a copy of the layer
    LayerRenderProc proc;
};
static_assert(offsetof(LayerRenderRecord, proc) == 8);

// A layer's extra record (-117): 208 bytes whose string handle and length sit at 92 and 96.
struct LayerExtraRecord {
    uint8_t head[92];
    uint32_t stringHandle;  // heap block of length + 1 UTF-16 units, or 0
    uint32_t stringLength;
    uint8_t tail[108];
};
static_assert(sizeof(LayerExtraRecord) == 208 && offsetof(LayerExtraRecord, stringHandle) == 92);

// A run of coverage bytes of one mask row (x in picture columns; coverage null when count is 0).
struct MaskSpan {
    int32_t x;
    int32_t count;
    uint8_t* coverage;
};
// The spans of a mask row: none, nothing covered; one, only its pixels; two, the first span's
// pixels, 255 from its end up to the second span, then the second span's pixels.
struct MaskRow {
    int32_t spanCount;
    MaskSpan spans[2];
};

#define PIX_EXPORT __attribute__((visibility("default")))

// 1 when the object's tag is that of type index 0 layer, 1 picture, 2 view, 3 block; else 0.
PIX_EXPORT int32_t pixCheckBaseObjectType(PixHandle object, int32_t typeIndex) noexcept;

// A new action (record copied, all zero when null): limit 10, position 0; 0 and the code in *error on
// failure.
PIX_EXPORT PixHandle pixCreateAction(const ActionRecord* record, int32_t extra, int32_t* error) noexcept;
// Discards the children from the last to the first (mode 0), then frees the action; 0 or a raise's
// code; PIX_ERR_BADARG from a callback while the action itself walks its children.
PIX_EXPORT int32_t pixDestroyAction(PixHandle action) noexcept;
// Appends the child at the position (the redo tail, or the oldest child at the limit, is discarded
// first); the position before the append, 0 for a null child, or a raise's code.
PIX_EXPORT int32_t pixInsertAction2Action(PixHandle parent, PixHandle child) noexcept;
// The 1-based index of the child at position + offset (its record and handle copied out when
// asked), or 0.
PIX_EXPORT int32_t pixGetAction(PixHandle action, int32_t offset, ActionRecord* recordOut,
                                PixHandle* handleOut) noexcept;
// The property paths: bytes read (and written to *result), or a raise's code.
PIX_EXPORT int32_t pixGetActionProperty(PixHandle action, int32_t id, void* buffer, int32_t size,
                                        int32_t* result) noexcept;
PIX_EXPORT int32_t pixSetActionProperty(PixHandle action, int32_t id, const void* buffer, int32_t size,
                                        int32_t extra) noexcept;

// ---- Pictures and layers ----
PIX_EXPORT PixHandle pixCreatePicture(int32_t* error) noexcept;
// A copy with (withLayers nonzero) clones of the layers and their pixels; 0 on failure.
PIX_EXPORT PixHandle pixClonePicture(PixHandle picture, int32_t withLayers, int32_t* error) noexcept;
// The destination's bag becomes a copy of the source's (10003 then 0), and size, current layer,
// format, palette and depth follow; 0, or -1 for a handle that does not lock or a raise.
PIX_EXPORT int32_t pixClonePictureProp(PixHandle destination, PixHandle source, int32_t* error) noexcept;
PIX_EXPORT int32_t pixDestroyPicture(PixHandle picture) noexcept;
// Sides 1..29999 with left <= right and top <= bottom, else 0 (the error cell left alone).
PIX_EXPORT PixHandle pixCreateLayer(int32_t left, int32_t top, int32_t right, int32_t bottom,
                                    int32_t* error) noexcept;
PIX_EXPORT PixHandle pixCloneLayer(PixHandle layer, int32_t withPixels, int32_t* error) noexcept;
PIX_EXPORT int32_t pixDestroyLayer(PixHandle layer) noexcept;
// A layer over the caller's rows (kept, never copied or freed: they must outlive the layer).
PIX_EXPORT PixHandle pixDib2Layer(const DibLayerRecord* record, int32_t unused) noexcept;
PIX_EXPORT PixHandle pixGetLayer(PixHandle picture, int32_t index, int32_t* error) noexcept;
// The 1-based index where the layer now stands; 0 and above count + 1 append; handle 0 is -22.
PIX_EXPORT int32_t pixInsertLayer(PixHandle picture, PixHandle layer, int32_t index) noexcept;
// The removed layer (now the caller's), 0 outside 1..count.
PIX_EXPORT PixHandle pixRemoveLayer(PixHandle picture, int32_t index, int32_t* error) noexcept;
PIX_EXPORT int32_t pixSwapLayer(PixHandle picture, int32_t a, int32_t b) noexcept;
// Copies the area (layer coordinates) into the rows; uncovered pixels are left alone.
PIX_EXPORT int32_t pixGetLayerBits(void* destination, PixHandle layer, int32_t left, int32_t top,
                                   int32_t right, int32_t bottom, int32_t destinationStride) noexcept;
// Writes the rows, or the colour when source is null, into the area (layer coordinates).
PIX_EXPORT int32_t pixSetLayerBits(const void* source, PixHandle layer, int32_t left, int32_t top,
                                   int32_t right, int32_t bottom, int32_t sourceStride,
                                   int32_t colour) noexcept;
PIX_EXPORT int32_t pixPictureGetSize(PixHandle picture, const int32_t zoom[2], int32_t* width,
                                     int32_t* height) noexcept;
PIX_EXPORT int32_t pixGetLayerProperty(PixHandle layer, int32_t id, void* out, int32_t size,
                                       int32_t* result) noexcept;
PIX_EXPORT int32_t pixSetLayerProperty(PixHandle layer, int32_t id, const void* value, int32_t size,
                                       int32_t extra) noexcept;
PIX_EXPORT int32_t pixGetPictureProperty(PixHandle picture, int32_t id, void* out, int32_t size,
                                         int32_t* result) noexcept;
PIX_EXPORT int32_t pixSetPictureProperty(PixHandle picture, int32_t id, const void* value, int32_t size,
                                         int32_t extra) noexcept;
// The layer-property paths on any object.
PIX_EXPORT int32_t pixGetTextProperty(PixHandle object, int32_t id, void* out, int32_t size,
                                      int32_t* result) noexcept;
PIX_EXPORT int32_t pixSetTextProperty(PixHandle object, int32_t id, const void* value, int32_t size,
                                      int32_t extra) noexcept;
PIX_EXPORT int32_t pixEnumLayerProperties(PixHandle layer, PropertyEnumProc callback, uint32_t user) noexcept;
PIX_EXPORT int32_t pixEnumPictureProperties(PixHandle picture, PropertyEnumProc callback,
                                            uint32_t user) noexcept;

// ---- Blocks ----
// A locked block of kind 1..7 with dataSize zeroed bytes in the run heap; null on failure.
PIX_EXPORT BlockRecord* pixCreateBlock(int32_t dataSize, int32_t kind, int32_t* error) noexcept;
PIX_EXPORT BlockRecord* pixCloneBlock(BlockRecord* block, int32_t* error) noexcept;
PIX_EXPORT int32_t pixDestroyBlock(BlockRecord* block) noexcept;
// The layer's block at the point (layer coordinates), locked with pixels; null when none.
PIX_EXPORT BlockRecord* pixLockBlock(PixHandle layer, int32_t x, int32_t y, int32_t* error) noexcept;
PIX_EXPORT int32_t pixUnlockBlock(BlockRecord* block, int32_t modified) noexcept;
// The block the cell held (now the caller's, locked), else the inserted record; null on failure.
PIX_EXPORT BlockRecord* pixInsertBlock(BlockRecord* block, PixHandle layer, int32_t* error) noexcept;
// Each block locked, passed on and released as modified; -1 when the callback stopped the walk.
PIX_EXPORT int32_t pixEnumBlocks(PixHandle layer, BlockEnumProc callback, uintptr_t user) noexcept;
PIX_EXPORT int32_t pixDiscardBlock(int32_t, int32_t) noexcept;

// ---- Compositing ----
// A new free layer (the caller's) holding the picture's visible layers composited over rect (picture
// coordinates, the whole picture when null) at numerator / denominator, started from the background
// block repeated when one is given, else with an 8-bit coverage mask where part may stay transparent.
PIX_EXPORT PixHandle pixMergeLayers(PixHandle picture, int32_t numerator, int32_t denominator,
                                    BlockRecord* background, const PixRect* rect, int32_t quality,
                                    int32_t* error) noexcept;
// The visible layers composited at 1:1 into the caller's block (its record's rect in picture
// coordinates) over area; 0, or the raise code.
PIX_EXPORT int32_t pixGetPictureBits(BlockRecord* destination, PixHandle picture, PixRect area,
                                     int32_t unused) noexcept;

// ---- Picture history ----
PIX_EXPORT int32_t pixInsertAction2Picture(PixHandle picture, PixHandle action) noexcept;
PIX_EXPORT int32_t pixGetPictureAction(PixHandle picture, int32_t offset, ActionRecord* recordOut,
                                       PixHandle* handleOut) noexcept;
// The history's state after the step; -1 without a history or with nothing to do.
PIX_EXPORT int32_t pixUndoAction(PixHandle picture) noexcept;
PIX_EXPORT int32_t pixRedoAction(PixHandle picture) noexcept;
PIX_EXPORT int32_t pixSeekAction(PixHandle picture, int32_t delta) noexcept;
PIX_EXPORT int32_t pixRemoveAction(PixHandle picture) noexcept;

// ---- Import (file names: UTF-16 in a buffer of 260 characters, never written) ----
// 0, or PIX_ERR_OPEN, PIX_ERR_IO, PIX_ERR_CANCELLED, PIX_ERR_FORMAT, -2, PIX_ERR_NOBUFFER.
PIX_EXPORT int32_t pixImportToPicture(void* context, PixHandle picture, const char16_t* fileName,
                                      ImportRequest* request) noexcept;
// Through the JPEG format at (w + 1) >> s by (h + 1) >> s for s = 0..3; other shifts PIX_ERR_BADARG.
PIX_EXPORT int32_t pixImportJpegToPicture(void* context, PixHandle picture, const char16_t* fileName,
                                          ImportRequest* request, int32_t scaleShift) noexcept;
// A new free layer, or 0 with the code in *error.
PIX_EXPORT PixHandle pixImportToLayer(void* context, const char16_t* fileName, ImportRequest* request,
                                      int32_t* error) noexcept;
// The open's code (0 when it reported none), or PIX_ERR_OPEN.
PIX_EXPORT int32_t pixGetImageInfo(void* context, const char16_t* fileName,
                                   platform::pixfileio::ImageInfo* info) noexcept;
PIX_EXPORT int32_t pixLoadFilePlugIns(int32_t arg) noexcept;
// ---- Export (file names: UTF-16 in a buffer of 260 characters, never written) ----
// Writes the picture (reduced to a palette or grey when the options ask) through a temporary file
// that replaces the target only after the writer closed cleanly; on failure the target is left as it
// was. 0, or PIX_ERR_IO (no fitting save pair, a writer step failed), PIX_ERR_OPEN (no stream or
// writer, an unwritable target), PIX_ERR_NOBUFFER, PIX_ERR_NOMEM, PIX_ERR_CANCELLED, PIX_ERR_WRITE,
// PIX_ERR_BADARG (a palette kind or dither mode that cannot be made).
PIX_EXPORT int32_t pixExportImage(void* context, const char16_t* fileName, PixHandle picture,
                                  ExportRequest* request) noexcept;
// Writes one layer as a single image (8 bits grey, 16 grey, 24 colour, 48 colour where the format's
// save list has it, else PIX_ERR_IO), through a temporary file like pixExportImage.
PIX_EXPORT int32_t pixExportLayer(void* context, const char16_t* fileName, PixHandle layer,
                                  ExportRequest* request) noexcept;
// 1 when the format's save list holds a pair for the picture's depth and palette, else 0.
PIX_EXPORT int32_t pixCheckCanSave(void* context, PixHandle picture, int32_t formatId) noexcept;
PIX_EXPORT int32_t pixUnloadFilePlugIns(int32_t arg) noexcept;

// ---- Geometry ----
struct PixPoint {
    int32_t x, y;
};
// A scale: destination size = source size x numerator / denominator.
struct ScaleRatio {
    int32_t numerator;
    int32_t denominator;
};
// The area (origin at the scaled layer's top left) of the layer scaled by the ratios, written into the
// destination block's rows at its stride: mode 1 the fixed-step family, 2 the smooth one. 1, or 0.
PIX_EXPORT int32_t pixCropResize(BlockRecord* destination, const PixRect* area, PixHandle layer,
                                 const ScaleRatio* xScale, const ScaleRatio* yScale, int32_t mode) noexcept;
// A new layer of the layer's pixels (those inside crop, picture coordinates, when given) through the
// matrix (nine doubles, row vectors: x' = x m0 + y m3 + m6, y' = x m1 + y m4 + m7). Turns and shears
// give the result a shape mask (kind 3) of the mapped outline; scales, mirrors and moves give none. 0
// with the code in *error when given: -2 singular, not finite or beyond 2^30; -22 a result side above
// 29999 or a bad layer; 0 when nothing is left inside the crop.
PIX_EXPORT PixHandle pixCropTransform(PixHandle layer, const PixRect* crop, const double transform[9],
                                      int32_t widen, int32_t extra, int32_t* error) noexcept;
PIX_EXPORT PixHandle pixTransform(PixHandle layer, const double transform[9], int32_t widen, int32_t extra,
                                  int32_t* error) noexcept;
// Copies the source area (picture coordinates, the whole source when null) to `at` in the destination,
// clipped on every side. 0, or PIX_ERR_BADARG for depths that differ or a destination that does not
// lock; -1 on a raise.
PIX_EXPORT int32_t pixCopyLayer(PixHandle destination, PixHandle source, const PixPoint* at,
                                const PixRect* sourceArea) noexcept;

// ---- A layer's mask, float layer, extra mask and shape ----
// Replaces the mask (a different old one is destroyed; 0 hands the old one back): pixel notices for
// the old mask's rect, then the layer's.
PIX_EXPORT int32_t pixLayerAttachMask(PixHandle layer, PixHandle mask) noexcept;
// The mask (0 when none), still the layer's; a raise leaves its code in error when given.
PIX_EXPORT PixHandle pixLayerGetMask(PixHandle layer, int32_t* error) noexcept;
PIX_EXPORT int32_t pixLayerAttachFloat(PixHandle layer, PixHandle floating) noexcept;
PIX_EXPORT PixHandle pixLayerGetFloat(PixHandle layer, int32_t* error) noexcept;
// Stores the extra mask and returns the old one (not destroyed); the layer reads as external.
PIX_EXPORT PixHandle pixInsertMaskEx(PixHandle layer, PixHandle extra) noexcept;
// The extra mask taken out (now the caller's); the layer no longer reads as external.
PIX_EXPORT PixHandle pixRemoveMaskEx(PixHandle layer) noexcept;
PIX_EXPORT int32_t pixIsExternLayer(PixHandle layer) noexcept;
// A shape layer (kind 3 with a shape matrix) into coverage pixels over the shape's bounds: 0,
// PIX_ERR_BADARG for a layer that is no shape, PIX_ERR_RASTER when the shape cannot be made.
PIX_EXPORT int32_t pixLayerRaster(PixHandle layer) noexcept;
// The layer's mask (made 8-bit and 255 when missing) becomes 0 where the selection's bytes are set;
// the pixels stay. 1; 0 without a selection or one that does not lock; PIX_ERR_BADARG for a null
// layer, PIX_ERR_NOBUFFER, PIX_ERR_NOMEM; -1 on a raise.
PIX_EXPORT int32_t pixCutLayer(PixHandle layer, PixHandle selection) noexcept;
// Locks and releases both objects; 0.
PIX_EXPORT int32_t pixMergeMasks(PixHandle a, PixHandle b) noexcept;

// ---- Float layers, the selection and block stores ----
// A free layer over selection's rect within the layer holding its pixels, with an 8-bit mask (the
// layer's mask byte, or the selection's byte, where the selection is set; 0 where no selection block
// lies); a whole copy with its mask for a null selection. Unless keepSource, the layer is cut with
// the selection. 0 with *error PIX_ERR_BADARG (null layer) or PIX_ERR_CUT.
PIX_EXPORT PixHandle pixCreateFloatLayer(PixHandle layer, PixHandle selection, int32_t keepSource,
                                         int32_t* error) noexcept;
// The 1-based index of the first layer with a float layer, 0 when none.
PIX_EXPORT int32_t pixFindLayerWithFloat(PixHandle picture) noexcept;
// A new free layer over the union of the layer's and its float's rects with the float drawn over
// the layer (the layer's bag copied); the layer stays in its picture at its index, float attached.
// 0, with *error PIX_ERR_BADARG for a layer without float or picture.
PIX_EXPORT PixHandle pixDiscardFloatLayer(PixHandle layer, int32_t* error) noexcept;
// The layer's block store, 0 while it has none.
PIX_EXPORT PixHandle pixGetDataLayer(PixHandle layer) noexcept;
// The layer uses the store from now on (the old one goes when no layer uses it): 1, 0 on failure.
PIX_EXPORT int32_t pixAttachDataLayer(PixHandle layer, PixHandle store, int32_t unused) noexcept;
// The picture's selection layer (owned and destroyed by the picture), 0 when none.
PIX_EXPORT PixHandle pixGetSelection(PixHandle picture, int32_t* error) noexcept;
// The layer becomes the picture's selection; the previous one is handed back, not destroyed.
PIX_EXPORT PixHandle pixSetSelection(PixHandle picture, PixHandle selection, int32_t* error) noexcept;

// ---- Views ----
// A new view for the display target: zoom 1:1, quality grade 1, no picture.
PIX_EXPORT PixHandle pixCreateView(uintptr_t target, int32_t* error) noexcept;
// A new view with the zoom and quality grade only.
PIX_EXPORT PixHandle pixCloneView(PixHandle view, int32_t* error) noexcept;
PIX_EXPORT int32_t pixDestroyView(PixHandle view) noexcept;
// The property paths (-302 refuses a term of 0 or below with PIX_ERR_BADARG).
PIX_EXPORT int32_t pixGetViewProperty(PixHandle view, int32_t id, void* out, int32_t size,
                                      int32_t* result) noexcept;
PIX_EXPORT int32_t pixSetViewProperty(PixHandle view, int32_t id, const void* value, int32_t size,
                                      int32_t extra) noexcept;
// The entry of layer index (1..count), PIX_ERR_BADARG outside; the set returns the previous one.
PIX_EXPORT int32_t pixGetLayerVisibility(PixHandle view, int32_t index) noexcept;
PIX_EXPORT int32_t pixSetLayerVisibility(PixHandle view, int32_t index, int32_t value) noexcept;
// Grade 0 or 1: 0; PIX_ERR_BADARG otherwise or for a null view.
PIX_EXPORT int32_t pixViewSetShowQualityGrade(PixHandle view, int32_t grade) noexcept;
// What needs drawing in view coordinates (the whole view while it has no cache).
PIX_EXPORT int32_t pixViewGetDirty(PixHandle view, PixRect* out) noexcept;
// Draws the area (view coordinates; the whole view when null) into the target: through the view's
// cache when useCache, else from a one-off render at 1:1 with the layers' own flags. An empty area:
// PIX_ERR_BADARG; a null view: 0.
PIX_EXPORT int32_t pixDrawView(PixHandle view, HDC target, const PixRect* area, int32_t useCache) noexcept;
// Mode 1, 2 or 3: the cache's composed layer (owned by the cache) brought up to date over the view;
// 0 for another mode.
PIX_EXPORT PixHandle pixGetViewCache(PixHandle view, int32_t mode) noexcept;
// The picture's selection outlined over the target (drawMode nonzero: moving black and white dashes;
// 0: inverted dashes a second equal call removes): 1 drawn, 0 nothing to show, PIX_ERR_CUT when the
// selection misses the clip or a temporary cannot be made, PIX_ERR_NOBUFFER when the view cannot be
// locked or a raise ended the call.
PIX_EXPORT int32_t pixShowSelection(PixHandle view, HDC target, const PixRect* clip,
                                    int32_t drawMode) noexcept;
PIX_EXPORT int32_t pixGetZoomLevel(int32_t, int32_t, int32_t) noexcept;
PIX_EXPORT void pixDrawMoveBorder(int32_t, int32_t, int32_t) noexcept;
// Points converted in place between picture, view and layer coordinates.
PIX_EXPORT void pixPPtoVP(PixHandle view, PixPoint* points, int32_t count) noexcept;
PIX_EXPORT void pixVPtoPP(PixHandle view, PixPoint* points, int32_t count) noexcept;
PIX_EXPORT void pixLPtoPP(PixHandle layer, PixPoint* points, int32_t count) noexcept;
PIX_EXPORT void pixPPtoLP(PixHandle layer, PixPoint* points, int32_t count) noexcept;
PIX_EXPORT void pixVPtoLP(PixHandle view, PixHandle layer, PixPoint* points, int32_t count) noexcept;
PIX_EXPORT void pixLPtoVP(PixHandle layer, PixHandle view, PixPoint* points, int32_t count) noexcept;

// ---- Rectangle masks ----
// A mask of the rectangle (all zero when null), not rasterised yet; 0 with the code in *error.
PIX_EXPORT PixHandle pixCreateRectMask(const PixRect* shape, int32_t unused, int32_t* error) noexcept;
PIX_EXPORT int32_t pixDestroyRectMask(PixHandle mask) noexcept;
// Coverage rows of the rectangle through the transform (nine doubles: x' = m0 x + m3 y + m6,
// y' = m1 x + m4 y + m7); 0, PIX_ERR_RASTER when nothing could be built; 0 for a null mask.
PIX_EXPORT int32_t pixRasterRectMask(PixHandle mask, const double transform[9]) noexcept;
// *out = the row of picture row y, null outside the bounds or before rasterising.
PIX_EXPORT int32_t pixQueryMaskLineInfo(PixHandle mask, int32_t y, MaskRow** out) noexcept;
PIX_EXPORT int32_t pixGetMaskBoundRect(PixHandle mask, PixRect* out) noexcept;

// ---- Library ----
// Names the heap of all block pixels once: 1 when it was unset, else 0.
PIX_EXPORT int32_t pixInitRunHeap(uint32_t heap) noexcept;

// A stopwatch in a heap block; 0 when it cannot be made.
PIX_EXPORT PixHandle DbgTimerStart() noexcept;
PIX_EXPORT void DbgTimerPause(PixHandle timer) noexcept;
PIX_EXPORT void DbgTimerResume(PixHandle timer) noexcept;
// Appends the text and ":\t<ms>(ms)\r\n" to the file; 1 written, 0 failed.
PIX_EXPORT int32_t DbgTimerWriteLog(PixHandle timer, const char* fileName, const char* text) noexcept;
PIX_EXPORT void DbgTimerClear(PixHandle timer) noexcept;

}  // extern "C"
