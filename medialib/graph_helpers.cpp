// DirectShow graph helpers the back ends share: filters, renderers, format names, stream re-routing.
#include "medialib/graph_helpers.h"

#include <cstring>
#include <vector>

#include "medialib/probe_names.h"
#include "medialib/trace.h"
#include "platform/com/runtime.h"
#include "platform/dshow/guids.h"
#include "platform/dshow/media_streams.h"

namespace medialib {

namespace dshow = platform::dshow;
using platform::com::IPin;

namespace {

// Inspects DirectShow graphs and changes their connections. The query functions walk filters, pins
// and offered media types, and turn subtypes into names through two tables. The Insert functions
// find the media stream filter's connected input and hand it to reroute, which splices filters in
// front of it or tries to restore the old link. References are counted by hand throughout: pins
// from pinsOf go back through releasePins, and a filter or graph returned to a caller is the
// caller's to release.
constexpr GUID subtypeGuid(uint32_t d1) {
    return GUID{d1, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
// GUIDs of this family differ only in their first 32 bits, so the tables need to give just that
// part.
constexpr GUID mpegGuid(uint32_t d1) {
    return GUID{d1, 0xDB46, 0x11CF, {0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA}};
}
constexpr GUID dvdGuid(uint32_t d1) {
    return GUID{d1, 0x8EE5, 0x11D1, {0x8C, 0xA3, 0x00, 0x60, 0xB0, 0x57, 0x66, 0x4A}};
}
constexpr GUID kLpcm = mpegGuid(0xE06D8032);

struct SubtypeName {
    GUID subtype;
    const char* name;
};
// First match wins.
const SubtypeName kAudioNames[] = {
    {mpegGuid(0xE06D802C), "Dolby AC3"},
    {subtypeGuid(0x2000), "Dolby AC3"},
    {dvdGuid(0x36523B25), "Dolby AC3"},
    {mpegGuid(0xE06D80E4), "Dolby AC3"},
    {dvdGuid(0x36523B35), "Dolby AC3"},
    {subtypeGuid(0x0001), "PCM"},
    {mpegGuid(0xE06D802B), "MPEG-2 Audio"},
    {kLpcm, "LPCM"},
    {subtypeGuid(0x0002), "Microsoft ADPCM"},
    {subtypeGuid(0x0011), "IMA ADPCM"},
    {subtypeGuid(0x0050), "MPEG-1 Layer 2"},
    {subtypeGuid(0x0055), "MPEG-1 Layer 3"},
    {subtypeGuid(0x0003), "IEEE Float"},
    {subtypeGuid(0x0009), "DRM"},
    {subtypeGuid(0x0006), "ALAW"},
    {subtypeGuid(0x0007), "MULAW"},
};
// Subtypes are compared whole, so a code that differs only in letter case does not match.
const SubtypeName kVideoNames[] = {
    {subtypeGuid(0x30355844), "DivX 5.2.1 Codec"},
    {subtypeGuid(0x44495658), "XviD Compressor"},
};

// Pins of `filter` with the wanted direction, in enumeration order. Each one returned holds a
// reference that the caller gives back with releasePins. A null filter or a failed enumeration
// gives an empty list, which callers treat as having no pins.
std::vector<IPin*> pinsOf(IBaseFilter* filter, dshow::PIN_DIRECTION want) {
    std::vector<IPin*> out;
    dshow::IEnumPins* e = nullptr;
    if (!filter || FAILED(filter->EnumPins(&e)) || !e) return out;
    IPin* p = nullptr;
    ULONG got = 0;
    while (e->Next(1, &p, &got) == S_OK && got == 1) {
        dshow::PIN_DIRECTION d{};
        if (SUCCEEDED(p->QueryDirection(&d)) && d == want)
            out.push_back(p);
        else
            p->Release();
    }
    e->Release();
    return out;
}

void releasePins(std::vector<IPin*>& pins) {
    for (IPin* p : pins) p->Release();
    pins.clear();
}

// Every media type each output pin of `filter` offers, in pin order; `visit` returns false to stop.
template <class Visit>
void forEachOfferedType(IBaseFilter* filter, Visit visit) {
    // The pins stay referenced until releasePins at the end, also when `visit` stops early.
    auto outs = pinsOf(filter, dshow::PINDIR_OUTPUT);
    bool go = true;
    for (IPin* p : outs) {
        dshow::IEnumMediaTypes* e = nullptr;
        if (!go || FAILED(p->EnumMediaTypes(&e)) || !e) continue;
        dshow::AM_MEDIA_TYPE* mt = nullptr;
        ULONG got = 0;
        while (go && e->Next(1, &mt, &got) == S_OK && got == 1) {
            go = visit(*mt);
            // The type and its format block are freed right after the visit, so a visitor must
            // copy what it wants to keep.
            dshow::DeleteMediaType(mt);
        }
        e->Release();
    }
    releasePins(outs);
}

// Null when the subtype is not in the table; callers use that to go on to the next offered type.
const char* nameOf(const SubtypeName* table, size_t n, const GUID& subtype) {
    for (size_t i = 0; i < n; ++i)
        if (table[i].subtype == subtype) return table[i].name;
    return nullptr;
}

// The filter through which the multimedia stream receives its data, with a reference for the
// caller; null when the graph has none.
IBaseFilter* sinkOf(IGraphBuilder* graph) {
    return FindFilterByClassId(graph, dshow::CLSID_MediaStreamFilter);
}

// The caller releases the graph. A null stream gives null as well.
IGraphBuilder* graphOf(IAMMultiMediaStream* stream) {
    IGraphBuilder* g = nullptr;
    if (!stream || FAILED(stream->GetFilterGraph(&g))) return nullptr;
    return g;
}

// ConnectedTo hands out a reference to the peer; only its existence matters here, so it is
// released at once.
bool isConnected(IPin* pin) {
    IPin* peer = nullptr;
    if (FAILED(pin->ConnectedTo(&peer)) || !peer) return false;
    peer->Release();
    return true;
}

// Connects peer -> first's input and second's output -> sink input, in place of peer -> sink.
HRESULT reroute(IGraphBuilder* graph, IPin* sinkIn, IBaseFilter* first, IBaseFilter* second) {
    // `first` and `second` may be the same filter, as for a transform with one input and one
    // output. When they differ, the link between them is not made here. Only the first input of
    // `first` and the first output of `second` are used.
    IPin* peer = nullptr;
    HRESULT hr = sinkIn->ConnectedTo(&peer);
    // A success code without a peer is turned into E_FAIL, so a caller never takes an unconnected
    // sink for a finished reroute.
    if (FAILED(hr) || !peer) return FAILED(hr) ? hr : E_FAIL;
    auto ins = pinsOf(first, dshow::PINDIR_INPUT);
    auto outs = pinsOf(second, dshow::PINDIR_OUTPUT);
    // Filters the graph already uses elsewhere stay as they are: undoing a failed attempt would cut their
    // own connections (an MP3 stream rendered through the same splitter lost its data for good).
    if (ins.empty() || outs.empty() || isConnected(ins[0]) || isConnected(outs[0])) {
        peer->Release();
        releasePins(ins);
        releasePins(outs);
        return E_FAIL;
    }
    // Disconnect frees only the pin it is given, so both ends of the old link need a call before
    // either can be connected again.
    graph->Disconnect(sinkIn);
    graph->Disconnect(peer);
    hr = graph->Connect(peer, ins[0]);
    // The second link is tried only after the first holds; either failure leads to the undo below.
    if (SUCCEEDED(hr)) hr = graph->Connect(outs[0], sinkIn);
    if (FAILED(hr)) {
        // Put the stream back as it was.
        graph->Disconnect(ins[0]);
        graph->Disconnect(outs[0]);
        graph->Disconnect(peer);
        graph->Disconnect(sinkIn);
        // The result of this Connect is not stored: hr keeps the error of the failed attempt, so
        // the caller sees a failure even when the old link is back.
        graph->Connect(peer, sinkIn);
    }
    peer->Release();
    releasePins(ins);
    releasePins(outs);
    return hr;
}

// The sink's first connected input carrying `major` (GUID_NULL: any).
IPin* connectedSinkInput(IBaseFilter* sink, const GUID& major) {
    // Returns the pin with a reference of its own, or null when no connected input fits.
    auto ins = pinsOf(sink, dshow::PINDIR_INPUT);
    IPin* found = nullptr;
    for (IPin* p : ins) {
        // Once a pin is found the others are only passed over; releasePins gives back their
        // references.
        if (found || !isConnected(p)) continue;
        dshow::AM_MEDIA_TYPE mt{};
        if (major != GUID_NULL) {
            if (FAILED(p->ConnectionMediaType(&mt))) continue;
            bool match = mt.majortype == major;
            // FreeMediaType frees the format block of a structure on the stack. Types from an
            // enumerator go to DeleteMediaType, which also frees the structure itself.
            dshow::FreeMediaType(mt);
            if (!match) continue;
        }
        found = p;
        // releasePins below drops the list's reference, so the result needs one more to outlive
        // it.
        found->AddRef();
    }
    releasePins(ins);
    return found;
}

}  // namespace

// Returns the first filter of that class and passes on the reference got from the enumerator; the
// others are released as they go by.
IBaseFilter* FindFilterByClassId(IFilterGraph* graph, const CLSID& clsid) {
    if (!graph) return nullptr;
    dshow::IEnumFilters* e = nullptr;
    if (FAILED(graph->EnumFilters(&e)) || !e) return nullptr;
    IBaseFilter* f = nullptr;
    IBaseFilter* found = nullptr;
    ULONG got = 0;
    // `found` is tested before Next, so the match is not overwritten and no further filter is
    // fetched.
    while (!found && e->Next(1, &f, &got) == S_OK && got == 1) {
        CLSID c{};
        if (SUCCEEDED(f->GetClassID(&c)) && c == clsid)
            found = f;
        else
            f->Release();
    }
    e->Release();
    return found;
}

// Recognises the parser by its connection, not by its class: the first filter with an input
// connected as MEDIATYPE_Stream, which means it takes in raw bytes. An unconnected pin has no
// connection type, so it cannot match.
IBaseFilter* FindStreamParser(IFilterGraph* graph) {
    if (!graph) return nullptr;
    dshow::IEnumFilters* e = nullptr;
    if (FAILED(graph->EnumFilters(&e)) || !e) return nullptr;
    IBaseFilter* f = nullptr;
    IBaseFilter* found = nullptr;
    ULONG got = 0;
    while (!found && e->Next(1, &f, &got) == S_OK && got == 1) {
        auto ins = pinsOf(f, dshow::PINDIR_INPUT);
        for (IPin* p : ins) {
            dshow::AM_MEDIA_TYPE mt{};
            if (SUCCEEDED(p->ConnectionMediaType(&mt))) {
                if (mt.majortype == dshow::MEDIATYPE_Stream) found = f;
                dshow::FreeMediaType(mt);
            }
        }
        releasePins(ins);
        // The match keeps its enumerator reference, which becomes the caller's.
        if (found != f) f->Release();
    }
    e->Release();
    return found;
}

// Judges a pin by the first type it offers: one that offers video first and audio second counts as
// video only. Pins whose first type is neither, or that offer none, are left out of both counts.
void CountOutputStreams(IBaseFilter* filter, int* video, int* audio) {
    int v = 0, a = 0;
    auto outs = pinsOf(filter, dshow::PINDIR_OUTPUT);
    for (IPin* p : outs) {
        dshow::IEnumMediaTypes* e = nullptr;
        if (FAILED(p->EnumMediaTypes(&e)) || !e) continue;
        dshow::AM_MEDIA_TYPE* mt = nullptr;
        ULONG got = 0;
        if (e->Next(1, &mt, &got) == S_OK && got == 1) {
            v += mt->majortype == dshow::MEDIATYPE_Video;
            a += mt->majortype == dshow::MEDIATYPE_Audio;
            dshow::DeleteMediaType(mt);
        }
        e->Release();
    }
    releasePins(outs);
    if (video) *video = v;
    if (audio) *audio = a;
}

// Builds a graph for `path` and looks for its parser. On success the caller owns both the graph
// and `*parser`; on failure both are null and the graph is gone. `parser` itself must not be null.
IGraphBuilder* RenderFileForParser(LPCWSTR path, IBaseFilter** parser) {
    *parser = nullptr;
    IGraphBuilder* graph = nullptr;
    if (!path || FAILED(platform::com::CoCreateInstance(
                     dshow::CLSID_FilterGraph, nullptr, platform::com::CLSCTX_INPROC_SERVER,
                     dshow::IID_IGraphBuilder, reinterpret_cast<void**>(&graph))))
        return nullptr;
    IBaseFilter* source = nullptr;
    if (SUCCEEDED(graph->AddSourceFilter(path, path, &source)) && source) {
        auto outs = pinsOf(source, dshow::PINDIR_OUTPUT);
        // The result of Render is not looked at: what counts is whether a parser is in the graph
        // afterwards, even if a later part of the chain could not be built.
        if (!outs.empty()) graph->Render(outs.front());
        releasePins(outs);
        // The graph holds its own reference to the source filter, so this one can go before the
        // search.
        source->Release();
        *parser = FindStreamParser(graph);
    }
    if (!*parser) {
        graph->Release();
        return nullptr;
    }
    return graph;
}

// Returns 1 if at least one of the two names was set. The first video type offered decides the
// video name, whereas audio types without a known name are passed over until one has a name.
int GetMovieTrackNames(IBaseFilter* parser, WCHAR* videoName, WCHAR* audioName) {
    bool video = false, audio = false;
    forEachOfferedType(parser, [&](const dshow::AM_MEDIA_TYPE& mt) {
        if (!video && mt.majortype == dshow::MEDIATYPE_Video) {
            video = true;
            // The prefix fills places 0 to 7 and the four code letters 8 to 11; the rest of the
            // array is zero and ends the string. Data1 holds the letters low byte first, so
            // 0x33766964 gives "div3" and the name "Photo - DIV3".
            char n[16] = "Photo - ";
            for (int i = 0; i < 4; ++i) {
                char c = char((mt.subtype.Data1 >> (8 * i)) & 0xFF);
                n[8 + i] = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
            }
            SetName(videoName, n);
        } else if (!audio && mt.majortype == dshow::MEDIATYPE_Audio) {
            if (const char* name = AudioSubtypeName(mt.subtype)) {
                audio = true;
                SetName(audioName, name);
            }
        }
        // Stops the walk as soon as both names are set.
        return !(video && audio);
    });
    return video || audio ? 1 : 0;
}

// The reference that the graph adds to the found filter passes to the caller.
IBaseFilter* FindFilterByName(IFilterGraph* graph, LPCWSTR name) {
    IBaseFilter* f = nullptr;
    if (!graph || !name || FAILED(graph->FindFilterByName(name, &f))) return nullptr;
    return f;
}

// Counts connected and unconnected pins alike; a null filter gives 0 for both.
void CountPins(IBaseFilter* filter, int* inputs, int* outputs) {
    auto ins = pinsOf(filter, dshow::PINDIR_INPUT);
    auto outs = pinsOf(filter, dshow::PINDIR_OUTPUT);
    if (inputs) *inputs = static_cast<int>(ins.size());
    if (outputs) *outputs = static_cast<int>(outs.size());
    releasePins(ins);
    releasePins(outs);
}

// Takes a filter for a renderer when it has exactly one input, no output, and an input connected
// with `majorType`. Unconnected renderers are therefore not found. Returns E_FAIL with `*filter`
// null when none fits.
HRESULT FindRendererForMajorType(IFilterGraph* graph, const GUID& majorType, IBaseFilter** filter) {
    if (!graph || !filter) return E_POINTER;
    *filter = nullptr;
    dshow::IEnumFilters* e = nullptr;
    if (FAILED(graph->EnumFilters(&e)) || !e) return E_FAIL;
    IBaseFilter* f = nullptr;
    ULONG got = 0;
    while (!*filter && e->Next(1, &f, &got) == S_OK && got == 1) {
        auto ins = pinsOf(f, dshow::PINDIR_INPUT);
        auto outs = pinsOf(f, dshow::PINDIR_OUTPUT);
        if (ins.size() == 1 && outs.empty()) {
            dshow::AM_MEDIA_TYPE mt{};
            if (SUCCEEDED(ins[0]->ConnectionMediaType(&mt))) {
                if (mt.majortype == majorType) {
                    *filter = f;
                    // The Release at the end of the loop runs for the match too, so the caller's
                    // reference must be added here.
                    f->AddRef();
                }
                dshow::FreeMediaType(mt);
            }
        }
        releasePins(ins);
        releasePins(outs);
        f->Release();
    }
    e->Release();
    return *filter ? S_OK : E_FAIL;
}

const char* AudioSubtypeName(const GUID& subtype) {
    return nameOf(kAudioNames, std::size(kAudioNames), subtype);
}

// The result says only whether some output offers PCM, not whether a name or an aspect was found.
// `audioName` must hold a string on entry, since it is filled only while empty; `audioFormat` is
// written only when the name set here comes from the LPCM subtype.
int GetStreamFormatNames(IBaseFilter* filter, int* aspectX, int* aspectY, WCHAR* audioName,
                         dshow::WAVEFORMATEX* audioFormat) {
    bool pcm = false, aspect = false;
    forEachOfferedType(filter, [&](const dshow::AM_MEDIA_TYPE& mt) {
        if (mt.majortype == dshow::MEDIATYPE_Audio) {
            const char* n = AudioSubtypeName(mt.subtype);
            if (n && audioName && NameEmpty(audioName)) {
                SetName(audioName, n);
                // The size is checked first because the copy reads a whole WAVEFORMATEX from the
                // format block.
                if (mt.subtype == kLpcm && audioFormat && mt.cbFormat >= sizeof(dshow::WAVEFORMATEX))
                    std::memcpy(audioFormat, mt.pbFormat, sizeof(dshow::WAVEFORMATEX));
            }
            if (mt.subtype == dshow::MEDIASUBTYPE_PCM) pcm = true;
        }
        if (!aspect && mt.formattype == dshow::FORMAT_MPEG2Video &&
            mt.cbFormat >= sizeof(dshow::VIDEOINFOHEADER2)) {
            // An MPEG-2 video format block begins with a VIDEOINFOHEADER2, so the aspect can be
            // read through that type.
            const auto* v = reinterpret_cast<const dshow::VIDEOINFOHEADER2*>(mt.pbFormat);
            if (aspectX) *aspectX = static_cast<int>(v->dwPictAspectRatioX);
            if (aspectY) *aspectY = static_cast<int>(v->dwPictAspectRatioY);
            aspect = true;
        }
        // The walk goes on to the end, because PCM may be offered after the name and the aspect
        // are settled.
        return true;
    });
    return pcm ? 1 : 0;
}

// Takes the aspect from the first VideoInfo2 type with a complete header and stops there. The
// outputs are left untouched when the result is 0.
int GetPictureAspect(IBaseFilter* filter, int* aspectX, int* aspectY) {
    bool found = false;
    forEachOfferedType(filter, [&](const dshow::AM_MEDIA_TYPE& mt) {
        if (mt.formattype != dshow::FORMAT_VideoInfo2 || mt.cbFormat < sizeof(dshow::VIDEOINFOHEADER2))
            return true;
        const auto* v = reinterpret_cast<const dshow::VIDEOINFOHEADER2*>(mt.pbFormat);
        if (aspectX) *aspectX = static_cast<int>(v->dwPictAspectRatioX);
        if (aspectY) *aspectY = static_cast<int>(v->dwPictAspectRatioY);
        found = true;
        return false;
    });
    return found ? 1 : 0;
}

// Returns 1 only if a name came from the tables during this call. With AC3 audio and an unlisted
// video subtype, the audio becomes "Dolby AC3", the video gets the default below, and the result
// is 1; with both unlisted, both defaults are set and the result is 0.
int GetCodecNames(IBaseFilter* filter, WCHAR* videoName, WCHAR* audioName, LONGLONG* frameDuration) {
    bool named = false, duration = false;
    forEachOfferedType(filter, [&](const dshow::AM_MEDIA_TYPE& mt) {
        if (!duration && mt.formattype == dshow::FORMAT_VideoInfo &&
            mt.cbFormat >= sizeof(dshow::VIDEOINFOHEADER)) {
            // AvgTimePerFrame is in units of 100 ns, so 400000 means 25 frames a second. Only the
            // first suitable type is used, even when `frameDuration` is null.
            if (frameDuration)
                *frameDuration =
                    reinterpret_cast<const dshow::VIDEOINFOHEADER*>(mt.pbFormat)->AvgTimePerFrame;
            duration = true;
        }
        // A name that the caller passes in already filled is kept.
        if (mt.majortype == dshow::MEDIATYPE_Video && videoName && NameEmpty(videoName)) {
            if (const char* n = nameOf(kVideoNames, std::size(kVideoNames), mt.subtype)) {
                SetName(videoName, n);
                named = true;
            }
        }
        if (mt.majortype == dshow::MEDIATYPE_Audio && audioName && NameEmpty(audioName)) {
            if (const char* n = AudioSubtypeName(mt.subtype)) {
                SetName(audioName, n);
                named = true;
            }
        }
        return true;
    });
    // The defaults come after the whole walk, since a name set earlier would block a match from a
    // later type.
    if (videoName && NameEmpty(videoName)) SetName(videoName, "DivX/XviD Compressor");
    if (audioName && NameEmpty(audioName)) SetName(audioName, "PCM");
    return named ? 1 : 0;
}

// Splices the deinterlace filter, which must already be in the graph, in front of the sink's video
// input. Returns 1 without a graph and S_OK when there was nothing to splice, so S_OK does not
// prove that the filter is in the path.
HRESULT InsertFilterBeforeStreamSink(IAMMultiMediaStream* stream) {
    IGraphBuilder* graph = graphOf(stream);
    if (!graph) return 1;
    HRESULT hr = S_OK;
    IBaseFilter* transform = FindFilterByClassId(graph, CLSID_LumoraDeinterlace);
    IBaseFilter* sink = sinkOf(graph);
    if (transform && sink) {
        auto tOuts = pinsOf(transform, dshow::PINDIR_OUTPUT);
        IPin* sinkIn = connectedSinkInput(sink, dshow::MEDIATYPE_Video);
        // An output already in use means the filter has its place. Testing it here gives S_OK,
        // where reroute would answer E_FAIL.
        if (!tOuts.empty() && !isConnected(tOuts[0]) && sinkIn)
            hr = reroute(graph, sinkIn, transform, transform);
        if (sinkIn) sinkIn->Release();
        releasePins(tOuts);
    }
    if (transform) transform->Release();
    if (sink) sink->Release();
    graph->Release();
    return hr;
}

// The stream enters at the first input of outPinFilter and reaches the sink from the first output
// of inPinFilter. Neither filter is added to the graph here, and Connect works only on pins of
// filters that are in it. Any failure comes back as E_FAIL.
HRESULT InsertFilterPairBeforeStreamSink(IAMMultiMediaStream* stream, IBaseFilter* outPinFilter,
                                         IBaseFilter* inPinFilter) {
    if (!stream || !outPinFilter || !inPinFilter) return E_FAIL;
    IGraphBuilder* graph = graphOf(stream);
    if (!graph) return E_FAIL;
    HRESULT hr = E_FAIL;
    IBaseFilter* sink = sinkOf(graph);
    // GUID_NULL accepts the first connected input whatever it carries.
    IPin* sinkIn = sink ? connectedSinkInput(sink, GUID_NULL) : nullptr;
    if (sinkIn && SUCCEEDED(reroute(graph, sinkIn, outPinFilter, inPinFilter))) hr = 0;
    if (sinkIn) sinkIn->Release();
    if (sink) sink->Release();
    graph->Release();
    return hr;
}

// Creates an ACM wrapper and splices it in front of the sink's audio input. Returns 0 only when
// the new path is connected; the trace message tells which step failed.
HRESULT InsertAcmWrapper(IAMMultiMediaStream* stream) {
    IGraphBuilder* graph = graphOf(stream);
    if (!graph) {
        TraceMessage("Get S filter Failed!!!");
        return E_FAIL;
    }
    IBaseFilter* acm = nullptr;
    HRESULT hr =
        platform::com::CoCreateInstance(dshow::CLSID_ACMWrapper, nullptr, platform::com::CLSCTX_INPROC_SERVER,
                                        dshow::IID_IBaseFilter, reinterpret_cast<void**>(&acm));
    if (FAILED(hr) || !acm) {
        TraceMessage("Link ACM Failed!!!");
        graph->Release();
        return E_FAIL;
    }
    // hr still holds the success of the creation, so it is set back to failure; only the last
    // branch clears it.
    hr = E_FAIL;
    IBaseFilter* sink = sinkOf(graph);
    IPin* sinkIn = sink ? connectedSinkInput(sink, dshow::MEDIATYPE_Audio) : nullptr;
    if (!sink) {
        TraceMessage("Get S filter Failed!!!");
    } else if (!sinkIn) {
        TraceMessage("Failed 1");
    } else if (FAILED(graph->AddFilter(acm, u"ACM Wrapper"))) {
        // The wrapper has to join the graph before reroute can connect its pins.
        TraceMessage("Failed 2");
    } else if (FAILED(reroute(graph, sinkIn, acm, acm))) {
        TraceMessage("Failed 3");
        // By now reroute has given up the wrapper's pins, so taking the filter out leaves no
        // unused wrapper in the graph.
        graph->RemoveFilter(acm);
    } else {
        hr = 0;
    }
    if (sinkIn) sinkIn->Release();
    if (sink) sink->Release();
    // After a success the graph's own reference keeps the wrapper alive; after a failure this
    // release lets it go.
    acm->Release();
    graph->Release();
    return hr;
}

}  // namespace medialib
