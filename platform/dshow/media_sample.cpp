// Media samples and the sample pool they return to.
#include <algorithm>
#include <cstring>

#include "platform/com/object.h"
#include "platform/dshow/base_filter.h"

namespace platform::dshow {

// The sample keeps a bare pointer to its pool and calls it on the last Release, so the pool has to
// outlive every sample it hands out.
CMediaSample::CMediaSample(SamplePool* pool, LONG capacity)
    : pool_(pool), buffer_(static_cast<size_t>(capacity)) {}

HRESULT CMediaSample::QueryInterface(REFIID iid, void** object) {
    return com::QueryInterfaceTable(iid, object, {{IID_IMediaSample, this}});
}

ULONG CMediaSample::AddRef() {
    return static_cast<ULONG>(++ref_);
}

// At zero the sample goes back to the pool's free list and is not deleted. The count is kept in a
// local because, after giveBack, another thread may already have taken the sample and set ref_
// again.
ULONG CMediaSample::Release() {
    LONG left = --ref_;
    if (left == 0) pool_->giveBack(this);
    return static_cast<ULONG>(left);
}

// The buffer grows but never shrinks here, so a reused sample serves smaller requests without
// reallocating. Stored times keep their old values; clearing the flags is enough, since the
// getters test those first.
void CMediaSample::reset(LONG capacity) {
    if (buffer_.size() < static_cast<size_t>(capacity)) buffer_.resize(static_cast<size_t>(capacity));
    actual_ = 0;
    timeValid_ = stopValid_ = mediaTimeValid_ = false;
    sync_ = preroll_ = discontinuity_ = false;
    typeChanged_ = false;
    pending_.reset();
}

// Carries out a postponed picture write when the bytes are first needed. Moving pending_ into a
// local empties the member, so the picture is written once and then let go.
void CMediaSample::settle() {
    if (!pending_) return;
    std::shared_ptr<PendingPicture> picture = std::move(pending_);
    picture->write(buffer_.data());
}

// Settling first puts a postponed picture into the buffer being given away, not the one coming in.
// The length is then clamped: 1000 valid bytes with a 600-byte replacement become 600.
void CMediaSample::ExchangeBuffer(std::vector<BYTE>* other) {
    settle();
    buffer_.swap(*other);
    actual_ = std::min(actual_, static_cast<LONG>(buffer_.size()));
}

HRESULT CMediaSample::GetPointer(BYTE** buffer) {
    if (!buffer) return E_POINTER;
    settle();
    *buffer = buffer_.data();
    return S_OK;
}

HRESULT CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
    if (!start || !end) return E_POINTER;
    if (!timeValid_) return VFW_E_SAMPLE_TIME_NOT_SET;
    *start = start_;
    if (stopValid_) {
        *end = stop_;
        return S_OK;
    }
    *end = start_ + 1;
    return VFW_S_NO_STOP_TIME;
}

// A null start invalidates both times, and an end without a start is stored but not marked valid.
HRESULT CMediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
    timeValid_ = start != nullptr;
    stopValid_ = start && end;
    if (start) start_ = *start;
    if (end) stop_ = *end;
    return S_OK;
}

HRESULT CMediaSample::SetSyncPoint(BOOL sync) {
    sync_ = sync != FALSE;
    return S_OK;
}

HRESULT CMediaSample::SetPreroll(BOOL preroll) {
    preroll_ = preroll != FALSE;
    return S_OK;
}

HRESULT CMediaSample::SetActualDataLength(LONG length) {
    if (length < 0 || static_cast<size_t>(length) > buffer_.size()) return VFW_E_BUFFER_OVERFLOW;
    actual_ = length;
    return S_OK;
}

HRESULT CMediaSample::GetMediaType(AM_MEDIA_TYPE** type) {
    if (!type) return E_POINTER;
    *type = nullptr;
    if (!typeChanged_) return S_FALSE;
    *type = CreateMediaType(&type_);
    return *type ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMediaSample::SetMediaType(AM_MEDIA_TYPE* type) {
    typeChanged_ = type != nullptr;
    if (type) type_ = *type;
    return S_OK;
}

HRESULT CMediaSample::SetDiscontinuity(BOOL discontinuity) {
    discontinuity_ = discontinuity != FALSE;
    return S_OK;
}

HRESULT CMediaSample::GetMediaTime(LONGLONG* start, LONGLONG* end) {
    if (!start || !end) return E_POINTER;
    if (!mediaTimeValid_) return VFW_E_MEDIA_TIME_NOT_SET;
    *start = mediaStart_;
    *end = mediaStop_;
    return S_OK;
}

HRESULT CMediaSample::SetMediaTime(LONGLONG* start, LONGLONG* end) {
    mediaTimeValid_ = start && end;
    if (mediaTimeValid_) {
        mediaStart_ = *start;
        mediaStop_ = *end;
    }
    return S_OK;
}

SamplePool::SamplePool(int count) {
    for (int i = 0; i < count; ++i) all_.push_back(new CMediaSample(this, 0));
    free_ = all_;
}

SamplePool::~SamplePool() {
    for (CMediaSample* s : all_) delete s;
}

// Returns null at once when no sample is free. A popped sample belongs to this call alone, so
// reset, which may allocate, can run outside the lock.
CMediaSample* SamplePool::GetSample(LONG capacity) {
    CMediaSample* s = nullptr;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (free_.empty()) return nullptr;
        s = free_.back();
        free_.pop_back();
    }
    s->reset(capacity);
    s->ref_ = 1;
    return s;
}

void SamplePool::giveBack(CMediaSample* sample) {
    sample->pending_.reset();
    std::lock_guard<std::mutex> hold(mutex_);
    free_.push_back(sample);
}

}  // namespace platform::dshow
