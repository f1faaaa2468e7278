// Picture file codecs: outside bytes to packed DIBs and back. Every header is checked before anything
// is allocated (the pixel limit of dib.h) and no decoder reads past the bytes it is given.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/qwikit/dib.h"

namespace platform::qwikit {

enum class FileFormat { Unknown, Bmp, Jpeg, Png, Gif, Tiff, Psd };

// Told apart by the file's signature, never by its name.
FileFormat SniffFormat(std::span<const uint8_t> bytes);

// A decoded picture: its colours and, when the file has transparency, an 8-bit grey mask of the same
// size (255 opaque).
struct Picture {
    Dib colour;
    std::optional<Dib> mask;
    // The picture's size in the file when it was decoded at a reduced scale; 0 when decoded whole.
    int fileWidth = 0;
    int fileHeight = 0;
};

// One layer of a layered file: its place on the canvas, 24-bit image and optional mask.
struct Layer {
    std::string name;
    int x = 0, y = 0;
    Dib image;
    std::optional<Dib> mask;
};

struct LayeredPicture {
    int width = 0, height = 0;
    std::vector<Layer> layers;
};

struct DecodeOptions {
    // JPEG only: decode at the smallest DCT scale (1/8 steps) that still covers this box; 0 = full size.
    int boxWidth = 0;
    int boxHeight = 0;
    // JPEG only: libjpeg's DCT method (0 exact integer, 1 fast integer, 2 floating point).
    int dctMethod = 0;
};

// Palette files keep their depth (1, 4 or 8 bits; run-length files become 8-bit), 5-5-5 files stay
// 16-bit, everything else comes out 24-bit; grey JPEG, PNG and TIFF files come out 8-bit grey.
std::optional<Picture> DecodeBmp(std::span<const uint8_t> bytes);
std::optional<Picture> DecodeJpeg(std::span<const uint8_t> bytes, const DecodeOptions& options = {});
std::optional<Picture> DecodePng(std::span<const uint8_t> bytes);
std::optional<Picture> DecodeGif(std::span<const uint8_t> bytes);
std::optional<Picture> DecodeTiff(std::span<const uint8_t> bytes);
// The merged picture of a layered file (8-bit RGB or RGBA, raw or run-length).
std::optional<Picture> DecodePsd(std::span<const uint8_t> bytes);
// The layer records with names, image and mask; a file without layers gives its merged picture as one.
std::optional<LayeredPicture> DecodePsdLayers(std::span<const uint8_t> bytes);

// The picture size a JPEG file's frame header gives, without decoding; false when the bytes hold no
// frame header (not a JPEG file, or one whose header lies past the bytes given).
bool ReadJpegSize(std::span<const uint8_t> bytes, int* width, int* height);

// Any of the above, by signature.
std::optional<Picture> DecodePicture(std::span<const uint8_t> bytes, const DecodeOptions& options = {});

// Writers; any depth is accepted (converted to what the format holds). Empty on failure.
std::vector<uint8_t> EncodeBmp(const DibView& dib);
std::vector<uint8_t> EncodeJpeg(const DibView& dib, int quality);
// `quick`: rows unfiltered (for files that can be made again: as fast as other frame writers), else
// libpng's choice of filter for each row (smaller files).
std::vector<uint8_t> EncodePng(const DibView& dib, bool quick = false);

}  // namespace platform::qwikit
