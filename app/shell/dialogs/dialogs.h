// The shared dialogs' start: RegisterHubvaneDialogs installs each dialog's runner with its opener (the
// program's main calls it once before the main window is made).
#pragma once

namespace hubvane {

void RegisterHubvaneDialogs();

}  // namespace hubvane
