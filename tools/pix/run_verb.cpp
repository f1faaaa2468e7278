// kvpix run: a line script over engine handles; every line prints what it did, so a run's output is
// its log (callbacks of actions included).
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/engine/pixengin.h"
#include "tools/pix/png_out.h"
#include "tools/pix/verbs.h"

namespace kvpix {
namespace {

// Executes a text script against the layered image engine, one command a line, and logs each
// result. RunScriptPicture and RunScriptFile feed the lines to a Script, which splits them into
// words and passes them to run; verbs not handled there go on to masks and photoRoad. Objects live
// in a map from script names to engine handles, with a flag telling whether another object holds a
// layer. That flag decides what the destructor frees, so a command that moves a layer between
// holders has to update it. Undo and redo come back through callbacks that find their data in two
// maps outside the class.
enum class Kind { Picture, Layer, Action };

// What a script name stands for. The kind is checked on lookup, and decides which engine calls
// apply to the handle.
struct Named {
    PixHandle handle;
    Kind kind;
    bool owned = false;  // a mask, extra mask, float or selection: its holder destroys it
};

// Results an action's callback gives for undo and redo, by user value.
std::map<int32_t, int32_t> callbackResults;

// The callback behind the script's "action" command: it logs the call, so the order of undo and
// redo shows in the output. A discard destroys the action; for the other modes the answer is the
// number the script gave for this user value, or 0 when it gave none.
int32_t logCallback(PixHandle action, int32_t user, int32_t mode, int32_t) {
    static const char* const kModes[] = {"discard", "undo", "redo"};
    std::printf("  action %d %s\n", user, mode >= 0 && mode <= 2 ? kModes[mode] : "?");
    if (mode == PIX_ACTION_DISCARD) {
        pixDestroyAction(action);
        return 0;
    }
    const auto it = callbackResults.find(user);
    return it == callbackResults.end() ? 0 : it->second;
}

class Script {
  public:
    // The folder is either empty or ends in a slash, since it is put directly in front of relative
    // file names.
    explicit Script(std::string folder) : folder_(std::move(folder)) {}
    // The picture made last that still stands, 0 when none.
    PixHandle lastPicture() const {
        // Looked up by name and not by a kept handle, so a picture destroyed since then, or a name
        // now used for a layer, gives 0.
        const auto it = names_.find(lastPicture_);
        return it == names_.end() || it->second.kind != Kind::Picture ? 0 : it->second.handle;
    }
    ~Script() {
        // Two passes: the pictures go first, then the layers that are still the script's. Owned
        // layers are left out, because their holder destroys them and a second destroy would hit a
        // dead handle.
        for (auto& [name, n] : names_)
            if (n.kind == Kind::Picture) pixDestroyPicture(n.handle);
        for (auto& [name, n] : names_)
            if (n.kind == Kind::Layer && !n.owned) pixDestroyLayer(n.handle);
    }

    // The first picture the script made, now the caller's with the layers in it; 0 when none.
    PixHandle takePicture() {
        for (auto it = names_.begin(); it != names_.end(); ++it) {
            if (it->second.kind != Kind::Picture) continue;
            const PixHandle p = it->second.handle;
            // Removed from the map so that the destructor does not destroy the picture handed to
            // the caller. The loop below marks its layers as owned for the same reason.
            names_.erase(it);
            int32_t count = 0, error = 0;
            pixGetPictureProperty(p, PIX_PICTURE_LAYER_COUNT, &count, sizeof(count), nullptr);
            for (int32_t i = 1; i <= count; ++i) own(pixGetLayer(p, i, &error), true);
            return p;
        }
        return 0;
    }

    // False with a message on stderr when the line fails.
    bool line(const std::string& text, int number) {
        // Words are split at white space, so names and paths cannot contain blanks. Empty lines
        // and lines starting with # count as successful.
        std::istringstream in(text);
        std::vector<std::string> w;
        for (std::string s; in >> s;) w.push_back(s);
        if (w.empty() || w[0][0] == '#') return true;
        number_ = number;
        // need, num and handle report bad input by throwing. Catching here gives those errors the
        // line number and ends the script like any other failed line.
        try {
            return run(w);
        } catch (const std::exception& e) {
            return fail(e.what());
        }
    }

  private:
    // Returns false every time, so that a command can print its message and leave in one
    // statement.
    bool fail(const std::string& why) {
        std::fprintf(stderr, "kvpix: line %d: %s\n", number_, why.c_str());
        return false;
    }
    // Reads decimal, hexadecimal or octal. The range runs from INT32_MIN to 0xffffffff, so that
    // colours and flags can be written as unsigned: 0xffffffff passes and becomes -1 through the
    // uint32_t cast. errno catches numbers too large even for strtoll.
    static int32_t num(const std::string& s) {
        errno = 0;
        char* end = nullptr;
        const long long v = std::strtoll(s.c_str(), &end, 0);
        if (errno || !end || *end || v < INT32_MIN || v > 0xffffffffLL)
            throw std::invalid_argument("not a number: " + s);
        return static_cast<int32_t>(static_cast<uint32_t>(v));
    }
    // The kind has to match as well: a layer's name where a picture is wanted is reported as no
    // such object.
    PixHandle handle(const std::string& name, Kind kind) const {
        const auto it = names_.find(name);
        if (it == names_.end() || it->second.kind != kind)
            throw std::invalid_argument("no such object: " + name);
        return it->second.handle;
    }
    // A name for a handle the script made.
    void name(const std::string& n, PixHandle h, Kind kind, bool owned = false) {
        names_[n] = Named{h, kind, owned};
        if (kind == Kind::Picture) lastPicture_ = n;
    }
    // A layer's holder changes: owned by another object, or the script's again.
    void own(PixHandle h, bool owned) {
        // Goes by handle, so all names of the layer change together, and a handle without a name
        // changes nothing.
        for (auto& [key, v] : names_)
            if (v.handle == h && v.kind == Kind::Layer) v.owned = owned;
    }
    // Gives "0" for no layer and "?" for a layer the script has no name for, so the log can tell
    // the two apart.
    std::string nameOf(PixHandle h) const {
        for (const auto& [key, v] : names_)
            if (v.handle == h && v.kind == Kind::Layer) return key;
        return h ? "?" : "0";
    }
    // The dependent-layer commands; false when the verb is none of them.
    bool masks(const std::vector<std::string>& w, bool& ok);
    // The file commands (import, edit, export, compose, view, rss); false when the verb is none of them.
    bool photoRoad(const std::vector<std::string>& w, bool& ok);
    // The count includes the verb itself: need(w, 3) asks for the verb and two arguments. It has
    // to run before w is indexed.
    static void need(const std::vector<std::string>& w, size_t count) {
        if (w.size() < count) throw std::invalid_argument("too few words for " + w[0]);
    }
    // Pixels of a rectangle, tightly packed; uncovered pixels read 0.
    std::vector<uint8_t> pixels(PixHandle l, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                int32_t& stride) const {
        int32_t bits = 24;
        pixGetLayerProperty(l, PIX_LAYER_BITS, &bits, 4, nullptr);
        // The sides are taken in 64 bits, so extreme coordinates cannot overflow. The limit is
        // 2^28 pixels: 16384 x 16384 just passes.
        const int64_t w = int64_t{right} - left, h = int64_t{bottom} - top;
        if (w <= 0 || h <= 0 || w * h > (int64_t{1} << 28)) throw std::invalid_argument("bad rectangle");
        // Ten pixels take 30 bytes at 24 bits and 10 bytes at 8 bits. Depths under 8 bits count as
        // one byte a pixel.
        stride = static_cast<int32_t>(w * (bits > 8 ? bits / 8 : 1));
        std::vector<uint8_t> out(static_cast<size_t>(stride * h), 0);
        const int32_t r = pixGetLayerBits(out.data(), l, left, top, right, bottom, stride);
        if (r < 0) throw std::invalid_argument("pixGetLayerBits: " + std::to_string(r));
        return out;
    }

    // Carries out one command. A false return ends the script, and is kept for bad words and for
    // objects or files that could not be had. Result codes of calls such as pixInsertLayer or
    // pixUndoAction are printed and the script goes on, so a script can log refusals too.
    bool run(const std::vector<std::string>& w) {
        const std::string& verb = w[0];
        int32_t error = 0;
        if (verb == "picture") {
            need(w, 2);
            const PixHandle p = pixCreatePicture(&error);
            if (!p) return fail("pixCreatePicture: " + std::to_string(error));
            name(w[1], p, Kind::Picture);
            std::printf("picture %s\n", w[1].c_str());
        } else if (verb == "layer") {
            need(w, 6);
            const PixHandle l = pixCreateLayer(num(w[2]), num(w[3]), num(w[4]), num(w[5]), &error);
            if (!l) return fail("pixCreateLayer refused the rectangle");
            if (w.size() > 6) {
                const int32_t bits = num(w[6]);
                pixSetLayerProperty(l, PIX_LAYER_BITS, &bits, 4, 0);
            }
            name(w[1], l, Kind::Layer);
            std::printf("layer %s\n", w[1].c_str());
        } else if (verb == "fill") {
            need(w, 7);
            // Null pixel data with a stride of 0 makes this a fill, with the last argument as the
            // colour.
            const int32_t r = pixSetLayerBits(nullptr, handle(w[1], Kind::Layer), num(w[2]), num(w[3]),
                                              num(w[4]), num(w[5]), 0, num(w[6]));
            std::printf("fill %s -> %d\n", w[1].c_str(), r);
        } else if (verb == "bits-from") {
            need(w, 7);
            // Relative names are taken from the script's folder, so a script finds its data
            // wherever the program is started.
            const std::string path = w[2][0] == '/' ? w[2] : folder_ + w[2];
            std::ifstream f(path, std::ios::binary);
            if (!f) return fail("cannot read " + path);
            std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            const PixHandle l = handle(w[1], Kind::Layer);
            int32_t bits = 24;
            pixGetLayerProperty(l, PIX_LAYER_BITS, &bits, 4, nullptr);
            const int32_t left = num(w[3]), top = num(w[4]), right = num(w[5]), bottom = num(w[6]);
            const int64_t stride = (int64_t{right} - left) * (bits > 8 ? bits / 8 : 1);
            // The file may be longer than the rectangle needs, but not shorter, as the engine
            // reads stride bytes for each row. A 10 x 4 rectangle at 24 bits needs 120 bytes.
            if (stride <= 0 || bottom <= top ||
                static_cast<int64_t>(data.size()) < stride * (int64_t{bottom} - top))
                return fail(path + " is shorter than the rectangle");
            const int32_t r =
                pixSetLayerBits(data.data(), l, left, top, right, bottom, static_cast<int32_t>(stride), 0);
            std::printf("bits-from %s -> %d\n", w[1].c_str(), r);
        } else if (verb == "insert") {
            need(w, 4);
            std::printf("insert %s -> %d\n", w[2].c_str(),
                        pixInsertLayer(handle(w[1], Kind::Picture), handle(w[2], Kind::Layer), num(w[3])));
        } else if (verb == "remove") {
            need(w, 3);
            const PixHandle l = pixRemoveLayer(handle(w[1], Kind::Picture), num(w[2]), &error);
            // A removed layer without a script name is logged as "-", and "0" means that no layer
            // came out. The layer stays in the map, so the script can insert it again.
            std::string n = "-";
            for (auto& [key, v] : names_)
                if (v.handle == l && v.kind == Kind::Layer) n = key;
            std::printf("remove %s -> %s\n", w[2].c_str(), l ? n.c_str() : "0");
        } else if (verb == "swap") {
            need(w, 4);
            std::printf("swap -> %d\n", pixSwapLayer(handle(w[1], Kind::Picture), num(w[2]), num(w[3])));
        } else if (verb == "order") {
            need(w, 2);
            std::printf("order");
            // There is no count to run to: the loop ends at the first position, counted from 1,
            // where the engine gives no layer.
            for (int32_t i = 1;; ++i) {
                const PixHandle l = pixGetLayer(handle(w[1], Kind::Picture), i, &error);
                if (!l) break;
                std::string n = "?";
                for (auto& [key, v] : names_)
                    if (v.handle == l && v.kind == Kind::Layer) n = key;
                std::printf(" %s", n.c_str());
            }
            std::printf("\n");
        } else if (verb == "prop") {
            need(w, 4);
            const auto it = names_.find(w[2]);
            if (it == names_.end()) return fail("no such object: " + w[2]);
            const PixHandle h = it->second.handle;
            const int32_t id = num(w[3]);
            const bool pic = it->second.kind == Kind::Picture;
            if (w[1] == "get") {
                // Zeroed and large enough for properties longer than a number. Answers of 4 or 16
                // bytes are printed as one or four int32 values, which suits a rectangle; for
                // other sizes only the length is logged.
                uint8_t buf[520] = {};
                const int32_t n = pic ? pixGetPictureProperty(h, id, buf, sizeof(buf), nullptr)
                                      : pixGetTextProperty(h, id, buf, sizeof(buf), nullptr);
                std::printf("prop %s %d ->", w[2].c_str(), id);
                if (n == 4 || n == 16) {
                    for (int k = 0; k < n / 4; ++k) {
                        int32_t v;
                        std::memcpy(&v, buf + 4 * k, 4);
                        std::printf(" %d", v);
                    }
                } else {
                    std::printf(" (%d bytes)", n);
                }
                std::printf("\n");
            } else if (w[1] == "set") {
                need(w, 5);
                std::vector<int32_t> values;
                // The words from the fifth on become consecutive int32 values, so four numbers
                // make a 16-byte property.
                for (size_t k = 4; k < w.size(); ++k) values.push_back(num(w[k]));
                const int32_t size = static_cast<int32_t>(values.size() * 4);
                const int32_t n = pic ? pixSetPictureProperty(h, id, values.data(), size, 0)
                                      : pixSetTextProperty(h, id, values.data(), size, 0);
                std::printf("prop %s %d set -> %d\n", w[2].c_str(), id, n);
            } else {
                return fail("prop get or prop set");
            }
        } else if (verb == "clone") {
            need(w, 3);
            // Only the exact word "with" turns the flag on; another word there is ignored.
            const bool with = w.size() > 3 && w[3] == "with";
            const auto it = names_.find(w[1]);
            if (it == names_.end()) return fail("no such object: " + w[1]);
            const bool pic = it->second.kind == Kind::Picture;
            const PixHandle c = pic ? pixClonePicture(it->second.handle, with, &error)
                                    : pixCloneLayer(it->second.handle, with, &error);
            if (!c) return fail("clone: " + std::to_string(error));
            name(w[2], c, pic ? Kind::Picture : Kind::Layer);
            std::printf("clone %s -> %s\n", w[1].c_str(), w[2].c_str());
        } else if (verb == "action") {
            need(w, 3);
            const int32_t user = num(w[2]);
            // Kept by user value and not by action, so actions sharing a user value share this
            // answer. Without the fourth word an earlier entry stays in force.
            if (w.size() > 3) callbackResults[user] = num(w[3]);
            const ActionRecord record{user, 0, logCallback, 0};
            const PixHandle a = pixCreateAction(&record, 0, &error);
            if (!a) return fail("pixCreateAction: " + std::to_string(error));
            std::printf("action %d -> %d\n", user, pixInsertAction2Picture(handle(w[1], Kind::Picture), a));
        } else if (verb == "undo" || verb == "redo") {
            need(w, 2);
            const PixHandle p = handle(w[1], Kind::Picture);
            std::printf("%s -> %d\n", verb.c_str(), verb == "undo" ? pixUndoAction(p) : pixRedoAction(p));
        } else if (verb == "seek") {
            need(w, 3);
            std::printf("seek %d -> %d\n", num(w[2]), pixSeekAction(handle(w[1], Kind::Picture), num(w[2])));
        } else if (verb == "crc") {
            need(w, 6);
            int32_t stride = 0;
            const auto px =
                pixels(handle(w[1], Kind::Layer), num(w[2]), num(w[3]), num(w[4]), num(w[5]), stride);
            // The pixels are tightly packed, so the CRC depends on the rectangle and the depth but
            // not on row padding.
            const uLong crc = crc32(crc32(0, nullptr, 0), px.data(), static_cast<uInt>(px.size()));
            std::printf("crc %s %s %s %s %s -> 0x%08lx\n", w[1].c_str(), w[2].c_str(), w[3].c_str(),
                        w[4].c_str(), w[5].c_str(), crc);
        } else if (verb == "dump") {
            need(w, 7);
            int32_t stride = 0;
            const PixHandle l = handle(w[1], Kind::Layer);
            const int32_t left = num(w[2]), top = num(w[3]), right = num(w[4]), bottom = num(w[5]);
            // The rectangle is checked in pixels(), which throws when it is empty. dump can
            // therefore divide by the width.
            const auto px = pixels(l, left, top, right, bottom, stride);
            if (!dump(w[6], px, right - left, bottom - top, stride)) return fail("cannot write " + w[6]);
            std::printf("dump %s -> %s\n", w[1].c_str(), w[6].c_str());
        } else if (bool ok = true; masks(w, ok)) {
            // masks returns whether it knew the verb, and ok carries the outcome; photoRoad works
            // the same way. Only when both decline does the chain go on to "destroy" and the
            // unknown command.
            return ok;
        } else if (bool done = true; photoRoad(w, done)) {
            return done;
        } else if (verb == "destroy") {
            need(w, 2);
            const auto it = names_.find(w[1]);
            if (it == names_.end()) return fail("no such object: " + w[1]);
            // An owned layer is destroyed by its holder, so destroying it here would leave that
            // holder with a dead handle.
            if (it->second.owned) return fail(w[1] + " belongs to another object");
            const int32_t r = it->second.kind == Kind::Picture ? pixDestroyPicture(it->second.handle)
                                                               : pixDestroyLayer(it->second.handle);
            names_.erase(it);
            std::printf("destroy %s -> %d\n", w[1].c_str(), r);
        } else {
            return fail("unknown command " + verb);
        }
        return true;
    }

    // Raw bytes, or a PNG: 24-bit rows (bytes blue, green, red) as RGB, 8-bit as grey.
    static bool dump(const std::string& path, const std::vector<uint8_t>& px, int32_t w, int32_t h,
                     int32_t stride) {
        const bool png = path.size() > 4 && path.compare(path.size() - 4, 4, ".png") == 0;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        bool ok = true;
        if (!png) {
            ok = std::fwrite(px.data(), 1, px.size(), f) == px.size();
        } else {
            // The bytes per pixel follow from the packed stride: 30 bytes for 10 pixels give 3.
            // Other depths than 8 and 24 bits can still be dumped raw.
            const int32_t bpp = stride / w;
            if (bpp != 1 && bpp != 3) {
                std::fclose(f);
                return false;
            }
            png_structp s = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
            png_infop info = s ? png_create_info_struct(s) : nullptr;
            // libpng reports errors by jumping back to this setjmp, so a failure in a later png
            // call ends up in this cleanup. The same branch handles a structure that could not be
            // made, since png_destroy_write_struct accepts null ones.
            if (!info || setjmp(png_jmpbuf(s))) {
                png_destroy_write_struct(&s, &info);
                std::fclose(f);
                return false;
            }
            png_init_io(s, f);
            png_set_IHDR(s, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
                         bpp == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                         PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            png_write_info(s, info);
            if (bpp == 3) png_set_bgr(s);
            for (int32_t y = 0; y < h; ++y) png_write_row(s, px.data() + static_cast<size_t>(y) * stride);
            png_write_end(s, info);
            png_destroy_write_struct(&s, &info);
        }
        // fclose stands first so that the file is closed in any case, and its result counts
        // because buffered bytes may fail to reach the disk only then.
        return std::fclose(f) == 0 && ok;
    }

    std::string folder_;
    // A name, not a handle; lastPicture() looks it up again, so it may outlive the picture.
    std::string lastPicture_;
    // Sorted by name, which is also the order in which the destructor goes through the objects
    // within each pass.
    std::map<std::string, Named> names_;
    // The line being run, kept for the messages of fail().
    int number_ = 0;
};

// Keeps the script's ownership flags in step with the engine as masks, selections and floats are
// attached and released. The usual pattern is to read the old holder state, make the engine call,
// and then update the names by comparing the two.
bool Script::masks(const std::vector<std::string>& w, bool& ok) {
    const std::string& verb = w[0];
    int32_t error = 0;
    if (verb == "mask") {
        need(w, 3);
        const PixHandle l = handle(w[1], Kind::Layer);
        const PixHandle m = w[2] == "-" ? 0 : handle(w[2], Kind::Layer);
        // Read before the attach, because afterwards the layer only knows its new mask.
        const PixHandle old = pixLayerGetMask(l, nullptr);
        const int32_t r = pixLayerAttachMask(l, m);
        if (r == 0 && old != m && old) own(old, m == 0);  // a replaced mask is destroyed with the swap
        if (r == 0 && m) own(m, true);
        // The name goes too, so that a later command cannot reach the replaced mask through it.
        if (r == 0 && old && old != m && m) names_.erase(nameOf(old));
        std::printf("mask %s %s -> %d\n", w[1].c_str(), w[2].c_str(), r);
    } else if (verb == "extra-mask") {
        need(w, 3);
        const PixHandle l = handle(w[1], Kind::Layer);
        const PixHandle old =
            w[2] == "-" ? pixRemoveMaskEx(l) : pixInsertMaskEx(l, handle(w[2], Kind::Layer));
        // The layer given now belongs to its holder, while the one handed back is the script's
        // again and will be freed by the destructor if nothing else takes it.
        if (w[2] != "-") own(handle(w[2], Kind::Layer), true);
        own(old, false);
        std::printf("extra-mask %s %s -> %s extern %d\n", w[1].c_str(), w[2].c_str(), nameOf(old).c_str(),
                    pixIsExternLayer(l));
    } else if (verb == "select") {
        need(w, 3);
        const PixHandle sel = w[2] == "-" ? 0 : handle(w[2], Kind::Layer);
        const PixHandle old = pixSetSelection(handle(w[1], Kind::Picture), sel, &error);
        // The old selection is released before the new one is marked, so selecting the same layer
        // again leaves it owned.
        own(old, false);
        if (sel) own(sel, true);
        std::printf("select %s %s -> %s\n", w[1].c_str(), w[2].c_str(), nameOf(old).c_str());
    } else if (verb == "float") {
        // float LAYER SEL|- NAME [keep]: the float made and attached to the layer
        need(w, 4);
        const PixHandle l = handle(w[1], Kind::Layer);
        const PixHandle sel = w[2] == "-" ? 0 : handle(w[2], Kind::Layer);
        const bool keep = w.size() > 4 && w[4] == "keep";
        // Remembered because making the float can give the layer a mask it did not have. If one
        // appears, it gets the name LAYER.mask below so that the script can inspect it.
        const PixHandle had = pixLayerGetMask(l, nullptr);
        const PixHandle f = pixCreateFloatLayer(l, sel, keep ? 1 : 0, &error);
        // A refused float is a logged result and not a script error; ok keeps the true that run()
        // set.
        if (!f) {
            std::printf("float %s -> 0 error %d\n", w[1].c_str(), error);
            return true;
        }
        const PixHandle old = pixLayerGetFloat(l, nullptr);
        pixLayerAttachFloat(l, f);
        // The float's own mask becomes reachable as NAME.mask. It is marked as owned, since the
        // float destroys it.
        if (const PixHandle fm = pixLayerGetMask(f, nullptr)) name(w[3] + ".mask", fm, Kind::Layer, true);
        if (!had && pixLayerGetMask(l, nullptr))
            name(w[1] + ".mask", pixLayerGetMask(l, nullptr), Kind::Layer, true);
        if (old && old != f) names_.erase(nameOf(old));  // destroyed by the attach
        name(w[3], f, Kind::Layer, true);
        PixRect r{};
        pixGetLayerProperty(f, PIX_LAYER_RECT, &r, sizeof(r), nullptr);
        std::printf("float %s -> %s rect %d %d %d %d\n", w[1].c_str(), w[3].c_str(), r.left, r.top, r.right,
                    r.bottom);
    } else if (verb == "cut") {
        need(w, 3);
        const PixHandle l = handle(w[1], Kind::Layer);
        // As with a float, a cut may create the layer's mask, and only a mask that was not there
        // before gets a new name.
        const PixHandle had = pixLayerGetMask(l, nullptr);
        const int32_t r = pixCutLayer(l, w[2] == "-" ? 0 : handle(w[2], Kind::Layer));
        if (!had && pixLayerGetMask(l, nullptr))
            name(w[1] + ".mask", pixLayerGetMask(l, nullptr), Kind::Layer, true);
        std::printf("cut %s %s -> %d\n", w[1].c_str(), w[2].c_str(), r);
    } else if (verb == "discard-float") {
        need(w, 3);
        const PixHandle m = pixDiscardFloatLayer(handle(w[1], Kind::Layer), &error);
        // The layer handed back has no other holder, so it is named as the script's own and the
        // destructor will free it. When there is none, the log shows 0 and a zero rectangle.
        if (m) name(w[2], m, Kind::Layer);
        PixRect r{};
        if (m) pixGetLayerProperty(m, PIX_LAYER_RECT, &r, sizeof(r), nullptr);
        std::printf("discard-float %s -> %s rect %d %d %d %d error %d\n", w[1].c_str(),
                    m ? w[2].c_str() : "0", r.left, r.top, r.right, r.bottom, error);
    } else if (verb == "raster") {
        need(w, 2);
        std::printf("raster %s -> %d\n", w[1].c_str(), pixLayerRaster(handle(w[1], Kind::Layer)));
    } else if (verb == "merge-masks") {
        need(w, 3);
        std::printf("merge-masks -> %d\n",
                    pixMergeMasks(handle(w[1], Kind::Layer), handle(w[2], Kind::Layer)));
    } else {
        return false;
    }
    ok = true;
    return true;
}

// An edit's rectangle and the pixels it does not show at the moment: the old ones after the edit
// and a redo, the edit's own after an undo.
struct EditRecord {
    // Not owned by the record: the layer has to stand for as long as the action can be undone or
    // redone.
    PixHandle layer;
    PixRect rect;
    int32_t stride;
    std::vector<uint8_t> held;
};
// Keyed by action handle, which the engine passes to the callback. An entry lives from the edit
// until its action is discarded.
std::map<PixHandle, EditRecord> edits;

// Undo and redo are one and the same exchange: the held pixels go into the layer and the layer's
// pixels become the held ones. If a fill turned 5 into 9, held is 5; undo shows 5 and holds 9, and
// redo shows 9 and holds 5.
int32_t editCallback(PixHandle action, int32_t user, int32_t mode, int32_t) {
    const auto it = edits.find(action);
    if (mode == PIX_ACTION_DISCARD) {
        if (it != edits.end()) edits.erase(it);
        pixDestroyAction(action);
        return 0;
    }
    // Without a record there are no pixels to exchange, so the callback answers -1 and leaves the
    // layer as it is.
    if (it == edits.end()) return -1;
    EditRecord& e = it->second;
    const PixRect& r = e.rect;
    std::vector<uint8_t> shown(e.held.size());
    // The current pixels have to be read before the held ones are written over them, or the next
    // step would have nothing to bring back.
    pixGetLayerBits(shown.data(), e.layer, r.left, r.top, r.right, r.bottom, e.stride);
    pixSetLayerBits(e.held.data(), e.layer, r.left, r.top, r.right, r.bottom, e.stride, -1);
    e.held.swap(shown);
    std::printf("  edit %d %s\n", user, mode == PIX_ACTION_UNDO ? "undo" : "redo");
    return 0;
}

int32_t peakResidentKb() {
    std::ifstream status("/proc/self/status");
    // "VmHWM:" is six characters long; atoi skips the blanks after it and stops before the unit.
    // Without such a line the answer is -1.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atoi(line.c_str() + 6);
    return -1;
}

bool Script::photoRoad(const std::vector<std::string>& w, bool& ok) {
    const std::string& verb = w[0];
    int32_t error = 0;
    const auto file = [this](const std::string& f) { return f.empty() || f[0] == '/' ? f : folder_ + f; };
    // Set to false first, so that "return fail(...), true" reports a verb that was recognised but
    // failed. Only the end of the function sets it to true.
    ok = false;
    if (verb == "import") {
        // import PIC FILE: the file's composite in a new picture; its layer is PIC.1
        need(w, 3);
        const PixHandle p = pixCreatePicture(&error);
        if (!p) return fail("pixCreatePicture: " + std::to_string(error)), true;
        // Named before the import, so that the destructor frees the picture even when the import
        // fails.
        name(w[1], p, Kind::Picture);
        ImportRequest request{};
        request.depths = PIX_IMPORT_8 | PIX_IMPORT_16 | PIX_IMPORT_24 | PIX_IMPORT_48;
        request.mode = PIX_IMPORT_COMPOSITE;
        const std::u16string path = Wide(file(w[2]).c_str());
        const int32_t r = pixImportToPicture(nullptr, p, path.c_str(), &request);
        if (r != 0) return fail("pixImportToPicture: " + std::to_string(r)), true;
        // Marked as owned because the picture holds it: "destroy" refuses the name and the
        // destructor passes it over.
        name(w[1] + ".1", pixGetLayer(p, 1, nullptr), Kind::Layer, true);
        std::printf("import %s -> %d\n", w[1].c_str(), r);
    } else if (verb == "edit") {
        // edit PIC LAYER L T R B COLOUR USER: the fill recorded as an action holding the old pixels
        need(w, 9);
        const PixHandle p = handle(w[1], Kind::Picture);
        const PixHandle l = handle(w[2], Kind::Layer);
        EditRecord e{l, PixRect{num(w[3]), num(w[4]), num(w[5]), num(w[6])}, 0, {}};
        // The old pixels are copied before the fill, which overwrites them. The call also sets
        // e.stride, which the callback needs to write them back.
        e.held = pixels(l, e.rect.left, e.rect.top, e.rect.right, e.rect.bottom, e.stride);
        const ActionRecord record{num(w[8]), 0, editCallback, 0};
        const PixHandle a = pixCreateAction(&record, 0, &error);
        if (!a) return fail("pixCreateAction: " + std::to_string(error)), true;
        // The record is stored before the action enters the picture, so the callback finds it from
        // the first undo on. Up to this point a failure leaves the layer's pixels untouched.
        edits[a] = std::move(e);
        const int32_t r =
            pixSetLayerBits(nullptr, l, num(w[3]), num(w[4]), num(w[5]), num(w[6]), 0, num(w[7]));
        std::printf("edit %s -> %d action %d\n", w[2].c_str(), r, pixInsertAction2Picture(p, a));
    } else if (verb == "export") {
        // export PIC FILE [QUALITY]: pixExportImage, the format by the name's extension
        need(w, 3);
        const PixHandle p = handle(w[1], Kind::Picture);
        if (w.size() > 3) {
            const int32_t q = num(w[3]);
            // The quality is a property of the picture and not part of the export request, so it
            // has to be set before the export call.
            pixSetPictureProperty(p, PIX_SAVE_QUALITY, &q, sizeof(q), 0);
        }
        ExportRequest request{};
        request.size = sizeof(request);
        const std::u16string path = Wide(file(w[2]).c_str());
        const int32_t r = pixExportImage(nullptr, path.c_str(), p, &request);
        // Logged before the failure test, so that the result code and the format id appear in the
        // output even when the export fails.
        std::printf("export %s -> %d format %d\n", w[2].c_str(), r, request.formatId);
        if (r != 0) return fail("pixExportImage: " + std::to_string(r)), true;
    } else if (verb == "compose") {
        // compose PIC N D: the visible layers merged at N/D, its CRC printed
        need(w, 4);
        const PixHandle m =
            pixMergeLayers(handle(w[1], Kind::Picture), num(w[2]), num(w[3]), nullptr, nullptr, 0, &error);
        if (!m) return fail("pixMergeLayers: " + std::to_string(error)), true;
        PixRect r{};
        pixGetLayerProperty(m, PIX_LAYER_RECT, &r, sizeof(r), nullptr);
        // The CRC of the rows read a few at a time: the merged layer is the only copy held.
        uLong crc = crc32(0, nullptr, 0);
        // Bands of 16 rows: a rectangle from 0 to 40 is read as 0..16, 16..32 and 32..40. Chaining
        // crc32 over them gives the same value as one pass over all the rows.
        for (int32_t top = r.top; top < r.bottom; top += 16) {
            int32_t stride = 0;
            const auto px = pixels(m, r.left, top, r.right, std::min(top + 16, r.bottom), stride);
            crc = crc32(crc, px.data(), static_cast<uInt>(px.size()));
        }
        pixDestroyLayer(m);
        std::printf("compose %s %s/%s -> %dx%d 0x%08lx\n", w[1].c_str(), w[2].c_str(), w[3].c_str(),
                    r.right - r.left, r.bottom - r.top, crc);
    } else if (verb == "view") {
        // view PIC W H N D X Y [FILE [QUALITY]]: PIC drawn through a view of W x H at zoom N/D and origin
        // X,Y (at the quality grade given, else the view's); the CRC of its rows printed, the rows
        // written as PNG to FILE
        need(w, 8);
        const int32_t vw = num(w[2]), vh = num(w[3]), zoom[2] = {num(w[4]), num(w[5])},
                      origin[2] = {num(w[6]), num(w[7])};
        // The limits keep the size of the 24-bit rows, at most 16384 x 16384 x 3 bytes, within a
        // uInt for the CRC below.
        if (vw < 1 || vh < 1 || vw > 16384 || vh > 16384) return fail("bad view size"), true;
        // -1 stands for no quality word and leaves the view's own grade in place.
        const int32_t quality = w.size() > 9 ? num(w[9]) : -1;
        if (quality < -1 || quality > 1) return fail("the quality grade is 0 or 1"), true;
        int32_t r = 0;
        const std::vector<uint8_t> rows =
            DrawPictureView(handle(w[1], Kind::Picture), vw, vh, zoom, origin, quality, &r);
        // Empty rows are the sign of failure; r then holds the code for the message.
        if (rows.empty()) return fail("pixDrawView: " + std::to_string(r)), true;
        const uLong crc = crc32(crc32(0, nullptr, 0), rows.data(), static_cast<uInt>(rows.size()));
        std::printf("view %s %dx%d %d/%d origin %d,%d -> %d 0x%08lx\n", w[1].c_str(), vw, vh, zoom[0],
                    zoom[1], origin[0], origin[1], r, crc);
        if (w.size() > 8 && !WriteRowsPng(file(w[8]).c_str(), rows.data(), vw * 3, vw, vh, 24, 0, nullptr))
            return fail("cannot write " + w[8]), true;
    } else if (verb == "rss") {
        std::printf("rss VmHWM %d kB\n", peakResidentKb());
    } else {
        return false;
    }
    ok = true;
    return true;
}

}  // namespace

// Runs the whole script and hands over a picture that the caller must destroy. The first failing
// line gives 0, and the script's other objects are freed when script goes out of scope.
PixHandle RunScriptPicture(const char* path) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "kvpix: cannot read %s\n", path);
        return 0;
    }
    const std::string p = path;
    const size_t slash = p.rfind('/');
    // Keeps the slash: "a/b.pix" gives "a/". A path without a slash gives an empty folder, which
    // means the current directory.
    Script script(slash == std::string::npos ? std::string() : p.substr(0, slash + 1));
    int number = 0;
    for (std::string text; std::getline(in, text);) {
        if (!script.line(text, ++number)) return 0;
    }
    std::fflush(stdout);
    // The picture is taken out of the script before the destructor runs, which would otherwise
    // destroy it.
    return script.takePicture();
}

// The callback runs while the Script still stands, so its picture handle is valid only during the
// call and must not be kept. The handle is 0 when no picture is left, and the callback's answer
// becomes the result.
bool RunScriptFile(const std::string& path, const std::function<bool(PixHandle)>& withLastPicture) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "kvpix: cannot read %s\n", path.c_str());
        return false;
    }
    const size_t slash = path.rfind('/');
    Script script(slash == std::string::npos ? std::string() : path.substr(0, slash + 1));
    int number = 0;
    for (std::string text; std::getline(in, text);) {
        if (!script.line(text, ++number)) return false;
        // Flushed after each line, so that the log on stdout is complete up to the failing line
        // when a message appears on stderr.
        std::fflush(stdout);
    }
    // A null function counts as success, which is how runScript uses it.
    return !withLastPicture || withLastPicture(script.lastPicture());
}

int runScript(int argc, char** argv) {
    if (argc != 1) return kExitUsage;
    return RunScriptFile(argv[0], nullptr) ? kExitOk : kExitFailed;
}

}  // namespace kvpix
