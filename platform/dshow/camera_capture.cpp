// The capture filter of a kernel-streaming video device and its output pin.
#include "platform/dshow/camera_capture.h"

#include <atomic>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "platform/dshow/media_filters.h"
#include "platform/ks/ksmedia.h"
#include "platform/ks/user_api.h"
#include "platform/ksproxy/interfaces.h"
#include "platform/ksproxy/proxy_filter.h"
#include "platform/win32/device_io.h"
#include "platform/win32/error.h"
#include "platform/win32/handles.h"
#include "platform/win32/sync.h"

namespace platform::dshow {

namespace {

// The number of reads kept with the driver: while one frame is being delivered, the other two can
// still be filled.
constexpr int kReads = 3;

// Turns a driver range into the media type offered for it. The subtype comes from the same
// FourccGuid mapping that rangeFor compares with, so the two must change together.
CMediaType rangeType(const KS_DATARANGE_VIDEO& r) {
    CMediaType mt(MEDIATYPE_Video);
    mt.subtype = FourccGuid(r.VideoInfoHeader.bmiHeader.biCompression);
    mt.formattype = FORMAT_VideoInfo;
    // The cast below reads one structure as the other. This checks only their sizes; the fields
    // must also lie in the same order.
    static_assert(sizeof(KS_VIDEOINFOHEADER) == sizeof(VIDEOINFOHEADER));
    mt.SetFormat(reinterpret_cast<const BYTE*>(&r.VideoInfoHeader), sizeof(VIDEOINFOHEADER));
    mt.SetSampleSize(r.VideoInfoHeader.bmiHeader.biSizeImage);
    mt.bTemporalCompression = FALSE;
    return mt;
}

class CaptureFilter;

// The negotiating side of the filter: it offers and checks types against the owner's ranges and
// remembers the format an application picks. The frames themselves come from the owner's thread
// through the inherited GetDeliveryBuffer and Deliver.
class CapturePin final : public CBaseOutputPin, public IAMStreamConfig, public ksproxy::IKsPropertySet {
  public:
    CapturePin(CaptureFilter* owner, CCritSec* lock, HRESULT* hr);
    // Repeated here because the two added interfaces bring IUnknown methods of their own, which
    // the overrides in CBasePin do not cover.
    DECLARE_PIN_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;

    // IAMStreamConfig
    HRESULT SetFormat(AM_MEDIA_TYPE* type) override;
    HRESULT GetFormat(AM_MEDIA_TYPE** type) override;
    HRESULT GetNumberOfCapabilities(int* count, int* size) override;
    HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) override;
    // IKsPropertySet: the pin's category here, every other set on the filter.
    HRESULT Set(const GUID& set, DWORD id, void* instanceData, DWORD instanceLength, void* propertyData,
                DWORD dataLength) override;
    HRESULT Get(const GUID& set, DWORD id, void* instanceData, DWORD instanceLength, void* propertyData,
                DWORD dataLength, DWORD* bytesReturned) override;
    HRESULT QuerySupported(const GUID& set, DWORD id, DWORD* typeSupport) override;

  private:
    ksproxy::IKsPropertySet* filterProperties();

    // Not a reference: the filter deletes this pin in its destructor and so outlives it.
    CaptureFilter* owner_;
    CMediaType format_;  // what SetFormat chose; major type GUID_NULL until then
};

// Lives as an aggregated part of the proxy. Pausing a connected filter opens a kernel pin in the
// negotiated format and starts a thread; the thread keeps reads queued, copies full frames into
// pool samples and delivers them. Stop ends the kernel pin and the thread before the state
// changes. The kernel handle and the frame size are set before the thread starts and the handle is
// cleared after it is joined, so the thread reads them without the lock.
class CaptureFilter final : public CBaseFilter {
  public:
    // The base gets the address of lock_ before that member is constructed, so the base
    // constructor must only store it.
    CaptureFilter(IUnknown* outer, HANDLE device, std::vector<KS_DATARANGE_VIDEO> ranges, GUID category,
                  HRESULT* hr)
        : CBaseFilter("Capture", outer, &lock_, CLSID_CaptureProxy, hr),
          device_(device),
          ranges_(std::move(ranges)),
          category_(category) {
        pin_ = new CapturePin(this, &lock_, hr);
    }
    ~CaptureFilter() override {
        // The thread uses pin_, so it has to be joined before the pin is deleted. Stop may already
        // have done this; a second call finds nothing to do.
        stopStreaming();
        delete pin_;
    }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? pin_ : nullptr; }

    HRESULT Pause() override {
        CAutoLock hold(&lock_);
        // Only the step from stopped opens the kernel pin; going from running to paused keeps the
        // pin and thread there are. An unconnected filter pauses without a device, and a failed
        // open leaves the state stopped.
        if (state_ == State_Stopped && pin_->IsConnected()) {
            HRESULT hr = openPin();
            if (FAILED(hr)) return hr;
        }
        return CBaseFilter::Pause();
    }
    HRESULT Run(REFERENCE_TIME start) override {
        CAutoLock hold(&lock_);
        HRESULT hr = CBaseFilter::Run(start);
        // Without a connection there is no kernel pin, and running is only a change of state.
        if (SUCCEEDED(hr) && pin_handle_) ks::KsSetPinState(pin_handle_, KSSTATE_RUN);
        return hr;
    }
    HRESULT Stop() override {
        CAutoLock hold(&lock_);
        // Joins the thread with the filter's lock held, so the streaming path must not wait for
        // that lock; stream and deliver don't take it. Downstream still sees a running or paused
        // source until the last delivery is over.
        stopStreaming();
        return CBaseFilter::Stop();
    }

    // Filled at construction and unchanged after that, so the pin reads it without locking and may
    // keep pointers into it for the filter's lifetime.
    const std::vector<KS_DATARANGE_VIDEO>& ranges() const { return ranges_; }
    const GUID& category() const { return category_; }
    // The range a type lies in: subtype and size of one of the driver's, frame time within its limits.
    const KS_DATARANGE_VIDEO* rangeFor(const CMediaType& type) const {
        // The format block is checked for presence and size before it is read as a
        // VIDEOINFOHEADER. Callers rely on this: a non-null result means pbFormat can be cast.
        if (type.majortype != MEDIATYPE_Video || type.formattype != FORMAT_VideoInfo ||
            type.cbFormat < sizeof(VIDEOINFOHEADER) || !type.pbFormat)
            return nullptr;
        const auto* v = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
        for (const auto& r : ranges_) {
            const auto& b = r.VideoInfoHeader.bmiHeader;
            const auto& c = r.ConfigCaps;
            // Both limits are inclusive, and a frame time of 0 means no preference. With limits
            // 333333 and 2000000, 400000 fits, 100000 does not, and 0 passes. Width and height
            // must be equal including the sign, and the first range that fits wins.
            if (type.subtype == FourccGuid(b.biCompression) && v->bmiHeader.biWidth == b.biWidth &&
                v->bmiHeader.biHeight == b.biHeight &&
                (v->AvgTimePerFrame == 0 ||
                 (v->AvgTimePerFrame >= c.MinFrameInterval && v->AvgTimePerFrame <= c.MaxFrameInterval)))
                return &r;
        }
        return nullptr;
    }

  private:
    // Called with the lock held and the thread not running. Asks the driver for a complete format
    // within the connected type's range, creates kernel pin 0 with it and starts reading.
    HRESULT openPin() {
        const CMediaType& mt = pin_->CurrentMediaType();
        const KS_DATARANGE_VIDEO* r = rangeFor(mt);
        if (!r) return VFW_E_NOT_CONNECTED;
        // A copy, so that putting in the connection's frame time leaves the stored range as the
        // driver gave it. A frame time of 0 keeps the range's own.
        KS_DATARANGE_VIDEO wanted = *r;
        const auto* v = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
        if (v->AvgTimePerFrame > 0) wanted.VideoInfoHeader.AvgTimePerFrame = v->AvgTimePerFrame;
        std::vector<BYTE> format;
        NTSTATUS status = ks::KsIntersectDataRange(device_, 0, &wanted.DataRange, &format);
        if (NT_SUCCESS(status)) status = ks::KsCreatePin(device_, 0, format, GENERIC_READ, &pin_handle_);
        if (!NT_SUCCESS(status)) {
            // Null is what Run and stopStreaming take as no open pin, so a failed creation must
            // not leave a value here.
            pin_handle_ = nullptr;
            return com::HRESULT_FROM_WIN32(win32::RtlNtStatusToDosError(status));
        }
        // The size comes from the format the driver settled on, not from the connection's type.
        // Read buffers, samples and the full-frame test in stream all use it.
        frameBytes_ = reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(format.data())
                          ->VideoInfoHeader.bmiHeader.biSizeImage;
        ks::KsSetPinState(pin_handle_, KSSTATE_PAUSE);
        // stopStreaming leaves the flag set, so it must be cleared before the thread starts or the
        // loop would end at once.
        quit_ = false;
        thread_ = std::thread([this] { stream(); });
        return S_OK;
    }
    // Works from any state: with no kernel pin and no thread the steps are skipped, so Stop and
    // the destructor can both call it.
    void stopStreaming() {
        // The pin stops first, so that its pending reads come back while their buffers exist.
        quit_ = true;
        if (pin_handle_) ks::KsSetPinState(pin_handle_, KSSTATE_STOP);
        // The thread waits on pin_handle_ until it ends, so the handle is closed only after the
        // join.
        if (thread_.joinable()) thread_.join();
        if (pin_handle_) win32::CloseHandle(pin_handle_);
        pin_handle_ = nullptr;
    }
    // Reads into a ring of buffers; each full frame becomes a sample.
    void stream() {
        // The driver writes through pointers into these vectors, so they must not be resized or
        // destroyed while a read is out.
        std::vector<std::vector<BYTE>> buffers(kReads, std::vector<BYTE>(frameBytes_));
        std::vector<ks::KsVideoFrameHeader> headers(kReads);
        std::vector<OVERLAPPED> overlapped(kReads);
        std::vector<HANDLE> events(kReads);
        // One manual-reset event for each slot, so that a wait ends for its own read and not for
        // another on the same handle.
        for (HANDLE& e : events) e = win32::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // Header and OVERLAPPED still hold the results of the last round and are set up afresh
        // before the slot goes back to the driver. The outcome is collected by GetOverlappedResult
        // on the same slot.
        auto queue = [&](int i) {
            ks::KsInitVideoFrameHeader(&headers[i], buffers[i].data(), frameBytes_);
            overlapped[i] = {};
            overlapped[i].hEvent = events[i];
            win32::DeviceIoControl(pin_handle_, IOCTL_KS_READ_STREAM, nullptr, 0, &headers[i],
                                   sizeof(headers[i]), nullptr, &overlapped[i]);
        };
        for (int i = 0; i < kReads; ++i) queue(i);
        // Negative means no frame has been stamped yet; deliver puts the first presentation time
        // here.
        LONGLONG first = -1;
        // Waits for reads in the kernel (GetOverlappedResult), never by polling: with the driver in this
        // process, the virtual clock only moves while this thread is idle in a kernel wait.
        std::vector<bool> pending(kReads, true);
        for (int n = 0; !quit_; ++n) {
            // Slots are waited for in the order they were queued, which keeps the frames in order:
            // n = 0, 1, 2, 3, 4 gives slots 0, 1, 2, 0, 1.
            int i = n % kReads;
            DWORD bytes = 0;
            const BOOL done = win32::GetOverlappedResult(pin_handle_, &overlapped[i], &bytes, TRUE);
            pending[static_cast<size_t>(i)] = false;
            // quit_ is looked at again after the wait, because stopping the pin is what brings a
            // waiting read back.
            if (!done || quit_) break;
            const KSSTREAM_HEADER& h = headers[i].Header;
            // A frame of another length is dropped and its slot queued again. Only a failed
            // delivery ends the loop here.
            if (h.DataUsed == frameBytes_ && !deliver(buffers[i].data(), h, &first)) break;
            queue(i);
            pending[static_cast<size_t>(i)] = true;
        }
        // The stopped pin gives every read back before its buffer goes.
        for (int i = 0; i < kReads; ++i) {
            DWORD bytes = 0;
            // A slot whose result was already collected must not be waited for again. If the loop
            // ends at slot 1, pending is true, false, true, and only slots 0 and 2 are waited for.
            if (pending[static_cast<size_t>(i)])
                win32::GetOverlappedResult(pin_handle_, &overlapped[i], &bytes, TRUE);
        }
        for (HANDLE e : events) win32::CloseHandle(e);
    }

    // Returns false only when the receiver fails the sample, which ends the thread's loop. S_FALSE
    // from a flushing input pin counts as success, so reading goes on through a flush.
    bool deliver(const BYTE* frame, const KSSTREAM_HEADER& h, LONGLONG* first) {
        IMediaSample* s = nullptr;
        // The pool does not wait. When the receiver still holds all its samples, this frame is
        // lost but the stream continues.
        if (FAILED(pin_->GetDeliveryBuffer(&s, static_cast<LONG>(frameBytes_)))) return true;
        BYTE* p = nullptr;
        s->GetPointer(&p);
        // Copied because the read buffer goes back to the driver as soon as this returns, while
        // the receiver may keep the sample longer.
        std::memcpy(p, frame, frameBytes_);
        s->SetActualDataLength(static_cast<LONG>(frameBytes_));
        // Stream times start at the first frame.
        if (*first < 0) *first = h.PresentationTime.Time;
        // With a first frame at 5000000 and a duration of 333333, a frame at 5333333 gets the
        // times 333333 to 666666.
        REFERENCE_TIME a = h.PresentationTime.Time - *first, b = a + h.Duration;
        s->SetTime(&a, &b);
        // Goes with bTemporalCompression FALSE in rangeType: no frame is described as depending on
        // another.
        s->SetSyncPoint(TRUE);
        const HRESULT hr = pin_->Deliver(s);
        // Drops this thread's reference. The sample returns to the pool now, or later if the
        // receiver took a reference of its own.
        s->Release();
        return SUCCEEDED(hr);
    }

    // One lock for the filter and its pin, since the base class and CapturePin are both given its
    // address.
    CCritSec lock_;
    HANDLE device_;  // the proxy's
    std::vector<KS_DATARANGE_VIDEO> ranges_;
    GUID category_;
    CapturePin* pin_;
    HANDLE pin_handle_ = nullptr;
    ULONG frameBytes_ = 0;
    std::thread thread_;
    std::atomic<bool> quit_{false};
};

CapturePin::CapturePin(CaptureFilter* owner, CCritSec* lock, HRESULT* hr)
    : CBaseOutputPin("capture pin", owner, lock, hr, u"Capture"), owner_(owner) {}

HRESULT CapturePin::NonDelegatingQueryInterface(REFIID iid, void** object) {
    if (iid == IID_IAMStreamConfig) return com::GetInterface(static_cast<IAMStreamConfig*>(this), object);
    if (iid == ksproxy::IID_IKsPropertySet)
        return com::GetInterface(static_cast<ksproxy::IKsPropertySet*>(this), object);
    return CBaseOutputPin::NonDelegatingQueryInterface(iid, object);
}

// The same test that openPin makes later, so a type accepted when connecting also finds its range
// when the filter pauses.
HRESULT CapturePin::CheckMediaType(const CMediaType* type) {
    return owner_->rangeFor(*type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Once a format is set, it is the only one offered.
HRESULT CapturePin::GetMediaType(int position, CMediaType* type) {
    // SetFormat can replace format_ from another thread, so the test and the copy happen under one
    // lock.
    CAutoLock hold(lock_);
    if (format_.majortype != GUID_NULL) {
        if (position != 0) return VFW_S_NO_MORE_ITEMS;
        *type = format_;
        return S_OK;
    }
    const auto& r = owner_->ranges();
    if (position < 0 || static_cast<size_t>(position) >= r.size()) return VFW_S_NO_MORE_ITEMS;
    *type = rangeType(r[static_cast<size_t>(position)]);
    return S_OK;
}

// Sets the format for the next connection, and reconnects at once if the pin is already connected.
// Needs a stopped filter. The caller's type is copied first, so filling in the frame time does not
// change it.
HRESULT CapturePin::SetFormat(AM_MEDIA_TYPE* type) {
    if (!type) return E_POINTER;
    CMediaType wanted(*type);
    IPin* peer = nullptr;
    {
        // The block ends the lock before the graph is asked to reconnect, so the graph is not
        // called with it held.
        CAutoLock hold(lock_);
        if (!owner_->IsStopped()) return VFW_E_NOT_STOPPED;
        const KS_DATARANGE_VIDEO* r = owner_->rangeFor(wanted);
        if (!r) return VFW_E_INVALIDMEDIATYPE;
        auto* v = reinterpret_cast<VIDEOINFOHEADER*>(wanted.pbFormat);
        // A caller without a preference gets the range's own frame time, so the stored format
        // names a definite rate.
        if (v->AvgTimePerFrame == 0) v->AvgTimePerFrame = r->VideoInfoHeader.AvgTimePerFrame;
        if (IsConnected()) {
            // Asked before format_ is changed, so a refusal leaves the old format and connection
            // in place. The test is for S_OK because a refusal comes as S_FALSE.
            if (GetConnected()->QueryAccept(&wanted) != S_OK) return VFW_E_INVALIDMEDIATYPE;
            peer = GetConnected();
            peer->AddRef();
        }
        format_ = wanted;
    }
    if (!peer) return S_OK;
    // The pointer served only to remember, past the end of the lock, that the pin was connected.
    peer->Release();
    IFilterGraph* graph = owner_->Graph();
    // Reconnecting brings the new format into use, as GetMediaType now offers nothing else.
    // Outside a graph it is only stored for a later connection.
    return graph ? graph->Reconnect(this) : S_OK;
}

// Answers with the first that exists: the connected type, the format from SetFormat, the driver's
// first range. The result is a new allocation that the caller frees.
HRESULT CapturePin::GetFormat(AM_MEDIA_TYPE** type) {
    if (!type) return E_POINTER;
    CAutoLock hold(lock_);
    CMediaType current;
    if (IsConnected())
        current = CurrentMediaType();
    else if (format_.majortype != GUID_NULL)
        current = format_;
    else if (!owner_->ranges().empty())
        current = rangeType(owner_->ranges().front());
    else
        return VFW_E_NOT_CONNECTED;
    *type = CreateMediaType(&current);
    return *type ? S_OK : E_OUTOFMEMORY;
}

// The size is the number of bytes GetStreamCaps writes to its caps buffer, so callers allocate by
// it.
HRESULT CapturePin::GetNumberOfCapabilities(int* count, int* size) {
    if (!count || !size) return E_POINTER;
    *count = static_cast<int>(owner_->ranges().size());
    *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
    return S_OK;
}

// The index runs over the driver's ranges even after SetFormat, unlike GetMediaType, which then
// offers one type. caps must have room for a whole VIDEO_STREAM_CONFIG_CAPS, as no length is
// passed.
HRESULT CapturePin::GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) {
    if (!type || !caps) return E_POINTER;
    *type = nullptr;
    const auto& r = owner_->ranges();
    if (index < 0) return E_INVALIDARG;
    // Past the end is S_FALSE, a success code with a null type: with 3 ranges, index 2 is the last
    // to work and 3 ends the listing.
    if (static_cast<size_t>(index) >= r.size()) return S_FALSE;
    const KS_DATARANGE_VIDEO& range = r[static_cast<size_t>(index)];
    static_assert(sizeof(KS_VIDEO_STREAM_CONFIG_CAPS) == sizeof(VIDEO_STREAM_CONFIG_CAPS));
    std::memcpy(caps, &range.ConfigCaps, sizeof(VIDEO_STREAM_CONFIG_CAPS));
    CMediaType mt = rangeType(range);
    *type = CreateMediaType(&mt);
    return *type ? S_OK : E_OUTOFMEMORY;
}

// Asks the filter's owner, which is the proxy when aggregated, for its property interface. The
// result carries a reference that Set, Get and QuerySupported release; null means the owner has
// none.
ksproxy::IKsPropertySet* CapturePin::filterProperties() {
    ksproxy::IKsPropertySet* set = nullptr;
    if (FAILED(
            owner_->GetOwner()->QueryInterface(ksproxy::IID_IKsPropertySet, reinterpret_cast<void**>(&set))))
        return nullptr;
    return set;
}

HRESULT CapturePin::Set(const GUID& set, DWORD id, void* instanceData, DWORD instanceLength,
                        void* propertyData, DWORD dataLength) {
    // The category can be read but not set, so the pin's own set is refused without asking the
    // filter.
    if (set == AMPROPSETID_Pin) return E_PROP_ID_UNSUPPORTED;
    ksproxy::IKsPropertySet* f = filterProperties();
    if (!f) return E_PROP_SET_UNSUPPORTED;
    HRESULT hr = f->Set(set, id, instanceData, instanceLength, propertyData, dataLength);
    f->Release();
    return hr;
}

HRESULT CapturePin::Get(const GUID& set, DWORD id, void* instanceData, DWORD instanceLength,
                        void* propertyData, DWORD dataLength, DWORD* bytesReturned) {
    if (set == AMPROPSETID_Pin) {
        if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
        if (!propertyData) return E_POINTER;
        // A buffer too small for the whole GUID is refused and left untouched.
        if (dataLength < sizeof(GUID)) return E_UNEXPECTED;
        std::memcpy(propertyData, &owner_->category(), sizeof(GUID));
        if (bytesReturned) *bytesReturned = sizeof(GUID);
        return S_OK;
    }
    ksproxy::IKsPropertySet* f = filterProperties();
    if (!f) return E_PROP_SET_UNSUPPORTED;
    HRESULT hr = f->Get(set, id, instanceData, instanceLength, propertyData, dataLength, bytesReturned);
    f->Release();
    return hr;
}

HRESULT CapturePin::QuerySupported(const GUID& set, DWORD id, DWORD* typeSupport) {
    if (!typeSupport) return E_POINTER;
    if (set == AMPROPSETID_Pin) {
        if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
        *typeSupport = ksproxy::KSPROPERTY_SUPPORT_GET;
        return S_OK;
    }
    ksproxy::IKsPropertySet* f = filterProperties();
    if (!f) return E_PROP_SET_UNSUPPORTED;
    HRESULT hr = f->QuerySupported(set, id, typeSupport);
    f->Release();
    return hr;
}

// The category the driver gives its pin; the capture category when it does not say.
GUID pinCategory(HANDLE device) {
    KSP_PIN request{};
    request.Property.Set = KSPROPSETID_Pin;
    request.Property.Id = KSPROPERTY_PIN_CATEGORY;
    request.Property.Flags = KSPROPERTY_TYPE_GET;
    request.PinId = 0;
    GUID category = PIN_CATEGORY_CAPTURE;
    ULONG returned = 0;
    // A failed or short answer may have overwritten part of the GUID, so the default is assigned
    // again and not taken from the initial value.
    if (!NT_SUCCESS(ks::KsSynchronousDeviceControl(device, IOCTL_KS_PROPERTY, &request, sizeof(request),
                                                   &category, sizeof(category), &returned)) ||
        returned != sizeof(category))
        category = PIN_CATEGORY_CAPTURE;
    return category;
}

}  // namespace

// Builds the capture part for an outer object that exposes IKsObject. On failure *inner stays
// null; on success it carries one reference.
HRESULT CreateCaptureFilterPart(IUnknown* outer, IUnknown** inner) {
    if (!outer || !inner) return E_POINTER;
    *inner = nullptr;
    // The proxy owns the handle; asking it adds a reference to the outer object, dropped at once.
    ksproxy::IKsObject* object = nullptr;
    if (FAILED(outer->QueryInterface(ksproxy::IID_IKsObject, reinterpret_cast<void**>(&object))))
        return E_NOINTERFACE;
    HANDLE device = object->KsGetObjectHandle();
    // The handle is used beyond this release, which holds only as long as the outer object lives;
    // the part must not outlive it.
    object->Release();
    std::vector<BYTE> data;
    NTSTATUS status = ks::KsGetPinDataRanges(device, 0, &data);
    if (!NT_SUCCESS(status)) return com::HRESULT_FROM_WIN32(win32::RtlNtStatusToDosError(status));
    std::vector<KS_DATARANGE_VIDEO> ranges = ks::KsVideoDataRanges(data);
    // A device whose pin 0 reports no video ranges can't offer a type, so no filter is made for
    // it.
    if (ranges.empty()) return VFW_E_NO_ACCEPTABLE_TYPES;
    HRESULT hr = S_OK;
    auto* filter =
        new (std::nothrow) CaptureFilter(outer, device, std::move(ranges), pinCategory(device), &hr);
    if (!filter) return E_OUTOFMEMORY;
    // The reference goes on the part's own count. Through an ordinary interface it would go to the
    // outer object, which controls this part by the non-delegating unknown returned below.
    filter->NonDelegatingAddRef();
    *inner = filter->NonDelegatingUnknown();
    return S_OK;
}

HRESULT CreateCaptureFilter(const std::string& filterPath, IBaseFilter** filter) {
    if (!filter) return E_POINTER;
    *filter = nullptr;
    // The creator is registered before the proxy is made, so that the proxy can have its capture
    // part built with itself as the outer object.
    ksproxy::SetFilterPartCreator(CreateCaptureFilterPart);
    return ksproxy::CreateKsProxy(filterPath, IID_IBaseFilter, reinterpret_cast<void**>(filter));
}

}  // namespace platform::dshow
