// Drag images: the source side hands the drag's picture to the manager with the drag's data object, the
// target side shows it under the cursor while the drag is over its window. Both sides are one built-in
// class, made through the object runtime once OleInitialize has run; one image at a time (one drag).
#pragma once

#include "platform/gdi/gdi_types.h"
#include "platform/ole/ole.h"

namespace platform::ole {

struct SHDRAGIMAGE {
    SIZE sizeDragImage;
    POINT ptOffset;  // the cursor's place in the image
    HBITMAP hbmpDragImage;
    COLORREF crColorKey;
};

struct IDragSourceHelper : IUnknown {
    // The manager owns the bitmap once this answers S_OK.
    virtual HRESULT InitializeFromBitmap(SHDRAGIMAGE* image, IDataObject* data) = 0;
    virtual HRESULT InitializeFromWindow(HWND window, POINT* point, IDataObject* data) = 0;

  protected:
    ~IDragSourceHelper() = default;
};

// Points are in screen coordinates.
struct IDropTargetHelper : IUnknown {
    virtual HRESULT DragEnter(HWND target, IDataObject* data, POINT* point, DWORD effect) = 0;
    virtual HRESULT DragLeave() = 0;
    virtual HRESULT DragOver(POINT* point, DWORD effect) = 0;
    virtual HRESULT Drop(IDataObject* data, POINT* point, DWORD effect) = 0;
    virtual HRESULT Show(BOOL show) = 0;

  protected:
    ~IDropTargetHelper() = default;
};

constexpr CLSID CLSID_DragDropHelper{
    0x4657278A, 0x411B, 0x11D2, {0x83, 0x9A, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0xD0}};
constexpr IID IID_IDragSourceHelper{
    0xDE5BF786, 0x477A, 0x11D2, {0x83, 0x9D, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0xD0}};
constexpr IID IID_IDropTargetHelper{
    0x4657278B, 0x411B, 0x11D2, {0x83, 0x9A, 0x00, 0xC0, 0x4F, 0xD9, 0x18, 0xD0}};

// A copy of the data in the format: CF_BITMAP only (a bitmap of the same size and pixels); null otherwise.
HANDLE OleDuplicateData(HANDLE source, CLIPFORMAT format, UINT flags);

// The window showing the drag image while it is shown over a target (null otherwise).
HWND dragImageWindow();
// The bitmap the manager owns for the drag in progress (null when none).
HBITMAP dragImageBitmap();

namespace detail {
void registerDragImageClass();
// The drag of this data object ended: its image goes.
void endDragImage(IDataObject* data);
}  // namespace detail

}  // namespace platform::ole
