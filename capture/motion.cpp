// Room security through the driver's items 0x41-0x44, and software detection in the capture library.
#include "capture/motion.h"

#include <cstring>
#include <vector>

#include "capture/capture_library.h"
#include "capture/effects.h"
#include "capture/preview_window.h"
#include "capture/snapshots.h"
#include "platform/gdi/gdi_types.h"
#include "platform/user/user.h"
#include "platform/win32/debug.h"
#include "platform/win32/memory.h"
#include "platform/win32/time.h"

namespace capture {

using namespace platform;

namespace {

// The 56-byte header request and the 32,816-byte data request of the motion picture.
struct SmallRequest {
    static constexpr uint32_t kSize = 56;
    alignas(4) uint8_t bytes[kSize]{};
};

// Fills in the property set, the item and the get flag, then uses one buffer as both request and
// answer. Payload words the caller wrote behind the header therefore reach the driver, and the
// answer overwrites them. A successful result that returned no bytes still counts as a failure.
bool rawGet(CaptureSession& s, uint32_t item, uint8_t* bytes, uint32_t size) {
    const GUID& set = effectSet(s);
    std::memcpy(bytes, &set, sizeof set);
    std::memcpy(bytes + 16, &item, 4);
    const uint32_t get = 1;
    std::memcpy(bytes + 20, &get, 4);
    ULONG returned = 0;
    HRESULT hr = captureLibrary().getProperty(&set, item, bytes, size, bytes, size, &returned);
    return hr >= 0 && returned != 0;
}

uint32_t wordAt(const uint8_t* bytes, int i) {
    uint32_t v;
    std::memcpy(&v, bytes + EffectRequest::kHeader + 4 * i, 4);
    return v;
}

void setWordAt(uint8_t* bytes, int i, uint32_t v) {
    std::memcpy(bytes + EffectRequest::kHeader + 4 * i, &v, 4);
}

// Payload words are 0 picture id, 1 chunk count, 2 pixel kind, 3 width and 4 height. The kind has
// no field in the record, so it stays in the session, where SaveMotionPicture checks it. On
// failure the record is left untouched, and on success its path starts out empty.
bool readHeader(CaptureSession& s, MotionPictureRecord& record) {
    SmallRequest h;
    if (!rawGet(s, kItemPictureHeader, h.bytes, SmallRequest::kSize)) return false;
    std::memset(&record, 0, sizeof record);
    s.pictureKind = static_cast<int32_t>(wordAt(h.bytes, 2));
    record.pictureId = static_cast<int32_t>(wordAt(h.bytes, 0));
    record.chunkCount = static_cast<int32_t>(wordAt(h.bytes, 1));
    record.width = static_cast<int32_t>(wordAt(h.bytes, 3));
    record.height = static_cast<int32_t>(wordAt(h.bytes, 4));
    return true;
}

// The driver's chunk count bounds what is allocated; more than a picture of 4096 x 4096 is refused.
// The header's picture kind of 32-bit pixels, the only kind the element saves.
constexpr int32_t kPicturePacked32 = 0;
// 4096 * 4096 * 4 bytes is 67,108,864, which at 32,768 bytes a chunk gives 2048 chunks.
constexpr int kMaxChunks = 4096 * 4096 * 4 / kPictureChunkBytes;

// Appends each chunk's bytes (at most the room left); the total read, 0 when a chunk fails.
size_t readPictureData(CaptureSession& s, int32_t id, int32_t chunks, uint8_t* buffer, size_t capacity) {
    std::vector<uint8_t> request(EffectRequest::kHeader + kPictureChunkBytes + 20);
    size_t total = 0;
    for (int32_t i = 0; i < chunks; ++i) {
        // The previous answer overwrote the request, so it is cleared and the picture id and chunk
        // index are written again for every chunk.
        std::fill(request.begin(), request.end(), 0);
        setWordAt(request.data(), 0, static_cast<uint32_t>(id));
        setWordAt(request.data(), 1, static_cast<uint32_t>(i));
        if (!rawGet(s, kItemPictureData, request.data(), static_cast<uint32_t>(request.size()))) return 0;
        // The byte count is the driver's: never more than the answer holds or the buffer has room for.
        size_t n = std::min<size_t>(wordAt(request.data(), 2), kPictureChunkBytes);
        // The total never exceeds the capacity, so the subtraction cannot wrap. Once the buffer is
        // full n is 0, but the remaining chunks are still requested. With a capacity of 0 nothing
        // is copied, which is why drain can pass a null buffer.
        n = std::min(n, capacity - total);
        if (n) std::memcpy(buffer + total, request.data() + EffectRequest::kHeader + 20, n);
        total += n;
    }
    return total;
}

// The driver hands the picture out chunk by chunk until it is read; nothing of it is kept.
void drain(CaptureSession& s, const MotionPictureRecord& r) {
    if (r.chunkCount <= 0 || r.chunkCount > kMaxChunks) return;
    readPictureData(s, r.pictureId, r.chunkCount, nullptr, 0);
}

// The record lives on this stack frame, so the host may use it only during the callback. An answer
// of 0 means the host did not take the picture, and it is then read out and dropped here.
void pictureStep(CaptureSession& s, bool ready) {
    MotionPictureRecord record;
    if (!ready || !readHeader(s, record)) return;
    if (s.notifyEvent(kNotifyMotionPicture, &record) == 0) drain(s, record);
}

// The timer id goes to 0 even when there is no window left. MotionPollStep takes 0 as polling
// being off, so a timer message still in the queue does nothing.
void killPoll(CaptureSession& s) {
    if (s.motionTimer && s.previewWindow) user::KillTimer(s.previewWindow, s.motionTimer);
    s.motionTimer = 0;
}

}  // namespace

// Width and height stay 0 here. SaveMotionPicture copies these 40 bytes and patches the two sizes
// in, so the template has to be built before a picture is saved.
void BuildBitmapTemplate(CaptureSession& s) {
    gdi::BITMAPINFOHEADER header{};
    static_assert(sizeof header == sizeof s.bitmapTemplate);
    header.biSize = sizeof header;
    header.biPlanes = 1;
    header.biBitCount = 32;
    std::memcpy(s.bitmapTemplate, &header, sizeof header);
}

int SetMonitorMode(CaptureSession& s, int on, int saveRestore) {
    if (!s.canRoomSecurity) return 0;
    if (on) {
        // Both counters and the state restart with each switch-on, so an earlier run cannot
        // shorten the next start or cause an end event.
        s.motionState = 0;
        s.motionOnCount = s.motionOffCount = 0;
        EffectRequest status;
        MotionPictureRecord record;
        // Word 1 of the status says that a picture is waiting. One left from before is read out
        // now, so that the first poll does not report it as new.
        if (getEffect(effectSet(s), kItemSecurityStatus, status) && status.word(1) && readHeader(s, record))
            drain(s, record);
    }
    int r = SetRoomSecurity(s, on, saveRestore);
    // When the driver step fails, the poll timer stays as it was.
    if (!r) return 0;
    killPoll(s);
    if (on && s.previewWindow)
        s.motionTimer = user::SetTimer(s.previewWindow, kMotionPollTimer, 100, nullptr);
    return r;
}

// The effects are saved before the driver is switched on and put back only after it was switched
// off. The item is read, changed and written back, so the words not touched here keep the driver's
// values.
int SetRoomSecurity(CaptureSession& s, int on, int saveRestore) {
    if (!s.canRoomSecurity) return 0;
    if (on && saveRestore) SwitchEffects(s, 1);
    int result = 0;
    EffectRequest r;
    if (getEffect(effectSet(s), kItemRoomSecurity, r)) {
        r.setWord(0, on ? 1 : 0);
        // Words 2 and 4 end up equal and at most 1. For example, 5 and 0 become 1 and 1.
        if (r.word(2) > 1) r.setWord(2, 1);
        if (r.word(4) > 1) r.setWord(4, 1);
        if (r.word(4) != r.word(2)) r.setWord(4, r.word(2));
        result = setEffect(effectSet(s), kItemRoomSecurity, r) ? 1 : 0;
    }
    if (!on && saveRestore) SwitchEffects(s, 0);
    return result;
}

void SwitchEffects(CaptureSession& s, int on) {
    // A second save would overwrite the stored settings with the switched-off ones, and a restore
    // without a save would write settings that were never read. Both calls therefore return at
    // once.
    if ((on && s.effectsSaved) || (!on && !s.effectsSaved)) return;
    const GUID& set = effectSet(s);
    EffectRequest r;
    if (on) {
        getEffect(set, kItemLogo, r);
        std::memcpy(s.savedLogo, r.bytes + EffectRequest::kHeader, sizeof s.savedLogo);
        r.setWord(0, 0);
        setEffect(set, kItemLogo, r);

        getEffect(set, kItemZoom, r);
        std::memcpy(s.savedZoom, r.bytes + EffectRequest::kHeader, sizeof s.savedZoom);
        // An active zoom is switched off, given half a second, and read again. If it still reports
        // 1, the write after this block switches it off once more. The calling thread is blocked
        // during the wait.
        if (r.word(0) == 1) {
            r.setWord(0, 0);
            setEffect(set, kItemZoom, r);
            win32::Sleep(500);
            getEffect(set, kItemZoom, r);
            if (r.word(0) == 1) r.setWord(0, 0);
        }
        setEffect(set, kItemZoom, r);

        getEffect(set, kItemEnhance, r);
        std::memcpy(s.savedEnhance, r.bytes + EffectRequest::kHeader, sizeof s.savedEnhance);
        r.setWord(0, 0);
        setEffect(set, kItemEnhance, r);
    } else {
        auto restore = [&](uint32_t item, const uint8_t* saved, size_t n) {
            // All three restores share one request, so it is cleared to keep bytes of one effect
            // out of the next.
            std::memset(r.bytes, 0, sizeof r.bytes);
            std::memcpy(r.bytes + EffectRequest::kHeader, saved, n);
            setEffect(set, item, r);
        };
        restore(kItemLogo, s.savedLogo, sizeof s.savedLogo);
        restore(kItemZoom, s.savedZoom, sizeof s.savedZoom);
        restore(kItemEnhance, s.savedEnhance, sizeof s.savedEnhance);
    }
    s.effectsSaved = on ? 1 : 0;
}

// A change needs consecutive polls that agree, because a poll matching the current state clears
// both counters. The count is tested before it is raised: three motion polls bring it to 3 and the
// fourth starts motion, while five quiet polls bring it to 5 and the sixth ends it. At 100 ms a
// poll that is about 0.4 and 0.6 seconds.
void Hysteresis(CaptureSession& s, bool motion) {
    if (motion && !s.motionState) {
        if (s.motionOnCount > 2) {
            s.motionState = 1;
            s.motionOnCount = s.motionOffCount = 0;
            s.notifyEvent(kNotifyMotion, &s.motionState);
            win32::OutputDebugStringW(u"\nMotion detect start!");
        }
        // This also runs right after a change and leaves a 1 in the counter. That does no harm,
        // since both counters are cleared again before this one is next tested.
        ++s.motionOnCount;
    } else if (!motion && s.motionState) {
        if (s.motionOffCount > 4) {
            s.motionState = 0;
            s.motionOnCount = s.motionOffCount = 0;
            s.notifyEvent(kNotifyMotion, &s.motionState);
            win32::OutputDebugStringW(u"Motion detect end!\n");
        }
        ++s.motionOffCount;
    } else {
        s.motionOnCount = s.motionOffCount = 0;
    }
}

// One status read serves both steps: word 0 is the motion flag, word 1 the waiting picture. Within
// a poll the motion event goes out before the picture event. A failed read leaves the counters as
// they are.
void MotionPollStep(CaptureSession& s) {
    if (!s.motionTimer) return;
    EffectRequest status;
    if (!getEffect(effectSet(s), kItemSecurityStatus, status)) return;
    Hysteresis(s, status.word(0) != 0);
    pictureStep(s, status.word(1) != 0);
}

int SaveMotionPicture(CaptureSession& s, MotionPictureRecord* record) {
    if (!record || record->chunkCount <= 0 || record->chunkCount > kMaxChunks) return 0;
    // The driver's sizes must describe what it sends: a 32-bit picture of width x height, no larger than
    // its chunks can carry. Only that many bytes are kept.
    const int64_t w = record->width, h = record->height;
    if (s.pictureKind != kPicturePacked32 || w <= 0 || h <= 0 || w > 4096 || h > 4096) return 0;
    // At 32 bits a row is width * 4 bytes. A 640 x 480 picture has rows of 2560 bytes and needs
    // 1,228,800 in total, so the header must announce at least 38 chunks.
    const size_t row = static_cast<size_t>((w * 32 + 31) / 32 * 4),
                 bytesNeeded = row * static_cast<size_t>(h);
    if (bytesNeeded > static_cast<size_t>(record->chunkCount) * kPictureChunkBytes) return 0;
    // The extra 40 bytes hold the bitmap header, and the pixels are read in directly behind it.
    HGLOBAL block = win32::GlobalAlloc(win32::GHND, bytesNeeded + 40);
    if (!block) return 0;
    auto* bytes = static_cast<uint8_t*>(win32::GlobalLock(block));
    size_t got =
        bytes ? readPictureData(s, record->pictureId, record->chunkCount, bytes + 40, bytesNeeded) : 0;
    // A picture that came up short, or whose read failed, is not saved.
    const bool fits = got == bytesNeeded;
    if (fits) {
        std::memcpy(bytes, s.bitmapTemplate, 40);
        const int32_t width = record->width, height = record->height;
        std::memcpy(bytes + 4, &width, 4);
        std::memcpy(bytes + 8, &height, 4);
        std::vector<uint8_t> swap(row);
        // A positive height in the header means that the bottom row comes first, so the rows are
        // swapped end for end. With a height of 5, rows 0 and 4 and rows 1 and 3 change places and
        // row 2 stays.
        for (int32_t i = 0; i < height / 2; ++i) {
            uint8_t* a = bytes + 40 + row * static_cast<size_t>(i);
            uint8_t* b = bytes + 40 + row * static_cast<size_t>(height - 1 - i);
            std::memcpy(swap.data(), a, row);
            std::memcpy(a, b, row);
            std::memcpy(b, swap.data(), row);
        }
    }
    if (bytes) win32::GlobalUnlock(block);
    int result = 0;
    // The block is already unlocked when it is handed over, and it is freed here whatever the save
    // answers.
    if (fits) result = SaveDib(block, record->path, KindFromExtension(record->path, kPathChars));
    win32::GlobalFree(block);
    return result;
}

// A failed read gives 0 as well, so callers cannot tell it from security being off.
int IsRoomSecurityOn(CaptureSession& s) {
    EffectRequest r;
    return getEffect(effectSet(s), kItemRoomSecurity, r) && r.word(0) == 1 ? 1 : 0;
}

int GetRoomSecurityWord1(CaptureSession& s) {
    EffectRequest r;
    return s.canRoomSecurity && getEffect(effectSet(s), kItemRoomSecurity, r) ? static_cast<int>(r.word(1))
                                                                              : 0;
}

int GetMotionDetail(CaptureSession& s) {
    EffectRequest r;
    return getEffect(effectSet(s), kItemRoomSecurity, r) && r.word(2) == 1 ? 1 : 0;
}

int SetMotionDetail(CaptureSession& s, int flag) {
    EffectRequest r;
    if (!getEffect(effectSet(s), kItemRoomSecurity, r)) return 0;
    // Both words are written together because SetRoomSecurity copies word 2 over word 4 whenever
    // they differ.
    r.setWord(2, flag ? 1 : 0);
    r.setWord(4, flag ? 1 : 0);
    return setEffect(effectSet(s), kItemRoomSecurity, r) ? 1 : 0;
}

int RunSoftwareDetection(CaptureSession& s, int on, int restart) {
    (void)s;
    const CaptureLibrary& lib = captureLibrary();
    // Both sides are compared as yes or no. When the library is already in the wanted state
    // nothing is called, so a restart request has no effect then.
    if ((lib.isMotionDetectionOn() != 0) != (on != 0)) {
        lib.setMotionDetection(on ? 1 : 0);
        lib.armMotionDetection(1);
        if (restart) {
            lib.stopGraph();
            lib.restartGraph();
            lib.resetMotionReference(0);
        }
    }
    return 1;
}

// The value is a share of the scale, which falls back to 100 when unset: 25 becomes 0.25.
// SetThreshold stores 25 as 25.0 in the same field, so the later of the two calls wins.
int SetSensitivity(CaptureSession& s, int value) {
    if (s.sensitivityScale == 0) s.sensitivityScale = 100;
    s.motionThreshold = static_cast<float>(value) / static_cast<float>(s.sensitivityScale);
    captureLibrary().setMotionThreshold(s.motionThreshold);
    return 1;
}

int SetThreshold(CaptureSession& s, int value) {
    s.motionThreshold = static_cast<float>(value);
    captureLibrary().setMotionThreshold(s.motionThreshold);
    return 1;
}

int SetMotionOption(CaptureSession&, int value) {
    captureLibrary().setMotionOption(value);
    return 1;
}

}  // namespace capture
