// CSlideShow's screen output: primary surface with a clipper on the play window, a screen-sized back
// buffer in screen coordinates, and the copy of each frame into it.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "medialib/kinetra.h"
#include "platform/gdi/gdi.h"
#include "platform/user/messages.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"
#include "slideshow/effects/surface_helpers.h"
#include "slideshow/model/player/slide_show.h"

using namespace platform::ddraw;
using namespace platform::user;

namespace SLIDESHOW {

namespace {

// Players using a media library that a player started: the last of them to go uninitialises it, so
// that the first player's destruction does not take the DirectDraw object from the others.
std::mutex gLibraryLock;
// Read and written only with gLibraryLock held. It counts the players that must go before
// KtrUninitialize may run, and it stays 0 while the library in use was started by something other
// than a player.
int gLibraryUsers = 0;

}  // namespace

// hWnd must be set and Initial must have run before this, because the window goes to the
// cooperative level and the clipper, and Initial nulls the pointers filled here. On false the
// members keep whatever was made so far, and DestroyPrimarySurface releases it.
bool CSlideShow::CreatePrimarySurface() {
    bKtrInitialized = false;
    bSharesLibrary = false;
    {
        // Looking for the interface, starting the library and counting this player happen under
        // one lock, so two players created at once cannot both find no library and start it twice.
        std::lock_guard hold(gLibraryLock);
        pDirectDraw = GetDirectDrawInterface();
        if (pDirectDraw == nullptr) {
            KtrInitialize(nullptr);
            bKtrInitialized = true;
            gLibraryUsers = 0;
            pDirectDraw = GetDirectDrawInterface();
        }
        // A library found running with a count of 0 was not started by a player, so this one does
        // not join the count and will not shut it down. If player A starts it and B joins, the
        // count is 2; destroying A leaves 1, and the library stays up for B.
        if (bKtrInitialized || gLibraryUsers > 0) {
            bSharesLibrary = true;
            ++gLibraryUsers;
        }
    }
    if (pDirectDraw == nullptr) return false;
    if (pDirectDraw->SetCooperativeLevel(hWnd, DDSCL_NORMAL) != DD_OK) return false;
    if (!MakeScreenSurfaces()) return false;
    slidora::SetEffectDirectDraw(pDirectDraw);
    return true;
}

// Primary surface, its clipper on the window and the screen-sized back buffer sharing that clipper.
bool CSlideShow::MakeScreenSurfaces() {
    // DirectDraw checks dwSize, so it is set before the call. A primary surface takes its size
    // from the display mode, which is why only the caps are given here while the back buffer below
    // also names its width and height.
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    if (pDirectDraw->CreateSurface(&desc, &pPrimary, nullptr) != DD_OK) return false;
    if (pDirectDraw->CreateClipper(0, &pClipper, nullptr) != DD_OK) return false;
    // The clipper follows the window's visible region, so later copies to the primary can cover
    // the whole screen and still touch only this window.
    if (pClipper->SetHWnd(0, hWnd) != DD_OK || pPrimary->SetClipper(pClipper) != DD_OK) return false;
    DDSURFACEDESC back{};
    back.dwSize = sizeof back;
    back.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    back.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    back.dwWidth = static_cast<DWORD>(GetSystemMetrics(SM_CXSCREEN));
    back.dwHeight = static_cast<DWORD>(GetSystemMetrics(SM_CYSCREEN));
    if (pDirectDraw->CreateSurface(&back, &pBackBuffer, nullptr) != DD_OK) return false;
    return pBackBuffer->SetClipper(pClipper) == DD_OK;
}

// The surfaces go first because they belong to the DirectDraw object that KtrUninitialize may take
// away. Each pointer is nulled and bSharesLibrary cleared, so a second call releases nothing and
// does not lower the count again.
void CSlideShow::DestroyPrimarySurface() {
    if (pBackBuffer != nullptr) pBackBuffer->Release();
    pBackBuffer = nullptr;
    if (pPrimary != nullptr) pPrimary->Release();
    pPrimary = nullptr;
    if (pClipper != nullptr) pClipper->Release();
    pClipper = nullptr;
    if (bSharesLibrary) {
        std::lock_guard hold(gLibraryLock);
        if (--gLibraryUsers == 0) KtrUninitialize();
    }
    bSharesLibrary = false;
    bKtrInitialized = false;
}

// Called at the start of each DrawToScreen. A lost primary, for instance after a display mode
// change, is replaced together with its clipper and back buffer, so the new back buffer gets the
// current screen size. The old back buffer's contents are gone afterwards.
bool CSlideShow::Restore() {
    if (pPrimary == nullptr || pDirectDraw == nullptr) return false;
    if (pPrimary->IsLost() == DD_OK) return true;
    pPrimary->Release();
    pPrimary = nullptr;
    if (pClipper != nullptr) pClipper->Release();
    pClipper = nullptr;
    if (pBackBuffer != nullptr) pBackBuffer->Release();
    pBackBuffer = nullptr;
    return MakeScreenSurfaces();
}

// Fills with clBack, the time line's background colour, which need not be black.
void CSlideShow::DrawBlackScreen() {
    if (pBackBuffer != nullptr) slidora::FillSurfaceColor(pBackBuffer, 0, 0, 0, clBack);
}

// Without a frame the window shows the plain background. Otherwise the frame is reduced if it
// exceeds the play area, centred in the window, and copied by way of the back buffer. The caller
// keeps its reference to the frame.
void CSlideShow::DrawToScreen(IDirectDrawSurface* frame, bool caption) {
    if (!Restore()) return;
    if (frame == nullptr) {
        DrawBlackScreen();
        pPrimary->Blt(nullptr, pBackBuffer, nullptr, DDBLT_WAIT, nullptr);
        return;
    }
    DWORD width = 0, height = 0, depth = 0;
    slidora::GetSurfaceInfo(frame, &width, &height, &depth);
    IDirectDrawSurface* shown = frame;
    // Only a frame that is too large is resized; a smaller one is shown at its own size and
    // centred.
    if (static_cast<int>(width) > nPlayWidth || static_cast<int>(height) > nPlayHeight) {
        SIZE size{};
        GetDrawSize(frame, &size, false);
        shown = AdjustFrameSize(-1, size, size, frame, static_cast<int>(depth));
        if (shown == nullptr) return;
        slidora::GetSurfaceInfo(shown, &width, &height, &depth);
    }
    RECT window{};
    GetWindowRect(hWnd, &window);
    // The back buffer uses screen coordinates, so the window's position is part of the result. A
    // window from 100 to 900 with a frame 600 wide gives left = 100 + (800 - 600) / 2 = 200.
    const LONG left = window.left + ((window.right - window.left) - static_cast<LONG>(width)) / 2;
    const LONG top = window.top + ((window.bottom - window.top) - static_cast<LONG>(height)) / 2;
    const RECT destination{left, top, left + static_cast<LONG>(width), top + static_cast<LONG>(height)};
    // The copy writes only inside the destination, so without this fill the back buffer would keep
    // what earlier frames left around it.
    if (nState == SlideShowPaused) DrawBlackScreen();
    // A caption is drawn over the finished frame in the back buffer, so the whole picture has to
    // be composed before anything reaches the primary. Without one, the bands can go out as they
    // are copied.
    if (caption && pVersionHelper != nullptr) {
        BltToOffScreen(shown, destination, caption);
        pPrimary->Blt(nullptr, pBackBuffer, nullptr, DDBLT_WAIT, nullptr);
    } else {
        showInBands(shown, destination);
    }
    // Only a resized copy made here is released; the caller's frame is not.
    if (shown != frame) shown->Release();
}

// The same pixels as copying the whole frame and then the whole back buffer, but each band's rows are
// still in the cache when they are copied on to the primary and the window.
void CSlideShow::showInBands(IDirectDrawSurface* frame, RECT destination) {
    constexpr LONG kBandRows = 32;
    DWORD primaryW = 0, primaryH = 0, backW = 0, backH = 0;
    slidora::GetSurfaceInfo(pPrimary, &primaryW, &primaryH, nullptr);
    slidora::GetSurfaceInfo(pBackBuffer, &backW, &backH, nullptr);
    // The bands use the same rectangle on both surfaces, which holds only when their sizes agree.
    // Otherwise one full copy lets Blt scale the back buffer to the primary.
    if (primaryW != backW || primaryH != backH) {
        copyToBackBuffer(frame, destination, 0, static_cast<LONG>(backH));
        pPrimary->Blt(nullptr, pBackBuffer, nullptr, DDBLT_WAIT, nullptr);
        return;
    }
    // Rows outside the window are not drawn on the primary: the bands cover the window's rows.
    RECT window{};
    GetWindowRect(hWnd, &window);
    // A window partly off the screen is cut to the back buffer's rows: a top of -20 becomes 0. The
    // lower limit for bottom is top, so the range is never negative, and a window wholly outside
    // gives no bands.
    const LONG top = std::clamp<LONG>(window.top, 0, static_cast<LONG>(backH));
    const LONG bottom = std::clamp<LONG>(window.bottom, top, static_cast<LONG>(backH));
    copyToBackBuffer(frame, destination, 0, top);
    // A window covering rows 100 to 180 is shown as 100-132, 132-164 and 164-180; the last band is
    // shorter. The rows above and below it are still written to the back buffer, by the calls
    // before and after this loop.
    for (LONG y = top; y < bottom; y += kBandRows) {
        const LONG end = std::min(y + kBandRows, bottom);
        copyToBackBuffer(frame, destination, y, end);
        RECT band{0, y, static_cast<LONG>(backW), end};
        pPrimary->Blt(&band, pBackBuffer, &band, DDBLT_WAIT, nullptr);
    }
    copyToBackBuffer(frame, destination, bottom, static_cast<LONG>(backH));
}

// Composes into the back buffer only; the caller copies the result to the primary. The caption
// goes on after the frame, which would otherwise cover it.
bool CSlideShow::BltToOffScreen(IDirectDrawSurface* frame, RECT destination, bool caption) {
    DWORD backH = 0;
    slidora::GetSurfaceInfo(pBackBuffer, nullptr, &backH, nullptr);
    copyToBackBuffer(frame, destination, 0, static_cast<LONG>(backH));
    if (caption && pVersionHelper != nullptr)
        pVersionHelper->DrawCaptionText(nFirstClip, &pBackBuffer, false);
    return true;
}

// Cuts the destination to the back buffer, the frame and the row range, then either blits or
// converts pixel by pixel. toRow is exclusive, so neighbouring bands neither overlap nor leave a
// gap.
void CSlideShow::copyToBackBuffer(IDirectDrawSurface* frame, RECT destination, LONG fromRow, LONG toRow) {
    DWORD frameW = 0, frameH = 0, frameDepth = 0;
    slidora::GetSurfaceInfo(frame, &frameW, &frameH, &frameDepth);
    DWORD backW = 0, backH = 0, backDepth = 0;
    slidora::GetSurfaceInfo(pBackBuffer, &backW, &backH, &backDepth);
    // Only the part of the destination inside the back buffer is written.
    const int64_t x0 = std::max<int64_t>(destination.left, 0);
    const int64_t y0 = std::max<int64_t>({destination.top, 0, fromRow});
    // The frame's own width and height also limit the area, so a destination larger than the frame
    // does not read past its pixels. The sums are 64-bit to keep them from overflowing.
    const int64_t x1 = std::min<int64_t>(
        {destination.right, static_cast<int64_t>(backW), static_cast<int64_t>(destination.left) + frameW});
    const int64_t y1 = std::min<int64_t>({destination.bottom, static_cast<int64_t>(backH),
                                          static_cast<int64_t>(destination.top) + frameH, toRow});
    if (x0 >= x1 || y0 >= y1) return;
    if (backDepth == frameDepth) {
        RECT to{static_cast<LONG>(x0), static_cast<LONG>(y0), static_cast<LONG>(x1), static_cast<LONG>(y1)};
        // The source rectangle moves with the cut: a destination top of -10 starts at y0 = 0 and
        // therefore reads from frame row 10.
        RECT from{static_cast<LONG>(x0 - destination.left), static_cast<LONG>(y0 - destination.top),
                  static_cast<LONG>(x1 - destination.left), static_cast<LONG>(y1 - destination.top)};
        pBackBuffer->Blt(&to, frame, &from, DDBLT_WAIT, nullptr);
        return;
    }
    DDSURFACEDESC source{};
    DDSURFACEDESC target{};
    if (!slidora::LockSurface(frame, &source)) return;
    // Both surfaces must be locked for the conversion. If the second lock fails, the first is
    // undone, since a surface left locked could not be blitted.
    if (!slidora::LockSurface(pBackBuffer, &target)) {
        slidora::UnlockSurface(frame);
        return;
    }
    const int64_t sourceBytes = frameDepth == 32 ? 4 : 3;
    const int64_t targetBytes = backDepth / 8;
    if (targetBytes > 0) {
        DWORD greenMask = target.ddpfPixelFormat.dwGBitMask;
        for (int64_t y = y0; y < y1; ++y) {
            // Rows are stepped by lPitch, not by width times pixel size, because a surface may pad
            // its rows.
            const auto* in = static_cast<const uint8_t*>(source.lpSurface) +
                             (y - destination.top) * source.lPitch + (x0 - destination.left) * sourceBytes;
            auto* out = static_cast<uint8_t*>(target.lpSurface) + y * target.lPitch + x0 * targetBytes;
            for (int64_t x = x0; x < x1; ++x, in += sourceBytes, out += targetBytes) {
                if (backDepth == 16) {
                    const unsigned b = in[0], g = in[1], r = in[2];
                    // The green mask tells the two 16-bit layouts apart: 0x7E0 has six green bits,
                    // 0x3E0 five. Red 255, green 128, blue 0 becomes 0xFC00 in the first and
                    // 0x7E00 in the second.
                    const uint16_t pixel =
                        greenMask > 0x3E0 ? static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3)
                                          : static_cast<uint16_t>((r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
                    std::memcpy(out, &pixel, 2);
                } else {
                    // At most the three colour bytes are copied, so the fourth byte of a 32-bit
                    // target pixel keeps its value.
                    std::memcpy(out, in, targetBytes < 3 ? static_cast<size_t>(targetBytes) : 3);
                }
            }
        }
    }
    slidora::UnlockSurface(pBackBuffer);
    slidora::UnlockSurface(frame);
    return;
}

// When the last frame drawn was a transition frame, it is painted over with the background colour
// before it is shown. Clearing the flag keeps a repeated call from filling it again.
void CSlideShow::DrawEndFrame() {
    if (bTransitionFrame) {
        if (pLastFrame != nullptr) slidora::FillSurfaceColor(pLastFrame, 0, 0, 0, clBack);
        bTransitionFrame = false;
    }
    DrawToScreen(pLastFrame, true);
}

void CSlideShow::GetPlaySize() {
    RECT client{};
    GetClientRect(hWnd, &client);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    // A limit of 0 or less means no limit. With a client width of 1024, a maximum of 800 gives 800
    // and a maximum of 1600 gives 1024.
    nPlayWidth = nMaxWidth > 0 && nMaxWidth < width ? nMaxWidth : width;
    nPlayHeight = nMaxHeight > 0 && nMaxHeight < height ? nMaxHeight : height;
}

void CSlideShow::GetScreenBitsPixel() {
    HWND desktop = GetDesktopWindow();
    HDC dc = GetDC(desktop);
    const int bits = platform::gdi::GetDeviceCaps(dc, platform::gdi::BITSPIXEL);
    ReleaseDC(desktop, dc);
    // Frames are handled at 24 bits or more whatever the display uses: a 16-bit screen gives 24, a
    // 32-bit one 32. copyToBackBuffer converts when the back buffer's depth differs.
    nBitsPixel = bits < 25 ? 24 : bits;
}

}  // namespace SLIDESHOW
