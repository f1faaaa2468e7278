// The print setup dialog on "print.lui": printer ("comb_Printer", "butn_Properties"), paper
// ("comb_PageSize"), orientation ("radg_Oritation") and scale ("edit_Scale" 1..100 %, "chck_ScaleFit"),
// with the page's shape ("cata_Orientation") and printable area ("cata_PaperArea"). It edits a printer
// settings object of its own; "butn_Done" stores the choice in OHubvane.ini [Printer], Cancel and Escape
// store nothing.
#pragma once

#include <memory>
#include <string>

#include "app/shell/printing/printing.h"
#include "app/shell/windows/skin_dialog.h"
#include "platform/user/user_types.h"

namespace hubvane {

class CPrintSetupDialog : public CSkinDialog {
  public:
    // Owner 0: the main window.
    explicit CPrintSetupDialog(HWND owner);
    ~CPrintSetupDialog() override;
    // 1 with the controls filled; 0 when the printer cannot be loaded (the handlers then do nothing).
    int OnInitDialog() override;

    CPrinterSettings* Settings() const { return settings_.get(); }
    int Loaded() const { return loaded_; }
    // The scale edit's text made a whole percentage of 1..100 ("%d%%"); the value.
    int NormalizeScale();
    // The current print setup dialog (the scale edit's window procedure reaches it).
    static CPrintSetupDialog* Current();

    static PixValue OnDone(PixObj control, PixValue event, PixValue data, PixValue context);
    static PixValue OnProperties(PixObj control, PixValue event, PixValue data, PixValue context);
    static PixValue OnPrinterChosen(PixObj control, PixValue event, PixValue data, PixValue context);
    static PixValue OnPaperChosen(PixObj control, PixValue event, PixValue data, PixValue context);
    static PixValue OnOrientationChosen(PixObj control, PixValue event, PixValue data, PixValue context);
    static PixValue OnScaleFit(PixObj control, PixValue event, PixValue data, PixValue context);
    static PixValue OnNothing(PixObj control, PixValue event, PixValue data, PixValue context);
    static LRESULT ScaleEditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  private:
    void FillControls();
    void FillPapers();
    void DrawPreview();
    void ShowComboText(PixObj combo);

    SkinBindingHolder binding_;
    std::unique_ptr<CPrinterSettings> settings_;
    int loaded_ = 0;
    PixObj printer_ = nullptr, pageSize_ = nullptr, orientation_ = nullptr, paperArea_ = nullptr,
           printArea_ = nullptr, scale_ = nullptr, scaleFit_ = nullptr, orientationGroup_ = nullptr;
    HWND scaleWindow_ = nullptr;
};

// Runs the dialog over `owner`; its result.
int RunPrintSetupDialog(HWND owner);

}  // namespace hubvane
