// Repaints the picture a graph's video renderer last showed into a device context.
#include "medialib/video_repaint.h"

#include <vector>

#include "platform/dshow/guids.h"
#include "platform/gdi/gdi.h"

namespace medialib {

namespace dshow = platform::dshow;
namespace gdi = platform::gdi;

// Copies the renderer's current picture into dc, stretched to the video window's position and
// size. It draws only when both interfaces answer, the window is visible and not empty, and a
// picture is to be had.
void PaintCurrentImage(dshow::IGraphBuilder* graph, HDC dc) {
    if (!graph || !dc) return;
    dshow::IBasicVideo* basic = nullptr;
    dshow::IVideoWindow* window = nullptr;
    graph->QueryInterface(dshow::IID_IBasicVideo, reinterpret_cast<void**>(&basic));
    graph->QueryInterface(dshow::IID_IVideoWindow, reinterpret_cast<void**>(&window));
    LONG visible = 0, x = 0, y = 0, w = 0, h = 0, size = 0;
    // The call without a buffer only asks for the size; 40 bytes is a bare bitmap header, so more
    // is needed for pixels.
    if (basic && window && SUCCEEDED(window->get_Visible(&visible)) && visible &&
        SUCCEEDED(window->GetWindowPosition(&x, &y, &w, &h)) && w > 0 && h > 0 &&
        SUCCEEDED(basic->GetCurrentImage(&size, nullptr)) && size > 40) {
        // LONG elements keep the header aligned, and the size is rounded up: 41 bytes take 11
        // elements.
        std::vector<LONG> image((static_cast<size_t>(size) + 3) / 4);
        if (SUCCEEDED(basic->GetCurrentImage(&size, image.data()))) {
            const auto* header = reinterpret_cast<const gdi::BITMAPINFO*>(image.data());
            const auto* bits = reinterpret_cast<const uint8_t*>(image.data()) + header->bmiHeader.biSize;
            gdi::StretchDIBits(dc, x, y, w, h, 0, 0, header->bmiHeader.biWidth, header->bmiHeader.biHeight,
                               bits, header, gdi::DIB_RGB_COLORS, gdi::SRCCOPY);
        }
    }
    // Either query may have failed alone, so each pointer is released by itself.
    if (basic) basic->Release();
    if (window) window->Release();
}

}  // namespace medialib
