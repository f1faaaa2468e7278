// The library's sound output: one DirectSound device shared by the whole library, and the calls that
// create, fill and clear its secondary buffers. Also the library-wide movie-layer start and stop.
#pragma once

#include "platform/audio/dsound.h"
#include "platform/win32/windef.h"

namespace medialib {

HRESULT StartQuickTime();
HRESULT StopQuickTime();
bool QuickTimeStarted();

HRESULT OpenSoundDevice(HWND window);
HRESULT CloseSoundDevice();
platform::audio::IDirectSoundBuffer* CreateSoundBuffer(uint32_t size,
                                                       const platform::audio::WAVEFORMATEX* format);
HRESULT WriteSoundBuffer(platform::audio::IDirectSoundBuffer* buffer, const BYTE* data, uint32_t offset,
                         uint32_t length);
HRESULT FillSoundBufferSilence(platform::audio::IDirectSoundBuffer* buffer, uint32_t offset, uint32_t length,
                               int whole);

}  // namespace medialib
