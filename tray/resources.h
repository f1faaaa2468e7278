// Dockel's resources: the identifiers and the texts of each language.
#pragma once

#include <string>

#include "platform/win32/windef.h"

namespace tray {

constexpr UINT IDR_MAINFRAME = 128, IDD_ABOUTBOX = 100, IDD_DOCKLET_DIALOG = 102, IDR_TRAY_MENU = 129;
constexpr UINT IDS_ABOUTBOX = 101, ID_TRAY_LAUNCH = 32771, ID_TRAY_EXIT = 32773, IDS_CAMERA_NAME = 32773,
               IDS_TRAY_TOOLTIP = 32774;
constexpr UINT IDM_ABOUTBOX = 16;

// A text of the string table or the menu (menu ids ID_TRAY_LAUNCH, ID_TRAY_EXIT) in `language`
// (English for a language the program does not carry); empty for an unknown id.
enum class TextKind { String, Menu };
std::u16string LoadText(TextKind kind, UINT id, LANGID language);

// The application icon (IDR_MAINFRAME), 32 x 32.
HICON LoadApplicationIcon();

constexpr const char16_t* kAboutCaption = u"About Docklet";
constexpr const char16_t* kAboutText = u"Docklet Version 1.0";
constexpr const char16_t* kDialogCaption = u"Docklet-Orvane Property Page";

}  // namespace tray
