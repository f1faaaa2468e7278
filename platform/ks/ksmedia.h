// Video records and property sets of the kernel-streaming platform: formats, ranges, frame information,
// VideoProcAmp and VideoControl.
#pragma once

#include <cstddef>

#include "platform/base/guid.h"
#include "platform/base/types.h"
#include "platform/ks/ks_guids.h"
#include "platform/ks/ks_types.h"

// Lays out the video formats, ranges, frame records and camera control requests that drivers and
// their callers exchange. The records nest: a video format or range begins with the generic head
// from ks_types.h and ends in a KS_VIDEOINFOHEADER, whose bitmap header gives picture size and
// pixel layout. A control request begins with a KSPROPERTY that selects set and id, and the fields
// behind it carry the arguments and the value. Assertions pin sizes and offsets, because both
// sides must agree on them byte for byte.
struct KS_RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct KS_SIZE {
    LONG cx;
    LONG cy;
};

struct KS_BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    // Bytes of one whole picture. At 640 x 480, 16 bits per pixel (YUY2) give 614400 and 12 bits
    // (I420) give 460800.
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(KS_BITMAPINFOHEADER) == 40);

struct KS_VIDEOINFOHEADER {
    KS_RECT rcSource;
    KS_RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    // A duration in 100-nanosecond units, not a rate: 333333 means about 30 frames per second.
    REFERENCE_TIME AvgTimePerFrame;
    KS_BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(KS_VIDEOINFOHEADER) == 88);
static_assert(offsetof(KS_VIDEOINFOHEADER, AvgTimePerFrame) == 40);
static_assert(offsetof(KS_VIDEOINFOHEADER, bmiHeader) == 48);

struct KS_DATAFORMAT_VIDEOINFOHEADER {
    KSDATAFORMAT DataFormat;
    KS_VIDEOINFOHEADER VideoInfoHeader;
};
static_assert(sizeof(KS_DATAFORMAT_VIDEOINFOHEADER) == 152);

struct KS_VIDEO_STREAM_CONFIG_CAPS {
    GUID guid;
    ULONG VideoStandard;
    KS_SIZE InputSize;
    KS_SIZE MinCroppingSize;
    KS_SIZE MaxCroppingSize;
    int CropGranularityX;
    int CropGranularityY;
    int CropAlignX;
    int CropAlignY;
    KS_SIZE MinOutputSize;
    KS_SIZE MaxOutputSize;
    int OutputGranularityX;
    int OutputGranularityY;
    int StretchTapsX;
    int StretchTapsY;
    int ShrinkTapsX;
    int ShrinkTapsY;
    // The shortest interval is the highest frame rate. A range from 333333 to 2000000 covers about
    // 30 down to 5 frames per second.
    LONGLONG MinFrameInterval;
    LONGLONG MaxFrameInterval;
    LONG MinBitsPerSecond;
    LONG MaxBitsPerSecond;
};
static_assert(sizeof(KS_VIDEO_STREAM_CONFIG_CAPS) == 128);
// The members before the intervals end at byte 100; four bytes of padding bring the 8-byte fields
// to 104.
static_assert(offsetof(KS_VIDEO_STREAM_CONFIG_CAPS, MinFrameInterval) == 104);

struct KS_DATARANGE_VIDEO {
    KSDATARANGE DataRange;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    DWORD StreamDescriptionFlags;
    DWORD MemoryAllocationFlags;
    KS_VIDEO_STREAM_CONFIG_CAPS ConfigCaps;
    KS_VIDEOINFOHEADER VideoInfoHeader;
};
static_assert(sizeof(KS_DATARANGE_VIDEO) == 296);
// The 64-byte head and four 4-byte fields put the capabilities at 80; their 128 bytes then put the
// default format at 208.
static_assert(offsetof(KS_DATARANGE_VIDEO, ConfigCaps) == 80);
static_assert(offsetof(KS_DATARANGE_VIDEO, VideoInfoHeader) == 208);

// Frame-information extension that follows the stream header of a video buffer.
struct KS_FRAME_INFO {
    // Size of this extension alone, 72 bytes; the stream header before it is not counted.
    ULONG ExtendedHeaderSize;
    DWORD dwFrameFlags;
    LONGLONG PictureNumber;
    LONGLONG DropCount;
    HANDLE hDirectDraw;
    HANDLE hSurfaceHandle;
    KS_RECT DirectDrawRect;
    union {
        LONG lSurfacePitch;
        DWORD Reserved1;
    };
    DWORD Reserved2;
    // The completion number occupies the same eight bytes as the two reserved fields, so writing
    // one view overwrites the other.
    union {
        struct {
            DWORD Reserved3;
            DWORD Reserved4;
        };
        ULONGLONG FrameCompletionNumber;
    };
};
static_assert(sizeof(KS_FRAME_INFO) == 72);
static_assert(offsetof(KS_FRAME_INFO, PictureNumber) == 8 && offsetof(KS_FRAME_INFO, DropCount) == 16);
using PKS_FRAME_INFO = KS_FRAME_INFO*;

constexpr DWORD KS_VIDEO_FLAG_FRAME = 0x0000;

// Still-image trigger event set of video capture filters.
constexpr GUID KSEVENTSETID_VIDCAPTOSTI{
    0xDB47DE20, 0xF628, 0x11D1, {0xBA, 0x41, 0x00, 0xA0, 0xC9, 0x0D, 0x2B, 0x05}};

// The camera's still-button event set, served by the platform on every filter (ids 16 to 23).
constexpr GUID KSEVENTSETID_StillButton{
    0x00A242B0, 0x920E, 0x11D3, {0xA0, 0x8F, 0x00, 0xA0, 0x24, 0xAD, 0x71, 0xC2}};
constexpr ULONG kStillButtonFirstId = 16;
// Inclusive bound: 16 to 23 makes eight ids, so a range check needs <= here.
constexpr ULONG kStillButtonLastId = 23;

// VideoProcAmp.
constexpr GUID PROPSETID_VIDCAP_VIDEOPROCAMP{
    0xC6E13360, 0x30AC, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};

enum KSPROPERTY_VIDCAP_VIDEOPROCAMP : ULONG {
    KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS = 0,
    KSPROPERTY_VIDEOPROCAMP_CONTRAST = 1,
    KSPROPERTY_VIDEOPROCAMP_HUE = 2,
    KSPROPERTY_VIDEOPROCAMP_SATURATION = 3,
    KSPROPERTY_VIDEOPROCAMP_SHARPNESS = 4,
    KSPROPERTY_VIDEOPROCAMP_GAMMA = 5,
    KSPROPERTY_VIDEOPROCAMP_COLORENABLE = 6,
    KSPROPERTY_VIDEOPROCAMP_WHITEBALANCE = 7,
    KSPROPERTY_VIDEOPROCAMP_BACKLIGHT_COMPENSATION = 8,
    KSPROPERTY_VIDEOPROCAMP_GAIN = 9,
};

// In Flags a request picks either auto or manual. Capabilities may hold both bits (value 3) when
// the control supports both modes.
constexpr ULONG KSPROPERTY_VIDEOPROCAMP_FLAGS_AUTO = 0x0001;
constexpr ULONG KSPROPERTY_VIDEOPROCAMP_FLAGS_MANUAL = 0x0002;

struct KSPROPERTY_VIDEOPROCAMP_S {
    KSPROPERTY Property;
    LONG Value;
    ULONG Flags;
    ULONG Capabilities;
};
static_assert(sizeof(KSPROPERTY_VIDEOPROCAMP_S) == 40);
// The value starts directly behind the 24-byte KSPROPERTY. The three fields end at 36 and the
// record is padded to 40, so a length check against sizeof asks for four bytes more than the
// members use.
static_assert(offsetof(KSPROPERTY_VIDEOPROCAMP_S, Value) == 24);

// VideoControl.
constexpr GUID PROPSETID_VIDCAP_VIDEOCONTROL{
    0x6A2E0670, 0x28E4, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};

enum KSPROPERTY_VIDCAP_VIDEOCONTROL : ULONG {
    KSPROPERTY_VIDEOCONTROL_CAPS = 0,
    KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE = 1,
    KSPROPERTY_VIDEOCONTROL_FRAME_RATES = 2,
    KSPROPERTY_VIDEOCONTROL_MODE = 3,
};

// These are separate bits that combine by OR: flipping both ways is 0x0003. The same bits describe
// what a stream supports in VideoControlCaps and what is switched on in Mode.
constexpr LONG KS_VideoControlFlag_FlipHorizontal = 0x0001;
constexpr LONG KS_VideoControlFlag_FlipVertical = 0x0002;
constexpr LONG KS_VideoControlFlag_ExternalTriggerEnable = 0x0004;
constexpr LONG KS_VideoControlFlag_Trigger = 0x0008;

struct KSPROPERTY_VIDEOCONTROL_CAPS_S {
    KSPROPERTY Property;
    ULONG StreamIndex;
    ULONG VideoControlCaps;
};
static_assert(sizeof(KSPROPERTY_VIDEOCONTROL_CAPS_S) == 32);

struct KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S {
    KSPROPERTY Property;
    ULONG StreamIndex;
    ULONG RangeIndex;
    KS_SIZE Dimensions;
    // Despite the name, this is a frame duration in 100-nanosecond units, so a smaller number
    // means a faster stream.
    LONGLONG CurrentActualFrameRate;
    LONGLONG CurrentMaxAvailableFrameRate;
};
static_assert(sizeof(KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S) == 56);
static_assert(offsetof(KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S, CurrentActualFrameRate) == 40);

// Carries only the question. The answer is a separate list: a KSMULTIPLE_ITEM head followed by
// LONGLONG frame durations.
struct KSPROPERTY_VIDEOCONTROL_FRAME_RATES_S {
    KSPROPERTY Property;
    ULONG StreamIndex;
    ULONG RangeIndex;
    KS_SIZE Dimensions;
};
static_assert(sizeof(KSPROPERTY_VIDEOCONTROL_FRAME_RATES_S) == 40);

struct KSPROPERTY_VIDEOCONTROL_MODE_S {
    KSPROPERTY Property;
    ULONG StreamIndex;
    LONG Mode;
};
static_assert(sizeof(KSPROPERTY_VIDEOCONTROL_MODE_S) == 32);
