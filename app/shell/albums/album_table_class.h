// The album table element class 'malb': a vertical table of album rows, each a copy of the skin's
// "cata_item" with a title, an item count, two command check boxes and a thumbnail list ("albm_item").
// Rows collapse and expand, the table stacks them and scrolls the whole with "vscrl_album". Start-up
// registers the class (parent 'cata'); the album panels drive it with the MALB_ commands of group 52
// (kPixGroupAlbumTable in platform/glimfold/glimfold.h).
#pragma once

#include "platform/glimfold/glimfold.h"
#include "platform/pixcore/pixcore.h"

namespace hubvane {

constexpr uint32_t kAlbumTableClass = 0x626C616D;  // 'malb' in memory order
platform::pixcore::PixClassDescriptor* AlbumTableClassDescriptor();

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
