// Cross-hatch, pixelate and spots: plans drawn from the thread's rand() in the order the steps replay them.
#include "slideshow/effects/cells/cell_transitions.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/win32/strings.h"
#include "slideshow/effects/effect_random.h"
#include "slideshow/effects/filters/pixel_frames.h"
#include "slideshow/effects/surface_helpers.h"

using platform::win32::MulDiv;

namespace slidora {

namespace {

struct Frame {
    LONG w = 0, h = 0;
};

// The first picture's size, false when a picture is missing or the frame is empty.
bool frameOf(IDirectDrawSurface* first, IDirectDrawSurface* second, IDirectDrawSurface** output, Frame* f) {
    // *output must already hold a surface; the transitions draw into it and do not create one.
    if (!first || !second || !output || !*output) return false;
    DWORD w = 0, h = 0;
    GetSurfaceInfo(first, &w, &h, nullptr);
    if (w == 0 || h == 0 || w > INT16_MAX || h > INT16_MAX) return false;  // W + H fits a 16-bit entry
    f->w = static_cast<LONG>(w);
    f->h = static_cast<LONG>(h);
    return true;
}

// Source and target use the same rectangle, so a picture is revealed in place and does not move.
void copyRect(IDirectDrawSurface* output, IDirectDrawSurface* from, RECT r) {
    BltSurface(output, r, from, r);
}

// Scales elapsed / total to 0..scale; 500 of 1000 with scale 1120 gives 560. Both times are capped
// because MulDiv takes ints. Callers handle elapsed >= total first, which also keeps a zero total
// out of the division.
int progress(DWORD elapsed, int scale, DWORD total) {
    const int e = static_cast<int>(std::min<DWORD>(elapsed, INT32_MAX));
    return MulDiv(e, scale, static_cast<int>(std::min<DWORD>(total, INT32_MAX)));
}

}  // namespace

// Cross-hatch.

void CTransitionCrossHatch::BuildLineOrder(int width, int height) {
    // One number names a line: 0 to height - 1 are rows, and the rest are columns offset by
    // height. At 640 by 480, 479 is the last row and 480 is column 0. The draws are independent,
    // so lines can repeat and others can be missing; the final full copy of second fills those in.
    const int n = width + height;
    order_.resize(static_cast<size_t>(n));
    for (uint16_t& entry : order_) entry = static_cast<uint16_t>(rand() % n);
}

// Each step repaints first and replays a longer prefix of the same stored order, so a step depends
// on elapsed and not on which steps were drawn before it.
bool CTransitionCrossHatch::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first,
                                   IDirectDrawSurface* second, IDirectDrawSurface** output, DWORD elapsed) {
    Frame f;
    if (!frameOf(first, second, output, &f)) return false;
    const RECT all{0, 0, f.w, f.h};
    if (elapsed >= desc.dwTotal) {
        FreeOrder();
        copyRect(*output, second, all);
        return true;
    }
    const int n = f.w + f.h;
    const int count = std::clamp(progress(elapsed, std::max(n, 2), desc.dwTotal), 0, n);
    // The order is drawn once and kept; a new one at each step would make lines already revealed
    // jump about.
    if (order_.empty()) BuildLineOrder(f.w, f.h);
    copyRect(*output, first, all);
    std::vector<bool> drawn(order_.size());
    std::vector<LONG> columns;
    for (int i = 0; i < count && i < static_cast<int>(order_.size()); ++i) {
        const LONG k = order_[static_cast<size_t>(i)];
        // Skips repeats, and also lines outside this frame should the order have been built for a
        // larger one. The marks are sized by the order itself, so k is a valid index into them.
        if (k >= n || drawn[static_cast<size_t>(k)]) continue;
        drawn[static_cast<size_t>(k)] = true;
        // Rows are blitted at once and columns are saved for later. Both come from second, so the
        // crossings look the same in either order.
        if (k < f.h)
            copyRect(*output, second, RECT{0, k, f.w, k + 1});
        else
            columns.push_back(k - f.h);
    }
    // The columns, all of second's pixels, along the rows when the pictures allow (a column walk defeats
    // the cache); else one blit a column.
    if (*output != second) {
        const LockedPictures p({second, *output});
        if (p.ok()) {
            const int bpp = p.bytesPerPixel();
            for (int y = 0; y < p.height(); ++y) {
                const uint8_t* from = p.row(0, y);
                uint8_t* to = p.row(1, y);
                for (LONG c : columns) std::memcpy(to + c * bpp, from + c * bpp, static_cast<size_t>(bpp));
            }
            return true;
        }
    }
    // Reached when output is second itself or when the two pictures could not be locked together.
    for (LONG c : columns) copyRect(*output, second, RECT{c, 0, c + 1, f.h});
    return true;
}

// Pixelate.

int PixelateCellSize(int width, int height) {
    // Halves the longer side until it is at most 160, five times at most, and doubles the cell for
    // each halving past the second. A side of 640 takes two halvings and gives 8; 1920 takes four
    // and gives 32. Results run from 8 to 64.
    int m = std::max(width, height), halvings = 0;
    while (m > 160 && halvings < 5) {
        m >>= 1;
        ++halvings;
    }
    return 1 << std::max(1 + halvings, 3);
}

// Builds a random permutation of the cells: each number from n - 1 down to 0 goes into a randomly
// chosen slot that is still empty. Render repeats the cell, column and row arithmetic, so the two
// must stay in step.
void CTransitionPixelate::BuildCellOrder(int width, int height) {
    const int cell = PixelateCellSize(width, height);
    const int cols = (width + cell - 1) / cell, rows = (height + cell - 1) / cell;
    const int n = static_cast<uint16_t>(cols * rows);
    // At least four entries exist because Render reads up to 2 * 2 of them for tiny frames; the
    // spare ones name cell 0.
    order_.assign(static_cast<size_t>(std::max(n, 4)), 0);
    // Empty-slot counts in a Fenwick tree, so that the (r + 1)-th empty slot is found in log n steps.
    std::vector<int> tree(static_cast<size_t>(n) + 1, 0);
    // Builds the tree in one pass: each node starts with its own empty slot, then adds its
    // finished total to its parent, so tree[4] ends up as 4.
    for (int i = 1; i <= n; ++i) {
        tree[static_cast<size_t>(i)] += 1;
        const int up = i + (i & -i);
        if (up <= n) tree[static_cast<size_t>(up)] += tree[static_cast<size_t>(i)];
    }
    // The largest power of two not above n, where the descent below starts.
    int top = 1;
    while (top * 2 <= n) top *= 2;
    for (int v = n - 1; v >= 0; --v) {
        // v + 1 slots are empty at this point, so wanted lies in 1..v + 1. The descent skips whole
        // ranges holding too few empty slots. With n = 4, v = 3 and a draw of 2, wanted is 3: step
        // 4 is refused, step 2 is taken leaving 1, step 1 is refused, and cell 3 lands in index 2.
        int wanted = rand() % (v + 1) + 1, at = 0;
        for (int step = top; step > 0; step >>= 1)
            if (at + step <= n && tree[static_cast<size_t>(at + step)] < wanted) {
                at += step;
                wanted -= tree[static_cast<size_t>(at)];
            }
        order_[static_cast<size_t>(at)] = static_cast<uint16_t>(v);  // slot at + 1, counted from 1
        // Takes the filled slot out of each range that counts it, so it cannot be chosen again.
        for (int i = at + 1; i <= n; i += i & -i) tree[static_cast<size_t>(i)] -= 1;
    }
}

bool CTransitionPixelate::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first,
                                 IDirectDrawSurface* second, IDirectDrawSurface** output, DWORD elapsed) {
    Frame f;
    if (!frameOf(first, second, output, &f)) return false;
    const RECT all{0, 0, f.w, f.h};
    // The order is built even when the first step is already the last, so the random draws are
    // used up in that case too.
    if (order_.empty()) BuildCellOrder(f.w, f.h);
    // Cell edges past the frame are clipped and the last step shows all of second (see the docs).
    if (elapsed >= desc.dwTotal) {
        copyRect(*output, second, all);
        return true;
    }
    const LONG cell = PixelateCellSize(f.w, f.h);
    const int cols = (f.w + cell - 1) / cell, rows = (f.h + cell - 1) / cell;
    const int n = static_cast<uint16_t>(cols * rows);
    // Cells appear in pairs, so progress runs over half their number. For 4800 cells half is 2400,
    // and midway m = 1200 shows 2400 cells. An odd cell left over appears with the final copy.
    const int half = n >= 6 ? n / 2 : 2;
    const int m = std::clamp(progress(elapsed, half, desc.dwTotal), 0, half);
    copyRect(*output, first, all);
    for (uint16_t i = 0; i < static_cast<uint16_t>(2 * m) && i < order_.size(); ++i) {
        const LONG v = order_[i];
        // Cells are numbered along the rows: with 80 columns of size 8, cell 81 is column 1, row
        // 1, and starts at (8, 8).
        const LONG left = (v % cols) * cell, top = (v / cols) * cell;
        copyRect(*output, second, RECT{left, top, std::min(left + cell, f.w), std::min(top + cell, f.h)});
    }
    return true;
}

// Spots.

void CTransitionSpots::FreeSpotPlan() {
    // Render takes an empty x_ as "no plan", so clearing it makes the next step build a new one.
    // BuildSpotPlan also relies on full_ returning to 0.
    m_nK = 0;
    full_ = 0;
    x_.clear();
    y_.clear();
    size_.clear();
    recorded_.clear();
    root_.clear();
}

// Gives the spot that a draw of k affects: k itself while it can still grow, otherwise the next
// one after it, wrapping round, that is not full.
int32_t CTransitionSpots::landing(int32_t k) const {
    const int32_t n = static_cast<int32_t>(size_.size());
    if (size_[static_cast<size_t>(k)] < kGrid) return k;
    // With every spot full the walk ends on the one before k.
    if (full_ == n) return (k + n - 1) % n;
    int32_t at = k;
    for (int32_t j = 1; j < n; ++j) {
        at = (k + j) % n;
        if (size_[static_cast<size_t>(at)] < kGrid) break;
    }
    return at;
}

// Places one spot in each kGrid by kGrid cell and grows them at random until all are full,
// recording each draw. recorded_ holds two offsets per spot, then pairs of drawn spot and growth;
// Render depends on that layout.
void CTransitionSpots::BuildSpotPlan(int width, int height) {
    FreeSpotPlan();
    const int cols = (width + kGrid - 1) / kGrid, rows = (height + kGrid - 1) / kGrid;
    const int32_t n = cols * rows;
    // Rounded square roots of 0 to kGrid squared, so that drawing needs no floating point.
    // root_[2] is 1 and root_[3] is 2.
    root_.resize(kGrid * kGrid + 1);
    for (size_t v = 0; v < root_.size(); ++v)
        root_[v] = static_cast<int32_t>(std::sqrt(static_cast<double>(v)) + 0.5);
    x_.resize(static_cast<size_t>(n));
    y_.resize(static_cast<size_t>(n));
    size_.assign(static_cast<size_t>(n), 0);
    recorded_.reserve(static_cast<size_t>(n) * 20);
    for (int32_t i = 0; i < n; ++i) {
        const int32_t dx = rand() % kGrid;
        recorded_.push_back(dx);
        // The centre lies at a random place within its own cell; cells at the right and bottom may
        // stick out of the frame, hence the limit to the last pixel.
        x_[static_cast<size_t>(i)] = std::min(kGrid * (i % cols) + dx, width - 1);
        const int32_t dy = rand() % kGrid;
        recorded_.push_back(dy);
        y_[static_cast<size_t>(i)] = std::min(kGrid * (i / cols) + dy, height - 1);
    }
    // While full_ is below n, landing returns a spot that can still grow, so each round adds 1 to
    // 3 to it and the loop ends.
    while (full_ < n) {
        const int32_t drawn = rand() % n;
        recorded_.push_back(drawn);
        const int32_t k = landing(drawn);
        const int32_t r = rand() % 3;
        recorded_.push_back(r);
        int32_t& s = size_[static_cast<size_t>(k)];
        s += r + 1;
        if (s >= kGrid) {
            // The cap keeps size within the range of root_, and a spot is counted as full once
            // because landing passes over it afterwards.
            s = kGrid;
            ++full_;
        }
    }
    // An eighth of the spots, at least 2; Render multiplies it by 8 again, so spots appear in
    // groups of eight.
    m_nK = std::max(n / 8, 2);
}

bool CTransitionSpots::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                              IDirectDrawSurface** output, DWORD elapsed) {
    Frame f;
    if (!frameOf(first, second, output, &f)) return false;
    const RECT all{0, 0, f.w, f.h};
    if (elapsed >= desc.dwTotal) {
        FreeSpotPlan();
        copyRect(*output, second, all);
        return true;
    }
    if (x_.empty()) BuildSpotPlan(f.w, f.h);
    // Dividing before multiplying by 8 makes the steps of eight: with m_nK = 150, halfway gives 8
    // * 75 = 600. The product is formed in 64 bits so that a long elapsed time cannot overflow it.
    const uint64_t events = 8 * (uint64_t{static_cast<uint32_t>(m_nK)} * elapsed / desc.dwTotal);
    copyRect(*output, first, all);
    const size_t n = x_.size();
    uint64_t count = 0;
    // The plan leaves every spot full, so each replayed event draws a full spot.
    for (size_t next = 2 * n; count < events && next + 1 < recorded_.size(); next += 2) {
        const int32_t k = landing(recorded_[next]);
        int32_t size = size_[static_cast<size_t>(k)] + recorded_[next + 1] + 1;
        if (size >= kGrid) {
            size = kGrid;
            ++count;
        }
        size_[static_cast<size_t>(k)] = size;
        const LONG cx = x_[static_cast<size_t>(k)], cy = y_[static_cast<size_t>(k)];
        // Draws the spot as one-pixel-high strips, skipping rows outside the frame.
        for (LONG dy = 1 - size; dy <= size - 1; ++dy) {
            const LONG row = cy + dy;
            if (row < 0 || row >= f.h) continue;
            // Half the circle's width at this row: with size 10 and dy 6 it is root_[64] = 8. The
            // index stays between 1 and kGrid squared because dy is smaller than size.
            const LONG hw = root_[static_cast<size_t>(size * size - dy * dy)];
            // Capping x0 at the frame's width keeps the strip's width from going negative.
            const LONG x0 = std::min(std::max<LONG>(0, cx - hw), f.w);
            const LONG width = std::min<LONG>(2 * hw, f.w - x0);
            copyRect(*output, second, RECT{x0, row, x0 + width, row + 1});
        }
    }
    return true;
}

}  // namespace slidora
