// Camera mode configuration over the camera's mode table.
#include "driver/core/camera_mode.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "driver/core/camera_control.h"
#include "driver/core/frame_assembly.h"
#include "driver/core/usb_requests.h"
#include "driver/media/effect_properties.h"
#include "platform/camera/camera_protocol.h"

namespace driver::core {
namespace {

namespace cam = platform::camera;

// Replaces the images only when the new ones could be made; the old ones stay otherwise.
void ReallocateImages(CameraState* state) {
    // These dimensions are the ones ConfigureModule has just stored, so the capture mode must be
    // settled before the images are made.
    const int32_t cw = state->cameraMode.cameraWidth;
    const int32_t ch = state->cameraMode.cameraHeight;
    FrameList fresh;
    // The input images take the camera's size, while the output image further down takes the
    // requested size. A failure here also leaves the output image as it was.
    if (FrameList::Allocate(&fresh, 2, cw, ch, cw, PixelPlanar420) != kResultDone) {
        return;
    }
    // The old list has to be freed before the assignment below overwrites it, since that record is
    // what refers to its images.
    if (state->inputFrames.count > 0) {
        (void)FrameList::Free(&state->inputFrames);
    }
    state->inputFrames = fresh;
    CImageBuffer output;
    if (CImageBuffer::InitAllocate(&output, PixelPlanar420, state->width, state->height, state->width) ==
        kResultDone) {
        (void)CImageBuffer::Release(&state->outputImage);
        state->outputImage = output;
    }
}

}  // namespace

const cam::CameraModeRow* FindModeRow(int32_t alternate, int32_t group, int32_t rateIndex) {
    // Alternates count from 1, groups and rates from 0. Checking before the index is computed
    // keeps it inside the table, and lets callers probe freely and test for null.
    if (alternate < 1 || alternate > cam::kAlternateCount || group < 0 || group >= cam::kSizeGroupCount ||
        rateIndex < 0 || rateIndex >= cam::kRateIndexCount) {
        return nullptr;
    }
    return &cam::CameraModeTable[static_cast<size_t>(cam::ModeRowIndex(alternate, group, rateIndex))];
}

// Scans upwards for the first supported uncompressed row. With a count of 9, a first raw row at 3
// is raised to 6 and gives 7, one at 8 gives 9, and one at 9 stays 9.
int32_t FirstAlternateToTry(int32_t sizeIndex, int32_t rateIndex, int32_t alternateCount) {
    int32_t a = alternateCount;
    for (int32_t candidate = 1; candidate <= alternateCount; ++candidate) {
        const cam::CameraModeRow* row = FindModeRow(candidate, sizeIndex, rateIndex);
        if (row != nullptr && row->supported != 0 && row->compressed == 0) {
            a = std::max(candidate, 6);
            break;
        }
    }
    return a < alternateCount ? a + 1 : a;
}

NTSTATUS ChooseAlternateSetting(CameraState* state) {
    if (state == nullptr || state->transport == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    // With a count of 0 the loop body never runs and STATUS_NOT_SUPPORTED comes back.
    const int32_t count = std::clamp(state->alternateCount, 0, cam::kAlternateCount);
    NTSTATUS status = STATUS_NOT_SUPPORTED;
    for (int32_t a = FirstAlternateToTry(state->sizeIndex, state->rateIndex, count); a >= 1; --a) {
        // Reconfigure reads this field to find its table rows, so it must hold the alternate being
        // tried. When none is accepted it is left at the last one tried.
        state->alternateSetting = a;
        status = SelectUsbConfiguration(state->transport, a);
        if (NT_SUCCESS(status)) {
            // The search ends at the first accepted alternate, so a failure inside Reconfigure is
            // returned and does not lead to a lower one.
            return Reconfigure(state);
        }
    }
    return status;
}

int32_t ExtraOutputsFor(int32_t rateIndex, int32_t cameraRateIndex, int32_t previous) {
    if (rateIndex <= cameraRateIndex) {
        return 0;
    }
    // 60 frames per second from a 30 per second camera: one further output doubles the rate.
    if (rateIndex == 6 && cameraRateIndex == 5) {
        return 1;
    }
    // These pairs are exact triples, 60 from 20, 75 from 25 and 90 from 30, so each camera frame
    // needs two further outputs.
    if ((rateIndex == 6 && cameraRateIndex == 3) || (rateIndex == 7 && cameraRateIndex == 4) ||
        (rateIndex == 8 && cameraRateIndex == 5)) {
        return 2;
    }
    return previous;
}

NTSTATUS QueryAvailableRates(CameraState* state, int32_t alternate, int32_t sizeIndex, int32_t width,
                             bool autoRate, int32_t& top) {
    // Set before the first check, so the caller gets -1 on the failure paths too.
    top = -1;
    if (state == nullptr || state->module == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    struct Group {
        int32_t group;
        int32_t lastRate;
        int32_t width;
        int32_t height;
    };
    // 160 x 120 comes from the 176 x 144 / 160 x 120 rows (group 4).
    static constexpr Group kGroups[] = {{0, 2, 640, 480}, {1, 5, 320, 240}, {4, 5, 160, 120}};
    ModeList native{};
    for (const Group& g : kGroups) {
        for (int32_t r = 0; r <= g.lastRate; ++r) {
            const cam::CameraModeRow* row = FindModeRow(alternate, g.group, r);
            // Compressed rows count as native modes here as well; the count test keeps the fixed
            // array from overflowing.
            if (row != nullptr && row->supported != 0 && native.count < kMaxModes) {
                native.entries[native.count++] = {RateFromIndex(r), g.width, g.height,
                                                  std::bit_cast<int32_t>(row->ratio)};
            }
        }
    }
    (void)state->module->SetProperty(kIdNativeModes, &native);
    ModeList answer{};
    if (state->module->GetProperty(kIdOutputModes, &answer) != kResultDone) {
        return STATUS_UNSUCCESSFUL;
    }
    const int32_t count = std::clamp(answer.count, 0, kMaxModes);
    for (int32_t i = 0; i < count; ++i) {
        // Only the width is compared, and a rate missing from kRates counts as index 0.
        if (answer.entries[i].width == width) {
            top = std::max(top, IndexFromRate(answer.entries[i].rate));
        }
    }
    if (autoRate) {
        // Automatic mode stops at 15 frames per second for size index 0 and at 30 for the others:
        // a top of 8 becomes 2 or 5. A top of -1 stays -1.
        top = std::min(top, sizeIndex == 0 ? 2 : 5);
    }
    // Success with top still -1 means the module answered but offered nothing at this width.
    return STATUS_SUCCESS;
}

NTSTATUS ConfigureModule(CameraState* state) {
    CVideoComponent* module = state->module;
    if (module == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    CaptureMode requested{RateFromIndex(state->rateIndex), state->width, state->height};
    (void)module->SetProperty(kIdRequestedMode, &requested);
    CaptureMode capture{};
    // The block stores 16-bit dimensions, so anything that is not positive or does not fit is
    // refused and the previous camera mode stays in force.
    if (module->GetProperty(kIdCaptureMode, &capture) == kResultDone && capture.width > 0 &&
        capture.height > 0 && capture.width <= 0xFFFF && capture.height <= 0xFFFF) {
        state->cameraMode.cameraWidth = static_cast<uint16_t>(capture.width);
        state->cameraMode.cameraHeight = static_cast<uint16_t>(capture.height);
        state->cameraMode.cameraRateIndex = IndexFromRate(capture.rate);
    }
    // Translates the width into the index that FindModeRow and the mode command use; an unlisted
    // width keeps the previous index.
    switch (state->cameraMode.cameraWidth) {
        case 160:
            state->cameraMode.cameraSizeIndex = 4;
            break;
        case 320:
            state->cameraMode.cameraSizeIndex = 2;
            break;
        case 640:
            state->cameraMode.cameraSizeIndex = 0;
            break;
        default:
            break;
    }
    state->outputPixelType = PixelPlanar420;
    state->reconfiguring = 1;
    ReallocateImages(state);
    state->reconfiguring = 0;
    VideoFormat format{PixelPlanar420,
                       state->cameraMode.cameraWidth,
                       state->cameraMode.cameraHeight,
                       state->cameraMode.cameraWidth,
                       RateFromIndex(state->cameraMode.cameraRateIndex),
                       1,
                       0};
    (void)module->SetFormat(format);
    // Runs after the camera rate is updated, and passes the old value in as the answer for an
    // unlisted pair.
    state->cameraMode.extraOutputs =
        ExtraOutputsFor(state->rateIndex, state->cameraMode.cameraRateIndex, state->cameraMode.extraOutputs);
    return STATUS_SUCCESS;
}

void BuildCameraModeCommand(const CameraModeBlock& block, uint8_t (&bytes)[12]) {
    // Band fields go high byte first, the packet word low byte first.
    const auto code = static_cast<size_t>(block.cameraSizeIndex * 2 + (block.compressed != 0 ? 1 : 0));
    // Each size index has two codes, raw then compressed: size 2 raw is entry 4, size 4 compressed
    // is entry 9. A negative index turns into a huge size_t and fails this test, giving 0.
    const uint8_t size = code < cam::SizeCode.size() ? cam::SizeCode[code] : 0;
    const uint8_t rate = block.cameraRateIndex >= 0 && block.cameraRateIndex < kRateCount
                             ? cam::RateCode[static_cast<size_t>(block.cameraRateIndex)]
                             : 0;
    bytes[0] = static_cast<uint8_t>((size << 3) | rate);
    bytes[1] = block.modeByteC;
    // The type takes bits 3 and 4, the table index the bits from 5 up. Table index 5 with type 2
    // gives (20 | 2) << 3 = 176.
    bytes[2] = static_cast<uint8_t>(((block.tableIndex << 2) | block.compressionType) << 3);
    bytes[3] = static_cast<uint8_t>(block.bandBits >> 8);
    bytes[4] = static_cast<uint8_t>(block.bandBits);
    bytes[5] = static_cast<uint8_t>(block.bandWord >> 8);
    bytes[6] = static_cast<uint8_t>(block.bandWord);
    bytes[7] = block.modeByteA;
    bytes[8] = static_cast<uint8_t>(block.modeByteB << 3);
    bytes[9] = static_cast<uint8_t>(block.packetWord);
    bytes[10] = static_cast<uint8_t>(block.packetWord >> 8);
    bytes[11] = static_cast<uint8_t>(block.lastWord);
}

NTSTATUS SendModeCommand(CameraState* state) {
    if (state == nullptr || state->transport == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    // Reads the transport's copy, not state->cameraMode, so the block must be copied across before
    // this call.
    const CameraModeBlock& block = state->transport->cameraMode;
    if (block.cameraSizeIndex < 0 || block.cameraSizeIndex >= 5) {
        return STATUS_INVALID_PARAMETER;
    }
    uint8_t bytes[12];
    BuildCameraModeCommand(block, bytes);
    return SendVendorRequest(ControlTarget(), false, cam::kSetMode, cam::kModeCommandValue, cam::kModeIndex,
                             bytes, sizeof bytes);
}

NTSTATUS Reconfigure(CameraState* state) {
    // Alternate 0 has no mode rows, so an alternate must have been chosen first.
    if (state == nullptr || state->alternateSetting == 0) {
        return STATUS_UNSUCCESSFUL;
    }
    TransportState* transport = state->transport;
    if (transport != nullptr) {
        (void)StartStopStreaming(transport, true);
    }
    // The semaphore is not recursive: a caller already holding it would wait here forever.
    AcquireCameraLock(state);

    int32_t top = -1;
    // If the query fails, the flags from the previous run stay in use.
    if (NT_SUCCESS(QueryAvailableRates(state, state->alternateSetting, state->sizeIndex, state->width,
                                       state->autoRate != 0, top))) {
        for (int32_t i = 0; i < kRateCount; ++i) {
            // Every index up to top is marked usable: a top of 2 sets flags 0 to 2 and clears 3 to
            // 8.
            state->availableRates[i] = top >= 0 && i <= top ? 1 : 0;
        }
    }
    // With no rate available the index falls back to 0 (5 frames per second).
    const int32_t highest = HighestAvailableRate(state);
    // Only lowers the request: index 5 with a highest of 2 becomes 2, while index 1 stays 1.
    if (highest < state->rateIndex) {
        state->rateIndex = std::max(highest, 0);
    }
    state->rateIndex = std::clamp(state->rateIndex, 0, kRateCount - 1);

    // The status is kept rather than returned at once, because the lock must still be released and
    // streaming resumed.
    const NTSTATUS result = ConfigureModule(state);

    CameraModeBlock& mode = state->cameraMode;
    // Looked up after ConfigureModule, which settles the size and rate indices used as keys.
    // Without a matching row the earlier values remain.
    if (const cam::CameraModeRow* row =
            FindModeRow(state->alternateSetting, mode.cameraSizeIndex, mode.cameraRateIndex)) {
        mode.compressed = row->compressed;
        mode.ratio = row->ratio;
        mode.bandBits = row->bandBits;
        mode.packetWord = row->packetWord;
        mode.bandWord = row->bandWord;
        mode.lastWord = row->lastWord;
        mode.compressionType = row->compressionType;
        mode.modeByteA = row->modeByteA;
        mode.modeByteB = row->modeByteB;
        mode.tableIndex = row->tableIndex;
        mode.modeByteC = row->modeByteC;
    }
    if (transport != nullptr) {
        // Must precede SendModeCommand, which builds its bytes from this copy.
        transport->cameraMode = mode;
        (void)SendModeCommand(state);
        const ULONG expected = ExpectedFrameSize(transport);
        // Splits the expected size evenly over all outputs of one camera frame: 460800 gives
        // 230400 with one further output, 153600 with two.
        transport->extraOutputFrameSize = mode.extraOutputs == 1   ? static_cast<int32_t>(expected / 2)
                                          : mode.extraOutputs == 2 ? static_cast<int32_t>(expected / 3)
                                                                   : 0;
    }
    // Done under the lock because per-frame work uses the same decoder record.
    BuildDecoderTables(state->decoder, mode.compressionType, mode.tableIndex);
    if (state->module != nullptr) {
        (void)state->module->Reset();
    }

    ReleaseCameraLock(state);
    if (transport != nullptr) {
        (void)StartStopStreaming(transport, false);
    }
    // Reports ConfigureModule's status alone; a failed mode command does not show in it.
    return result;
}

}  // namespace driver::core
