// Camera state: creation, initialisation and release of the driver-wide record.
#include "driver/core/camera_state.h"

#include <new>

#include "driver/media/pool_alloc.h"

namespace driver::core {

namespace {

// Changed only through interlocked operations, so creation and release each take effect for a
// single caller.
CameraState* volatile gCameraState = nullptr;

constexpr int32_t kModelIndex = 2;
constexpr int32_t kInputImages = 2;

}  // namespace

CameraState* GetCameraState() {
    // Once the record exists, this read is all a call costs.
    CameraState* state = gCameraState;
    if (state != nullptr) {
        return state;
    }
    void* block = PoolAllocDevice(sizeof(CameraState));
    if (block == nullptr) {
        return nullptr;
    }
    // The empty parentheses zero the record, and InitCameraState relies on that when it tests for
    // a null module and an empty image list.
    auto* fresh = new (block) CameraState();
    // Stores the new record only if the pointer is still null. Otherwise the earlier record comes
    // back and this one is destroyed, so racing callers all get the same one.
    auto* previous = static_cast<CameraState*>(
        InterlockedCompareExchangePointer(reinterpret_cast<PVOID volatile*>(&gCameraState), fresh, nullptr));
    if (previous != nullptr) {
        // Another caller made it first.
        fresh->~CameraState();
        PoolFree(fresh);
        return previous;
    }
    return fresh;
}

void FreeCameraState() {
    // The pointer is taken and cleared in one step, so a second call finds null and frees nothing
    // twice.
    auto* state = static_cast<CameraState*>(
        InterlockedExchangePointer(reinterpret_cast<PVOID volatile*>(&gCameraState), nullptr));
    if (state == nullptr) {
        return;
    }
    ReleaseCameraStateResources(state);
    state->~CameraState();
    PoolFree(state);
}

void InitCameraState(CameraState* state, PUNICODE_STRING registryPath, DeviceContext* device,
                     ModuleFactory createModule, SettingsRestorer restoreSettings) {
    if (state == nullptr) {
        return;
    }
    state->adaptCounter = 0;
    state->device = device;
    state->rateChangePending = 0;
    // Starts at 1 with a limit of 1, so the first acquire succeeds at once.
    KeInitializeSemaphore(&state->cameraLock, 1, 1);
    state->width = kRequestedSizes[0].width;
    state->height = kRequestedSizes[0].height;
    state->sizeIndex = 0;
    // Index 2 is 15 frames per second.
    state->rateIndex = 2;
    state->subtypeCode = kSubtypeYv12;
    state->alternateCount = 9;
    state->alternateSetting = 9;
    state->autoRate = 0;
    state->outputPixelType = PixelPlanar420;
    for (int32_t i = 0; i < kSizeCount; ++i) {
        state->levelThresholds[i] = kDefaultLevelThresholds[i];
    }

    // A module left from an earlier start is kept.
    if (state->module == nullptr) {
        state->module = createModule != nullptr ? createModule(kModelIndex) : nullptr;
    }
    // Without a module, the images, registry path and saved settings are all skipped.
    if (state->module == nullptr) {
        return;
    }
    const int32_t w = state->width;
    const int32_t h = state->height;
    // The output image is allocated only together with new input images; a repeated start with
    // images present keeps both.
    if (state->inputFrames.count == 0 &&
        FrameList::Allocate(&state->inputFrames, kInputImages, w, h, w, PixelPlanar420) == kResultDone) {
        (void)CImageBuffer::InitAllocate(&state->outputImage, PixelPlanar420, w, h, w);
    }
    state->registryPath = registryPath;
    // Comes last because the settings are restored into the module.
    if (restoreSettings != nullptr) {
        (void)restoreSettings(state);
    }
}

void ReleaseCameraStateResources(CameraState* state) {
    if (state == nullptr) {
        return;
    }
    if (state->module != nullptr) {
        state->module->DeleteThis(kDeleteFreeMemory);
        // Cleared so that a repeated release skips it and a later InitCameraState creates a new
        // module.
        state->module = nullptr;
    }
    if (state->inputFrames.count > 0) {
        (void)FrameList::Free(&state->inputFrames);
    }
    (void)CImageBuffer::Release(&state->outputImage);
}

void AcquireCameraLock(CameraState* state) {
    // Waits without a timeout and is not alertable.
    KeWaitForSingleObject(&state->cameraLock, Executive, KernelMode, FALSE, nullptr);
}

void ReleaseCameraLock(CameraState* state) {
    // Call only while holding the lock: a release beyond the limit of 1 raises an exception.
    KeReleaseSemaphore(&state->cameraLock, 0, 1, FALSE);
}

}  // namespace driver::core
