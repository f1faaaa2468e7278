// The DirectDraw object, clippers, pixel layouts and the simulated display.
#include "platform/ddraw/ddraw.h"

#include <atomic>
#include <mutex>
#include <set>

#include "platform/ddraw/surface_impl.h"
#include "platform/gdi/gdi.h"
#include "platform/user/user.h"

namespace platform::ddraw {

namespace detail {

namespace {

struct Display {
    std::mutex mutex;
    int depth = 32;
    int stillDrawing = 0;
    std::function<void(const BltRecord&)> recorder;
    std::set<Surface*> primaries;
    // Read without the lock on every blit: whether a recorder is set or a busy count is pending.
    std::atomic<bool> recording{false};
    std::atomic<bool> busyPending{false};
};

Display& display() {
    static Display d;
    return d;
}

constexpr DWORD kIndexedFlags =
    DDPF_PALETTEINDEXED1 | DDPF_PALETTEINDEXED2 | DDPF_PALETTEINDEXED4 | DDPF_PALETTEINDEXED8;

}  // namespace

Layout Layout::ofDisplay(int depth) {
    switch (depth) {
        case 15:
            return {16, DDPF_RGB, 0x7C00, 0x03E0, 0x001F};
        case 16:
            return {16, DDPF_RGB, 0xF800, 0x07E0, 0x001F};
        case 24:
            return {24, DDPF_RGB, 0xFF0000, 0xFF00, 0xFF};
        default:
            return {32, DDPF_RGB, 0xFF0000, 0xFF00, 0xFF};
    }
}

bool Layout::fromPixelFormat(const DDPIXELFORMAT& pf, Layout& out) {
    if (pf.dwSize != sizeof(DDPIXELFORMAT)) return false;
    const DWORD indexed = pf.dwFlags & kIndexedFlags;
    if (indexed) {
        DWORD bits = indexed == DDPF_PALETTEINDEXED1   ? 1
                     : indexed == DDPF_PALETTEINDEXED2 ? 2
                     : indexed == DDPF_PALETTEINDEXED4 ? 4
                     : indexed == DDPF_PALETTEINDEXED8 ? 8
                                                       : 0;
        if (bits == 0 || (pf.dwRGBBitCount != 0 && pf.dwRGBBitCount != bits)) return false;
        out = {bits, pf.dwFlags & (kIndexedFlags | DDPF_RGB), 0, 0, 0};
        return true;
    }
    if (!(pf.dwFlags & DDPF_RGB)) return false;
    for (int depth : {15, 16, 24, 32}) {
        Layout l = ofDisplay(depth);
        if (pf.dwRGBBitCount == l.bits && pf.dwRBitMask == l.red && pf.dwGBitMask == l.green &&
            pf.dwBBitMask == l.blue) {
            out = l;
            return true;
        }
    }
    return false;
}

DDPIXELFORMAT Layout::pixelFormat() const {
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof pf;
    pf.dwFlags = flags;
    pf.dwRGBBitCount = bits;
    pf.dwRBitMask = red;
    pf.dwGBitMask = green;
    pf.dwBBitMask = blue;
    return pf;
}

bool Layout::gdiFormat(gdi::PixelFormat& out) const {
    switch (bits) {
        case 1:
            out = gdi::PixelFormat::Indexed1;
            return true;
        case 4:
            out = gdi::PixelFormat::Indexed4;
            return true;
        case 8:
            out = gdi::PixelFormat::Indexed8;
            return true;
        case 16:
            out = green == 0x07E0 ? gdi::PixelFormat::Rgb565 : gdi::PixelFormat::Rgb555;
            return true;
        case 24:
            out = gdi::PixelFormat::Bgr24;
            return true;
        case 32:
            out = gdi::PixelFormat::Bgra32;
            return true;
        default:
            return false;
    }
}

bool consumeStillDrawing() {
    auto& d = display();
    if (!d.busyPending.load(std::memory_order_acquire)) return false;
    std::lock_guard lock(d.mutex);
    if (d.stillDrawing <= 0) return false;
    --d.stillDrawing;
    d.busyPending = d.stillDrawing > 0;
    return true;
}

void record(const BltRecord& r) {
    std::function<void(const BltRecord&)> recorder;
    {
        auto& d = display();
        if (!d.recording.load(std::memory_order_acquire)) return;
        std::lock_guard lock(d.mutex);
        recorder = d.recorder;
    }
    if (recorder) recorder(r);
}

void registerPrimary(Surface* s) {
    auto& d = display();
    std::lock_guard lock(d.mutex);
    d.primaries.insert(s);
}

void unregisterPrimary(Surface* s) {
    auto& d = display();
    std::lock_guard lock(d.mutex);
    d.primaries.erase(s);
}

HRESULT Clipper::QueryInterface(REFIID iid, void** object) {
    return platform::com::QueryInterfaceTable(iid, object, {{IID_IDirectDrawClipper, this}});
}

HRESULT Clipper::SetHWnd(DWORD flags, HWND window) {
    if (flags != 0 || (window && !platform::user::IsWindow(window))) return DDERR_INVALIDPARAMS;
    window_ = window;
    return DD_OK;
}

HRESULT Clipper::GetHWnd(HWND* window) {
    if (!window) return DDERR_INVALIDPARAMS;
    *window = window_;
    return DD_OK;
}

}  // namespace detail

namespace {

using detail::Layout;

class DirectDraw final : public platform::com::RefCounted<IDirectDraw> {
  public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        return platform::com::QueryInterfaceTable(iid, object, {{IID_IDirectDraw, this}});
    }

    HRESULT CreateClipper(DWORD flags, IDirectDrawClipper** clipper, IUnknown* outer) override {
        if (!clipper || flags != 0) return DDERR_INVALIDPARAMS;
        *clipper = nullptr;
        if (outer) return platform::com::CLASS_E_NOAGGREGATION;
        *clipper = new detail::Clipper;
        return DD_OK;
    }

    HRESULT CreateSurface(LPDDSURFACEDESC desc, IDirectDrawSurface** surface, IUnknown* outer) override {
        if (!surface || !desc || desc->dwSize != sizeof(DDSURFACEDESC)) return DDERR_INVALIDPARAMS;
        *surface = nullptr;
        if (outer) return platform::com::CLASS_E_NOAGGREGATION;
        if (level_ == 0) return DDERR_NOCOOPERATIVELEVELSET;
        if (!(desc->dwFlags & DDSD_CAPS)) return DDERR_INVALIDPARAMS;
        DWORD caps = desc->ddsCaps.dwCaps;
        if (caps & (DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_BACKBUFFER))
            return DDERR_INVALIDCAPS;  // windowed programs only: no flipping chains
        Layout layout = Layout::ofDisplay(displayBitDepth());
        if (caps & DDSCAPS_PRIMARYSURFACE) {
            if (desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT)) return DDERR_INVALIDPARAMS;
            int w = platform::user::GetSystemMetrics(platform::user::SM_CXSCREEN);
            int h = platform::user::GetSystemMetrics(platform::user::SM_CYSCREEN);
            *surface = new detail::Surface(caps, static_cast<DWORD>(w), static_cast<DWORD>(h), layout);
            return DD_OK;
        }
        if ((desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT) ||
            desc->dwWidth == 0 || desc->dwHeight == 0)
            return DDERR_INVALIDPARAMS;
        if ((desc->dwFlags & DDSD_PIXELFORMAT) && !Layout::fromPixelFormat(desc->ddpfPixelFormat, layout))
            return DDERR_INVALIDPIXELFORMAT;
        // At most 16384 pixels each way and 1 GiB of pixels.
        if (desc->dwWidth > 16384 || desc->dwHeight > 16384 ||
            static_cast<uint64_t>(layout.pitchFor(desc->dwWidth)) * desc->dwHeight > (1ull << 30))
            return DDERR_OUTOFMEMORY;
        *surface = new detail::Surface(caps | DDSCAPS_SYSTEMMEMORY, desc->dwWidth, desc->dwHeight, layout);
        return DD_OK;
    }

    HRESULT GetDisplayMode(LPDDSURFACEDESC desc) override {
        if (!desc || desc->dwSize != sizeof(DDSURFACEDESC)) return DDERR_INVALIDPARAMS;
        Layout layout = Layout::ofDisplay(displayBitDepth());
        *desc = DDSURFACEDESC{};
        desc->dwSize = sizeof(DDSURFACEDESC);
        desc->dwFlags = DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_REFRESHRATE;
        desc->dwWidth = static_cast<DWORD>(platform::user::GetSystemMetrics(platform::user::SM_CXSCREEN));
        desc->dwHeight = static_cast<DWORD>(platform::user::GetSystemMetrics(platform::user::SM_CYSCREEN));
        desc->lPitch = layout.pitchFor(desc->dwWidth);
        desc->dwRefreshRate = 60;
        desc->ddpfPixelFormat = layout.pixelFormat();
        return DD_OK;
    }

    HRESULT SetCooperativeLevel(HWND window, DWORD flags) override {
        if (flags & DDSCL_EXCLUSIVE) {
            if (!(flags & DDSCL_FULLSCREEN) || !window) return DDERR_INVALIDPARAMS;
            return DDERR_UNSUPPORTED;  // no full-screen mode
        }
        if (!(flags & DDSCL_NORMAL)) return DDERR_INVALIDPARAMS;
        if (window && !platform::user::IsWindow(window)) return DDERR_INVALIDPARAMS;
        level_ = flags;
        return DD_OK;
    }
    HRESULT RestoreDisplayMode() override { return DD_OK; }

  private:
    std::atomic<DWORD> level_{0};
};

}  // namespace

HRESULT DirectDrawCreate(GUID* guid, IDirectDraw** dd, IUnknown* outer) {
    if (!dd) return DDERR_INVALIDPARAMS;
    *dd = nullptr;
    if (outer) return platform::com::CLASS_E_NOAGGREGATION;
    if (guid && !(*guid == GUID_NULL)) return DDERR_INVALIDPARAMS;
    *dd = new DirectDraw;
    return DD_OK;
}

void SetPendingDraw(IDirectDrawSurface* surface, const RECT& area,
                    std::function<void(const DDSURFACEDESC&)> draw) {
    if (surface) static_cast<detail::Surface*>(surface)->setPending(area, std::move(draw));
}

bool pixelFormatForBits(int bits, DDPIXELFORMAT* pf) {
    DWORD indexed = 0;
    switch (bits) {
        case 1:
            indexed = DDPF_PALETTEINDEXED1;
            break;
        case 2:
            indexed = DDPF_PALETTEINDEXED2;
            break;
        case 4:
            indexed = DDPF_PALETTEINDEXED4;
            break;
        case 8:
            indexed = DDPF_PALETTEINDEXED8;
            break;
        case 15:
        case 16:
        case 24:
        case 32:
            *pf = detail::Layout::ofDisplay(bits).pixelFormat();
            return true;
        default:
            return false;
    }
    *pf = DDPIXELFORMAT{};
    pf->dwSize = sizeof *pf;
    pf->dwFlags = indexed | DDPF_RGB;
    pf->dwRGBBitCount = static_cast<DWORD>((bits + 1) / 8 * 8);
    return true;
}

void setDisplayBitDepth(int bits) {
    auto& d = detail::display();
    std::lock_guard lock(d.mutex);
    d.depth = (bits == 15 || bits == 16 || bits == 24) ? bits : 32;
    // GDI reports 5-5-5 as 16 bits per pixel, as the platform does.
    platform::gdi::SetScreenBitsPixel(d.depth == 15 ? 16 : d.depth);
}

int displayBitDepth() {
    auto& d = detail::display();
    std::lock_guard lock(d.mutex);
    return d.depth;
}

void changeDisplayMode(int bits) {
    setDisplayBitDepth(bits);
    auto& d = detail::display();
    std::lock_guard lock(d.mutex);
    for (detail::Surface* s : d.primaries) s->lose();
}

void setStillDrawing(int count) {
    auto& d = detail::display();
    std::lock_guard lock(d.mutex);
    d.stillDrawing = count;
    d.busyPending = count > 0;
}

void setBltRecorder(std::function<void(const BltRecord&)> recorder) {
    auto& d = detail::display();
    std::lock_guard lock(d.mutex);
    d.recorder = std::move(recorder);
    d.recording = static_cast<bool>(d.recorder);
}

}  // namespace platform::ddraw
