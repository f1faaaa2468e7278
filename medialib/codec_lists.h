// Installed codecs for the rest of the library: the video and audio compressor lists behind the profile
// exports, the compressor test, the quality of a video compressor, pin helpers and the MPEG video
// sequence header.
#pragma once

#include <cstdint>

#include "medialib/mpeg_sequence_header.h"
#include "platform/com/device_enum.h"
#include "platform/dshow/interfaces.h"

namespace medialib {

using platform::dshow::IBaseFilter;
using platform::dshow::IFilterGraph;
using platform::dshow::IPin;

int BuildVideoCompressorList();
int BuildAudioCompressorList();
int GetVideoCompressorCount();
int GetAudioCompressorCount();
const WCHAR* GetVideoCompressorName(int index);
const WCHAR* GetAudioCompressorName(int index);
// 1-based position (any case), 0 when absent.
int FindVideoCompressorName(const WCHAR* name);
int FindAudioCompressorName(const WCHAR* name);
// Forgets both lists (the next build enumerates again).
void FreeCompressorLists();

// 1 when a compressed AVI stream with that handler takes a 320 x 240 picture format; the test file is a
// unique one in the private temporary folder and is removed again.
int TestVideoCompressor(DWORD handler);
// 1 when the named video compressor reports a quality setting.
int CompressorHasQuality(const WCHAR* name);
// The quality of the graph's "Video Compressor" to quality / 100; 0 for a null graph or a quality
// outside 0-100.
int SetCompressorQuality(IFilterGraph* graph, int quality);

// Pin media kind: 1 video only, 2 video and audio, 0 audio only, -1 neither.
int GetPinMediaKind(IPin* pin);
// By name, or the first pin of the direction (0 input, 1 output) whose kind is `kind` or 2 (-1 any).
int FindPin(IBaseFilter* filter, int direction, int kind, const WCHAR* name, IPin** pin);
int GetConnectedPin(IPin* pin, IPin** peer);
void GetMonikerDisplayName(platform::com::IMoniker* moniker, WCHAR* name);

// The first sequence header within the first 327,680 bytes of the file; 1 when found.
int ReadMpegSequenceHeader(const WCHAR* path, MpegVideoInfo* info);

}  // namespace medialib
