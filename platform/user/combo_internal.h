// The combo box's state, shared with the extended combo box that wraps one (internal).
#pragma once

#include <string>
#include <vector>

#include "platform/user/window_internal.h"

namespace platform::user::detail {

struct ComboItem {
    std::u16string text;
    LPARAM data = 0;
    int image = -1;
    int selectedImage = -1;
    int indent = 0;
};

struct ComboState : ControlState {
    std::vector<ComboItem> items;
    int cursel = -1;
    bool dropped = false;
    int hot = -1;
    int droppedHeight = 100;
    HWND edit = nullptr;
    HWND list = nullptr;
    HIMAGELIST images = nullptr;  // set by the extended combo box
};

// A user's choice of an item: drop down, select (CBN_SELCHANGE when it changes), CBN_SELENDOK, close.
void comboUserSelect(HWND combo, int index);

}  // namespace platform::user::detail
