// OLE drag and drop inside one program: drop targets registered on windows, the modal drag loop that
// follows the mouse and keys of the thread's queue and calls the drop source and the targets under the
// cursor, the data-transfer descriptors and storage media.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"
#include "platform/user/user_types.h"

namespace platform::ole {

using com::IUnknown;
using com::REFIID;

using CLIPFORMAT = uint16_t;
constexpr CLIPFORMAT CF_TEXT = 1, CF_BITMAP = 2;
constexpr DWORD TYMED_NULL = 0, TYMED_HGLOBAL = 1, TYMED_FILE = 2, TYMED_ISTREAM = 4, TYMED_ISTORAGE = 8,
                TYMED_GDI = 16;
constexpr DWORD DVASPECT_CONTENT = 1;
constexpr DWORD DATADIR_GET = 1, DATADIR_SET = 2;
constexpr DWORD DROPEFFECT_NONE = 0, DROPEFFECT_COPY = 1, DROPEFFECT_MOVE = 2, DROPEFFECT_LINK = 4;

constexpr HRESULT DRAGDROP_S_DROP = 0x00040100, DRAGDROP_S_CANCEL = 0x00040101,
                  DRAGDROP_S_USEDEFAULTCURSORS = 0x00040102, DATA_S_SAMEFORMATETC = 0x00040130;
constexpr HRESULT DRAGDROP_E_NOTREGISTERED = static_cast<HRESULT>(0x80040100),
                  DRAGDROP_E_ALREADYREGISTERED = static_cast<HRESULT>(0x80040101),
                  DRAGDROP_E_INVALIDHWND = static_cast<HRESULT>(0x80040102),
                  DV_E_FORMATETC = static_cast<HRESULT>(0x80040064),
                  DV_E_DVTARGETDEVICE = static_cast<HRESULT>(0x80040065),
                  DV_E_TYMED = static_cast<HRESULT>(0x80040069),
                  OLE_E_ADVISENOTSUPPORTED = static_cast<HRESULT>(0x80040003);

struct DVTARGETDEVICE {
    DWORD tdSize;
    uint16_t tdDriverNameOffset, tdDeviceNameOffset, tdPortNameOffset, tdExtDevmodeOffset;
    uint8_t tdData[1];
};

struct FORMATETC {
    CLIPFORMAT cfFormat;
    DVTARGETDEVICE* ptd;  // task memory
    DWORD dwAspect;
    LONG lindex;
    DWORD tymed;
};

struct STGMEDIUM {
    DWORD tymed;
    union {
        HANDLE hBitmap;
        HGLOBAL hGlobal;
        char16_t* lpszFileName;
        IUnknown* pstm;
        IUnknown* pstg;
    };
    IUnknown* pUnkForRelease;  // releases the medium when set; otherwise the medium is freed by type
};

struct IEnumFORMATETC : IUnknown {
    virtual HRESULT Next(ULONG count, FORMATETC* out, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumFORMATETC** out) = 0;

  protected:
    ~IEnumFORMATETC() = default;
};

struct IAdviseSink;
struct IEnumSTATDATA;

struct IDataObject : IUnknown {
    virtual HRESULT GetData(const FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT GetDataHere(const FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT QueryGetData(const FORMATETC* format) = 0;
    virtual HRESULT GetCanonicalFormatEtc(const FORMATETC* in, FORMATETC* out) = 0;
    virtual HRESULT SetData(const FORMATETC* format, STGMEDIUM* medium, BOOL release) = 0;
    virtual HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) = 0;
    virtual HRESULT DAdvise(const FORMATETC* format, DWORD flags, IAdviseSink* sink, DWORD* connection) = 0;
    virtual HRESULT DUnadvise(DWORD connection) = 0;
    virtual HRESULT EnumDAdvise(IEnumSTATDATA** out) = 0;

  protected:
    ~IDataObject() = default;
};

struct IDropSource : IUnknown {
    virtual HRESULT QueryContinueDrag(BOOL escapePressed, DWORD keyState) = 0;
    virtual HRESULT GiveFeedback(DWORD effect) = 0;

  protected:
    ~IDropSource() = default;
};

// Points are in screen coordinates; keyState holds MK_ flags.
struct IDropTarget : IUnknown {
    virtual HRESULT DragEnter(IDataObject* data, DWORD keyState, POINT point, DWORD* effect) = 0;
    virtual HRESULT DragOver(DWORD keyState, POINT point, DWORD* effect) = 0;
    virtual HRESULT DragLeave() = 0;
    virtual HRESULT Drop(IDataObject* data, DWORD keyState, POINT point, DWORD* effect) = 0;

  protected:
    ~IDropTarget() = default;
};

constexpr IID IID_IDataObject{0x0000010E, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID IID_IEnumFORMATETC{
    0x00000103, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID IID_IDropSource{0x00000121, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID IID_IDropTarget{0x00000122, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Counted per thread; S_OK the first time, S_FALSE when already initialised.
HRESULT OleInitialize(void* reserved);
void OleUninitialize();

// The target (one reference taken) receives the drags over the window and its children.
// DRAGDROP_E_INVALIDHWND for no window, DRAGDROP_E_ALREADYREGISTERED for a second one.
HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* target);
HRESULT RevokeDragDrop(HWND hwnd);

// Runs the drag until the source answers drop or cancel: the mouse is captured, every mouse message
// and key of the thread's queue asks the source whether to go on, and the registered target under the
// cursor gets enter, over, leave and drop. DRAGDROP_S_DROP with the effect of the drop (0 when no target
// took it) or DRAGDROP_S_CANCEL.
HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD allowedEffects, DWORD* effect);

// Frees the medium by its type (global memory, file name, interfaces), or releases pUnkForRelease.
void ReleaseStgMedium(STGMEDIUM* medium);

}  // namespace platform::ole
