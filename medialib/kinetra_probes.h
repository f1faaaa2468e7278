// Kinetra's probe and settings exports: what the machine and a file support, and a few settings.
#pragma once

#include "medialib/kinetra.h"
#include "medialib/media_probe.h"

extern "C" {
int KtrCheckQT4FullInstalled();                                       // ordinal 35
int KtrDSoundTest();                                                  // ordinal 37
int KtrGetQuickTimeVersionNO(int* major, int* minor);                 // ordinal 38
int KtrGetWMPVersion(unsigned long* version);                         // ordinal 46
int KtrGetDXVersion(unsigned long* version);                          // ordinal 47
int KtrIsMediaPlay7Installed();                                       // ordinal 48
int KtrSetWMFFastFB(int on);                                          // ordinal 51
int KtrIsWMF(const WCHAR* file);                                      // ordinal 52
int KtrGetMPEGType(const WCHAR* file, unsigned long* type);           // ordinal 54
int KtrIsSoundVBR(const WCHAR* file);                                 // ordinal 60
int KtrGetMP3Info(const WCHAR* file, medialib::MpegAudioInfo* info);  // ordinal 61
int KtrSetAFSWriterFullPath(const WCHAR* file);                       // ordinal 29
long KtrGetAudioType(const WCHAR* file);
long KtrIsMovSupportedInNonNT(const WCHAR* file);
int KtrWMFSeekable(const WCHAR* file);
void KtrSetAudioFormat(const platform::dshow::WAVEFORMATEX* format);
void KtrSetUnSeekableWMFFlag(int allow);
// The block is the reader's global memory; the caller frees it with GlobalFree.
long KtrLocateWMAAudioBuffer(long startMs, long endMs, unsigned char** data, unsigned long* size);
int KtrInitWMA();
int KtrUnInitWMA();
int KtrCreateWMAStream(const WCHAR* file);
int KtrCloseWMAStream();
int KtrOpenWMFFile(const WCHAR* file);
int KtrCloseWMFFile();
// The player's frame data at `ms` (0 when fast playback is off, for a negative time or no frame).
void* KtrWMFFrame(long ms);
void KtrGetWMFInfo(void* info);  // ordinal 50; the player's property record

int KtrWMFPaint();
int KtrWMFPaintEx(HDC dc);
}

namespace medialib {
// The settings this layer keeps.
int WmfFastFB();
const WCHAR* WmWriterPath();

// Whether what a conversion to `fileType` needs is installed: the named maker encoders and the maker
// library the type writes with. 0 all present, -11 the audio side missing, -12 the video side.
int CheckEncoders(int fileType, const WCHAR* audioEncoderName, const WCHAR* videoEncoderName);
// Free space, in KiB, available to the caller on the volume that holds `path`; -1 when the call fails.
// At most 0x7FFFFFFF (2 TiB and more of free space).
int GetFreeDiskSpaceKB(const WCHAR* path);
}  // namespace medialib
