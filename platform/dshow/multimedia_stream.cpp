#include "platform/dshow/multimedia_stream.h"

#include "platform/com/runtime.h"
#include "platform/dshow/filter_graph.h"
#include "platform/dshow/guids.h"
#include "platform/dshow/media_filters.h"
#include "platform/dshow/media_stream_filter.h"

namespace platform::dshow {

namespace {

class MultiMediaStream;

// A stream the default renderer plays: it carries no samples of its own.
class RenderedStream final : public CUnknown, public IMediaStream {
  public:
    RenderedStream(IMultiMediaStream* owner, const MSPID& purpose)
        : CUnknown("RenderedStream", nullptr), owner_(owner), purpose_(purpose) {}
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IMediaStream) return com::GetInterface(static_cast<IMediaStream*>(this), object);
        return CUnknown::NonDelegatingQueryInterface(iid, object);
    }
    HRESULT GetMultiMediaStream(IMultiMediaStream** stream) override {
        if (!stream) return E_POINTER;
        *stream = owner_;
        owner_->AddRef();
        return S_OK;
    }
    HRESULT GetInformation(MSPID* purpose, STREAM_TYPE* type) override {
        if (purpose) *purpose = purpose_;
        if (type) *type = STREAMTYPE_READ;
        return S_OK;
    }
    HRESULT SetSameFormat(IMediaStream*, DWORD) override { return E_NOTIMPL; }
    HRESULT AllocateSample(DWORD, IUnknown**) override { return E_NOTIMPL; }
    HRESULT CreateSharedSample(IUnknown*, DWORD, IUnknown**) override { return E_NOTIMPL; }
    HRESULT SendEndOfStream(DWORD) override { return E_NOTIMPL; }

  private:
    IMultiMediaStream* owner_;  // not a reference: the owner holds this stream
    MSPID purpose_;
};

class MultiMediaStream final : public CUnknown, public IAMMultiMediaStream {
  public:
    MultiMediaStream() : CUnknown("MultiMediaStream", nullptr) {}
    ~MultiMediaStream() override {
        if (control_) control_->Stop();
        com::SafeRelease(audio_);
        com::SafeRelease(videoStream_);
        com::SafeRelease(audioStream_);
        if (sink_) AsBaseFilter(sink_)->Release();
        com::SafeRelease(control_);
        com::SafeRelease(seeking_);
        com::SafeRelease(graph_);
    }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IAMMultiMediaStream || iid == IID_IMultiMediaStream)
            return com::GetInterface(static_cast<IAMMultiMediaStream*>(this), object);
        return CUnknown::NonDelegatingQueryInterface(iid, object);
    }

    HRESULT Initialize(STREAM_TYPE type, DWORD, IGraphBuilder* graph) override {
        if (graph_) return E_UNEXPECTED;
        if (type != STREAMTYPE_READ) return E_NOTIMPL;
        type_ = type;
        if (graph) {
            graph_ = graph;
            graph_->AddRef();
        } else {
            HRESULT hr = CreateFilterGraph(CLSID_FilterGraph, nullptr, IID_IGraphBuilder,
                                           reinterpret_cast<void**>(&graph_));
            if (FAILED(hr)) return hr;
        }
        graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control_));
        graph_->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking_));
        return control_ && seeking_ ? S_OK : E_NOINTERFACE;
    }
    HRESULT GetFilterGraph(IGraphBuilder** graph) override {
        if (!graph) return E_POINTER;
        *graph = graph_;
        if (graph_) graph_->AddRef();
        return S_OK;
    }
    HRESULT GetFilter(IUnknown** filter) override {
        if (!filter) return E_POINTER;
        *filter = nullptr;
        if (!sink_) return E_UNEXPECTED;
        *filter = AsBaseFilter(sink_);
        (*filter)->AddRef();
        return S_OK;
    }
    HRESULT AddMediaStream(IUnknown* object, const MSPID* purpose, DWORD flags,
                           IMediaStream** stream) override {
        if (!graph_) return E_UNEXPECTED;
        if (!purpose) return E_POINTER;
        if (*purpose != MSPID_PrimaryAudio && *purpose != MSPID_PrimaryVideo) return MS_E_PURPOSEID;
        if (stream) *stream = nullptr;
        bool video = *purpose == MSPID_PrimaryVideo;
        if (video ? videoStream_ != nullptr : (audio_ != nullptr || audioStream_ != nullptr))
            return MS_E_PURPOSEID;
        if (!video && (flags & AMMSF_ADDDEFAULTRENDERER)) {
            audio_ = new (std::nothrow) RenderedStream(this, *purpose);
            if (!audio_) return E_OUTOFMEMORY;
            audio_->NonDelegatingAddRef();
            if (stream) {
                *stream = audio_;
                audio_->NonDelegatingAddRef();
            }
            return S_OK;
        }
        if (flags & AMMSF_ADDDEFAULTRENDERER) return E_NOTIMPL;
        HRESULT hr = ensureSink();
        if (FAILED(hr)) return hr;
        auto channel = std::make_shared<StreamChannel>(video);
        IMediaStream* made = nullptr;
        if (video) {
            ddraw::IDirectDraw* draw = nullptr;
            if (object) object->QueryInterface(ddraw::IID_IDirectDraw, reinterpret_cast<void**>(&draw));
            made = NewVideoStream(this, draw, channel);
            com::SafeRelease(draw);
        } else {
            made = NewAudioStream(this, channel);
        }
        if (!made) return E_OUTOFMEMORY;
        hr = AddSinkPin(sink_, channel);
        if (FAILED(hr)) {
            made->Release();
            return hr;
        }
        channels_.push_back(channel);
        (video ? videoStream_ : audioStream_) = made;
        if (stream) {
            *stream = made;
            made->AddRef();
        }
        return S_OK;
    }
    HRESULT OpenFile(LPCWSTR file, DWORD flags) override {
        if (!file) return E_POINTER;
        if (!graph_) return E_UNEXPECTED;
        // Video only ever goes to the streams; sound to a renderer only when a rendered stream asks for it.
        ExcludeFilterFromGraph(graph_, CLSID_VideoRenderer);
        if (!audio_) ExcludeFilterFromGraph(graph_, CLSID_DSoundRender);
        HRESULT hr = graph_->RenderFile(file, nullptr);
        if (FAILED(hr)) return hr;
        clock_ = !(flags & AMMSF_NOCLOCK);
        if (flags & AMMSF_RUN) return SetState(STREAMSTATE_RUN);
        return S_OK;
    }
    HRESULT OpenMoniker(IUnknown*, IUnknown*, DWORD) override { return E_NOTIMPL; }
    HRESULT Render(DWORD) override { return E_NOTIMPL; }

    HRESULT GetInformation(DWORD* flags, STREAM_TYPE* type) override {
        if (flags) *flags = clock_ ? MMSSF_HASCLOCK : 0;
        if (type) *type = type_;
        return S_OK;
    }
    HRESULT GetMediaStream(const MSPID& purpose, IMediaStream** stream) override {
        if (!stream) return E_POINTER;
        *stream = nullptr;
        IMediaStream* s = purpose == MSPID_PrimaryVideo ? videoStream_
                          : purpose == MSPID_PrimaryAudio
                              ? (audio_ ? static_cast<IMediaStream*>(audio_) : audioStream_)
                              : nullptr;
        if (!s) return MS_E_NOSTREAM;
        *stream = s;
        s->AddRef();
        return S_OK;
    }
    HRESULT EnumMediaStreams(LONG index, IMediaStream** stream) override {
        if (!stream) return E_POINTER;
        *stream = nullptr;
        std::vector<IMediaStream*> all;
        if (videoStream_) all.push_back(videoStream_);
        if (audio_) all.push_back(audio_);
        if (audioStream_) all.push_back(audioStream_);
        if (index < 0 || static_cast<size_t>(index) >= all.size()) return S_FALSE;
        *stream = all[static_cast<size_t>(index)];
        (*stream)->AddRef();
        return S_OK;
    }
    HRESULT GetState(STREAM_STATE* state) override {
        if (!state) return E_POINTER;
        *state = state_;
        return S_OK;
    }
    HRESULT SetState(STREAM_STATE state) override {
        if (!control_) return E_UNEXPECTED;
        // A stream stopped and run again goes on where its samples were, as a graph does after a stop.
        if (state == STREAMSTATE_STOP && state_ == STREAMSTATE_RUN) {
            resumeAt_ = -1;
            for (auto& c : channels_) {
                std::lock_guard hold(c->lock);
                if (c->takenEnd > resumeAt_) resumeAt_ = c->takenEnd;
            }
        }
        if (state == STREAMSTATE_RUN && state_ == STREAMSTATE_STOP) {
            LONGLONG at = resumeAt_;
            if (at >= 0 && seeking_)
                seeking_->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr,
                                       AM_SEEKING_NoPositioning);
            resumeAt_ = -1;
        }
        HRESULT hr = state == STREAMSTATE_RUN ? control_->Run() : control_->Stop();
        if (SUCCEEDED(hr)) state_ = state;
        for (auto& c : channels_) {
            std::lock_guard hold(c->lock);
            c->running = state_ == STREAMSTATE_RUN;
            c->changed.notify_all();
        }
        return hr;
    }
    HRESULT GetTime(STREAM_TIME* time) override {
        if (!time) return E_POINTER;
        if (!seeking_) return E_UNEXPECTED;
        return seeking_->GetCurrentPosition(time);
    }
    HRESULT GetDuration(STREAM_TIME* duration) override {
        if (!duration) return E_POINTER;
        *duration = 0;
        if (!seeking_) return E_UNEXPECTED;
        HRESULT hr = seeking_->GetDuration(duration);
        return FAILED(hr) ? S_FALSE : hr;
    }
    HRESULT Seek(STREAM_TIME time) override {
        if (!seeking_) return E_UNEXPECTED;
        resumeAt_ = -1;
        HRESULT hr =
            seeking_->SetPositions(&time, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
        for (auto& c : channels_) {
            std::lock_guard hold(c->lock);
            c->takenEnd = -1;
        }
        return hr;
    }
    HRESULT GetEndOfStreamEventHandle(HANDLE* event) override {
        if (event) *event = nullptr;
        return E_NOTIMPL;
    }

  private:
    HRESULT ensureSink() {
        if (sink_) return S_OK;
        HRESULT hr = S_OK;
        sink_ = NewMediaStreamFilter(&hr);
        if (!sink_) return E_OUTOFMEMORY;
        if (SUCCEEDED(hr)) hr = graph_->AddFilter(AsBaseFilter(sink_), u"MediaStreamFilter");
        if (FAILED(hr)) {
            AsBaseFilter(sink_)->Release();
            sink_ = nullptr;
        }
        return hr;
    }

    IGraphBuilder* graph_ = nullptr;
    MediaStreamFilter* sink_ = nullptr;
    IMediaStream* videoStream_ = nullptr;
    IMediaStream* audioStream_ = nullptr;
    std::vector<std::shared_ptr<StreamChannel>> channels_;
    LONGLONG resumeAt_ = -1;
    IMediaControl* control_ = nullptr;
    IMediaSeeking* seeking_ = nullptr;
    RenderedStream* audio_ = nullptr;
    STREAM_TYPE type_ = STREAMTYPE_READ;
    STREAM_STATE state_ = STREAMSTATE_STOP;
    bool clock_ = true;
};

}  // namespace

HRESULT CreateMultiMediaStream(const CLSID&, IUnknown* outer, REFIID iid, void** object) {
    if (outer) return com::CLASS_E_NOAGGREGATION;
    return HandOut(new (std::nothrow) MultiMediaStream(), iid, object);
}

}  // namespace platform::dshow
