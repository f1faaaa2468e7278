// CSimpleAudio: a multimedia stream in read mode, the primary audio stream played by the default
// renderer.
#include "slideshow/model/player/simple_audio.h"

#include <initializer_list>

#include "platform/com/runtime.h"
#include "platform/dshow/guids.h"
#include "platform/dshow/interfaces.h"

using namespace platform::dshow;

namespace SLIDESHOW {

namespace {

// Stream times count in units of 100 ns, so 5,000,000 is half a second.
constexpr int64_t kHalfSecond = 5'000'000;
constexpr int64_t kOneSecond = 10'000'000;

// Whether the file name ends with one of the (upper-case) extensions, in any case.
bool hasExtension(const char16_t* path, std::initializer_list<const char16_t*> extensions) {
    // A separator clears the dot, so only a dot in the last path component counts: "a.wav\song"
    // has no extension.
    const char16_t* dot = nullptr;
    for (const char16_t* p = path; *p; ++p) {
        if (*p == u'.') dot = p;
        if (*p == u'\\' || *p == u'/') dot = nullptr;
    }
    if (dot == nullptr) return false;
    auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
    for (const char16_t* ext : extensions) {
        const char16_t* a = dot;
        const char16_t* b = ext;
        while (*a && *b && upper(*a) == *b) ++a, ++b;
        // Both strings must end together, so ".WMVX" and ".WM" do not match ".WMV".
        if (*a == 0 && *b == 0) return true;
    }
    return false;
}

bool isWindowsMediaName(const char16_t* path) {
    return hasExtension(path, {u".WMV", u".ASF", u".WMA"});
}

// Creates the filter and adds it under the name; false when either fails.
bool addFilter(IGraphBuilder* graph, const CLSID& clsid, const char16_t* name) {
    IBaseFilter* filter = nullptr;
    if (platform::com::CoCreateInstance(clsid, nullptr, platform::com::CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                        reinterpret_cast<void**>(&filter)) != S_OK ||
        filter == nullptr)
        return false;
    const bool added = graph->AddFilter(filter, name) == S_OK;
    // The graph holds its own reference to an added filter, so the local one is given up whether
    // or not adding worked.
    filter->Release();
    return added;
}

}  // namespace

CSimpleAudio::CSimpleAudio(const char16_t* path) {
    if (path == nullptr || path[0] == 0) return;
    size_t n = 0;
    while (path[n] != 0 && n <= 256) ++n;
    // The count stops at 257, so an endless string is not scanned to its end. 256 characters still
    // fit szFile with the terminator; a longer path leaves szFile empty.
    if (n > 256) return;
    for (size_t i = 0; i < n; ++i) szFile[i] = path[i];
    szFile[n] = 0;
}

CSimpleAudio::~CSimpleAudio() {
    Close();
}

// The stream is built in a local variable and stored in pStream only after each required step has
// succeeded, so after a failure the other methods still see no stream.
bool CSimpleAudio::Open() {
    if (szFile[0] == 0) return false;
    IAMMultiMediaStream* stream = nullptr;
    if (platform::com::CoCreateInstance(CLSID_AMMultiMediaStream, nullptr,
                                        platform::com::CLSCTX_INPROC_SERVER, IID_IAMMultiMediaStream,
                                        reinterpret_cast<void**>(&stream)) != S_OK ||
        stream == nullptr)
        return false;
    auto fail = [&] {
        stream->Release();
        return false;
    };
    if (stream->Initialize(STREAMTYPE_READ, AMMSF_NOGRAPHTHREAD, nullptr) != S_OK) return fail();
    if (stream->AddMediaStream(nullptr, &MSPID_PrimaryAudio, AMMSF_ADDDEFAULTRENDERER, nullptr) != S_OK)
        return fail();
    // The splitter and decoder have to be in the graph before OpenFile, which connects the file
    // through the filters it finds there. The decoder's result is ignored, but without the
    // splitter the open fails. Windows Media files skip this and leave bMpegPath at 0.
    if (!isWindowsMediaName(szFile)) {
        bMpegPath = 1;
        IGraphBuilder* graph = nullptr;
        if (stream->GetFilterGraph(&graph) != S_OK || graph == nullptr) return fail();
        addFilter(graph, CLSID_Mp3Decoder, u"MPEG Layer-3 Decoder");  // optional
        const bool splitter = addFilter(graph, CLSID_MPEG1Splitter, u"MPEG-I Stream Splitter");
        graph->Release();
        if (!splitter) return fail();
    }
    if (stream->OpenFile(szFile, 0) != S_OK) return fail();
    STREAM_TIME duration = 0;
    stream->GetDuration(&duration);
    pStream = stream;
    llDuration = duration;
    return true;
}

// The stream is stopped before its reference is dropped. Nulling pStream makes a repeated call,
// such as the destructor's after an explicit Close, do nothing.
bool CSimpleAudio::Close() {
    if (pStream != nullptr) {
        pStream->SetState(STREAMSTATE_STOP);
        pStream->Release();
        pStream = nullptr;
    }
    return true;
}

int64_t CSimpleAudio::GetPosition() {
    if (pStream == nullptr) return -1;
    STREAM_TIME now = 0;
    if (pStream->GetTime(&now) != S_OK) return -1;
    return now;
}

bool CSimpleAudio::Seek(int64_t time) {
    if (pStream == nullptr) return false;
    bool moved = false;
    // The first half second is skipped for compressed sound only: a WAV file plays from its start.
    if (bMpegPath && time <= kHalfSecond && llDuration > kOneSecond && !hasExtension(szFile, {u".WAV"})) {
        time = kHalfSecond;
        // A moved start is sought even if the stream already stands there. For an MP3 of three
        // minutes, Seek(0) becomes a seek to 5,000,000.
        moved = true;
    }
    // False also means that no seek was needed because the stream is already at the time, so
    // callers cannot read it as an error alone.
    if (!moved && GetPosition() == time) return false;
    STREAM_STATE state = STREAMSTATE_STOP;
    pStream->GetState(&state);
    // A running stream is stopped for the seek and started again afterwards, even when the seek
    // failed. One that was stopped stays stopped.
    if (state == STREAMSTATE_RUN) pStream->SetState(STREAMSTATE_STOP);
    const bool ok = pStream->Seek(time) == S_OK;
    if (state == STREAMSTATE_RUN) pStream->SetState(STREAMSTATE_RUN);
    return ok;
}

// The state is queried first, and a stream that cannot report it is left alone. The result does
// not tell whether SetState itself succeeded.
bool CSimpleAudio::Pause(bool stop) {
    if (pStream == nullptr) return false;
    STREAM_STATE state = STREAMSTATE_STOP;
    if (pStream->GetState(&state) != S_OK) return false;
    pStream->SetState(stop ? STREAMSTATE_STOP : STREAMSTATE_RUN);
    return true;
}

long CSimpleAudio::VolumeOf(uint16_t volume) {
    // The value becomes a percentage p, and each point below 100 costs 100 hundredths of a
    // decibel. 0 gives -10000, 1 gives p = 50 and -5000, 10 gives p = 55 and -4500, 11 gives p =
    // 82 and -1800. The integer divisions make neighbouring values share a level.
    const long p = volume == 0 ? 0 : volume <= 10 ? volume / 2 + 50 : volume / 5 + 80;
    // Values above 100 play at full volume.
    return p > 100 ? 0 : (p - 100) * 100;
}

// Volume belongs to the graph's IBasicAudio, so a stream must be open. True means that the graph
// was reached, even if it offers no such interface. Both references obtained here are released.
bool CSimpleAudio::SetVolume(uint16_t volume) {
    if (pStream == nullptr) return false;
    IGraphBuilder* graph = nullptr;
    if (pStream->GetFilterGraph(&graph) != S_OK || graph == nullptr) return false;
    IBasicAudio* audio = nullptr;
    if (graph->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&audio)) == S_OK &&
        audio != nullptr) {
        audio->put_Volume(VolumeOf(volume));
        audio->Release();
    }
    graph->Release();
    return true;
}

}  // namespace SLIDESHOW
