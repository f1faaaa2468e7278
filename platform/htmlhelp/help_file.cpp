// Help files over libchm: entries listed once at open, names and sizes checked there.
#include "platform/htmlhelp/help_file.h"

#include <chm_lib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace platform::htmlhelp {

namespace {

// Reads compiled help files through libchm, after parsing the headers, directory chunks and
// compression tables with code of its own. Opening runs plausibleHeaders, which hands its
// descriptor to walkableDirectory and plausibleCompression; chm_open gets the path only once they
// pass. The enumeration then fills an entry list, a parallel list of library units and a
// lower-case index, and lookups, extraction plans and reads work from those. A successful open
// must therefore come first, and pointers to entries last only until the next open.
std::string lower(std::string_view s) {
    std::string out(s);
    // Only ASCII letters are folded, so the bytes of a UTF-8 sequence pass unchanged. Index keys
    // and lookups both go through here and so fold alike.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The page as entries are keyed: no leading '/', no "#part", lower case.
std::string pageKey(std::string_view page) {
    // "/HTML/BBBB.htm#part" becomes "/HTML/BBBB.htm", then "HTML/BBBB.htm", then "html/bbbb.htm".
    // A page of just "#part" gives an empty key, which matches nothing because entry names are
    // never empty.
    if (size_t hash = page.find('#'); hash != std::string_view::npos) page = page.substr(0, hash);
    while (!page.empty() && page.front() == '/') page.remove_prefix(1);
    return lower(page);
}

// The file's own objects ("/#SYSTEM", "/$FIftiMain", "::DataSpace/...") are not content.
bool isInternal(std::string_view path) {
    // Only the start of the path counts: "/_#_README_#_" is still content.
    return path.starts_with("::") || path.starts_with("/#") || path.starts_with("/$");
}

// A larger #SYSTEM object is not read; the file still opens, with an empty default topic.
constexpr size_t kMaxSystemBytes = 1 << 16;
// Directory chunks and decompression blocks of real help files are a few KiB; the library allocates them
// from the sizes the file states, before anything else is checked.
constexpr uint64_t kMaxDirectoryChunk = 1 << 16;
constexpr uint64_t kMaxCompressedBlock = 1 << 20;

// Built byte by byte, so neither alignment nor the host's byte order matters. The top byte is
// widened to unsigned first, because as a promoted int its high bit would be shifted into the
// sign.
uint32_t le32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint64_t le64(const uint8_t* p) {
    return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32;
}

// A short read fails like an error, so a true result means the whole buffer was filled. pread
// leaves the descriptor's position alone, so reads may come in any order.
bool readAt(int fd, uint64_t offset, uint8_t* out, size_t n) {
    return ::pread(fd, out, n, static_cast<off_t>(offset)) == static_cast<ssize_t>(n);
}

// ENCINT: 7 bits a byte, most significant first, the high bit marking that more follow.
bool readEncint(std::span<const uint8_t> chunk, size_t& at, uint64_t& value) {
    value = 0;
    // Nine bytes of 7 bits make 63, so the value cannot overflow. The bytes 0x81 0x00 give 1 << 7
    // | 0 = 128. A chunk that ends too early, or a ninth byte that still has its high bit set,
    // fails.
    for (int n = 0; n < 9 && at < chunk.size(); ++n) {
        const uint8_t b = chunk[at++];
        value = value << 7 | (b & 0x7F);
        if (!(b & 0x80)) return true;
    }
    return false;
}

// Where one of the library's internal objects lies, filled in from the listing chunks. The start
// counts from the file's data offset, and only space 0 can be read directly.
struct DirectoryObject {
    const char* name;
    bool found = false;
    uint64_t space = 0, start = 0, length = 0;
};
struct DirectoryObjects {
    DirectoryObject resetTable{
        "::DataSpace/Storage/MSCompressed/Transform/{7FC28940-9D31-11D0-9B27-00A0C91E9C7C}/"
        "InstanceData/ResetTable"};
    DirectoryObject controlData{"::DataSpace/Storage/MSCompressed/ControlData"};
    DirectoryObject content{"::DataSpace/Storage/MSCompressed/Content"};
};

// The directory's chunks as the library walks them: the listing chain from its head must end, and the index
// chunks' children must never lead back to a chunk above them, or the library loops for ever.
bool walkableDirectory(int fd, uint64_t chunksAt, uint64_t blockLength, uint64_t blocks, int64_t head,
                       DirectoryObjects& objects) {
    // The caller has already limited blocks to what fits in the directory, so these vectors stay
    // in proportion to the file's real size.
    std::vector<uint8_t> chunk(static_cast<size_t>(blockLength));
    std::vector<std::vector<uint64_t>> children(static_cast<size_t>(blocks));
    std::vector<bool> isIndex(static_cast<size_t>(blocks), false);
    for (uint64_t i = 0; i < blocks; ++i) {
        if (!readAt(fd, chunksAt + i * blockLength, chunk.data(), chunk.size())) return false;
        if (std::memcmp(chunk.data(), "PMGI", 4) != 0) continue;
        isIndex[i] = true;
        const uint64_t freeSpace = le32(chunk.data() + 4);
        // The free space lies at the chunk's end, after the entries, and may not reach into the
        // 8-byte header. With 4096-byte chunks and 96 bytes free, entries fill bytes 8 to 3999.
        // The caller's minimum chunk length keeps the subtraction from wrapping.
        if (freeSpace > blockLength - 8) return false;
        std::span<const uint8_t> entries(chunk.data(), static_cast<size_t>(blockLength - freeSpace));
        size_t at = 8;
        uint64_t length, page;
        while (at < entries.size()) {
            // The length is compared with the room left, not added to the position, so a huge one
            // cannot wrap past the check.
            if (!readEncint(entries, at, length) || length > entries.size() - at) return false;
            at += static_cast<size_t>(length);
            if (!readEncint(entries, at, page)) return false;
            // The walk below uses children as indexes into its vectors, so they must be in range
            // here.
            if (page >= blocks) return false;
            children[i].push_back(page);
        }
    }
    // Index chunks: depth-first, a chunk met again on the way down is a cycle.
    std::vector<uint8_t> state(static_cast<size_t>(blocks), 0);  // 0 new, 1 on the path, 2 done
    // Starts from each index chunk not yet visited, so a cycle is found even where no other chunk
    // leads to it.
    for (uint64_t start = 0; start < blocks; ++start) {
        if (!isIndex[start] || state[start]) continue;
        // An explicit stack of chunk and next child position; deep nesting uses heap memory and
        // not the call stack.
        std::vector<std::pair<uint64_t, size_t>> path{{start, 0}};
        state[start] = 1;
        while (!path.empty()) {
            // References into the top of the stack, so the advance of next is kept for the return
            // to this chunk. The pop and the push below invalidate them, and they are not used
            // after either.
            auto& [node, next] = path.back();
            if (next == children[node].size()) {
                state[node] = 2;
                path.pop_back();
                continue;
            }
            const uint64_t child = children[node][next++];
            // With 0 -> 1 -> 0, chunk 0 is still on the path when it is met again, and the file is
            // refused. Two parents sharing a finished child are fine, as its state is then 2.
            if (state[child] == 1) return false;
            if (state[child] == 0 && isIndex[child]) {
                state[child] = 1;
                path.push_back({child, 0});
            }
        }
    }
    // The listing chain: each listing chunk at most once; the compression objects noted on the way.
    std::vector<bool> seen(static_cast<size_t>(blocks), false);
    // A head of -1 is an empty chain and passes. The seen test refuses 0 -> 1 -> 0 and limits the
    // loop to one round per chunk.
    for (int64_t page = head; page != -1;) {
        if (page < 0 || static_cast<uint64_t>(page) >= blocks || seen[static_cast<size_t>(page)])
            return false;
        seen[static_cast<size_t>(page)] = true;
        if (!readAt(fd, chunksAt + static_cast<uint64_t>(page) * blockLength, chunk.data(), chunk.size()) ||
            std::memcmp(chunk.data(), "PMGL", 4) != 0)
            return false;
        const uint64_t freeSpace = le32(chunk.data() + 4);
        if (freeSpace > blockLength - 20) return false;
        std::span<const uint8_t> entries(chunk.data(), static_cast<size_t>(blockLength - freeSpace));
        // Listing chunks have a 20-byte header, whose last four bytes are the link to the next
        // chunk.
        size_t at = 20;
        uint64_t length, space, start, size;
        while (at < entries.size()) {
            if (!readEncint(entries, at, length) || length > entries.size() - at) return false;
            const std::string_view name(reinterpret_cast<const char*>(entries.data() + at),
                                        static_cast<size_t>(length));
            at += static_cast<size_t>(length);
            if (!readEncint(entries, at, space) || !readEncint(entries, at, start) ||
                !readEncint(entries, at, size))
                return false;
            for (DirectoryObject* o : {&objects.resetTable, &objects.controlData, &objects.content})
                if (name == o->name) o->found = true, o->space = space, o->start = start, o->length = size;
        }
        // Sign extension turns 0xFFFFFFFF into the -1 that ends the loop; other negative links are
        // refused at the top.
        page = static_cast<int32_t>(le32(chunk.data() + 16));
    }
    return true;
}

// The compressed section's reset table and control data, read uncompressed: the library divides by the
// block size and the reset block count they give while it opens the file.
bool plausibleCompression(int fd, uint64_t dataOffset, uint64_t fileSize, const DirectoryObjects& objects) {
    const DirectoryObject& table = objects.resetTable;
    const DirectoryObject& control = objects.controlData;
    if (!table.found && !control.found) return true;  // nothing compressed
    uint8_t t[0x28] = {}, c[0x1C] = {};
    auto readObject = [&](const DirectoryObject& o, uint8_t* out, size_t n) {
        // The start is compared with the file size first, so the subtraction after it cannot wrap
        // and the sum of both offsets stays within the file.
        return o.found && o.space == 0 && o.length >= n && o.start <= fileSize &&
               dataOffset <= fileSize - o.start && readAt(fd, dataOffset + o.start, out, n);
    };
    // When just one of the two objects was listed, the other fails here through its found flag.
    if (!readObject(table, t, sizeof t) || !readObject(control, c, sizeof c)) return false;
    const uint64_t blockLength = le64(t + 32);
    if (blockLength == 0 || blockLength > kMaxCompressedBlock) return false;
    uint64_t window = le32(c + 16), resetInterval = le32(c + 12);
    const uint64_t windowsPerReset = le32(c + 20);
    // Version 2 states both values in units of 0x8000 bytes. The variables are 64 bits wide, so
    // this multiplication cannot overflow.
    if (le32(c + 8) == 2) window *= 0x8000, resetInterval *= 0x8000;
    if (window < (1u << 15) || window > (1u << 21) || (window & (window - 1)) != 0) return false;
    // A window of 0x10000, an interval of 0x10000 and 1 window per reset give 0x10000 / 0x8000 * 1
    // = 2, which passes. An interval below half a window gives 0 and is refused. The window check
    // above keeps the divisor from being 0.
    return windowsPerReset >= 1 && resetInterval / (window / 2) * windowsPerReset >= 1;
}

// The file header and the directory header, as far as the library sizes what it allocates from them.
bool plausibleHeaders(const std::string& path, uint64_t fileSize) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    uint8_t head[0x60] = {}, dir[0x54] = {};
    // Failures are carried in ok instead of returning early, so the descriptor is closed on every
    // path from here.
    bool ok =
        fileSize >= sizeof head && readAt(fd, 0, head, sizeof head) && std::memcmp(head, "ITSF", 4) == 0;
    if (ok) {
        const uint32_t version = le32(head + 4);
        const uint64_t dirOffset = le64(head + 72), dirLength = le64(head + 80);
        // The offset is checked before it is subtracted: in a 1000-byte file, offset 900 leaves
        // 100 bytes, so a length of 200 is refused without a sum that could wrap.
        ok = (version == 2 || version == 3) && dirOffset <= fileSize && dirLength <= fileSize - dirOffset &&
             dirLength >= sizeof dir && readAt(fd, dirOffset, dir, sizeof dir) &&
             std::memcmp(dir, "ITSP", 4) == 0;
        if (ok && version == 3) ok = le64(head + 88) <= fileSize;
        if (ok) {
            const uint64_t blockLength = le32(dir + 16), blocks = le32(dir + 44);
            const uint64_t headerLength = le32(dir + 8);
            DirectoryObjects objects;
            const uint64_t dataOffset = version == 3 ? le64(head + 88) : dirOffset + dirLength;
            // The order matters: the chunk length is known to be non-zero before it divides, and
            // the header length to fit before it is subtracted. A directory of 0x2054 bytes with a
            // 0x54-byte header and 0x1000-byte chunks may state at most 2 chunks. The walk must
            // also come before plausibleCompression, which uses the objects it fills in.
            ok = blockLength >= 0x20 && blockLength <= kMaxDirectoryChunk && headerLength >= sizeof dir &&
                 headerLength <= dirLength && blocks <= (dirLength - headerLength) / blockLength &&
                 walkableDirectory(fd, dirOffset + headerLength, blockLength, blocks,
                                   static_cast<int32_t>(le32(dir + 32)), objects) &&
                 plausibleCompression(fd, dataOffset, fileSize, objects);
        }
    }
    ::close(fd);
    return ok;
}

}  // namespace

bool isSafeEntryName(std::string_view name) {
    if (name.empty()) return false;
    size_t start = 0;
    // The <= gives a trailing slash one more round: for "a/" start becomes 2, the name's size, and
    // the empty last part is refused.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == ".." || part.size() > 255) return false;
        // Unsigned, so that UTF-8 bytes from 0x80 up do not count as negative and fall under the
        // control-character test.
        for (unsigned char c : part)
            if (c < 0x20 || c == 0x7F || c == '\\' || c == ':') return false;
        start = end + 1;
    }
    return true;
}

std::string parseDefaultTopic(std::span<const uint8_t> system) {
    // A version word, then records of a 16-bit code, a 16-bit length and that many bytes.
    size_t at = 4;
    // Input too short for a record, even an empty span, skips the loop and gives "".
    while (at + 4 <= system.size()) {
        const unsigned code = system[at] | system[at + 1] << 8;
        const size_t length = system[at + 2] | system[at + 3] << 8;
        at += 4;
        if (length > system.size() - at) return {};
        if (code == 2) {
            // The text ends at its first zero byte, or at the record's end if it has none. The
            // first record with code 2 decides, even when its name is refused.
            auto text = system.subspan(at, length);
            auto nul = std::find(text.begin(), text.end(), uint8_t{0});
            std::string topic(text.begin(), nul);
            return isSafeEntryName(topic) ? topic : std::string();
        }
        at += length;
    }
    return {};
}

// Entries and units grow together, so one index serves both, and byKey stores that index. Anything
// that adds to one list must add to the other.
struct HelpFile::Impl {
    chmFile* file = nullptr;
    std::vector<HelpEntry> entries;
    std::vector<chmUnitInfo> units;  // beside entries
    std::unordered_map<std::string, size_t> byKey;
    std::string defaultTopic;
    uint64_t bytes = 0;
    bool damaged = false;

    // Puts every field back to its initial value, so it may be called repeatedly and on an object
    // that never opened a file.
    void close() {
        if (file) chm_close(file);
        file = nullptr;
        entries.clear();
        units.clear();
        byKey.clear();
        defaultTopic.clear();
        bytes = 0;
        damaged = false;
    }

    static int collect(chmFile*, chmUnitInfo* ui, void* context) {
        auto* self = static_cast<Impl*>(context);
        const std::string_view path(ui->path, ::strnlen(ui->path, sizeof ui->path));
        if (isInternal(path) || path.ends_with('/')) return CHM_ENUMERATOR_CONTINUE;
        std::string_view name = path;
        if (name.starts_with('/')) name.remove_prefix(1);
        self->bytes += ui->length;
        // The entry's own length is tested as well as the total, because a huge length could wrap
        // the sum to a small number. Entry 4096 is still accepted, the next one is not.
        if (!isSafeEntryName(name) || self->entries.size() >= kMaxEntries || ui->length > kMaxBytes ||
            self->bytes > kMaxBytes) {
            self->damaged = true;
            return CHM_ENUMERATOR_FAILURE;
        }
        // The index is taken before the push, so it is the new entry's position. emplace keeps the
        // first of two names that differ only in case; both are still listed.
        self->byKey.emplace(lower(name), self->entries.size());
        self->entries.push_back({std::string(name), ui->length});
        self->units.push_back(*ui);
        return CHM_ENUMERATOR_CONTINUE;
    }
};

HelpFile::HelpFile() : impl_(std::make_unique<Impl>()) {}

// Defined where Impl is complete, as unique_ptr needs. The library's handle is a raw pointer, so
// it has to be closed explicitly.
HelpFile::~HelpFile() {
    impl_->close();
}

HelpOpen HelpFile::open(const std::string& linuxPath) {
    // The previous file goes first, so a failed open leaves the object empty.
    impl_->close();
    struct stat st;
    // Tested before anything opens the path, since opening a FIFO for reading could block. A
    // folder is Missing too.
    if (::stat(linuxPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return HelpOpen::Missing;
    if (!plausibleHeaders(linuxPath, static_cast<uint64_t>(st.st_size))) return HelpOpen::Damaged;
    impl_->file = chm_open(linuxPath.c_str());
    if (!impl_->file) return HelpOpen::Damaged;
    if (!chm_enumerate(impl_->file, CHM_ENUMERATE_ALL, &Impl::collect, impl_.get()) || impl_->damaged) {
        impl_->close();
        return HelpOpen::Damaged;
    }
    chmUnitInfo system;
    // A file whose #SYSTEM object is absent, too long or unreadable still opens; it just has no
    // default topic.
    if (chm_resolve_object(impl_->file, "/#SYSTEM", &system) == CHM_RESOLVE_SUCCESS &&
        system.length <= kMaxSystemBytes) {
        std::vector<uint8_t> bytes(static_cast<size_t>(system.length));
        if (chm_retrieve_object(impl_->file, &system, bytes.data(), 0,
                                static_cast<LONGINT64>(bytes.size())) == static_cast<LONGINT64>(bytes.size()))
            impl_->defaultTopic = parseDefaultTopic(bytes);
    }
    return HelpOpen::Ok;
}

const std::vector<HelpEntry>& HelpFile::entries() const {
    return impl_->entries;
}

const std::string& HelpFile::defaultTopic() const {
    return impl_->defaultTopic;
}

const HelpEntry* HelpFile::find(std::string_view page) const {
    auto it = impl_->byKey.find(pageKey(page));
    return it == impl_->byKey.end() ? nullptr : &impl_->entries[it->second];
}

std::vector<const HelpEntry*> HelpFile::extractionPlan(std::string_view page) const {
    std::vector<const HelpEntry*> plan;
    const HelpEntry* first = find(page);
    if (!first) return plan;
    // Callers rely on the requested page being at the front.
    plan.push_back(first);
    for (const HelpEntry& e : impl_->entries)
        if (&e != first) plan.push_back(&e);
    return plan;
}

bool HelpFile::read(const HelpEntry& entry, std::vector<uint8_t>& out) const {
    // The entry's position in this object's own list selects the library unit, so a copy of an
    // entry, or one from another HelpFile, is refused.
    if (!impl_->file || &entry < impl_->entries.data() ||
        &entry >= impl_->entries.data() + impl_->entries.size())
        return false;
    chmUnitInfo unit = impl_->units[static_cast<size_t>(&entry - impl_->entries.data())];
    out.assign(static_cast<size_t>(entry.length), 0);
    // An empty entry succeeds without a call to the library, as the vector's data may be null.
    if (out.empty()) return true;
    return chm_retrieve_object(impl_->file, &unit, out.data(), 0, static_cast<LONGINT64>(out.size())) ==
           static_cast<LONGINT64>(out.size());
}

}  // namespace platform::htmlhelp
