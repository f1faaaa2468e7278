// The printer properties dialog DocumentPropertiesA shows for DM_IN_PROMPT: paper, orientation and
// copies of a DEVMODE, a dialog of the window layer over the caller's window.
#pragma once

#include "platform/print/print_types.h"
#include "platform/print/printer_config.h"

namespace platform::print {

// Control ids, for tests and scripts.
constexpr int kPropertiesPaper = 101, kPropertiesPortrait = 102, kPropertiesLandscape = 103,
              kPropertiesCopies = 104;

// IDOK with the choice written into `devMode`, or IDCANCEL (Cancel, Escape, the Close box).
int RunPropertiesDialog(HWND window, const PrinterConfig& printer, DEVMODEA& devMode);

}  // namespace platform::print
