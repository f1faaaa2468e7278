// Pictures as screen bitmaps: resampled to the asked size, then drawn into a bitmap compatible with a DC.
#include <cstring>

#include "platform/gdi/gdi.h"
#include "platform/qwikit/dib_ops.h"
#include "platform/qwikit/qwikit.h"
#include "platform/win32/memory.h"

namespace platform::qwikit {

HBITMAP QkDibDisplay(HDC hdc, HGLOBAL dib, int width, int height) {
    if (!dib) return nullptr;
    const SIZE_T size = win32::GlobalSize(dib);
    const auto* p = static_cast<const uint8_t*>(win32::GlobalLock(dib));
    if (!p) return nullptr;
    std::optional<Dib> picture;
    if (auto view = DibView::Parse(std::span<const uint8_t>(p, size))) {
        if (width <= 0 || height <= 0) {
            width = view->width();
            height = view->height();
        }
        // Our own copy at the bitmap's size: 24 bits from any depth, resampled only when the size differs.
        picture = width == view->width() && height == view->height()
                      ? AnyToTrueColor(*view)
                      : Resample(AnyToTrueColor(*view).view(), width, height);
    }
    win32::GlobalUnlock(dib);
    if (!picture) return nullptr;

    HDC screen = hdc ? nullptr : gdi::CreateScreenDC();
    HDC reference = hdc ? hdc : screen;
    HBITMAP bitmap = gdi::CreateCompatibleBitmap(reference, width, height);
    HDC memory = bitmap ? gdi::CreateCompatibleDC(reference) : nullptr;
    bool ok = false;
    if (memory) {
        HGDIOBJ old = gdi::SelectObject(memory, bitmap);
        gdi::BITMAPINFO info{};
        std::memcpy(&info.bmiHeader, &picture->header(), sizeof(DibHeader));
        const uint8_t* bits = picture->bytes().data() + sizeof(DibHeader);
        ok = gdi::StretchDIBits(memory, 0, 0, width, height, 0, 0, width, height, bits, &info,
                                gdi::DIB_RGB_COLORS, gdi::SRCCOPY) > 0;
        gdi::SelectObject(memory, old);
        gdi::DeleteDC(memory);
    }
    if (screen) gdi::DeleteDC(screen);
    if (!ok && bitmap) {
        gdi::DeleteObject(bitmap);
        bitmap = nullptr;
    }
    return bitmap;
}

}  // namespace platform::qwikit
