// What every stream sample does: its stream, times, updates and their completion.
#include "platform/dshow/sample_stream.h"
#include "platform/win32/sync.h"

namespace platform::dshow {

StreamSampleBase::StreamSampleBase(const char* name, SampleStream* stream)
    : CUnknown(name, nullptr), stream_(stream) {
    stream_->NonDelegatingAddRef();
}

StreamSampleBase::~StreamSampleBase() {
    stream_->NonDelegatingRelease();
}

HRESULT StreamSampleBase::getMediaStream(IMediaStream** stream) {
    if (!stream) return E_POINTER;
    *stream = stream_;
    stream_->AddRef();
    return S_OK;
}

HRESULT StreamSampleBase::getSampleTimes(STREAM_TIME* start, STREAM_TIME* end, STREAM_TIME* current) {
    if (current) *current = stream_->currentTime();
    // The times are the stream's; read under its lock through status() to see a completed update.
    stream_->status(this, 0, 0);
    if (start) *start = start_;
    if (end) *end = end_;
    return S_OK;
}

HRESULT StreamSampleBase::setSampleTimes(const STREAM_TIME* start, const STREAM_TIME* end) {
    if (start) start_ = *start;
    if (end) end_ = *end;
    return S_OK;
}

HRESULT StreamSampleBase::update(DWORD flags, HANDLE event, void* apc) {
    if (apc) return E_NOTIMPL;
    if (flags & ~SSUPDATE_ASYNC) return E_INVALIDARG;
    // The caller's event, which it keeps open until the update completes.
    event_ = event;
    return stream_->queue(this, (flags & SSUPDATE_ASYNC) != 0);
}

HRESULT StreamSampleBase::completionStatus(DWORD flags, DWORD milliseconds) {
    return stream_->status(this, flags, milliseconds);
}

void StreamSampleBase::complete(HRESULT status) {
    status_ = status;
    if (event_) win32::SetEvent(event_);
    stream_->notifyAll();
}

}  // namespace platform::dshow
