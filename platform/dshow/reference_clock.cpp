// The system reference clock over the platform's one clock, and waiting on a reference clock.
#include "platform/dshow/media_filters.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/sync.h"

namespace platform::dshow {

namespace {

// Serves the platform's time as a COM reference clock and lets a thread sleep until a clock
// reaches a given time. The clock only tells time: advise requests are refused with a zero cookie,
// so WaitForClock reads the time once and sleeps on a kernel event instead.
class SystemClock final : public CUnknown, public IReferenceClock {
  public:
    explicit SystemClock(IUnknown* outer) : CUnknown("SystemClock", outer) {}
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IReferenceClock) return com::GetInterface(static_cast<IReferenceClock*>(this), object);
        return CUnknown::NonDelegatingQueryInterface(iid, object);
    }
    HRESULT GetTime(REFERENCE_TIME* time) override {
        if (!time) return E_POINTER;
        *time = kernel::now();
        return S_OK;
    }
    HRESULT AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT, DWORD_PTR* cookie) override {
        if (cookie) *cookie = 0;
        return E_NOTIMPL;
    }
    HRESULT AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE, DWORD_PTR* cookie) override {
        if (cookie) *cookie = 0;
        return E_NOTIMPL;
    }
    // No advise call hands out a cookie, so there is nothing to cancel.
    HRESULT Unadvise(DWORD_PTR) override { return S_FALSE; }
};

}  // namespace

HRESULT CreateSystemClock(const CLSID&, IUnknown* outer, REFIID iid, void** object) {
    return HandOut(new (std::nothrow) SystemClock(outer), iid, object);
}

// True when the time has come, or when the clock is null or fails, so neither blocks the caller;
// false when `cancel` ends the wait. From 5000000 to 5200000 the timeout is -200000, or 20 ms.
bool WaitForClock(IReferenceClock* clock, REFERENCE_TIME time, ::KEVENT* cancel) {
    REFERENCE_TIME now = 0;
    if (!clock || FAILED(clock->GetTime(&now))) return true;
    if (now >= time) return true;
    LARGE_INTEGER timeout;
    timeout.QuadPart = -(time - now);  // relative
    return KeWaitForSingleObject(cancel, Executive, KernelMode, FALSE, &timeout) == STATUS_TIMEOUT;
}

}  // namespace platform::dshow
