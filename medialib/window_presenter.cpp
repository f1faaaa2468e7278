// WindowPresenter: DirectDraw surface pictures scaled and centred off screen, then shown in a window.
#include "medialib/window_presenter.h"

#include <algorithm>
#include <cstring>

#include "medialib/library_state.h"
#include "medialib/surface_helpers.h"
#include "platform/com/unknown.h"
#include "platform/user/user.h"

namespace medialib {

namespace ddraw = platform::ddraw;
namespace user = platform::user;

using platform::com::SafeRelease;

// Shows pictures in a window by way of an off-screen surface the size of the target rectangle.
// Init builds the DirectDraw object, the primary surface, the off-screen surface and the clipper,
// dropping those of an earlier run first. Present brings a picture to the display's depth, shrinks
// it if needed, centres it off screen and copies the whole rectangle to the screen. If the primary
// surface is lost, Present runs Init again with the rectangle kept in rect_, so Init must come
// before the first Present.
HRESULT WindowPresenter::Init(HWND window, const RECT* rect) {
    if (!window || !rect) return 0;
    const RECT wanted = *rect;
    window_ = window;
    windowed_ = 1;
    Release();
    if (FAILED(ddraw::DirectDrawCreate(nullptr, &ddraw_, nullptr)) ||
        FAILED(ddraw_->SetCooperativeLevel(window_, ddraw::DDSCL_NORMAL)))
        return E_FAIL;
    ddraw::DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = ddraw::DDSD_CAPS;
    desc.ddsCaps.dwCaps = ddraw::DDSCAPS_PRIMARYSURFACE;
    if (FAILED(ddraw_->CreateSurface(&desc, &primary_, nullptr))) return E_FAIL;
    if (createOffscreen(&wanted) != 0) return E_FAIL;
    ddraw::IDirectDrawClipper* clipper = nullptr;
    if (FAILED(ddraw_->CreateClipper(0, &clipper, nullptr))) return E_FAIL;
    const bool bound = SUCCEEDED(clipper->SetHWnd(0, window_)) && SUCCEEDED(primary_->SetClipper(clipper));
    // The primary surface holds its own reference to the clipper, which confines the screen copy
    // to the visible part of the window.
    clipper->Release();
    if (!bound) return E_FAIL;
    rect_ = targetRect();
    return 0;
}

// In client coordinates: the stored rectangle if it has an area, else the window's whole client
// area.
RECT WindowPresenter::targetRect() const {
    if (rect_.right - rect_.left > 0 && rect_.bottom - rect_.top > 0) return rect_;
    RECT c{};
    user::GetClientRect(window_, &c);
    return c;
}

HRESULT WindowPresenter::createOffscreen(const RECT* rect) {
    if (!ddraw_ || !primary_ || !rect) return E_FAIL;
    const int w = rect->right - rect->left, h = rect->bottom - rect->top;
    if (w < 1 || h < 1) return E_INVALIDARG;
    SafeRelease(offscreen_);
    ddraw::DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = ddraw::DDSD_CAPS | ddraw::DDSD_HEIGHT | ddraw::DDSD_WIDTH;
    desc.ddsCaps.dwCaps = ddraw::DDSCAPS_OFFSCREENPLAIN;
    desc.dwWidth = static_cast<DWORD>(w);
    desc.dwHeight = static_cast<DWORD>(h);
    if (FAILED(ddraw_->CreateSurface(&desc, &offscreen_, nullptr))) return E_FAIL;
    FillSurface(offscreen_, 0, nullptr);
    // Stored only once the surface exists, so a failed call keeps the former rectangle.
    rect_ = *rect;
    return 0;
}

HRESULT WindowPresenter::Clear(COLORREF color) {
    if (!offscreen_) return E_POINTER;
    return FillSurface(offscreen_, color, nullptr);
}

HRESULT WindowPresenter::Release() {
    // Surfaces go before the object that created them. Calling this again is harmless, as the
    // destructor may do after an explicit call.
    SafeRelease(offscreen_);
    SafeRelease(primary_);
    if (ddraw_) {
        ddraw_->SetCooperativeLevel(window_, ddraw::DDSCL_NORMAL);
        SafeRelease(ddraw_);
    }
    return 0;
}

HRESULT WindowPresenter::Present(ddraw::IDirectDrawSurface* picture) {
    if (!offscreen_) return E_POINTER;
    if (!picture) return E_INVALIDARG;
    if (primary_->IsLost() == ddraw::DDERR_SURFACELOST) {
        const RECT r = rect_;
        Init(window_, &r);
        // Init may have failed after dropping the old surfaces, so the pointer is tested again.
        if (!offscreen_) return E_POINTER;
    }
    int display = 32;
    GetDisplayBitDepth(libraryState().DirectDrawObject, &display);
    int w = 0, h = 0, bits = 0;
    GetSurfaceInfo(picture, &w, &h, &bits);
    ddraw::IDirectDrawSurface* source = picture;
    ddraw::IDirectDrawSurface* converted = nullptr;
    // The rounding makes 15 and 16 bits equal (both give 16) and leaves 24 and 32 as they are, so
    // a 15-bit picture on a 16-bit display isn't converted.
    if ((bits + 1) / 8 * 8 != (display + 1) / 8 * 8) {
        converted = CloneSurfaceAs(picture, display == 15 ? 16 : display);
        if (!converted) return 0;
        source = converted;
    }
    const RECT target = targetRect();
    const int rw = target.right - target.left, rh = target.bottom - target.top;
    int width = w, height = h;
    // Pictures are only shrunk, never enlarged. 720 by 480 in 320 by 240: 720 * 240 exceeds 480 *
    // 320, so the width becomes 320 and the height 480 * 320 / 720 = 213. The products are 64-bit
    // to avoid overflow, and the minimum of 1 keeps a very thin picture from vanishing.
    if (w > rw || h > rh) {
        if (static_cast<long long>(w) * rh > static_cast<long long>(h) * rw) {
            width = rw;
            height = std::max(1, static_cast<int>(static_cast<long long>(h) * rw / w));
        } else {
            height = rh;
            width = std::max(1, static_cast<int>(static_cast<long long>(w) * rh / h));
        }
    }
    const int left = (rw - width) / 2, top = (rh - height) / 2;
    RECT place{left, top, left + width, top + height};
    // A new size would leave the edges of the former picture around it. After a new Init the sizes
    // may still match, but createOffscreen has already filled the surface with 0.
    if (width != lastWidth_ || height != lastHeight_) {
        Clear(0);
        lastWidth_ = static_cast<int16_t>(width);
        lastHeight_ = static_cast<int16_t>(height);
    }
    int offBits = 32, ow = 0, oh = 0;
    GetSurfaceInfo(offscreen_, &ow, &oh, &offBits);
    // Made in the off-screen surface's depth so that rows can be copied as plain bytes.
    ddraw::IDirectDrawSurface* scaled = CreateSurface(width, height, offBits > 24 ? 32 : offBits, 0);
    bool copied = false;
    if (scaled && SUCCEEDED(BlitSurfaceFit(source, scaled, 1))) {
        ddraw::DDSURFACEDESC a{}, b{};
        a.dwSize = b.dwSize = sizeof a;
        if (SUCCEEDED(scaled->Lock(nullptr, &a, ddraw::DDLOCK_WAIT, nullptr))) {
            if (SUCCEEDED(offscreen_->Lock(nullptr, &b, ddraw::DDLOCK_WAIT, nullptr))) {
                const int bpp = static_cast<int>(a.ddpfPixelFormat.dwRGBBitCount + 7) / 8;
                const size_t row = static_cast<size_t>(width) * bpp;
                // Row by row, because each surface has its own pitch, which may be wider than the
                // picture.
                for (int y = 0; y < height; ++y)
                    std::memcpy(static_cast<uint8_t*>(b.lpSurface) + static_cast<size_t>(top + y) * b.lPitch +
                                    static_cast<size_t>(left) * bpp,
                                static_cast<const uint8_t*>(a.lpSurface) + static_cast<size_t>(y) * a.lPitch,
                                row);
                offscreen_->Unlock(nullptr);
                copied = true;
            }
            scaled->Unlock(nullptr);
        }
    }
    // When scaling or locking failed, DirectDraw stretches the picture into the same place itself.
    if (!copied) offscreen_->Blt(&place, source, nullptr, 0, nullptr);
    lastPlace_ = place;
    if (converted) converted->Release();
    if (scaled) scaled->Release();
    // To the screen: the target rectangle in screen coordinates.
    RECT t = targetRect();
    POINT tl{t.left, t.top}, br{t.right, t.bottom};
    user::ClientToScreen(window_, &tl);
    user::ClientToScreen(window_, &br);
    RECT screen{tl.x, tl.y, br.x, br.y};
    // A busy blit is tried again until it ends. After a loss the surfaces are restored but their
    // contents are gone, so the loss is returned and the picture must be presented anew.
    for (;;) {
        const HRESULT hr = primary_->Blt(&screen, offscreen_, nullptr, ddraw::DDBLT_WAIT, nullptr);
        if (hr == ddraw::DDERR_WASSTILLDRAWING) continue;
        if (hr == ddraw::DDERR_SURFACELOST) {
            primary_->Restore();
            offscreen_->Restore();
        }
        return hr;
    }
}

}  // namespace medialib
