// Fuzz target: dialog templates from untrusted bytes, parsed, written back, and created as hidden dialogs.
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
    for (DialogItem& it : parsed->items) it.style &= ~WS_VISIBLE;
    HWND dlg = createDialog(
        nullptr, *parsed, nullptr, [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
    if (dlg) DestroyWindow(dlg);
    return 0;
}
