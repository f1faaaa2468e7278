// The shell-link file reader: every count and offset is checked against the bytes before it is used.
#include <cstring>

#include "platform/base/utf16.h"
#include "platform/shell/shell_link.h"

namespace platform::shell {

namespace {

// The header opens with this value as its own length, and 0x4C (76) is also where the first
// optional section begins.
constexpr uint32_t kHeaderSize = 0x4C;
constexpr uint32_t HasLinkTargetIDList = 0x1, HasLinkInfo = 0x2, HasName = 0x4, HasRelativePath = 0x8,
                   HasWorkingDir = 0x10, HasArguments = 0x20, HasIconLocation = 0x40, IsUnicode = 0x80,
                   ForceNoLinkInfo = 0x100;
constexpr uint32_t VolumeIDAndLocalBasePath = 0x1;
constexpr uint32_t kFileEntryExtension = 0xBEEF0004;
constexpr GUID kMyComputer{0x20D04FE0, 0x3AEA, 0x1069, {0xA2, 0xD8, 0x08, 0x00, 0x2B, 0x30, 0x30, 0x9D}};

// Bounded little-endian reads; a read past the end sets `bad`.
class Bytes {
  public:
    explicit Bytes(std::span<const uint8_t> b) : b_(b) {}
    size_t size() const { return b_.size(); }
    // Comparing `n` with the bytes left, instead of adding `at + n`, keeps a huge length from
    // wrapping around. With 10 bytes, `at` 8 and `n` 4, the test is 4 <= 2 and fails.
    bool has(size_t at, size_t n) const { return at <= b_.size() && n <= b_.size() - at; }
    uint16_t u16(size_t at) {
        if (!has(at, 2)) return fail();
        return static_cast<uint16_t>(b_[at] | (b_[at + 1] << 8));
    }
    uint32_t u32(size_t at) {
        if (!has(at, 4)) return fail();
        // The top byte is widened before the shift because a value of 0x80 or more would otherwise
        // move into the sign bit of an int.
        return b_[at] | (b_[at + 1] << 8) | (b_[at + 2] << 16) | (static_cast<uint32_t>(b_[at + 3]) << 24);
    }
    // A zero-terminated text inside [at, end); none when the terminator is missing.
    std::optional<std::u16string> ansiz(size_t at, size_t end) const {
        // `end` comes from sizes in the file, so the buffer's own length is tested as well. A
        // terminator at `at` gives an empty text, which callers can tell from none.
        for (size_t i = at; i < end && i < b_.size(); ++i)
            if (b_[i] == 0)
                return platform::base::toUtf16({reinterpret_cast<const char*>(b_.data() + at), i - at});
        return std::nullopt;
    }
    std::optional<std::u16string> widez(size_t at, size_t end) const {
        std::u16string s;
        // Both bytes of a unit must lie before the end. Units are put together from bytes, so the
        // text may start at an odd offset.
        for (size_t i = at; i + 1 < end && i + 1 < b_.size(); i += 2) {
            const auto c = static_cast<char16_t>(b_[i] | (b_[i + 1] << 8));
            if (c == 0) return s;
            s += c;
        }
        return std::nullopt;
    }
    // Bytes of the zero-terminated text at `at` (the text is known to be terminated).
    size_t ansiLength(size_t at) const {
        // Counts bytes in the file, not characters of the converted text, since conversion to
        // UTF-16 can change the length and the next field is found by byte offset.
        size_t n = 0;
        while (at + n < b_.size() && b_[at + n]) ++n;
        return n;
    }
    // Does no check of its own: the caller must have passed the same range to has() first.
    std::span<const uint8_t> at(size_t from, size_t n) const { return b_.subspan(from, n); }
    // Stays set once a read has failed, so a caller can make several reads, which yield 0 on
    // failure, and test once afterwards.
    bool bad = false;

  private:
    uint16_t fail() {
        bad = true;
        return 0;
    }
    std::span<const uint8_t> b_;
};

// The long name of a file entry from its extension block, whose layout grows with its version.
std::optional<std::u16string> longName(Bytes& item, size_t blockAt) {
    const uint16_t size = item.u16(blockAt), version = item.u16(blockAt + 2);
    // The minimum of 8 covers size, version and signature. An entry that ends after its short name
    // sets `bad` here, and the caller then keeps the short name.
    if (item.bad || size < 8 || !item.has(blockAt, size) || item.u32(blockAt + 4) != kFileEntryExtension)
        return std::nullopt;
    // The name's offset is the sum of the fields each version has added: version 3 gives 18 + 2 =
    // 20, version 8 gives 18 + 18 + 2 + 4 = 42, and version 9 gives 46.
    size_t off = 18;
    if (version >= 7) off += 18;
    if (version >= 3) off += 2;
    if (version >= 9) off += 4;
    if (version >= 8) off += 4;
    if (off >= size) return std::nullopt;
    return item.widez(blockAt + off, blockAt + size);
}

// The path of a target id list of the platform's kinds (My Computer, a volume, file entries); "" for any
// other kind of item.
std::u16string pathOfIdList(std::span<const uint8_t> list) {
    std::u16string path;
    size_t at = 0;
    while (at + 2 <= list.size()) {
        const uint16_t cb = static_cast<uint16_t>(list[at] | (list[at + 1] << 8));
        // The zero count is the only way to a non-empty result; a list that runs out without it
        // yields "".
        if (cb == 0) return path;
        // The count includes its own two bytes, so 3 is the least that still holds the type byte.
        // It also guarantees that the loop moves forward.
        if (cb < 3 || cb > list.size() - at) return {};
        Bytes item(list.subspan(at, cb));
        const uint8_t type = list[at + 2];
        if (type == 0x1F) {
            GUID g;
            if (cb < 20) return {};
            std::memcpy(&g, list.data() + at + 4, sizeof g);
            if (!(g == kMyComputer)) return {};
        } else if ((type & 0x70) == 0x20) {
            // The mask keeps the bits that give the kind: 0x2F becomes 0x20 here, while 0x31 and
            // 0x32 both become 0x30 below.
            auto volume = item.ansiz(3, cb);
            if (!volume || volume->empty()) return {};
            path = *volume;
        } else if ((type & 0x70) == 0x30) {
            constexpr size_t kNameAt = 14;
            if (path.empty()) return {};
            const bool wide = type & 0x04;
            auto name = wide ? item.widez(kNameAt, cb) : item.ansiz(kNameAt, cb);
            if (!name || name->empty()) return {};
            // The extension block starts at the next even offset after the short name's
            // terminator. "SHORT~1" takes 8 bytes and gives 14 + 8 = 22; a name one letter shorter
            // gives 21, rounded up to 22.
            size_t next = kNameAt + (wide ? (name->size() + 1) * 2 : item.ansiLength(kNameAt) + 1);
            next += next & 1;
            if (auto full = longName(item, next); full && !full->empty()) name = full;
            // A volume such as "C:\" already ends in a separator, so only the deeper levels get
            // one added.
            if (path.back() != u'\\') path += u'\\';
            path += *name;
        } else {
            return {};
        }
        at += cb;
    }
    return {};
}

}  // namespace

std::optional<ShellLinkData> parseShellLink(std::span<const uint8_t> bytes) {
    if (bytes.size() > kMaxShellLinkBytes) return std::nullopt;
    Bytes b(bytes);
    GUID clsid;
    // Checking the whole header here means the fixed-offset reads below cannot fail, so a later
    // `bad` belongs to the section being read.
    if (b.u32(0) != kHeaderSize || !b.has(0, kHeaderSize)) return std::nullopt;
    std::memcpy(&clsid, bytes.data() + 4, sizeof clsid);
    if (!(clsid == CLSID_ShellLink)) return std::nullopt;
    ShellLinkData link;
    const uint32_t flags = b.u32(20);
    link.iconIndex = static_cast<int32_t>(b.u32(56));
    link.showCommand = static_cast<int>(b.u32(60));
    link.hotkey = b.u16(64);
    size_t at = kHeaderSize;
    std::u16string idListPath;
    if (flags & HasLinkTargetIDList) {
        const uint16_t size = b.u16(at);
        at += 2;
        if (b.bad || !b.has(at, size)) return std::nullopt;
        // An id list of another kind gives an empty path but does not reject the link; `at` still
        // moves past it by its stated size.
        idListPath = pathOfIdList(b.at(at, size));
        at += size;
    }
    if ((flags & HasLinkInfo) && !(flags & ForceNoLinkInfo)) {
        const uint32_t size = b.u32(at);
        // 0x1C is 28 bytes, seven 32-bit fields, which covers the last one read unconditionally,
        // at offset 24.
        if (b.bad || size < 0x1C || !b.has(at, size)) return std::nullopt;
        const uint32_t headerSize = b.u32(at + 4), infoFlags = b.u32(at + 8);
        const uint32_t baseAt = b.u32(at + 16), suffixAt = b.u32(at + 24);
        const bool unicode = headerSize >= 0x24 && size >= 0x24;
        const uint32_t baseAtW = unicode ? b.u32(at + 28) : 0, suffixAtW = unicode ? b.u32(at + 32) : 0;
        if (infoFlags & VolumeIDAndLocalBasePath) {
            const size_t end = at + size;
            // An offset of 0 means the text is absent, and the wide form wins when both are given.
            // An absent suffix counts as empty, while an absent base leaves the target to the id
            // list.
            auto base = baseAtW  ? b.widez(at + baseAtW, end)
                        : baseAt ? b.ansiz(at + baseAt, end)
                                 : std::nullopt;
            auto suffix = suffixAtW  ? b.widez(at + suffixAtW, end)
                          : suffixAt ? b.ansiz(at + suffixAt, end)
                                     : std::optional<std::u16string>(std::u16string());
            if (base && suffix) {
                link.targetPath = *base;
                if (!suffix->empty() && !link.targetPath.empty() && link.targetPath.back() != u'\\')
                    link.targetPath += u'\\';
                link.targetPath += *suffix;
            }
        }
        at += size;
    }
    if (link.targetPath.empty()) link.targetPath = idListPath;
    // The strings lie in the file in this order with nothing to name them, so reordering the table
    // would assign texts to the wrong fields.
    const std::pair<uint32_t, std::u16string*> strings[] = {{HasName, &link.description},
                                                            {HasRelativePath, &link.relativePath},
                                                            {HasWorkingDir, &link.workingDir},
                                                            {HasArguments, &link.arguments},
                                                            {HasIconLocation, &link.iconLocation}};
    for (const auto& [flag, text] : strings) {
        if (!(flags & flag)) continue;
        const uint16_t count = b.u16(at);
        at += 2;
        // The stored count is in characters, not bytes, and there is no terminator: a count of 5
        // takes 10 bytes when Unicode, 5 otherwise.
        const size_t bytesOf = (flags & IsUnicode) ? count * size_t{2} : count;
        if (b.bad || !b.has(at, bytesOf)) return std::nullopt;
        if (flags & IsUnicode) {
            text->resize(count);
            for (size_t i = 0; i < count; ++i) (*text)[i] = static_cast<char16_t>(b.u16(at + 2 * i));
        } else {
            *text = platform::base::toUtf16({reinterpret_cast<const char*>(bytes.data() + at), count});
        }
        at += bytesOf;
    }
    return link;
}

}  // namespace platform::shell
