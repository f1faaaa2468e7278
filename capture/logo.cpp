// Logo pictures for the driver's logo items.
#include "capture/logo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "capture/capture_library.h"
#include "capture/effects.h"
#include "platform/qwikit/qwikit.h"
#include "platform/user/user.h"
#include "platform/win32/memory.h"
#include "platform/win32/paths.h"

namespace capture {

using namespace platform;

namespace {

// Loads a logo picture and its mask, scales them, merges them into one 32-bit picture and sends
// that to the driver in chunks. SetLogo drives the whole path: it switches the logo, limits the
// scale, reloads the pictures when the path changes and calls ApplyLogo, which resamples, runs
// CombineLogo and passes the result to UploadLogo. The session owns the unscaled colour and mask
// handles, so a change of scale needs no reload; the scaled and merged copies are freed within
// ApplyLogo. The logo must be on before ApplyLogo does anything.
bool sameText(const std::u16string& a, const char16_t* b) {
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return i == a.size() && !b[i];
}

// A readable regular file named by more than one character.
bool isPictureFile(const char16_t* path) {
    if (!path || !path[0] || !path[1]) return false;
    std::string host = win32::hostPathFromWindowsPath(std::u16string_view(path));
    struct stat st;
    return !host.empty() && ::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(host.c_str(), R_OK) == 0;
}

// A view into a locked DIB that owns nothing; its pointers hold only while the block stays locked.
// Rows are padded to four bytes: 5 pixels at 24 bits are 120 bits, which gives a row of 16 bytes.
struct DibView {
    uint8_t* bytes = nullptr;
    int32_t width = 0, height = 0;
    uint16_t bits = 0;
    uint32_t headerSize = 0, colours = 0;
    size_t row() const { return (static_cast<size_t>(width) * bits + 31) / 32 * 4; }
    uint8_t* pixels() const { return bytes + headerSize + colours * 4; }
};

// On true the block stays locked and the caller must unlock it; on false no lock is left behind.
bool lockView(HGLOBAL dib, DibView& v) {
    v.bytes = dib ? static_cast<uint8_t*>(win32::GlobalLock(dib)) : nullptr;
    if (!v.bytes) return false;
    std::memcpy(&v.headerSize, v.bytes, 4);
    if (v.headerSize < 40) {
        win32::GlobalUnlock(dib);
        return false;
    }
    std::memcpy(&v.width, v.bytes + 4, 4);
    std::memcpy(&v.height, v.bytes + 8, 4);
    std::memcpy(&v.bits, v.bytes + 14, 2);
    uint32_t used = 0;
    std::memcpy(&used, v.bytes + 32, 4);
    // A zero colour count means the full palette for depths up to 8 bits: at 8 bits that is 256
    // entries, or 1,024 bytes between header and pixels.
    v.colours = used ? used : (v.bits <= 8 ? 1u << v.bits : 0);
    if (v.height < 0) v.height = -v.height;
    size_t need = v.headerSize + v.colours * 4 + v.row() * static_cast<size_t>(v.height);
    if (v.width <= 0 || v.height <= 0 || win32::GlobalSize(dib) < need) {
        win32::GlobalUnlock(dib);
        return false;
    }
    return true;
}

// The counterpart of setEffect for records of other sizes. The buffer must already be large enough
// for the GUID, item and flags written at its start.
bool setEffectBytes(CaptureSession& s, uint32_t item, std::vector<uint8_t>& buffer) {
    const GUID& set = effectSet(s);
    std::memcpy(buffer.data(), &set, sizeof set);
    std::memcpy(buffer.data() + 16, &item, 4);
    const uint32_t put = 2;
    std::memcpy(buffer.data() + 20, &put, 4);
    return captureLibrary().setProperty(&set, item, buffer.data(), static_cast<ULONG>(buffer.size()),
                                        buffer.data(), static_cast<ULONG>(buffer.size())) >= 0;
}

void putWord(std::vector<uint8_t>& b, int i, uint32_t v) {
    std::memcpy(b.data() + EffectRequest::kHeader + 4 * i, &v, 4);
}

}  // namespace

void FreeLogoPictures(CaptureSession& s) {
    if (s.logoColour) win32::GlobalFree(s.logoColour);
    if (s.logoMask) win32::GlobalFree(s.logoMask);
    // Nulling the handles makes a second call harmless and makes SetLogo load again.
    s.logoColour = s.logoMask = nullptr;
}

// *colour and *mask must be null or hold handles that may be freed. They are replaced only once
// both new pictures exist, so a failed load leaves them as they were.
int LoadLogoPicture(const char16_t* path, int index, HGLOBAL* colour, HGLOBAL* mask) {
    if (!colour || !mask || !isPictureFile(path)) return 0;
    HGLOBAL image = qwikit::QkOpenFileAsImage(path, 0, nullptr);
    if (!image) return 0;
    auto* info = static_cast<qwikit::QkImageInfo*>(win32::GlobalLock(image));
    int result = 0;
    if (info && index >= 0 && index < info->nLayers) {
        qwikit::QkLayerInfo* layer = qwikit::QkImageLayer(info, index);
        // The layer's pictures belong to the opened image, which is deleted below, so copies are
        // taken.
        HGLOBAL c = layer->hImage ? qwikit::QkDibDuplicate(layer->hImage) : nullptr;
        int w = 0, h = 0;
        if (c && qwikit::QkDibGetSize(c, &w, &h)) {
            HGLOBAL m = layer->hMask ? qwikit::QkDibDuplicate(layer->hMask)
                                     : qwikit::QkDibNew(w, h, 8, 0, RGB(255, 255, 255));
            if (m) {
                if (*colour) win32::GlobalFree(*colour);
                if (*mask) win32::GlobalFree(*mask);
                *colour = c, *mask = m;
                // Ownership has passed to the caller; clearing c keeps the cleanup below from
                // freeing it.
                c = nullptr;
                result = 1;
            }
        }
        if (c) win32::GlobalFree(c);
    }
    if (info) win32::GlobalUnlock(image);
    qwikit::QkImageDelete(image);
    return result;
}

// Accepts only a 24-bit colour picture with an 8-bit mask and otherwise returns null. The inputs
// remain the caller's, and so does the returned block.
HGLOBAL CombineLogo(HGLOBAL colour, HGLOBAL mask) {
    DibView c, m;
    if (!lockView(colour, c)) return nullptr;
    if (!lockView(mask, m)) {
        win32::GlobalUnlock(colour);
        return nullptr;
    }
    HGLOBAL out = nullptr;
    if (c.bits == 24 && m.bits == 8) {
        // Four bytes a pixel are always a multiple of four, so output rows need no padding: 10 x 4
        // pixels take 40 + 160 bytes.
        const size_t outRow = static_cast<size_t>(c.width) * 4;
        out = win32::GlobalAlloc(win32::GHND, 40 + outRow * static_cast<size_t>(c.height));
        auto* o = out ? static_cast<uint8_t*>(win32::GlobalLock(out)) : nullptr;
        if (o) {
            std::memcpy(o, c.bytes, 40);
            const uint16_t bits = 32;
            const uint32_t none = 0, image = static_cast<uint32_t>(outRow * static_cast<size_t>(c.height));
            const int32_t height = c.height;
            std::memcpy(o + 8, &height, 4);
            std::memcpy(o + 14, &bits, 2);
            std::memcpy(o + 16, &none, 4);
            std::memcpy(o + 20, &image, 4);
            std::memcpy(o + 32, &none, 4);
            std::memcpy(o + 36, &none, 4);
            // Rows of both run bottom-up; the mask may be narrower or shorter than the colour picture.
            const int rows = std::min(c.height, m.height), cols = std::min(c.width, m.width);
            for (int y = 0; y < c.height; ++y) {
                const uint8_t* src = c.pixels() + c.row() * static_cast<size_t>(y);
                uint8_t* dst = o + 40 + outRow * static_cast<size_t>(y);
                for (int x = 0; x < c.width; ++x) {
                    dst[4 * x] = src[3 * x], dst[4 * x + 1] = src[3 * x + 1], dst[4 * x + 2] = src[3 * x + 2];
                    // The mask byte becomes the alpha value, and pixels beyond the mask get 0.
                    // With a colour width of 100 and a mask width of 80, columns 80 to 99 are
                    // fully transparent.
                    dst[4 * x + 3] =
                        (y < rows && x < cols) ? m.pixels()[m.row() * static_cast<size_t>(y) + x] : 0;
                }
            }
            win32::GlobalUnlock(out);
        }
    }
    win32::GlobalUnlock(mask);
    win32::GlobalUnlock(colour);
    return out;
}

int UploadLogo(CaptureSession& s, HGLOBAL picture) {
    DibView v;
    if (!lockView(picture, v)) return 0;
    int result = 0;
    // Odd sizes are refused, which is why ApplyLogo rounds its target size down to even numbers.
    if (v.bits == 32 && v.width % 2 == 0 && v.height % 2 == 0 &&
        qwikit::QkDibGetType(picture) == qwikit::QK_DIB_32BIT) {
        // Top row first, four bytes a pixel.
        const size_t row = static_cast<size_t>(v.width) * 4, total = row * static_cast<size_t>(v.height);
        std::vector<uint8_t> data(total);
        for (int y = 0; y < v.height; ++y)
            std::memcpy(data.data() + row * static_cast<size_t>(y),
                        v.pixels() + v.row() * static_cast<size_t>(v.height - 1 - y), row);
        // The system's driver takes 1,024 data bytes a chunk: exactly as many chunks as the picture needs.
        // The other driver family takes 32,768 and is sent its fixed run of fifty requests.
        const bool own = !s.useSecondSet;
        const size_t step = own ? kLogoChunkBytes : kLogoChunkBytesSecondSet;
        // Rounds up: a 20 x 20 picture has 1,600 bytes, so 1,024-byte steps give two chunks of
        // 1,024 and 576 bytes.
        const uint32_t chunks = static_cast<uint32_t>((total + step - 1) / step);
        const uint32_t writes = own ? chunks : kLogoChunkWritesSecondSet;
        std::vector<uint8_t> header(56, 0);
        putWord(header, 1, chunks);
        putWord(header, 3, static_cast<uint32_t>(v.width));
        putWord(header, 4, static_cast<uint32_t>(v.height));
        result = setEffectBytes(s, kItemLogoHeader, header) ? 1 : 0;
        std::vector<uint8_t> chunk(kLogoChunkRequest);
        for (uint32_t i = 0; result && i < writes; ++i) {
            // Cleared each time so that a short chunk does not carry the previous one's bytes in
            // its tail.
            std::fill(chunk.begin(), chunk.end(), 0);
            // Once the data runs out the offset stops at the total and n is 0, so the rest of a
            // fixed run goes out with a zero length and no data.
            const size_t offset = std::min(total, static_cast<size_t>(i) * step);
            const size_t n = std::min(step, total - offset);
            putWord(chunk, 1, i);
            putWord(chunk, 2, static_cast<uint32_t>(n));
            if (n) std::memcpy(chunk.data() + EffectRequest::kHeader + 20, data.data() + offset, n);
            result = setEffectBytes(s, kItemLogoChunk, chunk) ? 1 : 0;
        }
    }
    win32::GlobalUnlock(picture);
    return result;
}

int ApplyLogo(CaptureSession& s) {
    if (!IsLogoOn(s) || !s.logoColour || !s.logoMask) return 0;
    int w = 0, h = 0;
    if (!qwikit::QkDibGetSize(s.logoColour, &w, &h)) return 0;
    auto scaled = [&](int n) {
        // The size is truncated, raised to at least 2 and made even: 101 pixels at scale 0.75 give
        // 75.75, then 75, then 74.
        int v = static_cast<int>(std::trunc(s.logoScale * static_cast<float>(n)));
        v = std::max(v, 2);
        return v % 2 ? v - 1 : v;
    };
    const int sw = scaled(w), sh = scaled(h);
    // At its own size the picture is taken as it is (a resampling filter would soften it).
    auto resample = [&](HGLOBAL dib) {
        int dw = 0, dh = 0;
        return qwikit::QkDibGetSize(dib, &dw, &dh) && dw == sw && dh == sh
                   ? qwikit::QkDibDuplicate(dib)
                   : qwikit::QkDibResampleHQ(dib, sw, sh);
    };
    HGLOBAL colour = resample(s.logoColour);
    HGLOBAL mask = resample(s.logoMask);
    HGLOBAL combined = colour && mask ? CombineLogo(colour, mask) : nullptr;
    if (colour) win32::GlobalFree(colour);
    if (mask) win32::GlobalFree(mask);
    if (!combined) return 0;
    std::vector<uint8_t> reset(56, 0);
    // A header with all value words zero precedes the upload. Its result is ignored; UploadLogo
    // alone decides the outcome.
    setEffectBytes(s, kItemLogoHeader, reset);
    int r = UploadLogo(s, combined);
    win32::GlobalFree(combined);
    if (r && s.hostWindow) {
        user::InvalidateRect(s.hostWindow, nullptr, 1);
        user::UpdateWindow(s.hostWindow);
    }
    return r;
}

int SetLogo(CaptureSession& s, int on, const char16_t* path, float scale) {
    int r = (IsLogoOn(s) != 0) == (on != 0) ? 1 : SwitchLogo(s, on);
    const float margin = 1.17549435e-38f;
    // NaN has to be caught first, since it would fail both comparisons below and pass through
    // unlimited.
    if (std::isnan(scale)) scale = 1.0f;
    if (scale > 1.0f + margin) scale = 1.0f;
    if (scale < 0.1f - margin) scale = 0.1f;
    // The scale is kept even when the logo is being switched off or the switch failed.
    if (scale != s.logoScale) s.logoScale = scale;
    if (!on || !r) return r;
    if (!path) return 0;
    // Paths are compared without regard to ASCII case; the same path with both pictures present
    // goes straight to ApplyLogo with the new scale.
    if (!sameText(s.logoPath, path) || !s.logoColour || !s.logoMask) {
        FreeLogoPictures(s);
        // The path is cleared before loading and set only afterwards, so a failed load is tried
        // again on the next call.
        s.logoPath.clear();
        if (!LoadLogoPicture(path, 0, &s.logoColour, &s.logoMask)) return 0;
        s.logoPath = path;
    }
    return ApplyLogo(s) != 0 ? 1 : 0;
}

}  // namespace capture
