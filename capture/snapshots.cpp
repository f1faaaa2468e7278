// Still pictures from the capture library's latest frame, saved through the picture library.
#include "capture/snapshots.h"

#include <cstring>

#include "capture/capture_library.h"
#include "platform/qwikit/qwikit.h"
#include "platform/win32/memory.h"

namespace capture {

using namespace platform;

namespace {

int saveLocked(HGLOBAL dib, const char16_t* path, int kind) {
    const auto* header = static_cast<const uint8_t*>(win32::GlobalLock(dib));
    if (!header) return 0;
    int32_t width = 0, height = 0;
    uint16_t bits = 0;
    uint32_t headerSize = 0;
    std::memcpy(&headerSize, header, 4);
    if (headerSize >= 40) {
        std::memcpy(&width, header + 4, 4);
        std::memcpy(&height, header + 8, 4);
        std::memcpy(&bits, header + 14, 2);
    }
    win32::GlobalUnlock(dib);
    if (width <= 0 || height == 0) return 1;
    // The picture library writes 24-bit and palette pictures; a 32-bit frame goes through a 24-bit copy.
    if (bits == 32) {
        HGLOBAL copy = qwikit::QkDibNew(width, height < 0 ? -height : height, 24, 0, 0);
        if (!copy) return 1;
        auto* dst = static_cast<uint8_t*>(win32::GlobalLock(copy));
        const auto* src = static_cast<const uint8_t*>(win32::GlobalLock(dib));
        if (dst && src) {
            const int h = height < 0 ? -height : height;
            const size_t srcRow = static_cast<size_t>(width) * 4,
                         dstRow = (static_cast<size_t>(width) * 3 + 3) & ~size_t(3);
            uint32_t dstHeader = 0;
            std::memcpy(&dstHeader, dst, 4);
            for (int y = 0; y < h; ++y) {
                // Both bottom-up unless the source says top-down.
                const uint8_t* s = src + headerSize + srcRow * (height < 0 ? h - 1 - y : y);
                uint8_t* d = dst + dstHeader + dstRow * y;
                for (int x = 0; x < width; ++x)
                    d[3 * x] = s[4 * x], d[3 * x + 1] = s[4 * x + 1], d[3 * x + 2] = s[4 * x + 2];
            }
        }
        if (src) win32::GlobalUnlock(dib);
        if (dst) win32::GlobalUnlock(copy);
        if (dst && src) qwikit::QkSaveFile(copy, path, kind, 0);
        win32::GlobalFree(copy);
        return 1;
    }
    qwikit::QkSaveFile(dib, path, kind, 0);
    return 1;
}

}  // namespace

int SaveDib(HGLOBAL dib, const char16_t* path, int kind) {
    if (!dib || !path || !*path) return 0;
    return saveLocked(dib, path, kind);
}

int Start(CaptureSession& s) {
    const CaptureLibrary& lib = captureLibrary();
    if (s.audioCount < 1) s.notifyStatus(kNotifyNoAudioDevice);
    lib.enableAudio(s.audioEnabled);
    if (s.targetPath.empty()) {
        s.notifyStatus(kNotifyEmptyPath);
        return -1;
    }
    if (s.stillMode) {
        s.recording = 0;
        if (lib.canGrabDib() == 1) {
            HGLOBAL dib = nullptr;
            if (lib.grabDib(&dib) && dib) {
                SaveDib(dib, s.targetPath.c_str(), s.stillKind);
                win32::GlobalFree(dib);
            }
            return 0;
        }
        DWORD size = 0;
        if (lib.grabPackedDib(&size, nullptr) < 0 || size == 0) return 0;
        HGLOBAL block = win32::GlobalAlloc(win32::GHND, size);
        if (!block) {
            s.notifyStatus(kNotifyStillNoMemory);
            return 0;
        }
        auto* bytes = static_cast<BYTE*>(win32::GlobalLock(block));
        int got = bytes ? lib.grabPackedDib(&size, bytes) : -1;
        if (bytes) win32::GlobalUnlock(block);
        if (got >= 0) SaveDib(block, s.targetPath.c_str(), s.stillKind);
        win32::GlobalFree(block);
        return 0;
    }
    // Recording through the library is not offered yet: the request is refused as the library would.
    s.notifyStatus(kNotifyRecordRefused);
    return -1;
}

}  // namespace capture
