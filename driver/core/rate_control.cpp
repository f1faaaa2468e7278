// Rate control: the rate adaptation after each frame, the rate-change work item and the pin's frame
// duration.
#include "driver/core/rate_control.h"

namespace driver::core {

namespace {

// Bandwidth steps per rate index, for the step-up test.
constexpr uint16_t kRateBandwidth[kRateCount] = {140, 200, 235, 260, 276, 295, 310, 320, 330};
constexpr int32_t kBandwidthLimit = 1120;

}  // namespace

void AdaptFrameRate(CameraState* state, int32_t level, int32_t load) {
    if (state->autoRate == 0) {
        return;
    }
    const int32_t rate = state->rateIndex;
    state->adaptCounter = static_cast<uint16_t>(state->adaptCounter + 1);
    if (static_cast<int32_t>(state->adaptCounter) < rate + 5) {
        return;
    }
    state->adaptCounter = 0;
    if (rate < 0 || rate >= kRateCount || state->sizeIndex < 0 || state->sizeIndex >= kSizeCount) {
        return;
    }
    int32_t next = rate;
    if (level > static_cast<int32_t>(state->levelThresholds[state->sizeIndex])) {
        if (rate == 0) {
            return;
        }
        next = rate - 1;
    } else {
        const int32_t top = HighestAvailableRate(state);
        if (rate >= top) {
            return;
        }
        const int32_t step = kRateBandwidth[rate + 1] - kRateBandwidth[rate];
        if (step + load >= kBandwidthLimit) {
            return;
        }
        next = rate + 1;
    }
    state->pendingRateIndex = next;
    state->rateChangePending = 1;
}

void SetFrameDuration(PinFrameContext* pin, const CameraState* state) {
    if (pin->videoInfo != nullptr && state->rateIndex >= 0 && state->rateIndex < kRateCount) {
        pin->videoInfo->AvgTimePerFrame = kRates[state->rateIndex].streamDuration;
    }
}

void QueueRateChange(TransportState* t) {
    RateChangeWork* work = t->rateWork;
    // One rate-change item at a time; a cycle that finds it still busy has nothing new to add.
    if (work == nullptr || work->item == nullptr || InterlockedCompareExchange(&work->busy, 1, 0) != 0) {
        return;
    }
    InterlockedIncrement(&t->outstanding);
    IoQueueWorkItem(work->item, &ApplyRateChange, DelayedWorkQueue, work);
}

void ApplyRateChange(PDEVICE_OBJECT, PVOID context) {
    auto* work = static_cast<RateChangeWork*>(context);
    TransportState* transport = work->transport;
    InterlockedExchange(&work->busy, 0);
    // A stop may hold streamSemaphore while it waits for this item's unit of work: once the transport is
    // stopped, give the unit back and leave without touching it again.
    LARGE_INTEGER poll;
    poll.QuadPart = -10 * 10'000;
    while (KeWaitForSingleObject(&transport->streamSemaphore, Executive, KernelMode, FALSE, &poll) ==
           STATUS_TIMEOUT) {
        if (transport->state == kTransportStopped) {
            CompleteTransportWork(transport);
            return;
        }
    }
    CompleteTransportWork(transport);
    CameraState* state = transport->cameraState;
    if (state != nullptr && state->rateChangePending != 0) {
        state->rateIndex = state->pendingRateIndex;
        state->rateChangePending = 0;
        if (transport->hooks.reconfigure != nullptr) {
            (void)transport->hooks.reconfigure(transport->hooks.context, state);
        }
    }
    KeReleaseSemaphore(&transport->streamSemaphore, 0, 1, FALSE);
}

}  // namespace driver::core
