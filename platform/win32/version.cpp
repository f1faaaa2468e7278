// Version records built from sidecar profiles into one block VerQueryValueW walks.
#include "platform/win32/version.h"

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/error.h"
#include "platform/win32/paths.h"
#include "platform/win32/profile.h"
#include "platform/win32/strings.h"

namespace platform::win32 {

namespace {

// Version data comes from a profile named after the file with ".version" added, and buildBlock
// packs it into one flat byte block. The size call and the data call each build that block afresh;
// the data call copies it to the caller's buffer. VerQueryValueW then walks the copy and returns
// pointers into it, so results last only as long as the caller's buffer. The writer and the walker
// share the layout by offsets alone, so a change to one needs the same change in the other.
constexpr char kMagic[4] = {'K', 'V', 'V', 'I'};

// "a.b.c.d" -> two DWORDs.
void parseVersion(const std::u16string& s, DWORD& ms, DWORD& ls) {
    DWORD part[4] = {0, 0, 0, 0};
    size_t k = 0;
    for (char16_t c : s) {
        if (c == u'.' || c == u',') {
            if (++k == 4) break;
        } else if (c >= u'0' && c <= u'9') {
            part[k] = (part[k] * 10 + (c - u'0')) & 0xFFFF;
        }
    }
    ms = (part[0] << 16) | part[1];
    ls = (part[2] << 16) | part[3];
}

std::u16string read(const std::u16string& file, const char16_t* section, const char16_t* key) {
    WCHAR buf[1024];
    GetPrivateProfileStringW(section, key, u"", buf, 1024, file.c_str());
    return buf;
}

// Parsing stops at the first character that is not a hex digit, so "0409" gives 0x0409 but
// "0x0409" gives 0.
unsigned hexValue(const std::u16string& s) {
    unsigned v = 0;
    for (char16_t c : s) {
        int d = (c >= u'0' && c <= u'9')   ? c - u'0'
                : (c >= u'a' && c <= u'f') ? c - u'a' + 10
                : (c >= u'A' && c <= u'F') ? c - u'A' + 10
                                           : -1;
        if (d < 0) break;
        v = v * 16 + static_cast<unsigned>(d);
    }
    return v;
}

void put32(std::vector<uint8_t>& o, uint32_t v) {
    for (int i = 0; i < 4; ++i) o.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void putText(std::vector<uint8_t>& o, const std::u16string& s) {
    // The count includes the terminator: "ab" is stored as 3 followed by 6 bytes. The walker
    // relies on this to step over texts and to hand out terminated strings.
    put32(o, static_cast<uint32_t>(s.size() + 1));
    for (char16_t c : s) {
        o.push_back(static_cast<uint8_t>(c));
        o.push_back(static_cast<uint8_t>(c >> 8));
    }
    o.push_back(0);
    o.push_back(0);
}

// Block: magic, u32 size, VS_FIXEDFILEINFO, u32 n, n translations, u32 m, m (key, value) texts.
bool buildBlock(LPCWSTR file, std::vector<uint8_t>& block) {
    if (!file) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::u16string sidecar = std::u16string(file) + u".version";
    std::string linux, target;
    struct stat st;
    if (toLinuxPath(sidecar, linux) != ERROR_SUCCESS || ::stat(linux.c_str(), &st) != 0) {
        // Tells a file that exists but has no version profile from a file that is not there at
        // all.
        bool exists = toLinuxPath(file, target) == ERROR_SUCCESS && ::stat(target.c_str(), &st) == 0;
        SetLastError(exists ? ERROR_RESOURCE_TYPE_NOT_FOUND : ERROR_FILE_NOT_FOUND);
        return false;
    }
    VS_FIXEDFILEINFO fixed{};
    fixed.dwSignature = 0xFEEF04BD;
    fixed.dwStrucVersion = 0x00010000;
    fixed.dwFileFlagsMask = 0x3F;
    fixed.dwFileOS = 0x00040004;  // VOS_NT_WINDOWS32
    fixed.dwFileType = 2;         // VFT_DLL
    parseVersion(read(sidecar, u"Version", u"FileVersion"), fixed.dwFileVersionMS, fixed.dwFileVersionLS);
    parseVersion(read(sidecar, u"Version", u"ProductVersion"), fixed.dwProductVersionMS,
                 fixed.dwProductVersionLS);
    std::vector<DWORD> translations;
    std::u16string list = read(sidecar, u"Version", u"Translation");
    // Spaces part a language from its code page and commas part the pairs. "0409 04B0" becomes
    // 0x04B00409, language in the low half. A trailing separator yields an empty language, which
    // is dropped.
    for (size_t i = 0; i < list.size();) {
        while (i < list.size() && (list[i] == u' ' || list[i] == u',')) ++i;
        size_t j = i;
        while (j < list.size() && list[j] != u' ' && list[j] != u',') ++j;
        std::u16string lang = list.substr(i, j - i);
        i = j;
        while (i < list.size() && list[i] == u' ') ++i;
        j = i;
        while (j < list.size() && list[j] != u' ' && list[j] != u',') ++j;
        std::u16string cp = list.substr(i, j - i);
        i = j;
        if (!lang.empty()) translations.push_back(hexValue(lang) | (hexValue(cp) << 16));
    }
    std::vector<std::pair<std::u16string, std::u16string>> strings;
    for (DWORD t : translations) {
        WCHAR section[16];
        // Language comes first, then code page: 0x04B00409 names the section "040904b0".
        wsprintfW(section, u"%04x%04x", t & 0xFFFF, t >> 16);
        WCHAR keys[8192];
        // With a null key the call lists the section's key names, each ended by a null, so the
        // loop advances by the key's length plus one.
        DWORD n = GetPrivateProfileStringW(section, nullptr, nullptr, keys, 8192, sidecar.c_str());
        for (DWORD i = 0; i < n;) {
            std::u16string key(keys + i);
            i += static_cast<DWORD>(key.size()) + 1;
            strings.emplace_back(std::u16string(u"\\StringFileInfo\\") + section + u"\\" + key,
                                 read(sidecar, section, key.c_str()));
        }
    }
    block.assign(kMagic, kMagic + 4);
    // Holds the place of the total size, which is written at offset 4 once all the texts are in.
    put32(block, 0);
    const auto* f = reinterpret_cast<const uint8_t*>(&fixed);
    block.insert(block.end(), f, f + sizeof fixed);
    put32(block, static_cast<uint32_t>(translations.size()));
    for (DWORD t : translations) put32(block, t);
    put32(block, static_cast<uint32_t>(strings.size()));
    for (auto& [k, v] : strings) {
        putText(block, k);
        putText(block, v);
    }
    uint32_t size = static_cast<uint32_t>(block.size());
    std::memcpy(block.data() + 4, &size, 4);
    return true;
}

bool equalFold(const char16_t* a, size_t an, const std::u16string& b) {
    if (an != b.size()) return false;
    for (size_t i = 0; i < an; ++i) {
        if (toLowerChar(a[i]) != toLowerChar(b[i])) return false;
    }
    return true;
}

}  // namespace

DWORD GetFileVersionInfoSizeW(LPCWSTR file, LPDWORD handle) {
    if (handle) *handle = 0;
    std::vector<uint8_t> block;
    if (!buildBlock(file, block)) return 0;
    return static_cast<DWORD>(block.size());
}

BOOL GetFileVersionInfoW(LPCWSTR file, DWORD, DWORD size, LPVOID data) {
    std::vector<uint8_t> block;
    if (!data || !buildBlock(file, block)) return FALSE;
    // The block was rebuilt for this call, so a profile that has grown since the size was asked
    // for is caught here.
    if (size < block.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(data, block.data(), block.size());
    return TRUE;
}

// length is in bytes for the fixed info and the translations, but in characters, terminator
// included, for a string. Failure is reported by FALSE alone; no last error is set here.
BOOL VerQueryValueW(LPCVOID blockPtr, LPCWSTR subBlock, LPVOID* buffer, PUINT length) {
    if (!blockPtr || !subBlock || !buffer || !length) return FALSE;
    const auto* b = static_cast<const uint8_t*>(blockPtr);
    if (std::memcmp(b, kMagic, 4) != 0) return FALSE;
    uint32_t total;
    std::memcpy(&total, b + 4, 4);
    std::u16string want(subBlock);
    if (want.empty() || want == u"\\") {
        *buffer = const_cast<uint8_t*>(b + 8);
        *length = sizeof(VS_FIXEDFILEINFO);
        return TRUE;
    }
    size_t at = 8 + sizeof(VS_FIXEDFILEINFO);
    uint32_t nt;
    std::memcpy(&nt, b + at, 4);
    if (equalFold(want.data(), want.size(), u"\\VarFileInfo\\Translation")) {
        if (nt == 0) return FALSE;
        *buffer = const_cast<uint8_t*>(b + at + 4);
        *length = nt * 4;
        return TRUE;
    }
    // Steps over the count and its translations: with two of them, 4 + 8 = 12 bytes.
    at += 4 + 4 * size_t{nt};
    uint32_t ns;
    std::memcpy(&ns, b + at, 4);
    at += 4;
    for (uint32_t i = 0; i < ns && at < total; ++i) {
        uint32_t kn, vn;
        // Texts take a multiple of 2 bytes, so a count may lie off a 4-byte boundary; memcpy reads
        // it at any address.
        std::memcpy(&kn, b + at, 4);
        const auto* key = reinterpret_cast<const char16_t*>(b + at + 4);
        at += 4 + 2 * size_t{kn};
        std::memcpy(&vn, b + at, 4);
        const uint8_t* value = b + at + 4;
        at += 4 + 2 * size_t{vn};
        // kn counts the terminator, which want.size() does not. The first matching key wins.
        if (equalFold(key, kn - 1, want)) {
            *buffer = const_cast<uint8_t*>(value);
            *length = vn;
            return TRUE;
        }
    }
    return FALSE;
}

}  // namespace platform::win32
