// The main window's printing: the printer settings it keeps for the whole run, [Printer] applied to
// them, and the print and print setup commands.
#include "app/shell/main_window/main_window.h"
#include "app/shell/printing/printing.h"
#include "app/shell/program/app_context.h"
#include "app/shell/program/settings_keys.h"
#include "app/shell/util/media_kind.h"
#include "app/shell/windows/skin_message.h"
#include "platform/glimfold/glimfold.h"
#include "platform/win32/strings.h"

namespace hubvane {

namespace glimfold = platform::glimfold;

namespace {

constexpr unsigned kNoPicturesText = 1013;
constexpr unsigned kNoPrinterText = 1016;

CMainWindow::PrintSetupDialogRunner g_printSetupDialog = nullptr;
CMainWindow::SelectedItemsSource g_selectedItems = nullptr;
void (*g_printMessage)(unsigned) = nullptr;

void message(unsigned id) {
    // A registered test function takes the text number in place of the message box, so no window
    // opens and LoadResString is not called.
    if (g_printMessage) {
        g_printMessage(id);
    } else {
        ShowSkinMessage(nullptr, LoadResString(id), kMessageOk);
    }
}

// The stored name against an 8-bit name of the settings object, in the system code page.
bool sameName(const std::u16string& stored, const char* name) {
    if (!name) return false;
    char16_t wide[260] = {};
    int n = platform::win32::MultiByteToWideChar(platform::win32::CP_ACP, 0, name, -1, wide, 260);
    // With length -1 the count includes the terminator, so 0 can only mean failure. A name too
    // long for the 260 units also fails and matches nothing.
    if (n <= 0) return false;
    wide[259] = 0;
    return stored.size() < 260 && stored == std::u16string(wide);
}

}  // namespace

void CMainWindow::SetPrintSetupDialogRunner(PrintSetupDialogRunner runner) {
    g_printSetupDialog = runner;
}

void CMainWindow::SetSelectedItemsSource(SelectedItemsSource source) {
    g_selectedItems = source;
}

void CMainWindow::SetPrintMessageForTest(void (*show)(unsigned)) {
    g_printMessage = show;
}

// The settings object is created on the first successful call and then kept. When no printer loads
// it is deleted again, so a later call starts afresh. The stored choices are applied on every
// call, not just the first.
int CMainWindow::LoadPrinterSettings() {
    if (!printSettings_) {
        printSettings_ = new CPrinterSettings();
        if (!printSettings_->LoadPrinter(true)) {
            delete printSettings_;
            printSettings_ = nullptr;
            return 0;
        }
    }
    CPrinterSettings& s = *printSettings_;
    // An index alone could point at a different printer once the list changes, so the name stored
    // with it must match as well. Otherwise the current printer stays selected.
    int i = ReadSettingInt(settings::kPrinterIndex);
    if (i >= 0 && i < s.PrinterCount() &&
        sameName(ReadSettingText(settings::kPrinterName), s.GetPrinterName(i))) {
        s.SelectPrinter(i);
    }
    // The paper index is checked against the list of the printer selected above, so this step has
    // to follow the printer's.
    int p = ReadSettingInt(settings::kPaperSizeIndex);
    if (p >= 0 && p < s.GetPaperCount() &&
        sameName(ReadSettingText(settings::kPaperSizeName), s.GetPaperName(p))) {
        s.SetPaper(p, true);
    }
    // A stored 0 passes true, and any other number passes false.
    s.SetOrientation(ReadSettingInt(settings::kOrientation) == 0);
    return 1;
}

void CMainWindow::PrintSelectedPictures() {
    std::vector<std::u16string> pictures;
    if (g_selectedItems) {
        for (const auto& path : g_selectedItems()) {
            if (GetMediaKind(path.c_str()) == kMediaPicture) pictures.push_back(path);
        }
    }
    // The selection is checked before the printer, so an empty one is reported without loading
    // printer settings.
    if (pictures.empty()) {
        message(kNoPicturesText);
        return;
    }
    if (!LoadPrinterSettings()) {
        message(kNoPrinterText);
        return;
    }
    // The stored percentage counts only while the fit setting is 0; with fit on, 100 is passed.
    int scale = 100;
    if (ReadSettingInt(settings::kPrintScaleFit) == 0) scale = ReadSettingInt(settings::kPrintScale);
    CPrintJob job(printSettings_);
    job.PrintPictures(std::move(pictures), scale, 1, 1);
}

PixValue CMainWindow::OnPrintEvent(PixObj, PixValue event, PixValue) {
    if (event == glimfold::kEventMenuChosen && !IsRecording()) PrintSelectedPictures();
    return 0;
}

PixValue CMainWindow::OnPrintSetup(PixObj, PixValue event, PixValue) {
    if (event != glimfold::kEventMenuChosen || IsRecording()) return 0;
    if (LoadPrinterSettings()) {
        if (g_printSetupDialog) g_printSetupDialog(mainWindow_);
    } else {
        message(kNoPrinterText);
    }
    // The stored settings are applied again after the dialog. After a failed load this is a second
    // attempt, and its result is ignored.
    LoadPrinterSettings();
    return 0;
}

}  // namespace hubvane
