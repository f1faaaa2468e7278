// The filter graph's intelligent connection: Connect through an intermediate filter, Render and RenderFile.
#include <algorithm>
#include <cstdio>

#include "platform/dshow/catalogue.h"
#include "platform/dshow/filter_graph_impl.h"
#include "platform/dshow/multimedia_stream.h"

namespace platform::dshow::graph_impl {

// Builds chains of connected filters from an output pin or a file while the graph is stopped.
// RenderFile has makeSource probe the file and load a source, collects its streams, through a
// splitter where needed, and gives each to renderPin, which recurses through decoders until a
// renderer takes the data. Connect and renderPin both draw on intermediateCandidates, which adds
// catalogue filters to the graph before they are tried; a Candidates object then removes those
// left unconnected. lock_ is held only while filters_ is searched, not while pins are connected.
HRESULT FilterGraph::Connect(IPin* out, IPin* in) {
    if (!out || !in) return E_POINTER;
    if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
    if (SUCCEEDED(out->Connect(in, nullptr))) return S_OK;
    // Through one intermediate filter: those in the graph first, then the catalogue's decoders.
    Candidates candidates{this, intermediateCandidates(out)};
    for (IBaseFilter* f : candidates.list) {
        bool done = false;
        auto ins = pinsOf(f, PINDIR_INPUT, true);
        for (IPin* i : ins)
            if (SUCCEEDED(out->Connect(i, nullptr))) {
                auto outs = pinsOf(f, PINDIR_OUTPUT, true);
                // The done test stops further attempts once one output has reached the target pin,
                // so one path at most is made.
                for (IPin* o : outs)
                    if (!done && SUCCEEDED(o->Connect(in, nullptr))) done = true;
                releaseAll(outs);
                // Both ends are disconnected, as each pin holds its own side of the connection.
                // Otherwise out would be busy for the next candidate, and this filter would count
                // as used and stay in the graph.
                if (!done) {
                    out->Disconnect();
                    i->Disconnect();
                }
                break;
            }
        releaseAll(ins);
        // The candidates' destructor runs on this return too: the filter just connected has
        // connected pins and stays, while the untried ones leave.
        if (done) return S_OK;
    }
    return VFW_E_CANNOT_CONNECT;
}

HRESULT FilterGraph::Render(IPin* out) {
    if (!out) return E_POINTER;
    if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
    IPin* peer = nullptr;
    // ConnectedTo hands back a reference to the peer, which must be released even though only the
    // success matters here.
    if (SUCCEEDED(out->ConnectedTo(&peer))) {
        peer->Release();
        return VFW_E_ALREADY_CONNECTED;
    }
    return renderPin(out, 0);
}

// On success the caller owns the reference in *filter; on failure *filter is null. Without a name,
// the file name serves as the filter's name.
HRESULT FilterGraph::AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** filter) {
    if (!file || !filter) return E_POINTER;
    *filter = nullptr;
    IBaseFilter* source = nullptr;
    HRESULT hr = makeSource(file, &source);
    if (FAILED(hr)) return hr;
    hr = AddFilter(source, name ? name : file);
    if (FAILED(hr)) {
        source->Release();
        return hr;
    }
    *filter = source;
    return S_OK;
}

HRESULT FilterGraph::SetLogFile(intptr_t) {
    return S_OK;
}

HRESULT FilterGraph::Abort() {
    return S_OK;
}

HRESULT FilterGraph::ShouldOperationContinue() {
    return S_OK;
}

HRESULT FilterGraph::RenderFile(com::BSTR file) {
    return RenderFile(file, nullptr);
}

// Calling this changes the graph, since catalogue filters are added at once. The caller must hold
// the list in a Candidates object, or the unused ones stay and the references leak. Filters
// already present come first, taken from the end of filters_.
std::vector<IBaseFilter*> FilterGraph::intermediateCandidates(IPin* out) {
    std::vector<IBaseFilter*> list;
    IBaseFilter* own = filterOf(out);
    {
        std::lock_guard hold(lock_);
        for (auto it = filters_.rbegin(); it != filters_.rend(); ++it) {
            // Skipping the pin's own filter keeps it from being connected to itself.
            if (it->filter == own) continue;
            auto ins = pinsOf(it->filter, PINDIR_INPUT, true);
            bool free = !ins.empty();
            releaseAll(ins);
            if (free) {
                // The reference is taken under the lock, so the filter outlives its removal from
                // the graph by another thread.
                it->filter->AddRef();
                list.push_back(it->filter);
            }
        }
    }
    com::SafeRelease(own);
    GUID major = majorOf(out);
    // Only the first major type the pin offers counts: a MEDIATYPE_Video pin gets video decoders
    // but no splitters. A pin that offers no type has GUID_NULL, which fits no entry.
    for (const CatalogueEntry& e : catalogueEntries()) {
        if (!e.installed || isExcluded(e.clsid)) continue;
        bool fits = (major == MEDIATYPE_Stream && e.role == FilterRole::Splitter) ||
                    (major == MEDIATYPE_Video && e.role == FilterRole::VideoDecoder) ||
                    (major == MEDIATYPE_Audio && e.role == FilterRole::AudioDecoder);
        if (!fits) continue;
        IBaseFilter* f = nullptr;
        if (FAILED(CreateCatalogueFilter(e.clsid, &f))) continue;
        if (FAILED(AddFilter(f, e.name.c_str()))) {
            f->Release();
            continue;
        }
        list.push_back(f);
    }
    return list;
}

// One connected pin in either direction is enough to keep the filter. An unconnected one is
// removed only if addedByUs accepts it, so the caller must still hold a reference of its own
// during the call.
void FilterGraph::dropIfUnused(IBaseFilter* f) {
    bool used = false;
    for (PIN_DIRECTION d : {PINDIR_INPUT, PINDIR_OUTPUT}) {
        auto pins = pinsOf(f, d, false);
        for (IPin* p : pins) {
            IPin* peer = nullptr;
            if (SUCCEEDED(p->ConnectedTo(&peer))) {
                used = true;
                peer->Release();
            }
        }
        releaseAll(pins);
    }
    if (!used && addedByUs(f)) RemoveFilter(f);
}

// Tries a multimedia stream filter, then a renderer, then intermediate filters. Depth counts the
// filters passed through: a splitter's outputs are at 1 and a decoder's at 2. Levels 0 to 6 are
// tried and 7 is refused, which bounds the recursion.
HRESULT FilterGraph::renderPin(IPin* out, int depth) {
    if (depth > 6) return VFW_E_CANNOT_RENDER;
    GUID major = majorOf(out);
    HRESULT rendererFailure = S_OK;
    // A multimedia stream's filter takes the data it has a stream for; the graph then makes no
    // renderer of its own (one already in the graph is still used).
    IBaseFilter* streams = nullptr;
    {
        std::lock_guard hold(lock_);
        for (const Record& r : filters_) {
            CLSID c{};
            r.filter->GetClassID(&c);
            if (c == CLSID_MediaStreamFilter) {
                streams = r.filter;
                streams->AddRef();
                break;
            }
        }
    }
    const bool streamFilter = streams != nullptr;
    if (streams) {
        auto ins = pinsOf(streams, PINDIR_INPUT, true);
        bool done = false;
        // The short circuit stops connecting after the first input that accepts.
        for (IPin* i : ins) done = done || SUCCEEDED(out->Connect(i, nullptr));
        releaseAll(ins);
        streams->Release();
        if (done) return S_OK;
    }
    // A renderer straight away when the pin's data is playable.
    if (major == MEDIATYPE_Video || major == MEDIATYPE_Audio) {
        const CLSID& clsid = major == MEDIATYPE_Video ? CLSID_VideoRenderer : CLSID_DSoundRender;
        IBaseFilter* renderer = nullptr;
        // A renderer in the graph whose input is free is used first.
        {
            std::lock_guard hold(lock_);
            for (const Record& r : filters_) {
                CLSID c{};
                r.filter->GetClassID(&c);
                if (c != clsid) continue;
                auto ins = pinsOf(r.filter, PINDIR_INPUT, true);
                bool free = !ins.empty();
                releaseAll(ins);
                if (free) {
                    renderer = r.filter;
                    renderer->AddRef();
                    break;
                }
            }
        }
        // A new renderer is made only if the graph has no free one, no multimedia stream filter is
        // present and the class is not excluded. The creation error is kept because missing audio
        // hardware decides the final result.
        if (!renderer && !streamFilter && !isExcluded(clsid)) {
            rendererFailure = CreateCatalogueFilter(clsid, &renderer);
            if (SUCCEEDED(rendererFailure) && FAILED(AddFilter(renderer, filterName(clsid).c_str())))
                com::SafeRelease(renderer);
        }
        if (renderer) {
            auto ins = pinsOf(renderer, PINDIR_INPUT, true);
            bool done = !ins.empty() && SUCCEEDED(out->Connect(ins[0], nullptr));
            releaseAll(ins);
            if (done) {
                renderer->Release();
                return S_OK;
            }
            // Reached when the renderer refuses the data, as with a compressed format. A renderer
            // added just above leaves again before the decoders are tried.
            dropIfUnused(renderer);
            renderer->Release();
        }
    }
    // Else through a filter that takes the data, whose outputs are rendered in turn.
    Candidates candidates{this, intermediateCandidates(out)};
    for (IBaseFilter* f : candidates.list) {
        HRESULT result = VFW_E_CANNOT_RENDER;
        CLSID c{};
        f->GetClassID(&c);
        // Renderers with a free input also turn up among the candidates; they are skipped because
        // the block above handles them.
        bool isRenderer = c == CLSID_VideoRenderer || c == CLSID_DSoundRender;
        auto ins = pinsOf(f, PINDIR_INPUT, true);
        for (IPin* i : ins)
            if (!isRenderer && SUCCEEDED(out->Connect(i, nullptr))) {
                auto outs = pinsOf(f, PINDIR_OUTPUT, true);
                result = S_OK;
                int rendered = 0;
                for (IPin* o : outs) {
                    HRESULT hr = renderPin(o, depth + 1);
                    if (SUCCEEDED(hr))
                        ++rendered;
                    else
                        result = hr;
                }
                // With two outputs, one rendered is enough for success and the other's error is
                // dropped. If none renders, the link is undone and the last error stands. A filter
                // with no free outputs ends the chain, and result stays S_OK.
                if (!outs.empty() && rendered == 0) {
                    out->Disconnect();
                    i->Disconnect();
                } else if (rendered > 0) {
                    result = S_OK;
                }
                releaseAll(outs);
                break;
            }
        releaseAll(ins);
        if (SUCCEEDED(result)) return S_OK;
        if (result == VFW_E_NO_AUDIO_HARDWARE) rendererFailure = result;
    }
    // Missing audio hardware outranks the codes for unsupported data, even when it was reported by
    // a deeper level through a decoder.
    if (rendererFailure == VFW_E_NO_AUDIO_HARDWARE) return VFW_E_NO_AUDIO_HARDWARE;
    if (major == MEDIATYPE_Video) return VFW_E_UNSUPPORTED_VIDEO;
    if (major == MEDIATYPE_Audio) return VFW_E_UNSUPPORTED_AUDIO;
    return VFW_E_CANNOT_RENDER;
}

HRESULT FilterGraph::makeSource(LPCWSTR file, IBaseFilter** source) {
    std::string path = MediaHostPath(file);
    Demuxer probe;
    bool known = probe.open(path);
    // The second open only tells two failures apart: a file that cannot be opened gives the
    // file-not-found code, one that opens but is not recognised gives VFW_E_UNKNOWN_FILE_TYPE.
    if (!known) {
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return com::HRESULT_FROM_WIN32(2);  // ERROR_FILE_NOT_FOUND
        std::fclose(f);
        return VFW_E_UNKNOWN_FILE_TYPE;
    }
    const CLSID& clsid = probe.formatName() == "asf" ? CLSID_WMAsfReader : CLSID_AsyncReader;
    if (isExcluded(clsid)) return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
    IBaseFilter* f = nullptr;
    HRESULT hr = CreateCatalogueFilter(clsid, &f);
    if (FAILED(hr)) return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
    IFileSourceFilter* load = query<IFileSourceFilter>(f, IID_IFileSourceFilter);
    // The filter gets the caller's file name, not the converted path used for probing.
    hr = load ? load->Load(file, nullptr) : E_NOINTERFACE;
    com::SafeRelease(load);
    if (FAILED(hr)) {
        f->Release();
        return hr;
    }
    *source = f;
    return S_OK;
}

HRESULT FilterGraph::RenderFile(LPCWSTR file, LPCWSTR) {
    if (!file) return E_POINTER;
    if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
    IBaseFilter* source = nullptr;
    HRESULT hr = AddSourceFilter(file, file, &source);
    if (FAILED(hr)) return hr;
    // Every stream of the file: through the splitter the source's pin leads to.
    auto outs = pinsOf(source, PINDIR_OUTPUT, true);
    std::vector<IPin*> streams;
    HRESULT failure = S_OK;
    for (IPin* o : outs) {
        // A pin that is not a byte stream needs no splitter. It gets an extra reference because
        // releaseAll(outs) gives up the one from pinsOf.
        if (majorOf(o) != MEDIATYPE_Stream) {
            streams.push_back(o);
            o->AddRef();
            continue;
        }
        HRESULT connected = VFW_E_CANNOT_RENDER;
        Candidates candidates{this, intermediateCandidates(o)};
        for (IBaseFilter* f : candidates.list) {
            auto ins = pinsOf(f, PINDIR_INPUT, true);
            for (IPin* i : ins)
                if (SUCCEEDED(o->Connect(i, nullptr))) {
                    connected = S_OK;
                    auto splitOuts = pinsOf(f, PINDIR_OUTPUT, true);
                    // The references in splitOuts pass to streams, so splitOuts must not be
                    // released here.
                    streams.insert(streams.end(), splitOuts.begin(), splitOuts.end());
                    break;
                }
            releaseAll(ins);
            if (connected == S_OK) break;
        }
        if (FAILED(connected)) failure = connected;
    }
    releaseAll(outs);
    // No stream was found, so the source leaves the graph again. If a splitter connected but had
    // no outputs, failure is still S_OK, and VFW_E_CANNOT_RENDER is returned instead.
    if (streams.empty()) {
        RemoveFilter(source);
        source->Release();
        return FAILED(failure) ? failure : VFW_E_CANNOT_RENDER;
    }
    int rendered = 0;
    bool videoFailed = false, audioFailed = false, noHardware = false, unsupported[2] = {false, false};
    for (IPin* s : streams) {
        GUID major = majorOf(s);
        HRESULT r = renderPin(s, 0);
        if (SUCCEEDED(r)) {
            ++rendered;
        } else if (major == MEDIATYPE_Video) {
            videoFailed = true;
            unsupported[0] = r == VFW_E_UNSUPPORTED_VIDEO;
        } else if (major == MEDIATYPE_Audio) {
            audioFailed = true;
            noHardware = noHardware || r == VFW_E_NO_AUDIO_HARDWARE;
            unsupported[1] = r == VFW_E_UNSUPPORTED_AUDIO;
        }
    }
    releaseAll(streams);
    source->Release();
    // This is returned even if the video was rendered, and those connections stay in place.
    if (noHardware) return VFW_E_NO_AUDIO_HARDWARE;
    // A specific code is given only when one kind of stream failed: unsupported video alone gives
    // VFW_E_UNSUPPORTED_VIDEO, while video and audio both failing give VFW_E_CANNOT_RENDER.
    if (rendered == 0) {
        if (videoFailed && !audioFailed && unsupported[0]) return VFW_E_UNSUPPORTED_VIDEO;
        if (audioFailed && !videoFailed && unsupported[1]) return VFW_E_UNSUPPORTED_AUDIO;
        return VFW_E_CANNOT_RENDER;
    }
    // Partial results are success codes, so SUCCEEDED holds: rendered video with failed audio
    // gives VFW_S_AUDIO_NOT_RENDERED. Callers must compare with S_OK to notice.
    if (videoFailed) return VFW_S_VIDEO_NOT_RENDERED;
    if (audioFailed) return VFW_S_AUDIO_NOT_RENDERED;
    return S_OK;
}

}  // namespace platform::dshow::graph_impl
