#include "platform/dshow/camera_capture.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/dshow/media_filters.h"
#include "platform/kernel/object.h"
#include "platform/kernel/sync.h"
#include "platform/ks/ksmedia.h"
#include "platform/ks/user_api.h"

namespace platform::dshow {

namespace {

constexpr int kReads = 3;

CMediaType rangeType(const KS_DATARANGE_VIDEO& r) {
    CMediaType mt(MEDIATYPE_Video);
    mt.subtype = FourccGuid(r.VideoInfoHeader.bmiHeader.biCompression);
    mt.formattype = FORMAT_VideoInfo;
    static_assert(sizeof(KS_VIDEOINFOHEADER) == sizeof(VIDEOINFOHEADER));
    mt.SetFormat(reinterpret_cast<const BYTE*>(&r.VideoInfoHeader), sizeof(VIDEOINFOHEADER));
    mt.SetSampleSize(r.VideoInfoHeader.bmiHeader.biSizeImage);
    mt.bTemporalCompression = FALSE;
    return mt;
}

class CaptureFilter;

class CapturePin final : public CBaseOutputPin {
  public:
    CapturePin(CaptureFilter* owner, CCritSec* lock, HRESULT* hr);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;

  private:
    CaptureFilter* owner_;
};

class CaptureFilter final : public CBaseFilter {
  public:
    CaptureFilter(HANDLE device, std::vector<KS_DATARANGE_VIDEO> ranges, HRESULT* hr)
        : CBaseFilter("Capture", nullptr, &lock_, CLSID_CaptureProxy, hr),
          device_(device),
          ranges_(std::move(ranges)) {
        pin_ = new CapturePin(this, &lock_, hr);
    }
    ~CaptureFilter() override {
        stopStreaming();
        delete pin_;
        ks::CloseHandle(device_);
    }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? pin_ : nullptr; }

    HRESULT Pause() override {
        CAutoLock hold(&lock_);
        if (state_ == State_Stopped && pin_->IsConnected()) {
            HRESULT hr = openPin();
            if (FAILED(hr)) return hr;
        }
        return CBaseFilter::Pause();
    }
    HRESULT Run(REFERENCE_TIME start) override {
        CAutoLock hold(&lock_);
        HRESULT hr = CBaseFilter::Run(start);
        if (SUCCEEDED(hr) && pin_handle_) ks::KsSetPinState(pin_handle_, KSSTATE_RUN);
        return hr;
    }
    HRESULT Stop() override {
        CAutoLock hold(&lock_);
        stopStreaming();
        return CBaseFilter::Stop();
    }

    const std::vector<KS_DATARANGE_VIDEO>& ranges() const { return ranges_; }
    const KS_DATARANGE_VIDEO* rangeFor(const CMediaType& type) const {
        if (type.majortype != MEDIATYPE_Video || type.formattype != FORMAT_VideoInfo ||
            type.cbFormat < sizeof(VIDEOINFOHEADER))
            return nullptr;
        const auto* v = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
        for (const auto& r : ranges_) {
            const auto& b = r.VideoInfoHeader.bmiHeader;
            if (type.subtype == FourccGuid(b.biCompression) && v->bmiHeader.biWidth == b.biWidth &&
                v->bmiHeader.biHeight == b.biHeight)
                return &r;
        }
        return nullptr;
    }

  private:
    HRESULT openPin() {
        const CMediaType& mt = pin_->CurrentMediaType();
        const KS_DATARANGE_VIDEO* r = rangeFor(mt);
        if (!r) return VFW_E_NOT_CONNECTED;
        KS_DATARANGE_VIDEO wanted = *r;
        const auto* v = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
        if (v->AvgTimePerFrame > 0) wanted.VideoInfoHeader.AvgTimePerFrame = v->AvgTimePerFrame;
        std::vector<BYTE> format;
        NTSTATUS status = ks::KsIntersectDataRange(device_, 0, &wanted.DataRange, &format);
        if (NT_SUCCESS(status)) status = ks::KsCreatePin(device_, 0, format, GENERIC_READ, &pin_handle_);
        if (!NT_SUCCESS(status)) {
            pin_handle_ = nullptr;
            return com::HRESULT_FROM_WIN32(ks::RtlNtStatusToDosError(status));
        }
        frameBytes_ = reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(format.data())
                          ->VideoInfoHeader.bmiHeader.biSizeImage;
        ks::KsSetPinState(pin_handle_, KSSTATE_PAUSE);
        quit_ = false;
        thread_ = std::thread([this] { stream(); });
        return S_OK;
    }
    void stopStreaming() {
        // The pin stops first, so that its pending reads come back while their buffers exist.
        quit_ = true;
        if (pin_handle_) ks::KsSetPinState(pin_handle_, KSSTATE_STOP);
        if (thread_.joinable()) thread_.join();
        if (pin_handle_) ks::CloseHandle(pin_handle_);
        pin_handle_ = nullptr;
    }
    // Reads into a ring of buffers; each full frame becomes a sample.
    void stream() {
        std::vector<std::vector<BYTE>> buffers(kReads, std::vector<BYTE>(frameBytes_));
        std::vector<ks::KsVideoFrameHeader> headers(kReads);
        std::vector<ks::OVERLAPPED> overlapped(kReads);
        std::vector<HANDLE> events(kReads);
        for (HANDLE& e : events) e = kernel::createEventHandle(NotificationEvent, FALSE);
        auto queue = [&](int i) {
            ks::KsInitVideoFrameHeader(&headers[i], buffers[i].data(), frameBytes_);
            overlapped[i] = {};
            overlapped[i].hEvent = events[i];
            ks::DeviceIoControl(pin_handle_, IOCTL_KS_READ_STREAM, nullptr, 0, &headers[i],
                                sizeof(headers[i]), nullptr, &overlapped[i]);
        };
        for (int i = 0; i < kReads; ++i) queue(i);
        LONGLONG first = -1;
        // Waits for reads in the kernel (GetOverlappedResult), never by polling: with the driver in this
        // process, the virtual clock only moves while this thread is idle in a kernel wait.
        std::vector<bool> pending(kReads, true);
        for (int n = 0; !quit_; ++n) {
            int i = n % kReads;
            DWORD bytes = 0;
            const BOOL done = ks::GetOverlappedResult(pin_handle_, &overlapped[i], &bytes, TRUE);
            pending[static_cast<size_t>(i)] = false;
            if (!done || quit_) break;
            const KSSTREAM_HEADER& h = headers[i].Header;
            if (h.DataUsed == frameBytes_ && !deliver(buffers[i].data(), h, &first)) break;
            queue(i);
            pending[static_cast<size_t>(i)] = true;
        }
        // The stopped pin gives every read back before its buffer goes.
        for (int i = 0; i < kReads; ++i) {
            DWORD bytes = 0;
            if (pending[static_cast<size_t>(i)])
                ks::GetOverlappedResult(pin_handle_, &overlapped[i], &bytes, TRUE);
        }
        for (HANDLE e : events) ks::CloseHandle(e);
    }

    bool deliver(const BYTE* frame, const KSSTREAM_HEADER& h, LONGLONG* first) {
        IMediaSample* s = nullptr;
        if (FAILED(pin_->GetDeliveryBuffer(&s, static_cast<LONG>(frameBytes_)))) return true;
        BYTE* p = nullptr;
        s->GetPointer(&p);
        std::memcpy(p, frame, frameBytes_);
        s->SetActualDataLength(static_cast<LONG>(frameBytes_));
        // Stream times start at the first frame.
        if (*first < 0) *first = h.PresentationTime.Time;
        REFERENCE_TIME a = h.PresentationTime.Time - *first, b = a + h.Duration;
        s->SetTime(&a, &b);
        s->SetSyncPoint(TRUE);
        const HRESULT hr = pin_->Deliver(s);
        s->Release();
        return SUCCEEDED(hr);
    }

    CCritSec lock_;
    HANDLE device_;
    std::vector<KS_DATARANGE_VIDEO> ranges_;
    CapturePin* pin_;
    HANDLE pin_handle_ = nullptr;
    ULONG frameBytes_ = 0;
    std::thread thread_;
    std::atomic<bool> quit_{false};
};

CapturePin::CapturePin(CaptureFilter* owner, CCritSec* lock, HRESULT* hr)
    : CBaseOutputPin("capture pin", owner, lock, hr, u"Capture"), owner_(owner) {}

HRESULT CapturePin::CheckMediaType(const CMediaType* type) {
    return owner_->rangeFor(*type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CapturePin::GetMediaType(int position, CMediaType* type) {
    const auto& r = owner_->ranges();
    if (position < 0 || static_cast<size_t>(position) >= r.size()) return VFW_S_NO_MORE_ITEMS;
    *type = rangeType(r[static_cast<size_t>(position)]);
    return S_OK;
}

}  // namespace

HRESULT CreateCaptureFilter(const std::string& filterPath, IBaseFilter** filter) {
    if (!filter) return E_POINTER;
    *filter = nullptr;
    HANDLE device = nullptr;
    NTSTATUS status = ks::KsOpenFilter(filterPath, &device);
    if (!NT_SUCCESS(status)) return com::HRESULT_FROM_WIN32(ks::RtlNtStatusToDosError(status));
    std::vector<BYTE> ranges;
    status = ks::KsGetPinDataRanges(device, 0, &ranges);
    if (!NT_SUCCESS(status)) {
        ks::CloseHandle(device);
        return com::HRESULT_FROM_WIN32(ks::RtlNtStatusToDosError(status));
    }
    HRESULT hr = S_OK;
    return HandOut(new (std::nothrow) CaptureFilter(device, ks::KsVideoDataRanges(ranges), &hr),
                   IID_IBaseFilter, reinterpret_cast<void**>(filter));
}

}  // namespace platform::dshow
