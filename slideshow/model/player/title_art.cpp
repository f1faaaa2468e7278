// Title art: the two outside modules bound from the engine's folder, the caption record and the blend
// of the rendered caption onto a surface.
#include "slideshow/model/player/title_art.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "app/shell/util/paths.h"
#include "platform/win32/module.h"
#include "slideshow/effects/blend.h"
#include "slideshow/effects/surface_helpers.h"

using namespace platform::win32;
using platform::ddraw::DDLOCK_WAIT;
using platform::ddraw::DDSURFACEDESC;
using platform::ddraw::IDirectDrawSurface;

namespace SLIDESHOW {

namespace {

// Draws a clip's caption with two outside modules and blends the result onto a DirectDraw surface.
// BindTitleLibraries has to succeed first; RenderArtistTitle then turns the clip into a
// TitleRecord, and DrawTitleString has the template render it, clips the picture to the surface
// and blends it. The module handles and the binding count are shared by all callers under one
// mutex. That mutex is held through a whole drawing, so captions are drawn one at a time and no
// module can be unloaded in the middle.
std::mutex g_mutex;
HMODULE g_template = nullptr;
HMODULE g_rastix = nullptr;
// Raised even when loading fails, so each bind needs its own unbind whatever it returned.
int g_bindings = 0;

// loadBeside puts the module name straight after this text, so it has to keep the separator at its
// end.
std::u16string folderOf(const char16_t* path) {
    hubvane::PathParts parts(path);
    return std::u16string(parts.GetDrive()) + parts.GetFolder();
}

// The module of that name in the folder, or null: never one the loader found elsewhere.
HMODULE loadBeside(const std::u16string& folder, const char16_t* name) {
    const std::u16string path = folder + name;
    // Keeps the path within the 260 units of the buffer that the loaded name is read back into.
    if (path.size() >= 260) return nullptr;
    // With this flag the loader also looks for the module's own dependencies in the module's
    // folder instead of the program's.
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) return nullptr;
    WCHAR loaded[260]{};
    // The comparison is exact, including letter case. A refused module is freed at once to give
    // back the reference just taken.
    if (!GetModuleFileNameW(module, loaded, 260) || folderOf(loaded) != folder) {
        FreeLibrary(module);
        return nullptr;
    }
    return module;
}

template <class Fn>
Fn entry(HMODULE module, const char* name) {
    // A missing module and a missing entry both come out as null, so callers need a single test.
    return module != nullptr ? reinterpret_cast<Fn>(GetProcAddress(module, name)) : nullptr;
}

}  // namespace

bool BindTitleLibraries(HMODULE engine) {
    std::lock_guard guard(g_mutex);
    ++g_bindings;
    WCHAR self[260]{};
    if (engine != nullptr && GetModuleFileNameW(engine, self, 260)) {
        const std::u16string folder = folderOf(self);
        // Only an absolute folder: a relative one would let a search path pick the modules.
        if (folder.size() >= 3 && folder[1] == u':') {
            // Only a missing module is tried, so a later call can complete a half-finished load
            // without taking a second reference on the other one.
            if (g_template == nullptr) g_template = loadBeside(folder, u"ArtistTitle.te");
            if (g_rastix == nullptr) g_rastix = loadBeside(folder, u"Rastix.dll");
        }
    }
    return g_template != nullptr && g_rastix != nullptr;
}

bool UnbindTitleLibraries() {
    std::lock_guard guard(g_mutex);
    // Surplus calls leave the count at zero instead of making it negative, which would spoil the
    // next binding.
    if (g_bindings > 0) --g_bindings;
    if (g_bindings == 0) {
        if (g_template != nullptr) FreeLibrary(g_template);
        if (g_rastix != nullptr) FreeLibrary(g_rastix);
        g_template = nullptr;
        g_rastix = nullptr;
    }
    return true;
}

bool TitleTemplateLoaded() {
    std::lock_guard guard(g_mutex);
    return g_template != nullptr;
}

bool RastixLoaded() {
    std::lock_guard guard(g_mutex);
    return g_rastix != nullptr;
}

// A null line adds no text but keeps its separator, so later lines hold their row: "A", null, "B"
// gives A, two carriage returns, B.
std::u16string JoinCaptionLines(const char16_t* const* lines, int count) {
    std::u16string text;
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += u'\r';
        if (lines[i] != nullptr) text += lines[i];
    }
    return text;
}

std::u16string JoinCaptionLines(CSLWTLVideoClipOne4Quorin* clip) {
    std::vector<const char16_t*> lines;
    for (int i = 0; i < static_cast<int>(clip->GetLineCount()); ++i) lines.push_back(clip->GetLines(i));
    return JoinCaptionLines(lines.data(), static_cast<int>(lines.size()));
}

bool RenderArtistTitle(CSLWTLVideoClipOne4Quorin* clip, const SIZE* pictureSize, const SIZE* frameSize,
                       IDirectDrawSurface* surface) {
    if (clip == nullptr || pictureSize == nullptr || frameSize == nullptr) return false;
    if (clip->GetdwAlignType() == 0xFFFFFFFF) return false;
    TitleRecord record{};
    record.dwSize = sizeof record;
    record.logFont = clip->GetLogFont();
    record.crText = clip->GetFontColor();
    record.dwAlignType = clip->GetdwAlignType();
    record.pszStyle = clip->GetszStyle();
    record.ptStart = clip->GetptStart();
    record.szOriginal = clip->GetOriginalSize();
    record.szPicture = *pictureSize;
    // Declared outside the try block because the record only points into this string, which has to
    // live until DrawTitleString returns.
    std::u16string text;
    try {
        text = JoinCaptionLines(clip);
    } catch (const std::bad_alloc&) {
        return false;
    }
    record.nTextLength = static_cast<DWORD>(text.size());
    record.pszText = text.c_str();
    // Half the difference on each axis: a 600x400 picture in an 800x600 frame moves by (100, 100).
    // A picture larger than the frame gives a negative offset, which the clipping in
    // DrawTitleString handles.
    const POINT offset{(frameSize->cx - pictureSize->cx) / 2, (frameSize->cy - pictureSize->cy) / 2};
    DrawTitleString(surface, &record, &offset);
    return true;
}

bool RenderArtistTitleForSave(CSLWTLVideoClipOne4Quorin* clip, void*, const SIZE* frameSize,
                              const SIZE* pictureSize, IDirectDrawSurface* surface) {
    // The two sizes change places here. Both have the same type, so the compiler would not notice
    // a mix-up.
    return RenderArtistTitle(clip, pictureSize, frameSize, surface);
}

bool DrawTitleString(IDirectDrawSurface* surface, TitleRecord* record, const POINT* offset) {
    if (surface == nullptr || record == nullptr) return false;
    // The modules stay loaded while a binding holds them; the lock keeps the last one from going now.
    std::lock_guard guard(g_mutex);
    auto loadStringData = entry<LoadStringDataFn>(g_template, "LoadStringData");
    auto getInfo = entry<RsxGetInfoFn>(g_rastix, "RsxGetInfo");
    auto lockData = entry<RsxLockDataFn>(g_rastix, "RsxLockData");
    auto unlockData = entry<RsxUnlockDataFn>(g_rastix, "RsxUnlockData");
    auto freePicture = entry<RsxFreeFn>(g_rastix, "RsxFree");
    // Checked before anything is locked or rendered, so this exit has nothing to undo.
    if (!loadStringData || !getInfo || !lockData || !unlockData || !freePicture) return false;

    DDSURFACEDESC whole{};
    if (!slidora::LockSurface(surface, &whole)) return false;
    void* picture = nullptr;
    RECT rect{0, 0, 0, 0};
    const int rendered = loadStringData(record, &picture, &rect);
    // Ends the lock on the whole surface before the visible part is locked further down.
    slidora::UnlockSurface(surface);
    if (rendered == 0) {
        // The template may hand back a picture even when it reports failure, and that picture is
        // still ours to free.
        if (picture != nullptr) freePicture(picture);
        return false;
    }
    if (offset != nullptr) {
        rect.left += offset->x, rect.right += offset->x;
        rect.top += offset->y, rect.bottom += offset->y;
    }
    // Only the part of the rectangle inside the surface is locked and blended.
    DWORD width = 0, height = 0, depth = 0;
    slidora::GetSurfaceInfo(surface, &width, &height, &depth);
    // On a surface 100 wide, a rectangle from -20 to 180 is cut to 0 to 100; dx below is then 20,
    // the overlay columns to skip.
    RECT inside{std::max<LONG>(rect.left, 0), std::max<LONG>(rect.top, 0),
                std::min<LONG>(rect.right, static_cast<LONG>(width)),
                std::min<LONG>(rect.bottom, static_cast<LONG>(height))};
    DDSURFACEDESC part{};
    part.dwSize = sizeof part;
    if (inside.right <= inside.left || inside.bottom <= inside.top ||
        surface->Lock(&inside, &part, DDLOCK_WAIT, nullptr) != platform::ddraw::DD_OK) {
        freePicture(picture);
        return false;
    }
    // Zeroed first, so a call that fills nothing leaves a width of 0 and the size test below
    // fails.
    RsxPictureInfo info{};
    getInfo(picture, &info);
    void* pixels = nullptr;
    lockData(picture, &pixels);
    const int dx = inside.left - rect.left, dy = inside.top - rect.top;
    // Guards the pointer arithmetic: the skipped part must lie inside the picture and a row must
    // hold all its 4-byte pixels. The product is taken in 64 bits so that a huge width cannot
    // overflow.
    if (pixels != nullptr && info.width > dx && info.height > dy && info.rowBytes > 0 &&
        (info.bitsPerPixel == 32 || info.bitsPerPixel == -32) &&
        static_cast<int64_t>(info.width) * 4 <= info.rowBytes) {
        // The overlay from (dx, dy) of its top-down picture: a bottom-up one keeps its first byte and
        // drops its top rows from the count.
        const auto* base = static_cast<const uint8_t*>(pixels);
        // With 50 rows and dy = 10, a top-down picture starts 10 rows further on. A bottom-up one
        // has those rows at its end, so passing a height of 40 is enough to leave them out.
        const uint8_t* overlay = info.bitsPerPixel < 0
                                     ? base + static_cast<size_t>(dx) * 4
                                     : base + static_cast<size_t>(dy) * info.rowBytes + dx * 4;
        auto* target = static_cast<uint8_t*>(part.lpSurface);
        const int w = inside.right - inside.left, h = inside.bottom - inside.top;
        // The target is passed as both source and destination, so the blend happens in place.
        slidora::MaskedBlendBuffers(target, w, h, part.lPitch, static_cast<int>(depth), target, w, h,
                                    part.lPitch, static_cast<int>(depth), overlay, info.width - dx,
                                    info.height - dy, info.rowBytes, info.bitsPerPixel);
    }
    surface->Unlock(nullptr);
    // The pixel data is unlocked before the picture that owns it is freed.
    unlockData(picture);
    freePicture(picture);
    return true;
}

}  // namespace SLIDESHOW
