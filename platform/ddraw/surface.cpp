// System-memory surfaces: locks, blits with the refusal rule, contexts, and the primary's window.
#include <algorithm>
#include <cstring>

#include "platform/ddraw/surface_impl.h"
#include "platform/gdi/gdi.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"

namespace platform::ddraw::detail {

namespace {

// An empty or inverted rectangle is never inside, so a rectangle that passes has a positive width
// and height, and blt can divide by them. Right and bottom are exclusive: on a surface 100 wide,
// right may be 100 but not 101.
bool inside(const RECT& r, const RECT& bounds) {
    return r.left < r.right && r.top < r.bottom && r.left >= bounds.left && r.top >= bounds.top &&
           r.right <= bounds.right && r.bottom <= bounds.bottom;
}

// Rectangles that don't overlap, or only touch, give the all-zero rectangle rather than an
// inverted one.
RECT intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (r.left >= r.right || r.top >= r.bottom) return RECT{0, 0, 0, 0};
    return r;
}

bool empty(const RECT& r) {
    return r.left >= r.right || r.top >= r.bottom;
}

// Sub-byte pixels: index `x` of a row, most significant bits first.
DWORD getBits(const uint8_t* row, LONG x, DWORD bits) {
    // At 4 bits, x = 3 gives bit 12, so byte 1 with shift 0: the low half of the second byte. x =
    // 2 gives shift 4, the high half.
    size_t bit = static_cast<size_t>(x) * bits;
    unsigned shift = 8 - bits - (bit % 8);
    return (row[bit / 8] >> shift) & ((1u << bits) - 1);
}
// Rewrites the one byte that holds pixel `x` and keeps its neighbours' bits. Bits of `v` above the
// pixel's width are masked off.
void setBits(uint8_t* row, LONG x, DWORD bits, DWORD v) {
    size_t bit = static_cast<size_t>(x) * bits;
    unsigned shift = 8 - bits - (bit % 8);
    uint8_t mask = static_cast<uint8_t>(((1u << bits) - 1) << shift);
    row[bit / 8] = static_cast<uint8_t>((row[bit / 8] & ~mask) | ((v << shift) & mask));
}

// The byte offset in a source row of each destination column of `clip`: column x takes
// s.left + floor((x - d.left) * sw / dw).
std::vector<uint32_t> sourceColumns(const RECT& clip, const RECT& d, const RECT& s, size_t bpp) {
    const LONG dw = d.right - d.left, sw = s.right - s.left;
    std::vector<uint32_t> out(static_cast<size_t>(clip.right - clip.left));
    // Columns cut off on the left still count here, so clipping hides part of the stretched
    // picture without shifting the rest. The product is taken in 64 bits because two 32-bit
    // lengths can overflow a LONG.
    const int64_t first = static_cast<int64_t>(clip.left - d.left) * sw;
    LONG sx = s.left + static_cast<LONG>(first / dw);
    LONG acc = static_cast<LONG>(first % dw);
    const LONG whole = sw / dw, part = sw % dw;
    // `acc` is the remainder of the division and stays in 0..dw-1; `part` is below dw, so one
    // subtraction per step is enough. Stretching 3 columns to 5 steps acc through 0, 3, 1, 4, 2
    // and gives source columns 0, 0, 1, 1, 2.
    for (uint32_t& o : out) {
        o = static_cast<uint32_t>(static_cast<size_t>(sx) * bpp);
        sx += whole;
        acc += part;
        if (acc >= dw) {
            acc -= dw;
            ++sx;
        }
    }
    return out;
}

}  // namespace

// The size of `data_` is computed from `pitch_`, which must therefore stay declared before it in
// the class: members are initialised in declaration order, not in the order of this list.
Surface::Surface(DWORD caps, DWORD width, DWORD height, const Layout& layout)
    : caps_(caps),
      width_(width),
      height_(height),
      layout_(layout),
      pitch_(layout.pitchFor(width)),
      data_(static_cast<size_t>(pitch_) * height) {
    if (primary()) registerPrimary(this);
}

// A context still held is deleted in the body, before the members, `dcView_` among them, are
// destroyed. Releasing the clipper balances the AddRef in SetClipper.
Surface::~Surface() {
    if (primary()) unregisterPrimary(this);
    if (dc_) gdi::DeleteDC(dc_);
    if (clipper_) clipper_->Release();
}

HRESULT Surface::QueryInterface(REFIID iid, void** object) {
    return platform::com::QueryInterfaceTable(iid, object, {{IID_IDirectDrawSurface, this}});
}

// The part of the surface that may be written, with surface coordinates taken as screen
// coordinates. With no clipper, or one without a window, that is the whole surface; if the window
// can't be queried it is empty and blits draw nothing.
RECT Surface::clipRect() const {
    RECT all = bounds();
    HWND window = clipper_ ? clipper_->window() : nullptr;
    if (!window) return all;
    RECT client;
    POINT origin{0, 0};
    if (!platform::user::GetClientRect(window, &client) || !platform::user::ClientToScreen(window, &origin))
        return RECT{0, 0, 0, 0};
    // A client rectangle starts at 0,0, so its right and bottom are the width and height to add to
    // the client origin on the screen.
    RECT screen{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    return intersect(all, screen);
}

// Wraps `data_` for GDI using the current layout and pitch. Null when the layout has no GDI
// format: GetDC then fails with DDERR_CANTCREATEDC and present leaves the window alone.
std::unique_ptr<gdi::Surface> Surface::view() {
    gdi::PixelFormat f;
    if (!layout_.gdiFormat(f)) return nullptr;
    auto v = std::make_unique<gdi::Surface>(static_cast<int>(width_), static_cast<int>(height_), f,
                                            data_.data(), static_cast<ptrdiff_t>(pitch_));
    if (layout_.bits <= 8) {
        // A grey scale stands in for the palette we do not keep.
        const unsigned n = 1u << layout_.bits;
        // Spreads the indices evenly from black to white: 2 bits give 0, 85, 170 and 255, and 8
        // bits give each index its own value.
        for (unsigned i = 0; i < n; ++i) {
            uint32_t g = i * 255 / (n - 1);
            v->palette().push_back(g | g << 8 | g << 16);
        }
    }
    return v;
}

// Copies `r`, in surface coordinates, to the clipper's window. Does nothing for an off-screen
// surface, without a window or for an empty rectangle, so callers pass their clipped rectangle
// unchecked.
void Surface::present(const RECT& r) {
    HWND window = clipper_ ? clipper_->window() : nullptr;
    if (!primary() || !window || empty(r)) return;
    auto v = view();
    if (!v) return;
    POINT origin{0, 0};
    platform::user::ClientToScreen(window, &origin);
    HDC source = gdi::CreateSurfaceDC(v.get());
    HDC target = platform::user::GetDC(window);
    // The window's DC counts from its client corner, hence the subtraction: with the client origin
    // at 100,50, surface column 120 lands in window column 20.
    gdi::BitBlt(target, r.left - origin.x, r.top - origin.y, r.right - r.left, r.bottom - r.top, source,
                r.left, r.top, gdi::SRCCOPY);
    platform::user::ReleaseDC(window, target);
    gdi::DeleteDC(source);
}

void Surface::setPending(const RECT& area, std::function<void(const DDSURFACEDESC&)> draw) {
    std::unique_lock hold(pendingLock_);
    const bool same = pendingArea_.left == area.left && pendingArea_.top == area.top &&
                      pendingArea_.right == area.right && pendingArea_.bottom == area.bottom;
    if (pending_ && !same) {
        // settle takes `pendingLock_` itself, so the lock must be let go around the call.
        hold.unlock();
        settle();
        hold.lock();
    }
    pending_ = std::move(draw);
    pendingArea_ = area;
}

// Runs the waiting picture, if there is one. It is taken out under the lock but drawn outside it,
// so it runs once and the callback does not hold `pendingLock_`. The description covers the whole
// surface, not just the pending area.
void Surface::settle() {
    std::function<void(const DDSURFACEDESC&)> draw;
    {
        std::lock_guard hold(pendingLock_);
        draw.swap(pending_);
    }
    if (!draw) return;
    DDSURFACEDESC d;
    fillDesc(d);
    d.dwFlags |= DDSD_LPSURFACE;
    d.lpSurface = data_.data();
    draw(d);
}

// Settles both surfaces, fills in the default rectangles, leaves the checks and drawing to blt,
// and records the outcome, refusals included. Waiting pictures are drawn even if the blit is then
// refused. `src` must be a Surface of this layer, as the cast is unchecked.
HRESULT Surface::Blt(LPRECT dst, IDirectDrawSurface* src, LPRECT srcRect, DWORD flags, LPDDBLTFX fx) {
    auto* source = static_cast<Surface*>(src);
    settle();
    if (source && source != this) source->settle();
    RECT d = dst ? *dst : bounds();
    RECT s = source ? (srcRect ? *srcRect : source->bounds()) : RECT{0, 0, 0, 0};
    if (flags & DDBLT_COLORFILL) s = RECT{0, 0, 0, 0};
    HRESULT r = blt(d, (flags & DDBLT_COLORFILL) ? nullptr : source, s, flags, fx);
    record(BltRecord{this, (flags & DDBLT_COLORFILL) ? nullptr : src, d, s, flags,
                     (fx && (flags & DDBLT_COLORFILL)) ? fx->dwFillColor : 0, r});
    return r;
}

HRESULT Surface::blt(const RECT& d, Surface* src, const RECT& s, DWORD flags, LPDDBLTFX fx) {
    if (lost_) return DDERR_SURFACELOST;
    // The flag is tested first, so a blit that waits does not use up one of the simulated busy
    // answers; nor does one on a lost surface.
    if (!(flags & DDBLT_WAIT) && consumeStillDrawing()) return DDERR_WASSTILLDRAWING;
    if (flags & ~(DDBLT_COLORFILL | DDBLT_WAIT | DDBLT_ASYNC)) return DDERR_UNSUPPORTED;
    if (!inside(d, bounds())) return DDERR_INVALIDRECT;
    if (locked_) return DDERR_SURFACEBUSY;
    // `clip` is the part of `d` to write. The scaling below still works from the full `d` and `s`,
    // so clipping does not change the stretch.
    const RECT clip = intersect(d, clipRect());
    const DWORD bits = layout_.bits;
    if (flags & DDBLT_COLORFILL) {
        if (!fx || fx->dwSize != sizeof(DDBLTFX)) return DDERR_INVALIDPARAMS;
        const DWORD value = fx->dwFillColor;
        // An empty clip skips the loop and still succeeds. Below 8 bits every row is set pixel by
        // pixel, since the clip's edges may fall inside a byte shared with pixels that must stay.
        for (LONG y = clip.top; y < clip.bottom; ++y) {
            uint8_t* row = data_.data() + static_cast<size_t>(y) * pitch_;
            if (bits >= 8 && y > clip.top) {
                // Later rows repeat the first.
                const size_t bpp = bits / 8;
                std::memcpy(row + clip.left * bpp,
                            data_.data() + static_cast<size_t>(clip.top) * pitch_ + clip.left * bpp,
                            static_cast<size_t>(clip.right - clip.left) * bpp);
                continue;
            }
            for (LONG x = clip.left; x < clip.right; ++x) {
                if (bits < 8)
                    setBits(row, x, bits, value);
                else
                    std::memcpy(row + static_cast<size_t>(x) * (bits / 8), &value, bits / 8);
            }
        }
        present(clip);
        return DD_OK;
    }
    if (!src) return DDERR_INVALIDPARAMS;
    if (src->lost_) return DDERR_SURFACELOST;
    if (!inside(s, src->bounds())) return DDERR_INVALIDRECT;
    // For a blit within one surface the lock was already checked above.
    if (src != this && src->locked_) return DDERR_SURFACEBUSY;
    if (!layout_.sameAs(src->layout_)) return DDERR_INVALIDPIXELFORMAT;
    // Tested only after all the refusals, so a wholly clipped blit with bad arguments still
    // reports its error.
    if (empty(clip)) return DD_OK;
    const LONG dw = d.right - d.left, dh = d.bottom - d.top;
    const LONG sw = s.right - s.left, sh = s.bottom - s.top;
    const size_t bpp = bits / 8;
    // An unstretched blit within one surface moves rows in overlap order, each with memmove.
    if (src == this && sw == dw && sh == dh && bits >= 8) {
        // Moving down goes from the last row up. Moving rows 0-9 to 2-11 from the top would
        // overwrite row 2 before it was read. Overlap within a row is left to memmove.
        const bool upwards = d.top > s.top;
        const LONG sx = s.left + (clip.left - d.left);
        const size_t bytes = static_cast<size_t>(clip.right - clip.left) * bpp;
        for (LONG i = 0; i < clip.bottom - clip.top; ++i) {
            const LONG y = upwards ? clip.bottom - 1 - i : clip.top + i;
            const LONG sy = s.top + (y - d.top);
            std::memmove(data_.data() + static_cast<size_t>(y) * pitch_ + clip.left * bpp,
                         data_.data() + static_cast<size_t>(sy) * pitch_ + sx * bpp, bytes);
        }
        present(clip);
        return DD_OK;
    }
    // Any other blit within one surface reads from a copy of the source rectangle's rows only.
    std::vector<uint8_t> copy;
    const uint8_t* sourceData = src->data_.data();
    // The copy begins at row s.top, so row numbers are reduced by this before indexing it. Its
    // rows are whole, so column offsets need no change.
    LONG firstSourceRow = 0;
    if (src == this) {
        copy.assign(data_.begin() + static_cast<ptrdiff_t>(s.top) * pitch_,
                    data_.begin() + static_cast<ptrdiff_t>(s.bottom) * pitch_);
        sourceData = copy.data();
        firstSourceRow = s.top;
    }
    // Row y takes s.top + floor((y - d.top) * sh / dh), stepped without a division per row.
    const int64_t firstRow = static_cast<int64_t>(clip.top - d.top) * sh;
    LONG sy = s.top + static_cast<LONG>(firstRow / dh);
    LONG rowAcc = static_cast<LONG>(firstRow % dh);
    const LONG wholeRows = sh / dh, partRows = sh % dh;
    LONG previousSourceRow = -1;
    std::vector<uint32_t> columns;  // byte offsets of the source columns, made at the first stretched row
    for (LONG y = clip.top; y < clip.bottom; ++y) {
        // The step to the next row is taken here, before the work, because several branches below
        // leave through `continue`. Stretching 2 rows to 4 gives source rows 0, 0, 1, 1.
        const LONG rowNow = sy;
        sy += wholeRows;
        rowAcc += partRows;
        if (rowAcc >= dh) {
            rowAcc -= dh;
            ++sy;
        }
        const uint8_t* srow = sourceData + static_cast<size_t>(rowNow - firstSourceRow) * src->pitch_;
        uint8_t* drow = data_.data() + static_cast<size_t>(y) * pitch_;
        if (sw == dw && bits >= 8) {
            const LONG sx = s.left + (clip.left - d.left);
            const size_t bytes = static_cast<size_t>(clip.right - clip.left) * bpp;
            // One-pixel columns copy their pixel without a call.
            if (bytes == 4)
                std::memcpy(drow + clip.left * bpp, srow + sx * bpp, 4);
            else if (bytes == 3)
                std::memcpy(drow + clip.left * bpp, srow + sx * bpp, 3);
            else
                std::memcpy(drow + clip.left * bpp, srow + sx * bpp, bytes);
            continue;
        }
        // A stretched row that repeats the source row of the row above repeats that row.
        if (rowNow == previousSourceRow && bits >= 8) {
            std::memcpy(drow + clip.left * bpp, drow - pitch_ + clip.left * bpp,
                        static_cast<size_t>(clip.right - clip.left) * bpp);
            continue;
        }
        previousSourceRow = rowNow;
        // Whole-byte pixels take their source offsets from the table made once for the blit.
        if (bits >= 8) {
            // An empty clip has already returned, so an empty table can only mean it is not made
            // yet.
            if (columns.empty()) columns = sourceColumns(clip, d, s, bpp);
            uint8_t* to = drow + clip.left * bpp;
            const size_t n = columns.size();
            if (bpp == 4) {
                for (size_t i = 0; i < n; ++i) std::memcpy(to + i * 4, srow + columns[i], 4);
            } else if (bpp == 3) {
                for (size_t i = 0; i < n; ++i) std::memcpy(to + i * 3, srow + columns[i], 3);
            } else {
                for (size_t i = 0; i < n; ++i) std::memcpy(to + i * bpp, srow + columns[i], bpp);
            }
            continue;
        }
        // Column x takes s.left + floor((x - d.left) * sw / dw), stepped without a division per pixel.
        const int64_t first = static_cast<int64_t>(clip.left - d.left) * sw;
        LONG sx = s.left + static_cast<LONG>(first / dw);
        LONG acc = static_cast<LONG>(first % dw);
        const LONG whole = sw / dw, part = sw % dw;
        // Unstretched sub-byte rows come here too, because source and destination pixels may sit
        // at different bit positions in their bytes.
        for (LONG x = clip.left; x < clip.right; ++x) {
            setBits(drow, x, bits, getBits(srow, sx, bits));
            sx += whole;
            acc += part;
            if (acc >= dw) {
                acc -= dw;
                ++sx;
            }
        }
    }
    present(clip);
    return DD_OK;
}

HRESULT Surface::GetCaps(LPDDSCAPS caps) {
    if (!caps) return DDERR_INVALIDPARAMS;
    caps->dwCaps = caps_;
    return DD_OK;
}

HRESULT Surface::GetClipper(IDirectDrawClipper** clipper) {
    if (!clipper) return DDERR_INVALIDPARAMS;
    *clipper = clipper_;
    // The caller's pointer has been set to null by now. On success the caller gets a reference of
    // its own to release.
    if (!clipper_) return DDERR_NOCLIPPERATTACHED;
    clipper_->AddRef();
    return DD_OK;
}

HRESULT Surface::SetClipper(IDirectDrawClipper* clipper) {
    auto* c = static_cast<Clipper*>(clipper);
    // The new clipper is referenced before the old one is released, so setting the same clipper
    // again can't destroy it in between. Null detaches.
    if (c) c->AddRef();
    if (clipper_) clipper_->Release();
    clipper_ = c;
    return DD_OK;
}

HRESULT Surface::GetDC(HDC* dc) {
    if (!dc) return DDERR_INVALIDPARAMS;
    *dc = nullptr;
    if (lost_) return DDERR_SURFACELOST;
    if (dc_) return DDERR_DCALREADYCREATED;
    if (locked_) return DDERR_SURFACEBUSY;
    // Any waiting picture must be in the pixels before the caller draws over them.
    settle();
    dcView_ = view();
    if (!dcView_) return DDERR_CANTCREATEDC;
    dc_ = gdi::CreateSurfaceDC(dcView_.get());
    if (!dc_) {
        dcView_.reset();
        return DDERR_CANTCREATEDC;
    }
    // Holding the lock makes Blt and Lock answer DDERR_SURFACEBUSY until ReleaseDC. The whole
    // surface is noted as changed, since what is drawn through the context isn't tracked.
    locked_ = true;
    lockRect_ = bounds();
    *dc = dc_;
    return DD_OK;
}

HRESULT Surface::ReleaseDC(HDC dc) {
    if (!dc_ || dc != dc_) return DDERR_NODC;
    // The context was made over `dcView_`, so it goes first.
    gdi::DeleteDC(dc_);
    dc_ = nullptr;
    dcView_.reset();
    locked_ = false;
    // The clip is worked out now, not when the context was handed out, so a window moved meanwhile
    // is drawn at its present place.
    present(intersect(lockRect_, clipRect()));
    return DD_OK;
}

HRESULT Surface::GetPixelFormat(LPDDPIXELFORMAT format) {
    if (!format || format->dwSize != sizeof(DDPIXELFORMAT)) return DDERR_INVALIDPARAMS;
    *format = layout_.pixelFormat();
    return DD_OK;
}

// Overwrites the whole description and leaves `lpSurface` null; Lock and settle add the pointer
// and its flag themselves.
void Surface::fillDesc(DDSURFACEDESC& d) const {
    d = DDSURFACEDESC{};
    d.dwSize = sizeof(DDSURFACEDESC);
    d.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_PIXELFORMAT;
    d.dwWidth = width_;
    d.dwHeight = height_;
    d.lPitch = pitch_;
    d.ddpfPixelFormat = layout_.pixelFormat();
    d.ddsCaps.dwCaps = caps_;
}

HRESULT Surface::GetSurfaceDesc(LPDDSURFACEDESC desc) {
    if (!desc || desc->dwSize != sizeof(DDSURFACEDESC)) return DDERR_INVALIDPARAMS;
    fillDesc(*desc);
    return DD_OK;
}

// One lock at a time, even for rectangles that don't overlap. The caller must set `dwSize`
// beforehand.
HRESULT Surface::Lock(LPRECT rect, LPDDSURFACEDESC desc, DWORD flags, HANDLE) {
    if (!desc || desc->dwSize != sizeof(DDSURFACEDESC)) return DDERR_INVALIDPARAMS;
    if (lost_) return DDERR_SURFACELOST;
    if (!(flags & DDLOCK_WAIT) && consumeStillDrawing()) return DDERR_WASSTILLDRAWING;
    RECT r = rect ? *rect : bounds();
    if (!inside(r, bounds())) return DDERR_INVALIDRECT;
    if (locked_) return DDERR_SURFACEBUSY;
    settle();
    fillDesc(*desc);
    desc->dwFlags |= DDSD_LPSURFACE;
    // Only the pointer follows the rectangle; the width, height and pitch in the description
    // remain those of the whole surface, and adding the pitch leads to the next row.
    desc->lpSurface = at(r.left, r.top);
    locked_ = true;
    // A read-only lock notes an empty rectangle, so Unlock has nothing to present.
    lockRect_ = (flags & DDLOCK_READONLY) ? RECT{0, 0, 0, 0} : r;
    return DD_OK;
}

HRESULT Surface::Unlock(LPVOID) {
    // A lock taken by GetDC can be ended only by ReleaseDC. The pointer argument is ignored.
    if (!locked_ || dc_) return DDERR_NOTLOCKED;
    locked_ = false;
    present(intersect(lockRect_, clipRect()));
    return DD_OK;
}

// An off-screen surface keeps its format and pixels and is merely marked usable again.
HRESULT Surface::Restore() {
    if (!lost_) return DD_OK;
    if (primary()) {
        // The screen comes back in the display's current format, black.
        layout_ = Layout::ofDisplay(displayBitDepth());
        // The new depth changes the row size, so the pitch must be computed before the buffer is
        // resized: 5 pixels take 20 bytes at 32 bits but 16 at 24 bits.
        pitch_ = layout_.pitchFor(width_);
        data_.assign(static_cast<size_t>(pitch_) * height_, 0);
    }
    lost_ = false;
    return DD_OK;
}

}  // namespace platform::ddraw::detail
