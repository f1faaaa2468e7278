// The movie exporter's settings container: reader (outside input, every size checked) and writer.
#include "medialib/mov_export_settings.h"

#include "medialib/qt_image_compression.h"

namespace medialib {

namespace {

// Reads and writes a container of nested atoms. ParseMovExportSettings checks the root, lets walk
// collect the values into a Found, and tests them before returning any. WriteMovExportSettings
// builds from the leaves outwards, because an atom's header holds the size of its finished body.
// Header layout and leaf offsets must stay the same on both sides.
constexpr size_t kHeader = 20;
constexpr int kMaxDepth = 8;
constexpr uint32_t kRoot = 0x7365616E;     // 'sean'
constexpr uint32_t kVideo = 0x76696465;    // 'vide'
constexpr uint32_t kSpatial = 0x7370746C;  // 'sptl'
constexpr uint32_t kSound = 0x736F756E;    // 'soun'
constexpr uint32_t kFormat = 0x73736374;   // 'ssct'
constexpr uint32_t kRate = 0x73737274;     // 'ssrt'
constexpr size_t kSpatialBytes = 14;
constexpr uint32_t kMaxRate = 65535;  // the most 16.16 fixed point holds

constexpr uint32_t kSoundFormats[] = {0x4E4F4E45, 0x74776F73, 0x736F7774, 0x666C3332, 0x666C3634,
                                      0x696E3234, 0x696E3332, 0x696D6134, 0x756C6177, 0x616C6177};

// Does no bounds check: the caller must know that four bytes exist at `at`. Each byte is widened
// before the shift so that a high first byte does not land in the sign bit of an int.
uint32_t be32(std::span<const uint8_t> b, size_t at) {
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}
uint16_t be16(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}

// The flags tell a missing leaf from one whose value is 0, and expose a second copy. The sample
// rate has no flag: it is optional, and a repeated one replaces the earlier value.
struct Found {
    bool spatial = false, format = false;
    MovExportSettings s;
};

// The atoms in `b` one after another, whole; `parent` is the enclosing atom's type.
bool walk(std::span<const uint8_t> b, uint32_t parent, int depth, Found& f) {
    // Bounds the recursion on deeply nested input. The root is read at depth 0 and its leaves
    // 'sptl' and 'ssct' at depth 2.
    if (depth > kMaxDepth) return false;
    size_t at = 0;
    while (at < b.size()) {
        if (b.size() - at < kHeader) return false;
        const uint32_t size = be32(b, at), type = be32(b, at + 4);
        const uint16_t children = be16(b, at + 14);
        // A size of at least 20 keeps the subtraction below from wrapping and makes the loop
        // advance; a size of 0 would never end. Comparing with the bytes left, rather than adding
        // to `at`, avoids overflow.
        if (size < kHeader || size > b.size() - at) return false;
        std::span<const uint8_t> body = b.subspan(at + kHeader, size - kHeader);
        // The child count alone decides whether the body is read as atoms or as data.
        if (children) {
            if (!walk(body, type, depth + 1, f)) return false;
            // The count must match what was found.
            size_t n = 0;
            // The recursive call has already checked the sizes in this body, so stepping by them
            // stays in bounds and ends exactly at its end.
            for (size_t k = 0; k < body.size(); k += be32(body, k)) ++n;
            if (n != children) return false;
        } else if (parent == kVideo && type == kSpatial) {
            // Four fields of 4, 4, 2 and 4 bytes make 14, which puts the quality at offset 10. A
            // longer leaf is accepted, a second one is not.
            if (body.size() < kSpatialBytes || f.spatial) return false;
            f.s.videoType = be32(body, 0);
            f.s.quality = be32(body, 10);
            f.spatial = true;
        } else if (parent == kSound && type == kFormat) {
            if (body.size() < 4 || f.format) return false;
            f.s.soundFormat = be32(body, 0);
            f.format = true;
        } else if (parent == kSound && type == kRate) {
            if (body.size() < 4) return false;
            // Keeps the whole part of the 16.16 number: 0xAC440000 gives 44100.
            f.s.sampleRate = be32(body, 0) >> 16;
        }
        at += size;
    }
    return true;
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

// An atom with its header; `children` atoms already in `body`.
std::vector<uint8_t> atom(uint32_t type, uint16_t children, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> a;
    put32(a, static_cast<uint32_t>(kHeader + body.size()));
    put32(a, type);
    put32(a, 1);  // id
    a.insert(a.end(),
             {0, 0, static_cast<uint8_t>(children >> 8), static_cast<uint8_t>(children), 0, 0, 0, 0});
    a.insert(a.end(), body.begin(), body.end());
    return a;
}

}  // namespace

std::optional<MovExportSettings> ParseMovExportSettings(std::span<const uint8_t> bytes) {
    // The length test comes first because the two reads need the header. The root must span the
    // input exactly, so trailing bytes are refused.
    if (bytes.size() < kHeader || be32(bytes, 4) != kRoot || be32(bytes, 0) != bytes.size()) return {};
    Found f;
    if (!walk(bytes, 0, 0, f) || !f.spatial || !f.format) return {};
    if (!qt::CodecTypeAvailable(f.s.videoType) || f.s.quality > qt::codecLosslessQuality) return {};
    bool known = false;
    for (uint32_t k : kSoundFormats) known = known || k == f.s.soundFormat;
    if (!known || f.s.sampleRate > kMaxRate) return {};
    return f.s;
}

std::vector<uint8_t> WriteMovExportSettings(const MovExportSettings& s) {
    std::vector<uint8_t> spatial;
    put32(spatial, s.videoType);
    put32(spatial, 0);
    // The two bytes of the depth, high byte first. The reader skips both this and the codec field
    // before it.
    spatial.insert(spatial.end(), {0, 24});
    put32(spatial, s.quality);
    std::vector<uint8_t> format;
    put32(format, s.soundFormat);
    std::vector<uint8_t> sound = atom(kFormat, 0, format);
    uint16_t soundChildren = 1;
    // A rate of 0 is written as no atom at all, which reads back as 0. The child count has to
    // follow, because walk refuses a count that differs from the atoms present.
    if (s.sampleRate) {
        std::vector<uint8_t> rate;
        put32(rate, s.sampleRate << 16);
        const std::vector<uint8_t> r = atom(kRate, 0, rate);
        sound.insert(sound.end(), r.begin(), r.end());
        ++soundChildren;
    }
    std::vector<uint8_t> body = atom(kVideo, 1, atom(kSpatial, 0, spatial));
    const std::vector<uint8_t> soun = atom(kSound, soundChildren, sound);
    body.insert(body.end(), soun.begin(), soun.end());
    // With a rate the sizes are 34 for 'sptl', 54 for 'vide', 24 for each sound leaf and 68 for
    // 'soun', so the root is 20 + 54 + 68 = 142 bytes.
    return atom(kRoot, 2, body);
}

}  // namespace medialib
