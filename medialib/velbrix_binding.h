// Velbrix, the Windows Media reader library: its records and entry points, the source binding that
// CWmfVideoSource uses (19 entry points, made once a process) and the separate binding of the library's
// single WMA stream (8 entry points). Both load the library by absolute path from the library's folder.
#pragma once

#include <cstddef>

#include "platform/dshow/media_type.h"
#include "platform/win32/windef.h"

namespace medialib {

using WmfReader = void*;

// The reader's open record: size, 32 zero bytes, the open kind.
struct ReaderOpenParams {
    DWORD dwSize;
    BYTE reserved[32];
    DWORD dwKind;  // kReaderOpenKind
};
static_assert(offsetof(ReaderOpenParams, dwKind) == 36 && sizeof(ReaderOpenParams) == 40);
constexpr DWORD kReaderOpenKind = 3;

// The reader's output record (zeroed first).
struct ReaderStreamParams {
    DWORD dwSize;
    DWORD dwReserved;
    DWORD dwOne;  // 1
    platform::dshow::WAVEFORMATEX wfxOutput;
    WORD wPad;
    DWORD dwFlag;  // 0: the per-source setting no operation sets
    DWORD dwTwo;   // 2
};
static_assert(offsetof(ReaderStreamParams, wfxOutput) == 12 && offsetof(ReaderStreamParams, dwFlag) == 32);
static_assert(sizeof(ReaderStreamParams) == 40);

// Capability flags of WMF2GetCapabilities.
constexpr DWORD kWmfRefused = 1;
constexpr DWORD kWmfVideoOrAudio = 8 | 16;

extern "C" {
using WMF2OpenFn = WmfReader (*)(const WCHAR* path, DWORD zero, const platform::dshow::WAVEFORMATEX* output);
using WMF2CloseFn = int (*)(WmfReader reader);
using WMF2InitStreamFn = int (*)();
// The frame pointer receives a packed DIB owned by the reader, or stays null.
using WMF2GetVideoFrameDataFn = int (*)(WmfReader reader, void** frame, DWORD ms);
// The block is the reader's global memory (GlobalAlloc), freed by the caller with GlobalFree. 0 or above
// succeeds.
using WMF2LocateAudioBufferFn = LONG (*)(WmfReader reader, LONG startMs, LONG endMs, BYTE** data,
                                         DWORD* size);
using WMF2GetCapabilitiesFn = int (*)(WmfReader reader, DWORD* flags);
using WMF2GetDurationsFn = int (*)(WmfReader reader, LONG* videoMs, LONG* audioMs);
using WMF2GetFrameRateFn = double (*)(WmfReader reader);
using WMF2GetFrameSizeFn = int (*)(WmfReader reader, LONG* width, LONG* height);
using WMF2GetTotalFrameNumberFn = LONG (*)(WmfReader reader);
using WMF2GetAudioFormatFn = int (*)(WmfReader reader, platform::dshow::WAVEFORMATEX* format);
using WMF2GetAudioOutputFormatFn = int (*)();
using WMF2GetColorBitsFn = int (*)(WmfReader reader);
using WMF2IsWMFFileFn = int (*)(const WCHAR* path);
using WMF2OpenExFn = WmfReader (*)(const WCHAR* path, ReaderOpenParams* params);
using WMF2InitStreamExFn = int (*)(WmfReader reader, ReaderStreamParams* params);
using WMF2GetVideoFrameDataExFn = int (*)();
using WMF2GetAspectRatioFn = int (*)(WmfReader reader, LONG* x, LONG* y);
using WMF2GetFrameTypeFn = int (*)(WmfReader reader, DWORD* type);
// 0 succeeds.
using WMF2GetFileAspectRatioFn = int (*)(const WCHAR* path, LONG* x, LONG* y);
}

struct VelbrixSourceBinding {
    HMODULE module = nullptr;
    WMF2OpenFn pOpen = nullptr;
    WMF2CloseFn pClose = nullptr;
    WMF2InitStreamFn pInitStream = nullptr;
    WMF2GetVideoFrameDataFn pGetVideoFrameData = nullptr;
    WMF2LocateAudioBufferFn pLocateAudioBuffer = nullptr;
    WMF2GetCapabilitiesFn pGetCapabilities = nullptr;
    WMF2GetDurationsFn pGetDurations = nullptr;
    WMF2GetFrameRateFn pGetFrameRate = nullptr;
    WMF2GetFrameSizeFn pGetFrameSize = nullptr;
    WMF2GetTotalFrameNumberFn pGetTotalFrameNumber = nullptr;
    WMF2GetAudioFormatFn pGetAudioFormat = nullptr;
    WMF2GetAudioOutputFormatFn pGetAudioOutputFormat = nullptr;
    WMF2GetColorBitsFn pGetColorBits = nullptr;
    WMF2IsWMFFileFn pIsWMFFile = nullptr;
    WMF2OpenExFn pOpenEx = nullptr;
    WMF2InitStreamExFn pInitStreamEx = nullptr;
    WMF2GetVideoFrameDataExFn pGetVideoFrameDataEx = nullptr;
    WMF2GetAspectRatioFn pGetAspectRatio = nullptr;
    WMF2GetFrameTypeFn pGetFrameType = nullptr;
};

const VelbrixSourceBinding& velbrixSource();
// 1 when bound (once a process): the Windows Media runtime must offer its reader, and all 19 entry
// points must be found.
int BindVelbrixSource();
// Frees the source binding; for tests (the library keeps it for the process).
void UnbindVelbrixSource();

// The WMA stream (the exports KtrInitWMA ... KtrLocateWMAAudioBuffer).
int WmaBind();
int WmaUnbind();
int WmaOpenStream(const WCHAR* path);
int WmaCloseStream();
int WmaIsWindowsMediaFile(const WCHAR* path);
LONG WmaLocateAudio(LONG startMs, LONG endMs, BYTE** data, DWORD* size);
// The file's picture aspect: 1 with x and y (the WMA binding is released afterwards), else 0.
int WmfFileAspectRatio(const WCHAR* path, LONG* x, LONG* y);

}  // namespace medialib
