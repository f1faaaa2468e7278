// Writes shell-link files in the public binary format for tests: the header, a target id list of My Computer,
// a volume and file entries (short name plus the long name in a version-9 extension block), the link info's
// local path and Unicode strings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace shelltest {

struct LinkSpec {
    std::string volume;                 // "C:\"; empty: no target id list
    std::vector<std::u16string> names;  // the folders and file under the volume (long names)
    std::string localPath;              // link info's local base path (ANSI); empty: no link info
    std::u16string relativePath;        // empty: none
    std::u16string description;         // empty: none
};

class ByteWriter {
  public:
    void u8(uint8_t v) { b.push_back(v); }
    void u16(uint16_t v) {
        u8(static_cast<uint8_t>(v));
        u8(static_cast<uint8_t>(v >> 8));
    }
    void u32(uint32_t v) {
        u16(static_cast<uint16_t>(v));
        u16(static_cast<uint16_t>(v >> 16));
    }
    void bytes(const void* p, size_t n) {
        const auto* c = static_cast<const uint8_t*>(p);
        b.insert(b.end(), c, c + n);
    }
    void zeros(size_t n) { b.insert(b.end(), n, 0); }
    void put16(size_t at, uint16_t v) {
        b[at] = static_cast<uint8_t>(v);
        b[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    void put32(size_t at, uint32_t v) {
        put16(at, static_cast<uint16_t>(v));
        put16(at + 2, static_cast<uint16_t>(v >> 16));
    }
    std::vector<uint8_t> b;
};

inline void writeGuid(ByteWriter& w, uint32_t d1, uint16_t d2, uint16_t d3,
                      std::initializer_list<uint8_t> d4) {
    w.u32(d1);
    w.u16(d2);
    w.u16(d3);
    for (uint8_t v : d4) w.u8(v);
}

// A file entry: type 0x31 (folder) or 0x32 (file), an 8.3 placeholder name, then the long name.
inline std::vector<uint8_t> fileEntry(const std::u16string& longName, bool folder) {
    ByteWriter e;
    e.u16(0);  // count, set below
    e.u8(folder ? 0x31 : 0x32);
    e.u8(0);
    e.u32(0);  // size
    e.u32(0);  // date and time
    e.u16(folder ? 0x10 : 0x20);
    const char shortName[] = "SHORT~1";
    e.bytes(shortName, sizeof shortName);  // with its terminator: 8 bytes, the block starts even
    const size_t block = e.b.size();
    e.u16(0);  // block size, set below
    e.u16(9);
    e.u32(0xBEEF0004);
    e.zeros(4 + 4 + 2 + 2 + 8 + 8 + 2 + 4 +
            4);  // times, id, reserved, file reference, sizes: long name at 46
    for (char16_t c : longName) e.u16(c);
    e.u16(0);
    e.u16(static_cast<uint16_t>(block));  // the block's version offset
    e.put16(block, static_cast<uint16_t>(e.b.size() - block));
    e.put16(0, static_cast<uint16_t>(e.b.size()));
    return e.b;
}

inline std::vector<uint8_t> makeLinkFile(const LinkSpec& spec) {
    ByteWriter w;
    uint32_t flags = 0x80;  // Unicode strings
    if (!spec.volume.empty()) flags |= 0x1;
    if (!spec.localPath.empty()) flags |= 0x2;
    if (!spec.description.empty()) flags |= 0x4;
    if (!spec.relativePath.empty()) flags |= 0x8;
    w.u32(0x4C);
    writeGuid(w, 0x00021401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46});
    w.u32(flags);
    w.u32(0x20);  // attributes
    w.zeros(24);  // times
    w.u32(0);     // size
    w.u32(0);     // icon index
    w.u32(1);     // show command
    w.u16(0);     // hot key
    w.zeros(10);
    if (!spec.volume.empty()) {
        ByteWriter list;
        list.u16(20);
        list.u8(0x1F);
        list.u8(0x50);
        writeGuid(list, 0x20D04FE0, 0x3AEA, 0x1069, {0xA2, 0xD8, 0x08, 0x00, 0x2B, 0x30, 0x30, 0x9D});
        list.u16(25);
        list.u8(0x2F);
        list.bytes(spec.volume.c_str(), spec.volume.size() + 1);
        list.zeros(25 - 3 - spec.volume.size() - 1);
        for (size_t i = 0; i < spec.names.size(); ++i) {
            const auto entry = fileEntry(spec.names[i], i + 1 < spec.names.size());
            list.bytes(entry.data(), entry.size());
        }
        list.u16(0);
        w.u16(static_cast<uint16_t>(list.b.size()));
        w.bytes(list.b.data(), list.b.size());
    }
    if (!spec.localPath.empty()) {
        const size_t start = w.b.size();
        w.u32(0);     // size, set below
        w.u32(0x1C);  // header size: ANSI offsets only
        w.u32(0x1);   // volume id and local base path
        w.u32(0x1C);  // volume id offset
        w.u32(0);     // local base path offset, set below
        w.u32(0);     // network link offset
        w.u32(0);     // common path suffix offset, set below
        // Volume id: size, drive type, serial, label offset, label.
        w.u32(0x11);
        w.u32(3);
        w.u32(0x1234);
        w.u32(0x10);
        w.u8(0);
        w.put32(start + 16, static_cast<uint32_t>(w.b.size() - start));
        w.bytes(spec.localPath.c_str(), spec.localPath.size() + 1);
        w.put32(start + 24, static_cast<uint32_t>(w.b.size() - start));
        w.u8(0);  // empty suffix
        w.put32(start, static_cast<uint32_t>(w.b.size() - start));
    }
    for (const std::u16string* s : {&spec.description, &spec.relativePath}) {
        if (s->empty()) continue;
        w.u16(static_cast<uint16_t>(s->size()));
        for (char16_t c : *s) w.u16(c);
    }
    w.u32(0);  // terminal extra block
    return w.b;
}

}  // namespace shelltest
