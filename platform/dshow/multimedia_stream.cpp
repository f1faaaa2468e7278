// Multimedia streams in read mode over a filter graph: audio played, video and audio samples read.
#include "platform/dshow/multimedia_stream.h"

#include <algorithm>
#include <vector>

#include "platform/com/runtime.h"
#include "platform/dshow/media_filters.h"
#include "platform/dshow/media_streams.h"

namespace platform::dshow {

namespace {

// Wraps a filter graph in the multimedia streaming interfaces, so that a caller can play a file's
// sound or pull its samples. The expected order is Initialize, which takes or creates the graph,
// AddMediaStream for each purpose, then OpenFile, whose RenderFile can connect to the media stream
// filter already in the graph. SetState, GetTime and Seek drive the graph through its control and
// seeking interfaces. They also compare the graph's position with the times the sample streams
// have reached, and resumeAt_ carries the furthest of those times over a stop.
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
    HRESULT AllocateSample(DWORD, IStreamSample**) override { return E_NOTIMPL; }
    HRESULT CreateSharedSample(IStreamSample*, DWORD, IStreamSample**) override { return E_NOTIMPL; }
    HRESULT SendEndOfStream(DWORD) override { return E_NOTIMPL; }

  private:
    IMultiMediaStream* owner_;  // not a reference: the owner holds this stream
    MSPID purpose_;
};

class MultiMediaStream final : public CUnknown, public IAMMultiMediaStream {
  public:
    MultiMediaStream() : CUnknown("MultiMediaStream", nullptr) {}
    ~MultiMediaStream() override {
        // The graph is stopped first, so that it is not running while its streams are taken apart.
        if (control_) control_->Stop();
        for (IMediaStream* s : samples_) {
            // Callers may hold references of their own, so the Release below need not destroy the
            // stream; it is detached from this object beforehand.
            DetachSampleStream(s);
            s->Release();
        }
        com::SafeRelease(streamFilter_);
        com::SafeRelease(audio_);
        com::SafeRelease(control_);
        com::SafeRelease(seeking_);
        com::SafeRelease(graph_);
    }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        // IAMMultiMediaStream derives from IMultiMediaStream, so one pointer answers both ids.
        if (iid == IID_IAMMultiMediaStream || iid == IID_IMultiMediaStream)
            return com::GetInterface(static_cast<IAMMultiMediaStream*>(this), object);
        return CUnknown::NonDelegatingQueryInterface(iid, object);
    }

    HRESULT Initialize(STREAM_TYPE type, DWORD, IGraphBuilder* graph) override {
        // Works once only: a graph already held is never replaced.
        if (graph_) return E_UNEXPECTED;
        if (type != STREAMTYPE_READ && type != STREAMTYPE_WRITE) return E_NOTIMPL;
        type_ = type;
        if (graph) {
            graph_ = graph;
            // A graph from the caller is shared, so it gets a reference here; a created one
            // already comes with its own. The destructor releases either the same way.
            graph_->AddRef();
        } else {
            HRESULT hr = CreateFilterGraph(CLSID_FilterGraph, nullptr, IID_IGraphBuilder,
                                           reinterpret_cast<void**>(&graph_));
            if (FAILED(hr)) return hr;
        }
        // Both pointers stay null until this point and may stay null after it, which is why
        // SetState, GetTime, GetDuration and Seek test them before use.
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
        if (filter) *filter = nullptr;
        return E_NOTIMPL;
    }
    HRESULT AddMediaStream(IUnknown* streamObject, const MSPID* purpose, DWORD flags,
                           IMediaStream** stream) override {
        if (stream) *stream = nullptr;
        if (!graph_) return E_UNEXPECTED;
        if (!purpose) return E_POINTER;
        if (*purpose != MSPID_PrimaryAudio && *purpose != MSPID_PrimaryVideo) return MS_E_PURPOSEID;
        IMediaStream* existing = nullptr;
        // Each purpose can have one stream at most, whether played or sampled: audio given to the
        // default renderer also rules out an audio sample stream. The lookup adds a reference,
        // which is dropped at once.
        if (SUCCEEDED(GetMediaStream(*purpose, &existing))) {
            existing->Release();
            return MS_E_PURPOSEID;
        }
        // Flag values are per method: this bit has the same value as AMMSF_NOGRAPHTHREAD, which
        // belongs to Initialize.
        if (!(flags & AMMSF_ADDDEFAULTRENDERER)) return addSampleStream(streamObject, *purpose, stream);
        if (*purpose != MSPID_PrimaryAudio || type_ != STREAMTYPE_READ) return E_NOTIMPL;
        // This object only stands for the played audio in lookups and enumeration. No filter is
        // added here; RenderFile builds the playing chain when the file is opened.
        audio_ = new (std::nothrow) RenderedStream(this, *purpose);
        if (!audio_) return E_OUTOFMEMORY;
        // This reference belongs to audio_ and is given up in the destructor; the one below is the
        // caller's.
        audio_->NonDelegatingAddRef();
        if (stream) {
            *stream = audio_;
            audio_->NonDelegatingAddRef();
        }
        return S_OK;
    }
    HRESULT OpenFile(LPCWSTR file, DWORD flags) override {
        if (!file) return E_POINTER;
        if (!graph_) return E_UNEXPECTED;
        if (type_ != STREAMTYPE_READ) return MS_E_INVALIDSTREAMTYPE;
        HRESULT hr = graph_->RenderFile(file, nullptr);
        if (FAILED(hr)) return hr;
        clock_ = !(flags & AMMSF_NOCLOCK);
        // A failure to run is returned as the result of OpenFile, although the file is rendered by
        // then.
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
        // The list holds borrowed pointers, so only the stream handed out gets a reference.
        for (IMediaStream* s : streams()) {
            MSPID p{};
            s->GetInformation(&p, nullptr);
            if (p == purpose) {
                *stream = s;
                s->AddRef();
                return S_OK;
            }
        }
        return MS_E_NOSTREAM;
    }
    HRESULT EnumMediaStreams(LONG index, IMediaStream** stream) override {
        if (!stream) return E_POINTER;
        *stream = nullptr;
        std::vector<IMediaStream*> all = streams();
        // An index past the end gives S_FALSE, which passes SUCCEEDED; a loop over the streams has
        // to compare with S_OK or look for the null pointer.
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
        // A stream stopped and run again goes on where its samples were, not from the last seek.
        if (state == STREAMSTATE_STOP && state_ == STREAMSTATE_RUN) {
            // The furthest sample time counts: streams at 400000 and 380000 give 400000. Without
            // sample streams it stays at -1 and the next run starts with no seek. Stopping an
            // already stopped stream does not come here, so the stored time survives.
            resumeAt_ = -1;
            for (IMediaStream* s : samples_) resumeAt_ = std::max(resumeAt_, SampleStreamTime(s));
        }
        if (state == STREAMSTATE_RUN && state_ == STREAMSTATE_STOP && resumeAt_ >= 0 && seeking_) {
            STREAM_TIME at = resumeAt_;
            // Cleared before running, so that the position is used for one restart only and Seek
            // may take its reading-on path again.
            resumeAt_ = -1;
            seeking_->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
        }
        // Any state other than STREAMSTATE_RUN is treated as a stop. The recorded state changes
        // only when the graph accepted the call.
        HRESULT hr = state == STREAMSTATE_RUN ? control_->Run() : control_->Stop();
        if (SUCCEEDED(hr)) state_ = state;
        return hr;
    }
    // The graph's position, or the latest data the samples got when that is later (stopped: where the
    // stream goes on).
    HRESULT GetTime(STREAM_TIME* time) override {
        if (!time) return E_POINTER;
        if (!seeking_) return E_UNEXPECTED;
        HRESULT hr = seeking_->GetCurrentPosition(time);
        // With the graph at 300000 and a sample stream at 400000 the answer is 400000.
        if (SUCCEEDED(hr) && state_ == STREAMSTATE_RUN)
            for (IMediaStream* s : samples_) *time = std::max(*time, SampleStreamTime(s));
        if (SUCCEEDED(hr) && state_ == STREAMSTATE_STOP && resumeAt_ >= 0) *time = std::max(*time, resumeAt_);
        return hr;
    }
    HRESULT GetDuration(STREAM_TIME* duration) override {
        if (!duration) return E_POINTER;
        *duration = 0;
        if (!seeking_) return E_UNEXPECTED;
        HRESULT hr = seeking_->GetDuration(duration);
        // A graph that cannot tell its duration yields S_FALSE, again a success code, so callers
        // must compare with S_OK before using the value.
        return FAILED(hr) ? S_FALSE : hr;
    }
    HRESULT Seek(STREAM_TIME time) override {
        if (!seeking_) return E_UNEXPECTED;
        // Reading on: a running stream of samples only, asked for a time within a millisecond of where its
        // samples reached, goes on without a seek. The next sample is the one a seek would bring (a seek
        // lands on the nearest frame), and frame after frame is not decoded again from the key frame.
        if (state_ == STREAMSTATE_RUN && !audio_ && !samples_.empty() && resumeAt_ < 0) {
            // Each sample stream has to be near the wanted time, and one that has reached nothing
            // yet forces a real seek. The bounds are exclusive: for a stream at 400000, times from
            // 390001 to 409999 read on. Played audio rules this path out, as it has no sample time
            // to compare.
            bool next = true;
            for (IMediaStream* s : samples_) {
                const STREAM_TIME reached = SampleStreamTime(s);
                next =
                    next && reached >= 0 && time > reached - kReadOnWindow && time < reached + kReadOnWindow;
            }
            if (next) return S_OK;
        }
        // A position left from an earlier stop would otherwise make the next run jump back to it
        // and undo this seek.
        resumeAt_ = -1;
        // GetTime and SetState take the maximum with these times, so after a seek backwards the
        // old, later ones would win.
        for (IMediaStream* s : samples_) ResetSampleStreamTime(s);
        return seeking_->SetPositions(&time, AM_SEEKING_AbsolutePositioning, nullptr,
                                      AM_SEEKING_NoPositioning);
    }
    HRESULT GetEndOfStreamEventHandle(HANDLE* event) override {
        if (event) *event = nullptr;
        return E_NOTIMPL;
    }

  private:
    // Played audio comes first, then the sample streams in the order they were added. Adding
    // played audio after a video stream therefore moves the video from index 0 to index 1 in
    // EnumMediaStreams.
    std::vector<IMediaStream*> streams() {
        std::vector<IMediaStream*> out;
        if (audio_) out.push_back(audio_);
        out.insert(out.end(), samples_.begin(), samples_.end());
        return out;
    }
    // A stream the caller's samples get the data of, through the media stream filter.
    HRESULT addSampleStream(IUnknown* streamObject, const MSPID& purpose, IMediaStream** stream) {
        // One filter serves all sample streams. It is created with the first of them, so a graph
        // with played audio only never gets it.
        if (!streamFilter_) {
            HRESULT hr = CreateMediaStreamFilter(&streamFilter_);
            if (SUCCEEDED(hr)) hr = graph_->AddFilter(streamFilter_, u"MediaStreamFilter");
            if (FAILED(hr)) {
                // Back to null, so that a later AddMediaStream tries again instead of using a
                // filter that is not in the graph.
                com::SafeRelease(streamFilter_);
                return hr;
            }
        }
        IMediaStream* s = nullptr;
        HRESULT hr =
            CreateSampleStream(streamFilter_, this, purpose, streamObject, type_ == STREAMTYPE_WRITE, &s);
        if (FAILED(hr)) return hr;
        // The list takes over the reference just obtained; the caller's is added separately below.
        samples_.push_back(s);
        if (stream) {
            *stream = s;
            s->AddRef();
        }
        return S_OK;
    }

    IGraphBuilder* graph_ = nullptr;
    IBaseFilter* streamFilter_ = nullptr;
    std::vector<IMediaStream*> samples_;  // references
    IMediaControl* control_ = nullptr;
    IMediaSeeking* seeking_ = nullptr;
    RenderedStream* audio_ = nullptr;
    STREAM_TYPE type_ = STREAMTYPE_READ;
    STREAM_STATE state_ = STREAMSTATE_STOP;
    STREAM_TIME resumeAt_ = -1;  // where a stopped stream goes on; -1 from the graph's position
    static constexpr STREAM_TIME kReadOnWindow = 10000;  // 1 ms
    bool clock_ = true;
};

}  // namespace

HRESULT CreateMultiMediaStream(const CLSID&, IUnknown* outer, REFIID iid, void** object) {
    // The object is built without an outer unknown, so it cannot be aggregated.
    if (outer) return com::CLASS_E_NOAGGREGATION;
    return HandOut(new (std::nothrow) MultiMediaStream(), iid, object);
}

}  // namespace platform::dshow
