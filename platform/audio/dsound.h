// DirectSound: the sound device and its secondary buffers, played on the default output. A playing
// buffer's play cursor advances with the platform clock (or the device); two-part locks on wrap.
#pragma once

#include "platform/audio/mm_types.h"
#include "platform/com/unknown.h"

namespace platform::audio {

using platform::com::IUnknown;
using platform::com::REFIID;

// Declares the interfaces, structures and constants through which a program plays sound. The usual
// path is to create a device, set its cooperative level, describe a buffer in a DSBUFFERDESC, fill
// it between Lock() and Unlock(), and start it with Play(). Methods report through HRESULT: the
// failure codes have the top bit set and are therefore negative, while DS_OK is zero. Sizes,
// offsets and cursors are in bytes, not in frames.
constexpr HRESULT DS_OK = 0;
constexpr HRESULT DSERR_ALLOCATED = static_cast<HRESULT>(0x8878000A);
// Returned when a volume, pan or frequency method is used on a buffer created without the matching
// DSBCAPS_CTRL flag.
constexpr HRESULT DSERR_CONTROLUNAVAIL = static_cast<HRESULT>(0x8878001E);
// Shares its value with the general COM code, so a caller cannot tell the two apart; the same goes
// for the other codes defined by an E_ name.
constexpr HRESULT DSERR_INVALIDPARAM = E_INVALIDARG;
constexpr HRESULT DSERR_INVALIDCALL = static_cast<HRESULT>(0x88780032);
constexpr HRESULT DSERR_GENERIC = E_FAIL;
// Play() returns this until a cooperative level is set, and Compact() returns it below
// DSSCL_PRIORITY.
constexpr HRESULT DSERR_PRIOLEVELNEEDED = static_cast<HRESULT>(0x88780046);
constexpr HRESULT DSERR_OUTOFMEMORY = E_OUTOFMEMORY;
constexpr HRESULT DSERR_BADFORMAT = static_cast<HRESULT>(0x88780064);
constexpr HRESULT DSERR_UNSUPPORTED = E_NOTIMPL;
constexpr HRESULT DSERR_NODRIVER = static_cast<HRESULT>(0x88780078);
constexpr HRESULT DSERR_ALREADYINITIALIZED = static_cast<HRESULT>(0x88780082);
constexpr HRESULT DSERR_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
constexpr HRESULT DSERR_BUFFERLOST = static_cast<HRESULT>(0x88780096);
constexpr HRESULT DSERR_UNINITIALIZED = static_cast<HRESULT>(0x887800AA);

// The order of the values counts: SetCooperativeLevel() checks the range from first to last, and
// Compact() compares with >=. Zero is left free for a level not yet set.
constexpr DWORD DSSCL_NORMAL = 1, DSSCL_PRIORITY = 2, DSSCL_EXCLUSIVE = 3, DSSCL_WRITEPRIMARY = 4;

// Bits for DSBUFFERDESC::dwFlags at creation, which GetCaps() gives back with DSBCAPS_LOCSOFTWARE
// added.
constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x1, DSBCAPS_STATIC = 0x2, DSBCAPS_LOCHARDWARE = 0x4,
                DSBCAPS_LOCSOFTWARE = 0x8, DSBCAPS_CTRL3D = 0x10, DSBCAPS_CTRLFREQUENCY = 0x20,
                DSBCAPS_CTRLPAN = 0x40, DSBCAPS_CTRLVOLUME = 0x80, DSBCAPS_CTRLPOSITIONNOTIFY = 0x100,
                DSBCAPS_STICKYFOCUS = 0x4000, DSBCAPS_GLOBALFOCUS = 0x8000,
                DSBCAPS_GETCURRENTPOSITION2 = 0x10000;
constexpr DWORD DSBPLAY_LOOPING = 0x1;
// The looping bit is reported only together with the playing bit.
constexpr DWORD DSBSTATUS_PLAYING = 0x1, DSBSTATUS_BUFFERLOST = 0x2, DSBSTATUS_LOOPING = 0x4;
// The first flag replaces the offset passed to Lock(), the second the length; they can be
// combined.
constexpr DWORD DSBLOCK_FROMWRITECURSOR = 0x1, DSBLOCK_ENTIREBUFFER = 0x2;
// Attenuation only: 0 leaves the samples unchanged, -600 is -6 dB or about half the amplitude, and
// the minimum is treated as silence.
constexpr LONG DSBVOLUME_MIN = -10000, DSBVOLUME_MAX = 0;
// A negative pan lowers the right channel and a positive one the left; mono buffers are not
// affected.
constexpr LONG DSBPAN_LEFT = -10000, DSBPAN_CENTER = 0, DSBPAN_RIGHT = 10000;
// Limits in bytes, checked against the requested size and, for the minimum, again after rounding
// to whole frames.
constexpr DWORD DSBSIZE_MIN = 4, DSBSIZE_MAX = 0x0FFFFFFF;
constexpr DWORD DSBFREQUENCY_ORIGINAL = 0;

// The layout is fixed by the DirectSound interface, so fields must keep their order and types;
// dwSize tells which form the caller filled in.
struct DSBUFFERDESC {
    DWORD dwSize;  // sizeof(DSBUFFERDESC), or offsetof(guid3DAlgorithm) for the older form
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwReserved;
    // Must not be null for a secondary buffer. The format is copied at creation, so it need not
    // outlive the call.
    LPWAVEFORMATEX lpwfxFormat;
    GUID guid3DAlgorithm;
};
using LPCDSBUFFERDESC = const DSBUFFERDESC*;

// The caller sets dwSize and GetCaps() fills in the rest. The hardware fields come back as zero,
// as the buffers are mixed in software.
struct DSCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwMinSecondarySampleRate;
    DWORD dwMaxSecondarySampleRate;
    DWORD dwPrimaryBuffers;
    DWORD dwMaxHwMixingAllBuffers;
    DWORD dwMaxHwMixingStaticBuffers;
    DWORD dwMaxHwMixingStreamingBuffers;
    DWORD dwFreeHwMixingAllBuffers;
    DWORD dwFreeHwMixingStaticBuffers;
    DWORD dwFreeHwMixingStreamingBuffers;
    DWORD dwMaxHw3DAllBuffers;
    DWORD dwMaxHw3DStaticBuffers;
    DWORD dwMaxHw3DStreamingBuffers;
    DWORD dwFreeHw3DAllBuffers;
    DWORD dwFreeHw3DStaticBuffers;
    DWORD dwFreeHw3DStreamingBuffers;
    DWORD dwTotalHwMemBytes;
    DWORD dwFreeHwMemBytes;
    DWORD dwMaxContigFreeHwMemBytes;
    DWORD dwUnlockTransferRateHwBuffers;
    DWORD dwPlayCpuOverheadSwBuffers;
    DWORD dwReserved1;
    DWORD dwReserved2;
};

struct DSBCAPS {
    DWORD dwSize;
    DWORD dwFlags;
    // May be smaller than the size asked for, since creation rounds down to whole frames.
    DWORD dwBufferBytes;
    DWORD dwUnlockTransferRate;
    DWORD dwPlayCpuOverhead;
};

constexpr IID IID_IDirectSound{0x279AFA83, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
constexpr IID IID_IDirectSoundBuffer{
    0x279AFA85, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};

// The order of the virtual methods fixes their places in the vtable, so moving or inserting one
// breaks callers built against the old order.
struct IDirectSoundBuffer : IUnknown {
    virtual HRESULT GetCaps(DSBCAPS* caps) = 0;
    // Byte offsets of the play cursor and of the write cursor (where writing is safe, 15 ms ahead).
    virtual HRESULT GetCurrentPosition(DWORD* play, DWORD* write) = 0;
    // With a null format, only the size needed is written to sizeWritten.
    virtual HRESULT GetFormat(LPWAVEFORMATEX format, DWORD sizeAllocated, DWORD* sizeWritten) = 0;
    virtual HRESULT GetVolume(LONG* volume) = 0;
    virtual HRESULT GetPan(LONG* pan) = 0;
    virtual HRESULT GetFrequency(DWORD* frequency) = 0;
    virtual HRESULT GetStatus(DWORD* status) = 0;
    virtual HRESULT Initialize(IUnknown* ds, LPCDSBUFFERDESC desc) = 0;
    // A span that runs past the end of the buffer comes back in two parts (the second from offset 0).
    virtual HRESULT Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2, DWORD* bytes2,
                         DWORD flags) = 0;
    // DSBPLAY_LOOPING is the flag that counts; calling this on a playing buffer only changes
    // whether it loops.
    virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
    // Takes effect whether or not the buffer is playing, and is rounded down to a whole frame.
    virtual HRESULT SetCurrentPosition(DWORD position) = 0;
    virtual HRESULT SetFormat(LPCWAVEFORMATEX format) = 0;
    // Hundredths of a decibel, DSBVOLUME_MIN..DSBVOLUME_MAX; pan the same range left..right.
    virtual HRESULT SetVolume(LONG volume) = 0;
    virtual HRESULT SetPan(LONG pan) = 0;
    virtual HRESULT SetFrequency(DWORD frequency) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Unlock(void* part1, DWORD bytes1, void* part2, DWORD bytes2) = 0;
    virtual HRESULT Restore() = 0;

  protected:
    // Protected and not virtual, so a caller cannot delete through the interface and has to use
    // Release().
    ~IDirectSoundBuffer() = default;
};
using LPDIRECTSOUNDBUFFER = IDirectSoundBuffer*;

// The vtable order matters here in the same way as for the buffer interface.
struct IDirectSound : IUnknown {
    virtual HRESULT CreateSoundBuffer(LPCDSBUFFERDESC desc, IDirectSoundBuffer** buffer, IUnknown* outer) = 0;
    virtual HRESULT GetCaps(DSCAPS* caps) = 0;
    virtual HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) = 0;
    // Must succeed before the device's buffers can play.
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;
    virtual HRESULT Compact() = 0;
    virtual HRESULT GetSpeakerConfig(DWORD* config) = 0;
    virtual HRESULT SetSpeakerConfig(DWORD config) = 0;
    virtual HRESULT Initialize(const GUID* device) = 0;

  protected:
    ~IDirectSound() = default;
};
using LPDIRECTSOUND = IDirectSound*;

// The default device only (device null or GUID_NULL). DSERR_NODRIVER without a sound device,
// DSERR_ALLOCATED while another program holds it (pcm_output.h's device settings).
HRESULT DirectSoundCreate(const GUID* device, IDirectSound** ds, IUnknown* outer);

}  // namespace platform::audio
