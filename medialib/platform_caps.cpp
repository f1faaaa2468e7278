// What is installed on the machine: component versions, system family, volumes, and small services.
#include "medialib/platform_caps.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "medialib/path_helpers.h"
#include "medialib/surface_helpers.h"
#include "platform/base/utf16.h"
#include "platform/win32/files.h"
#include "platform/win32/folders.h"
#include "platform/win32/module.h"
#include "platform/win32/sysinfo.h"
#include "platform/win32/version.h"

namespace medialib {

namespace w32 = platform::win32;
namespace dd = platform::ddraw;

namespace {

// Answers questions about the machine and its volumes, and adds size fitting, surface rotation and
// MP3 encoder set-up. The version queries all rest on this function, which reads a file's fixed
// version block: GetFileVersion64 packs it into one comparable number and GetDirectXVersion runs
// that over a table of system files. The volume queries first cut a path down to its root or
// folder and then ask the system. Nothing is kept between calls, so each answer reflects the
// machine at that moment.
bool fixedInfo(LPCWSTR file, VS_FIXEDFILEINFO* out, bool* allocFailed = nullptr) {
    DWORD handle = 0;
    DWORD size = w32::GetFileVersionInfoSizeW(file, &handle);
    if (size == 0) return false;
    std::vector<uint8_t> block;
    try {
        block.resize(size);
    } catch (...) {
        // Lets GetFileVersion64 return E_OUTOFMEMORY instead of the E_FAIL it gives for a file
        // without version data.
        if (allocFailed) *allocFailed = true;
        return false;
    }
    if (!w32::GetFileVersionInfoW(file, 0, size, block.data())) return false;
    void* p = nullptr;
    UINT length = 0;
    // The length is checked before the copy below, which reads a whole VS_FIXEDFILEINFO from the
    // block.
    if (!w32::VerQueryValueW(block.data(), u"\\", &p, &length) || length < sizeof(VS_FIXEDFILEINFO))
        return false;
    std::memcpy(out, p, sizeof *out);
    return true;
}

// Empty when the system folder can't be found. With an empty name the result is the folder itself
// with its backslash, which GetDirectXVersion uses to test for that failure.
std::u16string systemFile(const char16_t* name) {
    WCHAR folder[260] = {};
    if (w32::GetSystemDirectoryW(folder, 260) == 0) return {};
    std::u16string s(folder);
    if (!s.empty() && s.back() != u'\\') s += u'\\';
    return s + name;
}

struct DirectXRow {
    const char16_t* file;
    uint64_t minimum4, minimum5;  // minimum5 0: the row takes one minimum for every version
    int result;
};

// Rows are in rising order of result, and GetDirectXVersion lets a later match replace an earlier
// one. A new row must keep that order, or a lower result could overwrite a higher one.
const DirectXRow kDirectXRows[] = {
    {u"ddraw.dll", MakeVersion64(4, 2, 0, 95), 0, 1},
    {u"ddraw.dll", MakeVersion64(4, 3, 0, 1096), 0, 2},
    {u"ddraw.dll", MakeVersion64(4, 4, 0, 68), 0, 3},
    {u"d3drg8x.dll", MakeVersion64(4, 4, 0, 70), 0, 3},
    {u"ddraw.dll", MakeVersion64(4, 5, 0, 155), 0, 5},
    {u"ddraw.dll", MakeVersion64(4, 6, 0, 318), 0, 6},
    {u"ddraw.dll", MakeVersion64(4, 6, 0, 436), 0, 6},
    {u"dplayx.dll", MakeVersion64(4, 6, 3, 518), 0, 6},
    {u"ddraw.dll", MakeVersion64(4, 7, 0, 700), 0, 7},
    {u"dinput.dll", MakeVersion64(4, 7, 0, 716), 0, 7},
    {u"ddraw.dll", MakeVersion64(4, 8, 0, 400), MakeVersion64(5, 1, 2258, 400), 8},
    {u"d3d8.dll", MakeVersion64(4, 8, 1, 881), MakeVersion64(5, 1, 2600, 881), 8},
    {u"d3d8.dll", MakeVersion64(4, 8, 1, 901), MakeVersion64(5, 1, 2600, 901), 8},
    {u"mpg2splt.ax", MakeVersion64(6, 3, 1, 885), 0, 8},
    {u"dpnet.dll", MakeVersion64(4, 9, 0, 134), MakeVersion64(5, 2, 3677, 134), 8},
};

}  // namespace

HRESULT GetFileVersion64(LPCWSTR file, uint64_t* version) {
    if (!file || !version) return E_INVALIDARG;
    VS_FIXEDFILEINFO info{};
    bool allocFailed = false;
    // *version is left as it was on failure.
    if (!fixedInfo(file, &info, &allocFailed)) return allocFailed ? E_OUTOFMEMORY : E_FAIL;
    *version = (uint64_t{info.dwFileVersionMS} << 32) | info.dwFileVersionLS;
    return S_OK;
}

int GetFileVersionMajorMinor(LPCWSTR file, int* major, int* minor) {
    if (major) *major = 0;
    if (minor) *minor = 0;
    if (!file || !*file || (!major && !minor)) return 0;
    VS_FIXEDFILEINFO info{};
    if (!fixedInfo(file, &info)) return 0;
    // The upper 16 bits hold the major number and the lower 16 the minor: 0x00060004 is 6 and 4.
    if (major) *major = static_cast<int>(info.dwFileVersionMS >> 16);
    if (minor) *minor = static_cast<int>(info.dwFileVersionMS & 0xFFFF);
    return 1;
}

int GetWmvCoreMajorVersion(int* major) {
    uint64_t v = 0;
    HRESULT hr = GetFileVersion64(u"wmvcore.dll", &v);
    // Only a failed allocation gives 0. When the file is missing or has no version the result is
    // still 1 and *major is untouched, so the caller should set it beforehand.
    if (hr == E_OUTOFMEMORY) return 0;
    if (SUCCEEDED(hr) && major) *major = static_cast<int>(v >> 48);
    return 1;
}

int IsWmvCoreAvailable() {
    // Loading the library is the test itself; the handle is freed at once, so nothing stays loaded
    // on its account.
    HMODULE m = w32::LoadLibraryExW(u"WMVCORE.DLL", nullptr, w32::LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!m) return 0;
    w32::FreeLibrary(m);
    return 1;
}

int GetQuickTimeVersion(int* major, int* minor) {
    if (!major && !minor) return 0;
    std::u16string path = systemFile(u"QuickTime.qts");
    LONGLONG size = 0;
    // A missing or empty file clears the outputs here, because GetFileVersionMajorMinor, which
    // would otherwise do so, isn't reached.
    if (path.empty() || !FileSizeOfPath(path.c_str(), &size) || size <= 0) {
        if (major) *major = 0;
        if (minor) *minor = 0;
        return 0;
    }
    return GetFileVersionMajorMinor(path.c_str(), major, minor);
}

int GetDirectXVersion(int* major) {
    int result = 0;
    std::u16string probe = systemFile(u"");
    if (!probe.empty()) {
        for (const DirectXRow& row : kDirectXRows) {
            uint64_t v = 0;
            // A file that is missing or carries no version skips its row without ending the
            // search.
            if (FAILED(GetFileVersion64(systemFile(row.file).c_str(), &v))) continue;
            uint64_t minimum = row.minimum4;
            // Files with two version lines are measured against the minimum of their own major
            // number, and any other major skips the row. Without this a ddraw.dll of 5.1.2000.0
            // would pass the 4.8 minimum merely because 5 is greater than 4.
            if (row.minimum5) {
                uint32_t fileMajor = static_cast<uint32_t>(v >> 48);
                if (fileMajor == 5)
                    minimum = row.minimum5;
                else if (fileMajor != 4)
                    continue;
            }
            if (v >= minimum) result = row.result;
        }
        uint64_t v = 0;
        // Any d3d9.dll with a readable version settles the answer as 9, whatever the table gave.
        if (SUCCEEDED(GetFileVersion64(systemFile(u"d3d9.dll").c_str(), &v))) result = 9;
    }
    if (major) *major = result;
    return 1;
}

void GetWindowsPlatform(int* isWin98, int* isWinMe, int* isNT5OrLater) {
    OSVERSIONINFOW info{};
    // GetVersionExW requires the structure's size to be filled in before the call.
    info.dwOSVersionInfoSize = sizeof info;
    bool ok = w32::GetVersionExW(&info);
    // Platform 1 is the Windows 95 family and 2 is the NT family. If the call fails both are
    // false, and so are all three answers.
    bool nine = ok && info.dwPlatformId == 1, nt = ok && info.dwPlatformId == 2;
    if (isWin98) *isWin98 = nine && info.dwMajorVersion == 4 && info.dwMinorVersion == 10;
    if (isWinMe) *isWinMe = nine && info.dwMajorVersion == 4 && info.dwMinorVersion == 90;
    // NT 4.0 gives 0 here, while 5.0 and later give 1.
    if (isNT5OrLater)
        *isNT5OrLater =
            nt && (info.dwMajorVersion > 4 || (info.dwMajorVersion == 4 && info.dwMinorVersion > 0));
}

// Cuts a path to its volume: "C:\a\b" gives "C:", and "\\server\share\dir" gives "\\server\share",
// each followed by a backslash on request. A path with neither form gives only that backslash, or
// an empty string without the request.
int GetRootPathName(LPCWSTR path, WCHAR* root, int rootSize, int withBackslash) {
    if (!path || !*path || !root || rootSize == 0) return 0;
    std::u16string r;
    std::u16string_view p(path);
    if (p.size() >= 2 && p[0] == u'\\' && p[1] == u'\\') {
        int seen = 0;
        size_t i = 0;
        // The fourth backslash ends the share name. If there is none the whole path is taken, and
        // no backslash is added even on request.
        for (; i < p.size(); ++i)
            if (p[i] == u'\\' && ++seen == 4) break;
        r = std::u16string(p.substr(0, i));
        if (i < p.size() && withBackslash) r += u'\\';
    } else {
        if (p.size() >= 2 && p[1] == u':') r = std::u16string(p.substr(0, 2));
        if (withBackslash) r += u'\\';
    }
    size_t cap = static_cast<size_t>(rootSize < 260 ? rootSize : 260);
    // One place is kept for the terminator, so a longer root is cut; a rootSize of 1 yields an
    // empty string.
    size_t n = r.size() < cap - 1 ? r.size() : cap - 1;
    std::memcpy(root, r.data(), n * sizeof(WCHAR));
    root[n] = 0;
    return 1;
}

// The name buffer must hold 260 characters, since that size is passed on without a parameter for
// it.
int GetFileSystemName(LPCWSTR path, WCHAR* name) {
    if (!name) return 0;
    WCHAR root[260];
    if (!GetRootPathName(path, root, 260, 1)) return 0;
    return w32::GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, nullptr, name, 260) ? 1 : 0;
}

int IsNonNtfsVolume(LPCWSTR path) {
    if (!path || !*path) return 0;
    WCHAR name[260] = {};
    // A volume that can't be queried counts as non-NTFS, whereas an empty path above gives 0.
    if (!GetFileSystemName(path, name)) return 1;
    return platform::base::equalsNoCase(name, u"NTFS") ? 0 : 1;
}

int HasFreeDiskSpace(LPCWSTR path, uint64_t* freeBytes) {
    if (freeBytes) *freeBytes = 0;
    if (!path || !*path) return 0;
    // The drive and folder of the path.
    std::u16string folder(path);
    // "C:\clips\a.avi" becomes "C:\clips\". A path without any separator is passed on whole.
    size_t cut = folder.find_last_of(u"\\/");
    if (cut != std::u16string::npos) folder.resize(cut + 1);
    ULARGE_INTEGER avail{}, total{}, totalFree{};
    if (!w32::GetDiskFreeSpaceExW(folder.c_str(), &avail, &total, &totalFree)) return 0;
    if (freeBytes) *freeBytes = avail.QuadPart;
    // The threshold is 20 MiB. *freeBytes has been set by now, so a caller getting 0 can still
    // tell a nearly full volume from a failed query.
    return avail.QuadPart >= 20971520ULL ? 1 : 0;
}

// Shrinks a size to fit the limits, keeping its shape and never enlarging it, then rounds both
// sides down to multiples of align. 1920 x 1080 into 800 x 600 with align 16 gives 800 x 450, then
// 800 x 448. A side smaller than align comes out as 0.
int FitSizeAligned(int width, int height, int maxWidth, int maxHeight, int align, int* outWidth,
                   int* outHeight) {
    if (width <= 0 || height <= 0 || maxWidth <= 0 || maxHeight <= 0 || align <= 0 || !outWidth || !outHeight)
        return 0;
    int64_t w = width, h = height;
    if (w > maxWidth || h > maxHeight) {
        // The 64-bit products compare the two shapes without overflow or rounding; the side that
        // exceeds its limit by more is set to the limit.
        if (w * maxHeight > h * maxWidth) {
            h = h * maxWidth / w;
            w = maxWidth;
        } else {
            w = w * maxHeight / h;
            h = maxHeight;
        }
        if (w < 1) w = 1;
        if (h < 1) h = 1;
    }
    *outWidth = static_cast<int>(w / align * align);
    *outHeight = static_cast<int>(h / align * align);
    return 1;
}

// Returns a new surface that the caller must release; the given one is only read. Angles count
// counterclockwise, so at 90 the right column of the source becomes the top row. Any other angle,
// an unlisted depth such as 16 bits, or a failed step gives null.
dd::IDirectDrawSurface* RotateSurface(dd::IDirectDrawSurface* surface, int angle) {
    if (!surface || (angle != 90 && angle != 180 && angle != 270)) return nullptr;
    dd::DDSURFACEDESC sd{};
    sd.dwSize = sizeof sd;
    if (FAILED(surface->GetSurfaceDesc(&sd))) return nullptr;
    int W = static_cast<int>(sd.dwWidth), H = static_cast<int>(sd.dwHeight);
    int bits = static_cast<int>(sd.ddpfPixelFormat.dwRGBBitCount);
    if (bits != 32 && bits != 24 && bits != 8 && bits != 4 && bits != 1) return nullptr;
    int w2 = angle == 180 ? W : H, h2 = angle == 180 ? H : W;
    dd::IDirectDrawSurface* out = CreateSurface(w2, h2, bits, 1);
    if (!out) return nullptr;
    dd::DDSURFACEDESC s{}, d{};
    s.dwSize = d.dwSize = sizeof s;
    // From here each failure must undo what came before it: release the new surface and, once the
    // source is locked, unlock that too.
    if (FAILED(surface->Lock(nullptr, &s, dd::DDLOCK_WAIT, nullptr))) {
        out->Release();
        return nullptr;
    }
    if (FAILED(out->Lock(nullptr, &d, dd::DDLOCK_WAIT, nullptr))) {
        surface->Unlock(nullptr);
        out->Release();
        return nullptr;
    }
    auto* sp = static_cast<const uint8_t*>(s.lpSurface);
    auto* dp = static_cast<uint8_t*>(d.lpSurface);
    // Reads one packed pixel. The leftmost pixel sits in the highest bits: at 4 bits, column 0 is
    // the upper half of byte 0 and column 1 the lower half.
    auto getBits = [&](int row, int col) -> int {
        const uint8_t* r = sp + static_cast<ptrdiff_t>(row) * s.lPitch;
        if (bits == 4) return (r[col / 2] >> (col % 2 ? 0 : 4)) & 0xF;
        return (r[col / 8] >> (7 - col % 8)) & 1;
    };
    for (int r = 0; r < h2; ++r) {
        uint8_t* drow = dp + static_cast<ptrdiff_t>(r) * d.lPitch;
        for (int c = 0; c < w2; ++c) {
            int sr, sc;
            // Each target pixel looks up its source pixel. With W = 4 at 90 degrees, target row 0
            // reads source column 3 and target row 3 reads column 0.
            if (angle == 90) {
                sr = c;
                sc = W - 1 - r;
            } else if (angle == 180) {
                sr = H - 1 - r;
                sc = W - 1 - c;
            } else {
                sr = H - 1 - c;
                sc = r;
            }
            if (bits >= 8) {
                int bpp = bits / 8;
                const uint8_t* sp2 = sp + static_cast<ptrdiff_t>(sr) * s.lPitch + sc * bpp;
                // At 32 bits only the three colour bytes are copied; the fourth keeps what the new
                // surface held.
                std::memcpy(drow + c * bpp, sp2, bits == 32 ? 3 : static_cast<size_t>(bpp));
            } else if (bits == 4) {
                int v = getBits(sr, sc);
                uint8_t& b = drow[c / 2];
                // Two pixels share a byte, so the other half is masked and kept. The 1-bit case
                // does the same for its seven neighbours.
                b = static_cast<uint8_t>(c % 2 ? (b & 0xF0) | v : (b & 0x0F) | (v << 4));
            } else {
                static constexpr uint8_t kMask[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
                uint8_t& b = drow[c / 8];
                b = static_cast<uint8_t>(getBits(sr, sc) ? (b | kMask[c % 8]) : (b & ~kMask[c % 8]));
            }
        }
    }
    out->Unlock(nullptr);
    surface->Unlock(nullptr);
    return out;
}

namespace {

// The MP3 encoder filter's property interface, whose methods are called by their vtable position.
constexpr IID IID_Mp3EncoderProperties{
    0xCA7E9EF0, 0x1CBE, 0x11D3, {0x8D, 0x29, 0x00, 0xA0, 0xC9, 0x4B, 0xBF, 0xEE}};

// The interface is reached through its table only (Release included): the filter behind it need
// not be one of ours.
template <class... Args>
HRESULT callSlot(void* object, int position, Args... args) {
    using Method = HRESULT (*)(void*, Args...);
    // A COM object begins with the pointer to its method table, and each method takes the object
    // as its first argument. The position and argument types must match the real method, as the
    // compiler can't check them.
    void** table = *static_cast<void***>(object);
    return reinterpret_cast<Method>(table[position])(object, args...);
}

}  // namespace

int ConfigureMp3Encoder(platform::com::IUnknown* encoder, const Mp3EncoderSettings* save) {
    if (!encoder) return 0;
    void* props = nullptr;
    // An encoder without this interface is left as it is and still counts as success.
    if (FAILED(encoder->QueryInterface(IID_Mp3EncoderProperties, &props)) || !props) return 1;
    if (!save) {
        callSlot(props, 47);
    } else {
        const DWORD rate = save->dwParam1 ? save->dwParam1 : 128;
        // Each pair is a table position and the value passed to it, called in the order listed.
        // The results aren't looked at, so a refused value doesn't stop the rest.
        const std::pair<int, DWORD> calls[] = {
            {22, save->wfxAudio.nChannels == 1 ? 3u : 0u},
            {20, save->wfxAudio.nSamplesPerSec},
            {6, rate},
            {10, 80},
            {12, 160},
            {14, 0},
            {16, 4},
            {8, 0},
            {24, 0},
            {26, 0},
            {28, 0},
            {30, 0},
            {32, 0},
            {34, 0},
            {36, 0},
            {38, 0},
            {40, 0},
            {42, 0},
            {4, 0},
            {44, 0},
        };
        for (const auto& [position, value] : calls) callSlot(props, position, value);
    }
    using Release = ULONG (*)(void*);
    // Position 2 is Release in every COM table; it gives back the reference QueryInterface added.
    reinterpret_cast<Release>((*static_cast<void***>(props))[2])(props);
    return 1;
}

}  // namespace medialib
