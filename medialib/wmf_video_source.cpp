// CWmfVideoSource: opening through the reader's record, capability test, frames by millisecond turned
// into surfaces through Spectrel, sound blocks by tenth of a second.
#include "medialib/wmf_video_source.h"

#include <cstring>
#include <new>
#include <vector>

#include "medialib/library_state.h"
#include "medialib/media_probe.h"
#include "medialib/media_type_detect.h"
#include "medialib/picture_ratio.h"
#include "medialib/resizer_binding.h"
#include "medialib/surface_helpers.h"
#include "platform/gdi/gdi_types.h"
#include "platform/win32/memory.h"

using namespace medialib;
namespace w32 = platform::win32;

namespace {

// Reads pictures and sound from a Windows Media file by asking a bound reader library for the data
// at a given time. Open gets the reader handle, takes over durations, size and frame rate, and
// makes the first picture. After that UpdateFrame advances either the picture or the sound
// position, and GetAudioData fetches the block for the step just passed. Positions are in
// 100-nanosecond units and are divided down to milliseconds for the reader. Calls on the reader
// sit in try blocks, so an exception there ends as an ordinary failure.
constexpr LONGLONG kAudioStep = 1'000'000;  // a tenth of a second
constexpr LONGLONG kEndSlack = 50'000;      // 5 ms
// Bounds the sizes reported by the reader before buffers are computed from them: 16384 by 16384 at
// 32 bits is 1 GiB.
constexpr LONG kLargestSide = 16384;

const VelbrixSourceBinding& reader() {
    return velbrixSource();
}

// The reader's global block, given by its address.
void freeReaderBlock(BYTE* block) {
    // GlobalFree wants the handle, while the reader gives only the address, so GlobalHandle looks
    // it up.
    if (block) w32::GlobalFree(w32::GlobalHandle(block));
}

// The reader's frame call; a fault inside it is no frame.
void* readerFrame(WmfReader r, LONGLONG time) {
    void* frame = nullptr;
    if (!r || !reader().pGetVideoFrameData) return nullptr;
    try {
        // The division drops the part below a millisecond: 416,666 units ask for the frame at 41
        // ms. Nothing in this class frees the frame that comes back.
        reader().pGetVideoFrameData(r, &frame, static_cast<DWORD>(time / kTimeUnitsPerMs));
    } catch (...) {
        return nullptr;
    }
    return frame;
}

}  // namespace

CWmfVideoSource::CWmfVideoSource(const WCHAR* file) : CVideoSource(file) {
    if (nFileState > 0 && file && *file) {
        pSurface = nullptr;
        nWidth = nHeight = 0;
        llPosition = 0;
        dFrameRate = 24.0;
    }
    // At the 24 frames per second set above this is 416,666 units; Open replaces it once the
    // file's own rate is known.
    frameTime_ = static_cast<LONGLONG>(kTimeUnitsPerSecond / dFrameRate);
}

CWmfVideoSource::~CWmfVideoSource() {
    Close();
}

int CWmfVideoSource::Open(int mode, void* arg) {
    if (nFileState <= 0 || !szFile[0] || !IsWmfFile(szFile)) return 0;
    if (!BindVelbrixSource()) return 0;
    const VelbrixSourceBinding& b = reader();
    ReaderOpenParams open{};
    open.dwSize = sizeof open;
    open.dwKind = kReaderOpenKind;
    try {
        // Has its own try block, so a failed open returns before there is a reader to close.
        reader_ = b.pOpenEx(szFile, &open);
    } catch (...) {
        reader_ = nullptr;
    }
    if (!reader_) return 0;
    bool ok = false;
    try {
        DWORD flags = 0;
        // The flags count only when the call succeeds, and a refused bit outweighs the video and
        // audio bits.
        ok = b.pGetCapabilities(reader_, &flags) != 0 && !(flags & kWmfRefused) && (flags & kWmfVideoOrAudio);
        // When given, arg must point to at least a whole wfxOutput, since that many bytes are
        // copied from it.
        if (ok && arg) {
            ReaderStreamParams stream{};
            stream.dwSize = sizeof stream;
            stream.dwOne = 1;
            std::memcpy(&stream.wfxOutput, arg, sizeof stream.wfxOutput);
            stream.dwTwo = 2;
            b.pInitStreamEx(reader_, &stream);
        }
        if (ok) {
            b.pGetDurations(reader_, &videoDurationMs_, &audioDurationMs_);
            // A file with sound only skips this block and so passes without a picture size.
            if (videoDurationMs_ > 0) {
                LONG w = 0, h = 0;
                b.pGetFrameSize(reader_, &w, &h);
                ok = w > 0 && h > 0 && w <= kLargestSide && h <= kLargestSide;
                nWidth = w;
                nHeight = h;
                dFrameRate = b.pGetFrameRate(reader_);
                // At 25 frames per second this is 40 ms, or 400,000 units. Rates of 0.9999 or less
                // keep the constructor's value, which also avoids a division by zero.
                if (dFrameRate > 0.9999) frameTime_ = static_cast<LONGLONG>(1000.0 / dFrameRate * 10000.0);
                b.pGetTotalFrameNumber(reader_);
                b.pGetColorBits(reader_);
            }
        }
        if (ok) {
            if (audioDurationMs_ > 0) GetAudioFormat(&readerFormat_);
            const LONG longest = videoDurationMs_ > audioDurationMs_ ? videoDurationMs_ : audioDurationMs_;
            // The longer stream sets the duration. It is widened before multiplying, because
            // 300,000 ms in these units no longer fits in 32 bits.
            llDuration = static_cast<LONGLONG>(longest) * kTimeUnitsPerMs;
            llRangeEnd = llDuration;
            LONG x = 0, y = 0;
            b.pGetAspectRatio(reader_, &x, &y);
            int ax = x, ay = y;
            // Without a usable ratio from the reader, the frame size stands in for it.
            if (x < 1 || y < 1) ax = nWidth, ay = nHeight;
            ReduceAspectRatio(&ax, &ay);
            libraryState().StreamAspectX = ax;
            libraryState().StreamAspectY = ay;
            DWORD type = 0;
            b.pGetFrameType(reader_, &type);
        }
    } catch (...) {
        ok = false;
    }
    // A refusal and an exception both end here, so the reader handle is released on either path.
    if (!ok) {
        Close();
        return 0;
    }
    GetMediaFormatNames(szFile, szVideoFormat, szAudioFormat, nullptr, nullptr, nullptr, 0, nullptr);
    if (videoDurationMs_ > 0) {
        // GetFrame hands over a surface with its own reference, which pSurface takes without
        // another AddRef. A first picture that cannot be made does not fail Open.
        IDirectDrawSurface* first = nullptr;
        GetFrame(0, &first);
        if (pSurface) pSurface->Release();
        pSurface = first;
    }
    nOpenMode = mode;
    return 1;
}

// Clears each member it releases, so it can run again, as it does when the destructor follows an
// explicit Close.
int CWmfVideoSource::Close() {
    if (reader_ && reader().pClose) {
        try {
            reader().pClose(reader_);
        } catch (...) {
        }
    }
    reader_ = nullptr;
    lastFrame_ = nullptr;
    // Only the source's own reference: callers keep theirs.
    if (pSurface) pSurface->Release();
    pSurface = nullptr;
    freeAudioBlock();
    return 1;
}

int CWmfVideoSource::InitProperty() {
    return 1;
}

int CWmfVideoSource::Seek(LONGLONG position) {
    audioPosition_ = position;
    llPosition = position;
    const double halfFrame = dFrameRate > 0 ? kTimeUnitsPerSecond / dFrameRate * 0.5 : 0;
    // Keeps the picture half a frame before the end, so a seek to the end still finds one. A 10 s
    // file at 25 frames per second stops at 99,800,000, below the 99,950,000 where UpdateFrame
    // reports the end of an untrimmed range. Negative positions are left to the readers of the
    // position, which clamp them.
    const LONGLONG limit = llDuration - static_cast<LONGLONG>(halfFrame);
    if (llPosition > limit) llPosition = limit;
    return 1;
}

int CWmfVideoSource::UpdateFrame(LONGLONG) {
    const bool soundExtraction = (nOpenMode & kOpenVideoFrames) && (nOpenMode & kOpenAudioData);
    if (soundExtraction && nActiveStream) {
        // The position is tested before it advances, so the last step may reach past the end: with
        // 250 ms of sound, steps from 0, 100 and 200 ms are accepted and 300 ms ends the pass and
        // rewinds to 0.
        if (audioPosition_ / kTimeUnitsPerMs < audioDurationMs_) {
            audioPosition_ += kAudioStep;
            return kUpdateReady;
        }
        llRangeStart = 0;
        audioPosition_ = 0;
        return kUpdateEnd;
    }
    if (!(nOpenMode & (kOpenVideoFrames | kOpenVideoFramesAlt))) return kUpdateReady;
    // The clamped value is a copy used for this read; llPosition itself is not changed by it.
    LONGLONG p = llPosition < 0 ? 0 : llPosition;
    if (llRangeStart > p) p = llRangeStart;
    if (p >= llRangeEnd - kEndSlack) return kUpdateEnd;
    // Without a frame the previous surface stays and the position can still move on. A frame that
    // cannot be converted leaves pSurface null, which gives kUpdateFailed.
    if (void* frame = readerFrame(reader_, p)) {
        lastFrame_ = frame;
        if (pSurface) pSurface->Release();
        pSurface = pictureFrom(frame);
    }
    if (pSurface && dFrameRate > 1.0) {
        llPosition += frameTime_;
        return kUpdateReady;
    }
    return kUpdateFailed;
}

int CWmfVideoSource::SetState(int) {
    return 1;
}

int CWmfVideoSource::GetAudioFormat(WAVEFORMATEX* format) const {
    if (!reader_ || !reader().pGetAudioFormat) return 0;
    try {
        return reader().pGetAudioFormat(reader_, format);
    } catch (...) {
        return 0;
    }
}

int CWmfVideoSource::SetVolume(int, int) {
    return 1;
}

void CWmfVideoSource::freeAudioBlock() {
    freeReaderBlock(lastAudio_);
    lastAudio_ = nullptr;
}

int CWmfVideoSource::GetAudioData(BYTE** data, DWORD* length, DWORD* actual) {
    freeAudioBlock();
    // UpdateFrame has already moved the position one step on, so the block begins one step back:
    // at 300 ms the range is 200 to 300 ms. At position 0 the clamp gives 0 to 100 ms.
    LONGLONG start = audioPosition_ - kAudioStep;
    if (start < 0) start = 0;
    const LONGLONG end = start + kAudioStep;
    BYTE* block = nullptr;
    DWORD size = 0;
    LONG r = -1;
    if (reader_ && reader().pLocateAudioBuffer) {
        try {
            r = reader().pLocateAudioBuffer(reader_, static_cast<LONG>(start / kTimeUnitsPerMs),
                                            static_cast<LONG>(end / kTimeUnitsPerMs), &block, &size);
        } catch (...) {
            r = -1;
        }
    }
    // Kept even when the call reports failure, so that a block it did hand out is freed on the
    // next call or in Close.
    lastAudio_ = block;
    if (data) *data = block;
    if (length) *length = size;
    if (actual) *actual = size;
    return r >= 0 ? 1 : 0;
}

// Leaves audioPosition_ and lastAudio_ alone, so a block from GetAudioData stays valid across this
// call.
int CWmfVideoSource::ReadAudio(LONGLONG start, LONGLONG end, BYTE** data, DWORD* size) {
    if (data) *data = nullptr;
    if (size) *size = 0;
    if (!reader_ || !reader().pLocateAudioBuffer || !data || !size) return 0;
    BYTE* block = nullptr;
    DWORD bytes = 0;
    LONG r = -1;
    try {
        r = reader().pLocateAudioBuffer(reader_, static_cast<LONG>(start / kTimeUnitsPerMs),
                                        static_cast<LONG>(end / kTimeUnitsPerMs), &block, &bytes);
    } catch (...) {
        r = -1;
    }
    // Callers of ReadAudio free with delete[]: the reader's block is copied.
    if (r >= 0 && block && bytes) {
        *data = new (std::nothrow) BYTE[bytes];
        if (*data) {
            std::memcpy(*data, block, bytes);
            *size = bytes;
        }
    }
    freeReaderBlock(block);
    // Reports only the reader's status. An empty block or a failed allocation gives 1 with *data
    // null, so callers must check the pointer as well.
    return r >= 0 ? 1 : 0;
}

int CWmfVideoSource::GetVSampleTimes(LONGLONG* start, LONGLONG* end, LONGLONG* current) {
    LONGLONG s = llPosition, e = llPosition + frameTime_, c = 0;
    int r = 1;
    // An invalid span reports -1 for all three times along with the result 0.
    if (s < 0 || e < s) s = e = c = -1, r = 0;
    if (start) *start = s;
    if (end) *end = e;
    if (current) *current = c;
    return r;
}

int CWmfVideoSource::GetASampleTimes(LONGLONG* start, LONGLONG* end, LONGLONG* current) {
    LONGLONG s = 0, e = 0, c = 0;
    int r = 0;
    // A zero byte rate means Open got no sound format; the times are then 0 and so is the result.
    if (readerFormat_.nAvgBytesPerSec != 0) {
        s = audioPosition_;
        e = s + kAudioStep;
        r = 1;
        if (s < 0 || e < s) s = e = c = -1, r = 0;
    }
    if (start) *start = s;
    if (end) *end = e;
    if (current) *current = c;
    return r;
}

int CWmfVideoSource::SetPlaySpeed(double speed) {
    playSpeed_ = speed;
    return 1;
}

double CWmfVideoSource::GetPlaySpeed() {
    return playSpeed_;
}

// Leaves llPosition and pSurface untouched. The caller owns the returned surface and must release
// it.
int CWmfVideoSource::GetFrame(LONGLONG time, IDirectDrawSurface** frame) {
    if (!frame || !reader_) return 0;
    *frame = nullptr;
    void* data = readerFrame(reader_, time);
    if (!data) return 0;
    *frame = pictureFrom(data);
    return *frame ? 1 : 0;
}

IDirectDrawSurface* CWmfVideoSource::pictureFrom(const void* frame) {
    const CSpectrelDll* spectrel = libraryState().SpectrelBinding;
    if (!frame || !spectrel || !spectrel->pResizeMap || nWidth <= 0 || nHeight <= 0) return nullptr;
    platform::gdi::BITMAPINFOHEADER head{};
    std::memcpy(&head, frame, sizeof head);
    const LONG w = head.biWidth, h = head.biHeight < 0 ? -head.biHeight : head.biHeight;
    // The header comes from the reader, so its size, dimensions and depth are checked before they
    // are used to find and copy rows.
    if (head.biSize < sizeof head || w <= 0 || h <= 0 || w > kLargestSide || h > kLargestSide ||
        (head.biBitCount != 24 && head.biBitCount != 32))
        return nullptr;
    // Spectrel takes top-down rows: a bottom-up DIB is turned over.
    const size_t row = ((static_cast<size_t>(w) * head.biBitCount / 8) + 3) & ~size_t{3};
    const BYTE* bits = static_cast<const BYTE*>(frame) + head.biSize;
    // Rows are padded to 4 bytes: 5 pixels at 24 bits take 15 bytes and are stored as 16.
    flipped_.resize(row * static_cast<size_t>(h));
    for (LONG y = 0; y < h; ++y) {
        // A positive height means the bottom row comes first, so with 3 rows the copies read 2, 1,
        // 0.
        const LONG from = head.biHeight > 0 ? h - 1 - y : y;
        std::memcpy(&flipped_[row * static_cast<size_t>(y)], bits + row * static_cast<size_t>(from), row);
    }
    SpectrelFrame source{flipped_.data(), w, h, static_cast<LONG>(row), head.biBitCount};
    // The surface has the source's size, not the DIB's; pResizeMap fits one to the other.
    IDirectDrawSurface* surface = CreateSurface(nWidth, nHeight, 24, 1);
    if (!surface) return nullptr;
    bool filled = false;
    try {
        filled = spectrel->pResizeMap(surface, kSpectrelSurface, 0, nullptr, &source, kSpectrelFrame, 0,
                                      nullptr, 1) != 0;
    } catch (...) {
        filled = false;
    }
    if (!filled) {
        surface->Release();
        return nullptr;
    }
    return surface;
}

namespace medialib {

CStreamSource* CreateWmfVideoSource(const WCHAR* path) {
    return new (std::nothrow) CWmfVideoSource(path);
}

int IsWmfFile(const WCHAR* path) {
    if (!path || !*path) return 0;
    // A bound reader has the last word: neither its refusal nor an exception falls back to the
    // extension.
    if (velbrixSource().pIsWMFFile) {
        try {
            return velbrixSource().pIsWMFFile(path);
        } catch (...) {
            return 0;
        }
    }
    return HasExtension(path, "WMV") || HasExtension(path, "WMA") || HasExtension(path, "ASF") ||
                   HasExtension(path, "ASX")
               ? 1
               : 0;
}

}  // namespace medialib
