// The application and skin framework: applications from their record, the message loop, skin files loaded
// into control trees, skin windows, the control classes with their numbered commands and events, and the
// window surfaces. Everything runs on the user-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/pixcore/pixcore.h"
#include "platform/win32/windef.h"

namespace platform::glimfold {

using pixcore::PixObj;
using pixcore::PixValue;

// Record of CreatePixAppW: the fields of the application's record in their order (texts are
// zero-terminated UTF-16 in fixed 260-unit fields). `size` is sizeof(PixAppCreateRecord).
struct PixAppCreateRecord {
    uint32_t size;
    HINSTANCE instance;
    int32_t showCommand;
    uint32_t reserved;
    char16_t skinFolder[260];  // relative names are under the program's folder
    char16_t mainSkin[260];
    char16_t title[260];
    char16_t frameworkName[260];
    uint32_t reserved2[4];
    HICON icon;
    HICON smallIcon;
};

// Record of PixAppInterface 16: the fields of the 64-byte window record in their order; the rest zero.
// `size` is sizeof(PixWindowRecord).
struct PixWindowRecord {
    uint32_t size;
    uint32_t reserved1[2];
    const char16_t* skinFile;  // bare name: in the skin folder
    uint32_t reserved2;
    void* owner;  // the caller's object, kept for it
    uint32_t reserved3[6];
    const char* titleBar;  // 8-bit name of the control that drags the window, or null
    uint32_t reserved4[2];
    int32_t modal;  // 1: the main window is disabled while this window exists
};

struct GlimfoldApp;
using PixApp = GlimfoldApp*;

// The application with its main window made from the main skin (shown with the record's show command);
// null when the record is bad or the main skin cannot be loaded.
PixApp CreatePixAppW(const PixAppCreateRecord* record);
// 1 destroy; 2 run the message loop until the application ends (→ the quit code); 3 end the
// application; 4 → main window object; 15 (0, wide skin file) → control loaded from the file (the caller
// releases it) or 0; 16 (0, PixWindowRecord*) → skin window or 0.
PixValue PixAppInterface(PixApp app, int code, PixValue a, PixValue b);
// 1 destroy; 2 → system window handle; 3 → root control.
PixValue PixWinInterface(PixValue window, int code, PixValue a = 0, PixValue b = 0);

// Binding table entry of container command 4/9: a null handler unbinds the name.
struct SkinEventBinding {
    const char* name;
    pixcore::PixEventProc handler;
    PixValue context;
};

// Window surfaces.
PixValue Pix0SMGetSurfaceManage();
PixValue Pix0SMGetSurface(PixValue manager, HWND hwnd);  // → const gdi::Surface*

// The control tree of a skin file (tree, BMP or layered PSD content) or of skin text; null and an error
// "FILE:LINE: reason" (or "FILE: reason") when it cannot be made. Picture files named by the skin are
// looked up in `folder` (a host path). The caller releases the root.
PixObj loadSkinFile(const std::string& hostPath, std::string& error);
PixObj loadSkinText(std::string_view text, std::string_view fileName, const std::string& folder,
                    std::string& error);

// Commands of Pix0Inter(object, group, command, p1, p2), by group: (p1, p2) → result. Setting names are
// set-up values whose effect is the framework's own.
using pixcore::kPixGroupElement;
using pixcore::kPixSetCallback;
using pixcore::kPixSetName;
// Every control (with kPixSetCallback and kPixSetName of the object framework).
constexpr uint32_t kPixRefresh = 2;  // layout again
constexpr uint32_t kPixPlace = 3;    // an element places what it owns
constexpr uint32_t kPixRedraw = 4;
constexpr uint32_t kPixGetPosition = 5;   // (0, POINT out) in its window's client area
constexpr uint32_t kPixGetParent = 6;     // → parent control or 0
constexpr uint32_t kPixIsVisible = 7;     // → 1 or 0
constexpr uint32_t kPixShow = 8;          // (1 show, 0 hide)
constexpr uint32_t kPixIsEnabled = 9;     // → 1 or 0
constexpr uint32_t kPixEnable = 10;       // (1 enable, 0 disable); menu items too
constexpr uint32_t kPixInsert = 11;       // (parent or 0, sibling or -1 last); parent 0 takes it out
constexpr uint32_t kPixStateCount = 22;   // → number of state images
constexpr uint32_t kPixStateObject = 23;  // (0, state index) → picture or state object
constexpr uint32_t kPixLayoutSetting28 = 28;
constexpr uint32_t kPixLayoutSetting30 = 30;
constexpr uint32_t kPixSkinSize = 31;         // (0, int[2] out) the skin's own size
constexpr uint32_t kPixLoadedSize = 33;       // (0, int[2] out) size of a loaded skin
constexpr uint32_t kPixSetSize = 34;          // (0, int[2])
constexpr uint32_t kPixSetCursor = 62;        // (0 none, 6 splitter, 8 grip; PixValue* shared cursor)
constexpr uint32_t kPixRowOption = 64;        // (1) option of a tree row
constexpr uint32_t kPixSetTooltip = 79;       // (0, wide text)
constexpr uint32_t kPixLayout = 0x80000000u;  // layout message that element classes answer
constexpr uint32_t kPixScrollBarLayout = 0x80000012u;  // to a scroll bar before its owner lays out
// The size query.
constexpr uint32_t kPixGroupSize = 1;
constexpr uint32_t kPixGetSize = 3;  // (0, int[2] out) size of the control
// On a control: its window.
constexpr uint32_t kPixGroupRoot = 2;
constexpr uint32_t kRootRelayout = 2;
constexpr uint32_t kRootWindowObject = 4;  // → the window's object
// Containers.
constexpr uint32_t kPixGroupContainer = 4;
constexpr uint32_t kContainerChildCount = 5;
constexpr uint32_t kContainerChild = 6;              // (index) → child
constexpr uint32_t kContainerBind = 9;               // (count, SkinEventBinding[]): null handlers unbind
constexpr uint32_t kContainerFind = 12;              // (1, 8-bit name) → descendant or 0
constexpr uint32_t kContainerSpacing = 0x80000003u;  // → spacing between children
// A layer.
constexpr uint32_t kPixGroupLayer = 5;
constexpr uint32_t kLayerPixels = 8;  // (0, {0, PixPixelOp*})
// The root of a loaded skin.
constexpr uint32_t kPixGroupSkin = 6;
constexpr uint32_t kSkinTopElement = 16;
// A window object or surface.
constexpr uint32_t kPixGroupWindow = 7;
constexpr uint32_t kWindowTopControl = 2;
constexpr uint32_t kWindowMousePoint = 9;  // (0, POINT out)
// Images.
constexpr uint32_t kPixGroupImage = 13;
constexpr uint32_t kImageLayerCount = 1;
constexpr uint32_t kImageLayer = 2;  // (index) → layer
// Margins.
constexpr uint32_t kPixGroupMargins = 18;
constexpr uint32_t kMarginsGet = 1;  // (0, int[4] out) → 0 on failure
constexpr uint32_t kMarginsSet = 2;  // (0, int[4])
// Check boxes.
constexpr uint32_t kPixGroupCheck = 19;
constexpr uint32_t kCheckGetState = 1;
constexpr uint32_t kCheckSetState = 2;  // (state)
// Radio buttons.
constexpr uint32_t kPixGroupRadio = 20;
constexpr uint32_t kRadioGetState = 1;
constexpr uint32_t kRadioSetState = 2;  // (state)
// Texts.
constexpr uint32_t kPixGroupText = 21;
constexpr uint32_t kTextGet = 26;  // (maximum characters, wide buffer)
constexpr uint32_t kTextSet = 27;  // (0, wide text)
// Radio groups.
constexpr uint32_t kPixGroupRadioGroup = 22;
constexpr uint32_t kRadioGroupGetChoice = 1;  // (0, 256-byte buffer) 8-bit name of the chosen radio
constexpr uint32_t kRadioGroupChoose = 2;     // (0, 8-bit name)
// Scroll bars.
constexpr uint32_t kPixGroupScrollBar = 23;
constexpr uint32_t kScrollGetPosition = 1;
constexpr uint32_t kScrollSetPosition = 2;        // (position)
constexpr uint32_t kScrollSetMaximumAndPage = 4;  // (0, {32, 10, 0, maximum, 0, page, 0, 0})
constexpr uint32_t kScrollSetMinimum = 5;
constexpr uint32_t kScrollSetRange = 6;
constexpr uint32_t kScrollSetLineStep = 7;
constexpr uint32_t kScrollSetPageStep = 8;
constexpr uint32_t kScrollSetting9 = 9;
constexpr uint32_t kScrollSetting11 = 11;
// Edit fields.
constexpr uint32_t kPixGroupEdit = 24;
constexpr uint32_t kEditSetting2 = 2;
constexpr uint32_t kEditTextLimit = 3;  // (n)
constexpr uint32_t kEditWindow = 6;     // → its system window handle
// The skin loader (class 0x78).
constexpr uint32_t kPixGroupLoader = 26;
constexpr uint32_t kLoaderLoad = 10;  // (0, framework string path) → root of the loaded skin
// Skin lists.
constexpr uint32_t kPixGroupSkinList = 27;
constexpr uint32_t kSkinListClear = 6;
constexpr uint32_t kSkinListSelected = 8;  // → selected index or -1
constexpr uint32_t kSkinListAdd = 57;      // ({index, kind}, wide text)
// Combo boxes.
constexpr uint32_t kPixGroupCombo = 29;
constexpr uint32_t kComboClear = 6;
constexpr uint32_t kComboCurrent = 8;  // → current index
constexpr uint32_t kComboSelect = 9;   // (index)
constexpr uint32_t kComboSetting11 = 11;
constexpr uint32_t kComboNewItem = 21;  // → index of a new empty item
constexpr uint32_t kComboSetting26 = 26;
constexpr uint32_t kComboItemData = 35;     // (index) → data
constexpr uint32_t kComboSetItemData = 36;  // (index, data)
constexpr uint32_t kComboAdd = 50;          // (0, wide text)
constexpr uint32_t kComboSetItemText = 51;  // (index, wide text)
constexpr uint32_t kComboFind = 53;         // (0, wide text) → index, < 0 none
constexpr uint32_t kComboSetting54 = 54;
constexpr uint32_t kComboItemText = 55;  // ({index, 260}, wide buffer)
// The item grid (list element).
constexpr uint32_t kPixGroupGrid = 36;
constexpr uint32_t kGridCellWidth = 2;   // (n)
constexpr uint32_t kGridCellHeight = 4;  // (n)
constexpr uint32_t kGridSetting6 = 6;
constexpr uint32_t kGridSetting8 = 8;
constexpr uint32_t kGridSetting10 = 10;
constexpr uint32_t kGridWantedSize = 13;  // (0, int[2] out)
constexpr uint32_t kGridItemCount = 15;
constexpr uint32_t kGridItem = 19;      // (index) → item control
constexpr uint32_t kGridTemplate = 20;  // (0, loaded skin) → 0 on failure
constexpr uint32_t kGridMargins = 22;   // (0, int[4] out)
constexpr uint32_t kGridRange = 24;     // (0, {first, count})
constexpr uint32_t kGridCurrent = 25;   // → current item or -1
constexpr uint32_t kGridInsert = 27;    // (index or -1, data)
constexpr uint32_t kGridRemove = 30;    // (index)
constexpr uint32_t kGridFirstVisible = 36;
constexpr uint32_t kGridHitTest = 37;  // (int out, POINT)
constexpr uint32_t kGridSetting39 = 39;
constexpr uint32_t kGridSelectedState = 42;  // (0, {index, state})
constexpr uint32_t kGridCurrentState = 43;   // (0, {index, state})
constexpr uint32_t kGridSetting45 = 45;
constexpr uint32_t kGridCellOf = 46;        // (index, int[2] out)
constexpr uint32_t kGridVisibleRange = 47;  // (0, int[2] out) columns and rows
constexpr uint32_t kGridIndexOfCell = 48;   // (0, cell)
constexpr uint32_t kGridSetting53 = 53;
constexpr uint32_t kGridData = 56;     // (index) → data
constexpr uint32_t kGridSetData = 57;  // (index, data) → previous data
constexpr uint32_t kGridReveal = 65;   // (index) brings it into view
constexpr uint32_t kGridSelectedCount = 66;
constexpr uint32_t kGridSelectedIndices = 67;  // (maximum, int buffer) → count
constexpr uint32_t kGridAllRemoved = 69;
constexpr uint32_t kGridIsCurrent = 70;   // (index)
constexpr uint32_t kGridBeforeDrag = 71;  // before an OLE drag
// Marked state.
constexpr uint32_t kPixGroupMarker = 39;
constexpr uint32_t kMarkerSet = 1;
constexpr uint32_t kMarkerClear = 2;
// Menu items.
constexpr uint32_t kPixGroupMenuItem = 42;
constexpr uint32_t kMenuItemSetText = 22;  // (0, wide text)
// Menus.
constexpr uint32_t kPixGroupMenu = 43;
constexpr uint32_t kMenuFindItem = 16;  // (1, 8-bit name) → item under the control "menu"
constexpr uint32_t kMenuIsOpen = 20;
// The application's album table class 'malb'. Row numbers count from 1.
constexpr uint32_t kPixGroupAlbumTable = 52;
enum AlbumTableCommand : uint32_t {
    MALB_INSERT_ROW = 0,        // (row, wide title) → 1 or 0
    MALB_REMOVE_ROW = 1,        // (row) → 1
    MALB_GET_ROW_ITEM = 2,      // (row) → the row's list element or 0
    MALB_GET_ROW_STATE = 3,     // (row, int*)
    MALB_SET_ROW_STATE = 4,     // (row, state)
    MALB_SET_LAYOUT = 5,        // (mode 0, 1 or 2)
    MALB_REFRESH_ROW = 6,       // (row): its count; below 1 redraws the frame
    MALB_GET_ROW_COUNT = 7,     // → rows
    MALB_SET_ROW_CALLBACK = 8,  // (row, AlbumTableCallback*) → 1 or 0
    MALB_SET_CURRENT_ROW = 9,   // (row) → row or 0
    MALB_GET_CURRENT_ROW = 10,  // → row, 0 for none
    MALB_SET_ROW_TITLE = 11     // (row, wide title) → 1 or 0
};

// Event codes.
constexpr PixValue kEventItemActivated = 4, kEventBeforeAction = 16, kEventMoved = 17, kEventClicked = 1000,
                   kEventRadioChoice = 1002, kEventScrollLine = 1005, kEventScrollPage = 1006,
                   kEventScrollTrack = 1021, kEventDragStart = 1022, kEventComboChoice = 2031,
                   kEventMenuChosen = 0x4000, kEventMouseMove = 0x40000001, kEventMouseDown = 0x40000002,
                   kEventMouseUp = 0x40000003, kEventMouseEnter = 0x40000007, kEventMouseLeave = 0x40000008,
                   kEventGridActivated = 2052, kEventItemContent = 2053, kEventItemSelection = 2054,
                   kEventItemCurrent = 2057, kEventImageCursor = 8198;

// The pixel operation of 5/8 on a layer, handed as the pair {0, &operation}: 107 fills width x height with
// the colour at `data` (flag 1); 105 copies 24-bit rows from `data` (the top row), `rowStep` bytes apart.
struct PixPixelOp {
    int32_t size;  // sizeof(PixPixelOp)
    int32_t width, height;
    int32_t operation;
    const void* data;
    int32_t flag;
    int32_t rowStep;
};
constexpr int32_t kPixelFill = 107, kPixelCopy = 105;

// Class ids of the control kinds (four-character numbers).
constexpr uint32_t kClassElement = pixcore::PixFourCC("elem"), kClassContainer = pixcore::PixFourCC("cont"),
                   kClassButton = pixcore::PixFourCC("butn"), kClassCheck = pixcore::PixFourCC("chck"),
                   kClassRadio = pixcore::PixFourCC("rado"), kClassRadioGroup = pixcore::PixFourCC("rgrp"),
                   kClassText = pixcore::PixFourCC("text"), kClassScrollBar = pixcore::PixFourCC("scrl"),
                   kClassEdit = pixcore::PixFourCC("edit"), kClassList = pixcore::PixFourCC("list"),
                   kClassCombo = pixcore::PixFourCC("cmbo"), kClassMenu = pixcore::PixFourCC("menu"),
                   kClassMenuItem = pixcore::PixFourCC("mitm"), kClassImage = pixcore::PixFourCC("imgc"),
                   kClassAlbumBase = pixcore::PixFourCC("cata"), kClassWindow = pixcore::PixFourCC("pwin"),
                   kClassGrid = pixcore::PixFourCC("elst"), kClassLayer = pixcore::PixFourCC("play"),
                   kClassImageObject = pixcore::PixFourCC("imag"),
                   kClassConverter = pixcore::PixFourCC("iclr"), kClassPicture = pixcore::PixFourCC("picc");
// Makes sure the framework's classes are registered (done by every entry point above).
void registerFrameworkClasses();

}  // namespace platform::glimfold
