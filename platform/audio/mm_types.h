// Multimedia vocabulary shared by the wave, mixer, file and DirectSound calls.
#pragma once

#include "platform/win32/windef.h"

namespace platform::audio {

using MMRESULT = UINT;
using FOURCC = DWORD;

// Each family of calls has its own range of result codes (up to 11 for general ones, 32 to 34 for
// wave, 1024 to 1026 for mixers), so one MMRESULT tells them apart; 0 is success for all.
constexpr MMRESULT MMSYSERR_NOERROR = 0, MMSYSERR_ERROR = 1, MMSYSERR_BADDEVICEID = 2,
                   MMSYSERR_NOTENABLED = 3, MMSYSERR_ALLOCATED = 4, MMSYSERR_INVALHANDLE = 5,
                   MMSYSERR_NODRIVER = 6, MMSYSERR_NOMEM = 7, MMSYSERR_NOTSUPPORTED = 8,
                   MMSYSERR_INVALFLAG = 10, MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT WAVERR_BADFORMAT = 32, WAVERR_STILLPLAYING = 33, WAVERR_UNPREPARED = 34;
constexpr MMRESULT MIXERR_INVALLINE = 1024, MIXERR_INVALCONTROL = 1025, MIXERR_INVALVALUE = 1026;

constexpr WORD WAVE_FORMAT_PCM = 1;

#pragma pack(push, 1)
// Byte packing keeps the size at 18; default alignment would round it up to 20 for the DWORD
// members.
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);
using LPWAVEFORMATEX = WAVEFORMATEX*;
using LPCWAVEFORMATEX = const WAVEFORMATEX*;

}  // namespace platform::audio
