// Kinetra's save API: the records a caller fills and the calls that write pushed pictures and PCM into a
// new audio or video file, with the save-related profile, format and tag exports.
#pragma once

#include <cstddef>

#include "medialib/kinetra.h"
#include "platform/ddraw/ddraw.h"
#include "platform/dshow/media_type.h"

// The save parameter record, shared with callers in this field order and these widths.
struct tagSAVEASSTRUCT {
    WCHAR szFileName[260];  // output path; at most 256 characters are accepted
    WORD wFileType;         // MediaTypeCode of the output (0 WAV, 1 MP3, 8 AVI, 9 MPEG, 12 GIF, ...)
    WORD wSubType;          // variant within the type
    WCHAR szVideoCompressor[80];
    WCHAR szAudioCompressor[80];
    WORD wWidth;
    WORD wHeight;
    WORD wQuality;                           // read by each back end in its own way (MP3: bit rate in kbit/s)
    platform::dshow::WAVEFORMATEX wfxAudio;  // format of the PCM the caller pushes
    DWORD dwVideoLength;                     // ms; 0 no video
    DWORD dwAudioLength;                     // ms; 0 no audio
    double dFrameRate;
    DWORD dwParam1;
    DWORD dwParam2;
};
static_assert(offsetof(tagSAVEASSTRUCT, wFileType) == 520);
static_assert(offsetof(tagSAVEASSTRUCT, szVideoCompressor) == 524);
static_assert(offsetof(tagSAVEASSTRUCT, szAudioCompressor) == 684);
static_assert(offsetof(tagSAVEASSTRUCT, wWidth) == 844);
static_assert(offsetof(tagSAVEASSTRUCT, wQuality) == 848);
static_assert(offsetof(tagSAVEASSTRUCT, wfxAudio) == 850);
static_assert(offsetof(tagSAVEASSTRUCT, dwVideoLength) == 868);
static_assert(offsetof(tagSAVEASSTRUCT, dwAudioLength) == 872);
static_assert(offsetof(tagSAVEASSTRUCT, dFrameRate) == 880);
static_assert(offsetof(tagSAVEASSTRUCT, dwParam2) == 892);
static_assert(sizeof(tagSAVEASSTRUCT) == 896);

// Text attributes of the next WMA or ASF save.
struct tagASF_TEXTINFO {
    DWORD dwSize;  // must be 2604
    WCHAR szText[5][260];
};
static_assert(sizeof(tagASF_TEXTINFO) == 2604);

// The MP3 tag record of KtrSaveMP3FileInfo: 8-bit zero-terminated texts.
struct Mp3TagInfo {
    DWORD dwSize;   // must be 220
    char szTag[4];  // "TAG" (any case) to write an ID3v1 tag
    char szTitle[31];
    char szArtist[31];
    char szAlbum[31];
    char szYear[5];
    char szComment[31];
    char szGenre[80];  // a name of the ID3v1 genre list
    char reserved[3];
};
static_assert(offsetof(Mp3TagInfo, szTitle) == 8);
static_assert(offsetof(Mp3TagInfo, szYear) == 101);
static_assert(offsetof(Mp3TagInfo, szGenre) == 137);
static_assert(sizeof(Mp3TagInfo) == 220);

// What KtrConvertMedia converts: a clip of a file between an optional lead-in and tail picture (packed
// DIBs in movable global memory, read only). Times in ms; an end of 0 is the end of the source's video.
struct tagCONVERT_SOURCE {
    HGLOBAL hHeadPicture;
    HGLOBAL hTailPicture;
    WCHAR szFileName[260];
    LONG lHeadLength;
    LONG lTailLength;
    LONG lStartTime;
    LONG lEndTime;
};
static_assert(offsetof(tagCONVERT_SOURCE, szFileName) == 16);
static_assert(offsetof(tagCONVERT_SOURCE, lHeadLength) == 536);
static_assert(sizeof(tagCONVERT_SOURCE) == 552);

// One range of a joined file, 100-ns units; an end of 0 or less is the file's end.
struct tagCONVERT_SEGMENT {
    LONGLONG llStart;
    LONGLONG llEnd;
    tagCONVERT_SEGMENT* pNext;
};
static_assert(sizeof(tagCONVERT_SEGMENT) == 24);

// One file of a joined conversion, with its ranges.
struct tagCONVERT_ITEM {
    WCHAR szFileName[260];
    tagCONVERT_SEGMENT* pSegments;
    tagCONVERT_ITEM* pNext;
};
static_assert(offsetof(tagCONVERT_ITEM, pSegments) == 520);
static_assert(sizeof(tagCONVERT_ITEM) == 536);

// Progress of KtrSaveEnd2 and the conversions: percentage and the caller's value.
using SaveProgressProc = int (*)(int percent, long user);

// What KtrSaveGetRequirement asks for next.
enum SaveRequirement : int { SAVE_DONE = 0, SAVE_WANTS_VIDEO = 1, SAVE_WANTS_AUDIO = 2 };

extern "C" {
// Null for a bad record, a type without back end, a refused target or an output that cannot be made.
// The record is checked and completed in place.
void* KtrSaveStart(tagSAVEASSTRUCT* record);
// The picture `count` times; 1 when handle and surface are given.
int KtrSaveUpdateVideo(void* handle, platform::ddraw::IDirectDrawSurface* surface, unsigned long count);
// One PCM block in the record's format; 1 when handle and data are given and bytes > 0.
int KtrSaveUpdateAudio(void* handle, BYTE* data, unsigned long bytes);
int KtrSaveGetRequirement(void* handle);
// Milliseconds written; 0 for a null handle.
long KtrGetVideoSavedTime(void* handle);
long KtrGetAudioSavedTime(void* handle);
// Closes the file: 1 when the back end finished and every write succeeded (the file then stands under
// its name), else 0 and nothing is left under the name.
int KtrSaveEnd(void* handle, int flag);
int KtrSaveEnd2(void* handle, int unused, SaveProgressProc progress, long user);
// Bytes written so far by the save (the part being written is not under its name until the end).
int KtrGetSaveFileSize(void* handle, unsigned long long* bytes);
void KtrGetSaveFormat(tagSAVEASSTRUCT* record, tagSTREAM_INFO info, int useSourceAudio);

int KtrInitProfile(int kind);                            // ordinal 30
int KtrFreeProfile();                                    // ordinal 31
int KtrGetProfileCount(int kind);                        // ordinal 32
const WCHAR* KtrGetProfileName(int kind, int index);     // ordinal 33
int KtrSaveMP3FileInfo(void* handle, Mp3TagInfo* info);  // ordinal 49
int KtrIsProfileExist(unsigned long kind, const WCHAR* name);
int KtrTestAVICompressor(tagSAVEASSTRUCT* record);
int KtrAVICompressorQualityExist(const WCHAR* name);
int KtrIsMovAudioCompressValid(int kind, platform::dshow::WAVEFORMATEX* format);
int KtrSaveWMAFileInfo(tagASF_TEXTINFO* info);
// The Windows Media writer's header read of an .asf or .wma file into its attribute record
// (medialib/asfwriter/asf_writer.h); 0 for another extension or while the writer is not bound.
int KtrGetWMAFileAttribute(const WCHAR* path, void* result);  // ordinal 58
// Whether the writer's audio encoder takes that sample rate and channel count; 1 while it is not bound.
int KtrQueryWMAAudioFormat(DWORD samplesPerSec, DWORD channels);  // ordinal 59
// The extensions the Mi conversions write: zero-terminated strings one after another and a closing
// zero, in a library buffer that each call rewrites.
WCHAR* MiGetSupportAudioFormats();
WCHAR* MiGetSupportVideoFormats();

// The conversions. KtrConvertMedia and the joined ones answer a ConvertResult (medialib/convert/
// convert_rules.h): 0 written, a negative code otherwise, and nothing under the target's name then.
int KtrConvertMedia(tagCONVERT_SOURCE* source, tagSAVEASSTRUCT* target, SaveProgressProc callback,
                    long user);  // ordinal 42
int KtrConvertAudio(tagCONVERT_SOURCE* source, tagSAVEASSTRUCT* target, SaveProgressProc callback,
                    long user);  // ordinal 53: MiRipAudio's answer, E_INVALIDARG for bad arguments
int KtrConvertMediaEX(tagCONVERT_ITEM* list, tagSAVEASSTRUCT* target, SaveProgressProc callback,
                      long user);  // ordinal 55
int KtrConvertAudioEX(tagCONVERT_ITEM* list, tagSAVEASSTRUCT* target, void* textRecord,
                      SaveProgressProc callback,
                      long user);  // ordinal 56
// The Mi family: S_OK, S_FALSE (accepted but not written), E_NOTIMPL (no stream), E_FAIL or E_INVALIDARG.
HRESULT MiRipAudio(const WCHAR* source, const WCHAR* target, long startMs, long endMs,
                   SaveProgressProc callback, long user, tagSAVEASSTRUCT* format);
HRESULT MiRipVideo(const WCHAR* source, const WCHAR* target, long startMs, long endMs,
                   SaveProgressProc callback, long user);
HRESULT MiConvertMedia(const WCHAR* source, const WCHAR* target, long startMs, long endMs, long profile,
                       SaveProgressProc callback, long user);  // ordinal 28
HRESULT MiConvertMedia2(const WCHAR* source, const WCHAR* target, tagSAVEASSTRUCT* format);
HRESULT MiSynthesizeMedia(const WCHAR* audioFile, const WCHAR* videoFile, const WCHAR* target,
                          tagSAVEASSTRUCT* format);
}

// The DIB form (a packed DIB in moveable global memory), a C++ overload as KtrCreateObject is.
int KtrSaveUpdateVideo(void* handle, void* dib, unsigned long count);

namespace medialib {
// The save type from the path's extension (WAV, MP3, WMA, MPG/MPEG, AVI, WMV, MOV, GIF, any case): sets
// wFileType (and wSubType where the type names one); 0 for an empty path or another extension.
int SetSaveTypeFromExtension(const WCHAR* path, tagSAVEASSTRUCT* record);
// 1 for WAV, MP3, ASF and WMA.
int IsAudioExtension(const WCHAR* path);
// Ends a save whose output is not wanted (a cancelled or failed conversion): the back end is closed and
// nothing is left under the name, nor a part or an intermediate movie. 0 for a null handle.
int AbandonSave(void* handle);
// KtrSaveEnd(handle, 0), with *diskFull set when it failed on a full volume (a failed write, or less
// than 500 KiB left before the output was removed).
int EndSaveReportingDisk(void* handle, int* diskFull);
}  // namespace medialib
