// Multimedia-stream reading the DirectShow sources share: guarded calls, sample times, sound blocks.
#include "medialib/stream_reading.h"

#include <algorithm>
#include <cstring>

#include "platform/com/runtime.h"
#include "platform/dshow/guids.h"
#include "platform/win32/strings.h"

namespace dshow = platform::dshow;

namespace medialib {

// Opens DirectShow multimedia streams for reading and moves their sound into memory.
// CopyAudioBlocks pulls blocks through a CStreamSource into a buffer the caller supplies, and
// HandOverAudio then passes that buffer on or frees it, depending on the byte count. Failures come
// back as null, zero or a cleared flag, and no state is kept between calls.
dshow::IAMMultiMediaStream* NewReadMultiStream(DWORD flags) {
    dshow::IAMMultiMediaStream* s = nullptr;
    if (FAILED(platform::com::CoCreateInstance(dshow::CLSID_AMMultiMediaStream, nullptr,
                                               platform::com::CLSCTX_INPROC_SERVER,
                                               dshow::IID_IAMMultiMediaStream, reinterpret_cast<void**>(&s))))
        return nullptr;
    if (FAILED(s->Initialize(dshow::STREAMTYPE_READ, flags, nullptr))) {
        // Creation succeeded, so this reference must be dropped before null is returned.
        s->Release();
        return nullptr;
    }
    return s;
}

SampleTimes ReadSampleTimes(dshow::IStreamSample* sample) {
    SampleTimes t;
    if (!sample) return t;
    dshow::STREAM_TIME a = 0, b = 0, c = 0;
    const HRESULT hr = sample->GetSampleTimes(&a, &b, &c);
    t.start = a;
    t.end = b;
    t.current = c;
    t.ok = SUCCEEDED(hr);
    return t;
}

void StoreSampleTimes(const SampleTimes& times, LONGLONG* start, LONGLONG* end, LONGLONG* current) {
    if (start) *start = times.start;
    if (end) *end = times.end;
    if (current) *current = times.current;
}

// At 176400 bytes a second, a range of 5000000 units is 500 ms and gives 88200 bytes; a leftover
// part of a millisecond is dropped.
int AudioRangeBytes(LONGLONG start, LONGLONG end, DWORD avgBytesPerSec) {
    return platform::win32::MulDiv(static_cast<int>((end - start) / 10000), static_cast<int>(avgBytesPerSec),
                                   1000);
}

size_t CopyAudioBlocks(CStreamSource& source, BYTE* buffer, size_t capacity,
                       dshow::IAMMultiMediaStream* clock, LONGLONG end) {
    size_t copied = 0;
    int r = 1;
    // Starting r at 1 lets the first pass in; a result of 2 still runs the body, then fails r ==
    // 1.
    while (r == 1 && copied < capacity && (r = source.UpdateFrame(0)) != 0) {
        BYTE* p = nullptr;
        DWORD length = 0, actual = 0;
        if (!source.GetAudioData(&p, &length, &actual)) break;
        size_t take = std::min<size_t>(actual, capacity - copied);
        if (take) std::memcpy(buffer + copied, p, take);
        copied += take;
        dshow::STREAM_TIME now = 0;
        if (clock && SUCCEEDED(clock->GetTime(&now)) && now >= end) break;
    }
    return copied;
}

int HandOverAudio(BYTE* buffer, size_t copied, BYTE** data, DWORD* size) {
    if (copied == 0) {
        // The buffer must come from new[]; the outputs stay untouched on this path.
        delete[] buffer;
        return 0;
    }
    *data = buffer;
    *size = static_cast<DWORD>(copied);
    return 1;
}

}  // namespace medialib
