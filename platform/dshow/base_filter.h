// The base classes filters are written on: locks, samples, pins and the filter itself.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/server.h"
#include "platform/dshow/interfaces.h"
#include "platform/dshow/pending_picture.h"

namespace platform::dshow {

using com::CUnknown;

// A recursive lock and its scope guard.
class CCritSec {
  public:
    void Lock() { mutex_.lock(); }
    void Unlock() { mutex_.unlock(); }

  private:
    std::recursive_mutex mutex_;
};

class CAutoLock {
  public:
    explicit CAutoLock(CCritSec* lock) : lock_(lock) { lock_->Lock(); }
    ~CAutoLock() { lock_->Unlock(); }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

  private:
    CCritSec* lock_;
};

// What a filter tells its graph (the graph's event queue).
constexpr IID IID_IMediaEventSink = BaseIid(0x56A868A2);
struct IMediaEventSink : IUnknown {
    virtual HRESULT Notify(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;

  protected:
    ~IMediaEventSink() = default;
};

// A sample over a buffer of its pool; the last Release gives it back to the pool.
class SamplePool;
class CMediaSample final : public IMediaSample {
  public:
    CMediaSample(SamplePool* pool, LONG capacity);
    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetPointer(BYTE** buffer) override;
    LONG GetSize() override { return static_cast<LONG>(buffer_.size()); }
    HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
    HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
    HRESULT IsSyncPoint() override { return sync_ ? S_OK : S_FALSE; }
    HRESULT SetSyncPoint(BOOL sync) override;
    HRESULT IsPreroll() override { return preroll_ ? S_OK : S_FALSE; }
    HRESULT SetPreroll(BOOL preroll) override;
    LONG GetActualDataLength() override { return actual_; }
    HRESULT SetActualDataLength(LONG length) override;
    HRESULT GetMediaType(AM_MEDIA_TYPE** type) override;
    HRESULT SetMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT IsDiscontinuity() override { return discontinuity_ ? S_OK : S_FALSE; }
    HRESULT SetDiscontinuity(BOOL discontinuity) override;
    HRESULT GetMediaTime(LONGLONG* start, LONGLONG* end) override;
    HRESULT SetMediaTime(LONGLONG* start, LONGLONG* end) override;

    void reset(LONG capacity);
    // Swaps the sample's bytes with `other`: a receiver that keeps the picture takes it without a copy.
    // The sample's contents are the old buffer's afterwards (its size may differ); only its sole holder,
    // inside Receive, may call this.
    void ExchangeBuffer(std::vector<BYTE>* other);
    // The sample's bytes as a picture written when they are first read (GetPointer, ExchangeBuffer);
    // a receiver that keeps the picture itself takes it with TakePending and never reads the bytes.
    void SetPending(std::shared_ptr<PendingPicture> picture) { pending_ = std::move(picture); }
    std::shared_ptr<PendingPicture> TakePending() { return std::move(pending_); }

  private:
    friend class SamplePool;
    void settle();
    SamplePool* pool_;
    std::atomic<LONG> ref_{0};
    std::vector<BYTE> buffer_;
    LONG actual_ = 0;
    bool timeValid_ = false, stopValid_ = false, mediaTimeValid_ = false;
    REFERENCE_TIME start_ = 0, stop_ = 0;
    LONGLONG mediaStart_ = 0, mediaStop_ = 0;
    bool sync_ = false, preroll_ = false, discontinuity_ = false;
    CMediaType type_;
    bool typeChanged_ = false;
    std::shared_ptr<PendingPicture> pending_;
};

// A fixed set of samples reused for every frame: GetSample waits for none, it hands out a free one or null.
class SamplePool {
  public:
    explicit SamplePool(int count = 4);
    ~SamplePool();
    SamplePool(const SamplePool&) = delete;
    SamplePool& operator=(const SamplePool&) = delete;
    // A free sample with at least `capacity` bytes and one reference; null when all are out.
    CMediaSample* GetSample(LONG capacity);
    void giveBack(CMediaSample* sample);

  private:
    std::mutex mutex_;
    std::vector<CMediaSample*> all_;
    std::vector<CMediaSample*> free_;
};

class CBaseFilter;

// IUnknown of a pin: its own interfaces, the filter's reference count.
#define DECLARE_PIN_IUNKNOWN                                         \
    HRESULT QueryInterface(const IID& iid, void** object) override { \
        return NonDelegatingQueryInterface(iid, object);             \
    }                                                                \
    ULONG AddRef() override {                                        \
        return GetOwner()->AddRef();                                 \
    }                                                                \
    ULONG Release() override {                                       \
        return GetOwner()->Release();                                \
    }

class CBasePin : public CUnknown, public IPin {
  public:
    // `id` is what FindPin and QueryId use; the name (QueryPinInfo) defaults to it.
    CBasePin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, LPCWSTR name,
             PIN_DIRECTION direction, LPCWSTR id = nullptr);
    ~CBasePin() override;

    DECLARE_PIN_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    ULONG NonDelegatingAddRef() override { return GetOwner()->AddRef(); }
    ULONG NonDelegatingRelease() override { return GetOwner()->Release(); }

    HRESULT Connect(IPin* receive, const AM_MEDIA_TYPE* type) override;
    HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
    HRESULT Disconnect() override;
    HRESULT ConnectedTo(IPin** pin) override;
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT QueryPinInfo(PIN_INFO* info) override;
    HRESULT QueryDirection(PIN_DIRECTION* direction) override;
    HRESULT QueryId(LPOLESTR* id) override;
    HRESULT QueryAccept(const AM_MEDIA_TYPE* type) override;
    HRESULT EnumMediaTypes(IEnumMediaTypes** types) override;
    HRESULT QueryInternalConnections(IPin** pins, ULONG* count) override;
    HRESULT EndOfStream() override { return S_OK; }
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    // What a derived pin decides.
    virtual HRESULT CheckMediaType(const CMediaType* type) = 0;
    // S_OK with the type at `position`, VFW_S_NO_MORE_ITEMS past the end.
    virtual HRESULT GetMediaType(int position, CMediaType* type);
    virtual HRESULT SetMediaType(const CMediaType* type);
    virtual HRESULT CheckConnect(IPin* pin);
    virtual HRESULT CompleteConnect(IPin* receive);
    virtual HRESULT BreakConnect();
    // The filter goes from stopped to paused (Active) or back (Inactive).
    virtual HRESULT Active() { return S_OK; }
    virtual HRESULT Inactive() { return S_OK; }

    bool IsConnected() const { return connected_ != nullptr; }
    IPin* GetConnected() const { return connected_; }
    const CMediaType& CurrentMediaType() const { return type_; }
    bool IsFlushing() const { return flushing_; }
    const std::u16string& Id() const { return id_; }
    const std::u16string& Name() const { return name_; }
    CBaseFilter* Filter() const { return filter_; }
    PIN_DIRECTION Direction() const { return direction_; }
    REFERENCE_TIME SegmentStart() const { return segmentStart_; }

  protected:
    HRESULT TryConnect(IPin* receive, const CMediaType* type);
    HRESULT TryTypes(IPin* receive, const AM_MEDIA_TYPE* partial, IEnumMediaTypes* types);

    CBaseFilter* filter_;
    CCritSec* lock_;
    std::u16string name_;
    std::u16string id_;
    PIN_DIRECTION direction_;
    IPin* connected_ = nullptr;  // a reference
    CMediaType type_;
    std::atomic<bool> flushing_{false};
    REFERENCE_TIME segmentStart_ = 0, segmentStop_ = 0;
    double segmentRate_ = 1.0;
};

class CBaseInputPin : public CBasePin, public IMemInputPin {
  public:
    CBaseInputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, LPCWSTR name,
                  LPCWSTR id = nullptr);
    DECLARE_PIN_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    // Refuses samples while flushing or stopped (VFW_E_WRONG_STATE).
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT ReceiveCanBlock() override { return S_OK; }
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT EndOfStream() override;

  protected:
    HRESULT CheckStreaming();
};

class CBaseOutputPin : public CBasePin {
  public:
    CBaseOutputPin(const char* objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* result, LPCWSTR name,
                   LPCWSTR id = nullptr);
    HRESULT CompleteConnect(IPin* receive) override;
    HRESULT BreakConnect() override;
    // A free sample of the pin's pool with at least `size` bytes (E_OUTOFMEMORY when all are out).
    HRESULT GetDeliveryBuffer(IMediaSample** sample, LONG size);
    HRESULT Deliver(IMediaSample* sample);
    HRESULT DeliverEndOfStream();
    HRESULT DeliverBeginFlush();
    HRESULT DeliverEndFlush();
    HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

  protected:
    IMemInputPin* input_ = nullptr;  // the peer's, a reference
    SamplePool pool_;
};

class CBaseFilter : public CUnknown, public IBaseFilter {
  public:
    CBaseFilter(const char* objectName, IUnknown* outer, CCritSec* lock, REFCLSID clsid,
                HRESULT* result = nullptr);
    ~CBaseFilter() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    HRESULT GetState(DWORD milliseconds, FILTER_STATE* state) override;
    HRESULT SetSyncSource(IReferenceClock* clock) override;
    HRESULT GetSyncSource(IReferenceClock** clock) override;
    HRESULT EnumPins(IEnumPins** pins) override;
    HRESULT FindPin(LPCWSTR id, IPin** pin) override;
    HRESULT QueryFilterInfo(FILTER_INFO* info) override;
    HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
    HRESULT QueryVendorInfo(LPOLESTR* info) override;

    virtual int GetPinCount() = 0;
    virtual CBasePin* GetPin(int n) = 0;

    // Posts an event to the graph (E_NOTIMPL outside one).
    HRESULT NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2);
    FILTER_STATE State() const { return state_; }
    // The graph's clock (a reference the filter holds), null when it has none.
    IReferenceClock* Clock() const { return clock_; }
    bool IsStopped() const { return state_ == State_Stopped; }
    IFilterGraph* Graph() const { return graph_; }
    const std::u16string& FilterName() const { return name_; }
    CCritSec* FilterLock() const { return lock_; }
    REFERENCE_TIME StartTime() const { return start_; }

  protected:
    CCritSec* lock_;
    CLSID clsid_;
    std::atomic<FILTER_STATE> state_{State_Stopped};
    IFilterGraph* graph_ = nullptr;  // not a reference: the graph holds the filter
    IMediaEventSink* sink_ = nullptr;
    IReferenceClock* clock_ = nullptr;
    std::u16string name_;
    REFERENCE_TIME start_ = 0;
};

// Copies a UTF-16 string into a fixed buffer, cut to fit and terminated.
void CopyName(char16_t* target, size_t capacity, const std::u16string& text);
// A task-memory copy of `text` (for QueryId and the like).
LPOLESTR TaskString(const std::u16string& text);

}  // namespace platform::dshow
