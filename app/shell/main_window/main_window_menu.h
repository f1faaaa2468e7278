// The main menu's link, help and camera-connection items.
#pragma once

#include "platform/glimfold/glimfold.h"

namespace hubvane {

// menuitem_Ocuvo and the link items act in two steps (chosen: marked; event 16: the action); the links
// read OHubvane.set [Links] and [Version] and open only http and https addresses. menuitem_AppHelp opens
// the help file at its default page.
void BindMainMenuLinks(platform::glimfold::PixObj menu);

}  // namespace hubvane
