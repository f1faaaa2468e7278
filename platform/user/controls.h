// Common controls: class names, messages, notifications and records with the platform's names and values.
#pragma once

#include "platform/user/messages.h"
#include "platform/user/user_types.h"

namespace platform::user {

// Gives programs and the built-in controls one shared vocabulary: class names, message and
// notification numbers, style and mask bits, and the records whose addresses travel in lParam.
// Apart from one inline helper it holds declarations and values only. Message numbers are offsets
// from WM_USER or from a control's own base, so a number has meaning only together with the window
// class it is sent to. Item records start with a mask that tells which other fields count, and
// notification records start with an NMHDR, so a receiver can check the code before casting to the
// full type.
inline constexpr const char16_t* WC_BUTTON = u"Button";
inline constexpr const char16_t* WC_STATIC = u"Static";
inline constexpr const char16_t* WC_EDIT = u"Edit";
inline constexpr const char16_t* WC_COMBOBOX = u"ComboBox";
inline constexpr const char16_t* WC_COMBOBOXEX = u"ComboBoxEx32";
inline constexpr const char16_t* TRACKBAR_CLASS = u"msctls_trackbar32";
inline constexpr const char16_t* UPDOWN_CLASS = u"msctls_updown32";
inline constexpr const char16_t* WC_TABCONTROL = u"SysTabControl32";
inline constexpr const char16_t* WC_LISTVIEW = u"SysListView32";
inline constexpr const char16_t* WC_TREEVIEW = u"SysTreeView32";

// By the Win32 convention the caller sets dwSize to the size of this record and combines ICC_ bits
// in dwICC.
struct INITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
};
// ICC_WIN95_CLASSES covers the low eight bits, which take in the list view, tree view, bar, tab
// and up-down bits. ICC_USEREX_CLASSES lies outside it (0xFF & 0x200 is 0) and has to be added
// separately.
constexpr DWORD ICC_LISTVIEW_CLASSES = 0x1, ICC_TREEVIEW_CLASSES = 0x2, ICC_BAR_CLASSES = 0x4,
                ICC_TAB_CLASSES = 0x8, ICC_UPDOWN_CLASS = 0x10, ICC_USEREX_CLASSES = 0x200,
                ICC_WIN95_CLASSES = 0xFF;
void InitCommonControls();
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* icc);

// Generic notifications and custom draw.
constexpr UINT NM_FIRST = 0, NM_CLICK = static_cast<UINT>(-2), NM_DBLCLK = static_cast<UINT>(-3),
               NM_RETURN = static_cast<UINT>(-4), NM_RCLICK = static_cast<UINT>(-5),
               NM_SETFOCUS = static_cast<UINT>(-7), NM_KILLFOCUS = static_cast<UINT>(-8),
               NM_CUSTOMDRAW = static_cast<UINT>(-12), NM_RELEASEDCAPTURE = static_cast<UINT>(-16);
constexpr UINT CCM_SETUNICODEFORMAT = 0x2005, CCM_GETUNICODEFORMAT = 0x2006;
// Compare stages for equality instead of testing bits: CDDS_ITEMPREPAINT is 0x10001 and so
// contains CDDS_PREPAINT, and CDDS_PREERASE (3) contains both PREPAINT and POSTPAINT.
constexpr DWORD CDDS_PREPAINT = 0x1, CDDS_POSTPAINT = 0x2, CDDS_PREERASE = 0x3, CDDS_POSTERASE = 0x4,
                CDDS_ITEM = 0x10000, CDDS_ITEMPREPAINT = CDDS_ITEM | CDDS_PREPAINT,
                CDDS_ITEMPOSTPAINT = CDDS_ITEM | CDDS_POSTPAINT;
// These are the receiver's answers to NM_CUSTOMDRAW and can be combined: 0x30 asks for both the
// item stages and the call after painting.
constexpr LRESULT CDRF_DODEFAULT = 0x0, CDRF_NEWFONT = 0x2, CDRF_SKIPDEFAULT = 0x4,
                  CDRF_NOTIFYPOSTPAINT = 0x10, CDRF_NOTIFYITEMDRAW = 0x20;
// The receiver reads dwDrawStage first, as it decides which other fields matter. For a trackbar,
// dwItemSpec holds one of the TBCD_ part numbers below, not an item index.
struct NMCUSTOMDRAW {
    NMHDR hdr;
    DWORD dwDrawStage;
    HDC hdc;
    RECT rc;
    DWORD_PTR dwItemSpec;
    UINT uItemState;
    LPARAM lItemlParam;
};
// Trackbar parts in dwItemSpec.
constexpr DWORD_PTR TBCD_TICS = 1, TBCD_THUMB = 2, TBCD_CHANNEL = 3;

// Trackbar.
constexpr DWORD TBS_AUTOTICKS = 0x1, TBS_VERT = 0x2, TBS_HORZ = 0x0, TBS_TOP = 0x4, TBS_BOTTOM = 0x0,
                TBS_LEFT = 0x4, TBS_RIGHT = 0x0, TBS_BOTH = 0x8, TBS_NOTICKS = 0x10,
                TBS_ENABLESELRANGE = 0x20, TBS_FIXEDLENGTH = 0x40, TBS_NOTHUMB = 0x80, TBS_TOOLTIPS = 0x100;
// These overlap the numbers of other controls: TBM_GETRANGEMAX and CBEM_SETIMAGELIST are both
// WM_USER + 2, so sending one to the wrong class runs an unrelated command.
constexpr UINT TBM_GETPOS = WM_USER, TBM_GETRANGEMIN = WM_USER + 1, TBM_GETRANGEMAX = WM_USER + 2,
               TBM_GETTIC = WM_USER + 3, TBM_SETTIC = WM_USER + 4, TBM_SETPOS = WM_USER + 5,
               TBM_SETRANGE = WM_USER + 6, TBM_SETRANGEMIN = WM_USER + 7, TBM_SETRANGEMAX = WM_USER + 8,
               TBM_CLEARTICS = WM_USER + 9, TBM_SETSEL = WM_USER + 10, TBM_GETPTICS = WM_USER + 14,
               TBM_GETTICPOS = WM_USER + 15, TBM_GETNUMTICS = WM_USER + 16, TBM_SETTICFREQ = WM_USER + 20,
               TBM_SETPAGESIZE = WM_USER + 21, TBM_GETPAGESIZE = WM_USER + 22, TBM_SETLINESIZE = WM_USER + 23,
               TBM_GETLINESIZE = WM_USER + 24, TBM_GETTHUMBRECT = WM_USER + 25,
               TBM_GETCHANNELRECT = WM_USER + 26, TBM_SETBUDDY = WM_USER + 32, TBM_GETBUDDY = WM_USER + 33,
               TBM_SETPOSNOTIFY = WM_USER + 34;
constexpr WORD TB_LINEUP = 0, TB_LINEDOWN = 1, TB_PAGEUP = 2, TB_PAGEDOWN = 3, TB_THUMBPOSITION = 4,
               TB_THUMBTRACK = 5, TB_TOP = 6, TB_BOTTOM = 7, TB_ENDTRACK = 8;

// Up-down.
constexpr DWORD UDS_WRAP = 0x1, UDS_SETBUDDYINT = 0x2, UDS_ALIGNRIGHT = 0x4, UDS_ALIGNLEFT = 0x8,
                UDS_AUTOBUDDY = 0x10, UDS_ARROWKEYS = 0x20, UDS_HORZ = 0x40, UDS_NOTHOUSANDS = 0x80;
// The older range and position messages pack 16-bit values, so a limit such as 100000 needs the 32
// forms.
constexpr UINT UDM_SETRANGE = WM_USER + 101, UDM_GETRANGE = WM_USER + 102, UDM_SETPOS = WM_USER + 103,
               UDM_GETPOS = WM_USER + 104, UDM_SETBUDDY = WM_USER + 105, UDM_GETBUDDY = WM_USER + 106,
               UDM_SETRANGE32 = WM_USER + 111, UDM_GETRANGE32 = WM_USER + 112, UDM_SETPOS32 = WM_USER + 113,
               UDM_GETPOS32 = WM_USER + 114;
// Notification codes are negative numbers held as unsigned, here 0xFFFFFD2E; the cast lets them be
// compared with the unsigned code in NMHDR.
constexpr UINT UDN_DELTAPOS = static_cast<UINT>(-722);
// iPos is the position before the change and iDelta the proposed step, so 10 and -1 announce a
// move to 9.
struct NMUPDOWN {
    NMHDR hdr;
    int iPos;
    int iDelta;
};

// Tab control.
constexpr UINT TCM_FIRST = 0x1300, TCM_GETITEMCOUNT = TCM_FIRST + 4, TCM_GETITEMW = TCM_FIRST + 60,
               TCM_SETITEMW = TCM_FIRST + 61, TCM_INSERTITEMW = TCM_FIRST + 62,
               TCM_DELETEITEM = TCM_FIRST + 8, TCM_DELETEALLITEMS = TCM_FIRST + 9,
               TCM_GETITEMRECT = TCM_FIRST + 10, TCM_GETCURSEL = TCM_FIRST + 11,
               TCM_SETCURSEL = TCM_FIRST + 12, TCM_ADJUSTRECT = TCM_FIRST + 40,
               TCM_GETCURFOCUS = TCM_FIRST + 47, TCM_SETCURFOCUS = TCM_FIRST + 48,
               TCM_GETITEMA = TCM_FIRST + 5, TCM_INSERTITEMA = TCM_FIRST + 7;
// Mask bits differ between controls: the lParam bit is 0x8 here but 0x4 in LVIF_PARAM and
// TVIF_PARAM, where 0x8 means state.
constexpr UINT TCIF_TEXT = 0x1, TCIF_IMAGE = 0x2, TCIF_PARAM = 0x8, TCIF_STATE = 0x10;
constexpr UINT TCN_SELCHANGE = static_cast<UINT>(-551), TCN_SELCHANGING = static_cast<UINT>(-552);
// cchTextMax is the size of the caller's buffer and matters when text is read; when text is set,
// pszText is zero-terminated.
struct TCITEMW {
    UINT mask;
    DWORD dwState;
    DWORD dwStateMask;
    LPWSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
};
// Matches TCITEMW except for the narrow text pointer, so it belongs only with the TCM_ messages
// ending in A; mixing the two would read the text at the wrong width.
struct TCITEMA {
    UINT mask;
    DWORD dwState;
    DWORD dwStateMask;
    LPSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
};

// Image lists.
constexpr UINT ILC_MASK = 0x1, ILC_COLOR = 0x0, ILC_COLOR4 = 0x4, ILC_COLOR8 = 0x8, ILC_COLOR16 = 0x10,
               ILC_COLOR24 = 0x18, ILC_COLOR32 = 0x20;
// Both have a nonzero top byte, which an ordinary 0x00BBGGRR colour lacks, so neither can be
// mistaken for a real colour.
constexpr COLORREF CLR_NONE = 0xFFFFFFFF, CLR_DEFAULT = 0xFF000000;
constexpr UINT ILD_NORMAL = 0x0, ILD_TRANSPARENT = 0x1;
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF mask);
int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon);
// Index -1 asks for the icon to be appended instead of replacing an existing image.
inline int ImageList_AddIcon(HIMAGELIST list, HICON icon) {
    return ImageList_ReplaceIcon(list, -1, icon);
}
int ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF color);
COLORREF ImageList_GetBkColor(HIMAGELIST list);
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC hdc, int x, int y, UINT style);
BOOL ImageList_Remove(HIMAGELIST list, int index);

// Extended combo box.
constexpr UINT CBEM_INSERTITEMW = WM_USER + 11, CBEM_SETIMAGELIST = WM_USER + 2,
               CBEM_GETIMAGELIST = WM_USER + 3, CBEM_DELETEITEM = CB_DELETESTRING,
               CBEM_GETCOMBOCONTROL = WM_USER + 6, CBEM_GETEDITCONTROL = WM_USER + 7,
               CBEM_SETITEMW = WM_USER + 12, CBEM_GETITEMW = WM_USER + 13;
// The bits are combined per call: 0x7 means text, image and selected image, and comboExProc leaves
// the fields of unset bits alone.
constexpr UINT CBEIF_TEXT = 0x1, CBEIF_IMAGE = 0x2, CBEIF_SELECTEDIMAGE = 0x4, CBEIF_OVERLAY = 0x8,
               CBEIF_INDENT = 0x10, CBEIF_LPARAM = 0x20;
// A negative iItem depends on the message: comboExProc reads the selected item for CBEM_GETITEMW,
// refuses it for CBEM_SETITEMW, and passes it to the inner box for an insertion. The index is
// narrowed to int there.
struct COMBOBOXEXITEMW {
    UINT mask;
    INT_PTR iItem;
    LPWSTR pszText;
    int cchTextMax;
    int iImage;
    int iSelectedImage;
    int iOverlay;
    int iIndent;
    LPARAM lParam;
};

// List view.
constexpr UINT LVM_FIRST = 0x1000, LVM_SETIMAGELIST = LVM_FIRST + 3, LVM_GETITEMCOUNT = LVM_FIRST + 4,
               LVM_DELETEITEM = LVM_FIRST + 8, LVM_DELETEALLITEMS = LVM_FIRST + 9,
               LVM_GETNEXTITEM = LVM_FIRST + 12, LVM_SETITEMSTATE = LVM_FIRST + 43,
               LVM_GETITEMSTATE = LVM_FIRST + 44, LVM_SORTITEMS = LVM_FIRST + 48,
               LVM_GETSELECTEDCOUNT = LVM_FIRST + 50, LVM_GETITEMW = LVM_FIRST + 75,
               LVM_SETITEMW = LVM_FIRST + 76, LVM_INSERTITEMW = LVM_FIRST + 77,
               LVM_GETITEMTEXTW = LVM_FIRST + 115, LVM_GETIMAGELIST = LVM_FIRST + 2;
constexpr UINT LVIF_TEXT = 0x1, LVIF_IMAGE = 0x2, LVIF_PARAM = 0x4, LVIF_STATE = 0x8;
constexpr UINT LVIS_FOCUSED = 0x1, LVIS_SELECTED = 0x2;
constexpr int LVNI_ALL = 0, LVNI_FOCUSED = 1, LVNI_SELECTED = 2;
// The first four are values of a two-bit field, not flags. LVS_LIST (3) contains LVS_REPORT (1),
// so mask with 3 and compare: style 0x5 gives 1, a report view, with single selection added.
constexpr DWORD LVS_ICON = 0x0, LVS_REPORT = 0x1, LVS_SMALLICON = 0x2, LVS_LIST = 0x3, LVS_SINGLESEL = 0x4,
                LVS_SHOWSELALWAYS = 0x8;
constexpr WPARAM LVSIL_NORMAL = 0, LVSIL_SMALL = 1, LVSIL_STATE = 2;
constexpr UINT LVN_ITEMCHANGED = static_cast<UINT>(-101), LVN_DELETEITEM = static_cast<UINT>(-103),
               LVN_DELETEALLITEMS = static_cast<UINT>(-104), LVN_GETDISPINFOW = static_cast<UINT>(-177);
// A marker, not an address: it must be recognised before the pointer is read, and it means the
// text is requested through LVN_GETDISPINFOW. It is const and not constexpr because
// reinterpret_cast is not allowed in a constant expression.
inline LPWSTR const LPSTR_TEXTCALLBACKW = reinterpret_cast<LPWSTR>(static_cast<intptr_t>(-1));
constexpr int I_IMAGECALLBACK = -1;
// stateMask tells which bits of state apply. Selecting uses state 2 with stateMask 2; deselecting
// uses state 0 with stateMask 2, which leaves the focus bit as it was.
struct LVITEMW {
    UINT mask;
    int iItem;
    int iSubItem;
    UINT state;
    UINT stateMask;
    LPWSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
    int iIndent;
};
// Compare both states to see what changed: uOldState 0x1 and uNewState 0x3 mean that a focused
// item has just been selected.
struct NMLISTVIEW {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
};
// Travels in both directions: item.mask names what the control wants, and the receiver fills those
// fields in place.
struct NMLVDISPINFOW {
    NMHDR hdr;
    LVITEMW item;
};
using PFNLVCOMPARE = int (*)(LPARAM, LPARAM, LPARAM);

// Tree view.
constexpr UINT TV_FIRST = 0x1100, TVM_DELETEITEM = TV_FIRST + 1, TVM_EXPAND = TV_FIRST + 2,
               TVM_GETITEMRECT = TV_FIRST + 4, TVM_GETCOUNT = TV_FIRST + 5, TVM_SETIMAGELIST = TV_FIRST + 9,
               TVM_GETNEXTITEM = TV_FIRST + 10, TVM_SELECTITEM = TV_FIRST + 11, TVM_GETITEMW = TV_FIRST + 62,
               TVM_SETITEMW = TV_FIRST + 63, TVM_INSERTITEMW = TV_FIRST + 50,
               TVM_SORTCHILDRENCB = TV_FIRST + 21, TVM_SETSCROLLTIME = TV_FIRST + 33,
               TVM_GETIMAGELIST = TV_FIRST + 8, TVM_ENSUREVISIBLE = TV_FIRST + 20;
// TVE_TOGGLE (3) contains both collapse and expand, so the low bits are compared as a value.
// TVE_COLLAPSERESET is added to TVE_COLLAPSE, giving 0x8001.
constexpr WPARAM TVE_COLLAPSE = 0x1, TVE_EXPAND = 0x2, TVE_TOGGLE = 0x3, TVE_COLLAPSERESET = 0x8000;
constexpr WPARAM TVGN_ROOT = 0x0, TVGN_NEXT = 0x1, TVGN_PREVIOUS = 0x2, TVGN_PARENT = 0x3, TVGN_CHILD = 0x4,
                 TVGN_FIRSTVISIBLE = 0x5, TVGN_NEXTVISIBLE = 0x6, TVGN_CARET = 0x9;
constexpr UINT TVIF_TEXT = 0x1, TVIF_IMAGE = 0x2, TVIF_PARAM = 0x4, TVIF_STATE = 0x8, TVIF_HANDLE = 0x10,
               TVIF_SELECTEDIMAGE = 0x20, TVIF_CHILDREN = 0x40;
constexpr UINT TVIS_SELECTED = 0x2, TVIS_EXPANDED = 0x20, TVIS_EXPANDEDONCE = 0x40;
// Stored in cChildren, it means that the parent is asked whether the item has children.
constexpr int I_CHILDRENCALLBACK = -1;
constexpr DWORD TVS_HASBUTTONS = 0x1, TVS_HASLINES = 0x2, TVS_LINESATROOT = 0x4, TVS_SHOWSELALWAYS = 0x20;
constexpr UINT TVN_SELCHANGINGW = static_cast<UINT>(-450), TVN_SELCHANGEDW = static_cast<UINT>(-451),
               TVN_GETDISPINFOW = static_cast<UINT>(-452), TVN_ITEMEXPANDINGW = static_cast<UINT>(-454),
               TVN_ITEMEXPANDEDW = static_cast<UINT>(-455), TVN_DELETEITEMW = static_cast<UINT>(-458);
// These are the values of action in NMTREEVIEWW and tell a selection made by the user from one
// made by the program.
constexpr UINT TVC_UNKNOWN = 0x0, TVC_BYMOUSE = 0x1, TVC_BYKEYBOARD = 0x2;
constexpr WPARAM TVSIL_NORMAL = 0, TVSIL_STATE = 2;
// This and the next three are markers just above -0x10000, not real items, so code must compare
// against them before following a handle. TVI_ROOT stands in for a parent; the others stand in for
// hInsertAfter.
inline HTREEITEM const TVI_ROOT = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x10000));
inline HTREEITEM const TVI_FIRST = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFF));
inline HTREEITEM const TVI_LAST = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFE));
inline HTREEITEM const TVI_SORT = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFD));
// Unlike a list view item, the item is named by hItem and not by an index, so the handle must be
// valid when an existing item is read or changed.
struct TVITEMW {
    UINT mask;
    HTREEITEM hItem;
    UINT state;
    UINT stateMask;
    LPWSTR pszText;
    int cchTextMax;
    int iImage;
    int iSelectedImage;
    int cChildren;
    LPARAM lParam;
};
// hInsertAfter takes either an existing sibling under hParent or one of TVI_FIRST, TVI_LAST and
// TVI_SORT.
struct TVINSERTSTRUCTW {
    HTREEITEM hParent;
    HTREEITEM hInsertAfter;
    TVITEMW item;
};
// A selection change fills both items, the one losing the selection and the one gaining it.
struct NMTREEVIEWW {
    NMHDR hdr;
    UINT action;
    TVITEMW itemOld;
    TVITEMW itemNew;
    POINT ptDrag;
};
struct NMTVDISPINFOW {
    NMHDR hdr;
    TVITEMW item;
};
using PFNTVCOMPARE = int (*)(LPARAM, LPARAM, LPARAM);
// The comparison function receives the lParam values of two items and then this lParam; a negative
// result puts the first item ahead. Items therefore need an lParam that can be compared.
struct TVSORTCB {
    HTREEITEM hParent;
    PFNTVCOMPARE lpfnCompare;
    LPARAM lParam;
};

// Property sheets: the page's frame answers this with its tab control.
constexpr UINT PSM_GETTABCONTROL = WM_USER + 116;

}  // namespace platform::user
