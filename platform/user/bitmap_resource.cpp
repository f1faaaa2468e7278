// Bitmaps from a module's resources.
#include <span>

#include "platform/gdi/dib.h"
#include "platform/user/paint.h"
#include "platform/win32/resource.h"

namespace platform::user {

// Finds the module's RT_BITMAP resource by name and builds a bitmap from its bytes, a packed DIB,
// read in place; a null argument, a missing resource or one without data gives null.
HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name) {
    if (!instance || !name) return nullptr;
    HRSRC found = win32::FindResourceW(instance, name, win32::RT_BITMAP);
    if (!found) return nullptr;
    const auto* bytes =
        static_cast<const uint8_t*>(win32::LockResource(win32::LoadResource(instance, found)));
    DWORD size = win32::SizeofResource(instance, found);
    if (!bytes || size == 0) return nullptr;
    return gdi::CreateBitmapFromPackedDib(std::span<const uint8_t>(bytes, size));
}

}  // namespace platform::user
