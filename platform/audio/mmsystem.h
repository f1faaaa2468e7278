// WINMM: the multimedia time, wave output on the default output and the audio mixers.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/audio/mm_types.h"
#include "platform/win32/time.h"

struct HWAVEOUT__;
using HWAVEOUT = HWAVEOUT__*;
struct HMIXER__;
using HMIXER = HMIXER__*;
using HMIXEROBJ = HMIXER;

namespace platform::audio {

// Milliseconds of the platform clock (the same count as GetTickCount).
using platform::win32::timeGetTime;

constexpr UINT WAVE_MAPPER = 0xFFFFFFFF;
constexpr DWORD CALLBACK_NULL = 0x00000, CALLBACK_WINDOW = 0x10000, CALLBACK_FUNCTION = 0x30000,
                CALLBACK_EVENT = 0x50000, WAVE_FORMAT_QUERY = 0x1;
constexpr UINT MM_WOM_OPEN = 0x3BB, MM_WOM_CLOSE = 0x3BC, MM_WOM_DONE = 0x3BD;
constexpr UINT WOM_OPEN = MM_WOM_OPEN, WOM_CLOSE = MM_WOM_CLOSE, WOM_DONE = MM_WOM_DONE;
constexpr UINT MM_MIXM_LINE_CHANGE = 0x3D0, MM_MIXM_CONTROL_CHANGE = 0x3D1;

constexpr DWORD WHDR_DONE = 0x1, WHDR_PREPARED = 0x2, WHDR_BEGINLOOP = 0x4, WHDR_ENDLOOP = 0x8,
                WHDR_INQUEUE = 0x10;

struct WAVEHDR {
    LPSTR lpData;
    DWORD dwBufferLength;
    DWORD dwBytesRecorded;
    DWORD_PTR dwUser;
    DWORD dwFlags;
    DWORD dwLoops;
    WAVEHDR* lpNext;
    DWORD_PTR reserved;
};
using LPWAVEHDR = WAVEHDR*;

struct WAVEOUTCAPSW {
    WORD wMid;
    WORD wPid;
    DWORD vDriverVersion;
    WCHAR szPname[32];
    DWORD dwFormats;
    WORD wChannels;
    WORD wReserved1;
    DWORD dwSupport;
};

constexpr UINT TIME_MS = 0x1, TIME_SAMPLES = 0x2, TIME_BYTES = 0x4;
struct MMTIME {
    UINT wType;
    union {
        DWORD ms;
        DWORD sample;
        DWORD cb;
        DWORD ticks;
    } u;
};
using LPMMTIME = MMTIME*;

// function callbacks: (handle, message, instance, param1, param2); from the output's pacing thread.
using WaveOutProc = void (*)(HWAVEOUT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR);

// 1 while a sound device is present (pcm_output.h), else 0.
UINT waveOutGetNumDevs();
MMRESULT waveOutGetDevCapsW(UINT_PTR device, WAVEOUTCAPSW* caps, UINT size);
// PCM formats only (WAVERR_BADFORMAT otherwise). Callbacks: CALLBACK_NULL, CALLBACK_WINDOW (messages
// posted to the window), CALLBACK_FUNCTION. Blocks written play in order; each is marked WHDR_DONE
// once the output has consumed it.
MMRESULT waveOutOpen(HWAVEOUT* out, UINT device, LPCWAVEFORMATEX format, DWORD_PTR callback,
                     DWORD_PTR instance, DWORD flags);
MMRESULT waveOutClose(HWAVEOUT h);
MMRESULT waveOutPrepareHeader(HWAVEOUT h, LPWAVEHDR header, UINT size);
MMRESULT waveOutUnprepareHeader(HWAVEOUT h, LPWAVEHDR header, UINT size);
MMRESULT waveOutWrite(HWAVEOUT h, LPWAVEHDR header, UINT size);
MMRESULT waveOutPause(HWAVEOUT h);
MMRESULT waveOutRestart(HWAVEOUT h);
// Stops and marks every queued block done; the position returns to 0.
MMRESULT waveOutReset(HWAVEOUT h);
MMRESULT waveOutGetPosition(HWAVEOUT h, LPMMTIME time, UINT size);

// Mixers. Each configured device has two destination lines: 0 speakers and 1 wave input (recording),
// each with one volume control (0..65535) and one mute control.
constexpr DWORD MIXER_OBJECTF_MIXER = 0x0, MIXER_OBJECTF_HANDLE = 0x80000000,
                MIXER_OBJECTF_HMIXER = MIXER_OBJECTF_HANDLE | MIXER_OBJECTF_MIXER;
constexpr DWORD MIXER_GETLINEINFOF_DESTINATION = 0x0, MIXER_GETLINEINFOF_SOURCE = 0x1,
                MIXER_GETLINEINFOF_LINEID = 0x2, MIXER_GETLINEINFOF_COMPONENTTYPE = 0x3,
                MIXER_GETLINEINFOF_QUERYMASK = 0xF;
constexpr DWORD MIXER_GETLINECONTROLSF_ALL = 0x0, MIXER_GETLINECONTROLSF_ONEBYID = 0x1,
                MIXER_GETLINECONTROLSF_ONEBYTYPE = 0x2, MIXER_GETLINECONTROLSF_QUERYMASK = 0xF;
constexpr DWORD MIXER_GETCONTROLDETAILSF_VALUE = 0x0, MIXER_SETCONTROLDETAILSF_VALUE = 0x0,
                MIXER_GETCONTROLDETAILSF_QUERYMASK = 0xF;
constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_SPEAKERS = 4, MIXERLINE_COMPONENTTYPE_DST_WAVEIN = 7;
constexpr DWORD MIXERCONTROL_CONTROLTYPE_VOLUME = 0x50030001, MIXERCONTROL_CONTROLTYPE_MUTE = 0x20010002;
constexpr DWORD MIXERLINE_LINEF_ACTIVE = 0x1;
constexpr DWORD MIXERCONTROL_CONTROLF_UNIFORM = 0x1;

struct MIXERCAPSW {
    WORD wMid;
    WORD wPid;
    DWORD vDriverVersion;
    WCHAR szPname[32];
    DWORD fdwSupport;
    DWORD cDestinations;
};

struct MIXERLINEW {
    DWORD cbStruct;
    DWORD dwDestination;
    DWORD dwSource;
    DWORD dwLineID;
    DWORD fdwLine;
    DWORD_PTR dwUser;
    DWORD dwComponentType;
    DWORD cChannels;
    DWORD cConnections;
    DWORD cControls;
    WCHAR szShortName[16];
    WCHAR szName[64];
    struct {
        DWORD dwType;
        DWORD dwDeviceID;
        WORD wMid;
        WORD wPid;
        DWORD vDriverVersion;
        WCHAR szPname[32];
    } Target;
};

struct MIXERCONTROLW {
    DWORD cbStruct;
    DWORD dwControlID;
    DWORD dwControlType;
    DWORD fdwControl;
    DWORD cMultipleItems;
    WCHAR szShortName[16];
    WCHAR szName[64];
    union {
        struct {
            LONG lMinimum;
            LONG lMaximum;
        };
        struct {
            DWORD dwMinimum;
            DWORD dwMaximum;
        };
        DWORD dwReserved[6];
    } Bounds;
    union {
        DWORD cSteps;
        DWORD cbCustomData;
        DWORD dwReserved[6];
    } Metrics;
};

struct MIXERLINECONTROLSW {
    DWORD cbStruct;
    DWORD dwLineID;
    union {
        DWORD dwControlID;
        DWORD dwControlType;
    };
    DWORD cControls;
    DWORD cbmxctrl;
    MIXERCONTROLW* pamxctrl;
};

struct MIXERCONTROLDETAILS {
    DWORD cbStruct;
    DWORD dwControlID;
    DWORD cChannels;
    union {
        HWND hwndOwner;
        DWORD cMultipleItems;
    };
    DWORD cbDetails;
    LPVOID paDetails;
};
struct MIXERCONTROLDETAILS_UNSIGNED {
    DWORD dwValue;
};
struct MIXERCONTROLDETAILS_BOOLEAN {
    LONG fValue;
};

UINT mixerGetNumDevs();
MMRESULT mixerGetDevCapsW(UINT_PTR device, MIXERCAPSW* caps, UINT size);
// CALLBACK_WINDOW: every change of a control of this mixer, through any handle, posts
// MM_MIXM_CONTROL_CHANGE (wParam the handle, lParam the control id) to the window.
MMRESULT mixerOpen(HMIXER* out, UINT device, DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
MMRESULT mixerClose(HMIXER h);
// `object` is a device number (MIXER_OBJECTF_MIXER) or an open handle (MIXER_OBJECTF_HMIXER).
MMRESULT mixerGetLineInfoW(HMIXEROBJ object, MIXERLINEW* line, DWORD flags);
MMRESULT mixerGetLineControlsW(HMIXEROBJ object, MIXERLINECONTROLSW* controls, DWORD flags);
MMRESULT mixerGetControlDetailsW(HMIXEROBJ object, MIXERCONTROLDETAILS* details, DWORD flags);
MMRESULT mixerSetControlDetails(HMIXEROBJ object, MIXERCONTROLDETAILS* details, DWORD flags);

// The machine's mixer devices (by default one, "Sound Mixer"); replacing them closes no handles but
// makes old handles invalid.
struct MixerDeviceSetup {
    std::u16string_view name;
    DWORD speakerVolume = 0xC000;
    bool speakerMute = false;
    DWORD recordVolume = 0x8000;
    bool recordMute = false;
};
void setMixerDevices(const MixerDeviceSetup* devices, size_t count);
// The machine's sound cards again as the devices (each card's capture control is its recording line),
// or "Sound Mixer" alone when it has none. This is also the choice before any setMixerDevices.
void useSystemMixers();

}  // namespace platform::audio
