// The capture-graph builder, both versions in one object: the graph it works on, the output file
// (multiplexer and file writer), rendering a stream through an optional compressor, interface lookup.
#include "platform/com/runtime.h"
#include "platform/dshow/catalogue.h"
#include "platform/dshow/media_filters.h"
#include "platform/ksproxy/interfaces.h"

namespace platform::dshow {

namespace {

// Asks an object for an interface and gives back the new reference, or null when the object is
// null or refuses; the caller releases what it gets.
template <typename I>
I* query(IUnknown* object, REFIID iid) {
    I* out = nullptr;
    if (!object || FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(&out)))) return nullptr;
    return out;
}

// Whether a pin is of the category (always, when none is asked for: null or GUID_NULL); a pin that does
// not tell its category is of none.
bool ofCategory(IPin* pin, const GUID* category) {
    // A null or GUID_NULL category ends here, before the pin is asked for a property set it may
    // not have.
    if (!category || *category == GUID_NULL) return true;
    ksproxy::IKsPropertySet* set = query<ksproxy::IKsPropertySet>(pin, ksproxy::IID_IKsPropertySet);
    if (!set) return false;
    GUID found = GUID_NULL;
    DWORD returned = 0;
    HRESULT hr =
        set->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &found, sizeof(found), &returned);
    set->Release();
    // A successful Get is not enough: the answer must also fill the whole 16-byte GUID, so a short
    // reply is not compared as if it were a category.
    return SUCCEEDED(hr) && returned == sizeof(found) && found == *category;
}

// The `index`th pin of the direction and category (unconnected only if asked) that offers the major
// type, a reference; null when none.
IPin* nthPin(IBaseFilter* filter, PIN_DIRECTION direction, bool unconnected, int index, const GUID* major,
             const GUID* category = nullptr) {
    // Walks the pins in the filter's own order and starts afresh on each call, so callers step
    // through the matches by raising `index` until null comes back.
    IEnumPins* e = nullptr;
    if (FAILED(filter->EnumPins(&e))) return nullptr;
    IPin* p = nullptr;
    IPin* found = nullptr;
    while (!found && e->Next(1, &p, nullptr) == S_OK) {
        PIN_DIRECTION d;
        p->QueryDirection(&d);
        IPin* peer = nullptr;
        // A pin counts as connected when ConnectedTo succeeds; the peer's reference is of no
        // further use and is dropped at once.
        bool connected = SUCCEEDED(p->ConnectedTo(&peer));
        com::SafeRelease(peer);
        bool fits = d == direction && (!unconnected || !connected) && ofCategory(p, category);
        // The major type is tested against the types the pin enumerates. A pin that can't
        // enumerate them, or lists none of that major type, does not fit.
        if (fits && major && *major != GUID_NULL) {
            fits = false;
            IEnumMediaTypes* types = nullptr;
            if (SUCCEEDED(p->EnumMediaTypes(&types))) {
                AM_MEDIA_TYPE* t = nullptr;
                // `!fits` is tested before Next, so no further type is fetched, and left unfreed,
                // once one has matched.
                while (!fits && types->Next(1, &t, nullptr) == S_OK) {
                    fits = t->majortype == *major;
                    DeleteMediaType(t);
                }
                types->Release();
            }
        }
        // The index counts down on fitting pins alone, as the && skips the decrement for the
        // others. With index 1 and two fitting pins, the first sees 1 and is released, the second
        // sees 0 and is kept. A negative index matches nothing.
        if (fits && index-- == 0)
            found = p;
        else
            p->Release();
    }
    e->Release();
    return found;
}

// One object serves both interface versions and a single graph. The FindInterface and RenderStream
// overloads without a major type forward to those with one, passing null for "any type", so
// behaviour is changed in one place.
class CaptureGraphBuilder final : public CUnknown, public ICaptureGraphBuilder, public ICaptureGraphBuilder2 {
  public:
    explicit CaptureGraphBuilder(IUnknown* outer) : CUnknown("CaptureGraphBuilder", outer) {}
    ~CaptureGraphBuilder() override { com::SafeRelease(graph_); }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        // The cast picks the base that belongs to the interface asked for: each of the two has its
        // own method table, and a pointer to the wrong one would call the wrong methods.
        if (iid == IID_ICaptureGraphBuilder)
            return com::GetInterface(static_cast<ICaptureGraphBuilder*>(this), object);
        if (iid == IID_ICaptureGraphBuilder2)
            return com::GetInterface(static_cast<ICaptureGraphBuilder2*>(this), object);
        return CUnknown::NonDelegatingQueryInterface(iid, object);
    }

    HRESULT SetFiltergraph(IGraphBuilder* graph) override {
        if (!graph) return E_POINTER;
        // The graph can be set once, and no longer after GetFiltergraph, SetOutputFileName or
        // RenderStream has made one; filters already added would otherwise be left behind in the
        // old graph.
        if (graph_) return E_UNEXPECTED;
        graph_ = graph;
        graph_->AddRef();
        return S_OK;
    }
    HRESULT GetFiltergraph(IGraphBuilder** graph) override {
        if (!graph) return E_POINTER;
        if (!graph_) {
            // A graph of its own, made on first use.
            HRESULT hr = CreateFilterGraph(CLSID_FilterGraph, nullptr, IID_IGraphBuilder,
                                           reinterpret_cast<void**>(&graph_));
            if (FAILED(hr)) return hr;
        }
        *graph = graph_;
        // This reference is the caller's; the builder keeps its own in graph_ until it is
        // destroyed.
        graph_->AddRef();
        return S_OK;
    }

    HRESULT SetOutputFileName(const GUID* type, LPCWSTR file, IBaseFilter** mux,
                              IFileSinkFilter** sink) override {
        if (!type || !file || !mux) return E_POINTER;
        *mux = nullptr;
        if (sink) *sink = nullptr;
        IGraphBuilder* g = nullptr;
        HRESULT hr = GetFiltergraph(&g);
        if (FAILED(hr)) return hr;
        // The call was made to be sure that graph_ exists. Its extra reference can go at once
        // because the builder holds its own.
        g->Release();
        // `type` is either the AVI subtype, which stands for the AVI multiplexer, or is itself the
        // class id of the multiplexer to create.
        const CLSID& clsid = *type == MEDIASUBTYPE_Avi ? CLSID_AviDest : *type;
        IBaseFilter* m = nullptr;
        hr = com::CoCreateInstance(clsid, nullptr, com::CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void**>(&m));
        if (FAILED(hr)) return hr;
        std::u16string name = filterName(clsid);
        // A class id that the catalogue has no row for yields an empty name, and the filter is
        // then added without one.
        hr = graph_->AddFilter(m, name.empty() ? nullptr : name.c_str());
        if (FAILED(hr)) {
            m->Release();
            return hr;
        }
        // A writer that writes its file itself takes the name; else a file writer behind it.
        IFileSinkFilter* s = query<IFileSinkFilter>(m, IID_IFileSinkFilter);
        if (!s) {
            IBaseFilter* writer = nullptr;
            hr = CreateCatalogueFilter(CLSID_FileWriter, &writer);
            if (SUCCEEDED(hr)) hr = graph_->AddFilter(writer, u"File writer");
            if (SUCCEEDED(hr)) {
                IPin* out = nthPin(m, PINDIR_OUTPUT, true, 0, nullptr);
                IPin* in = nthPin(writer, PINDIR_INPUT, true, 0, nullptr);
                // ConnectDirect keeps the graph from putting other filters between the multiplexer
                // and the writer, unlike the Connect used in RenderStream.
                hr = out && in ? graph_->ConnectDirect(out, in, nullptr) : VFW_E_CANNOT_CONNECT;
                com::SafeRelease(out);
                com::SafeRelease(in);
            }
            if (SUCCEEDED(hr)) s = query<IFileSinkFilter>(writer, IID_IFileSinkFilter);
            com::SafeRelease(writer);
            if (FAILED(hr) || !s) {
                graph_->RemoveFilter(m);
                m->Release();
                return FAILED(hr) ? hr : E_NOINTERFACE;
            }
        }
        hr = s->SetFileName(file, nullptr);
        if (FAILED(hr)) {
            s->Release();
            m->Release();
            return hr;
        }
        *mux = m;
        // The sink's reference passes to the caller who asked for it and is dropped otherwise; the
        // multiplexer's is handed over in either case.
        if (sink)
            *sink = s;
        else
            s->Release();
        return S_OK;
    }

    HRESULT FindInterface(const GUID* category, IBaseFilter* filter, REFIID iid, void** object) override {
        return FindInterface(category, nullptr, filter, iid, object);
    }
    // Without a category: the filter, its output pins, then one step downstream of them; with one: its
    // output pins of the category, then one step downstream of those.
    HRESULT FindInterface(const GUID* category, const GUID* major, IBaseFilter* filter, REFIID iid,
                          void** object) override {
        if (!filter || !object) return E_POINTER;
        *object = nullptr;
        const bool anyPin = !category || *category == GUID_NULL;
        // With a category given the filter itself is skipped, even if it has the interface,
        // because the caller wants the one that belongs to that stream.
        if (anyPin && SUCCEEDED(filter->QueryInterface(iid, object))) return S_OK;
        for (int i = 0;; ++i) {
            // Connected pins are included here, as an interface is wanted and not a free pin. The
            // loop ends at the first index that has no match.
            IPin* p = nthPin(filter, PINDIR_OUTPUT, false, i, major, category);
            if (!p) break;
            HRESULT hr = p->QueryInterface(iid, object);
            p->Release();
            if (SUCCEEDED(hr)) return S_OK;
        }
        // Downstream of the filter's outputs, one step.
        for (int i = 0;; ++i) {
            IPin* p = nthPin(filter, PINDIR_OUTPUT, false, i, major, category);
            if (!p) break;
            IPin* peer = nullptr;
            bool found = false;
            if (SUCCEEDED(p->ConnectedTo(&peer))) {
                PIN_INFO info{};
                // QueryPinInfo hands out a reference to the peer's filter, which must be released
                // whether or not the filter has the interface.
                if (SUCCEEDED(peer->QueryPinInfo(&info))) {
                    found = SUCCEEDED(info.pFilter->QueryInterface(iid, object));
                    info.pFilter->Release();
                }
                peer->Release();
            }
            p->Release();
            if (found) return S_OK;
        }
        return E_NOINTERFACE;
    }

    HRESULT RenderStream(const GUID* category, IUnknown* source, IBaseFilter* compressor,
                         IBaseFilter* renderer) override {
        return RenderStream(category, nullptr, source, compressor, renderer);
    }
    HRESULT RenderStream(const GUID* category, const GUID* major, IUnknown* source, IBaseFilter* compressor,
                         IBaseFilter* renderer) override {
        if (!source) return E_POINTER;
        IGraphBuilder* g = nullptr;
        HRESULT hr = GetFiltergraph(&g);
        if (FAILED(hr)) return hr;
        g->Release();
        // A source that is itself a pin is used as it stands, and category and major type are then
        // not looked at; for a filter they choose its first unconnected output.
        IPin* out = query<IPin>(source, IID_IPin);
        if (!out) {
            IBaseFilter* f = query<IBaseFilter>(source, IID_IBaseFilter);
            if (!f) return E_NOINTERFACE;
            out = nthPin(f, PINDIR_OUTPUT, true, 0, major, category);
            f->Release();
            if (!out) return VFW_E_NOT_FOUND;
        }
        // The compressor goes in between: once its input is connected, its first free output takes
        // the place of `out` for the rest of the method. Neither it nor the renderer is added to
        // the graph here, so the caller does that first.
        if (compressor) {
            IPin* in = nthPin(compressor, PINDIR_INPUT, true, 0, nullptr);
            hr = in ? graph_->Connect(out, in) : VFW_E_NOT_FOUND;
            com::SafeRelease(in);
            out->Release();
            if (FAILED(hr)) return hr;
            out = nthPin(compressor, PINDIR_OUTPUT, true, 0, nullptr);
            if (!out) return VFW_E_NOT_FOUND;
        }
        if (renderer) {
            IPin* in = nthPin(renderer, PINDIR_INPUT, true, 0, nullptr);
            hr = in ? graph_->Connect(out, in) : VFW_E_NOT_FOUND;
            com::SafeRelease(in);
        } else {
            // Without a renderer the graph itself chooses the filters that complete the stream.
            hr = graph_->Render(out);
        }
        out->Release();
        return hr;
    }

    HRESULT FindPin(IUnknown* source, PIN_DIRECTION direction, const GUID* category, const GUID* major,
                    BOOL unconnected, int index, IPin** pin) override {
        if (!source || !pin) return E_POINTER;
        *pin = nullptr;
        // Unlike RenderStream, this needs a filter as its source; an object without IBaseFilter
        // gives E_NOINTERFACE.
        IBaseFilter* f = query<IBaseFilter>(source, IID_IBaseFilter);
        if (!f) return E_NOINTERFACE;
        *pin = nthPin(f, direction, unconnected != FALSE, index, major, category);
        f->Release();
        return *pin ? S_OK : E_FAIL;
    }

  private:
    IGraphBuilder* graph_ = nullptr;
};

}  // namespace

HRESULT CreateCaptureGraphBuilder(const CLSID&, IUnknown* outer, REFIID iid, void** object) {
    // The class id is not looked at, since the same object answers for both versions. A failed
    // allocation reaches HandOut as null and becomes E_OUTOFMEMORY.
    return HandOut(new (std::nothrow) CaptureGraphBuilder(outer), iid, object);
}

}  // namespace platform::dshow
