// Two 32 x 32 monochrome hands: black outline, white inside, transparent around.
#include "capture/hand_cursors.h"

#include <cstdint>
#include <vector>

#include "capture/preview_window.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"
#include "platform/win32/module.h"

namespace capture {

using namespace platform;

namespace {

// Draws the open and grabbing hands as ARGB pixels, registers them as cursor resources of this
// module and loads them back as cursor handles. Both steps find the module through selfModule, so
// they refer to the same owner. RegisterHandCursors must run before the first HandCursor call,
// because that call loads both cursors and keeps the results, null included, for the life of the
// process.
constexpr int kSize = 32;

HMODULE selfModule() {
    HMODULE m = win32::GetModuleHandleW(u"PixCapture.so");
    return m ? m : win32::moduleFromAddress(reinterpret_cast<const void*>(&RegisterHandCursors));
}

// The hand's shape: a palm, four fingers (long when open, bent when grabbing) and a thumb.
std::vector<uint32_t> drawHand(bool grabbing) {
    std::vector<bool> in(kSize * kSize, false);
    auto fill = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) in[y * kSize + x] = true;
    };
    fill(9, 14, 22, 26);  // palm
    // Fingers are three pixels wide with a one-pixel gap: columns 9-11, 13-15, 17-19 and 21-23.
    // They start at row 4 when open and row 11 when grabbing, and run into the palm's top row.
    for (int f = 0; f < 4; ++f) fill(9 + 4 * f, grabbing ? 11 : 4, 11 + 4 * f, 14);
    // Five overlapping 3 x 3 squares step diagonally from (4, 15) to (10, 21), joining the thumb
    // to the palm.
    for (int t = 0; t < 5; ++t) fill(4 + t, 15 + t, 6 + t, 17 + t);  // thumb
    std::vector<uint32_t> argb(kSize * kSize, 0);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            if (!in[y * kSize + x]) continue;
            // The border tests come first so that short-circuiting keeps the neighbour lookups
            // inside the array.
            bool edge = x == 0 || y == 0 || x == kSize - 1 || y == kSize - 1 || !in[y * kSize + x - 1] ||
                        !in[y * kSize + x + 1] || !in[(y - 1) * kSize + x] || !in[(y + 1) * kSize + x];
            argb[y * kSize + x] = edge ? 0xFF000000u : 0xFFFFFFFFu;
        }
    return argb;
}

}  // namespace

void RegisterHandCursors() {
    static const bool done = [] {
        HINSTANCE self = reinterpret_cast<HINSTANCE>(selfModule());
        if (!self) return false;
        user::registerIcon(self, kOpenHandCursor, kSize, kSize, drawHand(false).data());
        user::registerIcon(self, kGrabbingHandCursor, kSize, kSize, drawHand(true).data());
        return true;
    }();
    (void)done;
}

HCURSOR HandCursor(WORD id) {
    auto load = [](WORD which) {
        HMODULE self = selfModule();
        return self ? user::LoadCursorW(reinterpret_cast<HINSTANCE>(self), MAKEINTRESOURCEW(which)) : nullptr;
    };
    static const HCURSOR open = load(kOpenHandCursor), grabbing = load(kGrabbingHandCursor);
    return id == kOpenHandCursor ? open : id == kGrabbingHandCursor ? grabbing : nullptr;
}

}  // namespace capture
