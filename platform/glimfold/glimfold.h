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
