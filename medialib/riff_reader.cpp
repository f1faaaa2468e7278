// RIFF chunk reading for the probes: AVI headers and WAVE format and data chunks.
#include <cstring>

#include "medialib/riff_probe.h"

namespace medialib {

namespace {

// Walks RIFF files through bounded reads and returns the stream headers of an AVI or the format
// and data position of a WAVE. riffOf checks the form and fixes where the file's content ends, and
// chunksIn lists the chunks of a range within that end. The AVI reader applies chunksIn again to
// nested lists, each time limited to the parent's data, so no child reaches past its parent. Only
// small headers and format chunks are copied; sample data is reported by offset and size.
constexpr uint32_t kMaxChunkCopy = 1 << 20;  // a format chunk larger than this is not believed
// Bounds the work and memory a file of very many tiny chunks can cost; the list simply stops
// there.
constexpr int kMaxChunks = 4096;

// Assembled byte by byte, so neither alignment nor the machine's byte order matters.
uint32_t le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

struct Chunk {
    uint32_t id = 0;
    uint32_t size = 0;
    uint64_t data = 0;  // offset of the chunk's data
};

// The chunks inside [begin, end), in order; a chunk that claims more than its parent holds ends the list.
std::vector<Chunk> chunksIn(const MediaBytes& file, uint64_t begin, uint64_t end) {
    std::vector<Chunk> out;
    uint64_t pos = begin;
    // A header needs eight bytes. Positions are 64-bit, so adding a 32-bit chunk size does not
    // wrap.
    while (pos + 8 <= end && out.size() < kMaxChunks) {
        uint8_t h[8];
        if (file.read(pos, h, 8) < 8) break;
        Chunk c{le32(h), le32(h + 4), pos + 8};
        if (c.data + c.size > end) {
            // A data chunk of a file that was cut short keeps what is there.
            if (c.id == FourCC('d', 'a', 't', 'a') || c.id == FourCC('m', 'o', 'v', 'i')) {
                // The remainder is smaller than the claimed 32-bit size, so the cast loses
                // nothing.
                c.size = static_cast<uint32_t>(end - c.data);
                out.push_back(c);
            }
            break;
        }
        out.push_back(c);
        // Chunks start on even offsets: one of 5 bytes is followed by a pad byte that its size
        // does not count, so the next header is 6 bytes after its data.
        pos = c.data + c.size + (c.size & 1);
    }
    return out;
}

bool readChunk(const MediaBytes& file, const Chunk& c, std::vector<uint8_t>* out) {
    // Refused before the resize, so a huge claimed size allocates nothing and leaves *out
    // untouched.
    if (c.size > kMaxChunkCopy) return false;
    out->resize(c.size);
    return file.read(c.data, out->data(), c.size) == c.size;
}

bool riffOf(const MediaBytes& file, uint32_t form, uint64_t* end) {
    uint8_t h[12];
    if (file.read(0, h, 12) < 12) return false;
    if (le32(h) != FourCC('R', 'I', 'F', 'F') || le32(h + 8) != form) return false;
    // The size field leaves out the first eight bytes: 36 means the content ends at offset 44. A
    // claim beyond the real file is cut to the file's size.
    uint64_t e = 8 + uint64_t{le32(h + 4)};
    *end = e < file.size() ? e : file.size();
    return true;
}

// Returns 0 for a chunk that is no readable LIST, a value that equals none of the types the
// callers compare with.
uint32_t listType(const MediaBytes& file, const Chunk& c) {
    uint8_t t[4];
    if (c.id != FourCC('L', 'I', 'S', 'T') || c.size < 4 || file.read(c.data, t, 4) < 4) return 0;
    return le32(t);
}

}  // namespace

std::optional<AviInfo> ReadAviHeaders(const MediaBytes& file) {
    uint64_t end = 0;
    if (!riffOf(file, FourCC('A', 'V', 'I', ' '), &end)) return std::nullopt;
    for (const Chunk& c : chunksIn(file, 12, end)) {
        if (listType(file, c) != FourCC('h', 'd', 'r', 'l')) continue;
        AviInfo info;
        // The first four bytes of a list's data are its type, so its children begin after them.
        for (const Chunk& h : chunksIn(file, c.data + 4, c.data + c.size)) {
            if (h.id == FourCC('a', 'v', 'i', 'h') && h.size >= 4) {
                uint8_t b[4];
                if (file.read(h.data, b, 4) == 4) info.microSecPerFrame = le32(b);
            }
            if (listType(file, h) != FourCC('s', 't', 'r', 'l')) continue;
            AviStreamInfo s;
            for (const Chunk& k : chunksIn(file, h.data + 4, h.data + h.size)) {
                // Type, handler, scale and rate are at offsets 0, 4, 20 and 24, so 28 bytes cover
                // them all. Rate over scale is the stream's rate: 30000 / 1001 is about 29.97 a
                // second.
                if (k.id == FourCC('s', 't', 'r', 'h') && k.size >= 28) {
                    uint8_t b[28];
                    if (file.read(k.data, b, 28) < 28) continue;
                    s.type = le32(b);
                    s.handler = le32(b + 4);
                    s.scale = le32(b + 20);
                    s.rate = le32(b + 24);
                } else if (k.id == FourCC('s', 't', 'r', 'f')) {
                    readChunk(file, k, &s.format);
                }
            }
            // A stream list is kept even without a usable header or format, so positions in the
            // vector follow the order of the stream lists.
            info.streams.push_back(std::move(s));
        }
        // Only the first header list is used.
        return info;
    }
    return std::nullopt;
}

bool IsRiffWave(const MediaBytes& file) {
    uint64_t end = 0;
    return riffOf(file, FourCC('W', 'A', 'V', 'E'), &end);
}

std::optional<WaveInfo> ReadWaveChunks(const MediaBytes& file) {
    uint64_t end = 0;
    if (!riffOf(file, FourCC('W', 'A', 'V', 'E'), &end)) return std::nullopt;
    WaveInfo w;
    bool fmt = false;
    for (const Chunk& c : chunksIn(file, 12, end)) {
        // The first format chunk that reads successfully wins, and the order of format and data
        // does not matter.
        if (c.id == FourCC('f', 'm', 't', ' ') && !fmt) {
            fmt = readChunk(file, c, &w.format);
        } else if (c.id == FourCC('d', 'a', 't', 'a') && !w.hasData) {
            w.hasData = true;
            w.dataOffset = c.data;
            w.dataSize = c.size;
        }
    }
    // The format is required but the data is not; without it hasData stays false.
    if (!fmt) return std::nullopt;
    return w;
}

}  // namespace medialib
