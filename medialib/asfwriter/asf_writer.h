// Plimsor, the Windows Media writer library: its start records, the file-attribute record and the 14 C
// entry points, found by name.
#pragma once

#include <cstddef>

#include "medialib/kinetra_save.h"
#include "platform/dshow/media_type.h"

// The Windows Media format runtime's media type: the same record as DirectShow's.
using WM_MEDIA_TYPE = platform::dshow::AM_MEDIA_TYPE;

// Audio of a SaveAsfStart3 start (zeroed before filling).
struct AsfAudioParams {
    DWORD dwSize;  // sizeof(AsfAudioParams)
    DWORD dwKind;  // kAsfAudioKind
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    DWORD dwReserved1;
    DWORD dwBitRate;  // bits per second; 0: kAsfDefaultAudioBitRate
    DWORD dwReserved2;
};
static_assert(offsetof(AsfAudioParams, dwBitRate) == 28);
static_assert(sizeof(AsfAudioParams) == 36);

// Video of a SaveAsfStart3 start (zeroed before filling).
struct AsfVideoParams {
    DWORD dwSize;  // sizeof(AsfVideoParams)
    DWORD dwKind;  // kAsfVideoKind
    DWORD dwWidth;
    DWORD dwHeight;
    double dFrameRate;
    DWORD dwBitRate;  // bits per second; 0: kAsfDefaultVideoBitRate
    DWORD dwReserved[3];
};
static_assert(offsetof(AsfVideoParams, dFrameRate) == 16);
static_assert(sizeof(AsfVideoParams) == 40);

// The record of SaveAsfStart3 (zeroed before filling). The field order is fixed; its size is that of
// this build's pointers.
struct AsfStartParams {
    DWORD dwSize;  // sizeof(AsfStartParams)
    WCHAR szFileName[260];
    WM_MEDIA_TYPE* pAudioType;
    WM_MEDIA_TYPE* pVideoType;  // null: audio only
    AsfAudioParams* pAudio;
    AsfVideoParams* pVideo;  // null: audio only
    tagASF_TEXTINFO* pTextInfo;
};
static_assert(offsetof(AsfStartParams, szFileName) == 4);

// What AsfGetAttributeFromFile fills from an ASF or WMA file's header.
struct AsfFileAttributes {
    DWORD dwSize;          // sizeof(AsfFileAttributes), set by the caller
    DWORD dwDurationMs;    // play duration less the preroll
    DWORD dwBitRate;       // the header's maximum bit rate, bits per second
    WCHAR szText[5][260];  // title, author, copyright, description, rating (as tagASF_TEXTINFO)
};

constexpr DWORD kAsfAudioKind = 101;
constexpr DWORD kAsfVideoKind = 1;
constexpr DWORD kAsfDefaultAudioBitRate = 128000;
constexpr DWORD kAsfDefaultVideoBitRate = 768000;
// Which string of tagASF_TEXTINFO is which.
enum AsfText : int { kAsfTitle = 0, kAsfAuthor, kAsfCopyright, kAsfDescription, kAsfRating };

// A writer session of a start call.
using AsfWriter = void*;

extern "C" {
using AsfInitFn = int (*)();
using AsfEndFn = void (*)();
// Starts a file with the WMV profile `profile`: video from `video` (RGB24 VIDEOINFOHEADER), audio from
// `audio` (PCM WAVEFORMATEX). Null on failure.
using SaveAsfStart2Fn = AsfWriter (*)(const tagSAVEASSTRUCT* record, int profile, const WM_MEDIA_TYPE* audio,
                                      const WM_MEDIA_TYPE* video, DWORD reserved);
// Starts a file from the record: video and audio, or audio only without video. Null on failure.
using SaveAsfStart3Fn = AsfWriter (*)(const AsfStartParams* params);
// Finishes the file and frees the session: 1 when the file is complete.
using SaveAsfEnd2Fn = int (*)(AsfWriter writer);
// One bottom-up RGB24 picture in DIB rows at `time` (100-ns units); 0 when it is refused (a block
// shorter than one picture, a file without video, a failed write).
using SaveAsfUpdateVideo2Fn = int (*)(AsfWriter writer, const BYTE* bits, DWORD bytes, LONGLONG time);
// A block of PCM in the start's format at `time`; 0 when it is refused.
using SaveAsfUpdateAudio2Fn = int (*)(AsfWriter writer, const BYTE* pcm, DWORD bytes, LONGLONG time);
using AsfGetProfileCountFn = int (*)();
// The profile's name (owned by the library), null for an index outside the list.
using AsfGetProfileNameFn = const WCHAR* (*)(int index);
using AsfVideoFast2Fn = int (*)();
// Fills an AsfFileAttributes from the file's header: 1 done, 0 not an ASF file or a damaged header.
using AsfGetAttributeFromFileFn = int (*)(const WCHAR* path, void* result);
// 1 when the audio encoder takes `samplesPerSec` with `channels`.
using AsfQuerySupportAudioFormatFn = int (*)(DWORD samplesPerSec, DWORD channels);

int AsfInit();
void AsfEnd();
AsfWriter SaveAsfStart2(const tagSAVEASSTRUCT* record, int profile, const WM_MEDIA_TYPE* audio,
                        const WM_MEDIA_TYPE* video, DWORD reserved);
AsfWriter SaveAsfStart3(const AsfStartParams* params);
int SaveAsfEnd2(AsfWriter writer);
int SaveAsfUpdateVideo2(AsfWriter writer, const BYTE* bits, DWORD bytes, LONGLONG time);
int SaveAsfUpdateAudio2(AsfWriter writer, const BYTE* pcm, DWORD bytes, LONGLONG time);
int AsfGetProfileCountForWMV();
const WCHAR* AsfGetProfileNameForWMV(int index);
int AsfGetProfileCountForWMA();
const WCHAR* AsfGetProfileNameForWMA(int index);
int AsfVideoFast2();
int AsfGetAttributeFromFile(const WCHAR* path, void* result);
int AsfQuerySupportAudioFormat(DWORD samplesPerSec, DWORD channels);
}
