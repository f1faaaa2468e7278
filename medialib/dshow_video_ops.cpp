// The DirectShow video source on an open stream: frames, seeking, state, volume and speed, sample
// times, audio data, frame copies and closing.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "medialib/dshow_video_source.h"
#include "medialib/library_state.h"
#include "medialib/media_type_detect.h"
#include "medialib/stream_reading.h"
#include "medialib/surface_helpers.h"
#include "medialib/trace.h"
#include "platform/com/unknown.h"
#include "platform/dshow/guids.h"
#include "platform/win32/strings.h"

namespace dshow = platform::dshow;
namespace dd = platform::ddraw;
using namespace medialib;

namespace {

using platform::com::SafeRelease;

// Length of one frame in the 100 ns units used for stream times: at 25 frames a second, 1000 / 25
// is 40 ms, which gives 400000. The callers test the rate against 0.01 first, because a rate of
// zero would divide by zero.
LONGLONG frameLength(double rate) {
    return static_cast<LONGLONG>(1000.0 / rate * 10000.0);
}

}  // namespace

// The stream that seeking, updating and state changes address first. The pointer is borrowed: no
// reference is added, and it is null when that stream is not open.
dshow::IAMMultiMediaStream* CDShowVideoSource::primaryStream() const {
    return nActiveStream == 0 ? pVideoMultiStream : pAudioMultiStream;
}

// Drops the samples and media streams before the video multimedia stream they came from. The audio
// multimedia stream is left out on purpose, since Close may have to keep it alive.
void CDShowVideoSource::releaseStreams() {
    SafeRelease(pDrawSample);
    SafeRelease(pDrawMediaStream);
    SafeRelease(pVideoMediaStream);
    SafeRelease(pVideoMultiStream);
    delete[] pAudioBuffer;
    pAudioBuffer = nullptr;
    SafeRelease(pAudioData);
    SafeRelease(pAudioSample);
    SafeRelease(pAudioStream);
    SafeRelease(pAudioMediaStream);
}

int CDShowVideoSource::Close() {
    // True for an unseekable Windows Media file whose range stops short of its full duration. The
    // audio stream is then neither stopped nor released, so it outlives this Close.
    bool keepAudio = bWindowsMedia && !bWmfSeekable && llRangeEnd < llDuration;
    if (pVideoMultiStream) pVideoMultiStream->SetState(dshow::STREAMSTATE_STOP);
    if (pAudioMultiStream && !keepAudio) pAudioMultiStream->SetState(dshow::STREAMSTATE_STOP);
    // Only the source's own reference to the surface goes: references callers hold stay theirs.
    SafeRelease(pSurface);
    releaseStreams();
    if (!keepAudio) SafeRelease(pAudioMultiStream);
    nOpenMode = 16;
    return 1;
}

// Moves the primary stream and, when both bits of 0xA are set in the mode, the other one too. The
// streams are set running and stay so afterwards. The return value reflects the last stream
// handled, while llPosition follows each one that succeeded.
int CDShowVideoSource::rawSeek(LONGLONG position) {
    if (!pVideoMultiStream && !pAudioMultiStream) return 0;
    dshow::IAMMultiMediaStream* set[2] = {primaryStream(), nullptr};
    if ((nOpenMode & 0xA) == 0xA) set[1] = nActiveStream == 0 ? pAudioMultiStream : pVideoMultiStream;
    HRESULT result = E_FAIL;
    for (dshow::IAMMultiMediaStream* s : set) {
        if (!s) continue;
        dshow::STREAM_STATE was = dshow::STREAMSTATE_STOP;
        s->GetState(&was);
        HRESULT run = s->SetState(dshow::STREAMSTATE_RUN);
        result = run;
        LONGLONG p = position;
        // Positions are held within the range except for unseekable Windows Media, which gets the
        // caller's value as it is. The clamp needs llRangeStart to be no greater than llRangeEnd.
        if (!(bWindowsMedia && !bWmfSeekable))
            p = std::max<LONGLONG>(0, std::clamp(p, llRangeStart, llRangeEnd));
        bool haveTime = true;
        dshow::STREAM_TIME now = 0, a = 0;
        if (s == pAudioMultiStream && pAudioSample) {
            // Sample times are compared with the target only near normal speed. At other speeds
            // haveTime goes false, which forces a real seek.
            if (std::fabs(dPlaySpeed - 1.0) < 0.1)
                pAudioSample->GetSampleTimes(&a, &now, nullptr);
            else
                haveTime = false;
        } else if (s == pVideoMultiStream && pDrawSample) {
            pDrawSample->GetSampleTimes(&a, &now, nullptr);
        } else {
            s->GetTime(&now);
        }
        // A stream that was stopped with its last sample ending exactly at the target will deliver
        // the wanted data next, so running it is enough and the seek is saved.
        bool skip = SUCCEEDED(run) && haveTime && now == p && was == dshow::STREAMSTATE_STOP;
        if (!skip) result = s->Seek(p);
        if (skip || SUCCEEDED(result)) llPosition = p;
    }
    return result == S_OK ? 1 : 0;
}

int CDShowVideoSource::Seek(LONGLONG position) {
    // With DivX in the graph a direct jump is replaced by a restart: decode a picture at 0, seek
    // one frame short of the target and decode that, so the next update delivers the target. This
    // path reports 1 whatever the inner calls return.
    if (bDivXInGraph && position > 0) {
        rawSeek(0);
        UpdateFrame(0);
        // The frame length is rounded to whole milliseconds: 25 frames a second gives 40 ms or
        // 400000, so a seek to 10000000 goes to 9600000 first. Rates of 0.99 or less use 33 ms.
        LONGLONG l = dFrameRate > 0.99 ? 10000 * static_cast<LONGLONG>(1000.0 / dFrameRate + 0.5) : 330000;
        rawSeek(std::max<LONGLONG>(0, position - l));
        UpdateFrame(0);
        return 1;
    }
    return rawSeek(position);
}

// Fetches the next sample of the active stream and moves llPosition to its end time. Returns 2 at
// the end of the stream or range, 1 for a completed sample and 0 otherwise, including when the
// stream is not running. The time argument is ignored, so callers must seek first.
int CDShowVideoSource::UpdateFrame(LONGLONG) {
    dshow::IAMMultiMediaStream* primary = primaryStream();
    if (!primary) return 0;
    dshow::STREAM_STATE state = dshow::STREAMSTATE_STOP;
    if (FAILED(primary->GetState(&state)) || state != dshow::STREAMSTATE_RUN) return 0;
    HRESULT status = E_FAIL;
    bool videoModes = nOpenMode & (kOpenPlayback | kOpenVideoFrames | kOpenVideoFramesAlt);
    if (!videoModes || nActiveStream != 0) {
        if ((nOpenMode & kOpenAudioData) && nActiveStream != 0 && pAudioSample) {
            status = pAudioSample->Update(0, nullptr, nullptr, 0);
            dshow::STREAM_TIME a = 0, b = 0;
            if (SUCCEEDED(status) && SUCCEEDED(pAudioSample->GetSampleTimes(&a, &b, nullptr))) llPosition = b;
        }
    } else if (pDrawSample) {
        // These modes block until the sample is filled. Playback takes the asynchronous path
        // below, where a stalled decoder can be given up on.
        bool sync = nOpenMode == kOpenVideoFrames || nOpenMode == kOpenVideoFramesAlt ||
                    !(nOpenMode & (kOpenPlayback | kOpenVideoFrames));
        if (sync) {
            status = pDrawSample->Update(0, nullptr, nullptr, 0);
        } else {
            pDrawSample->Update(dshow::SSUPDATE_ASYNC, nullptr, nullptr, 0);
            status = pDrawSample->CompletionStatus(dshow::COMPSTAT_WAIT, 8000);
            // Eight seconds passed without a picture. The position is refreshed from the sample
            // because the next wait depends on it: 4 s within the first 50 ms of the range for
            // anything but WMV, otherwise 1 s.
            if (status != S_OK && status != dshow::MS_S_ENDOFSTREAM) {
                dshow::STREAM_TIME a = 0, b = 0;
                pDrawSample->GetSampleTimes(&a, &b, nullptr);
                llPosition = b;
                bool early = DetectMediaType(szFile) != kMediaWmv && llPosition - llRangeStart < 500000;
                status = pDrawSample->CompletionStatus(dshow::COMPSTAT_WAIT, early ? 4000 : 1000);
                if (status == dshow::MS_S_PENDING && dFrameRate > 0.01) {
                    status = pDrawSample->CompletionStatus(dshow::COMPSTAT_WAIT, 1000);
                    // After a last extra second the stream is pushed one frame ahead and the
                    // pending update is aborted, so that playback can get past a spot that will
                    // not decode. The status stays pending, so the result is 0 unless the new
                    // position reaches the range end.
                    if (status == dshow::MS_S_PENDING) {
                        LONGLONG l = frameLength(dFrameRate);
                        if (l <= 0) l = 500000;
                        pVideoMultiStream->Seek(llPosition + l);
                        llPosition += l;
                        pDrawSample->CompletionStatus(dshow::COMPSTAT_ABORT, 0);
                    }
                }
            }
        }
        if (status == dshow::MS_S_ENDOFSTREAM) {
            // No new sample comes with the end of the stream, so the position is set to the range
            // end instead of being read from old sample times.
            llPosition = llRangeEnd;
        } else if (SUCCEEDED(status) && status != dshow::MS_S_PENDING) {
            // The pending status is itself a success code, hence its separate exclusion: sample
            // times count only once the update has completed.
            dshow::STREAM_TIME a = 0, b = 0;
            pDrawSample->GetSampleTimes(&a, &b, nullptr);
            llPosition = b;
        }
    }
    if (status == dshow::MS_S_ENDOFSTREAM || (nActiveStream == 0 && llPosition >= llRangeEnd)) return 2;
    return status == S_OK ? 1 : 0;
}

// Nonzero stops the streams and zero runs them. A stream already in the wanted state is left
// alone. When the mode calls for two streams, a missing second one fails the call after the first
// has been switched.
int CDShowVideoSource::SetState(int stopped) {
    if (!pVideoMultiStream && !pAudioMultiStream) return 0;
    dshow::IAMMultiMediaStream* set[2] = {primaryStream(), nullptr};
    bool two = (nOpenMode & 0xA) == 0xA;
    if (two) set[1] = nActiveStream == 0 ? pAudioMultiStream : pVideoMultiStream;
    for (int i = 0; i < 2; ++i) {
        dshow::IAMMultiMediaStream* s = set[i];
        if (!s) {
            if (i == 1 && two) return 0;
            continue;
        }
        dshow::STREAM_STATE now = dshow::STREAMSTATE_STOP;
        s->GetState(&now);
        HRESULT hr = S_OK;
        if (stopped && now == dshow::STREAMSTATE_RUN) hr = s->SetState(dshow::STREAMSTATE_STOP);
        if (!stopped && now == dshow::STREAMSTATE_STOP) hr = s->SetState(dshow::STREAMSTATE_RUN);
        if (FAILED(hr)) return 0;
    }
    return 1;
}

int CDShowVideoSource::SetVolume(int volume, int balance) {
    if (!pVideoMultiStream || volume < 0 || volume > 100 || balance < 0 || balance > 100) return 0;
    // Outside playback there is no sound to adjust, so the values are only remembered.
    if (!(nOpenMode & kOpenPlayback)) {
        nVolume = volume;
        nBalance = balance;
        return 1;
    }
    dshow::IGraphBuilder* graph = nullptr;
    if (FAILED(pVideoMultiStream->GetFilterGraph(&graph)) || !graph) return 0;
    dshow::IBasicAudio* audio = nullptr;
    HRESULT hr = graph->QueryInterface(dshow::IID_IBasicAudio, reinterpret_cast<void**>(&audio));
    // The audio interface holds its own reference, so the graph can go before that interface is
    // used.
    graph->Release();
    if (FAILED(hr) || !audio) return 0;
    // Bends the linear scale so that low settings stay audible: 0 gives level 0, 10 gives 55, 11
    // gives 82 and 100 gives 100. The next line turns these into hundredths of a decibel: -10000,
    // -4500, -1800 and 0.
    int level = volume == 0 ? 0 : volume <= 10 ? 50 + volume / 2 : 80 + volume / 5;
    if (SUCCEEDED(audio->put_Volume((level - 100) * 100))) nVolume = volume;
    // Maps 0 to 100 onto -10000 to 10000, with 50 as the centre. As with the volume, the field
    // changes only if the graph accepted the value.
    if (SUCCEEDED(audio->put_Balance((balance - 50) * 200))) nBalance = balance;
    audio->Release();
    return 1;
}

// Each output may be null, and those given are cleared first, so a failed call leaves no stale
// pointer. The data pointer refers to the audio object's own buffer: callers must not free it or
// use it after Close.
int CDShowVideoSource::GetAudioData(BYTE** data, DWORD* length, DWORD* actual) {
    if (data) *data = nullptr;
    if (length) *length = 0;
    if (actual) *actual = 0;
    if (!pAudioStream || !pAudioData) return 0;
    DWORD l = 0, a = 0;
    BYTE* p = nullptr;
    if (pAudioData->GetInfo(&l, &p, &a) != S_OK) return 0;
    if (data) *data = p;
    if (length) *length = l;
    if (actual) *actual = a;
    return 1;
}

int CDShowVideoSource::ReadAudio(LONGLONG start, LONGLONG end, BYTE** data, DWORD* size) {
    if (!data || !size) return 0;
    *data = nullptr;
    *size = 0;
    if (end <= start || start < 0) return 0;
    const int n = AudioRangeBytes(start, end, wfxAudio.nAvgBytesPerSec);
    if (n <= 0) return 0;
    BYTE* buffer = new (std::nothrow) BYTE[static_cast<size_t>(n)];
    if (!buffer) return 0;
    // Reading borrows this source: it is reopened for audio data, and the former mode is opened
    // again once the blocks are copied.
    int remembered = nOpenMode;
    wfxAudio.cbSize = 0;
    WAVEFORMATEX format = wfxAudio;
    Open(kOpenAudioData, &format);
    SetActiveStream(1);
    Seek(start);
    SetState(0);
    const size_t copied = CopyAudioBlocks(*this, buffer, static_cast<size_t>(n));
    SetActiveStream(0);
    Open(remembered, nullptr);
    // The buffer passes to the helper together with the number of bytes copied, which can be less
    // than the n allocated, so it is not freed here.
    return HandOverAudio(buffer, copied, data, size);
}

int CDShowVideoSource::GetVSampleTimes(LONGLONG* start, LONGLONG* end, LONGLONG* current) {
    SampleTimes t = ReadSampleTimes(pDrawSample);
    // A sample shorter than 1 ms carries no usable end time, so the end is derived from the frame
    // rate: a start of 0 at 25 frames a second ends at 400000.
    if (pDrawSample && t.end - t.start < 10000 && dFrameRate > 0.01)
        t.end = t.start + frameLength(dFrameRate);
    StoreSampleTimes(t, start, end, current);
    return t.ok ? 1 : 0;
}

int CDShowVideoSource::GetASampleTimes(LONGLONG* start, LONGLONG* end, LONGLONG* current) {
    const SampleTimes t = ReadSampleTimes(pAudioSample);
    StoreSampleTimes(t, start, end, current);
    // The outputs are already stored here, even when the call then returns 0. Negative times must
    // not reach the library-wide duration of the last audio sample.
    if (!pAudioSample || t.start < 0 || t.end < 0) return 0;
    libraryState().LastAudioSampleDuration = t.end - t.start;
    return t.ok ? 1 : 0;
}

int CDShowVideoSource::SetPlaySpeed(double speed) {
    if (speed < 0.1 || speed > 10.0) return 0;
    // Without playback, or with an unchanged speed, no graph needs telling. The stored value still
    // matters, since rawSeek consults it.
    if (speed == dPlaySpeed || !(nOpenMode & kOpenPlayback)) {
        dPlaySpeed = speed;
        return 1;
    }
    dPlaySpeed = speed;
    if (!pVideoMultiStream) return 0;
    DWORD flags = 0;
    pVideoMultiStream->GetInformation(&flags, nullptr);
    // The rate is passed on only when the stream runs against a clock. Without one the call still
    // succeeds and just the stored speed changes.
    if (flags & dshow::MMSSF_HASCLOCK) {
        dshow::IGraphBuilder* graph = nullptr;
        if (SUCCEEDED(pVideoMultiStream->GetFilterGraph(&graph)) && graph) {
            dshow::IMediaSeeking* seeking = nullptr;
            if (SUCCEEDED(
                    graph->QueryInterface(dshow::IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)))) {
                seeking->SetRate(speed);
                seeking->Release();
            }
            graph->Release();
        }
    }
    return 1;
}

bool CDShowVideoSource::seekFrame(LONGLONG time) {
    if (!pVideoMultiStream || !pSurface || time < 0) return false;
    if (!Seek(time)) return false;
    // Only an update that filled the sample puts a picture on the surface; otherwise the surface holds
    // an older picture or none, which is not handed out.
    auto filled = [this](int r) {
        // Polls the sample without waiting. A nonzero update result is not enough, because
        // UpdateFrame also returns 2 at the end of a stream that delivered nothing.
        return r != 0 && pDrawSample && pDrawSample->CompletionStatus(0, 0) == S_OK;
    };
    int r = UpdateFrame(0);
    bool got = filled(r);
    // A stream that went on without a seek hands out the next picture; one that starts after the time
    // asked for (empty index entries before it) is not the picture playing then: seek to the time itself.
    if (got && dFrameRate > 0.01 && pVideoMultiStream) {
        dshow::STREAM_TIME a = 0, b = 0;
        // At 25 frames a second and a time of 10000000, a sample starting after 10200000 is too
        // late. The seek goes to the stream directly, past the shortcut in rawSeek that may have
        // skipped it. If the second update yields nothing, the first picture still counts.
        if (SUCCEEDED(pDrawSample->GetSampleTimes(&a, &b, nullptr)) &&
            a > time + frameLength(dFrameRate) / 2 && SUCCEEDED(pVideoMultiStream->Seek(time))) {
            llPosition = time;
            r = UpdateFrame(0);
            got = filled(r) || got;
        }
    }
    if (r == 2 && dFrameRate > 0.01) {
        LONGLONG m = llPosition / 10000, q = time / 10000;
        LONGLONG f = static_cast<LONGLONG>(1000.0 / dFrameRate);
        // Reaching the end is normal for the last frame, so only a larger gap is retried. At 25
        // frames a second and an end of 5000 ms, time 4960 is accepted (40 is not above 42), while
        // 4900 leads to another seek, a 200 ms pause and an update.
        if (m - q > 2 + f) {
            if (!Seek(time)) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            got = filled(UpdateFrame(0)) || got;
        }
    }
    if (!got) {
        TraceMessage("GetFrame: no picture for the time asked");
        return false;
    }
    return true;
}

// On success the caller owns the new surface and must release it. On failure the output is null.
int CDShowVideoSource::GetFrame(LONGLONG time, IDirectDrawSurface** out) {
    if (!out) return 0;
    *out = nullptr;
    if (!seekFrame(time)) return 0;
    return copyFrame(out);
}

int CDShowVideoSource::copyFrame(IDirectDrawSurface** out) {
    int w = 0, h = 0, bits = 0;
    GetSurfaceInfo(pSurface, &w, &h, &bits);
    // The source's own dimensions step in when the surface does not report a usable size.
    if (w <= 0 || h <= 0) {
        w = nWidth;
        h = nHeight;
    }
    IDirectDrawSurface* copy = CreateSurface(w, h, 24, 1);
    if (!copy) return 0;
    if (FAILED(CopySurfaceConvert(pSurface, copy))) {
        copy->Release();
        return 0;
    }
    *out = copy;
    return 1;
}

HGLOBAL CDShowVideoSource::GetFrameDib(LONGLONG time) {
    if (!seekFrame(time)) return nullptr;
    // A 24- or 32-bit surface of its own size reads straight into the DIB, without the copy GetFrame
    // hands out: the same bytes.
    int w = 0, h = 0, bits = 0;
    if (SUCCEEDED(GetSurfaceInfo(pSurface, &w, &h, &bits)) && w > 0 && h > 0 && (bits == 24 || bits == 32))
        return SurfaceToDib(pSurface);
    // Other surface depths go through the 24-bit copy, which is released here whether or not the
    // DIB could be made.
    IDirectDrawSurface* frame = nullptr;
    if (!copyFrame(&frame)) return nullptr;
    HGLOBAL result = SurfaceToDib(frame);
    frame->Release();
    return result;
}
