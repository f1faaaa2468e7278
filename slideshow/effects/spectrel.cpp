// Spectrel binding: an absolute path in the engine's folder, and the slide-show interface mark, which
// tells this library's Spectrel from the media library's (whose ResizeMap takes frame records).
#include "slideshow/effects/spectrel.h"

#include <atomic>
#include <mutex>
#include <string>

#include "app/shell/util/paths.h"

using namespace platform::win32;

namespace slidora {

namespace {
std::atomic<CSpectrelDll*> g_spectrel{nullptr};
std::atomic<bool> g_attached{false};

std::u16string folderOf(const char16_t* path) {
    hubvane::PathParts parts(path);
    return std::u16string(parts.GetDrive()) + parts.GetFolder();
}
}  // namespace

CSpectrelDll::CSpectrelDll() = default;

CSpectrelDll::~CSpectrelDll() {
    if (hModule) FreeLibrary(hModule);
    hModule = nullptr;
    pResizeBuffer = nullptr;
    pResizeMap = nullptr;
    pChangeTwoBuffer = nullptr;
    pColorMixLineBuffer = nullptr;
}

bool CSpectrelDll::Load(HMODULE engineModule) {
    WCHAR self[260]{};
    if (!engineModule || !GetModuleFileNameW(engineModule, self, 260)) return false;
    const std::u16string folder = folderOf(self);
    // Only an absolute folder: a relative one would let the search path pick the library.
    if (folder.size() < 3 || folder[1] != u':') return false;
    const std::u16string path = folder + u"Spectrel.dll";
    if (path.size() >= 260) return false;
    hModule = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!hModule) return false;
    // The loader may fall back to its search folders: only the library beside the engine is taken.
    WCHAR loaded[260]{};
    if (!GetModuleFileNameW(hModule, loaded, 260) || folderOf(loaded) != folder) {
        FreeLibrary(hModule);
        hModule = nullptr;
        return false;
    }
    if (!(pResizeMap = reinterpret_cast<ResizeMapFn>(GetProcAddress(hModule, "ResizeMap")))) return false;
    if (!(pResizeBuffer = GetProcAddress(hModule, "ResizeBuffer"))) return false;
    if (!(pChangeTwoBuffer = GetProcAddress(hModule, "ChangeTwoBuffer"))) return false;
    if (!(pColorMixLineBuffer = GetProcAddress(hModule, "ColorMixLineBuffer"))) return false;
    // A same-named library of another interface (kind 0xABCDEF03 meaning something else) is not ours.
    return GetProcAddress(hModule, "SpectrelSlideshowAbi") != nullptr;
}

CSpectrelDll* SpectrelInstance() {
    // Bound at first use rather than at load: a library's load-time code runs before the program's
    // platform layer has started.
    static std::once_flag once;
    std::call_once(once, [] {
        if (!g_attached.exchange(true))
            AttachSpectrel(moduleFromAddress(reinterpret_cast<const void*>(&SpectrelInstance)));
    });
    return g_spectrel.load(std::memory_order_acquire);
}

void AttachSpectrel(HMODULE engineModule) {
    g_attached = true;
    auto* binding = new CSpectrelDll;
    if (!binding->Load(engineModule)) {
        delete binding;
        binding = nullptr;
    }
    delete g_spectrel.exchange(binding, std::memory_order_acq_rel);
}

void DetachSpectrel() {
    delete g_spectrel.exchange(nullptr, std::memory_order_acq_rel);
}

}  // namespace slidora
