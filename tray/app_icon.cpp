// The application icon (group 128): a small camera, drawn here.
#include <array>
#include <cstdint>
#include <mutex>

#include "platform/user/messages.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"
#include "tray/resources.h"

namespace tray {

namespace {

// Computes a 32 by 32 camera picture pixel by pixel, registers it once per process as the
// application icon and returns a handle loaded under the same instance and id. The address of a
// local constant serves as the instance handle, so registering and loading must both take it from
// Instance().
constexpr int kSize = 32;
const char gInstanceTag = 0;

HINSTANCE Instance() {
    return reinterpret_cast<HINSTANCE>(const_cast<char*>(&gInstanceTag));
}

// 0xAARRGGBB of pixel (x, y); alpha 0 outside the camera.
uint32_t CameraPixel(int x, int y) {
    // Doubled coordinates keep pixel centres whole: pixel (15, 16) gives dx -1, dy -2 and r2 5,
    // inside the highlight. Radii double too, so 10 means 5 pixels.
    const int dx = 2 * x + 1 - 32, dy = 2 * y + 1 - 35;  // lens centre (16, 17.5), in half pixels
    const int r2 = dx * dx + dy * dy;
    const bool body =
        x >= 3 && x <= 28 && y >= 10 && y <= 26 && !((x == 3 || x == 28) && (y == 10 || y == 26));
    const bool finder = x >= 7 && x <= 13 && y >= 7 && y <= 9;
    // The first match wins, so the lens covers the body and the light.
    if (r2 <= 10 * 10) return r2 <= 4 * 4 && dx < 0 && dy < 0 ? 0xFFE8F0FF : 0xFF3070C0;  // glass, highlight
    if (r2 <= 14 * 14) return 0xFF181818;                                                 // lens ring
    if (x >= 23 && x <= 25 && y >= 12 && y <= 13) return 0xFFE03030;                      // light
    if (body) return y == 10 || y == 26 || x == 3 || x == 28 ? 0xFF202428 : 0xFF505860;
    if (finder) return 0xFF303438;
    return 0;
}

}  // namespace

HICON LoadApplicationIcon() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::array<uint32_t, kSize * kSize> px{};
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) px[static_cast<size_t>(y) * kSize + x] = CameraPixel(x, y);
        platform::user::registerIcon(Instance(), IDR_MAINFRAME, kSize, kSize, px.data());
    });
    return platform::user::LoadIconW(Instance(), MAKEINTRESOURCEW(IDR_MAINFRAME));
}

}  // namespace tray
