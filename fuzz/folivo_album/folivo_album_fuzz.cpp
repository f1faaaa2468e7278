// Album files: load the bytes as an album, then read, change and write it again as a caller would.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/folivo/album_db.h"
#include "platform/qwikit/dib.h"

using namespace platform::folivo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // 1 << 18 is 262,144 pixels, such as 512 by 512; it is set before any bytes are parsed.
    platform::qwikit::SetPixelLimit(1 << 18);
    auto album = AlbumDb::FromBytes(std::span<const uint8_t>(data, size));
    if (!album) return 0;
    const int n = album->count();
    // Positions count from 1, and stopping at 16 bounds the work when an album holds many records.
    for (int pos = 1; pos <= n && pos <= 16; ++pos) {
        for (const char* key : {"FILENAME", "FIELINFORMITION", "THUMBDESCRIPTION", "THUMBDIB"}) {
            if (auto v = album->value(pos, key)) (void)platform::qwikit::DibView::Parse(*v);
        }
    }
    // Two records give the move distinct ends and leave one after the removal.
    if (n >= 2) {
        album->move(1, n);
        album->remove(1);
    }
    const uint8_t bytes[4] = {1, 2, 3, 4};
    album->insert(1, "C:\\fuzz.jpg", 0, {{"THUMBDESCRIPTION", {bytes, bytes + 4}}});
    (void)album->find("c:\\FUZZ.JPG");
    // The changed album is written out and parsed again, so the loader also meets the writer's
    // output.
    const auto again = album->serialize();
    (void)AlbumDb::FromBytes(again);
    return 0;
}
