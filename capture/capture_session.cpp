// Capture session: construction, device lists, requests and the host callbacks.
#include "capture/capture_session.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "capture/audio_devices.h"
#include "capture/capture_library.h"
#include "capture/effects.h"
#include "capture/logo.h"
#include "capture/motion.h"
#include "capture/preview_window.h"
#include "capture/snapshots.h"
#include "platform/com/runtime.h"
#include "platform/user/user.h"
#include "platform/win32/debug.h"
#include "platform/win32/time.h"

namespace capture {

using namespace platform;

namespace {
// Sessions waiting for their preview-delay timer (a thread timer carries no user data).
std::map<UINT_PTR, CaptureSession*>& delayedSessions() {
    // Windows chooses the id of a timer set without a window, so that id serves as the key;
    // startPreview adds it.
    static std::map<UINT_PTR, CaptureSession*> m;
    return m;
}
}  // namespace

// COM is initialised before the library, whose answer is returned. CreateCaptureElement calls
// teardown even when that answer is 0, which keeps CoInitialize and CoUninitialize paired.
int CaptureSession::construct() {
    BuildBitmapTemplate(*this);
    com::CoInitialize(nullptr);
    return captureLibrary().initialize();
}

// The order matters: the preview goes while the library is still initialised, and COM is released
// last, after the library and the audio filter.
void CaptureSession::teardown() {
    DestroyPreview(*this);
    if (previewDelayTimer) {
        user::KillTimer(nullptr, previewDelayTimer);
        // KillTimer does not remove a WM_TIMER message already queued. With the entry gone,
        // previewDelayElapsed finds nothing for that id and returns without touching this session.
        delayedSessions().erase(previewDelayTimer);
        previewDelayTimer = 0;
    }
    captureLibrary().uninitialize();
    FreeLogoPictures(*this);
    CloseAudioFilter(*this);
    com::CoUninitialize();
}

int CaptureSession::notifyStatus(int code, void* data) const {
    return statusCallback ? statusCallback(code, data) : 0;
}

int CaptureSession::notifyEvent(int code, void* data) const {
    return eventCallback ? eventCallback(code, data) : 0;
}

int CaptureSession::enumerateDevices(int force) {
    // A finished enumeration is reused unless the caller forces a new one, so devices plugged in
    // later appear only after a forced call.
    if (!force && devicesEnumerated) return 1;
    std::memset(video, 0, sizeof video);
    std::memset(audio, 0, sizeof audio);
    const CaptureLibrary& lib = captureLibrary();
    lib.resetDeviceList();
    lib.enumerateDevices(video, kMaxDevices, audio, kMaxDevices);
    // The library's counts are trusted only as far as the lists go.
    videoCount = std::clamp(lib.videoDeviceCount(), 0, kMaxDevices);
    audioCount = std::clamp(lib.audioDeviceCount(), 0, kMaxDevices);
    devicesEnumerated = 1;
    // Keeps the chosen audio index inside the new list: index 5 with two devices becomes 1. With
    // no devices it becomes 0, so users of the index must check audioCount first.
    currentAudio = std::max(0, std::min(currentAudio, audioCount - 1));
    return 1;
}

int CaptureSession::openVideoDeviceAt(int index) {
    // A negative currentVideo is refused even when the index is valid, so callers choose a current
    // device before opening one.
    if (index < 0 || index >= videoCount || currentVideo < 0) return 0;
    const CaptureLibrary& lib = captureLibrary();
    const CaptureDeviceRecord& dev = video[index];
    int scratch = 0;
    openStatus = lib.openVideoDevice(dev.friendlyName, dev.reference, &scratch, &openExtra);
    if (openStatus != 0)
        lib.confirmDevice(openExtra);
    else
        deviceKind = lib.deviceKind(dev.reference);
    // Status 1 is accepted for any kind; another status passes only with kind 3 or 4. Status 0
    // with kind 3 goes on to connect, while status 0 with kind 1 gives up here.
    if (openStatus != 1 && deviceKind != 3 && deviceKind != 4) return 0;
    uint32_t audioRef = audioCount > 0 ? audio[currentAudio].reference : 0;
    lib.connect(dev.reference, audioRef, openStatus);
    lib.resetSource(0);
    busFlag = lib.queryBus();
    if (busFlag == 1) lib.setBusValue(lib.getBusValue());
    return 1;
}

void CaptureSession::readOpenDevice() {
    const CaptureLibrary& lib = captureLibrary();
    // Sizes by height, then width; equal keys keep the library's order.
    std::vector<uint32_t> keys;
    // Packs height above width, so one integer sort orders by height first: 640 x 480 becomes
    // 0x01E00280 and 800 x 600 becomes 0x02580320. The 0xFFFF limits keep width from spilling into
    // the height bits. The sizes are appended, so callers clear frameSizes beforehand.
    for (int i = 0, n = lib.formatCount(); i < n; ++i) {
        int w = 0, h = 0;
        if (lib.formatSize(i, &w, &h) && w > 0 && h > 0 && w <= 0xFFFF && h <= 0xFFFF)
            keys.push_back(static_cast<uint32_t>(h) << 16 | static_cast<uint32_t>(w));
    }
    std::stable_sort(keys.begin(), keys.end());
    for (uint32_t k : keys)
        frameSizes.push_back({static_cast<int32_t>(k & 0xFFFF), static_cast<int32_t>(k >> 16)});
    readCapabilities(*this);
}

// Tells the library whether to capture sound in either case. A device that fails to open and a
// missing device raise different notifications, and only the missing one clears audioEnabled.
int CaptureSession::openAudio() {
    int audioOk = 0;
    if (audioCount > 0) {
        audioOk = SelectAudioByIndex(*this, currentAudio);
        if (!audioOk) notifyStatus(kNotifyAudioOpenFailed);
    } else {
        notifyStatus(kNotifyNoAudioDevice);
        audioEnabled = 0;
    }
    captureLibrary().enableAudio(audioOk);
    return audioOk;
}

// The result depends on the preview alone; failing to open video or audio here does not end the
// call early.
int CaptureSession::reopenDevice() {
    if (currentVideo < 0) return 0;
    frameSizes.clear();
    if (openVideoDeviceAt(currentVideo)) readOpenDevice();
    openAudio();
    if (!startPreview()) return 0;
    if (previewWindow) user::ShowWindow(previewWindow, user::SW_SHOW);
    return 1;
}

int CaptureSession::openDevice(int forceEnumerate) {
    enumerateDevices(forceEnumerate);
    frameSizes.clear();
    deviceType = 0;
    int videoOk = 0;
    if (videoCount <= 0) {
        notifyStatus(kNotifyNoVideoDevice);
    } else {
        if (!onlySupported) {
            // Must precede the call, because openVideoDeviceAt refuses while currentVideo is still
            // -1.
            currentVideo = 0;
            videoOk = openVideoDeviceAt(0);
        } else if (anyDevice) {
            videoOk = openSupportedVideoDevice();
        } else {
            videoOk = openVideoDeviceAt(currentVideo);
        }
        if (!videoOk)
            notifyStatus(kNotifyVideoOpenFailed);
        else
            readOpenDevice();
    }
    int audioOk = openAudio();
    if (videoCount >= 1 && IsAudioFilterModel(*this)) OpenAudioFilter(*this);
    // Non-zero when either side opened, so a caller cannot read success as proof of a video
    // device.
    return videoOk | audioOk;
}

namespace {

char16_t lowerUnit(char16_t c) {
    // Only A to Z change; accented and other letters stay as they are.
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

// Lower-cases a terminated text of at most kPathChars units in place.
void lowerInPlace(char16_t* text) {
    for (int i = 0; i < kPathChars && text[i]; ++i) text[i] = lowerUnit(text[i]);
}

// The view points into the caller's array, so it sees later in-place changes and lives no longer
// than the array. Text without a terminator ends at kPathChars.
std::u16string_view bounded(const char16_t* text) {
    size_t n = 0;
    while (n < static_cast<size_t>(kPathChars) && text[n]) ++n;
    return {text, n};
}

// Where `needle` occurs in `hay` at or after `from` (exact units); npos when not.
size_t findFrom(std::u16string_view hay, std::u16string_view needle, size_t from) {
    if (from > hay.size()) return std::u16string_view::npos;
    return hay.find(needle, from);
}

void copyBounded(char16_t* dst, std::u16string_view src) {
    // Longer text is cut to leave room for the terminator.
    size_t n = std::min(src.size(), static_cast<size_t>(kPathChars - 1));
    std::copy_n(src.data(), n, dst);
    dst[n] = 0;
}

// Records a matched device path in the entry; the entry holds at most kProfileMatchedPaths of them.
void addMatch(DeviceProfileEntry& e, std::u16string_view path) {
    // When the list is full the path is dropped, but the entry still counts as present.
    if (e.matchedCount >= 0 && e.matchedCount < kProfileMatchedPaths)
        copyBounded(e.matchedPaths[e.matchedCount++], path);
    e.present = 1;
}

}  // namespace

// Works from the `present` marks left by setDeviceTable. If an entry is marked, only a camera
// matching the best one will do; the search by device kind runs only when no entry qualifies.
int CaptureSession::openSupportedVideoDevice() {
    const CaptureLibrary& lib = captureLibrary();
    if (lib.videoDeviceCount() <= 0 || !deviceTable || !deviceTable->entries) return 0;
    DeviceProfileEntry* best = nullptr;
    for (int i = 0; i < deviceTable->count; ++i) {
        DeviceProfileEntry& e = deviceTable->entries[i];
        // The strict comparison lets the earlier entry win a tie, and entries of negative priority
        // are passed over.
        if (e.present && e.priority >= 0 && (!best || e.priority > best->priority)) best = &e;
    }
    uint32_t audioRef = audioCount > 0 ? audio[currentAudio].reference : 0;
    if (best) {
        lowerInPlace(best->modelName);
        std::u16string_view model = bounded(best->modelName), vendor = bounded(best->vendorText),
                            product = bounded(best->productText);
        for (int i = 0; i < videoCount; ++i) {
            lowerInPlace(video[i].friendlyName);
            std::u16string_view name = bounded(video[i].friendlyName), path = bounded(video[i].devicePath);
            // The device's name must occur inside the model name, not the other way round: "usb
            // camera" matches the model "usb camera hd". An empty name is excluded because it
            // would be found in any text.
            bool byName = !name.empty() && model.find(name) != std::u16string_view::npos;
            bool byIds = path.find(vendor) != std::u16string_view::npos &&
                         path.find(product) != std::u16string_view::npos;
            if (!byName && !byIds) continue;
            // This path connects without calling openVideoDevice, so the status is set by hand and
            // passed as 0.
            openStatus = 0;
            lib.connect(video[i].reference, audioRef, 0);
            lib.resetSource(0);
            currentVideo = i;
            deviceType = i + 1;
            return 1;
        }
        return 0;
    }
    for (int i = 0; i < videoCount; ++i) {
        if (lib.deviceKind(video[i].reference) != grabora::GRABORA_KIND_KS) continue;
        int scratch = 0;
        openStatus = lib.openVideoDevice(video[i].friendlyName, video[i].reference, &scratch, &openExtra);
        if (openStatus != 0) continue;
        lib.connect(video[i].reference, audioRef, openStatus);
        // The device is already connected at this point; a non-zero bus answer moves the search on
        // to the next one.
        if (lib.queryBus() != 0) continue;
        lib.resetSource(0);
        currentVideo = i;
        return 1;
    }
    return 0;
}

// Clears old marks, then lets each device mark at most one entry, the first that fits. The table
// is kept by pointer and its texts may be lower-cased, so the host must keep it alive and
// writable.
int CaptureSession::setDeviceTable(DeviceProfileTable* table) {
    if (!table || !table->entries || table->count < 0 || captureLibrary().videoDeviceCount() <= 0) return 0;
    enumerateDevices(0);
    for (int i = 0; i < table->count; ++i) table->entries[i].present = table->entries[i].matchedCount = 0;
    int matched = 0;
    // The scan ends at the first device without a path, not just at the end of the list.
    for (int d = 0; d < videoCount && video[d].devicePath[0]; ++d) {
        lowerInPlace(video[d].devicePath);
        std::u16string_view path = bounded(video[d].devicePath);
        // The searches are chained by position. In "usb#vid_1234&pid_5678", "vid" is at 4, vendor
        // text "1234" is found from there at 8, and product text "5678" from there at 17. Paths
        // without "vid" are matched by name instead.
        size_t vid = path.find(u"vid");
        if (vid != std::u16string_view::npos) {
            size_t vendorAt = std::u16string_view::npos;
            for (int i = 0; i < table->count && vendorAt == std::u16string_view::npos; ++i)
                vendorAt = findFrom(path, bounded(table->entries[i].vendorText), vid);
            if (vendorAt == std::u16string_view::npos) continue;
            for (int i = 0; i < table->count; ++i)
                if (findFrom(path, bounded(table->entries[i].productText), vendorAt) !=
                    std::u16string_view::npos) {
                    addMatch(table->entries[i], path);
                    matched = 1;
                    break;
                }
        } else {
            for (int i = 0; i < table->count; ++i) {
                DeviceProfileEntry& e = table->entries[i];
                lowerInPlace(video[d].friendlyName);
                lowerInPlace(e.modelName);
                std::u16string_view name = bounded(video[d].friendlyName);
                if (bounded(e.modelName).find(name) != std::u16string_view::npos) {
                    addMatch(e, path);
                    matched = 1;
                    break;
                }
            }
        }
    }
    deviceTable = table;
    return matched;
}

// The first entry whose vendor and product texts both occur in the path decides, even if its flag
// is off. With no such entry the answer is 0 and canRoomSecurity keeps its earlier value.
int CaptureSession::lookupProfileRoomSecurity() {
    if (!deviceTable || !deviceTable->entries || currentVideo < 0 || currentVideo >= videoCount) return 0;
    lowerInPlace(video[currentVideo].devicePath);
    std::u16string_view path = bounded(video[currentVideo].devicePath);
    for (int i = 0; i < deviceTable->count; ++i) {
        DeviceProfileEntry& e = deviceTable->entries[i];
        lowerInPlace(e.vendorText);
        if (path.find(bounded(e.vendorText)) != std::u16string_view::npos &&
            path.find(bounded(e.productText)) != std::u16string_view::npos) {
            canRoomSecurity = (e.featureFlags & kProfileRoomSecurity) ? 1 : 0;
            return canRoomSecurity;
        }
    }
    return 0;
}

// An empty path means any device will do and opens nothing. Selecting the device that is already
// current answers 0 without reopening it.
int CaptureSession::selectVideoDevice(const char16_t* path) {
    if (!path || !*path) {
        anyDevice = 1;
        return 0;
    }
    int index = 0;
    anyDevice = 1;
    std::u16string_view wanted = bounded(path);
    for (int i = 0; i < videoCount; ++i) {
        std::u16string_view have = bounded(video[i].devicePath);
        // Compares without regard to case because setDeviceTable may have lower-cased the stored
        // paths since the host read them.
        if (have.size() == wanted.size() &&
            std::equal(have.begin(), have.end(), wanted.begin(),
                       [](char16_t a, char16_t b) { return lowerUnit(a) == lowerUnit(b); })) {
            index = i;
            anyDevice = 0;
            break;
        }
    }
    if (index == currentVideo) return 0;
    if (anyDevice) return 1;
    currentVideo = index;
    return openDevice(0);
}

// A running recording is stopped first; otherwise a device is opened if none has been chosen yet.
// Kind 1 only stores the clip size, while kind 0 asks the library and stores the size it accepts.
int CaptureSession::setFrameSize(int kind, int width, int height) {
    if (kind != 0 && kind != 1) return 0;
    if (recording) {
        StopRecording(*this);
    } else if (currentVideo < 0 && !openDevice(1)) {
        return 0;
    }
    if (frameSizes.empty()) return 0;
    auto it = std::find_if(frameSizes.begin(), frameSizes.end(),
                           [&](const FrameSizeEntry& e) { return e.width == width && e.height == height; });
    if (kind == 1) {
        if (it == frameSizes.end()) return 0;
        clipWidth = width, clipHeight = height;
        return 1;
    }
    // The list is sorted by height, then width, so its last element is the largest. With 640 x 480
    // and 1280 x 720 on offer, a request for 1000 x 700 uses 1280 x 720.
    const FrameSizeEntry size = it != frameSizes.end() ? *it : frameSizes.back();
    int accepted = captureLibrary().setCaptureSize(size.width, size.height);
    if (!accepted) return 0;
    captureWidth = size.width, captureHeight = size.height;
    return accepted;
}

int CaptureSession::startPreview() {
    const CaptureLibrary& lib = captureLibrary();
    lib.setMode(libraryMode);
    lib.enableRenderer(1);
    lib.setCaptureSize(captureWidth, captureHeight);
    // The rate is applied once per session; the flag is also what CopyCaptureElement carries to a
    // copy, which then skips this step.
    if (!frameRateApplied && frameRate > 0) {
        frameRateApplied = 1;
        lib.setFrameRate(frameRate);
        notifyStatus(kNotifyFrameRateApplied);
    }
    // Motion detection rests while the picture settles.
    lib.armMotionDetection(0);
    // Blocks the calling thread, so its messages wait for these 100 ms too.
    win32::Sleep(100);
    int result = 1;
    // Widening before the multiplication avoids 32-bit overflow, which would start at a delay of
    // 214,749 ms. A delay of 500 ms is passed as 5,000,000.
    if (lib.startPreview(static_cast<int64_t>(previewDelayMs) * 10000) != 0) {
        notifyStatus(kNotifyPreviewRefused);
        result = 0;
    }
    lib.resetMotionReference(0);
    previewRunning = result;
    // A refused start leaves the recording flag as it was.
    if (result) recording = 0;
    // Detection was paused above, so this timer is what resumes it; without detection in use no
    // timer is needed.
    if (lib.isMotionDetectionOn()) {
        if (previewDelayTimer) user::KillTimer(nullptr, previewDelayTimer);
        previewDelayTimer = user::SetTimer(nullptr, 0, static_cast<UINT>(std::max(0, previewDelayMs)),
                                           &CaptureSession::previewDelayElapsed);
        if (previewDelayTimer) delayedSessions()[previewDelayTimer] = this;
    }
    win32::OutputDebugStringW(u"\n>>>SetTimer preview delay\n");
    return result;
}

void CaptureSession::previewDelayElapsed(HWND, UINT, UINT_PTR id, DWORD) {
    // Windows timers repeat until killed, so this makes the delay fire once.
    user::KillTimer(nullptr, id);
    auto it = delayedSessions().find(id);
    if (it == delayedSessions().end()) return;
    CaptureSession* s = it->second;
    delayedSessions().erase(it);
    // The session may already hold a newer timer's id, which must not be cleared.
    if (s->previewDelayTimer == id) s->previewDelayTimer = 0;
    captureLibrary().armMotionDetection(1);
    win32::OutputDebugStringW(u"\n>>>KillTimer preview delay\n");
}

// Meant for two calls: a null `out` stores the count in *n, then a second call passes the buffer
// with its capacity in *n.
int CaptureSession::copyDevices(const CaptureDeviceRecord* list, int count, CaptureDeviceRecord* out,
                                int32_t* n) {
    if (!n) return 0;
    if (!out) {
        *n = count;
        return 1;
    }
    // Copies the smaller of capacity and count: with three devices, a capacity of 10 copies three
    // and a capacity of 2 copies two. A negative capacity copies nothing.
    int copied = std::max(0, std::min(*n, count));
    std::memcpy(out, list, sizeof(CaptureDeviceRecord) * copied);
    return 1;
}

int CaptureSession::requestStill(int kind, const char16_t* path) {
    // Other kinds fall back to 4, and the kind is stored even when the empty path is then refused.
    stillKind = (kind == 4 || kind == 2) ? kind : 4;
    if (!*path) {
        notifyStatus(kNotifyEmptyPath);
        return -1;
    }
    targetPath = path;
    stillMode = 1;
    return 0;
}

int CaptureSession::requestRecording(int kind, const char16_t* path) {
    recordKind = (kind == 2 || kind == 5 || kind == 6 || kind == 7 || kind == 9) ? kind : 5;
    if (!*path) {
        notifyStatus(kNotifyEmptyPath);
        return -1;
    }
    targetPath = path;
    // Still and recording requests share targetPath, so a new recording request withdraws a
    // pending still.
    stillMode = 0;
    return 0;
}

}  // namespace capture
