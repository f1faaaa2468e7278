// The mode panels of the album library.
#include "app/albums/album_panels.h"

#include <new>

#include "app/albums/item_thumbnails.h"
#include "app/albums/monitor_album_panel.h"

namespace hubvane {

CSkinControl* CreateAlbumPanel(int mode) {
    static const int registered = RegisterItemThumbnailCallbacks();
    (void)registered;
    if (mode == 2) return new (std::nothrow) CMonitorAlbumPanel(nullptr);
    return new (std::nothrow) CSkinControl(nullptr);
}

}  // namespace hubvane
