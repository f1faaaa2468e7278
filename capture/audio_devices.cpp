// Audio devices through the capture library; enhancement through the audio filter driver's requests.
#include "capture/audio_devices.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "capture/camera_family.h"
#include "capture/capture_library.h"
#include "platform/win32/device_io.h"
#include "platform/win32/files.h"
#include "platform/win32/handles.h"

namespace capture {

using namespace platform;

namespace {

// The filter driver reports its own entry count; more than this many are not asked for.
constexpr DWORD kMaxFilterEntries = 64;

// Stops at kPathChars when no terminator is found, so a completely filled record field can still
// be read. The view points into the caller's buffer and copies nothing.
std::u16string_view bounded(const char16_t* text) {
    size_t n = 0;
    while (n < static_cast<size_t>(kPathChars) && text[n]) ++n;
    return {text, n};
}

// Folds only A to Z, so u'Q' (81) matches u'q' (113) while accented letters must match exactly.
// Sizes are compared first because std::equal here reads b for the whole length of a.
bool sameText(std::u16string_view a, std::u16string_view b) {
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

// The buffer must hold kPathChars units; longer text is cut to kPathChars - 1 to leave room for
// the terminator.
void copyOut(char16_t* out, std::u16string_view text) {
    size_t n = std::min(text.size(), static_cast<size_t>(kPathChars - 1));
    std::copy_n(text.data(), n, out);
    out[n] = 0;
}

// The closed state is INVALID_HANDLE_VALUE, which is also what CreateFileW returns on failure, so
// a failed open needs no extra handling.
bool filterIsOpen(const CaptureSession& s) {
    return s.audioFilter != win32::INVALID_HANDLE_VALUE;
}

// The index goes in as the request's input. A reply shorter than 12 bytes counts as a failure even
// if the call succeeded.
bool readEntry(CaptureSession& s, DWORD index, std::array<uint8_t, 12>& entry) {
    DWORD got = 0;
    return win32::DeviceIoControl(s.audioFilter, kFilterGetEntry, &index, sizeof index, entry.data(),
                                  static_cast<DWORD>(entry.size()), &got, nullptr) &&
           got == entry.size();
}

// The kind is the 16-bit value at byte offset 6, copied out because a byte array need not be
// aligned for uint16_t.
uint16_t kindOf(const std::array<uint8_t, 12>& entry) {
    uint16_t kind;
    std::memcpy(&kind, entry.data() + 6, 2);
    return kind;
}

bool openVideoIsValid(const CaptureSession& s) {
    return s.videoCount > 0 && s.currentVideo >= 0 && s.currentVideo < s.videoCount;
}

}  // namespace

// With two devices, index 5 becomes 1. With an empty list every index ends up negative, which
// turns sound off and leaves currentAudio as it was.
int SelectAudioByIndex(CaptureSession& s, int index) {
    if (index >= s.audioCount) index = s.audioCount - 1;
    if (index < 0) {
        s.audioEnabled = 0;
        return 0;
    }
    s.audioEnabled = 1;
    s.currentAudio = index;
    // Cleared first so that slots the library does not fill read as empty names.
    std::memset(s.audioInputs, 0, sizeof s.audioInputs);
    int current = 0;
    captureLibrary().audioInputNames(s.audio[index].reference, kMaxDevices, s.audioInputs, &current);
    for (auto& name : s.audioInputs) name[kPathChars - 1] = 0;
    return 1;
}

// A null path only turns sound off; currentAudio is kept.
int SelectAudioDevice(CaptureSession& s, const char16_t* path) {
    if (!path) {
        s.audioEnabled = 0;
        return 0;
    }
    s.audioEnabled = 1;
    // The list is enumerated before the search, since the index found is stored and used against
    // s.audio.
    s.enumerateDevices(0);
    int index = -1;
    for (int i = 0; i < s.audioCount && index < 0; ++i)
        if (sameText(bounded(s.audio[i].devicePath), bounded(path))) index = i;
    if (index < 0 || index == s.currentAudio) return 0;
    s.currentAudio = index;
    // An open video device is reopened to take up the new sound source; without one the choice is
    // just stored.
    return s.currentVideo >= 0 ? s.openDevice(0) : 1;
}

int GetAudioDeviceName(CaptureSession& s, char16_t* out) {
    if (!out) return 0;
    out[0] = 0;
    if (s.currentAudio < 0 || s.currentAudio >= s.audioCount) return 0;
    copyOut(out, bounded(s.audio[s.currentAudio].devicePath));
    return 1;
}

// Selecting the current device again refills audioInputs, so this query also sets audioEnabled.
int GetAudioInput(CaptureSession& s, char16_t* out) {
    if (!out) return 0;
    out[0] = 0;
    SelectAudioByIndex(s, s.currentAudio);
    if (s.currentAudio < 0 || s.currentAudio >= s.audioCount) return 0;
    const CaptureLibrary& lib = captureLibrary();
    // The library's count is capped to the kMaxDevices names that were asked for, which keeps c
    // inside audioInputs.
    int n = std::min(lib.audioInputCount(s.audio[s.currentAudio].reference), kMaxDevices);
    int c = lib.currentAudioInput();
    if (c < 0 || c >= n) return 0;
    copyOut(out, bounded(s.audioInputs[c]));
    return 1;
}

int SelectAudioInput(CaptureSession& s, const char16_t* name) {
    if (!name) return 0;
    SelectAudioByIndex(s, s.currentAudio);
    if (s.currentAudio < 0 || s.currentAudio >= s.audioCount) return 0;
    const CaptureLibrary& lib = captureLibrary();
    int n = std::min(lib.audioInputCount(s.audio[s.currentAudio].reference), kMaxDevices);
    for (int i = 0; i < n; ++i)
        if (sameText(bounded(s.audioInputs[i]), bounded(name))) {
            lib.selectAudioInput(i, 50, 50, 0);
            return 1;
        }
    return 0;
}

// The path must contain the vendor text and one of the product texts, for example fff0 with 0104.
// Otherwise the friendly name alone decides.
bool IsAudioFilterModel(const CaptureSession& s) {
    if (!openVideoIsValid(s)) return false;
    const CaptureDeviceRecord& dev = s.video[s.currentVideo];
    std::u16string_view path = bounded(dev.devicePath);
    if (containsText(path, kCameraVendorIdText))
        for (const char16_t* product : kAudioModelProductIdTexts)
            if (containsText(path, product)) return true;
    return containsText(bounded(dev.friendlyName), kAudioModelNameFragment);
}

// May be called when already closed: the handle is reset after closing, so it is not closed twice.
void CloseAudioFilter(CaptureSession& s) {
    if (filterIsOpen(s)) win32::CloseHandle(s.audioFilter);
    s.audioFilter = win32::INVALID_HANDLE_VALUE;
    s.audioFilterOpen = 0;
    s.filterEntries.clear();
    s.filterKinds.clear();
}

void OpenAudioFilter(CaptureSession& s) {
    if (!IsAudioFilterModel(s)) {
        s.audioFilterOpen = 0;
        return;
    }
    std::u16string_view name = bounded(s.video[s.currentVideo].friendlyName);
    if (s.filterDeviceName.empty()) s.filterDeviceName = name;
    // A different camera name closes the driver, so the code below opens it again and reads fresh
    // entries. The same name with an open handle returns early.
    if (!sameText(s.filterDeviceName, name) && filterIsOpen(s)) {
        s.filterDeviceName = name;
        CloseAudioFilter(s);
    }
    if (filterIsOpen(s)) return;
    s.audioFilter = win32::CreateFileW(kAudioFilterDevice, win32::GENERIC_READ | win32::GENERIC_WRITE, 0,
                                       nullptr, win32::OPEN_EXISTING, 0, nullptr);
    if (!filterIsOpen(s)) return;
    s.audioFilterOpen = 1;
    DWORD count = 0, got = 0;
    // If the count cannot be read, the driver stays open with no entries.
    if (!win32::DeviceIoControl(s.audioFilter, kFilterGetCount, nullptr, 0, &count, sizeof count, &got,
                                nullptr) ||
        got != sizeof count) {
        s.filterEntryCount = 0;
        return;
    }
    s.filterEntryCount = std::min(count, kMaxFilterEntries);
    for (DWORD i = 0; i < s.filterEntryCount; ++i) {
        std::array<uint8_t, 12> entry{};
        // An unreadable entry is left out of both lists, which keeps filterEntries and filterKinds
        // in step.
        if (!readEntry(s, i, entry)) continue;
        s.filterEntries.push_back(entry);
        s.filterKinds.push_back(kindOf(entry));
    }
}

// Asks the driver for each entry again instead of using the stored filterKinds.
int HasFilterKind(CaptureSession& s, uint16_t kind) {
    if (!s.useSecondSet || !filterIsOpen(s)) return 0;
    for (DWORD i = 0; i < s.filterEntryCount; ++i) {
        std::array<uint8_t, 12> entry{};
        if (readEntry(s, i, entry) && kindOf(entry) == kind) return 1;
    }
    return 0;
}

int SetAudioEnhance(CaptureSession& s, int on) {
    if (!filterIsOpen(s) || !openVideoIsValid(s)) return 0;
    std::u16string_view path = bounded(s.video[s.currentVideo].devicePath);
    // Zero means off. When on, product 0104 gets the remembered mode and product 0103 gets 1; a
    // camera recognised by name alone keeps 0.
    int32_t value = 0;
    if (on) {
        if (containsText(path, kAudioModelProductIdTexts[0]))
            value = s.audioEnhanceMode;
        else if (containsText(path, kAudioModelProductIdTexts[1]))
            value = 1;
    }
    for (size_t i = 0; i < s.filterEntries.size(); ++i) {
        int32_t request[2] = {static_cast<int32_t>(i), value};
        DWORD got = 0;
        if (win32::DeviceIoControl(s.audioFilter, kFilterSetEntry, request, sizeof request, nullptr, 0, &got,
                                   nullptr))
            return 1;
    }
    return 0;
}

int SelectAudioEnhance(CaptureSession& s, int mode) {
    if (mode == 1 || mode == 2) {
        // Stored before the call because SetAudioEnhance reads it. Any other mode leaves the
        // stored value, so switching on later through SetAudioEnhance brings it back.
        s.audioEnhanceMode = mode;
        return SetAudioEnhance(s, 1);
    }
    return SetAudioEnhance(s, 0);
}

}  // namespace capture
