// The objects behind the DirectDraw interfaces (private to this folder).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/object.h"
#include "platform/ddraw/ddraw.h"
#include "platform/gdi/surface.h"

namespace platform::ddraw::detail {

// A surface's pixel layout.
struct Layout {
    DWORD bits = 0;   // bits per pixel: 1, 2, 4, 8, 16, 24 or 32
    DWORD flags = 0;  // DDPF_*
    DWORD red = 0, green = 0, blue = 0;

    static Layout ofDisplay(int depth);
    // From a caller's pixel format; false for one we do not make.
    static bool fromPixelFormat(const DDPIXELFORMAT& pf, Layout& out);
    DDPIXELFORMAT pixelFormat() const;
    LONG pitchFor(DWORD width) const {
        return static_cast<LONG>((static_cast<uint64_t>(width) * bits + 31) / 32 * 4);
    }
    bool sameAs(const Layout& o) const {
        return bits == o.bits && red == o.red && green == o.green && blue == o.blue;
    }
    // The drawing layer's layout, or false for 2-bit pixels.
    bool gdiFormat(gdi::PixelFormat& out) const;
};

class Clipper final : public com::RefCounted<IDirectDrawClipper> {
  public:
    HRESULT QueryInterface(REFIID iid, void** object) override;
    HRESULT SetHWnd(DWORD flags, HWND window) override;
    HRESULT GetHWnd(HWND* window) override;
    HWND window() const { return window_; }

  private:
    std::atomic<HWND> window_{nullptr};
};

class Surface final : public com::RefCounted<IDirectDrawSurface> {
  public:
    Surface(DWORD caps, DWORD width, DWORD height, const Layout& layout);
    ~Surface() override;

    HRESULT QueryInterface(REFIID iid, void** object) override;
    HRESULT Blt(LPRECT dst, IDirectDrawSurface* src, LPRECT srcRect, DWORD flags, LPDDBLTFX fx) override;
    HRESULT GetCaps(LPDDSCAPS caps) override;
    HRESULT GetClipper(IDirectDrawClipper** clipper) override;
    HRESULT GetDC(HDC* dc) override;
    HRESULT ReleaseDC(HDC dc) override;
    HRESULT GetPixelFormat(LPDDPIXELFORMAT format) override;
    HRESULT GetSurfaceDesc(LPDDSURFACEDESC desc) override;
    HRESULT IsLost() override { return lost_ ? DDERR_SURFACELOST : DD_OK; }
    HRESULT Lock(LPRECT rect, LPDDSURFACEDESC desc, DWORD flags, HANDLE event) override;
    HRESULT Unlock(LPVOID pointer) override;
    HRESULT Restore() override;
    HRESULT SetClipper(IDirectDrawClipper* clipper) override;

    bool primary() const { return (caps_ & DDSCAPS_PRIMARYSURFACE) != 0; }
    void lose() { lost_ = true; }
    void setPending(const RECT& area, std::function<void(const DDSURFACEDESC&)> draw);

  private:
    // Draws the waiting picture, if any.
    void settle();
    HRESULT blt(const RECT& d, Surface* src, const RECT& s, DWORD flags, LPDDBLTFX fx);
    RECT bounds() const { return RECT{0, 0, static_cast<LONG>(width_), static_cast<LONG>(height_)}; }
    // The surface's bounds cut to the clipper's window, in this surface's coordinates.
    RECT clipRect() const;
    // Shows a changed rectangle of the primary surface in the clipper's window.
    void present(const RECT& r);
    uint8_t* at(LONG x, LONG y) {
        return data_.data() + static_cast<size_t>(y) * pitch_ + static_cast<size_t>(x) * layout_.bits / 8;
    }
    std::unique_ptr<gdi::Surface> view();
    void fillDesc(DDSURFACEDESC& d) const;

    DWORD caps_;
    DWORD width_, height_;
    Layout layout_;
    LONG pitch_;
    std::vector<uint8_t> data_;
    std::atomic<bool> lost_{false};
    bool locked_ = false;
    RECT lockRect_{};
    HDC dc_ = nullptr;
    std::unique_ptr<gdi::Surface> dcView_;
    Clipper* clipper_ = nullptr;
    std::mutex pendingLock_;
    std::function<void(const DDSURFACEDESC&)> pending_;
    RECT pendingArea_{};
};

// The display state shared by every object.
bool consumeStillDrawing();
void record(const BltRecord& r);
void registerPrimary(Surface* s);
void unregisterPrimary(Surface* s);

}  // namespace platform::ddraw::detail
