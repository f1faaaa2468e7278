// The binding of the maker's MP4/3GP engine (Fendrak, loaded by absolute path from the library's
// folder): its 36 entry points, the records it exchanges, the frame-rate probe over it and the planar
// YUV conversion its encoder is fed with. The engine is an outside library; this build ships none.
#pragma once

#include <cstdint>

#include "medialib/mpeg_sequence_header.h"
#include "platform/win32/windef.h"

namespace medialib {

// The engine's records (little-endian 32-bit fields; zeroed before use).
struct Mp4FileParams {
    uint32_t kind;  // 5 when the library writes it
    uint32_t durationMs;
    uint32_t audioPresent;
    uint32_t videoPresent;
};
static_assert(sizeof(Mp4FileParams) == 16);
struct Mp4VideoParams {
    uint32_t kind;  // 3 when the library writes it
    uint32_t height;
    uint32_t width;
    uint32_t durationMs;
    uint32_t reserved;
    uint32_t frameMs;
    uint32_t bitRate;
    uint32_t frameUs;
    uint32_t reserved2[2];
};
static_assert(sizeof(Mp4VideoParams) == 40);
struct Mp4AudioParams {
    uint32_t kind;  // 5 when the library writes it
    uint32_t reserved;
    uint32_t formatTag;
    uint32_t channels;
    uint32_t samplesPerSec;
    uint32_t bitsPerSample;
    uint32_t blockBytes;  // 8136 when the library writes it
    uint32_t reserved2;
    uint32_t blockSamples;  // 4068 when the library writes it
    uint32_t reserved3;
};
static_assert(sizeof(Mp4AudioParams) == 40);

using Mp4Handle = void*;
extern "C" {
using MediaFileMgrCreateFn = int (*)(Mp4Handle* manager);
using MediaFileMgrDestroyFn = int (*)(Mp4Handle manager);
using MediaFileMgrGetCoderFn = Mp4Handle (*)(Mp4Handle manager, int fileType);
using MediaFileMgrTypeFn = int (*)(Mp4Handle manager, const WCHAR* path);
using MediaFileMgrReleaseFn = int (*)(Mp4Handle manager, Mp4Handle coder);
using Mp4PathFn = int (*)(Mp4Handle coder, const WCHAR* path);
using Mp4CloseFn = int (*)(Mp4Handle coder);
using Mp4RecordFn = int (*)(Mp4Handle coder, void* record);
using Mp4ConstRecordFn = int (*)(Mp4Handle coder, const void* record);
using Mp4SpacesFn = int (*)(Mp4Handle coder, DWORD* spaces);
using Mp4ValueFn = int (*)(Mp4Handle coder, int value);
using Mp4DecodeVFn = int (*)(Mp4Handle decoder, DWORD timeMs, BYTE* buffer, DWORD size, DWORD* first,
                             DWORD* frameMs);
using Mp4EncodeFn = int (*)(Mp4Handle encoder, const BYTE* data, DWORD bytes, DWORD* output);
}

// Entry points by position, in the order they are resolved.
enum Mp4Entry : int {
    kMgrCreate,
    kMgrDestroy,
    kMgrGetFDecoder,
    kMgrGetFEncoder,
    kMgrGetType,
    kMgrReleaseFDecoder,
    kMgrReleaseFEncoder,
    kMgrGetFirstFrame,
    kDecOpenFile,
    kDecCloseFile,
    kDecGetFParam,
    kDecGetVParam,
    kDecGetAParam,
    kDecGetSupportedColorSpace,
    kDecSetColorSpace,
    kDecGetCurrentUsedColorSpace,
    kDecDecodeVF,
    kDecDecodeAF,
    kDecGetUserInfo,
    kDecGetRotateFlag,
    kEncCreateFile,
    kEncCloseFile,
    kEncSetFParam,
    kEncSetVParam,
    kEncSetAParam,
    kEncGetSupportedColorSpace,
    kEncSetColorSpace,
    kEncGetCurrentUsedColorSpace,
    kEncEncodeVF,
    kEncEncodeAF,
    kEncGetEncodedVFTime,
    kEncGetEncodedAFTime,
    kEncSetUserInfo,
    kEncSetRotateFlag,
    kEncSetLumoraFlag,
    kDecGetLumoraFlag,
    kMp4EntryCount
};
extern const char* const kMp4EntryNames[kMp4EntryCount];

struct Mp4EngineBinding {
    HMODULE module = nullptr;
    void* entries[kMp4EntryCount] = {};
    template <class F>
    F get(Mp4Entry e) const {
        return reinterpret_cast<F>(entries[e]);
    }
};
const Mp4EngineBinding& mp4Engine();
// 1 once the module is loaded (whatever entry points it has), else 0.
int LoadMp4Engine();
// Frees the module and clears every entry point; 1.
int ReleaseMp4Engine();

// The file's frame rate and video bit rate through the engine (the bit rate into `info`); 1, or 0.
int ProbeMp4FrameRate(const WCHAR* path, MpegVideoInfo* info, double* fps);

// Bottom-up BGR rows of exactly 3 x width bytes into planar YUV 4:2:0 (BT.601 integer form), 2 x 2 blocks
// from the top of the picture; an odd last column or row is not converted. Luma rows `yStride` apart,
// chroma rows `yStride / 2`.
void RgbToYuv420(BYTE* y, BYTE* u, BYTE* v, const BYTE* rgb, int width, int height, int yStride);

}  // namespace medialib
