// Media information probes: what a file holds and display names for its video and audio formats,
// read from the file's own bytes. Every scan is bounded; none changes the file.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dshow/media_type.h"
#include "platform/win32/windef.h"

namespace platform::dshow {
struct IBaseFilter;
}

namespace medialib {

using platform::dshow::IBaseFilter;
using platform::dshow::WAVEFORMATEX;

enum FormatKind : int {
    kKindAvi = 0,
    kKindMpegSystem = 1,
    kKindQuickTime = 2,
    kKindWindowsMediaVideo = 3,
    kKindAudioFile = 4,
    kKindUnknown = 5,
    kKindWindowsMediaAudio = 6,
    kKindMpegVideo = 7,
};

constexpr int kNameChars = 260;
constexpr uint64_t kProbeScanLimit = 2000000;

struct MpegAudioInfo {
    int32_t sync;
    int32_t version;  // 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
    int32_t layer;    // 1 Layer III, 2 Layer II, 3 Layer I
    int32_t protection;
    int32_t bitRate;  // kbit/s
    int32_t sampleRate;
    int32_t padding;
    int32_t channels;
    int32_t modeExtension;
    uint8_t copyright;
    uint8_t original;
    int32_t emphasis;
    int32_t duration;  // ms
    WCHAR description[50];
};

// True for a header the readers accept: sync bits, version not 01, layer not 00, bit-rate index at
// most 14, sample-rate index below 3.
bool IsAcceptedMpegAudioHeader(uint32_t header);
void ParseMpegAudioHeader(MpegAudioInfo* info, uint32_t header);

int GetMp3Info(LPCWSTR path, WCHAR* videoName, WCHAR* audioName, WAVEFORMATEX* format, MpegAudioInfo* info);
int GetMp3DetailedInfo(LPCWSTR path, MpegAudioInfo* info, int* kind);
int IsMpegAudioFile(LPCWSTR path);
int IsWaveFile(LPCWSTR path);
int IsWaveOrMpegAudioFile(LPCWSTR path);
int GetAudioFileNames(LPCWSTR path, WCHAR* videoName, WCHAR* audioName, WAVEFORMATEX* format);

int IsMpegExtension(LPCWSTR path);
int IsMpegSystemStream(LPCWSTR path, int byExtension);
int GetMpegSystemType(LPCWSTR path);
int IsMpegVideoElementary(LPCWSTR path);
int GetMpegVideoName(LPCWSTR path, WCHAR* name);
int GetMpegStreamNames(LPCWSTR path, WCHAR* videoName, WCHAR* audioName, int* systemKind);

int IsAviFile(LPCWSTR path);
int GetAviStreamNames(LPCWSTR path, WCHAR* videoName, WCHAR* audioName, int* dvFlag);
// handler and compression as four-character codes in file byte order (first character lowest).
void FormatVideoCodecName(uint32_t handler, uint32_t compression, int dvType, WCHAR* name);

int IsQuickTimeFile(LPCWSTR path);
int GetQuickTimeFormatNames(LPCWSTR path, WCHAR* videoName, WCHAR* audioName);

int ProbeFormatKind(LPCWSTR path, int useGraph);
int GetMediaFormatNames(LPCWSTR path, WCHAR* videoName, WCHAR* audioName, WAVEFORMATEX* format, int* kindOut,
                        IBaseFilter* splitter, int useGraph, int64_t* frameDurationOut);

// Byte-level cores of the probes (the fuzz targets call them on memory blocks).
class MediaBytes;
int Mp3InfoOf(const MediaBytes& bytes, MpegAudioInfo* info);
int Mp3DetailedInfoOf(const MediaBytes& bytes, MpegAudioInfo* info);
// 0 nothing, 1 MPEG-1 pack, 2 MPEG-2 pack, 3 VCD (RIFF CDXA).
int MpegSystemKindOf(const MediaBytes& bytes, size_t blockSize);
int MpegVideoNameOf(const MediaBytes& bytes, WCHAR* name);
std::string MpegAudioPacketName(const MediaBytes& bytes);
int AviStreamNamesOf(const MediaBytes& bytes, WCHAR* videoName, WCHAR* audioName, int* dvFlag);

// The name of a wave format tag as the audio compression manager gives it; null when it has none.
const char* WaveFormatTagName(uint16_t tag);

}  // namespace medialib
