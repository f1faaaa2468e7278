// Kinetra's flat API: library frame, settings and stream handles, with the records that cross it.
// Functions are exported by name (C linkage) and, where the export list gives one, by ordinal.
#pragma once

#include "platform/win32/windef.h"

namespace platform::ddraw {
struct IDirectDraw;
}

class CStreamSource;

// Slot index + 1 in the stream table; 0 is none. Never an address.
using StreamHandle = ULONG_PTR;
// Slot index + 1 in the player table; 0 is none.
using PlayerHandle = ULONG_PTR;

// KtrGetLastError codes.
enum KtrErrorCode : int {
    KTR_ERROR_NONE = 0,
    KTR_ERROR_SOURCE_FAILED = 4,
    KTR_ERROR_NO_AUDIO_HARDWARE = 8,
    KTR_ERROR_VIDEO_UNPLAYABLE = 9,
    KTR_ERROR_AUDIO_UNPLAYABLE = 10,
    KTR_ERROR_MOVIE_NAME = 11,
    KTR_ERROR_NO_FRAME_DURATION = 12,
};

// The exported stream description (384 bytes, little-endian).
#pragma pack(push, 1)
struct tagSTREAM_INFO {
    DWORD dwSize;  // bytes the caller wants filled, 4..384; echoed unchanged
    WCHAR szVideoFormat[80];
    WCHAR szAudioFormat[80];
    WORD wWidth;
    WORD wHeight;
    BYTE wfxAudio[18];  // WAVEFORMATEX with cbSize 0
    WORD wReserved1;
    DWORD dwVideoLengthMs;
    DWORD dwAudioLengthMs;
    DWORD dwReserved2;
    double dFrameRate;
    DWORD bAudioOnly;
    DWORD dwAspect;  // x << 16 | y
    DWORD dwBitRate;
    DWORD dwReserved3;
};
#pragma pack(pop)
static_assert(sizeof(tagSTREAM_INFO) == 384);

// KtrSetEngineParamEX's record; its first field is its size. The save back end owns the other fields.
struct MPEGENGINEPARAM {
    DWORD dwSize;
    BYTE data[48];
};
static_assert(sizeof(MPEGENGINEPARAM) == 52);

// A picture of KtrGetStreamSegment: the DIB is freed by the library after the call.
using FrameCallback = int (*)(HGLOBAL dib, long timeMs, long user);

extern "C" {
int KtrInitialize(HWND parent);                                           // ordinal 1
int KtrUninitialize();                                                    // ordinal 2
int KtrGetLastError();                                                    // ordinal 3
StreamHandle KtrCreateStream2(const WCHAR* file);                         // ordinal 4
int KtrCloseStream(StreamHandle h);                                       // ordinal 5
int KtrGetStreamInfo(StreamHandle h, tagSTREAM_INFO* info);               // ordinal 6
int KtrSetStreamBound(StreamHandle h, int from, int to, int unit);        // ordinal 7
int KtrGetTotalFrame(StreamHandle h);                                     // ordinal 8
int KtrUpdateStreamAudioPrepare(StreamHandle h, int startMs, int endMs);  // ordinal 9
HGLOBAL KtrGetStreamFrame(StreamHandle h, int value, int unit);           // ordinal 10
HGLOBAL KtrUpdateStreamAudio(StreamHandle h, unsigned long* size);        // ordinal 11
HGLOBAL KtrGetStreamAudio(StreamHandle h, int startMs, int endMs);        // ordinal 12
int KtrGetStreamSegment(StreamHandle h, int from, int to, int unit, FrameCallback callback,
                        long user);                            // ordinal 13
StreamHandle KtrCreateStream3(const WCHAR* file);              // ordinal 44
int KtrSetPlaySaveMode(int what, int playMode, int saveMode);  // ordinal 62

StreamHandle KtrCreateStream(const WCHAR* file);
StreamHandle KtrCreateStreamEX(HGLOBAL dib);
CStreamSource* KtrGetStreamSourceFromStreamHandle(StreamHandle h);
HWND KtrGetParentWnd();
platform::ddraw::IDirectDraw* GetDirectDrawInterface();
void KtrSetEngineParam(int use, int bitRate, int extra);
void KtrSetEngineParamEX(MPEGENGINEPARAM param);
BOOL DllMain(HINSTANCE instance, DWORD reason, void* reserved);
}

// The source factories (C++ names: overloaded). The caller owns the result.
CStreamSource* KtrCreateObject(const WCHAR* file);
CStreamSource* KtrCreateObject(void* dib);
