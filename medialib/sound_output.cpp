// The library's one DirectSound device and its secondary buffers; the movie layer's start and stop.
#include "medialib/sound_output.h"

#include <cstring>

namespace medialib {

namespace audio = platform::audio;

namespace {

bool quickTimeStarted = false;
audio::IDirectSound* soundDevice = nullptr;
// The failure code of the last DirectSoundCreate, or 0 after a complete open. A failed
// SetCooperativeLevel is returned but not kept here.
HRESULT lastCreateResult = 0;

}  // namespace

// The movie layer runs over the media graphs and needs no start of its own: only the flag is kept.
HRESULT StartQuickTime() {
    quickTimeStarted = true;
    return 0;
}

HRESULT StopQuickTime() {
    quickTimeStarted = false;
    return 0;
}

bool QuickTimeStarted() {
    return quickTimeStarted;
}

// A missing driver is remembered for good: after DSERR_NODRIVER each later call returns it at
// once. Other creation errors are tried again on the next call. With the device already open the
// call succeeds without looking at `window`.
HRESULT OpenSoundDevice(HWND window) {
    if (lastCreateResult == audio::DSERR_NODRIVER) return lastCreateResult;
    if (soundDevice && lastCreateResult == 0) return 0;
    if (!soundDevice) {
        const HRESULT hr = audio::DirectSoundCreate(nullptr, &soundDevice, nullptr);
        if (FAILED(hr)) {
            soundDevice = nullptr;
            lastCreateResult = hr;
            return hr;
        }
    }
    // DirectSound wants the cooperative level set before its buffers are played. If that fails,
    // the device is released, so the next call starts again from creation.
    const HRESULT hr = soundDevice->SetCooperativeLevel(window, audio::DSSCL_NORMAL);
    if (FAILED(hr)) {
        soundDevice->Release();
        soundDevice = nullptr;
        return hr;
    }
    lastCreateResult = 0;
    return 0;
}

// Can be called with no device open. lastCreateResult stays as it was, and a later open creates a
// new device.
HRESULT CloseSoundDevice() {
    if (soundDevice) soundDevice->Release();
    soundDevice = nullptr;
    return 0;
}

// Needs OpenSoundDevice to have succeeded first; otherwise returns null. The caller owns the
// returned buffer and releases it.
audio::IDirectSoundBuffer* CreateSoundBuffer(uint32_t size, const audio::WAVEFORMATEX* format) {
    if (!soundDevice || !format) return nullptr;
    // The descriptor takes a non-const pointer, so it gets a local copy, which has to live only
    // until the create call returns.
    audio::WAVEFORMATEX wf = *format;
    audio::DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    // The volume and pan flags are required for SetVolume and SetPan to work on the buffer; global
    // focus keeps it audible while another program's window is active.
    desc.dwFlags = audio::DSBCAPS_CTRLVOLUME | audio::DSBCAPS_CTRLPAN | audio::DSBCAPS_GLOBALFOCUS |
                   audio::DSBCAPS_GETCURRENTPOSITION2;
    desc.dwBufferBytes = size;
    desc.lpwfxFormat = &wf;
    audio::IDirectSoundBuffer* buffer = nullptr;
    if (FAILED(soundDevice->CreateSoundBuffer(&desc, &buffer, nullptr))) return nullptr;
    return buffer;
}

// The buffer is circular, so Lock may return two pieces. Writing 300 bytes at offset 900 of a
// 1000-byte buffer gives n1 = 100 and n2 = 200, and the second copy continues at data + 100.
// `data` must hold `length` bytes.
HRESULT WriteSoundBuffer(audio::IDirectSoundBuffer* buffer, const BYTE* data, uint32_t offset,
                         uint32_t length) {
    if (!buffer || !data) return E_POINTER;
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    const HRESULT hr = buffer->Lock(offset, length, &p1, &n1, &p2, &n2, 0);
    if (FAILED(hr)) return hr;
    bool copied = false;
    if (p1 && n1) {
        std::memcpy(p1, data, n1);
        copied = true;
    }
    if (p2 && n2) {
        std::memcpy(p2, data + n1, n2);
        copied = true;
    }
    const HRESULT unlocked = buffer->Unlock(p1, n1, p2, n2);
    // A lock that yields no bytes is still unlocked, but reported as E_FAIL.
    return copied ? unlocked : E_FAIL;
}

HRESULT FillSoundBufferSilence(audio::IDirectSoundBuffer* buffer, uint32_t offset, uint32_t length,
                               int whole) {
    if (!buffer) return E_POINTER;
    audio::WAVEFORMATEX wf{};
    DWORD written = 0;
    // With the format unknown, 16 bits is assumed, which makes the fill value 0.
    if (FAILED(buffer->GetFormat(&wf, sizeof wf, &written))) wf.wBitsPerSample = 16;
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    // With `whole` set, DSBLOCK_ENTIREBUFFER makes DirectSound ignore `length` and lock
    // everything.
    const HRESULT hr =
        buffer->Lock(offset, length, &p1, &n1, &p2, &n2, whole ? audio::DSBLOCK_ENTIREBUFFER : 0);
    if (FAILED(hr)) return hr;
    // 8-bit PCM is unsigned with its midpoint at 0x80; wider PCM is signed and rests at 0.
    const int silence = wf.wBitsPerSample == 8 ? 0x80 : 0;
    if (p1) std::memset(p1, silence, n1);
    if (p2) std::memset(p2, silence, n2);
    buffer->Unlock(p1, n1, p2, n2);
    return 0;
}

}  // namespace medialib
