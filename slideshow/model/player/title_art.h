// Title art: captions of customer-edition picture clips rendered by an outside title-template module
// ("ArtistTitle.te") into a 32-bit picture with alpha held by the outside picture library Rastix
// ("Rastix.dll"), and blended onto a clip's surface. Both modules are loaded only from the engine's own
// folder; while either is missing nothing is drawn.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ddraw/ddraw.h"
#include "platform/gdi/gdi.h"
#include "platform/win32/windef.h"
#include "slideshow/model/video_clip.h"

namespace SLIDESHOW {

// The record "LoadStringData" reads (the template module is built with this header: native pointers).
struct TitleRecord {
    DWORD dwSize;  // sizeof(TitleRecord)
    platform::gdi::LOGFONTW logFont;
    COLORREF crText;
    DWORD dwAlignType;
    const char16_t* pszStyle;
    POINT ptStart;
    SIZE szOriginal;          // the size the caption was designed for
    SIZE szPicture;           // the size of the picture it is drawn on
    DWORD nTextLength;        // UTF-16 code units
    const char16_t* pszText;  // the lines joined by carriage returns, terminated
};

// What RsxGetInfo fills: width, height, signed bits per pixel (negative: rows stored bottom-up), row
// length in bytes, then room the library may use.
struct RsxPictureInfo {
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
    int32_t rowBytes;
    int32_t reserved[12];
};

// The modules' entries (C calling convention, looked up by name at every call).
using LoadStringDataFn = int (*)(TitleRecord* record, void** picture, RECT* rect);
using RsxGetInfoFn = void (*)(void* picture, RsxPictureInfo* info);
using RsxLockDataFn = void (*)(void* picture, void** pixels);
using RsxUnlockDataFn = void (*)(void* picture);
using RsxFreeFn = void (*)(void* picture);

// Loads whichever module is not loaded yet from the engine module's folder (an absolute path; a module
// found anywhere else is refused); true when both are loaded. Every call counts as one binding.
bool BindTitleLibraries(HMODULE engine);
// Ends one binding; the modules are freed with the last. Always true.
bool UnbindTitleLibraries();
// Whether each module is loaded (for tests and tools).
bool TitleTemplateLoaded();
bool RastixLoaded();

// Draws the clip's caption: the record from the clip with the picture's size, the template's picture
// centred in the frame. False when the clip has no caption (alignment -1) or nothing was drawn.
bool RenderArtistTitle(CSLWTLVideoClipOne4Quorin* clip, const SIZE* pictureSize, const SIZE* frameSize,
                       platform::ddraw::IDirectDrawSurface* surface);
// The movie export's entry: the same with its arguments in its order.
bool RenderArtistTitleForSave(CSLWTLVideoClipOne4Quorin* clip, void* unused, const SIZE* frameSize,
                              const SIZE* pictureSize, platform::ddraw::IDirectDrawSurface* surface);
// Renders the record and blends the picture at the template's rectangle moved by the offset (the part
// inside the surface; 24- and 32-bit surfaces).
bool DrawTitleString(platform::ddraw::IDirectDrawSurface* surface, TitleRecord* record, const POINT* offset);

// The caption text: the lines joined by one carriage return between two lines.
std::u16string JoinCaptionLines(const char16_t* const* lines, int count);
std::u16string JoinCaptionLines(CSLWTLVideoClipOne4Quorin* clip);

}  // namespace SLIDESHOW
