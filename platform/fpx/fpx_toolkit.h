// pixFpxio: FlashPix files by name. A file is a compound document whose "Data Object Store 000001"
// holds the image-contents properties and one storage per resolution (full size plus halvings down to
// a single tile), each a tile table and tiles (uncompressed, single colour or JPEG).
#pragma once

#include <cstdint>
#include <string>

// Results: 0 is success.
enum FPXStatus : int32_t {
    FPX_OK = 0,
    FPX_INVALID_FORMAT_ERROR = 1,
    FPX_FILE_WRITE_ERROR = 2,
    FPX_FILE_READ_ERROR = 3,
    FPX_FILE_NOT_FOUND = 4,
    FPX_IMAGE_TOO_BIG_ERROR = 8,
    FPX_INVALID_COMPRESSION_ERROR = 9,
    FPX_INVALID_RESOLUTION = 10,
    FPX_INVALID_FPX_HANDLE = 11,
    FPX_TOO_MANY_LINES = 12,
    FPX_BAD_COORDINATES = 13,
    FPX_INVALID_IMAGE_DESC = 17,
    FPX_MEMORY_ALLOCATION_FAILED = 20,  // the work needs more than the memory limit
    FPX_NOT_INITIALISED = 21,
    FPX_ERROR = 24,
};

// Component colour codes.
enum FPXComponentColor : int32_t {
    PHOTO_YCC_Y = 0,
    PHOTO_YCC_C1 = 1,
    PHOTO_YCC_C2 = 2,
    NIFRGB_R = 3,
    NIFRGB_G = 4,
    NIFRGB_B = 5,
    ALPHA = 6,
    MONOCHROME = 7,
};

enum FPXDataType : int32_t { DATA_TYPE_UNSIGNED_BYTE = 0 };

struct FPXComponentColorType {
    int32_t myColor;     // FPXComponentColor
    int32_t myDataType;  // FPXDataType
};

struct FPXColorspace {
    int16_t isUncalibrated;
    int16_t numberOfComponents;
    FPXComponentColorType theComponents[4];
};

struct FPXBackground {
    int32_t color1, color2, color3, color4;
};

// One component of a caller's buffer: sample (x, y) of the rectangle sits at
// theData + y * lineStride + x * columnStride.
struct FPXImageComponentDesc {
    int32_t myColorType;  // FPXComponentColor
    int32_t myDataType;
    int32_t horzSubSampFactor;
    int32_t vertSubSampFactor;
    int32_t columnStride;
    int32_t lineStride;
    uint8_t* theData;
};

struct FPXImageDesc {
    uint32_t numberOfComponents;
    FPXImageComponentDesc components[4];
};

enum FPXCompressionOption : int32_t {
    NONE = 0,
    SINGLE_COLOR = 1,
    JPEG_UNSPECIFIED = 2,
};

// The full-size resolution for FPX_ReadImageRectangle.
constexpr uint32_t FPX_FULL_RESOLUTION = 0xFFFFFFFF;

struct FPXImageHandle;

// Starts and ends use of the toolkit: counted, so the last clear ends it. A clear without a start is
// FPX_NOT_INITIALISED.
FPXStatus FPX_InitSystem();
FPXStatus FPX_ClearSystem();
// Bytes the tile cache of an open image may take; 0 or null is refused.
FPXStatus FPX_SetToolkitMemoryLimit(const uint32_t* limit);
// Kept and reported; the reader always delivers stored pixels.
FPXStatus FPX_SetResampleMethod(int32_t method);

// Opens a file for reading: the full resolution's size, its tile size and colour space.
// storagePath must be null (the file's first image).
FPXStatus FPX_OpenImageByFilename(const char* path, const char* storagePath, uint32_t* width,
                                  uint32_t* height, uint32_t* tileWidth, uint32_t* tileHeight,
                                  FPXColorspace* colorspace, FPXImageHandle** image);
// Rows y0..y1 and columns x0..x1 (inclusive) of a resolution (FPX_FULL_RESOLUTION, or the stored
// number, 0 the smallest) into the description's components: colour codes red, green, blue, alpha,
// monochrome; a file without alpha gives 255.
FPXStatus FPX_ReadImageRectangle(FPXImageHandle* image, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                                 uint32_t resolution, const FPXImageDesc* desc);

// Creates a file written on FPX_CloseImage: tiles of tileWidth x tileHeight (64 x 64 only), the colour
// space's components (red, green, blue, alpha or monochrome, alpha), JPEG tiles.
FPXStatus FPX_CreateImageByFilename(const char* path, uint32_t width, uint32_t height, uint32_t tileWidth,
                                    uint32_t tileHeight, FPXColorspace colorspace, FPXBackground background,
                                    int32_t compression, FPXImageHandle** image);
// Quality 0..100 of the JPEG tiles (90 until set).
FPXStatus FPX_SetJPEGCompression(FPXImageHandle* image, uint16_t quality);
// The next full-size row, top row first, from the description's components.
FPXStatus FPX_WriteImageLine(FPXImageHandle* image, const FPXImageDesc* desc);
// Frees the image. A created one is written first: FPX_ERROR when not all rows came (nothing is
// written), FPX_FILE_WRITE_ERROR when the file could not be written.
FPXStatus FPX_CloseImage(FPXImageHandle* image);

namespace platform::fpx {

// The storages, resolutions and tile tables of a file, one item a line; false with the reason in
// *text when it is not a readable FlashPix file.
bool DescribeFile(const char* path, std::string* text);

}  // namespace platform::fpx
