// The commands each control kind answers, one family per file; the dispatcher in controls.cpp picks;
// internal.
#pragma once

#include <string>

#include "platform/glimfold/control.h"

namespace platform::glimfold::detail {

// Every command function below sets `handled` when it answered; otherwise the element's commands run.
using KindCommand = PixValue (*)(PixObj o, Control* c, uint32_t g, uint32_t cmd, PixValue p1, PixValue p2,
                                 bool& handled);

// Commands every control answers (control_element.cpp); the framework's default past them.
PixValue elementCommand(PixObj o, uint32_t g, uint32_t cmd, PixValue p1, PixValue p2);
// The framework's default procedure for element objects (controls.cpp).
PixValue frameworkDefault(PixObj o, uint32_t g, uint32_t cmd, PixValue p1, PixValue p2);

// Containers' group 4, radio groups' 22, menus' 43 (control_container.cpp).
PixValue containerCommand(PixObj o, Control* c, uint32_t g, uint32_t cmd, PixValue p1, PixValue p2,
                          bool& handled);
PixValue radioGroupCommand(PixObj o, Control* c, uint32_t g, uint32_t cmd, PixValue p1, PixValue p2,
                           bool& handled);
PixValue menuCommand(PixObj o, Control* c, uint32_t g, uint32_t cmd, PixValue p1, PixValue p2, bool& handled);

// Text of texts, edits and buttons (21); check and radio state (19, 20); menu items (42); edits (24)
// (control_button.cpp).
PixValue textCommand(PixObj o, Control* c, uint32_t g, uint32_t cmd, PixValue p1, PixValue p2, bool& handled);
PixValue checkCommand(PixObj o, Control* c, uint32_t g, uint32_t cmd, PixValue p1, PixValue p2,
                      bool& handled);
PixValue menuItemCommand(PixObj o, Control* c, uint32_t g, uint32_t cmd, PixValue p1, PixValue p2,
                         bool& handled);
PixValue editCommand(PixObj o, Control* c, uint32_t g, uint32_t cmd, PixValue p1, PixValue p2, bool& handled);

// Scroll bars' group 23 (control_scroll.cpp).
PixValue scrollBarCommand(PixObj o, Control* c, uint32_t g, uint32_t cmd, PixValue p1, PixValue p2,
                          bool& handled);

// Lists' group 27 and combos' 29 (control_list.cpp).
PixValue listCommand(PixObj o, Control* c, uint32_t g, uint32_t cmd, PixValue p1, PixValue p2, bool& handled);
PixValue comboCommand(PixObj o, Control* c, uint32_t g, uint32_t cmd, PixValue p1, PixValue p2,
                      bool& handled);

// Image controls' group 100 (control_image.cpp).
PixValue imageCommand(PixObj o, Control* c, uint32_t g, uint32_t cmd, PixValue p1, PixValue p2,
                      bool& handled);

// Strings passed as command values.
std::u16string wideArgument(PixValue p);
// Copies `s` into a caller's buffer of `max` units, cut and terminated.
void copyWideArgument(const std::u16string& s, PixValue buffer, int max);

}  // namespace platform::glimfold::detail
