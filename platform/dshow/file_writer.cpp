// The write side's file writer: holds the file name the AVI multiplexer writes under, reports the end.
#include <cstring>

#include "platform/com/runtime.h"
#include "platform/dshow/media_filters.h"

namespace platform::dshow {

namespace {

// ---- File writer ----

class WriterInput final : public CBaseInputPin {
  public:
    WriterInput(CBaseFilter* owner, CCritSec* lock, HRESULT* hr)
        : CBaseInputPin("writer input", owner, lock, hr, u"in", u"in") {}
    // Only the major type is looked at, so a stream of any subtype is accepted.
    HRESULT CheckMediaType(const CMediaType* type) override {
        return type->majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT EndOfStream() override;
};

// Keeps the target name and reports the end of the stream; it opens no file and writes no bytes
// itself. The end comes in through WriterInput::EndOfStream, and sent_ lets one EC_COMPLETE out
// until the filter is paused again from the stopped state.
class FileWriter final : public CBaseFilter, public IFileSinkFilter, public IRendererState {
  public:
    FileWriter(IUnknown* outer, HRESULT* hr)
        : CBaseFilter("File writer", outer, &lock_, CLSID_FileWriter, hr) {
        input_ = new WriterInput(this, &lock_, hr);
    }
    ~FileWriter() override { delete input_; }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IFileSinkFilter) return com::GetInterface(static_cast<IFileSinkFilter*>(this), object);
        if (iid == IID_IRendererState) return com::GetInterface(static_cast<IRendererState*>(this), object);
        return CBaseFilter::NonDelegatingQueryInterface(iid, object);
    }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? input_ : nullptr; }
    // The name can change only while the filter is stopped. The media type is ignored.
    HRESULT SetFileName(LPCWSTR file, const AM_MEDIA_TYPE*) override {
        if (!file) return E_POINTER;
        CAutoLock hold(&lock_);
        if (!IsStopped()) return VFW_E_NOT_STOPPED;
        path_ = file;
        return S_OK;
    }
    // With no name set the caller gets null and E_FAIL; a null copy of a name that is set means
    // memory ran out.
    HRESULT GetCurFile(LPOLESTR* file, AM_MEDIA_TYPE* type) override {
        if (!file) return E_POINTER;
        if (type) *type = AM_MEDIA_TYPE{};
        *file = path_.empty() ? nullptr : TaskString(path_);
        return path_.empty() ? E_FAIL : (*file ? S_OK : E_OUTOFMEMORY);
    }
    HRESULT Pause() override {
        // Cleared only when leaving the stopped state. Pausing a running filter keeps both flags,
        // so resuming does not report the same end twice.
        if (state_ == State_Stopped) finished_ = sent_ = false;
        return CBaseFilter::Pause();
    }
    HRESULT Run(REFERENCE_TIME start) override {
        HRESULT hr = CBaseFilter::Run(start);
        // The stream may have ended while the filter was paused. finished() then only set the
        // flag, and the event goes out here.
        if (finished_ && !sent_.exchange(true)) NotifyEvent(EC_COMPLETE, S_OK, 0);
        return hr;
    }
    HRESULT finished() {
        finished_ = true;
        // exchange returns the old value, so of this call and Run only the first to get here sends
        // the event.
        if (state_ == State_Running && !sent_.exchange(true)) NotifyEvent(EC_COMPLETE, S_OK, 0);
        return S_OK;
    }
    // The graph takes the maximum of its seek target and the renderers' positions, so 0 never
    // moves the reported position.
    LONGLONG Position() override { return 0; }
    bool Prerolled() override { return true; }
    bool Finished() override { return finished_; }

  private:
    CCritSec lock_;
    WriterInput* input_;
    std::u16string path_;
    std::atomic<bool> finished_{false}, sent_{false};
};

HRESULT WriterInput::EndOfStream() {
    // Any answer other than S_OK goes back to the caller, and the end is not recorded.
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    return static_cast<FileWriter*>(filter_)->finished();
}

}  // namespace

HRESULT CreateFileWriter(const CLSID&, IUnknown* outer, REFIID iid, void** object) {
    HRESULT hr = S_OK;
    return HandOut(new (std::nothrow) FileWriter(outer, &hr), iid, object);
}

}  // namespace platform::dshow
