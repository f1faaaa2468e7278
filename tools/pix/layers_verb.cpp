// kvpix layers: an LVF file's header and layer records as stored, each offset checked against the file.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/plugins/lvf_format.h"
#include "tools/pix/verbs.h"

namespace kvpix {
namespace {

namespace lvf = imaging::plugins::lvf;

// Prints the header of an LVF file and then its layer records in table order. runLayers reads the
// whole file into a File, and the structures it prints are copied out through File::at, which
// refuses offsets outside the bytes. Chunk and Name build on that check to turn stored offsets
// into text, so a bad offset shows up in the listing instead of ending it. The header has to be
// read first, because its record count gives the table end that Chunk compares offsets with.
struct File {
    std::vector<char> bytes;
    // The structure at the offset, false when it does not lie inside the file.
    template <typename T>
    bool at(int64_t offset, T& out) const {
        // The sum is made in 64 bits, so an offset near the int32 limit cannot wrap. For a 16-byte
        // structure in a 100-byte file, offset 84 is accepted and 85 refused.
        if (offset < 0 || offset + int64_t{sizeof(T)} > static_cast<int64_t>(bytes.size())) return false;
        std::memcpy(&out, bytes.data() + offset, sizeof(T));
        return true;
    }
};

// "storage S" of the chunk at the offset, "none" for 0, "bad" outside the file or behind the table.
std::string Chunk(const File& f, int32_t offset, int64_t tableEnd) {
    if (offset == 0) return "none";
    lvf::ImageChunk c{};
    if (offset < tableEnd || !f.at(offset, c)) return "bad";
    return std::to_string(offset) + " storage " + std::to_string(c.storage);
}

std::string Name(const File& f, int32_t offset) {
    lvf::NameHead head{};
    if (offset == 0 || !f.at(offset, head) || head.length < 1 || head.length >= lvf::kNameLimit) return "";
    const int64_t from = int64_t{offset} + sizeof(head);
    if (from + head.length > static_cast<int64_t>(f.bytes.size())) return "";
    // strnlen stops at a NUL inside the stored length, so a terminator or padding counted in the
    // length is not printed.
    return std::string(f.bytes.data() + from, strnlen(f.bytes.data() + from, head.length));
}

}  // namespace

int runLayers(int argc, char** argv) {
    if (argc != 1) return kExitUsage;
    std::ifstream in(argv[0], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "kvpix: cannot read %s\n", argv[0]);
        return kExitFailed;
    }
    File f;
    f.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    lvf::Header h{};
    if (!f.at(0, h) || std::memcmp(h.magic, lvf::kMagic, sizeof(h.magic)) != 0) {
        std::fprintf(stderr, "kvpix: %s is not an LVF file\n", argv[0]);
        return kExitFailed;
    }
    // Widened before the multiplication, so a huge count gives a large table end that the check
    // below refuses, not a wrapped small one.
    const int64_t tableEnd = int64_t{sizeof(h)} + int64_t{h.count} * lvf::kRecordSize;
    std::printf("header version %d canvas %dx%d bits %d dpm %d %d dpi %d %d count %d composite %s\n",
                h.version, h.width, h.height, h.bitsPerPixel, h.dpmX, h.dpmY, lvf::DpiFromDpm(h.dpmX),
                lvf::DpiFromDpm(h.dpmY), h.count, Chunk(f, h.composite, tableEnd).c_str());
    if (h.count < 0 || tableEnd > static_cast<int64_t>(f.bytes.size())) {
        std::fprintf(stderr, "kvpix: %s: the table of %d records runs past the file\n", argv[0], h.count);
        return kExitFailed;
    }
    for (int32_t i = 0; i < h.count; ++i) {
        lvf::LayerRecord r{};
        f.at(int64_t{sizeof(h)} + int64_t{i} * lvf::kRecordSize, r);
        std::printf("record %d name \"%s\" %s x %d y %d opacity %d%% (%d) kind %d pixels %s mask %s\n", i,
                    Name(f, r.name).c_str(), r.flags & lvf::kFlagVisible ? "visible" : "hidden", r.x, r.y,
                    r.opacity, lvf::OpacityFromPercent(r.opacity), r.kind,
                    Chunk(f, r.pixels, tableEnd).c_str(), Chunk(f, r.mask, tableEnd).c_str());
    }
    return kExitOk;
}

}  // namespace kvpix
