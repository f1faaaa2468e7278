// Sonquill, the MP3 encoder library: its configuration record and four C entry points, found by name.
#pragma once

#include <cstddef>

#include "platform/win32/windef.h"

// The configuration InitSource takes (packed, little-endian).
#pragma pack(push, 1)
struct Mp3EncoderConfig {
    DWORD dwConfig;      // 0: MP3
    DWORD dwSampleRate;  // samples per second
    BYTE byMode;         // 0 stereo, 3 mono
    WORD wBitrate;       // kbit/s
    DWORD dwReserved[4];
};
#pragma pack(pop)
static_assert(offsetof(Mp3EncoderConfig, byMode) == 8);
static_assert(offsetof(Mp3EncoderConfig, wBitrate) == 9);
static_assert(sizeof(Mp3EncoderConfig) == 27);

constexpr DWORD kMp3Config = 0;
constexpr BYTE kMp3ModeStereo = 0;
constexpr BYTE kMp3ModeMono = 3;

// An encoder stream of InitSource.
using Mp3Stream = ULONG_PTR;

extern "C" {
// Opens a stream; reports the 16-bit samples each Encode call takes (all channels) and the output buffer
// each call needs. 0 on success.
using InitSourceFn = DWORD (*)(const Mp3EncoderConfig* config, DWORD* samples, DWORD* bufferBytes,
                               Mp3Stream* stream);
// Encodes `samples` interleaved 16-bit samples (at most the reported count) into output. 0 on success.
using EncodeFn = DWORD (*)(Mp3Stream stream, DWORD samples, const short* pcm, BYTE* output,
                           DWORD* outputBytes);
// Flushes what the encoder holds into output (null: discards it). 0 on success.
using UninitSourceFn = DWORD (*)(Mp3Stream stream, BYTE* output, DWORD* outputBytes);
// Releases the stream.
using CloseAudioFn = DWORD (*)(Mp3Stream stream);

DWORD InitSource(const Mp3EncoderConfig* config, DWORD* samples, DWORD* bufferBytes, Mp3Stream* stream);
DWORD Encode(Mp3Stream stream, DWORD samples, const short* pcm, BYTE* output, DWORD* outputBytes);
DWORD UninitSource(Mp3Stream stream, BYTE* output, DWORD* outputBytes);
DWORD CloseAudio(Mp3Stream stream);
}
