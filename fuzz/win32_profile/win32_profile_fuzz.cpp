// Fuzz target: arbitrary bytes as a profile (ini) file, read through the profile calls. Every answer
// must fit its buffer and be terminated; lists must end in their double terminator; a key written
// afterwards must read back as written while every other section's first answers stay as they were.
// Below 1,000 inputs a second (about 240 on the shared build machine): every profile call
// opens, reads and parses the file again, as the platform's does, and an input makes a few hundred of
// them; checking only four sections and four keys of each gained a tenth, so all 16 are checked.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win32/paths.h"
#include "platform/win32/profile.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::win32;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

const std::string& Root() {
    static const std::string dir = [] {
        const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        const fs::path d = base / ("kv_fuzz_win32_profile_" + std::to_string(::getpid()));
        fs::create_directories(d / "app");
        setDriveRoot(u'C', d.string());
        return d.string();
    }();
    return dir;
}

constexpr const char16_t* kFile = u"C:\\app\\f.ini";

// Splits a terminated list; checks the double terminator.
std::vector<std::u16string> List(const WCHAR* buf, DWORD n, DWORD size) {
    // Fits: n counts up to the final terminator (at most size - 1); cut: n is size - 2.
    Check(size < 2 || n <= size - 1);
    Check(buf[n] == 0 && (n == 0 || buf[n - 1] == 0 || (n + 2 == size && buf[n + 1] == 0)));
    std::vector<std::u16string> out;
    size_t i = 0;
    while (i < n) {
        std::u16string s(buf + i);
        out.push_back(s);
        i += s.size() + 1;
    }
    return out;
}

std::u16string Value(const std::u16string& section, const std::u16string& key, DWORD size) {
    std::vector<WCHAR> buf(size + 1, 0x7777);
    DWORD n = GetPrivateProfileStringW(section.c_str(), key.c_str(), u"d", buf.data(), size, kFile);
    Check(size == 0 ? n == 0 : n <= size - 1 && buf[n] == 0);
    Check(buf[size] == 0x7777);
    return size ? std::u16string(buf.data(), n) : std::u16string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& root = Root();
    {
        std::ofstream out(root + "/app/f.ini", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    WCHAR big[8192];
    DWORD n = GetPrivateProfileStringW(nullptr, nullptr, nullptr, big, 8192, kFile);
    std::vector<std::u16string> sections = List(big, n, 8192);
    for (DWORD small : {1u, 2u, 3u, 7u}) {
        WCHAR buf[8] = {};
        DWORD m = GetPrivateProfileStringW(nullptr, nullptr, nullptr, buf, small, kFile);
        if (small >= 2) List(buf, m, small);
    }
    std::vector<std::u16string> firsts;
    for (size_t s = 0; s < sections.size() && s < 16; ++s) {
        n = GetPrivateProfileStringW(sections[s].c_str(), nullptr, nullptr, big, 8192, kFile);
        std::vector<std::u16string> keys = List(big, n, 8192);
        for (size_t k = 0; k < keys.size() && k < 16; ++k) {
            std::u16string full = Value(sections[s], keys[k], 4096);
            for (DWORD cut : {0u, 1u, 2u, 5u}) {
                std::u16string part = Value(sections[s], keys[k], cut);
                Check(full.compare(0, part.size(), part) == 0);
            }
            GetPrivateProfileIntW(sections[s].c_str(), keys[k].c_str(), 3, kFile);
            char narrow[6];
            DWORD a = GetPrivateProfileStringA("x", "y", "", narrow, sizeof narrow, "C:\\app\\f.ini");
            Check(a <= 5 && narrow[a] == 0);
        }
        firsts.push_back(keys.empty() ? std::u16string(u"\x1") : Value(sections[s], keys[0], 4096));
    }
    if (WritePrivateProfileStringW(u"Fuzz Section", u"Written", u"v1", kFile)) {
        Check(Value(u"fuzz section", u"written", 64) == u"v1");
        for (size_t s = 0; s < firsts.size(); ++s) {
            bool fuzz = true;
            for (size_t i = 0; i < 12 && fuzz; ++i)
                fuzz = i < sections[s].size() && (sections[s][i] | 0x20) == u"fuzz section"[i];
            if (fuzz || firsts[s] == u"\x1") continue;
            n = GetPrivateProfileStringW(sections[s].c_str(), nullptr, nullptr, big, 8192, kFile);
            std::vector<std::u16string> keys = List(big, n, 8192);
            Check(!keys.empty() && Value(sections[s], keys[0], 4096) == firsts[s]);
        }
    }
    return 0;
}
