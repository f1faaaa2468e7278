// The DirectShow audio source: WAV, MPEG and Windows Media audio through one multimedia stream.
#include "medialib/dshow_audio_source.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "medialib/decoder_selection.h"
#include "medialib/dshow_video_source.h"
#include "medialib/graph_helpers.h"
#include "medialib/media_probe.h"
#include "medialib/media_type_detect.h"
#include "medialib/stream_reading.h"
#include "platform/com/runtime.h"
#include "platform/com/unknown.h"
#include "platform/dshow/filter_graph.h"
#include "platform/dshow/guids.h"
#include "platform/win32/strings.h"

namespace dshow = platform::dshow;
using namespace medialib;

namespace medialib {

namespace {
// Probes, opens, plays and reads a file's audio through one DirectShow multimedia stream. Open
// runs InitProperty on first use to learn the length and PCM format, then openSteps builds a new
// stream and ties pBuffer to an audio sample. UpdateFrame refills that buffer, GetAudioData
// exposes it, and ReadAudio seeks and copies a whole time range. Times are in units of 100 ns. The
// value declared here is one PCM format shared by all sources; when set, openSteps prefers it to
// the caller's format.
std::optional<WAVEFORMATEX> gOverride;
}

// The pointer leads into gOverride itself, so it must not be kept across a call that clears or
// replaces the override.
const WAVEFORMATEX* AudioFormatOverride() {
    return gOverride ? &*gOverride : nullptr;
}

void SetAudioFormatOverride(const WAVEFORMATEX* format) {
    if (!format) {
        gOverride.reset();
        return;
    }
    // Just the fixed part of the structure is stored, so cbSize is zeroed; otherwise it would
    // announce extra format bytes that do not follow the copy.
    WAVEFORMATEX w = *format;
    w.cbSize = 0;
    gOverride = w;
}

}  // namespace medialib

namespace {

using platform::com::SafeRelease;

// On success the caller owns one reference to the multimedia stream and one to the audio stream in
// *stream.
dshow::IAMMultiMediaStream* newAudioMultiStream(dshow::IMediaStream** stream) {
    dshow::IAMMultiMediaStream* s = NewReadMultiStream(dshow::AMMSF_NOGRAPHTHREAD);
    if (!s) return nullptr;
    if (FAILED(s->AddMediaStream(nullptr, &dshow::MSPID_PrimaryAudio, 0, stream))) {
        s->Release();
        return nullptr;
    }
    return s;
}

// Returns a reference the caller must release, or null when the graph cannot be had. The graph
// takes its own reference in AddFilter, so callers may release theirs at once.
IBaseFilter* addFilter(dshow::IAMMultiMediaStream* s, const CLSID& clsid, const char16_t* name) {
    dshow::IGraphBuilder* graph = nullptr;
    if (FAILED(s->GetFilterGraph(&graph)) || !graph) return nullptr;
    IBaseFilter* f = nullptr;
    if (SUCCEEDED(platform::com::CoCreateInstance(clsid, nullptr, platform::com::CLSCTX_INPROC_SERVER,
                                                  dshow::IID_IBaseFilter, reinterpret_cast<void**>(&f))) &&
        FAILED(graph->AddFilter(f, name)))
        SafeRelease(f);
    graph->Release();
    return f;
}

// Whatever is neither Windows Media nor WAV counts as MPEG, so a file with an unknown extension
// gets the MPEG filters too.
bool isMpegAudioPath(LPCWSTR path) {
    return !IsWindowsMediaExtension(path) && !HasExtension(path, "WAV");
}

}  // namespace

CDShowAudioSource::CDShowAudioSource(const WCHAR* path) : CAudioSource(path) {
    // Close puts the same value back; openSteps replaces it with the real mode once an opening is
    // complete.
    nOpenMode = 16;
    nSourceFlag = 0;
    nVolume = 100;
    // Without the maker's stream helper every file the platform's reader opens can be sought.
    if (IsWindowsMediaExtension(szFile)) bWmfSeekable = 1;
}

CDShowAudioSource::~CDShowAudioSource() {
    Close();
}

int CDShowAudioSource::GetBufferSize(DWORD* size) {
    if (size) *size = dwBufferSize;
    return 1;
}

// Opens the file in a throwaway stream and keeps what it learns in llDuration, llRangeEnd,
// wfxAudio and szAudioFormat. The stream is gone on return, so Open has to build its own. Returns
// 1 only if a format with fewer than six channels was read.
int CDShowAudioSource::InitProperty() {
    if (nSourceFlag) return 0;
    int ok = 0;
    dshow::IMediaStream* stream = nullptr;
    dshow::IAMMultiMediaStream* s = newAudioMultiStream(&stream);
    MpegAudioInfo info{};
    bool haveInfo = false;
    IBaseFilter* decoder = nullptr;
    IBaseFilter* splitter = nullptr;
    bool usable = s != nullptr;
    if (usable && isMpegAudioPath(szFile)) {
        WCHAR audioName[kNameChars];
        haveInfo = GetMp3Info(szFile, nullptr, audioName, nullptr, &info) == 1;
        decoder = addFilter(s, dshow::CLSID_Mp3Decoder, u"MPEG Layer-3 Decoder");
        splitter = addFilter(s, dshow::CLSID_MPEG1Splitter, u"MPEG-I Stream Splitter");
        // The splitter is required, while a missing decoder is tolerated because OpenFile can
        // still choose one itself.
        usable = splitter != nullptr;
    }
    if (usable && IsWindowsMediaExtension(szFile) && !bWmfSeekable && !UnseekableWmfAllowed()) usable = false;
    if (usable && SUCCEEDED(GuardedCall([&] { return s->OpenFile(szFile, 0); }))) {
        // The member gets its own reference, so Close at the end can stop and release the stream
        // after the local reference is gone.
        pMultiStream = s;
        s->AddRef();
        LONGLONG reported = 0;
        HRESULT dur = s->GetDuration(&reported);
        llDuration = reported;
        // A stream that reports no length is measured a second way, by rendering the file in a
        // plain filter graph and asking its seeking interface.
        if (llDuration == 0) {
            dshow::IGraphBuilder* g = nullptr;
            if (SUCCEEDED(platform::com::CoCreateInstance(
                    dshow::CLSID_FilterGraph, nullptr, platform::com::CLSCTX_INPROC_SERVER,
                    dshow::IID_IGraphBuilder, reinterpret_cast<void**>(&g)))) {
                // Has to come before RenderFile, which is when the graph chooses its filters.
                dshow::ExcludeFilterFromGraph(g, dshow::CLSID_DSoundRender);
                GuardedCall([&] { return g->RenderFile(szFile, nullptr); });
                dshow::IMediaSeeking* seeking = nullptr;
                if (SUCCEEDED(
                        g->QueryInterface(dshow::IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)))) {
                    seeking->GetDuration(&llDuration);
                    seeking->Release();
                }
                g->Release();
            }
        }
        if (SUCCEEDED(dur) && llDuration != 0) {
            LONGLONG headerMs = haveInfo ? info.duration : 0;
            // The header's length wins when the graph claims over a minute more. With
            // 4,000,000,000 units (400,000 ms) from the graph and 300,000 ms from the header, the
            // difference of 100,000 exceeds 60,000 and llDuration becomes 3,000,000,000.
            if (headerMs != 0 && llDuration / 10000 - headerMs > 60000) llDuration = headerMs * 10000;
            llRangeEnd = llDuration;
        }
        dshow::IAudioMediaStream* as = nullptr;
        WAVEFORMATEX w{};
        if (SUCCEEDED(stream->QueryInterface(dshow::IID_IAudioMediaStream, reinterpret_cast<void**>(&as))) &&
            SUCCEEDED(as->GetFormat(&w))) {
            wfxAudio = w;
            if (wfxAudio.nChannels < 6) {
                WCHAR video[kNameChars];
                GetAudioFileNames(szFile, video, szAudioFormat, nullptr);
                nOpenMode = 16;
                ok = 1;
            }
        }
        SafeRelease(as);
    }
    SafeRelease(decoder);
    SafeRelease(splitter);
    SafeRelease(stream);
    SafeRelease(s);
    Close();
    return ok;
}

// A repeated call with the same mode keeps the running stream, unless the mode is exactly
// kOpenAudioData: then the stream is rebuilt, so another format in arg takes effect.
int CDShowAudioSource::Open(int mode, void* arg) {
    if (nFileState <= 0) return 0;
    if (!nFirstOpen && mode == nOpenMode && nOpenMode != kOpenAudioData) return 1;
    if (nSourceFlag) return 0;
    // Both returns after this point must restore the decoders, whether or not the opening worked.
    UnregisterCompetingDecoders();
    if (nFirstOpen && !InitProperty()) {
        RestoreCompetingDecoders();
        return 0;
    }
    // The old stream has to go first, because openSteps overwrites the member pointers without
    // releasing them.
    Close();
    nFirstOpen = 0;
    int ok = openSteps(mode, static_cast<const WAVEFORMATEX*>(arg));
    if (!ok) Close();
    RestoreCompetingDecoders();
    return ok;
}

// Expects a closed source. It fills the members as it goes and returns 0 at a failed step without
// undoing the earlier ones; Open then calls Close. Formats and extra filters are set before
// OpenFile so that the graph is built with them.
int CDShowAudioSource::openSteps(int mode, const WAVEFORMATEX* format) {
    bool windowsMedia = IsWindowsMediaExtension(szFile);
    dshow::IMediaStream* stream = nullptr;
    dshow::IAMMultiMediaStream* s = newAudioMultiStream(&stream);
    if (!s) return 0;
    // The reference passes to the member without AddRef, so s must not be released here.
    pMultiStream = s;
    bool ok = SUCCEEDED(
        stream->QueryInterface(dshow::IID_IAudioMediaStream, reinterpret_cast<void**>(&pAudioStream)));
    stream->Release();
    if (ok && (mode & kOpenAudioData) && format) ok = SUCCEEDED(pAudioStream->SetFormat(format));
    IBaseFilter* splitter = nullptr;
    IBaseFilter* decoder = nullptr;
    if (ok && isMpegAudioPath(szFile)) {
        splitter = addFilter(s, dshow::CLSID_MPEG1Splitter, u"MPEG-I Stream Splitter");
        decoder = addFilter(s, dshow::CLSID_Mp3Decoder, u"MPEG Layer-3 Decoder");
    }
    const WAVEFORMATEX* override = AudioFormatOverride();
    if (ok && override) {
        IBaseFilter* a = addFilter(s, dshow::CLSID_ACMWrapper, u"ACM Wrapper");
        IBaseFilter* b = addFilter(s, dshow::CLSID_ACMWrapper, u"ACM Wrapper");
        SafeRelease(a);
        SafeRelease(b);
        ok = SUCCEEDED(pAudioStream->SetFormat(override));
    }
    if (ok && (mode & kOpenAudioData)) {
        if (HasExtension(szFile, "MP3")) {
            IBaseFilter* a = addFilter(s, dshow::CLSID_ACMWrapper, u"ACM Wrapper");
            IBaseFilter* b = addFilter(s, dshow::CLSID_ACMWrapper, u"ACM Wrapper");
            SafeRelease(a);
            SafeRelease(b);
        } else if (HasExtension(szFile, "WAV")) {
            IBaseFilter* p = addFilter(s, dshow::CLSID_WAVEParser, u"WAVE Parser");
            SafeRelease(p);
        }
    }
    if (ok && windowsMedia && !bWmfSeekable && !UnseekableWmfAllowed()) ok = false;
    if (ok) {
        // Reading runs without a clock, so blocks arrive as fast as they are decoded. Playback
        // keeps the clock and, except for Windows Media, starts running as soon as the file is
        // open. Reading wins if both bits are set.
        HRESULT hr = S_OK;
        if (mode & kOpenAudioData)
            hr = GuardedCall([&] { return s->OpenFile(szFile, dshow::AMMSF_NOCLOCK); });
        else if (mode & kOpenPlayback)
            hr = GuardedCall([&] { return s->OpenFile(szFile, windowsMedia ? 0 : dshow::AMMSF_RUN); });
        ok = SUCCEEDED(hr);
    }
    if (ok && splitter && decoder) InsertFilterPairBeforeStreamSink(s, splitter, decoder);
    if (ok && (mode & kOpenAudioData)) InsertAcmWrapper(s);
    SafeRelease(splitter);
    SafeRelease(decoder);
    if (ok && wfxAudio.nChannels > 5) ok = false;
    if (ok)
        ok = SUCCEEDED(platform::com::CoCreateInstance(
            dshow::CLSID_AMAudioData, nullptr, platform::com::CLSCTX_INPROC_SERVER, dshow::IID_IAudioData,
            reinterpret_cast<void**>(&pAudioData)));
    if (!ok) return 0;
    // The sample data must have the format the stream was set to above: the override, else the
    // caller's when reading, else the file's own.
    const WAVEFORMATEX* use = override ? override : (mode & kOpenAudioData) && format ? format : &wfxAudio;
    if (FAILED(pAudioData->SetFormat(use))) return 0;
    // Reading uses a tenth of a second per block, playback two seconds. At 176,400 bytes per
    // second that is 17,640 or 352,800 bytes.
    if ((mode & kOpenAudioData) && format)
        dwBufferSize = format->nAvgBytesPerSec / 10;
    else
        dwBufferSize = static_cast<DWORD>(
            platform::win32::MulDiv(static_cast<int>(wfxAudio.nAvgBytesPerSec), 2000, 1000));
    // Whole sample frames only: 22,050 bytes per second with 2-byte blocks gives 2,205, cut to
    // 2,204.
    if (use->nBlockAlign) dwBufferSize -= dwBufferSize % use->nBlockAlign;
    if (dwBufferSize == 0) return 0;
    pBuffer = new (std::nothrow) BYTE[dwBufferSize];
    if (!pBuffer || FAILED(pAudioData->SetBuffer(dwBufferSize, pBuffer, 0))) return 0;
    if (FAILED(pAudioStream->CreateSample(pAudioData, 0, &pAudioSample))) return 0;
    nOpenMode = mode;
    return 1;
}

// Stops the stream before freeing anything, and frees pBuffer after the sample and data objects
// that write into it. May be called again on a closed source. Length and format survive, so a
// later Open needs no new probe.
int CDShowAudioSource::Close() {
    if (pMultiStream) pMultiStream->SetState(dshow::STREAMSTATE_STOP);
    SafeRelease(pAudioSample);
    SafeRelease(pAudioData);
    delete[] pBuffer;
    pBuffer = nullptr;
    dwBufferSize = 0;
    SafeRelease(pAudioStream);
    SafeRelease(pMultiStream);
    nOpenMode = 16;
    return 1;
}

// Stops, moves if the stream is not already at position, and runs again. If the move fails the
// stream stays stopped.
int CDShowAudioSource::Seek(LONGLONG position) {
    if (!pMultiStream) return 0;
    SetState(1);
    llPosition = position;
    dshow::STREAM_TIME now = 0;
    if (FAILED(pMultiStream->GetTime(&now)) || now != position) {
        if (FAILED(pMultiStream->Seek(position))) return 0;
    }
    SetState(0);
    return 1;
}

// Waits until the sample is filled. Returns 1 for a block, 2 at the end and 0 otherwise. A block
// that reaches llRangeEnd also gives 2, so the buffer can hold valid data then.
int CDShowAudioSource::UpdateFrame(LONGLONG) {
    if (!pAudioSample) return 0;
    HRESULT hr = pAudioSample->Update(0, nullptr, nullptr, 0);
    dshow::STREAM_TIME a = 0, b = 0;
    if (SUCCEEDED(pAudioSample->GetSampleTimes(&a, &b, nullptr))) llPosition = b;
    if (llRangeEnd <= 0 && llDuration > 0) llRangeEnd = llDuration;
    if (hr == dshow::MS_S_ENDOFSTREAM || llPosition >= llRangeEnd) return 2;
    return hr == S_OK ? 1 : 0;
}

// Nonzero stops and zero runs. A stream already in the wanted state is left alone and counts as
// success.
int CDShowAudioSource::SetState(int stopped) {
    if (!pMultiStream) return 0;
    dshow::STREAM_STATE now = dshow::STREAMSTATE_STOP;
    pMultiStream->GetState(&now);
    HRESULT hr = S_OK;
    if (stopped && now == dshow::STREAMSTATE_RUN) hr = pMultiStream->SetState(dshow::STREAMSTATE_STOP);
    if (!stopped && now == dshow::STREAMSTATE_STOP) hr = pMultiStream->SetState(dshow::STREAMSTATE_RUN);
    return FAILED(hr) ? 0 : 1;
}

// A value outside 0 to 100 is ignored and the old one kept, still with result 1.
int CDShowAudioSource::SetVolume(int volume, int balance) {
    if (volume >= 0 && volume <= 100) nVolume = volume;
    if (balance >= 0 && balance <= 100) nBalance = balance;
    return 1;
}

// The bytes remain the source's own and are gone after Close. length is the buffer's capacity,
// actual the part that the last update filled.
int CDShowAudioSource::GetAudioData(BYTE** data, DWORD* length, DWORD* actual) {
    if (!pAudioStream || !pAudioData) return 0;
    DWORD l = 0, a = 0;
    BYTE* p = nullptr;
    HRESULT hr = pAudioData->GetInfo(&l, &p, &a);
    if (data) *data = p;
    if (length) *length = l;
    if (actual) *actual = a;
    return SUCCEEDED(hr) ? 1 : 0;
}

// The range must be non-empty and lie within 0 and llDuration; otherwise the outputs stay null and
// zero. The stream is left stopped afterwards.
int CDShowAudioSource::ReadAudio(LONGLONG start, LONGLONG end, BYTE** data, DWORD* size) {
    if (!data || !size) return 0;
    *data = nullptr;
    *size = 0;
    if (start < 0 || end > llDuration || end <= start) return 0;
    const int n = AudioRangeBytes(start, end, wfxAudio.nAvgBytesPerSec);
    if (n <= 0) return 0;
    BYTE* buffer = new (std::nothrow) BYTE[static_cast<size_t>(n)]();
    if (!buffer) return 0;
    Seek(start);
    SetState(0);
    const size_t copied = CopyAudioBlocks(*this, buffer, static_cast<size_t>(n), pMultiStream, end);
    SetState(1);
    return HandOverAudio(buffer, copied, data, size);
}

int CDShowAudioSource::GetASampleTimes(LONGLONG* start, LONGLONG* end, LONGLONG* current) {
    const SampleTimes t = ReadSampleTimes(pAudioSample);
    StoreSampleTimes(t, start, end, current);
    return t.ok ? 1 : 0;
}
