// Test helpers of the picture tools.
#include "effects_test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/win32/memory.h"
#include "slideshow/effects/dib.h"
#include "slideshow/effects/surface_helpers.h"

using namespace platform::ddraw;
using namespace platform::win32;

namespace slidora_test {

// GoogleTest calls this once per suite, so the early return lets every later suite in the process
// reuse the first suite's object.
void EngineTest::SetUpTestSuite() {
    if (slidora::GetEffectDirectDraw()) return;
    IDirectDraw* dd = nullptr;
    ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
    ASSERT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
    slidora::SetEffectDirectDraw(dd);  // kept for the life of the program
}

TempFolder::TempFolder() {
    std::string templ = (std::filesystem::temp_directory_path() / "slidora-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, which is why the template is a mutable
    // string and not a temporary.
    root_ = ::mkdtemp(templ.data());
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // The error_code overload reports failure without throwing, so cleanup can't raise an
    // exception out of the destructor.
    std::filesystem::remove_all(root_, ec);
}

int Shell(const std::string& command) {
    const int rc = std::system(command.c_str());
    // A child ended by a signal has no exit code and also gives -1, so callers that compare with 0
    // treat it as a failure.
    return rc == -1 || !WIFEXITED(rc) ? -1 : WEXITSTATUS(rc);
}

// Each missing tool adds its name with a leading space, so callers can append the result straight
// after "missing:". The Python modules are actually imported, while convert is only tested for
// being executable.
std::string MissingOracles() {
    std::string missing;
    if (Shell("test -x /usr/bin/convert") != 0) missing += " imagemagick";
    if (Shell("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") != 0) missing += " python3-pil";
    if (Shell("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") != 0) missing += " python3-numpy";
    return missing;
}

bool RunPython(const TempFolder& folder, const std::string& program, const std::string& arguments) {
    const std::string file = folder.path("oracle.py");
    // The unnamed stream closes at the end of this statement, so the whole program is on disk
    // before Python opens it.
    std::ofstream(file) << program;
    return Shell("/usr/bin/python3 '" + file + "' " + arguments) == 0;
}

// A file that can't be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

IDirectDrawSurface* NewSurface(int width, int height, int bits) {
    IDirectDrawSurface* s = nullptr;
    slidora::CreateOffscreenSurface(&s, static_cast<DWORD>(width), static_cast<DWORD>(height),
                                    static_cast<DWORD>(bits));
    // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value;
    // after a failure the caller still receives the null pointer.
    EXPECT_NE(s, nullptr) << width << "x" << height << "x" << bits;
    return s;
}

namespace {
size_t rowOf(DWORD width, DWORD bits) {
    // Rounds up to whole bytes: 5 pixels at 4 bits are 20 bits, (20 + 7) / 8 = 3 bytes.
    return (static_cast<size_t>(width) * bits + 7) / 8;
}
}  // namespace

std::vector<uint8_t> SurfacePixels(IDirectDrawSurface* surface) {
    DWORD w = 0, h = 0, bits = 0;
    slidora::GetSurfaceInfo(surface, &w, &h, &bits);
    DDSURFACEDESC d;
    std::vector<uint8_t> out;
    if (!slidora::LockSurface(surface, &d)) return out;
    const size_t row = rowOf(w, bits);
    for (DWORD y = 0; y < h; ++y) {
        // Rows lie lPitch bytes apart, which may exceed the row itself; copying only `row` bytes
        // drops the padding, so results compare equal whatever the pitch.
        const uint8_t* p = static_cast<const uint8_t*>(d.lpSurface) + static_cast<size_t>(y) * d.lPitch;
        out.insert(out.end(), p, p + row);
    }
    slidora::UnlockSurface(surface);
    return out;
}

// Takes the layout SurfacePixels returns, rows without padding: 23 x 13 at 24 bits needs exactly
// 69 * 13 = 897 bytes.
void SetSurfacePixels(IDirectDrawSurface* surface, const std::vector<uint8_t>& pixels) {
    DWORD w = 0, h = 0, bits = 0;
    slidora::GetSurfaceInfo(surface, &w, &h, &bits);
    DDSURFACEDESC d;
    ASSERT_TRUE(slidora::LockSurface(surface, &d));
    const size_t row = rowOf(w, bits);
    ASSERT_EQ(pixels.size(), row * h);
    for (DWORD y = 0; y < h; ++y)
        std::memcpy(static_cast<uint8_t*>(d.lpSurface) + static_cast<size_t>(y) * d.lPitch,
                    pixels.data() + y * row, row);
    slidora::UnlockSurface(surface);
}

IDirectDrawSurface* NamedSurface(int width, int height, int bits, uint8_t tag) {
    IDirectDrawSurface* s = NewSurface(width, height, bits);
    std::vector<uint8_t> px;
    px.reserve(static_cast<size_t>(width) * height * bits / 8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            px.insert(px.end(), {uint8_t(x), uint8_t(y), tag});
            // The fourth byte brings the total to the four bytes a pixel that SetSurfacePixels
            // checks for.
            if (bits == 32) px.push_back(0);
        }
    SetSurfacePixels(s, px);
    return s;
}

std::vector<uint8_t> Noise(size_t count, uint32_t seed) {
    std::vector<uint8_t> v(count);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : v) {
        x = x * 1664525u + 1013904223u;
        // The low bits of a generator modulo 2^32 repeat quickly, so the top byte is used. Seed 0
        // starts at x = 1, steps to 1015568748 and yields 60 first.
        b = static_cast<uint8_t>(x >> 24);
    }
    return v;
}

// The caller owns the block and must free it.
HGLOBAL BlockOf(const std::vector<uint8_t>& bytes) {
    HGLOBAL h = GlobalAlloc(GHND, bytes.size());
    if (h && !bytes.empty()) {
        std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
        GlobalUnlock(h);
    }
    return h;
}

std::vector<uint8_t> BytesOf(HGLOBAL block) {
    // This is the size of the block, which can be larger than the size asked for; WriteBmp
    // therefore works out the used length itself.
    const size_t n = GlobalSize(block);
    const uint8_t* p = static_cast<const uint8_t*>(GlobalLock(block));
    std::vector<uint8_t> v(p, p + n);
    GlobalUnlock(block);
    return v;
}

// Nothing is checked against the bytes that follow, so a test can build a header that contradicts
// its data. Fields not set here stay zero.
std::vector<uint8_t> DibBytes(int width, int height, int bits, uint32_t clrUsed, uint32_t compression,
                              const std::vector<uint8_t>& tableAndPixels) {
    platform::gdi::BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(bits);
    h.biCompression = compression;
    h.biClrUsed = clrUsed;
    std::vector<uint8_t> v(40);
    std::memcpy(v.data(), &h, 40);
    v.insert(v.end(), tableAndPixels.begin(), tableAndPixels.end());
    return v;
}

HGLOBAL DibFromBmp(const std::string& path) {
    const auto file = ReadBytes(path);
    // 54 is the 14-byte file header plus a 40-byte info header; anything shorter can't hold a DIB.
    if (file.size() < 54) return nullptr;
    return BlockOf(std::vector<uint8_t>(file.begin() + 14, file.end()));
}

void WriteBmp(HGLOBAL dib, const std::string& path) {
    const auto bytes = BytesOf(dib);
    auto layout = slidora::CheckDib(bytes.data(), bytes.size());
    ASSERT_TRUE(layout);
    // Ends at the last pixel row, leaving out any spare bytes at the end of the block.
    const size_t used = layout->pixelOffset + layout->stride * layout->height;
    platform::gdi::BITMAPFILEHEADER f{};
    f.bfType = 0x4D42;
    f.bfSize = static_cast<DWORD>(14 + used);
    // Offsets in the file count from its start, so the file header is added: a pixelOffset of 40
    // becomes 54.
    f.bfOffBits = static_cast<DWORD>(14 + layout->pixelOffset);
    std::vector<uint8_t> out(14);
    std::memcpy(out.data(), &f, 14);
    out.insert(out.end(), bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(used));
    WriteBytes(path, out);
}

}  // namespace slidora_test
