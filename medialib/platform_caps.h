// What is installed on the machine (file versions of system components, the operating-system family,
// file system and free space of a volume) and three small services of the save and conversion code.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"
#include "platform/ddraw/ddraw.h"
#include "platform/dshow/media_type.h"
#include "platform/win32/windef.h"

namespace medialib {

constexpr uint64_t MakeVersion64(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return (uint64_t((a << 16) | (b & 0xFFFF)) << 32) | uint64_t((c << 16) | (d & 0xFFFF));
}

HRESULT GetFileVersion64(LPCWSTR file, uint64_t* version);
int GetFileVersionMajorMinor(LPCWSTR file, int* major, int* minor);
int GetWmvCoreMajorVersion(int* major);
int IsWmvCoreAvailable();
int GetQuickTimeVersion(int* major, int* minor);
int GetDirectXVersion(int* major);
void GetWindowsPlatform(int* isWin98, int* isWinMe, int* isNT5OrLater);

int GetRootPathName(LPCWSTR path, WCHAR* root, int rootSize, int withBackslash);
int GetFileSystemName(LPCWSTR path, WCHAR* name);
int IsNonNtfsVolume(LPCWSTR path);
int HasFreeDiskSpace(LPCWSTR path, uint64_t* freeBytes);

platform::ddraw::IDirectDrawSurface* RotateSurface(platform::ddraw::IDirectDrawSurface* surface, int angle);
int FitSizeAligned(int width, int height, int maxWidth, int maxHeight, int align, int* outWidth,
                   int* outHeight);

// The part of a save record the MP3 encoder set-up reads: the sound format and the bit rate (kbit/s,
// 0 for 128).
struct Mp3EncoderSettings {
    platform::dshow::WAVEFORMATEX wfxAudio{};
    DWORD dwParam1 = 0;
};
// Sets the MP3 encoder filter's properties from the settings, or its defaults without them; 0 only
// for a null encoder.
int ConfigureMp3Encoder(platform::com::IUnknown* encoder, const Mp3EncoderSettings* save);

}  // namespace medialib
