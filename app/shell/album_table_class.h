// The album table element class 'malb' as start-up registers it: its descriptor (parent 'cata', 44 bytes
// of data per object). Rows and the table's commands come with the album table itself.
#pragma once

#include "platform/pixcore/pixcore.h"

namespace hubvane {

constexpr uint32_t kAlbumTableClass = 0x626C616D;  // 'malb' in memory order
platform::pixcore::PixClassDescriptor* AlbumTableClassDescriptor();

}  // namespace hubvane
