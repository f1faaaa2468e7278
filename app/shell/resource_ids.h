// Numbers of the resources the program loads: texts of OHubvaneRes (every text the application shows;
// the English wording is in res/OHubvaneRes.txt), texts of Res_DLL, and the program's own icon.
#pragma once

namespace hubvane {

constexpr unsigned IDS_MAIN_TITLE = 1001;     // main window title, caption of start-up messages
constexpr unsigned IDS_NEED_DIRECTX = 0x423;  // DirectX missing, undeterminable or older than 8.0
constexpr unsigned IDS_OTHER_USER = 11000;    // Res_DLL: the program runs under another account
constexpr unsigned IDS_OTHER_USER_2 = 11001;  // Res_DLL: second text of that case
constexpr unsigned IDI_PROGRAM = 103;         // the program's icon
// Every text number of OHubvaneRes the application uses (1001..1008, 1013..1021, 1023..1068).
constexpr unsigned kFirstText = 1001, kLastText = 1068;

}  // namespace hubvane
