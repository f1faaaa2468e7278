// CSpectrelDll: Spectrel is loaded by absolute path from the library's folder, never searched for.
#include "medialib/resizer_binding.h"

#include <string>

#include "medialib/path_helpers.h"
#include "platform/win32/module.h"

using namespace platform::win32;

namespace medialib {

CSpectrelDll::CSpectrelDll() = default;

CSpectrelDll::~CSpectrelDll() {
    if (module) FreeLibrary(module);
    module = nullptr;
    pResizeBuffer = nullptr;
    pResizeMap = nullptr;
    pChangeTwoBuffer = nullptr;
    pColorMixLineBuffer = nullptr;
}

int CSpectrelDll::Load(HMODULE moduleInstance) {
    WCHAR self[260]{};
    if (!GetModuleFileNameW(moduleInstance, self, 260)) return 0;
    WCHAR drive[260]{}, folder[260]{};
    if (!SplitPath(self, drive, folder, nullptr, nullptr)) return 0;
    // Only an absolute folder: a relative one would let the search path pick the library.
    if (!drive[0]) return 0;
    std::u16string path = std::u16string(drive) + folder + u"Spectrel.dll";
    if (path.size() >= 260) return 0;
    module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) return 0;
    // The loader falls back to its search folders for a name it cannot find at the path: only the
    // library that sits beside us is taken.
    WCHAR loaded[260]{}, loadedDrive[260]{}, loadedFolder[260]{};
    if (!GetModuleFileNameW(module, loaded, 260) ||
        !SplitPath(loaded, loadedDrive, loadedFolder, nullptr, nullptr) ||
        std::u16string(loadedDrive) + loadedFolder != std::u16string(drive) + folder) {
        FreeLibrary(module);
        module = nullptr;
        return 0;
    }
    if (!(pResizeMap = reinterpret_cast<ResizeMapFn>(GetProcAddress(module, "ResizeMap")))) return 0;
    if (!(pResizeBuffer = reinterpret_cast<ResizeBufferFn>(GetProcAddress(module, "ResizeBuffer")))) return 0;
    if (!(pChangeTwoBuffer = reinterpret_cast<ChangeTwoBufferFn>(GetProcAddress(module, "ChangeTwoBuffer"))))
        return 0;
    if (!(pColorMixLineBuffer =
              reinterpret_cast<ColorMixLineBufferFn>(GetProcAddress(module, "ColorMixLineBuffer"))))
        return 0;
    return 1;
}

}  // namespace medialib
