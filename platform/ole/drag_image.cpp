// The drag-image manager: the picture of the drag in progress, shown in a top-level popup window that
// follows the cursor while the drag is over a target window that forwards to the manager.
#include "platform/ole/drag_image.h"

#include <vector>

#include "platform/com/object.h"
#include "platform/com/runtime.h"
#include "platform/gdi/gdi.h"
#include "platform/user/messages.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"

namespace platform::ole {

using namespace user;

namespace {

constexpr char16_t kImageClass[] = u"OleDragImageWindow";

// The bitmap and the window belong to this state and are released by forgetImage.
struct ImageState {
    HBITMAP bitmap = nullptr;
    SIZE size{};
    POINT offset{};
    COLORREF key = 0;
    IDataObject* data = nullptr;  // the drag the image belongs to (compared, not referenced)
    HWND window = nullptr;
    // True between a DragEnter with the matching data object and the DragLeave or the end of the
    // drag. DragOver moves the picture only while it is set.
    bool over = false;
    // Set by Show and kept across moves, so place keeps the window hidden until Show is called
    // again or the image is forgotten.
    bool hidden = false;
};

// One state for the process, shared by the manager objects, so the drag source and the drop target
// can each create their own.
ImageState& image() {
    static ImageState s;
    return s;
}

// The window goes first because its painting reads the bitmap. The reset then clears the handles,
// so a second call does nothing more.
void forgetImage() {
    ImageState& s = image();
    if (s.window) DestroyWindow(s.window);
    if (s.bitmap) gdi::DeleteObject(s.bitmap);
    s = ImageState{};
}

LRESULT imageProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_PAINT) {
        // BeginPaint and EndPaint run even without a bitmap, since they validate the window.
        // Otherwise WM_PAINT would keep coming.
        PAINTSTRUCT ps{};
        HDC dc = BeginPaint(hwnd, &ps);
        const ImageState& s = image();
        if (s.bitmap) {
            HDC src = gdi::CreateCompatibleDC(dc);
            HGDIOBJ old = gdi::SelectObject(src, s.bitmap);
            gdi::BitBlt(dc, 0, 0, s.size.cx, s.size.cy, src, 0, 0, gdi::SRCCOPY);
            // The old object goes back before the DC is deleted, so that the bitmap is no longer
            // selected and can be deleted later.
            gdi::SelectObject(src, old);
            gdi::DeleteDC(src);
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    // Passes the hit test on to the window beneath, so the picture under the cursor does not
    // become the target itself.
    if (msg == WM_NCHITTEST) return HTTRANSPARENT;
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The window's shape: every pixel of the picture but those of the colour key.
HRGN keyedRegion(const ImageState& s) {
    const int w = s.size.cx, h = s.size.cy;
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    gdi::BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(gdi::BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    // A negative height asks for the rows from the top down, so row y of the pixels is line y of
    // the region. At 32 bits a row has no padding.
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = gdi::BI_RGB;
    HDC screen = GetDC(nullptr);
    const int rows =
        gdi::GetDIBits(screen, s.bitmap, 0, static_cast<UINT>(h), pixels.data(), &info, gdi::DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    // With a null result place sets no region, and the picture shows as a full rectangle.
    if (rows != h) return nullptr;
    // 0x00RRGGBB as the rows hold them.
    const uint32_t key =
        static_cast<uint32_t>(GetRValue(s.key)) << 16 | GetGValue(s.key) << 8 | GetBValue(s.key);
    // Starts empty and grows by one rectangle for each run of pixels that differ from the key. A
    // picture wholly in the key colour therefore gives an empty shape.
    HRGN shape = gdi::CreateRectRgn(0, 0, 0, 0);
    for (int y = 0; y < h; ++y) {
        const uint32_t* row = pixels.data() + static_cast<size_t>(y) * w;
        for (int x = 0; x < w;) {
            // The high byte of a 32-bit pixel carries no colour here, so it is masked off before
            // comparing.
            if ((row[x] & 0xFFFFFF) == key) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < w && (row[x] & 0xFFFFFF) != key) ++x;
            // In a row of key, red, red, key the run starts at 1 and ends with x at 3, giving the
            // rectangle from (1, y) to (3, y + 1). The right and bottom edges are exclusive.
            HRGN run = gdi::CreateRectRgn(start, y, x, y + 1);
            gdi::CombineRgn(shape, shape, run, gdi::RGN_OR);
            // CombineRgn has merged the run into shape, so the run's own handle is still ours to
            // free.
            gdi::DeleteObject(run);
        }
    }
    return shape;
}

// Creates the window on first use, then moves it to the point. Without a bitmap or a point it does
// nothing.
void place(const POINT* point) {
    ImageState& s = image();
    if (!s.bitmap || !point) return;
    if (!s.window) {
        // The class is registered once per process, and the result is remembered, so a failed
        // registration is not tried again.
        static const bool registered = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = imageProc;
            wc.lpszClassName = reinterpret_cast<LPCWSTR>(kImageClass);
            return RegisterClassExW(&wc) != 0;
        }();
        if (!registered) return;
        s.window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW,
                                   reinterpret_cast<LPCWSTR>(kImageClass), nullptr, WS_POPUP, 0, 0, s.size.cx,
                                   s.size.cy, nullptr, nullptr, nullptr, nullptr);
        if (!s.window) return;
        // The window then owns the region.
        if (HRGN shape = keyedRegion(s)) SetWindowRgn(s.window, shape, FALSE);
    }
    // The offset is the cursor's place within the picture: for a point of (100, 80) and an offset
    // of (16, 8) the top left corner goes to (84, 72). SWP_NOACTIVATE leaves the active window as
    // it is during the drag.
    SetWindowPos(s.window, nullptr, point->x - s.offset.x, point->y - s.offset.y, s.size.cx, s.size.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE | (s.hidden ? SWP_HIDEWINDOW : SWP_SHOWWINDOW));
    // Paints at once instead of waiting for WM_PAINT to come through the message queue.
    UpdateWindow(s.window);
}

// Keeps the window and the bitmap, so the picture can come back when the drag enters another
// target.
void hide() {
    ImageState& s = image();
    if (s.window) ShowWindow(s.window, SW_HIDE);
}

class DragImageManager final : public com::RefCounted<IDragSourceHelper, IDropTargetHelper> {
  public:
    HRESULT QueryInterface(REFIID iid, void** out) override {
        return com::QueryInterfaceTable(iid, out,
                                        {{IID_IDragSourceHelper, static_cast<IDragSourceHelper*>(this)},
                                         {IID_IDropTargetHelper, static_cast<IDropTargetHelper*>(this)}});
    }

    HRESULT InitializeFromBitmap(SHDRAGIMAGE* shdi, IDataObject* data) override {
        if (!shdi || !shdi->hbmpDragImage || !data || shdi->sizeDragImage.cx <= 0 ||
            shdi->sizeDragImage.cy <= 0)
            return E_INVALIDARG;
        // Comes after the argument check, so a refused call leaves the current picture alone.
        forgetImage();
        ImageState& s = image();
        // On S_OK the manager owns the bitmap and deletes it in forgetImage. After E_INVALIDARG it
        // remains the caller's.
        s.bitmap = shdi->hbmpDragImage;
        s.size = shdi->sizeDragImage;
        s.offset = shdi->ptOffset;
        s.key = shdi->crColorKey;
        s.data = data;
        return S_OK;
    }
    HRESULT InitializeFromWindow(HWND, POINT*, IDataObject*) override { return E_NOTIMPL; }

    HRESULT DragEnter(HWND, IDataObject* data, POINT* point, DWORD) override {
        ImageState& s = image();
        // A drag with a different data object, or with none, shows no picture, yet the call still
        // succeeds.
        s.over = data && data == s.data;
        if (s.over) place(point);
        return S_OK;
    }
    HRESULT DragOver(POINT* point, DWORD) override {
        if (image().over) place(point);
        return S_OK;
    }
    HRESULT DragLeave() override {
        // Cleared so that a later DragOver without a new DragEnter does not bring the picture
        // back.
        image().over = false;
        hide();
        return S_OK;
    }
    HRESULT Drop(IDataObject*, POINT*, DWORD) override {
        // The drag is over: the picture goes with it.
        forgetImage();
        return S_OK;
    }
    HRESULT Show(BOOL show) override {
        ImageState& s = image();
        s.hidden = !show;
        // Hiding takes effect at once. Showing waits for the next DragEnter or DragOver, because
        // only place makes the window visible.
        if (!show) hide();
        return S_OK;
    }

  private:
    // Private, so that the object cannot live on the stack or be deleted directly: its life ends
    // through Release.
    ~DragImageManager() override = default;
};

HRESULT createManager(IUnknown* outer, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return com::CLASS_E_NOAGGREGATION;
    auto* m = new DragImageManager;
    const HRESULT hr = m->QueryInterface(iid, object);
    // Drops the creator's reference. If QueryInterface succeeded, the reference in *object keeps
    // the manager alive; otherwise it goes here.
    m->Release();
    return hr;
}

}  // namespace

// Makes an independent copy of a bitmap, which the caller then owns. Other formats, a null source
// or a handle that is not a bitmap give null.
HANDLE OleDuplicateData(HANDLE source, CLIPFORMAT format, UINT) {
    if (format != CF_BITMAP || !source) return nullptr;
    auto* from = static_cast<HBITMAP>(source);
    gdi::BITMAP info{};
    if (!gdi::GetObjectW(from, sizeof info, &info) || info.bmWidth <= 0 || info.bmHeight <= 0) return nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP copy = gdi::CreateCompatibleBitmap(screen, info.bmWidth, info.bmHeight);
    if (copy) {
        HDC src = gdi::CreateCompatibleDC(screen), dst = gdi::CreateCompatibleDC(screen);
        HGDIOBJ oldSrc = gdi::SelectObject(src, from), oldDst = gdi::SelectObject(dst, copy);
        gdi::BitBlt(dst, 0, 0, info.bmWidth, info.bmHeight, src, 0, 0, gdi::SRCCOPY);
        // Both bitmaps are taken out of their DCs before these are deleted, so the source and the
        // copy can be selected elsewhere.
        gdi::SelectObject(src, oldSrc);
        gdi::SelectObject(dst, oldDst);
        gdi::DeleteDC(src);
        gdi::DeleteDC(dst);
    }
    ReleaseDC(nullptr, screen);
    return copy;
}

HWND dragImageWindow() {
    const ImageState& s = image();
    // Null while the picture is hidden, even if its window exists.
    return s.window && IsWindowVisible(s.window) ? s.window : nullptr;
}

HBITMAP dragImageBitmap() {
    // The handle stays the manager's: callers must not delete it, and it is no longer valid once
    // the image is forgotten.
    return image().bitmap;
}

namespace detail {
void registerDragImageClass() {
    // The static initialiser runs once, so repeated calls register the class a single time.
    static const bool once = [] {
        com::registerBuiltinClass(CLSID_DragDropHelper, createManager);
        return true;
    }();
    (void)once;
}

void endDragImage(IDataObject* data) {
    // Ends the picture only for the drag it belongs to. The match is by address, so this has to be
    // called before the data object is freed and its address can be reused.
    if (data && image().data == data) forgetImage();
}
}  // namespace detail

}  // namespace platform::ole
