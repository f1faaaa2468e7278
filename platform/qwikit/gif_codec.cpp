// GIF files through giflib: the first frame on the logical screen as an 8-bit palette picture.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "platform/qwikit/codecs.h"

namespace platform::qwikit {
namespace {

// Feeds giflib from a byte span and walks the records up to the first image descriptor, picking up
// a transparent index on the way. The frame's lines are then drawn over a background-filled screen
// and clipped to it, with a second 8-bit plane marking transparent pixels when an index was found.
// MemoryIn is the read position shared with giflib through UserData, so it must outlive the open
// file; GifCloser ends that file on every return after opening.
struct MemoryIn {
    std::span<const uint8_t> bytes;
    size_t at = 0;
};

// Returns fewer bytes than asked for at the end of the data, which giflib takes as a read error; a
// negative n counts as 0.
int ReadFromMemory(GifFileType* gif, GifByteType* out, int n) {
    auto* in = static_cast<MemoryIn*>(gif->UserData);
    const size_t take = std::min(static_cast<size_t>(std::max(n, 0)), in->bytes.size() - in->at);
    std::memcpy(out, in->bytes.data() + in->at, take);
    in->at += take;
    return static_cast<int>(take);
}

struct GifCloser {
    GifFileType* gif;
    ~GifCloser() {
        int error = 0;
        if (gif) DGifCloseFile(gif, &error);
    }
};

}  // namespace

std::optional<Picture> DecodeGif(std::span<const uint8_t> bytes) {
    if (bytes.size() < 6 || std::memcmp(bytes.data(), "GIF", 3) != 0) return std::nullopt;
    MemoryIn in{bytes, 0};
    int error = 0;
    GifCloser gif{DGifOpen(&in, ReadFromMemory, &error)};
    if (!gif.gif) return std::nullopt;
    // -1 matches no pixel value, so it stands for a frame without transparency.
    int transparent = -1;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif.gif, &type) == GIF_ERROR) return std::nullopt;
        if (type == TERMINATE_RECORD_TYPE) return std::nullopt;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif.gif, &code, &ext) == GIF_ERROR) return std::nullopt;
            // ext[0] is the block's length; bit 0 of ext[1] says whether the index in ext[4]
            // applies.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4 && (ext[1] & 1)) transparent = ext[4];
            // The remaining sub-blocks must be consumed before the next record type can be read.
            while (ext) {
                if (DGifGetExtensionNext(gif.gif, &ext) == GIF_ERROR) return std::nullopt;
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) return std::nullopt;
        if (DGifGetImageDesc(gif.gif) == GIF_ERROR) return std::nullopt;
        break;
    }
    const GifImageDesc& desc = gif.gif->Image;
    const int64_t fw = desc.Width, fh = desc.Height;
    if (fw <= 0 || fh <= 0 || desc.Left < 0 || desc.Top < 0 || fw * fh > PixelLimit()) return std::nullopt;
    int64_t sw = gif.gif->SWidth, sh = gif.gif->SHeight;
    // Without a usable screen size the screen just encloses the frame: Left 10 and Width 100 give
    // 110.
    if (sw <= 0 || sh <= 0) {
        sw = desc.Left + fw;
        sh = desc.Top + fh;
    }
    if (sw * sh > PixelLimit()) return std::nullopt;
    // The frame's own palette wins over the global one.
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif.gif->SColorMap;
    const int colours = map ? std::clamp(map->ColorCount, 1, 256) : 256;
    auto dib = Dib::Create(static_cast<int>(sw), static_cast<int>(sh), 8, colours);
    if (!dib) return std::nullopt;
    if (map) {
        for (int i = 0; i < colours; ++i) {
            dib->setPaletteEntry(i, map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue);
        }
    } else {
        dib->setGrayPalette();
    }
    std::optional<Dib> mask;
    if (transparent >= 0) {
        mask = Dib::Create(static_cast<int>(sw), static_cast<int>(sh), 8);
        if (!mask) return std::nullopt;
        mask->setGrayPalette();
    }
    const int background = gif.gif->SBackGroundColor < colours ? gif.gif->SBackGroundColor : 0;
    // The frame may cover only part of the screen, so the rest needs a defined colour first.
    for (int y = 0; y < sh; ++y) std::memset(dib->row(y), background, static_cast<size_t>(sw));

    std::vector<GifPixelType> line(static_cast<size_t>(fw));
    // Interlaced frames send rows in four passes: every 8th from 0, every 8th from 4, every 4th from 2,
    // every 2nd from 1.
    static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    const int passes = desc.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int start = desc.Interlace ? kStart[pass] : 0, step = desc.Interlace ? kStep[pass] : 1;
        // With 10 rows the passes send 0 8, then 4, then 2 6, then 1 3 5 7 9.
        for (int64_t fy = start; fy < fh; fy += step) {
            if (DGifGetLine(gif.gif, line.data(), static_cast<int>(fw)) == GIF_ERROR) return std::nullopt;
            const int64_t y = desc.Top + fy;
            // Not a break: later interlace passes return to higher rows, and their lines must
            // still be read in order.
            if (y >= sh) continue;
            uint8_t* row = dib->row(static_cast<int>(y));
            uint8_t* m = mask ? mask->row(static_cast<int>(y)) : nullptr;
            for (int64_t fx = 0; fx < fw; ++fx) {
                const int64_t x = desc.Left + fx;
                if (x >= sw) break;
                const int index = line[fx] < colours ? line[fx] : 0;
                // Compares the raw index, before an out-of-palette value is turned into 0.
                if (m) m[x] = line[fx] == transparent ? 0 : 255;
                row[x] = static_cast<uint8_t>(index);  // the mask says what is transparent
            }
        }
    }
    return Picture{std::move(*dib), std::move(mask)};
}

}  // namespace platform::qwikit
