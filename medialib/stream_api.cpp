// The stream handle API: streams opened by path or from a DIB, their description, single frames, frame
// ranges and audio, all through handles of the stream table.
#include <cmath>
#include <cstring>

#include "medialib/factory_calls.h"
#include "medialib/kinetra.h"
#include "medialib/library_state.h"
#include "medialib/ordinals.h"
#include "medialib/picture_ratio.h"
#include "medialib/playback_engine.h"
#include "medialib/stream_source.h"
#include "medialib/surface_helpers.h"
#include "medialib/trace.h"
#include "platform/win32/memory.h"

using namespace medialib;
using namespace platform::win32;

namespace {

// The units in which callers give positions: milliseconds or frame numbers. A unit of 0 is refused
// by the calls that take one.
constexpr int kUnitMs = 1;
constexpr int kUnitFrame = 2;

// Accepts 1 to 256 characters. The scan stops at 257, so an overlong string is not read to its
// end.
bool pathAcceptable(const WCHAR* file) {
    if (!file || !file[0]) return false;
    size_t n = 0;
    while (file[n] && n <= 256) ++n;
    return n <= 256;
}

// Handles are table slots plus one, which leaves 0 free for "no stream": handle 1 is slot 0. The
// upper limit is checked before the value is narrowed to int.
CStreamSource* sourceOf(StreamHandle h) {
    HandleTable* t = libraryState().StreamTable;
    if (!h || !t || h > static_cast<StreamHandle>(HandleTable::kSlots)) return nullptr;
    return static_cast<CStreamSource*>(t->Get(static_cast<int>(h - 1)));
}

// Gives null for audio streams as well, so the calls that need pictures have a single test for
// both cases.
CVideoSource* videoOf(StreamHandle h) {
    CStreamSource* s = sourceOf(h);
    return isVideoSource(s) ? dynamic_cast<CVideoSource*>(s) : nullptr;
}

// Hands the source to the stream table; a source that finds no slot is destroyed.
StreamHandle addToTable(CStreamSource* source) {
    if (!source) return 0;
    HandleTable* t = libraryState().StreamTable;
    // A missing table is treated like a full one, so the source is destroyed in either case and
    // the caller never has to.
    const int index = t ? t->Add(source) : -1;
    if (index < 0) {
        delete source;
        return 0;
    }
    return static_cast<StreamHandle>(index) + 1;
}

// Writes up to 79 characters and a terminator, so `out` must hold 80. Longer names are cut.
void copyName(WCHAR* out, const WCHAR* in) {
    int n = 0;
    for (; n < 79 && in[n]; ++n) out[n] = in[n];
    out[n] = 0;
}

// Returns a movable global block holding a copy, which passes to the caller. A size of 0 still
// gives a handle, but such a block has no memory to lock, hence the test around the copy.
HGLOBAL blockOf(const void* data, SIZE_T size) {
    HGLOBAL mem = GlobalAlloc(GHND, size);
    if (!mem) return nullptr;
    if (size) {
        void* p = GlobalLock(mem);
        std::memcpy(p, data, size);
        GlobalUnlock(mem);
    }
    return mem;
}

// 64-bit a x b / c without overflow on the way.
LONGLONG mulDiv64(LONGLONG a, LONGLONG b, LONGLONG c) {
    // The product is formed in 128 bits and the quotient cut toward zero. `c` must not be 0, which
    // the caller checks.
    return static_cast<LONGLONG>(static_cast<__int128>(a) * b / c);
}

// The frame currently on the source as a DIB, or null.
HGLOBAL currentFrameDib(CVideoSource* v) {
    IDirectDrawSurface* surface = nullptr;
    // The surface arrives with a reference that has to be released once its picture is copied,
    // whether or not the copy succeeded.
    if (!v->GetCurSurface(&surface) || !surface) return nullptr;
    HGLOBAL dib = SurfaceToDib(surface);
    surface->Release();
    return dib;
}

}  // namespace

extern "C" {

// The hints are cleared before the factory runs; clearing them later would also wipe whatever was
// noted while this file was opened. Returns 0 when no source can be made or no slot is free.
StreamHandle KtrCreateStream(const WCHAR* file) {
    if (!pathAcceptable(file)) return 0;
    resetStreamHints();
    CStreamSource* source = KtrCreateObject(file);
    if (!source) {
        TraceMessage("Create stream failed");
        return 0;
    }
    TraceMessage("Create stream done");
    return addToTable(source);
}

StreamHandle KtrCreateStream2(const WCHAR* file) {
    if (!pathAcceptable(file)) return 0;
    return KtrCreateStream(file);
}

// Goes through the factory that can choose the MP4 engine, so the same file may get a different
// kind of source than from KtrCreateStream.
StreamHandle KtrCreateStream3(const WCHAR* file) {
    if (!pathAcceptable(file)) return 0;
    return addToTable(CreateSourceForStream3(file));
}

StreamHandle KtrCreateStreamEX(HGLOBAL dib) {
    if (!dib) return 0;
    // The cast picks the overload that takes a DIB instead of a path.
    return addToTable(KtrCreateObject(static_cast<void*>(dib)));
}

// Only handle 0 gives 0. A handle with no source behind it still clears the hints and returns 1.
int KtrCloseStream(StreamHandle h) {
    if (!h) return 0;
    if (CStreamSource* source = sourceOf(h)) {
        StopEnginesOf(source);  // no play thread outlives its source
        libraryState().StreamTable->Remove(static_cast<int>(h - 1));
    }
    resetStreamHints();
    return 1;
}

CStreamSource* KtrGetStreamSourceFromStreamHandle(StreamHandle h) {
    return sourceOf(h);
}

// The caller states in dwSize how much of the structure it knows, from 4 bytes up to the full
// size. Everything is gathered in a full local copy, of which only that much is handed over. A
// handle with no source yields zeroed fields and still returns 1.
int KtrGetStreamInfo(StreamHandle h, tagSTREAM_INFO* info) {
    if (!h || !info || info->dwSize < 4 || info->dwSize > sizeof(tagSTREAM_INFO)) return 0;
    TraceMessage("Export 3");
    tagSTREAM_INFO local{};
    local.dwSize = sizeof local;
    TraceMessage("GetStreamInfo 1");
    HandleTable* table = libraryState().StreamTable;
    TraceMessage("GetStreamInfo 2");
    CStreamSource* source = table ? sourceOf(h) : nullptr;
    TraceMessage("GetStreamInfo 3");
    // Paired with RestoreCompetingDecoders below; a return added between the two would leave the
    // decoders unregistered.
    UnregisterCompetingDecoders();
    WAVEFORMATEX wfx{};
    if (CVideoSource* v = isVideoSource(source) ? dynamic_cast<CVideoSource*>(source) : nullptr) {
        const DWORD length = static_cast<DWORD>(v->llDuration / kTimeUnitsPerMs);
        local.dwVideoLengthMs = length;
        local.wWidth = static_cast<WORD>(v->nWidth);
        local.wHeight = static_cast<WORD>(v->nHeight);
        local.dFrameRate = v->dFrameRate;
        local.dwBitRate = v->dwBitRate;
        WCHAR dvName[260]{};
        if (DetectMediaType(v->szFile) == 8 && IsDvFile(v->szFile, dvName)) {
            copyName(local.szVideoFormat, dvName);
            // The line count tells the systems apart: 480 lines or fewer is named NTSC, anything
            // taller, such as 576, PAL.
            copyName(local.szAudioFormat, v->nHeight <= 480 ? u"DV Audio -- NTSC" : u"DV Audio -- PAL");
        } else {
            copyName(local.szVideoFormat, v->szVideoFormat);
            copyName(local.szAudioFormat, v->szAudioFormat);
        }
        if (v->bHasAudio) {
            v->GetAudioFormat(&wfx);
            // Only the fixed part of the format is copied, so the size of its extra bytes is set
            // to 0 to match.
            wfx.cbSize = 0;
            std::memcpy(local.wfxAudio, &wfx, sizeof wfx);
            local.dwAudioLengthMs = length;
        }
        LibraryState& s = libraryState();
        // An aspect already held in the library state takes precedence over the picture size. One
        // worked out here is stored there, and that state is shared by the library, not kept per
        // stream.
        if (s.StreamAspectX < 1 || s.StreamAspectY < 1) {
            int x = v->nWidth, y = v->nHeight;
            if (ReduceAspectRatio(&x, &y)) {
                s.StreamAspectX = x;
                s.StreamAspectY = y;
            }
        }
        // Width part in the high word, height part in the low one: 4 by 3 becomes 4 x 65536 + 3 =
        // 262147.
        local.dwAspect = static_cast<DWORD>(s.StreamAspectX) * 65536u + static_cast<DWORD>(s.StreamAspectY);
    } else if (isAudioSource(source)) {
        local.dwAudioLengthMs = static_cast<DWORD>(source->llDuration / kTimeUnitsPerMs);
        local.bAudioOnly = 1;
        source->GetAudioFormat(&wfx);
        wfx.cbSize = 0;
        std::memcpy(local.wfxAudio, &wfx, sizeof wfx);
        copyName(local.szAudioFormat, source->szAudioFormat);
    }
    TraceMessage("Export 4");
    RestoreCompetingDecoders();
    const DWORD size = info->dwSize;
    // Skips the first four bytes, so the caller's own dwSize survives, and writes nothing past the
    // size it announced.
    std::memcpy(reinterpret_cast<BYTE*>(info) + 4, reinterpret_cast<const BYTE*>(&local) + 4, size - 4);
    TraceMessage("Export 5");
    return 1;
}

int KtrGetTotalFrame(StreamHandle h) {
    CVideoSource* v = videoOf(h);
    if (!v) return 0;
    // Rounded to the nearest frame: 10 seconds at 29.97 frames per second is 299.7 and gives 300.
    return static_cast<int>(std::floor(static_cast<double>(v->llDuration) * v->dFrameRate / 1e7 + 0.5));
}

HGLOBAL KtrGetStreamFrame(StreamHandle h, int value, int unit) {
    if (!h || value < 0 || unit == 0 || !libraryState().StreamTable) return nullptr;
    CVideoSource* v = videoOf(h);
    if (!v) return nullptr;
    (void)v->Open(kOpenVideoFrames, nullptr);  // a no-op when already open for frames; GetFrame tells
    LONGLONG time;
    if (unit == kUnitMs) {
        time = static_cast<LONGLONG>(value) * kTimeUnitsPerMs;
    } else if (unit == kUnitFrame) {
        // Keeps the division below away from a zero or tiny rate, which would give a meaningless
        // time.
        if (v->dFrameRate < 0.01) return nullptr;
        // Rounded, not truncated: a rate such as 4 frames in 240 ms would otherwise put frame 3 a
        // fraction of a unit before its time, on the picture before it.
        time = std::llround(static_cast<double>(static_cast<LONGLONG>(value) * kTimeUnitsPerSecond) /
                            v->dFrameRate);
    } else {
        return nullptr;
    }
    if (time < 0) return nullptr;
    return v->GetFrameDib(time);
}

// Each end is applied by itself: one that falls outside the stream leaves the old bound in place,
// and the call still returns 1. The position is then pulled into the resulting range.
int KtrSetStreamBound(StreamHandle h, int from, int to, int unit) {
    if (!h || from < 0 || to < 0 || from > to || unit == 0 || !libraryState().StreamTable) return 0;
    CStreamSource* s = sourceOf(h);
    if (!s) return 0;
    LONGLONG start = 0, end = 0;
    bool setRange = true;
    if (unit == kUnitMs) {
        start = static_cast<LONGLONG>(from) * kTimeUnitsPerMs;
        end = static_cast<LONGLONG>(to) * kTimeUnitsPerMs;
    } else if (unit == kUnitFrame) {
        // Total is 0 for audio streams, which have no frames; the range is then left alone and
        // only the position is adjusted.
        const int total = KtrGetTotalFrame(h);
        if (total == 0)
            setRange = false;
        else
            start = mulDiv64(from, s->llDuration, total), end = mulDiv64(to, s->llDuration, total);
    }
    if (setRange) {
        if (start >= 0 && start <= s->llDuration) s->llRangeStart = start;
        // Compared with llRangeStart as the line above left it, so the start has to be handled
        // first to keep the range in order.
        if (s->llRangeStart <= end && end <= s->llDuration) s->llRangeEnd = end;
    }
    if (s->llPosition < s->llRangeStart) s->llPosition = s->llRangeStart;
    if (s->llPosition > s->llRangeEnd) s->llPosition = s->llRangeEnd;
    return 1;
}

// Decodes forward from `from` and hands each picture to the callback. Bad arguments, an unusable
// frame rate or an empty range give 0; a missing stream or a failed seek gives 1 without a single
// callback.
int KtrGetStreamSegment(StreamHandle h, int from, int to, int unit, FrameCallback callback, long user) {
    if (!h || from < 0 || to < 0 || to < from || unit == 0) return 0;
    if (!libraryState().StreamTable) return 1;
    CVideoSource* v = videoOf(h);
    if (!v) return 1;
    (void)v->Open(kOpenVideoFrames, nullptr);  // the frame rate below tells whether it is usable
    // Written as a negation so that a rate that is not a number is refused too.
    if (!(v->dFrameRate > 0)) return 0;
    LONGLONG start = 0, end = 0;
    if (unit == kUnitMs) {
        start = static_cast<LONGLONG>(from) * kTimeUnitsPerMs;
        end = static_cast<LONGLONG>(to) * kTimeUnitsPerMs;
    } else if (unit == kUnitFrame) {
        start = static_cast<LONGLONG>(from / v->dFrameRate * 1e7);
        end = static_cast<LONGLONG>(to / v->dFrameRate * 1e7);
    }
    if (end > v->llRangeEnd) end = v->llRangeEnd;
    if (start < 0) start = 0;
    if (end < 0) end = 0;
    // The number of frames between the two times, rounded: 0 to 1000 ms at 25 frames per second
    // gives 25. The loop allows one more, 26, so the picture at the end time is included.
    const double frames = std::floor(static_cast<double>(end - start) * v->dFrameRate / 1e7 + 0.5);
    if (!(frames > 0)) return 0;
    // Capped before the conversion, so a huge product cannot overflow the integer.
    const LONGLONG count = frames > 1e9 ? 1'000'000'000 : static_cast<LONGLONG>(frames);
    if (start < v->llRangeStart || !v->Seek(start) || v->llPosition > v->llRangeEnd) return 1;
    LONGLONG made = 0;
    int barren = 0;  // updates in a row that gave no picture: a source that never delivers ends the loop
    while (made < count + 1) {
        const int r = v->UpdateFrame(v->llPosition);
        if (r == kUpdateFailed) break;
        HGLOBAL dib = currentFrameDib(v);
        if (dib) {
            ++made;
            barren = 0;
        } else if (++barren > 100) {
            break;
        }
        if (callback) {
            long time = -1;
            // A position past the requested end or the stream's range is reported as -1, and the
            // picture is dropped, so the callback then gets a null DIB. It also gets null for an
            // update that gave no picture.
            if (v->llPosition <= v->llRangeEnd && v->llPosition <= end)
                time = static_cast<long>(v->llPosition / kTimeUnitsPerMs);
            if (time == -1 && dib) {
                GlobalFree(dib);
                dib = nullptr;
            }
            // The callback only borrows the DIB, which is freed as soon as it returns; whoever
            // wants to keep the picture must copy it. A return of 0 stops the run.
            const int go = callback(dib, time, user);
            if (dib) GlobalFree(dib);
            if (go == 0) break;
        } else if (dib) {
            GlobalFree(dib);
        }
        // Tested after the callback, so a picture that arrives together with the end of the stream
        // is still delivered.
        if (r == kUpdateEnd || v->llPosition > v->llRangeEnd) break;
    }
    return 1;
}

// Sets a stream up for the repeated reads of KtrUpdateStreamAudio: open for sound in its own
// format, choose the stream, start, seek, then set the end at which those reads stop.
int KtrUpdateStreamAudioPrepare(StreamHandle h, int startMs, int endMs) {
    if (!h || startMs < 0 || endMs < 0 || startMs > endMs) return 0;
    CStreamSource* s = sourceOf(h);
    if (!s) return 0;
    CVideoSource* v = isVideoSource(s) ? dynamic_cast<CVideoSource*>(s) : nullptr;
    if (!v && !isAudioSource(s)) return 0;
    WAVEFORMATEX wfx{};
    s->GetAudioFormat(&wfx);
    wfx.cbSize = 0;
    // Failures of the single steps show in the reads that follow.
    (void)s->Open(kOpenAudioData, &wfx);
    if (v) v->SetActiveStream(1);
    (void)s->SetState(0);
    (void)s->Seek(static_cast<LONGLONG>(startMs) * kTimeUnitsPerMs);
    // An end of 0, possible only with a start of 0, keeps the current range end.
    if (endMs >= 1) s->llRangeEnd = static_cast<LONGLONG>(endMs) * kTimeUnitsPerMs;
    return 1;
}

// Each call returns the next piece of sound as a new block owned by the caller. Null means nothing
// ready, the range end reached or a failure; `size` is then 0.
HGLOBAL KtrUpdateStreamAudio(StreamHandle h, unsigned long* size) {
    if (!h || !size) return nullptr;
    *size = 0;
    CStreamSource* s = sourceOf(h);
    if (!s) return nullptr;
    if (CVideoSource* v = isVideoSource(s) ? dynamic_cast<CVideoSource*>(s) : nullptr) v->SetActiveStream(1);
    BYTE* data = nullptr;
    DWORD length = 0, actual = 0;
    // At or past the range end no data is fetched, so `data` stays null and the check below ends
    // the read.
    if (s->UpdateFrame(0) == kUpdateReady && s->llPosition < s->llRangeEnd) {
        if (!s->GetAudioData(&data, &length, &actual)) return nullptr;
    }
    // Only the valid bytes of the sample: the rest of the buffer is stale.
    const DWORD n = actual < length ? actual : length;
    if (!data || n == 0) return nullptr;
    HGLOBAL block = blockOf(data, n);
    if (block) *size = n;
    return block;
}

// Reads a stretch in one call, without KtrUpdateStreamAudioPrepare. The times are passed on in
// 100-ns units: 50 ms becomes 500000.
HGLOBAL KtrGetStreamAudio(StreamHandle h, int startMs, int endMs) {
    if (!h || endMs <= startMs) return nullptr;
    CStreamSource* s = sourceOf(h);
    if (!s) return nullptr;
    BYTE* data = nullptr;
    DWORD size = 0;
    const int ok = s->ReadAudio(static_cast<LONGLONG>(startMs) * kTimeUnitsPerMs,
                                static_cast<LONGLONG>(endMs) * kTimeUnitsPerMs, &data, &size);
    // A successful read without data gives an empty block, so the caller can tell silence in the
    // file's data from a failed read, which gives null.
    HGLOBAL block = ok ? blockOf(data, data ? size : 0) : nullptr;
    // The array belongs to this function and has been copied by now; deleting a null pointer does
    // nothing, so the failed case needs no test.
    delete[] data;
    return block;
}

}  // extern "C"

KTR_ORDINAL(4, KtrCreateStream2);
KTR_ORDINAL(5, KtrCloseStream);
KTR_ORDINAL(6, KtrGetStreamInfo);
KTR_ORDINAL(7, KtrSetStreamBound);
KTR_ORDINAL(8, KtrGetTotalFrame);
KTR_ORDINAL(9, KtrUpdateStreamAudioPrepare);
KTR_ORDINAL(10, KtrGetStreamFrame);
KTR_ORDINAL(11, KtrUpdateStreamAudio);
KTR_ORDINAL(12, KtrGetStreamAudio);
KTR_ORDINAL(13, KtrGetStreamSegment);
KTR_ORDINAL(44, KtrCreateStream3);
