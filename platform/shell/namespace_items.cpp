// The items behind the namespace's ids: encoding, chains, paths through the drive map, attributes, names
// and order.
#include <cstring>

#include "platform/base/utf16.h"
#include "platform/com/hresult.h"
#include "platform/com/runtime.h"
#include "platform/shell/namespace_internal.h"
#include "platform/win32/error.h"
#include "platform/win32/files.h"
#include "platform/win32/paths.h"
#include "platform/win32/strings.h"

namespace platform::shell::detail {

using namespace platform::win32;

namespace {

// Converts shell items between three forms: the packed id bytes callers pass around, the Items
// vector, and Windows paths. Bytes come in through decodeList, which checks only their layout;
// validChain must then accept the order of kinds before pathOf, attributesOf or displayNameOf can
// make sense of the result. itemsOfPath goes the other way, from a path to a chain, asking the
// disk for each component. Nothing is cached here, so attributes and stored names are those found
// at the time of the call.
constexpr char16_t kComputerParsingName[] = u"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}";

// Ids are packed without padding, so a count can sit at an odd address: the id of "C:" takes 4 + 2
// + 1 = 7 bytes and the next count starts at offset 7. Copying the bytes avoids a misaligned read.
uint16_t countAt(const uint8_t* p) {
    uint16_t cb;
    std::memcpy(&cb, p, sizeof cb);
    return cb;
}

// Checked on the raw byte before it is cast to Kind. It relies on the enumerators running from
// Computer to File without gaps.
bool validKind(uint8_t k) {
    return k >= static_cast<uint8_t>(Kind::Computer) && k <= static_cast<uint8_t>(Kind::File);
}

// The enumerator values double as the sort rank and as the byte stored in ids, so renumbering Kind
// changes both.
int kindRank(Kind k) {
    return static_cast<int>(k);
}

// A folder holds at least one sub-folder (hidden ones count too).
bool hasSubFolder(const std::u16string& folder) {
    // The folder must not be empty, since back() is called on it. "C:\" becomes "C:\*" and "C:\a"
    // becomes "C:\a\*".
    std::u16string pattern = folder;
    if (pattern.back() != u'\\') pattern += u'\\';
    pattern += u'*';
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    bool found = false;
    do {
        const std::u16string_view n = data.cFileName;
        // "." and ".." are directories too; counting them would give an empty folder a sub-folder.
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && n != u"." && n != u"..") found = true;
    } while (!found && FindNextFileW(find, &data));
    FindClose(find);
    return found;
}

bool endsWithNoCase(std::u16string_view s, std::u16string_view tail) {
    if (s.size() < tail.size()) return false;
    const std::u16string a(s.substr(s.size() - tail.size())), b(tail);
    return lstrcmpiW(a.c_str(), b.c_str()) == 0;
}

}  // namespace

std::u16string toWide(std::string_view utf8) {
    return platform::base::toUtf16(utf8);
}

std::string toNarrow(std::u16string_view wide) {
    return platform::base::toUtf8(wide);
}

bool decodeList(LPCITEMIDLIST list, Items& out) {
    out.clear();
    if (!list) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(list);
    for (;;) {
        const uint16_t cb = countAt(p);
        // A zero count ends the list. A list made of nothing else decodes to no items, which is
        // the desktop.
        if (cb == 0) return true;
        // The shortest id is 5 bytes, a header and a terminator around the empty name of My
        // Computer. The count is tested before p[cb - 1] is read, so that index stays inside the
        // id. On failure `out` may still hold the ids read so far.
        if (out.size() == kMaxIds || cb < kNameOffset + 1 || !validKind(p[2]) || p[cb - 1] != 0) return false;
        const char* name = reinterpret_cast<const char*>(p + kNameOffset);
        const size_t length = cb - kNameOffset - 1;
        // A zero inside the name would make it end earlier for readers of the raw bytes than for
        // the Item.
        if (std::memchr(name, 0, length)) return false;
        out.push_back({static_cast<Kind>(p[2]), std::string(name, length)});
        p += cb;
    }
}

LPITEMIDLIST encodeList(const Items& items, size_t from) {
    // The first 2 bytes are for the closing zero count. My Computer and "C:" need 2 + 5 + 7 = 14
    // bytes.
    size_t bytes = 2;
    for (size_t i = from; i < items.size(); ++i) bytes += kNameOffset + items[i].name.size() + 1;
    auto* p = static_cast<uint8_t*>(com::CoTaskMemAlloc(bytes));
    if (!p) return nullptr;
    // The zero fill supplies the reserved byte, the terminator of each name and the closing count,
    // which the loop below does not write.
    std::memset(p, 0, bytes);
    uint8_t* at = p;
    for (size_t i = from; i < items.size(); ++i) {
        const auto cb = static_cast<uint16_t>(kNameOffset + items[i].name.size() + 1);
        std::memcpy(at, &cb, sizeof cb);
        at[2] = static_cast<uint8_t>(items[i].kind);
        std::memcpy(at + kNameOffset, items[i].name.data(), items[i].name.size());
        at += cb;
    }
    return reinterpret_cast<LPITEMIDLIST>(p);
}

bool validChain(const Items& items) {
    for (size_t i = 0; i < items.size(); ++i) {
        const Kind k = items[i].kind;
        // The position decides the kind: My Computer first, a drive second, folders and files
        // after that. Nothing may follow a file.
        const bool ok = i == 0   ? k == Kind::Computer
                        : i == 1 ? k == Kind::Drive
                                 : (k == Kind::Folder || k == Kind::File) && items[i - 1].kind != Kind::File;
        if (!ok) return false;
        if (k == Kind::Drive && (items[i].name.size() != 2 || items[i].name[1] != ':')) return false;
        // A separator or a dot name would make pathOf lead somewhere other than the chain says:
        // ".." below "C:\a" would give "C:\a\..", which is the drive root.
        if ((k == Kind::Folder || k == Kind::File) &&
            (items[i].name.empty() || items[i].name.find_first_of("\\/") != std::string::npos ||
             items[i].name == "." || items[i].name == ".."))
            return false;
    }
    return true;
}

std::u16string pathOf(const Items& items) {
    // Without a drive there is no file-system path.
    if (items.size() < 2) return {};
    std::u16string path = toWide(items[1].name) + u'\\';
    for (size_t i = 2; i < items.size(); ++i) {
        // The drive part already ends in a backslash, so the first name needs none: "C:\", then
        // "a", then "\b".
        if (i > 2) path += u'\\';
        path += toWide(items[i].name);
    }
    return path;
}

HRESULT itemsOfPath(std::u16string_view windowsPath, Items& out) {
    out.clear();
    std::u16string full;
    if (DWORD e = normalizePath(windowsPath, full); e != ERROR_SUCCESS) return com::HRESULT_FROM_WIN32(e);
    if (full.size() < 3 || full[1] != u':' || driveRoot(full[0]).empty())
        return com::HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    char16_t letter = full[0];
    // Drive names are upper case, the form in which the My Computer folder lists them.
    if (letter >= u'a' && letter <= u'z') letter = static_cast<char16_t>(letter - u'a' + u'A');
    out.push_back({Kind::Computer, {}});
    out.push_back({Kind::Drive, toNarrow(std::u16string{letter, u':'})});
    std::u16string sofar(full.substr(0, 3));
    size_t at = 3;
    // Each round resolves one component. For "C:\" there is none, and the chain ends at the drive.
    while (at < full.size()) {
        size_t end = full.find(u'\\', at);
        if (end == std::u16string::npos) end = full.size();
        const std::u16string component = full.substr(at, end - at);
        const std::u16string path = sofar + component;
        // The name as stored (components match regardless of case); an exact match wins.
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW(path.c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) {
            out.clear();
            return com::HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        }
        std::u16string stored = data.cFileName;
        DWORD attributes = data.dwFileAttributes;
        // The disk may hold names that differ only in case. The search goes on until one equals
        // the component exactly; if none does, the first match stays.
        while (stored != component && FindNextFileW(find, &data)) {
            if (std::u16string_view(data.cFileName) == component) {
                stored = data.cFileName;
                attributes = data.dwFileAttributes;
            }
        }
        FindClose(find);
        const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // Only a folder can have more path behind it.
        if (!folder && end < full.size()) {
            out.clear();
            return com::HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
        }
        out.push_back({folder ? Kind::Folder : Kind::File, toNarrow(stored)});
        sofar = path + u'\\';
        at = end + 1;
    }
    return S_OK;
}

ULONG attributesOf(const Items& absolute, ULONG asked) {
    // These two exist without a disk, so their attributes are fixed.
    if (absolute.empty() || absolute.back().kind == Kind::Computer)
        return SFGAO_FOLDER | SFGAO_HASSUBFOLDER | SFGAO_FILESYSANCESTOR | SFGAO_BROWSABLE;
    const std::u16string path = pathOf(absolute);
    const Item& item = absolute.back();
    if (item.kind == Kind::Drive) {
        if (driveRoot(path[0]).empty()) return 0;
        ULONG a = SFGAO_FOLDER | SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR | SFGAO_BROWSABLE | SFGAO_CANLINK;
        const UINT type = GetDriveTypeW(path.c_str());
        if (type == DRIVE_REMOVABLE || type == DRIVE_CDROM) a |= SFGAO_REMOVABLE;
        // Only this bit depends on `asked`, as it costs a directory scan. Other bits come back
        // unasked, so callers mask the result.
        if ((asked & SFGAO_HASSUBFOLDER) && hasSubFolder(path)) a |= SFGAO_HASSUBFOLDER;
        return a;
    }
    const DWORD fa = GetFileAttributesW(path.c_str());
    if (fa == INVALID_FILE_ATTRIBUTES) return 0;
    ULONG a =
        SFGAO_FILESYSTEM | SFGAO_CANCOPY | SFGAO_CANMOVE | SFGAO_CANRENAME | SFGAO_CANDELETE | SFGAO_CANLINK;
    if (fa & FILE_ATTRIBUTE_DIRECTORY) {
        a |= SFGAO_FOLDER | SFGAO_FILESYSANCESTOR | SFGAO_BROWSABLE;
        if ((asked & SFGAO_HASSUBFOLDER) && hasSubFolder(path)) a |= SFGAO_HASSUBFOLDER;
    } else {
        a |= SFGAO_STREAM;
        // Reached for files only: a folder whose name ends in .lnk is not a link.
        if (endsWithNoCase(path, u".lnk")) a |= SFGAO_LINK;
    }
    if (fa & FILE_ATTRIBUTE_HIDDEN) a |= SFGAO_HIDDEN;
    if (fa & FILE_ATTRIBUTE_READONLY) a |= SFGAO_READONLY;
    return a;
}

std::u16string displayNameOf(const Items& absolute, DWORD flags) {
    const bool parsing = (flags & SHGDN_FORPARSING) != 0;
    const bool inFolder = (flags & SHGDN_INFOLDER) != 0;
    if (absolute.empty()) return u"Desktop";
    const Item& item = absolute.back();
    switch (item.kind) {
        case Kind::Computer:
            return parsing ? kComputerParsingName : u"My Computer";
        case Kind::Drive:
            return parsing ? toWide(item.name) + u'\\' : u"Local Disk (" + toWide(item.name) + u")";
        default:
            // For C:\a\b.txt, FORPARSING gives the full path, while FORPARSING with INFOLDER gives
            // b.txt.
            return parsing && !inFolder ? pathOf(absolute) : toWide(item.name);
    }
}

int compareItem(const Item& a, const Item& b) {
    const bool aFolder = a.kind != Kind::File, bFolder = b.kind != Kind::File;
    if (aFolder != bFolder) return aFolder ? -1 : 1;
    if (a.kind != b.kind) return kindRank(a.kind) < kindRank(b.kind) ? -1 : 1;
    const std::u16string wa = toWide(a.name), wb = toWide(b.name);
    if (int r = lstrcmpiW(wa.c_str(), wb.c_str()); r != 0) return r < 0 ? -1 : 1;
    // Names equal but for case still differ here, "Readme" coming before "readme", so 0 means the
    // same kind and the same bytes.
    if (a.name == b.name) return 0;
    return a.name < b.name ? -1 : 1;
}

}  // namespace platform::shell::detail
