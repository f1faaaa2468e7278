/*
 * Fills the registration record of an element class that handles nothing itself: its procedure
 * passes each call to the parent procedure, or answers 0 while there is none. Both functions share
 * one static descriptor, which has to stay in place once it is registered.
 */
#include "app/shell/album_table_class.h"

#include "platform/glimfold/glimfold.h"

namespace pixcore = platform::pixcore;

namespace hubvane {

namespace {

pixcore::PixClassDescriptor g_descriptor{};

// Everything goes to the parent class's procedure, which registration left in word 10.
pixcore::PixValue MalbProc(pixcore::PixObj object, uint32_t group, uint32_t command, pixcore::PixValue p1,
                           pixcore::PixValue p2) {
    pixcore::PixProc parent = g_descriptor.framework[0];
    return parent ? parent(object, group, command, p1, p2) : 0;
}

}  // namespace

pixcore::PixClassDescriptor* AlbumTableClassDescriptor() {
    // Clearing also wipes framework[0], so a call after registration would cut MalbProc off from
    // its parent.
    g_descriptor = {};
    g_descriptor.size = pixcore::kPixClassDescriptorSize;
    g_descriptor.parentId = platform::glimfold::kClassAlbumBase;
    g_descriptor.classId = kAlbumTableClass;
    g_descriptor.dataSize = 44;
    g_descriptor.proc = MalbProc;
    return &g_descriptor;
}

}  // namespace hubvane
