// Still pictures from the capture library's latest frame, saved through the picture library.
#include "capture/snapshots.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "capture/capture_library.h"
#include "capture/preview_window.h"
#include "platform/gdi/gdi_types.h"
#include "platform/qwikit/qwikit.h"
#include "platform/user/user.h"
#include "platform/win32/files.h"
#include "platform/win32/memory.h"
#include "platform/win32/paths.h"

namespace capture {

using namespace platform;

namespace {

// Carries out the session's pending request, a still or a recording, and saves DIBs as picture
// files. Start picks the path by stillMode: a still goes through SaveDib and saveLocked, which
// narrows 32-bit pixels with the row converters; a recording is configured in the capture library,
// started, and later ended by StopRecording. Both read targetPath, so the request has to be in the
// session before Start runs. FreeDiskKB serves the check before a recording and the repeated one
// in CheckDisk, and the static pointer held here can replace its measurement.
FreeSpaceQuery& freeSpaceQuery() {
    static FreeSpaceQuery q = nullptr;
    return q;
}

int saveLocked(HGLOBAL dib, const char16_t* path, int kind) {
    const auto* header = static_cast<const uint8_t*>(win32::GlobalLock(dib));
    if (!header) return 0;
    // Only the fields up to the bit count are read; the block may hold no more.
    gdi::BITMAPINFOHEADER info{};
    std::memcpy(&info.biSize, header, sizeof info.biSize);
    // A header smaller than BITMAPINFOHEADER leaves width and height at zero, so the function
    // returns 1 below without saving anything.
    if (info.biSize >= sizeof info)
        std::memcpy(&info, header, offsetof(gdi::BITMAPINFOHEADER, biBitCount) + sizeof info.biBitCount);
    const uint32_t headerSize = info.biSize;
    const int32_t width = info.biWidth, height = info.biHeight;
    const uint16_t bits = info.biBitCount;
    win32::GlobalUnlock(dib);
    if (width <= 0 || height == 0) return 1;
    // The picture library writes 24-bit and palette pictures; a 32-bit frame goes through a 24-bit copy.
    if (bits == 32) {
        HGLOBAL copy = qwikit::QkDibNew(width, height < 0 ? -height : height, 24, 0, 0);
        if (!copy) return 0;
        auto* dst = static_cast<uint8_t*>(win32::GlobalLock(copy));
        const auto* src = static_cast<const uint8_t*>(win32::GlobalLock(dib));
        const int h = height < 0 ? -height : height;
        // Source rows need no padding at 4 bytes a pixel, but 24-bit rows are rounded up to a
        // multiple of 4: width 5 gives 15 bytes of pixels and a dstRow of 16.
        const size_t srcRow = static_cast<size_t>(width) * 4,
                     dstRow = (static_cast<size_t>(width) * 3 + 3) & ~size_t(3);
        // The block must hold the rows its header announces.
        const bool whole = src && win32::GlobalSize(dib) >= headerSize + srcRow * static_cast<size_t>(h);
        if (dst && src && whole) {
            // The pixels of the new DIB start after its own header, so its size is read from the
            // block rather than assumed equal to the source's.
            uint32_t dstHeader = 0;
            std::memcpy(&dstHeader, dst, 4);
            for (int y = 0; y < h; ++y) {
                // Both bottom-up unless the source says top-down.
                const uint8_t* s = src + headerSize + srcRow * (height < 0 ? h - 1 - y : y);
                uint8_t* d = dst + dstHeader + dstRow * y;
                Convert32To24Row(s, d, width);
            }
        }
        if (src) win32::GlobalUnlock(dib);
        if (dst) win32::GlobalUnlock(copy);
        // Both blocks are unlocked before the copy is handed over. The copy belongs to this
        // function and is freed whether or not the save worked; `dib` stays with the caller.
        BOOL saved = dst && src && whole && qwikit::QkSaveFile(copy, path, kind, 0);
        win32::GlobalFree(copy);
        return saved ? 1 : 0;
    }
    return qwikit::QkSaveFile(dib, path, kind, 0) ? 1 : 0;
}

}  // namespace

namespace detail {

void Convert32To24RowWords(const uint8_t* __restrict src, uint8_t* __restrict dst, int width) {
    static_assert(std::endian::native == std::endian::little, "the words below are little-endian pixels");
    if (width <= 0) return;
    // Four pixels at a time as words: four 32-bit loads (B G R X each) become three 32-bit stores (one
    // 12-byte copy of a local array would go through the stack).
    const int groups = width / 4;
    for (int g = 0; g < groups; ++g, src += 16, dst += 12) {
        uint32_t p[4];
        std::memcpy(p, src, 16);
        // Each word borrows from the next pixel: w0 holds B0 G0 R0 B1, w1 holds G1 R1 B2 G2, w2
        // holds R2 B3 G3 R3. The shifts and masks drop every X byte, so pixels 0xFF030201 and
        // 0xFF060504 give w0 = 0x04030201.
        const uint32_t w0 = (p[0] & 0xFFFFFFu) | (p[1] << 24), w1 = ((p[1] >> 8) & 0xFFFFu) | (p[2] << 16),
                       w2 = ((p[2] >> 16) & 0xFFu) | (p[3] << 8);
        std::memcpy(dst, &w0, 4);
        std::memcpy(dst + 4, &w1, 4);
        std::memcpy(dst + 8, &w2, 4);
    }
    // The one to three pixels left over go byte by byte, as a full group would write past the row:
    // width 6 makes one group and leaves x = 4 and 5.
    for (int x = groups * 4; x < width; ++x, src += 4, dst += 3)
        dst[0] = src[0], dst[1] = src[1], dst[2] = src[2];
}

#if defined(__x86_64__)
// Sixteen pixels at a time: each 16-byte load packs to 12 bytes with one byte shuffle, and the four
// packed pieces are joined into three full 16-byte stores (nothing is written past the row).
__attribute__((target("ssse3"))) void Convert32To24RowSsse3(const uint8_t* __restrict src,
                                                            uint8_t* __restrict dst, int width) {
    // An index of -1 makes the shuffle write zero, so the top 4 bytes of each packed piece are
    // clear and the pieces can be joined with a plain OR.
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    int x = 0;
    for (; x + 16 <= width; x += 16, src += 64, dst += 48) {
        const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), pack);
        const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16)), pack);
        const __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32)), pack);
        const __m128i d = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 48)), pack);
        // The 48 output bytes are split as 12 of a with 4 of b, then 8 of b with 8 of c, then 4 of
        // c with 12 of d.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_or_si128(a, _mm_slli_si128(b, 12)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16),
                         _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32),
                         _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
    }
    // The loop has already advanced src and dst, so the word version continues where it stopped:
    // width 20 leaves 4 pixels for it.
    Convert32To24RowWords(src, dst, width - x);
}
#endif

}  // namespace detail

void Convert32To24Row(const uint8_t* __restrict src, uint8_t* __restrict dst, int width) {
#if defined(__x86_64__)
    // The processor is asked once and the answer kept. The SSSE3 version is compiled for that
    // instruction set whatever the build flags are, so it may run only behind this test.
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) return detail::Convert32To24RowSsse3(src, dst, width);
#endif
    detail::Convert32To24RowWords(src, dst, width);
}

int SaveDib(HGLOBAL dib, const char16_t* path, int kind) {
    if (!dib || !path || !*path) return 0;
    return saveLocked(dib, path, kind);
}

int Start(CaptureSession& s) {
    const CaptureLibrary& lib = captureLibrary();
    // A missing audio device is only reported; the request goes on.
    if (s.audioCount < 1) s.notifyStatus(kNotifyNoAudioDevice);
    lib.enableAudio(s.audioEnabled);
    if (!s.audioEnabled && s.recordKind == 5 && lib.getCaptureOption() != grabora::GRABORA_OPTION_NO_AUDIO)
        lib.setCaptureOption(grabora::GRABORA_OPTION_NO_AUDIO);
    if (s.targetPath.empty()) {
        s.notifyStatus(kNotifyEmptyPath);
        return -1;
    }
    if (s.stillMode) {
        // A still that could not be grabbed or written is reported as refused.
        s.recording = 0;
        int saved = 0;
        // With canGrabDib at 1 the library hands over a finished DIB, which is freed here after
        // saving. A failure on this path returns -1 and does not fall back to the packed grab.
        if (lib.canGrabDib() == 1) {
            HGLOBAL dib = nullptr;
            if (lib.grabDib(&dib) && dib) {
                saved = SaveDib(dib, s.targetPath.c_str(), s.stillKind);
                win32::GlobalFree(dib);
            }
            return saved ? 0 : -1;
        }
        DWORD size = 0;
        // The first call, without a buffer, only asks for the size; the second fills the block
        // allocated from that answer.
        if (lib.grabPackedDib(&size, nullptr) < 0 || size == 0) return -1;
        HGLOBAL block = win32::GlobalAlloc(win32::GHND, size);
        if (!block) {
            s.notifyStatus(kNotifyStillNoMemory);
            return -1;
        }
        auto* bytes = static_cast<BYTE*>(win32::GlobalLock(block));
        int got = bytes ? lib.grabPackedDib(&size, bytes) : -1;
        // The lock is released before SaveDib, which takes its own, and the block is freed on
        // success and failure alike.
        if (bytes) win32::GlobalUnlock(block);
        if (got >= 0) saved = SaveDib(block, s.targetPath.c_str(), s.stillKind);
        win32::GlobalFree(block);
        return saved ? 0 : -1;
    }
    if (s.recording) return 0;
    // Whole megabytes are compared: 767999 KB counts as 749 and is refused at a minimum of 750. An
    // unmeasurable disk gives -1, which divides to 0, so it is refused too unless the minimum is
    // 0.
    if (FreeDiskKB(s.targetPath) / 1024 < s.minFreeMB) {
        s.notifyStatus(kNotifyDiskLow);
        return -1;
    }
    // The graph is stopped before file, kind and formats are set, which also ends the preview; the
    // failure branch below therefore has to start it again.
    lib.stopGraph();
    s.previewRunning = 0;
    if (lib.isMotionDetectionOn()) lib.armMotionDetection(1);
    lib.setCaptureFile(s.targetPath.c_str());
    lib.setFileKind(s.recordKind);
    switch (s.recordKind) {
        case 2:
        case 5:
        case 7:
            lib.setAudioFormat(2, 2, 44100);
            lib.setCaptureSize(s.clipWidth, s.clipHeight);
            // Exceeding either dimension is enough for the higher rate: 640x480 gets 1500000,
            // while 1280x720 gets 5000000.
            lib.setVideoBitRate(0, s.clipWidth > 640 || s.clipHeight > 480 ? 5000000 : 1500000);
            break;
        case 6:
        case 9:
            lib.setAudioFormat(2, 2, 48000);
            break;
        default:
            break;
    }
    // Milliseconds become units of 100 ns, so 1500 turns into 15000000. The cast comes first so
    // that the product is computed in 64 bits.
    int r = lib.startCapture(static_cast<int64_t>(s.previewDelayMs) * 10000);
    if (r != 0) {
        s.notifyStatus(kNotifyRecordRefused);
        s.startPreview();
        return r;
    }
    // The timer needs a window to post to; without a preview window the recording runs without the
    // repeated disk check.
    if (s.previewWindow) s.diskTimer = user::SetTimer(s.previewWindow, kDiskCheckTimer, 1000, nullptr);
    s.recording = 1;
    s.previewRunning = 0;
    return 0;
}

int StopRecording(CaptureSession& s) {
    if (!s.recording) return 0;
    // The session is reset before the library is asked to stop, so even a failed stop leaves no
    // recording marked as running. With the path cleared, another Start is refused until a new
    // request supplies one.
    s.recording = 0;
    s.targetPath.clear();
    if (s.previewWindow) user::KillTimer(s.previewWindow, kDiskCheckTimer);
    s.diskTimer = 0;
    int r = captureLibrary().stopCapture();
    s.notifyStatus(r < 0 ? kNotifyStopRecordFailed : kNotifyRecordStopped);
    return r;
}

int64_t FreeDiskKB(const std::u16string& path) {
    if (path.empty()) return 0;
    char16_t full[1024];
    DWORD n = win32::GetFullPathNameW(path.c_str(), 1024, full, nullptr);
    // The call returns 0 on failure and the needed length when the buffer is too small, so a value
    // of 1024 or more means that `full` holds no usable path.
    if (n == 0 || n >= 1024) return -1;
    // The root: "\\server\share\" or the part up to the first backslash.
    std::u16string root(full, n);
    size_t cut = std::u16string::npos;
    if (root.starts_with(u"\\\\")) {
        size_t from = 2;
        // Two more backslashes are passed after the leading pair, ending the server and the share:
        // "\\server\share\a\b.jpg" is cut to "\\server\share\". A "\\?\C:\x" path comes out as
        // "\\?\C:\" by the same steps.
        for (int i = 0; i < 2 && from != std::u16string::npos; ++i) {
            from = root.find(u'\\', from);
            if (from != std::u16string::npos) ++from;
        }
        cut = from;
    } else {
        // For a drive path the cut falls just after the first backslash, so "C:\shots\a.jpg"
        // becomes "C:\".
        cut = root.find(u'\\');
        if (cut != std::u16string::npos) ++cut;
    }
    if (cut != std::u16string::npos && cut < root.size()) root.resize(cut);
    uint64_t bytes = 0;
    if (freeSpaceQuery()) {
        if (!freeSpaceQuery()(root.c_str(), &bytes)) return -1;
    } else {
        ULARGE_INTEGER free{}, total{}, totalFree{};
        if (!win32::GetDiskFreeSpaceExW(root.c_str(), &free, &total, &totalFree)) return -1;
        // The volume's total free space is used, not the amount available to the calling user,
        // which can be smaller under a quota.
        bytes = totalFree.QuadPart;
    }
    // Kept in 64 bits: a disk of more than 4 TiB free must not look full.
    return static_cast<int64_t>(std::min<uint64_t>(bytes / 1024, INT64_MAX));
}

void setFreeSpaceQuery(FreeSpaceQuery query) {
    freeSpaceQuery() = query;
}

int KindFromExtension(char16_t* path, size_t capacity) {
    if (!path || capacity == 0) return 2;
    size_t n = 0;
    while (n < capacity && path[n]) ++n;
    if (n == capacity) return 2;  // not terminated inside its buffer
    std::u16string_view p(path, n);
    size_t dot = p.rfind(u'.');
    if (dot == std::u16string_view::npos) {
        constexpr std::u16string_view bmp = u".bmp";
        // The strict comparison keeps a unit for the terminator: "shot" needs a capacity of 9.
        // With less room the path stays as it was and the kind is still 2.
        if (n + bmp.size() < capacity) {
            std::copy(bmp.begin(), bmp.end(), path + n);
            path[n + bmp.size()] = 0;
        }
        return 2;
    }
    // The extension is lowered in a copy, so the caller's path keeps its spelling; only A to Z are
    // folded.
    std::u16string ext(p.substr(dot));
    for (char16_t& c : ext)
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    return ext == u".jpg" || ext == u".jpeg" ? 4 : 2;
}

void CheckDisk(CaptureSession& s) {
    // Only a notification is sent; the recording is not stopped here. An empty path measures as 0
    // KB and so reports a low disk whenever the minimum is above zero.
    if (FreeDiskKB(s.targetPath) / 1024 < s.minFreeMB) s.notifyStatus(kNotifyDiskLow);
}

}  // namespace capture
