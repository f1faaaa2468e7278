// Resource bundle reader and writer, and the resource calls over a module's bundle.
#include "platform/win32/resource.h"

#include <atomic>
#include <cstring>

#include "platform/base/utf16.h"
#include "platform/win32/error.h"
#include "platform/win32/module.h"

namespace platform::win32 {

namespace {

// Reads and writes resource bundles and answers the module resource calls from them. A bundle is
// parsed and checked once, after which lookups scan its entry table and hand out pointers into its
// own bytes, so nothing is copied or freed by callers. An HRSRC is the address of a bundle entry
// and an HGLOBAL the address of its data, which ties both to the bundle's lifetime. The find,
// load, lock and size calls follow that chain, while the string calls run the lookup themselves.
// The process-wide UI language steers each lookup that names no language.
constexpr char kMagic[4] = {'K', 'V', 'R', 'S'};
constexpr uint32_t kVersion = 1;
// Magic, version and count, 4 bytes each.
constexpr size_t kHeader = 12;
// Bytes of an entry before its name: four 32-bit and two 16-bit fields, 4 * 4 + 2 * 2 = 20.
constexpr size_t kEntryFixed = 20;
// Bounds the table a file can ask for, whatever count it claims.
constexpr uint32_t kMaxEntries = 1u << 20;

// Atomic because any thread may set it while others look resources up.
std::atomic<LANGID> gUiLanguage{0x0409};

// Assembled byte by byte, so neither alignment nor the host's byte order matters. The caller must
// have checked that four bytes exist at `at`.
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t u16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

void put32(std::vector<uint8_t>& o, uint32_t v) {
    for (int i = 0; i < 4; ++i) o.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& o, uint16_t v) {
    o.push_back(static_cast<uint8_t>(v));
    o.push_back(static_cast<uint8_t>(v >> 8));
}

bool sameName(const std::u16string& a, LPCWSTR b) {
    size_t n = platform::base::u16len(b);
    return platform::base::equalsNoCase(a, std::u16string_view(b, n));
}

// What a module's HRSRC points at: the bundle's entry.
struct ResourceRef {
    const ResourceBundle* bundle;
    const ResourceBundle::Entry* entry;
};

// Sets the last error for both kinds of failure, so callers just pass the null on. *bundle is
// written only on success.
const ResourceBundle::Entry* findIn(HMODULE module, uint32_t type, LPCWSTR name, LANGID lang,
                                    const ResourceBundle** bundle) {
    const ResourceBundle* b = moduleResources(module);
    if (!b) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    const ResourceBundle::Entry* e = b->find(type, name, lang);
    if (!e) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    *bundle = b;
    return e;
}

}  // namespace

bool ResourceBundle::parse(std::vector<uint8_t> bytes, ResourceBundle& out) {
    // The size test comes first because the magic and version reads need a complete header.
    if (bytes.size() < kHeader || std::memcmp(bytes.data(), kMagic, 4) != 0 || u32(bytes, 4) != kVersion)
        return false;
    uint32_t count = u32(bytes, 8);
    if (count > kMaxEntries) return false;
    std::vector<Entry> entries;
    size_t at = kHeader;
    for (uint32_t i = 0; i < count; ++i) {
        // `at` never passes the end of the bytes, so this subtraction cannot wrap; each later
        // check keeps that true.
        if (bytes.size() - at < kEntryFixed) return false;
        Entry e;
        e.type = u32(bytes, at);
        e.id = u32(bytes, at + 4);
        e.language = u16(bytes, at + 8);
        uint16_t nameUnits = u16(bytes, at + 10);
        e.offset = u32(bytes, at + 12);
        e.size = u32(bytes, at + 16);
        at += kEntryFixed;
        // Dividing the remaining bytes, rather than doubling the name length, counts only whole
        // UTF-16 units: with 5 bytes left, a name of 3 units is refused.
        if ((bytes.size() - at) / 2 < nameUnits) return false;
        for (uint16_t k = 0; k < nameUnits; ++k)
            e.name.push_back(static_cast<char16_t>(u16(bytes, at + 2 * k)));
        at += 2 * size_t{nameUnits};
        // The id and the name must agree: kNamed exactly when there is a name. Otherwise a lookup
        // could match an entry by neither.
        if ((e.id == kNamed) != (nameUnits > 0)) return false;
        // A key ends at its first NUL, so a name holding one could never be found.
        if (e.name.find(u'\0') != std::u16string::npos) return false;
        // Written as a subtraction so that offset + size cannot overflow 32 bits. An empty
        // resource may sit exactly at the end of the file.
        if (e.offset > bytes.size() || e.size > bytes.size() - e.offset) return false;
        entries.push_back(std::move(e));
    }
    // Needs a second pass, since the end of the table is known only after every name has been
    // read.
    for (const Entry& e : entries) {
        if (e.size && e.offset < at) return false;  // data never overlaps the table
    }
    // `out` is touched only once everything has passed, so a failed parse leaves the caller's
    // bundle as it was. Entries hold offsets, not pointers, so moving the bytes does not disturb
    // them.
    out.bytes_ = std::move(bytes);
    out.entries_ = std::move(entries);
    return true;
}

const ResourceBundle::Entry* ResourceBundle::find(uint32_t type, LPCWSTR name, LANGID language) const {
    bool byId = IS_INTRESOURCE(name);
    // A numeric id fits 16 bits, so it can never equal kNamed and match a named entry by accident.
    uint32_t id = byId ? LOWORD(reinterpret_cast<ULONG_PTR>(name)) : kNamed;
    auto matches = [&](const Entry& e) {
        return e.type == type && (byId ? e.id == id : (e.id == kNamed && name && sameName(e.name, name)));
    };
    // Loaded once, so a concurrent setUILanguage cannot mix two UI languages within one lookup.
    LANGID ui = gUiLanguage.load();
    LANGID want = language ? language : ui;
    // For 0x0C07 with UI language 0x0409 the order is 0x0C07, 0x0007, 0x0407, 0x0409, 0x0009,
    // 0x0409, 0, 0x0409. Repeats only cost another scan.
    const LANGID order[] = {want,
                            MAKELANGID(PRIMARYLANGID(want), SUBLANG_NEUTRAL),
                            MAKELANGID(PRIMARYLANGID(want), SUBLANG_DEFAULT),
                            ui,
                            MAKELANGID(PRIMARYLANGID(ui), SUBLANG_NEUTRAL),
                            MAKELANGID(PRIMARYLANGID(ui), SUBLANG_DEFAULT),
                            LANG_NEUTRAL,
                            0x0409};
    // Languages form the outer loop, so a better language wins over an entry that is stored
    // earlier.
    for (LANGID l : order) {
        for (const Entry& e : entries_) {
            if (matches(e) && e.language == l) return &e;
        }
    }
    // No preferred language matched: the first entry in stored order wins, whatever its language.
    for (const Entry& e : entries_) {
        if (matches(e)) return &e;
    }
    return nullptr;
}

void ResourceBundleWriter::add(uint32_t type, uint32_t id, LANGID language, std::vector<uint8_t> data) {
    items_.push_back(Item{type, id, language, {}, std::move(data)});
}
// The name must be non-empty and free of NULs for parse to accept the bundle.
void ResourceBundleWriter::addNamed(uint32_t type, std::u16string name, LANGID language,
                                    std::vector<uint8_t> data) {
    items_.push_back(Item{type, ResourceBundle::kNamed, language, std::move(name), std::move(data)});
}
void ResourceBundleWriter::addString(uint32_t id, LANGID language, std::u16string_view text) {
    std::vector<uint8_t> d;
    // The length is carried by the entry's size, so no terminator is stored.
    for (char16_t c : text) put16(d, c);
    add(kRtString, id, language, std::move(d));
}

std::vector<uint8_t> ResourceBundleWriter::bytes() const {
    std::vector<uint8_t> out(kMagic, kMagic + 4);
    put32(out, kVersion);
    put32(out, static_cast<uint32_t>(items_.size()));
    // The table's full size must be known before the first entry is written, because entries hold
    // absolute data offsets. Two unnamed items give 12 + 2 * 20 = 52, so the first item's data
    // starts at 52.
    size_t table = kHeader;
    for (const Item& i : items_) table += kEntryFixed + 2 * i.name.size();
    size_t data = table;
    for (const Item& i : items_) {
        put32(out, i.type);
        put32(out, i.id);
        put16(out, i.language);
        put16(out, static_cast<uint16_t>(i.name.size()));
        put32(out, static_cast<uint32_t>(data));
        put32(out, static_cast<uint32_t>(i.data.size()));
        for (char16_t c : i.name) put16(out, c);
        data += i.data.size();
    }
    // Same order as the table loop, which is what makes the offsets written there correct.
    for (const Item& i : items_) out.insert(out.end(), i.data.begin(), i.data.end());
    return out;
}

HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language) {
    if (!IS_INTRESOURCE(type)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);  // named types are not used
        return nullptr;
    }
    const ResourceBundle* bundle = nullptr;
    const ResourceBundle::Entry* e =
        findIn(module, LOWORD(reinterpret_cast<ULONG_PTR>(type)), name, language, &bundle);
    // The handle is the entry's own address; a failed lookup stays null, with the last error
    // already set.
    return reinterpret_cast<HRSRC>(const_cast<ResourceBundle::Entry*>(e));
}

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
    // Type and name swap places between the two calls; language 0 selects the UI language.
    return FindResourceExW(module, type, name, 0);
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
    const ResourceBundle* b = moduleResources(module);
    if (!b || !resource) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    auto* e = reinterpret_cast<const ResourceBundle::Entry*>(resource);
    // Points into the bundle's bytes. The const_cast only fits the handle type; the data is to be
    // treated as read-only.
    return const_cast<uint8_t*>(b->data(*e).data());
}

LPVOID LockResource(HGLOBAL resource) {
    return resource;
}

DWORD SizeofResource(HMODULE module, HRSRC resource) {
    // The module is only checked for having a bundle; the size itself comes from the entry.
    if (!moduleResources(module) || !resource) return 0;
    return reinterpret_cast<const ResourceBundle::Entry*>(resource)->size;
}

int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int max) {
    const ResourceBundle* bundle = nullptr;
    const ResourceBundle::Entry* e =
        findIn(module, kRtString, MAKEINTRESOURCEW(static_cast<WORD>(id)), 0, &bundle);
    if (!buffer) return 0;
    if (!e) {
        if (max > 0) buffer[0] = 0;
        return 0;
    }
    auto bytes = bundle->data(*e);
    int units = static_cast<int>(bytes.size() / 2);
    // With max 0, `buffer` is really the address of a pointer variable, not of text.
    if (max == 0) {
        // The platform hands out a pointer to the read-only text (not terminated).
        *reinterpret_cast<const WCHAR**>(buffer) = reinterpret_cast<const WCHAR*>(bytes.data());
        return units;
    }
    // Leaves one unit for the terminator: 5 units into max 4 copies 3.
    int n = units < max - 1 ? units : max - 1;
    std::memcpy(buffer, bytes.data(), static_cast<size_t>(n) * 2);
    buffer[n] = 0;
    return n;
}

int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int max) {
    if (!buffer || max <= 0) return 0;
    // Loads through a fixed buffer, so text beyond 4095 units is cut before conversion.
    std::u16string w(4096, u'\0');
    int n = LoadStringW(module, id, w.data(), 4096);
    std::string s = platform::base::toUtf8(std::u16string_view(w.data(), static_cast<size_t>(n)));
    // The limit is in bytes, so a cut inside a UTF-8 sequence backs up to its first byte. A lone
    // two-byte character with max 2 starts at cut 1, lands on its second byte and ends as an empty
    // string.
    size_t cut = s.size() < static_cast<size_t>(max - 1) ? s.size() : static_cast<size_t>(max - 1);
    while (cut < s.size() && cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    std::memcpy(buffer, s.data(), cut);
    buffer[cut] = 0;
    return static_cast<int>(cut);
}

void setUILanguage(LANGID language) {
    gUiLanguage.store(language);
}
LANGID GetUserDefaultUILanguage() {
    return gUiLanguage.load();
}

}  // namespace platform::win32
