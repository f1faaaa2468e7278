// The movie kinds of an export: the save type and mode chosen by the host, the values they write into
// the media library's save record, and the function table the export writes through.
#pragma once

#include <cstdint>

#include "medialib/kinetra_save.h"
#include "slideshow/model/player/slide_show.h"

namespace SLIDESHOW {

// One save type: media type and sub-type codes, size, frame rate and sound per mode (pal = mode 1).
struct SaveTypeRow {
    int type;
    WORD fileType;
    WORD subTypePal;
    WORD subTypeNtsc;
    WORD width;
    WORD heightPal;
    WORD heightNtsc;
    double fpsPal;
    double fpsNtsc;
    DWORD sampleRate;
    WORD channels;
};

inline constexpr double kNtscFps = 29.97;

inline constexpr SaveTypeRow kSaveTypes[] = {
    {0, 9, 12, 12, 352, 288, 240, 25, kNtscFps, 44100, 2},
    {1, 9, 2, 2, 352, 288, 240, 25, kNtscFps, 44100, 2},
    {2, 9, 22, 27, 352, 288, 240, 25, kNtscFps, 44100, 2},
    {3, 9, 16, 16, 720, 576, 480, 25, kNtscFps, 48000, 2},
    {4, 9, 3, 3, 720, 576, 480, 25, kNtscFps, 48000, 2},
    {5, 9, 23, 28, 720, 576, 480, 25, kNtscFps, 48000, 2},
    {1000, 9, 5, 5, 720, 576, 480, 25, kNtscFps, 48000, 2},
    {6, 9, 15, 15, 480, 576, 480, 25, kNtscFps, 44100, 2},
    {7, 9, 4, 4, 480, 576, 480, 25, kNtscFps, 44100, 2},
    {8, 9, 24, 29, 480, 576, 480, 25, kNtscFps, 44100, 2},
    {9, 14, 0, 0, 320, 240, 240, 20, 20, 8000, 1},
    {10, 9, 11, 11, 320, 240, 240, 25, 25, 44100, 2},
    {11, 9, 11, 11, 720, 576, 480, 25, kNtscFps, 48000, 2},
    {12, 10, 0, 0, 640, 480, 480, 25, 25, 44100, 2},
};

// The row of a save type, or null for an unknown one.
const SaveTypeRow* FindSaveType(int type);

// The save parameters' fields as the export reads them (type 12 only); false when the record's size is 0.
struct SaveParamValues {
    WORD width = 0;
    WORD height = 0;
    double fps = 0;
    WORD quality = 0;
    DWORD windowsMedia = 0;
    DWORD sampleRate = 0;
};
bool ReadSaveParam(const tag_SlideShowSaveParam& param, SaveParamValues* out);
// Writes the fields into a save-parameter record with its size set (for hosts and tests).
tag_SlideShowSaveParam MakeSaveParam(const SaveParamValues& values);

// Fills the record's type, size, rate and sound by save type and mode; false for an unknown type (the
// record is then left untouched). `param` is read for type 12 only and may be null.
bool FillSaveRecord(int type, int mode, const tag_SlideShowSaveParam* param, tagSAVEASSTRUCT* record);

// The save calls an export makes, by default the media library's.
struct SaveCalls {
    void* (*start)(tagSAVEASSTRUCT* record);
    int (*updateVideo)(void* handle, platform::ddraw::IDirectDrawSurface* surface, unsigned long count);
    int (*updateAudio)(void* handle, BYTE* data, unsigned long bytes);
    int (*getRequirement)(void* handle);
    long (*videoSavedTime)(void* handle);
    long (*audioSavedTime)(void* handle);
    int (*end)(void* handle, int flag);
    // Bytes written so far into the part being written; 0 when they cannot be told.
    int (*fileSize)(void* handle, unsigned long long* bytes);
};
const SaveCalls& KinetraSaveCalls();
// Writes the pictures as a Y4M file under the record's (platform) path and the sound as a WAV file beside it
// (path + ".wav"), following the media library's requirement rule and clocks.
const SaveCalls& RecordingSaveCalls();

}  // namespace SLIDESHOW
