// Picture files and packed DIBs in global memory: open, save, new, duplicate, convert, crop, resample,
// thumbnails and layered pictures. Every picture returned is a new movable global block (GHND) holding
// a packed DIB (40-byte header, palette, bottom-up rows) that the caller frees with GlobalFree; inputs
// are never freed or changed. Paths are Windows paths (the drive map of platform/win32).
#pragma once

#include "platform/win32/windef.h"

namespace platform::qwikit {

// File kinds of QkSaveFile; QK_FILE_AUTO chooses by the path's extension (.jpg/.jpeg, .png, else BMP).
constexpr int QK_FILE_AUTO = 0;
constexpr int QK_FILE_BMP = 2;
constexpr int QK_FILE_PNG = 3;
constexpr int QK_FILE_JPEG = 4;

// Type codes of QkDibGetType.
constexpr int QK_DIB_INVALID = 0;
constexpr int QK_DIB_8BIT = 1;  // 8-bit with a colour palette
constexpr int QK_DIB_24BIT = 2;
constexpr int QK_DIB_GRAY8 = 3;  // 8-bit whose 256 palette entries are the grey ramp
constexpr int QK_DIB_4BIT = 4;
constexpr int QK_DIB_1BIT = 5;
constexpr int QK_DIB_16BIT = 6;  // 5-5-5 (or 5-6-5 with bit fields)
constexpr int QK_DIB_32BIT = 8;

// Options of QkOpenFile, ten 32-bit words; a null record means all 0.
struct QkOpenOptions {
    DWORD dwReserved1;
    DWORD bTrueColor;  // 1: palette, grey and 16-bit pictures come back 24-bit
    DWORD dwReserved3[6];
    DWORD dwDctMethod;  // JPEG inverse DCT: 0 exact integer, 1 fast integer, 2 floating point
    DWORD dwReserved10;
};
static_assert(sizeof(QkOpenOptions) == 40);

// A layered picture (QkOpenFileAsImage, QkLoadPsdFileAsImage): a global block holding this record
// followed by nLayers QkLayerInfo records. Lock it to read the layers. QkImageDelete frees every layer
// handle still non-null in it and then the block: a caller that frees or keeps a layer's handle itself
// sets that field to 0 first.
struct QkLayerInfo {
    HGLOBAL hImage;  // 24-bit colour
    HGLOBAL hMask;   // 8-bit grey, 255 opaque; null when the layer is wholly opaque
    HGLOBAL hExtra;  // reserved, always null
    LONG x, y;       // top-left corner on the canvas
    LONG width, height;
    CHAR szName[256];  // UTF-8, terminated
};
struct QkImageInfo {
    DWORD dwSize;  // sizeof(QkImageInfo)
    LONG width, height;
    LONG nLayers;
};
inline QkLayerInfo* QkImageLayer(QkImageInfo* image, int index) {
    return reinterpret_cast<QkLayerInfo*>(image + 1) + index;
}

// The picture in a BMP, JPEG, PNG, GIF, TIFF or PSD file (told apart by content); null when it cannot be
// read. Palette files keep their depth, grey files are 8-bit grey, others 24-bit (see QkOpenOptions).
HGLOBAL QkOpenFile(LPCWSTR path, DWORD reserved, const QkOpenOptions* options);
// The file as a layered picture: a PSD file's layers, any other file as one 24-bit layer whose mask is
// its transparency (PNG, GIF, TIFF, 32-bit BMP alpha), if any. The options' DCT method applies.
HGLOBAL QkOpenFileAsImage(LPCWSTR path, DWORD reserved, const QkOpenOptions* options);
// The layers of a PSD file (8-bit RGB or RGBA, raw or run-length); null for any other file.
HGLOBAL QkLoadPsdFileAsImage(LPCWSTR path);
// Frees a layered picture and the layer handles it still holds. FALSE for a null or foreign block.
BOOL QkImageDelete(HGLOBAL image);
// A picture file fitted into maxWidth x maxHeight (aspect kept, never enlarged; JPEG files are decoded
// at a reduced DCT scale first). 0 for both gives the picture at its own size.
HGLOBAL QkLoadBmpFileThumbnail(LPCWSTR path, int maxWidth, int maxHeight);
// QkOpenFile for a picture that will be shown in a box: JPEG files are decoded at the smallest DCT scale
// that still covers boxWidth x boxHeight, other files whole. The size the picture has in the file goes
// to fileWidth and fileHeight (either may be null).
HGLOBAL QkOpenFileForBox(LPCWSTR path, DWORD reserved, const QkOpenOptions* options, int boxWidth,
                         int boxHeight, int* fileWidth, int* fileHeight);
// The size of the picture in a JPEG file from its header alone (the picture is not decoded); FALSE for
// other files and for files that cannot be read.
BOOL QkGetJpegFileSize(LPCWSTR path, int* width, int* height);

// Writes the picture; JPEG quality 1..100 (0: 90). The file is written whole or left as it was.
BOOL QkSaveFile(HGLOBAL dib, LPCWSTR path, int kind, int quality);
// As QkSaveFile, for a file that can be made again (a cache, a thumbnail, a frame taken from a clip):
// still written whole or not at all, but not flushed to the disk before it returns, and PNG rows are
// left unfiltered (faster, larger).
BOOL QkSaveRegenerableFile(HGLOBAL dib, LPCWSTR path, int kind, int quality);

// A new picture of 1, 4, 8, 16, 24 or 32 bits filled with colour (0x00BBGGRR; 8-bit and less: grey
// palette, the red byte picks the level).
HGLOBAL QkDibNew(int width, int height, int bitCount, DWORD reserved, COLORREF colour);
HGLOBAL QkDibDuplicate(HGLOBAL dib);
// TRUE with the width and height (either pointer may be null); FALSE for a block that is no picture.
BOOL QkDibGetSize(HGLOBAL dib, int* width, int* height);
int QkDibGetType(HGLOBAL dib);
// 24-bit copies of pictures of exactly that depth; null for any other.
HGLOBAL QkDibConvert8BitToTrueColor(HGLOBAL dib);
HGLOBAL QkDibConvert4BitToTrueColor(HGLOBAL dib);
HGLOBAL QkDibConvert1BitToTrueColor(HGLOBAL dib);
HGLOBAL QkDibConvert16BitToTrueColor(HGLOBAL dib);
// 8-bit grey copy of any picture: grey = (76 R + 150 G + 29 B) / 255.
HGLOBAL QkDibConvertTrueColorToGrayScale(HGLOBAL dib);
// The part inside (x, y, width, height), y from the top, clamped to the picture; null when empty.
HGLOBAL QkDibCrop(HGLOBAL dib, int x, int y, int width, int height);
// Lanczos-3 resample; grey stays grey, 32-bit stays 32-bit, other depths come back 24-bit.
HGLOBAL QkDibResampleHQ(HGLOBAL dib, int width, int height);

// A bitmap compatible with the DC (null: the screen) showing the picture resampled to width x height
// (0 for either: the picture's own size); the caller deletes it with DeleteObject.
HBITMAP QkDibDisplay(HDC hdc, HGLOBAL dib, int width, int height);

}  // namespace platform::qwikit
