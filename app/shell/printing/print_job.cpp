// One print job: picture files, a picture a page.
#include <algorithm>
#include <cstring>

#include "app/shell/printing/printing.h"
#include "platform/gdi/gdi.h"
#include "platform/qwikit/qwikit.h"
#include "platform/user/user.h"
#include "platform/win32/memory.h"

namespace hubvane {

namespace pr = platform::print;
namespace qk = platform::qwikit;
namespace g = platform::gdi;
using namespace platform::win32;

namespace {

// Prints a list of picture files, one to a page, on the printer held by a settings object.
// PrintPictures sets the copies, makes the device context, then opens each file, turns it into a
// 24-bit picture, fits it to the printable area and draws it in bands. Drawing depends on the
// 24-bit form, because it takes the pixels to start right behind the header, with no colour table
// between. The settings come from the caller or are made on first use, and only the latter are
// deleted with the job.
constexpr long long kBandPixels = 1048576;

// A 32-bit picture over white, as a new 24-bit one (all-zero alpha bytes: an opaque picture).
HGLOBAL overWhite(HGLOBAL dib) {
    auto* src = static_cast<const uint8_t*>(GlobalLock(dib));
    if (!src) return nullptr;
    g::BITMAPINFOHEADER h;
    std::memcpy(&h, src, sizeof(h));
    if (h.biBitCount != 32 || h.biWidth < 1 || h.biHeight == 0 || h.biCompression != g::BI_RGB) {
        GlobalUnlock(dib);
        return nullptr;
    }
    int w = h.biWidth, rows = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    // Rows of a 24-bit picture are padded to a multiple of four bytes: 5 pixels need 15 bytes and
    // take 16.
    size_t inStride = static_cast<size_t>(w) * 4, outStride = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
    if (GlobalSize(dib) < h.biSize + inStride * rows) {
        GlobalUnlock(dib);
        return nullptr;
    }
    HGLOBAL out = qk::QkDibNew(w, rows, 24, 0, 0xFFFFFF);
    auto* dst = out ? static_cast<uint8_t*>(GlobalLock(out)) : nullptr;
    if (!dst) {
        if (out) GlobalFree(out);
        GlobalUnlock(dib);
        return nullptr;
    }
    const uint8_t* in = src + h.biSize;
    uint8_t* pixels = dst + sizeof(g::BITMAPINFOHEADER);
    bool alpha = false;
    // A single non-zero fourth byte is enough to make the alpha count for the whole picture.
    for (size_t i = 3; i < inStride * rows && !alpha; i += 4) alpha = in[i] != 0;
    for (int r = 0; r < rows; ++r) {
        // The output is bottom-up; a top-down source is turned over.
        const uint8_t* s =
            in + (h.biHeight < 0 ? static_cast<size_t>(rows - 1 - r) : static_cast<size_t>(r)) * inStride;
        uint8_t* d = pixels + static_cast<size_t>(r) * outStride;
        for (int c = 0; c < w; ++c, s += 4, d += 3) {
            unsigned a = alpha ? s[3] : 255;
            // Blends with white; the 127 rounds the division to nearest. Black at alpha 128 gives
            // (0 + 32385 + 127) / 255 = 127.
            for (int k = 0; k < 3; ++k) d[k] = static_cast<uint8_t>((s[k] * a + 255 * (255 - a) + 127) / 255);
        }
    }
    GlobalUnlock(out);
    GlobalUnlock(dib);
    return out;
}

}  // namespace

// Takes over the handle, so the caller must go on with the returned one only. A 24-bit picture, or
// one that can't be locked, comes back as it is; otherwise the source is freed and the result is a
// new block, or null when its type is unknown or the conversion failed.
HGLOBAL PictureToTrueColor(HGLOBAL dib) {
    auto* header = static_cast<const g::BITMAPINFOHEADER*>(GlobalLock(dib));
    if (!header) return dib;
    int bits = header->biBitCount;
    GlobalUnlock(dib);
    if (bits == 24) return dib;
    HGLOBAL converted = nullptr;
    switch (qk::QkDibGetType(dib)) {
        case qk::QK_DIB_8BIT:
        case qk::QK_DIB_GRAY8:
            converted = qk::QkDibConvert8BitToTrueColor(dib);
            break;
        case qk::QK_DIB_4BIT:
            converted = qk::QkDibConvert4BitToTrueColor(dib);
            break;
        case qk::QK_DIB_1BIT:
            converted = qk::QkDibConvert1BitToTrueColor(dib);
            break;
        case qk::QK_DIB_16BIT:
            converted = qk::QkDibConvert16BitToTrueColor(dib);
            break;
        case qk::QK_DIB_32BIT:
            converted = overWhite(dib);
            break;
        default:
            break;
    }
    GlobalFree(dib);
    return converted;
}

// The smaller of the two ratios keeps the whole picture on the page, and scale then shrinks it
// around the centre. A 1600 x 1200 picture on 4800 x 6120 has ratios 3.0 and 5.1; at scale 0.5 it
// becomes 2400 x 1800 at (1200, 2160). w and h must not be zero.
PicturePlacement PlacePicture(int pw, int ph, int w, int h, float scale) {
    double across = static_cast<double>(pw) / w;
    float down = static_cast<float>(static_cast<double>(ph) / h);
    double fit = std::min(across, static_cast<double>(down));
    PicturePlacement p;
    p.width = static_cast<int>(w * fit * scale);
    p.height = static_cast<int>(h * fit * scale);
    p.x = (pw - p.width) / 2;
    p.y = (ph - p.height) / 2;
    return p;
}

// Source row 0 is the bottom of a bottom-up picture, so the bands climb the page from its lower
// edge. For 2000 x 1500 pixels drawn 1000 high, n is 3: rows 0-500, 500-1000 and 1000-1500 get
// heights 333, 333 and 334 at tops 667, 334 and 0. Taking differences of rounded edges leaves no
// gap or overlap.
std::vector<PictureBand> PictureBands(int biWidth, int biHeight, int height) {
    long long pixels = static_cast<long long>(biWidth) * biHeight;
    if (pixels < kBandPixels) return {{0, biHeight, 0, height}};
    int n = static_cast<int>(pixels / kBandPixels) + 1;
    std::vector<PictureBand> bands;
    int sum = 0;
    for (int i = 0; i < n; ++i) {
        int s0 = static_cast<int>(static_cast<long long>(biHeight) * i / n);
        int s1 = static_cast<int>(static_cast<long long>(biHeight) * (i + 1) / n);
        int bh = static_cast<int>(static_cast<long long>(i + 1) * height / n -
                                  static_cast<long long>(i) * height / n);
        sum += bh;
        bands.push_back({s0, s1, height - sum, bh});
    }
    return bands;
}

void CPrintJob::DrawDibBanded(HDC dc, HGLOBAL picture, int x, int y, int width, int height) {
    auto* block = static_cast<const uint8_t*>(GlobalLock(picture));
    if (!block) return;
    const auto* info = reinterpret_cast<const g::BITMAPINFO*>(block);
    const uint8_t* bits = block + sizeof(g::BITMAPINFOHEADER);
    int w = info->bmiHeader.biWidth, h = info->bmiHeader.biHeight;
    for (const PictureBand& b : PictureBands(w, h, height)) {
        g::StretchDIBits(dc, x, y + b.top, width, b.height, 0, b.s0, w, b.s1 - b.s0, bits, info,
                         g::DIB_RGB_COLORS, g::SRCCOPY);
    }
    GlobalUnlock(picture);
}

CPrintJob::CPrintJob(CPrinterSettings* settings) : settings_(settings) {}

CPrintJob::~CPrintJob() {
    if (owned_) delete settings_;
}

// The result of LoadPrinter is not passed on; PrintPictures stops on the null device context
// instead.
bool CPrintJob::EnsureSettings(bool dcOnly) {
    if (settings_) return true;
    settings_ = new CPrinterSettings();
    owned_ = true;
    settings_->LoadPrinter(dcOnly);
    return true;
}

void CPrintJob::PrintPictures(std::vector<std::u16string> paths, int scalePercent, int copies, int) {
    if (!EnsureSettings(true)) return;
    // Must come before CreatePrinterDC, since a context takes its copies from the settings at the
    // moment it is made.
    settings_->SetCopies(copies);
    float scale = static_cast<float>(scalePercent * 0.01);
    // A percentage of 0 prints at 0.01, and 250 prints at 1.0, the full fit.
    scale = std::clamp(scale, 0.01f, 1.0f);
    HDC dc = settings_->CreatePrinterDC();
    if (!dc) return;
    namespace u = platform::user;
    u::SetCursor(u::LoadCursorW(nullptr, u::IDC_WAIT));
    g::SetStretchBltMode(dc, g::COLORONCOLOR);
    pr::DOCINFOW doc{};
    doc.cbSize = sizeof(doc);
    doc.lpszDocName = u"Lumora Orvane Hubvane";
    int job = pr::StartDocW(dc, &doc);
    if (job > 0) {
        lastJob_ = job;
        for (const auto& path : paths) {
            // Escape stops the job between pictures; the pages already finished are still closed
            // off by EndDoc below.
            if (u::GetAsyncKeyState(u::VK_ESCAPE) != 0) break;
            HGLOBAL picture = qk::QkOpenFile(path.c_str(), 0, nullptr);
            if (!picture) continue;
            picture = PictureToTrueColor(picture);
            if (!picture) continue;
            int w = 0, h = 0;
            // Tested before StartPage, so an unusable picture leaves no blank page and
            // PlacePicture never divides by zero.
            if (!qk::QkDibGetSize(picture, &w, &h) || w < 1 || h < 1) {
                GlobalFree(picture);
                continue;
            }
            pr::StartPage(dc);
            RECT r{};
            settings_->GetPrintableRect(&r);
            // Only the size of the rectangle is used, because the origin of a printer context
            // already lies at the corner of the printable area.
            PicturePlacement p = PlacePicture(r.right - r.left, r.bottom - r.top, w, h, scale);
            DrawDibBanded(dc, picture, p.x, p.y, p.width, p.height);
            pr::EndPage(dc);
            GlobalFree(picture);
        }
        pr::EndDoc(dc);
    }
    g::DeleteDC(dc);
    u::SetCursor(u::LoadCursorW(nullptr, u::IDC_ARROW));
}

}  // namespace hubvane
