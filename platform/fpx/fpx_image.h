// The toolkit's image handle and what its reader and writer share: names, class ids, colour words.
#pragma once

#include <gsf/gsf.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/fpx/fpx_toolkit.h"
#include "platform/fpx/jpeg_tile.h"
#include "platform/fpx/property_set.h"

namespace platform::fpx {

constexpr uint32_t kTileSide = 64;
constexpr size_t kStreamHeaderBytes = 28;  // before a sub-image header and before the tiles
constexpr uint32_t kTileEntryBytes = 16;
constexpr uint32_t kMaxSide = 65535;
constexpr uint32_t kMaxResolutions = 32;

extern const uint8_t kImageClassId[16];  // the root storage of a FlashPix image
extern const uint8_t kImageContentsFmtId[16];
constexpr const char* kStoreName = "Data Object Store 000001";
constexpr const char* kContentsName = "\005Image Contents";

// Image-contents property ids.
constexpr uint32_t kPropResolutions = 0x01000000;
constexpr uint32_t kPropWidth = 0x01000002;
constexpr uint32_t kPropHeight = 0x01000003;
constexpr uint32_t kPropMaxTable = 0x03000002;
constexpr uint32_t SubimageWidthId(uint32_t r) {
    return 0x02000000 | r << 16;
}
constexpr uint32_t SubimageHeightId(uint32_t r) {
    return 0x02000001 | r << 16;
}
constexpr uint32_t SubimageColourId(uint32_t r) {
    return 0x02000002 | r << 16;
}
constexpr uint32_t JpegTablesId(uint32_t t) {
    return 0x03000001 | t << 16;
}

// Colour-space words of a channel: space << 16 | index, 0x8000 when the image has alpha, 0x7FFE the
// alpha channel; the top bit marks uncalibrated data.
enum class Space { Mono = 1, Ycc = 2, Rgb = 3 };
constexpr uint32_t kAlphaIndex = 0x7FFE;
constexpr uint32_t kHasAlpha = 0x8000;
constexpr uint32_t kUncalibrated = 0x80000000;

// Tile compression types.
constexpr uint32_t kTileRaw = 0;
constexpr uint32_t kTileSingle = 1;
constexpr uint32_t kTileJpeg = 2;

std::string ResolutionName(uint32_t r);  // "Resolution 000r"

struct TileEntry {
    uint32_t offset;  // after the tile stream's header
    uint32_t size;
    uint32_t compression;
    uint32_t subtype;
};

struct Resolution {
    uint32_t width = 0, height = 0;
    uint32_t tileWidth = 0, tileHeight = 0;
    uint32_t across = 0, down = 0;
    std::vector<TileEntry> tiles;
    GsfInput* data = nullptr;  // the tile stream, opened on first read
    uint64_t dataSize = 0;
};

struct Reading {
    GsfInfile* root = nullptr;
    GsfInfile* store = nullptr;
    Space space = Space::Mono;
    bool alpha = false;
    uint32_t channels = 0;
    PropertySet contents;
    std::vector<Resolution> levels;  // 0 the smallest
    TileDecoder decoder;
    // The cached tile row: its resolution and row, and per tile whether it is decoded.
    int32_t cacheLevel = -1;
    uint32_t cacheRow = 0;
    std::vector<uint8_t> cache;
    std::vector<uint8_t> cached;
    std::vector<uint8_t> tileData;
};

struct Level {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> band;  // kTileSide rows
    uint32_t bandRows = 0;
    uint32_t rowsIn = 0;
    std::vector<uint8_t> pending;  // an even row waiting for its partner
    bool hasPending = false;
    Bytes data;  // tiles, in order
    std::vector<TileEntry> tiles;
};

struct Writing {
    std::string path;
    uint32_t channels = 0;
    uint32_t colour[4] = {};  // colour words
    int32_t codes[4] = {};    // component colour codes in channel order
    int quality = 90;
    uint32_t rows = 0;
    std::vector<Level> levels;  // 0 the full size
    std::unique_ptr<TileEncoder> encoder;
    std::vector<uint8_t> tile;
    std::vector<uint8_t> line;
    bool failed = false;
};

}  // namespace platform::fpx

struct FPXImageHandle {
    uint32_t width = 0, height = 0;
    std::unique_ptr<platform::fpx::Reading> reading;
    std::unique_ptr<platform::fpx::Writing> writing;
};

namespace platform::fpx {

// The limit FPX_SetToolkitMemoryLimit last set; whether the toolkit is started.
uint32_t MemoryLimit();
bool SystemStarted();
// Closes a reading image's streams.
void ReleaseReading(Reading& r);
FPXStatus FinishWriting(FPXImageHandle* image);

}  // namespace platform::fpx
