// The runners of the shared dialogs, installed at start.
#include "app/shell/dialogs/dialogs.h"

namespace hubvane {

// No shared dialog needs the albums yet: the message box and the dialog base that every window uses live
// below them in app/shell/windows. The first dialog that does installs its runner here.
void RegisterHubvaneDialogs() {}

}  // namespace hubvane
