// The mixer devices: two destination lines each with volume and mute, and change notifications. The
// machine's sound cards are the devices when it has any (their recording line is the card's capture
// control); otherwise, or once a program sets its own devices, the process keeps them itself.
#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/alsa_mixer.h"
#include "platform/audio/mmsystem.h"
#include "platform/user/user.h"

namespace platform::audio {

namespace {

// Answers the mixer functions from one process-wide state behind a single mutex. They take the
// lock through lockedState(), which picks the devices on first use, and deviceOf() turns an id or
// handle into an index. Replacing the device list raises a generation number, which makes handles
// opened earlier fail. Windows to be told of a change are collected under the lock and posted to
// after its release. A card's recording line is read and written through alsa_mixer instead, whose
// thread reports back through cardChanged().
constexpr DWORD kLines = 2;

// One destination with its stored settings. The names point to string literals, so nothing has to
// free them.
struct Line {
    DWORD componentType;
    DWORD channels;
    const char16_t* shortName;
    const char16_t* name;
    // From 0 to 0xFFFF, one value for all channels.
    DWORD volume;
    bool mute;
};

struct Device {
    std::u16string name;
    // Index 0 is the speakers and 1 the recording line; the same index serves as the destination
    // number and in the line and control ids.
    Line lines[kLines];
    int alsaCard = -1;  // the recording line is this card's capture control
    bool alsaVolume = false, alsaMute = false;
};

// What a handle stands for. The device index has a meaning only within the generation it was
// opened in, so the two have to be checked together.
struct OpenMixer {
    UINT device;
    unsigned generation;
    // Null when the mixer was opened without a callback; such handles get no messages.
    HWND window;
};

struct MixerState {
    std::mutex mutex;
    std::vector<Device> devices;
    // Raised whenever the device list is replaced, so that an old handle cannot reach whichever
    // device now has its index.
    unsigned generation = 1;
    std::map<HMIXER, OpenMixer> handles;
    // Starts high enough for mixerGetDevCapsW() to tell a handle from a device number by its value
    // alone.
    uintptr_t nextHandle = 0x4D00;
    bool chosen = false;  // whether the devices were chosen (the sound cards, or a program's)
};

Device makeDevice(const MixerDeviceSetup& s) {
    Device d;
    // Cut to 31 characters, which leaves room for the terminator in a 32-character product name.
    d.name = std::u16string(s.name.substr(0, 31));
    d.lines[0] = {MIXERLINE_COMPONENTTYPE_DST_SPEAKERS,
                  2,
                  u"Volume",
                  u"Volume Control",
                  s.speakerVolume,
                  s.speakerMute};
    d.lines[1] = {MIXERLINE_COMPONENTTYPE_DST_WAVEIN,
                  1,
                  u"Recording",
                  u"Recording Control",
                  s.recordVolume,
                  s.recordMute};
    return d;
}

// The sound cards, or the process's own "Sound Mixer". Call with the lock held.
void chooseSystemDevices(MixerState& s) {
    s.devices.clear();
    for (const alsa_mixer::Card& c : alsa_mixer::cards()) {
        Device d = makeDevice({c.name});
        // Turns the recording line over to the card. The speaker line keeps the stored values from
        // makeDevice() even on a real card.
        d.alsaCard = c.index;
        d.alsaVolume = c.volume;
        d.alsaMute = c.mute;
        s.devices.push_back(d);
    }
    // Guarantees at least one device on a machine without a usable card.
    if (s.devices.empty()) s.devices.push_back(makeDevice({u"Sound Mixer"}));
    s.chosen = true;
    // Handles opened on the previous list become invalid from here on.
    ++s.generation;
}

MixerState& state() {
    // Not deleted at exit, so the detached watching thread can still use it while static objects
    // are being destroyed.
    static MixerState* s = new MixerState;
    return *s;
}

// The state with its devices chosen; the lock is held by `lock`.
MixerState& lockedState(std::unique_lock<std::mutex>& lock) {
    MixerState& s = state();
    // The lock is handed to the caller and must be held for as long as the returned reference is
    // used.
    lock = std::unique_lock(s.mutex);
    if (!s.chosen) chooseSystemDevices(s);
    return s;
}

constexpr DWORD lineId(DWORD dest) {
    // Destination 0 has line id 0xFFFF0000 and destination 1 has 0xFFFF0001.
    return 0xFFFF0000u | dest;
}
constexpr DWORD volumeId(DWORD dest) {
    // Together with muteId() this numbers the controls without gaps: speakers 1 and 2, recording 3
    // and 4. Zero is not a control id.
    return dest * 2 + 1;
}
constexpr DWORD muteId(DWORD dest) {
    return dest * 2 + 2;
}

template <size_t N>
void copyName(WCHAR (&out)[N], std::u16string_view s) {
    // Longer names are cut so that the terminator fits.
    size_t n = std::min(s.size(), N - 1);
    std::copy_n(s.begin(), n, out);
    out[n] = 0;
}

// The device an object names, or -1. Call with the lock held.
int deviceOf(MixerState& s, HMIXEROBJ object, DWORD flags) {
    if (flags & MIXER_OBJECTF_HANDLE) {
        auto it = s.handles.find(object);
        // A handle from an earlier generation counts as unknown, even though it stays in the map
        // until it is closed.
        if (it == s.handles.end() || it->second.generation != s.generation) return -1;
        return static_cast<int>(it->second.device);
    }
    // Without the handle flag the object is a device number carried in a pointer type.
    auto id = reinterpret_cast<uintptr_t>(object);
    return id < s.devices.size() ? static_cast<int>(id) : -1;
}

// The destination must be below kLines, as it indexes the array unchecked; the callers make sure
// of that.
void fillLine(const Device& d, DWORD dest, MIXERLINEW* line) {
    const Line& l = d.lines[dest];
    // The caller's own field, saved because the whole structure is cleared next.
    DWORD_PTR user = line->dwUser;
    *line = MIXERLINEW{};
    line->cbStruct = sizeof(MIXERLINEW);
    line->dwUser = user;
    line->dwDestination = dest;
    line->dwLineID = lineId(dest);
    line->fdwLine = MIXERLINE_LINEF_ACTIVE;
    line->dwComponentType = l.componentType;
    line->cChannels = l.channels;
    line->cControls = 2;
    copyName(line->szShortName, l.shortName);
    copyName(line->szName, l.name);
    copyName(line->Target.szPname, d.name);
}

void fillControl(const Line& l, DWORD dest, bool mute, MIXERCONTROLW* c) {
    *c = MIXERCONTROLW{};
    c->cbStruct = sizeof(MIXERCONTROLW);
    c->dwControlID = mute ? muteId(dest) : volumeId(dest);
    c->dwControlType = mute ? MIXERCONTROL_CONTROLTYPE_MUTE : MIXERCONTROL_CONTROLTYPE_VOLUME;
    c->fdwControl = MIXERCONTROL_CONTROLF_UNIFORM;
    copyName(c->szShortName, mute ? u"Mute" : u"Volume");
    // The long name tells the lines apart: \"Volume Mute\" for the speakers and \"Recording Mute\"
    // for the recording line.
    copyName(c->szName, mute ? std::u16string(l.shortName) + u" Mute" : std::u16string(l.shortName));
    c->Bounds.dwMinimum = 0;
    // Mute is a switch of 0 or 1, while volume takes the full 16-bit range.
    c->Bounds.dwMaximum = mute ? 1 : 0xFFFF;
    c->Metrics.cSteps = mute ? 0 : 0xFFFF;
}

}  // namespace

void setMixerDevices(const MixerDeviceSetup* devices, size_t count) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.devices.clear();
    for (size_t i = 0; i < count; ++i) s.devices.push_back(makeDevice(devices[i]));
    // Set even for a count of zero, so an empty list stays empty and is not replaced by the sound
    // cards.
    s.chosen = true;
    ++s.generation;
}

void useSystemMixers() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    chooseSystemDevices(s);
}

namespace {

// A sound card's capture control changed (any program): every window that opened it hears of it.
void cardChanged(int card, bool mute) {
    // Runs on the watching thread. The receivers are gathered under the lock and posted to
    // afterwards, so no message is sent while the state is locked.
    std::vector<std::pair<HWND, HMIXER>> notify;
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        // The generation is compared before the index is used, which keeps handles of a replaced
        // list from matching a different device.
        for (auto& [h, m] : s.handles)
            if (m.window && m.generation == s.generation && m.device < s.devices.size() &&
                s.devices[m.device].alsaCard == card)
                notify.emplace_back(m.window, h);
    }
    // A card controls only destination 1, so the id sent is 4 for mute and 3 for volume.
    for (auto& [window, h] : notify)
        platform::user::PostMessageW(window, MM_MIXM_CONTROL_CHANGE, reinterpret_cast<WPARAM>(h),
                                     static_cast<LPARAM>(mute ? muteId(1) : volumeId(1)));
}

}  // namespace

UINT mixerGetNumDevs() {
    std::unique_lock<std::mutex> lock;
    auto& s = lockedState(lock);
    return static_cast<UINT>(s.devices.size());
}

MMRESULT mixerGetDevCapsW(UINT_PTR device, MIXERCAPSW* caps, UINT size) {
    std::unique_lock<std::mutex> lock;
    auto& s = lockedState(lock);
    if (!caps || size < sizeof(MIXERCAPSW)) return MMSYSERR_INVALPARAM;
    // There is no flag to name the kind of object, so the value decides: from 0x4D00 on, where the
    // handles start, it is looked up as a handle.
    int d = deviceOf(s, reinterpret_cast<HMIXEROBJ>(device), device >= 0x4D00 ? MIXER_OBJECTF_HANDLE : 0);
    if (d < 0) return MMSYSERR_BADDEVICEID;
    *caps = MIXERCAPSW{};
    caps->vDriverVersion = 0x0100;
    copyName(caps->szPname, s.devices[static_cast<size_t>(d)].name);
    caps->cDestinations = kLines;
    return MMSYSERR_NOERROR;
}

MMRESULT mixerOpen(HMIXER* out, UINT device, DWORD_PTR callback, DWORD_PTR, DWORD flags) {
    std::unique_lock<std::mutex> lock;
    auto& s = lockedState(lock);
    if (!out) return MMSYSERR_INVALPARAM;
    *out = nullptr;
    // Keeps only the bits that choose the kind of callback; no callback and a window are the two
    // kinds accepted.
    DWORD kind = flags & 0x70000;
    if (kind != CALLBACK_NULL && kind != CALLBACK_WINDOW) return MMSYSERR_INVALFLAG;
    // Only a device number is accepted here, not an open handle.
    if (device >= s.devices.size()) return MMSYSERR_BADDEVICEID;
    HWND window = kind == CALLBACK_WINDOW ? reinterpret_cast<HWND>(callback) : nullptr;
    // Checked before a handle is made, so a failed open leaves nothing behind in the map.
    if (kind == CALLBACK_WINDOW && !platform::user::IsWindow(window)) return MMSYSERR_INVALPARAM;
    auto h = reinterpret_cast<HMIXER>(s.nextHandle++);
    s.handles[h] = {device, s.generation, window};
    *out = h;
    // Started only when a window wants messages from a card's device. Repeated calls do no harm,
    // since the watch starts just once.
    if (window && s.devices[device].alsaCard >= 0) alsa_mixer::watch(cardChanged);
    return MMSYSERR_NOERROR;
}

MMRESULT mixerClose(HMIXER h) {
    std::unique_lock<std::mutex> lock;
    auto& s = lockedState(lock);
    // Does not look at the generation, so a handle made invalid by a new device list can still be
    // closed.
    return s.handles.erase(h) ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}

MMRESULT mixerGetLineInfoW(HMIXEROBJ object, MIXERLINEW* line, DWORD flags) {
    std::unique_lock<std::mutex> lock;
    auto& s = lockedState(lock);
    // The caller must fill in cbStruct; a larger structure is accepted, a smaller one is not.
    if (!line || line->cbStruct < sizeof(MIXERLINEW)) return MMSYSERR_INVALPARAM;
    int d = deviceOf(s, object, flags);
    // The error follows how the caller named the device: a bad handle or a bad number.
    if (d < 0) return (flags & MIXER_OBJECTF_HANDLE) ? MMSYSERR_INVALHANDLE : MMSYSERR_BADDEVICEID;
    const Device& dev = s.devices[static_cast<size_t>(d)];
    switch (flags & MIXER_GETLINEINFOF_QUERYMASK) {
        case MIXER_GETLINEINFOF_DESTINATION:
            // Checked first because fillLine() uses the value as an array index.
            if (line->dwDestination >= kLines) return MMSYSERR_INVALPARAM;
            fillLine(dev, line->dwDestination, line);
            return MMSYSERR_NOERROR;
        case MIXER_GETLINEINFOF_LINEID:
            for (DWORD i = 0; i < kLines; ++i)
                if (line->dwLineID == lineId(i)) {
                    // The loop index is passed on rather than a field of the structure, which
                    // fillLine() clears.
                    fillLine(dev, i, line);
                    return MMSYSERR_NOERROR;
                }
            return MIXERR_INVALLINE;
        case MIXER_GETLINEINFOF_COMPONENTTYPE:
            for (DWORD i = 0; i < kLines; ++i)
                if (line->dwComponentType == dev.lines[i].componentType) {
                    fillLine(dev, i, line);
                    return MMSYSERR_NOERROR;
                }
            return MIXERR_INVALLINE;
        case MIXER_GETLINEINFOF_SOURCE:
            return MIXERR_INVALLINE;  // the lines have no sources
        default:
            return MMSYSERR_INVALFLAG;
    }
}

MMRESULT mixerGetLineControlsW(HMIXEROBJ object, MIXERLINECONTROLSW* controls, DWORD flags) {
    std::unique_lock<std::mutex> lock;
    auto& s = lockedState(lock);
    // cbmxctrl must cover a whole MIXERCONTROLW, as that much is written for each control.
    if (!controls || controls->cbStruct < sizeof(MIXERLINECONTROLSW) || !controls->pamxctrl ||
        controls->cbmxctrl < sizeof(MIXERCONTROLW))
        return MMSYSERR_INVALPARAM;
    int d = deviceOf(s, object, flags);
    if (d < 0) return (flags & MIXER_OBJECTF_HANDLE) ? MMSYSERR_INVALHANDLE : MMSYSERR_BADDEVICEID;
    const Device& dev = s.devices[static_cast<size_t>(d)];
    // Gives -1 for an unknown line id, which each caller below turns into MIXERR_INVALLINE.
    auto lineIndex = [&](DWORD id) -> int {
        for (DWORD i = 0; i < kLines; ++i)
            if (id == lineId(i)) return static_cast<int>(i);
        return -1;
    };
    switch (flags & MIXER_GETLINECONTROLSF_QUERYMASK) {
        case MIXER_GETLINECONTROLSF_ALL: {
            int l = lineIndex(controls->dwLineID);
            if (l < 0) return MIXERR_INVALLINE;
            // The array must have room for both controls, since both are written.
            if (controls->cControls < 2) return MMSYSERR_INVALPARAM;
            // Steps by the caller's cbmxctrl rather than the size of the type, so entries larger
            // than MIXERCONTROLW stay aligned with the caller's array. Volume comes first, then
            // mute.
            auto* base = reinterpret_cast<BYTE*>(controls->pamxctrl);
            for (int m = 0; m < 2; ++m)
                fillControl(
                    dev.lines[l], static_cast<DWORD>(l), m == 1,
                    reinterpret_cast<MIXERCONTROLW*>(base + static_cast<size_t>(m) * controls->cbmxctrl));
            return MMSYSERR_NOERROR;
        }
        case MIXER_GETLINECONTROLSF_ONEBYTYPE: {
            int l = lineIndex(controls->dwLineID);
            if (l < 0) return MIXERR_INVALLINE;
            DWORD type = controls->dwControlType;
            if (type != MIXERCONTROL_CONTROLTYPE_VOLUME && type != MIXERCONTROL_CONTROLTYPE_MUTE)
                return MIXERR_INVALCONTROL;
            // A card's recording line has only the capture controls the card has.
            if (dev.alsaCard >= 0 && l == 1 &&
                !(type == MIXERCONTROL_CONTROLTYPE_MUTE ? dev.alsaMute : dev.alsaVolume))
                return MIXERR_INVALCONTROL;
            fillControl(dev.lines[l], static_cast<DWORD>(l), type == MIXERCONTROL_CONTROLTYPE_MUTE,
                        controls->pamxctrl);
            controls->cControls = 1;
            return MMSYSERR_NOERROR;
        }
        // Control ids are unique within a device, so no line is needed; the line found is written
        // back for the caller.
        case MIXER_GETLINECONTROLSF_ONEBYID:
            for (DWORD l = 0; l < kLines; ++l)
                for (int m = 0; m < 2; ++m)
                    if (controls->dwControlID == (m ? muteId(l) : volumeId(l))) {
                        fillControl(dev.lines[l], l, m == 1, controls->pamxctrl);
                        controls->dwLineID = lineId(l);
                        controls->cControls = 1;
                        return MMSYSERR_NOERROR;
                    }
            return MIXERR_INVALCONTROL;
        default:
            return MMSYSERR_INVALFLAG;
    }
}

namespace {

// The line and kind of a control id, or false.
bool findControl(DWORD id, DWORD& line, bool& mute) {
    // The outputs are set only when the id is found, so callers must test the result before using
    // them.
    for (DWORD l = 0; l < kLines; ++l) {
        if (id == volumeId(l) || id == muteId(l)) {
            line = l;
            mute = id == muteId(l);
            return true;
        }
    }
    return false;
}

}  // namespace

MMRESULT mixerGetControlDetailsW(HMIXEROBJ object, MIXERCONTROLDETAILS* details, DWORD flags) {
    std::unique_lock<std::mutex> lock;
    auto& s = lockedState(lock);
    if (!details || details->cbStruct < sizeof(MIXERCONTROLDETAILS) || !details->paDetails ||
        details->cbDetails < sizeof(DWORD))
        return MMSYSERR_INVALPARAM;
    if ((flags & MIXER_GETCONTROLDETAILSF_QUERYMASK) != MIXER_GETCONTROLDETAILSF_VALUE)
        return MMSYSERR_NOTSUPPORTED;
    int d = deviceOf(s, object, flags);
    if (d < 0) return (flags & MIXER_OBJECTF_HANDLE) ? MMSYSERR_INVALHANDLE : MMSYSERR_BADDEVICEID;
    DWORD l;
    bool mute;
    if (!findControl(details->dwControlID, l, mute)) return MIXERR_INVALCONTROL;
    const Device& dev = s.devices[static_cast<size_t>(d)];
    const Line& line = dev.lines[l];
    // One channel stands for the whole line. Otherwise the count must match the line: 2 for the
    // speakers, 1 for recording.
    if (details->cChannels != 1 && details->cChannels != line.channels) return MMSYSERR_INVALPARAM;
    DWORD card = 0;
    // The card is asked once, before the loop, and a failed read returns before the caller's array
    // is touched.
    if (dev.alsaCard >= 0 && l == 1 && !alsa_mixer::getCapture(dev.alsaCard, mute, &card))
        return MMSYSERR_ERROR;
    auto* out = static_cast<BYTE*>(details->paDetails);
    // Each channel gets the same value, written cbDetails bytes apart.
    for (DWORD c = 0; c < details->cChannels; ++c) {
        DWORD v = dev.alsaCard >= 0 && l == 1 ? card : mute ? (line.mute ? 1 : 0) : line.volume;
        *reinterpret_cast<DWORD*>(out + static_cast<size_t>(c) * details->cbDetails) = v;
    }
    return MMSYSERR_NOERROR;
}

MMRESULT mixerSetControlDetails(HMIXEROBJ object, MIXERCONTROLDETAILS* details, DWORD flags) {
    // Filled under the lock and used after the block that holds it, so the messages are posted
    // with the state unlocked.
    std::vector<std::pair<HWND, HMIXER>> notify;
    DWORD controlId = 0;
    {
        std::unique_lock<std::mutex> lock;
        auto& s = lockedState(lock);
        if (!details || details->cbStruct < sizeof(MIXERCONTROLDETAILS) || !details->paDetails ||
            details->cbDetails < sizeof(DWORD))
            return MMSYSERR_INVALPARAM;
        if ((flags & MIXER_GETCONTROLDETAILSF_QUERYMASK) != MIXER_SETCONTROLDETAILSF_VALUE)
            return MMSYSERR_NOTSUPPORTED;
        int d = deviceOf(s, object, flags);
        if (d < 0) return (flags & MIXER_OBJECTF_HANDLE) ? MMSYSERR_INVALHANDLE : MMSYSERR_BADDEVICEID;
        DWORD l;
        bool mute;
        if (!findControl(details->dwControlID, l, mute)) return MIXERR_INVALCONTROL;
        Device& dev = s.devices[static_cast<size_t>(d)];
        Line& line = dev.lines[l];
        if (details->cChannels != 1 && details->cChannels != line.channels) return MMSYSERR_INVALPARAM;
        // The controls are uniform: the first channel's value sets the line.
        DWORD v = *static_cast<const DWORD*>(details->paDetails);
        // A volume above the range is refused rather than clamped. For mute, any value other than
        // zero means on.
        if (!mute && v > 0xFFFF) return MMSYSERR_INVALPARAM;
        // A card's control: the watching thread reports the change.
        if (dev.alsaCard >= 0 && l == 1)
            return alsa_mixer::setCapture(dev.alsaCard, mute, v) ? MMSYSERR_NOERROR : MMSYSERR_ERROR;
        // Like a device's mixer, only a change is announced: a write of the same value is silent.
        if (mute ? line.mute == (v != 0) : line.volume == v) return MMSYSERR_NOERROR;
        if (mute)
            line.mute = v != 0;
        else
            line.volume = v;
        // Copied out for the messages, which are sent after this block.
        controlId = details->dwControlID;
        // The handle that made the change is told as well, if it was opened with a window.
        for (auto& [h, m] : s.handles)
            if (m.window && m.device == static_cast<UINT>(d) && m.generation == s.generation)
                notify.emplace_back(m.window, h);
    }
    // Posted rather than sent, so this call does not wait for the windows to handle it.
    for (auto& [window, h] : notify)
        platform::user::PostMessageW(window, MM_MIXM_CONTROL_CHANGE, reinterpret_cast<WPARAM>(h),
                                     static_cast<LPARAM>(controlId));
    return MMSYSERR_NOERROR;
}

}  // namespace platform::audio
