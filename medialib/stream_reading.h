// Multimedia-stream reading the DirectShow sources share: guarded calls into stream objects, a new read
// stream, a sample's times and sound blocks drained into one memory block.
#pragma once

#include <cstddef>

#include "medialib/stream_source.h"
#include "platform/dshow/media_streams.h"
#include "platform/dshow/multimedia_stream.h"

namespace medialib {

// Runs a call into an outside stream object; a failure raised inside counts as E_FAIL.
template <class F>
HRESULT GuardedCall(F call) {
    try {
        return call();
    } catch (...) {
        return E_FAIL;
    }
}

// A new multimedia stream initialized for reading with `flags`; null when either step fails.
platform::dshow::IAMMultiMediaStream* NewReadMultiStream(DWORD flags);

// A sample's times; all zero and not `ok` without a sample.
struct SampleTimes {
    LONGLONG start = 0, end = 0, current = 0;
    bool ok = false;
};
SampleTimes ReadSampleTimes(platform::dshow::IStreamSample* sample);
// Stores the times in the outputs that are not null.
void StoreSampleTimes(const SampleTimes& times, LONGLONG* start, LONGLONG* end, LONGLONG* current);

// Bytes of sound from `start` to `end` (100 ns units) at the byte rate, by milliseconds.
int AudioRangeBytes(LONGLONG start, LONGLONG end, DWORD avgBytesPerSec);
// Copies the blocks `source` delivers into buffer until `capacity` bytes are in, the stream ends or,
// with a clock, its time reaches `end`. The block that reaches the end of the range (2) still carries
// sound: it is kept, then the reading stops. Answers the bytes copied.
size_t CopyAudioBlocks(CStreamSource& source, BYTE* buffer, size_t capacity,
                       platform::dshow::IAMMultiMediaStream* clock = nullptr, LONGLONG end = 0);
// Hands a filled block to the caller (1), or frees it when nothing was copied (0).
int HandOverAudio(BYTE* buffer, size_t copied, BYTE** data, DWORD* size);

}  // namespace medialib
