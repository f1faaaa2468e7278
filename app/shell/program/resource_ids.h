// Numbers of the resources the program loads: texts of OHubvaneRes (every text the application shows;
// the English wording is in res/OHubvaneRes.txt), texts of Res_DLL, and the program's own icon.
#pragma once

namespace hubvane {

constexpr unsigned IDS_MAIN_TITLE = 1001;      // main window title, caption of start-up messages
constexpr unsigned IDS_NEED_DIRECTX = 0x423;   // DirectX missing, undeterminable or older than 8.0
constexpr unsigned IDS_OTHER_USER = 11000;     // Res_DLL: the program runs under another account
constexpr unsigned IDS_OTHER_USER_2 = 11001;   // Res_DLL: second text of that case
constexpr unsigned IDI_PROGRAM = 103;          // the program's icon
constexpr unsigned IDS_TIP_MAXIMIZE = 1002;    // restore button tip while the window is not maximised
constexpr unsigned IDS_TIP_RESTORE = 1003;     // restore button tip while it is
constexpr unsigned IDS_TIP_CAMERA_ON = 1006;   // camera-off box tip while checked
constexpr unsigned IDS_TIP_CAMERA_OFF = 1007;  // and while not
constexpr unsigned IDS_MENU_OCUVO = 0x409;     // text of the popup-panel menu item
// Corner masks (bitmaps of OHubvaneRes): the main window's and the dialogs'.
constexpr int IDB_MAIN_TOP_LEFT = 104, IDB_MAIN_TOP_RIGHT = 103, IDB_MAIN_BOTTOM_LEFT = 107,
              IDB_MAIN_BOTTOM_RIGHT = 108;
constexpr int IDB_DIALOG_TOP_LEFT = 110, IDB_DIALOG_TOP_RIGHT = 111, IDB_DIALOG_BOTTOM_LEFT = 112,
              IDB_DIALOG_BOTTOM_RIGHT = 113;
// Every text number of OHubvaneRes the application uses (1001..1008, 1013..1021, 1023..1068).
constexpr unsigned kFirstText = 1001, kLastText = 1068;

}  // namespace hubvane
