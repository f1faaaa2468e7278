// HtmlHelpW, ordinal 15 of the built-in module "hhctrl.ocx": HH_DISPLAY_TOPIC extracts the topic and
// what it may load from the help file into a fresh private folder and hands the page to the shell's
// opener. A missing or damaged file, or a missing page, gets the viewer's message and opens nothing.
#pragma once

#include <string>

#include "platform/win32/windef.h"

namespace platform::htmlhelp {

constexpr UINT HH_DISPLAY_TOPIC = 0x0000;
constexpr char16_t kViewerCaption[] = u"HTML Help";

// file: Windows path of the help file, optionally "FILE::/page"; data: the page (wide text) or 0 for the
// file's default topic. Other commands do nothing. Non-null when the page was handed to the opener.
HWND HtmlHelpW(HWND caller, LPCWSTR file, UINT command, DWORD_PTR data);

// Makes "hhctrl.ocx" with HtmlHelpW (by name and as ordinal 15) loadable with LoadLibrary.
void registerHtmlHelpModule();

// The folder of the last topic shown (a Linux path), "" before any.
std::string lastExtractionFolder();

}  // namespace platform::htmlhelp
