// kvpix op and kvpix ops: one image operation of pixTools.so on a layer of an imported file, the result
// written as PNG; and the operation catalogue.
#include <dlfcn.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/engine/pixengin.h"
#include "imaging/ops/catalogue/catalogue.h"
#include "imaging/ops/catalogue/invoke.h"
#include "imaging/ops/pixtools.h"
#include "tools/pix/png_out.h"
#include "tools/pix/verbs.h"

namespace kvpix {
namespace {

namespace cat = imaging::ops::catalogue;

// Runs one catalogued image operation on an imported layer, or prints the catalogue. runOp finds
// the operation by name, fills its parameter record with defaults and then with the FIELD=VALUE
// words, loads pixTools.so and looks up the entry point. Operations of the Picture shape go to
// RunPictureOp, which passes a whole picture; the others get one layer and perhaps a selection.
// Both routes print the out-code, rectangles and a CRC before the result is written as PNG. The
// library has to stay loaded until the operation has returned, and the Callbacks object has to
// live as long as the progress record pointing to it.
const char* ShapeName(cat::Shape s) {
    switch (s) {
        case cat::Shape::NoRecord:
            return "no-record";
        case cat::Shape::WithRecord:
            return "record";
        case cat::Shape::SelectionPair:
            return "selection-pair";
        case cat::Shape::SelectionOnly:
            return "selection";
        case cat::Shape::Unused:
            return "unused";
        case cat::Shape::ByValue:
            return "by-value";
        case cat::Shape::LayerOut:
            return "layer-out";
        case cat::Shape::Picture:
            return "picture";
        case cat::Shape::TurnInto:
            return "turn-into";
        case cat::Shape::TurnBounds:
            return "turn-bounds";
        case cat::Shape::Crop:
            return "crop";
        case cat::Shape::Matrix:
            return "matrix";
    }
    // Reached by a value that no case names. Leaving out a default label lets the compiler warn
    // when an enumerator is added without a case.
    return "?";
}

const char* TypeName(cat::FieldType t) {
    switch (t) {
        case cat::FieldType::Int32:
            return "int32";
        case cat::FieldType::Int16:
            return "int16";
        case cat::FieldType::Uint8:
            return "uint8";
    }
    return "?";
}

// Serves the catalogue listing on stdout and the help for a wrong field on stderr, so both show
// the same text. Names are copied into a std::string to give printf a terminated string.
void PrintFields(FILE* to, const cat::Op& op) {
    for (int32_t i = 0; i < op.fieldCount; ++i) {
        const cat::Field& f = op.fields[i];
        std::fprintf(to, "  %s %s @%d default %d range %d..%d %s\n", std::string(f.name).c_str(),
                     TypeName(f.type), f.offset, f.defaultValue, f.min, f.max,
                     f.bound == cat::Bound::Clamped        ? "clamped"
                     : f.bound == cat::Bound::ClampedBelow ? "clamped below, refused above"
                     : f.bound == cat::Bound::Refused      ? "refused"
                                                           : "open");
    }
}

// Joins the names of the set bits with commas: kGray and k24 together give "gray,24", and no known
// bit gives an empty string.
std::string Depths(uint32_t d) {
    std::string s;
    auto add = [&](uint32_t bit, const char* name) {
        if (d & bit) s += (s.empty() ? "" : ",") + std::string(name);
    };
    add(cat::kGray, "gray");
    add(cat::kPalette8, "palette8");
    add(cat::k16, "16");
    add(cat::k24, "24");
    add(cat::k48, "48");
    return s;
}

// Stores the value at the field's byte offset in the field's own width; the cast keeps the low
// bits, so -1 in a Uint8 field becomes 255. memcpy is used because the offset need not be aligned
// for the type. The record must already be long enough for the offset plus the width.
void PutField(std::vector<uint8_t>& record, const cat::Field& f, int64_t v) {
    switch (f.type) {
        case cat::FieldType::Int32: {
            const int32_t x = static_cast<int32_t>(v);
            std::memcpy(&record[f.offset], &x, 4);
            break;
        }
        case cat::FieldType::Int16: {
            const int16_t x = static_cast<int16_t>(v);
            std::memcpy(&record[f.offset], &x, 2);
            break;
        }
        case cat::FieldType::Uint8:
            record[f.offset] = static_cast<uint8_t>(v);
            break;
    }
}

// pixTools.so beside this program.
void* LoadTools() {
    char self[PATH_MAX];
    // readlink writes no terminator, so one byte of the buffer is kept back for the zero set
    // below.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) return nullptr;
    self[n] = 0;
    std::string dir(self);
    // Cuts the program's own name off: "/a/b/kvpix" becomes "/a/b". The library is therefore found
    // beside the executable, whatever the current directory is.
    dir.resize(dir.rfind('/'));
    return dlopen((dir + "/pixTools.so").c_str(), RTLD_NOW | RTLD_LOCAL);
}

// State behind the two C callbacks. Its address travels as the intptr_t user value of the progress
// record, and OnProgress and OnCancel cast it back.
struct Callbacks {
    bool print = false;
    int64_t cancelAfter = -1;  // cancel calls answered 0 before the first nonzero answer
    int64_t cancelCalls = 0;
};

void OnProgress(int32_t position, intptr_t user) {
    if (reinterpret_cast<Callbacks*>(user)->print) std::printf("progress %d\n", position);
}

int32_t OnCancel(intptr_t user) {
    auto* c = reinterpret_cast<Callbacks*>(user);
    // With cancelAfter 2 the first two calls answer 0 and the third and later ones answer 1. A
    // negative cancelAfter stops the test early, so the calls are then neither counted nor
    // answered with 1.
    return c->cancelAfter >= 0 && c->cancelCalls++ >= c->cancelAfter ? 1 : 0;
}

// The layer's pixels, its mask and its rectangle in one CRC-32.
uint32_t LayerCrc(PixHandle layer) {
    PixRect r{};
    int32_t bits = 0;
    pixGetLayerProperty(layer, PIX_LAYER_RECT, &r, sizeof(r), nullptr);
    pixGetLayerProperty(layer, PIX_LAYER_BITS, &bits, sizeof(bits), nullptr);
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    // This call gives zlib's starting value; each later call continues from the previous result,
    // so the order rectangle, pixels, mask is part of the CRC.
    uLong crc = crc32(0, nullptr, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(&r), sizeof(r));
    // An empty layer or a depth under 8 bits has no whole-byte pixels to read, so its CRC covers
    // the rectangle alone.
    if (w <= 0 || h <= 0 || bits < 8) return static_cast<uint32_t>(crc);
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * (bits / 8));
    pixGetLayerBits(px.data(), layer, 0, 0, w, h, w * (bits / 8));
    crc = crc32(crc, px.data(), static_cast<uInt>(px.size()));
    if (const PixHandle mask = pixLayerGetMask(layer, nullptr)) {
        // Sized by the layer and filled with zeros, so bytes the mask read does not write still
        // give the same CRC on each run.
        std::vector<uint8_t> m(static_cast<size_t>(w) * h);
        pixGetLayerBits(m.data(), mask, 0, 0, w, h, w);
        crc = crc32(crc, m.data(), static_cast<uInt>(m.size()));
    }
    return static_cast<uint32_t>(crc);
}

// Returns a picture the caller must destroy, or 0. When the import fails, the new picture is
// destroyed here, so the caller has nothing to release.
PixHandle ImportPicture(const char* path, int32_t depths, int32_t mode = PIX_IMPORT_COMPOSITE) {
    ImportRequest request{};
    request.depths = depths;
    request.mode = mode;
    const std::u16string name = Wide(path);
    const PixHandle picture = pixCreatePicture(nullptr);
    if (!picture) return 0;
    if (pixImportToPicture(nullptr, picture, name.c_str(), &request) != 0) {
        pixDestroyPicture(picture);
        return 0;
    }
    return picture;
}

// A picture row on every layer of the file: its result and out-code, then each layer's rectangle and
// CRC; layer N of the picture afterwards is written as PNG.
int RunPictureOp(const cat::Op& op, void* entry, const std::vector<const char*>& files, int32_t depths,
                 std::vector<uint8_t>& record, Callbacks* callbacks, int32_t layerIndex) {
    // Every layer is imported, not the composite, since the operation works on the picture as a
    // whole.
    const PixHandle picture = ImportPicture(files[0], depths, PIX_IMPORT_LAYERS);
    if (!picture) {
        std::fprintf(stderr, "kvpix: cannot import %s\n", files[0]);
        return kExitFailed;
    }
    int32_t count = 0, palette = 0;
    pixGetPictureProperty(picture, PIX_PICTURE_LAYER_COUNT, &count, sizeof(count), nullptr);
    pixGetPictureProperty(picture, PIX_PICTURE_PALETTE, &palette, sizeof(palette), nullptr);
    // The layers the operation takes out become this program's.
    std::vector<PixHandle> before;
    // Layer positions count from 1. The handles are noted before the call so that they can be
    // compared with what the picture holds afterwards.
    for (int32_t i = 1; i <= count; ++i) before.push_back(pixGetLayer(picture, i, nullptr));
    ProgressRecord progress{0, 100, reinterpret_cast<intptr_t>(callbacks), OnProgress, OnCancel};
    // INT32_MIN marks an out-code the operation never wrote, which is printed as "untouched" and
    // so can be told from a written 0.
    int32_t out = INT32_MIN;
    const int32_t done =
        cat::InvokePicture(op, entry, picture, record.data(), callbacks ? &progress : nullptr, &out);
    std::printf("result=%d ", done);
    if (out == INT32_MIN)
        std::printf("out=untouched");
    else
        std::printf("out=%d", out);
    std::vector<PixHandle> after;
    // Runs to the old layer count, so a position that is empty afterwards still gets its place in
    // the output, with a zero rectangle and no CRC.
    for (int32_t i = 1; i <= count; ++i) {
        const PixHandle l = pixGetLayer(picture, i, nullptr);
        after.push_back(l);
        PixRect r{};
        if (l) pixGetLayerProperty(l, PIX_LAYER_RECT, &r, sizeof(r), nullptr);
        std::printf(" layer%d=%d,%d,%d,%d", i, r.left, r.top, r.right, r.bottom);
        if (l) std::printf(" crc=0x%08x", LayerCrc(l));
    }
    std::printf("\n");
    // The comparison goes by handle, so a layer that only moved to another position is kept. One
    // found in no position has left the picture and is released here.
    for (PixHandle l : before)
        if (l && std::find(after.begin(), after.end(), l) == after.end()) pixDestroyLayer(l);
    // The operation's nonzero result means success, unlike engine calls such as
    // pixImportToPicture, which answer 0 for success.
    int result = done ? kExitOk : kExitFailed;
    // An index outside 1..count gives 0, which the next test turns into a failed write; the check
    // has to come before the vector access.
    const PixHandle shown =
        layerIndex >= 1 && layerIndex <= count ? after[static_cast<size_t>(layerIndex - 1)] : 0;
    if (done && (!shown || !WriteLayerPng(files[1], shown, static_cast<PixHandle>(palette)))) {
        std::fprintf(stderr, "kvpix: cannot write %s\n", files[1]);
        result = kExitFailed;
    }
    pixDestroyPicture(picture);
    return result;
}

}  // namespace

int runOps(int argc, char**) {
    if (argc != 0) return kExitUsage;
    for (const cat::Op& op : cat::kOps) {
        std::printf("%s %s record %d depths %s out null-layer %d", std::string(op.name).c_str(),
                    ShapeName(op.shape), op.recordSize, Depths(op.depths).c_str(), op.out.nullLayer);
        // The null-record code is printed for this shape alone.
        if (op.shape == cat::Shape::WithRecord) std::printf(" null-record %d", op.out.nullRecord);
        std::printf(" depth %d cancel %d%s%s\n", op.out.depth, op.out.cancel, op.random ? " random" : "",
                    op.clock ? " clock" : "");
        PrintFields(stdout, op);
    }
    return kExitOk;
}

// Needs at least the operation's name and the two file names. Options, fields and files may come
// in mixed order after the name; the first file is the input and the second the output.
int runOp(int argc, char** argv) {
    if (argc < 3) return kExitUsage;
    const cat::Op* op = cat::FindOp(argv[0]);
    if (!op) {
        std::fprintf(stderr, "kvpix: unknown operation %s; known:", argv[0]);
        for (const cat::Op& o : cat::kOps) std::fprintf(stderr, " %s", std::string(o.name).c_str());
        std::fputc('\n', stderr);
        return kExitUsage;
    }
    // At least 4 bytes, so that record.data() points to real storage even for an operation whose
    // record size is 0.
    std::vector<uint8_t> record(static_cast<size_t>(std::max(op->recordSize, 4)), 0);
    // Defaults go in before the arguments are read, so a FIELD=VALUE word overwrites just its own
    // bytes.
    for (int32_t i = 0; i < op->fieldCount; ++i) PutField(record, op->fields[i], op->fields[i].defaultValue);
    int32_t layerIndex = 1, depths = PIX_IMPORT_8 | PIX_IMPORT_16 | PIX_IMPORT_24 | PIX_IMPORT_48;
    const char* selection = nullptr;
    Callbacks callbacks;
    bool useCallbacks = false;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option given last without its value fails its own branch, matches nothing further
        // down and ends in the usage status.
        const bool more = i + 1 < argc;
        if (a == "--layer" && more) {
            layerIndex = std::atoi(argv[++i]);
        } else if (a == "--selection" && more) {
            selection = argv[++i];
        } else if (a == "--progress") {
            callbacks.print = useCallbacks = true;
        } else if (a == "--cancel-after" && more) {
            callbacks.cancelAfter = std::atoll(argv[++i]);
            useCallbacks = true;
        } else if (a == "--seed" && more) {
            ++i;  // pixTools.so's generator is its own and starts alike in every process
        } else if (a == "--bits" && more) {
            const int bits = std::atoi(argv[++i]);
            depths = bits == 8    ? PIX_IMPORT_8
                     : bits == 16 ? PIX_IMPORT_16
                     : bits == 24 ? PIX_IMPORT_24
                     : bits == 48 ? PIX_IMPORT_48
                                  : 0;
            if (!depths) return kExitUsage;
        } else if (a == "--keep-palette") {
            depths |= PIX_IMPORT_KEEP_PALETTE;
        } else if (const size_t eq = a.find('='); eq != std::string::npos && a[0] != '-') {
            const cat::Field* f = cat::FindField(*op, a.substr(0, eq));
            char* end = nullptr;
            // Base 0 accepts decimal, hexadecimal and octal: 16, 0x10 and 020 give the same value.
            const long long v = std::strtoll(a.c_str() + eq + 1, &end, 0);
            // Refuses an unknown field, characters after the number ("size=3x") and an empty value
            // ("size="). The empty case needs a test of its own, because strtoll then stops right
            // at the terminator and leaves *end zero.
            if (!f || !end || *end || eq + 1 == a.size()) {
                std::fprintf(stderr, "kvpix: %s takes these fields:\n", argv[0]);
                PrintFields(stderr, *op);
                return kExitUsage;
            }
            PutField(record, *f, v);
        } else if (a[0] != '-' || a == "-") {
            // A lone "-" counts as a file name, while other words starting with a dash must be
            // known options.
            files.push_back(argv[i]);
        } else {
            return kExitUsage;
        }
    }
    if (files.size() != 2) return kExitUsage;
    void* tools = LoadTools();
    void* entry = tools ? dlsym(tools, std::string(op->name).c_str()) : nullptr;
    if (!entry) {
        std::fprintf(stderr, "kvpix: pixTools.so beside kvpix has no %s\n", argv[0]);
        if (tools) dlclose(tools);
        return kExitFailed;
    }
    // Branches off before the import below, because this shape needs the file's layers and does
    // its own import.
    if (op->shape == cat::Shape::Picture) {
        const int result =
            RunPictureOp(*op, entry, files, depths, record, useCallbacks ? &callbacks : nullptr, layerIndex);
        dlclose(tools);
        return result;
    }
    const PixHandle picture = ImportPicture(files[0], depths);
    if (!picture) {
        std::fprintf(stderr, "kvpix: cannot import %s\n", files[0]);
        dlclose(tools);
        return kExitFailed;
    }
    int32_t palette = 0;
    pixGetPictureProperty(picture, PIX_PICTURE_PALETTE, &palette, sizeof(palette), nullptr);
    const PixHandle layer = pixGetLayer(picture, layerIndex, nullptr);
    bool ok = layer != 0;
    // A selection operation and the crop take SEL.png as their second selection, not as a mask.
    PixHandle second = 0, secondPicture = 0;
    if (ok && selection && ((op->traits & cat::kSelection) || op->shape == cat::Shape::Crop)) {
        secondPicture = ImportPicture(selection, PIX_IMPORT_8);
        // This handle belongs to secondPicture, so that picture has to stay alive until the
        // operation has returned and its result has been handled.
        second = secondPicture ? pixGetLayer(secondPicture, 1, nullptr) : 0;
        ok = second != 0;
        if (!ok) std::fprintf(stderr, "kvpix: cannot import %s\n", selection);
    } else if (ok && selection) {
        // The selection's grey levels become the layer's mask.
        const PixHandle sel = ImportPicture(selection, PIX_IMPORT_8);
        const PixHandle selLayer = sel ? pixGetLayer(sel, 1, nullptr) : 0;
        // A clone is attached because the picture it comes from is destroyed a few lines below,
        // while the mask must last as long as the layer.
        const PixHandle mask = selLayer ? pixCloneLayer(selLayer, 1, nullptr) : 0;
        ok = mask && pixLayerAttachMask(layer, mask) == 0;
        if (!ok) {
            std::fprintf(stderr, "kvpix: cannot use %s as the layer's mask\n", selection);
            // A clone that could not be attached has no holder, so it is destroyed here.
            if (mask) pixDestroyLayer(mask);
        }
        if (sel) pixDestroyPicture(sel);
    }
    int result = kExitFailed;
    if (ok) {
        ProgressRecord progress{0, 100, reinterpret_cast<intptr_t>(&callbacks), OnProgress, OnCancel};
        ProgressRecord* p = useCallbacks ? &progress : nullptr;
        int32_t out = INT32_MIN;
        // When the handle returned is one of the inputs, it is replaced by a clone, so that made
        // can later be destroyed without touching a layer that a picture still holds.
        PixHandle made = cat::Invoke(*op, entry, layer, second, record.data(), p, &out);
        // Mode 0 and a union with a missing first selection give the second selection itself.
        if (made && (made == second || made == layer)) made = pixCloneLayer(made, 1, nullptr);
        PixRect r{};
        if (made) pixGetLayerProperty(made, PIX_LAYER_RECT, &r, sizeof(r), nullptr);
        if (out == INT32_MIN)
            std::printf("out=untouched");
        else
            std::printf("out=%d", out);
        std::printf(" rect=%d,%d,%d,%d", r.left, r.top, r.right, r.bottom);
        if (made) std::printf(" crc=0x%08x", LayerCrc(made));
        std::printf("\n");
        // Without a result layer no PNG is written and the status stays failed, although the
        // out-code and a zero rectangle have been printed.
        if (made) {
            result = WriteLayerPng(files[1], made, static_cast<PixHandle>(palette)) ? kExitOk : kExitFailed;
            if (result != kExitOk) std::fprintf(stderr, "kvpix: cannot write %s\n", files[1]);
            pixDestroyLayer(made);
        }
    }
    if (secondPicture) pixDestroyPicture(secondPicture);
    pixDestroyPicture(picture);
    // Comes last, after the pictures that the operation worked on are gone.
    dlclose(tools);
    return result;
}

}  // namespace kvpix
