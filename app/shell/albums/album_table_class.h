// The album table element class 'malb': a vertical table of album rows, each a copy of the skin's
// "cata_item" with a title, an item count, two command check boxes and a thumbnail list ("albm_item").
// Rows collapse and expand, the table stacks them and scrolls the whole with "vscrl_album". Start-up
// registers the class (parent 'cata'); the album panels drive it with the MALB_ commands of group 52.
#pragma once

#include "platform/pixcore/pixcore.h"

namespace hubvane {

constexpr uint32_t kAlbumTableClass = 0x626C616D;  // 'malb' in memory order
platform::pixcore::PixClassDescriptor* AlbumTableClassDescriptor();

// Group 52 of the table. Row numbers count from 1.
constexpr uint32_t kMalbGroup = 52;
enum : uint32_t {
    MALB_INSERT_ROW = 0,        // (row, wide title) → 1 or 0
    MALB_REMOVE_ROW = 1,        // (row) → 1
    MALB_GET_ROW_ITEM = 2,      // (row) → the row's list element or 0
    MALB_GET_ROW_STATE = 3,     // (row, int*)
    MALB_SET_ROW_STATE = 4,     // (row, state)
    MALB_SET_LAYOUT = 5,        // (mode 0, 1 or 2)
    MALB_REFRESH_ROW = 6,       // (row): its count; below 1 redraws the frame
    MALB_GET_ROW_COUNT = 7,     // → rows
    MALB_SET_ROW_CALLBACK = 8,  // (row, AlbumTableCallback*) → 1 or 0
    MALB_SET_CURRENT_ROW = 9,   // (row) → row or 0
    MALB_GET_CURRENT_ROW = 10,  // → row, 0 for none
    MALB_SET_ROW_TITLE = 11     // (row, wide title) → 1 or 0
};

// Row states.
constexpr int kRowCollapsed = 1, kRowExpanded = 16, kRowExpandedOnly = 17, kRowHidden = 256,
              kRowHiddenChecked = 257;

// The pair of MALB_SET_ROW_CALLBACK: the row's events go to function (control, event, data, context).
struct AlbumTableCallback {
    platform::pixcore::PixEventProc function;
    platform::pixcore::PixValue context;
};

// Tests and the row events: resource text ids of the item captions (count 1 or less, more).
constexpr unsigned kTextOneItem = 0x410, kTextItems = 0x411;

}  // namespace hubvane
