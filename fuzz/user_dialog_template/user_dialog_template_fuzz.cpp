// Fuzz target: dialog templates from untrusted bytes, parsed, written back, and created as hidden dialogs.
// Before creation, positions and sizes are brought into +-640 dialog units and the font to 72 points:
// a window's backing picture is its full size, so a 32767-unit dialog asked for gigabytes (out of
// memory within a minute), and large pictures were most of an input's time.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/user/dialog.h"
#include "platform/user/user.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace platform::user;
    auto parsed = parseDialogTemplate(std::span<const uint8_t>(data, size));
    if (!parsed) return 0;
    // What the parser accepted must survive a round trip through the extended form.
    std::vector<uint8_t> bytes = serializeDialogTemplate(*parsed);
    auto again = parseDialogTemplate(bytes);
    if (!again || serializeDialogTemplate(*again) != bytes) __builtin_trap();
    if (parsed->items.size() > 64) return 0;
    // Created hidden and as a child-less popup: any class names, styles and sizes must be handled.
    parsed->style &= ~(WS_VISIBLE | WS_CHILD);
    const auto fit = [](short& x, short& y, short& cx, short& cy) {
        x = std::clamp<short>(x, -640, 640);
        y = std::clamp<short>(y, -640, 640);
        cx = std::clamp<short>(cx, -640, 640);
        cy = std::clamp<short>(cy, -640, 640);
    };
    fit(parsed->x, parsed->y, parsed->cx, parsed->cy);
    parsed->pointSize = std::min<WORD>(parsed->pointSize, 72);
    for (DialogItem& it : parsed->items) {
        it.style &= ~WS_VISIBLE;
        fit(it.x, it.y, it.cx, it.cy);
    }
    HWND dlg = createDialog(
        nullptr, *parsed, nullptr, [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
    if (dlg) DestroyWindow(dlg);
    return 0;
}
