// Vendor requests to the camera and the camera's start-up queries.
#include "driver/core/camera_control.h"

#include <cstring>

#include "driver/core/usb_requests.h"
#include "driver/media/pool_alloc.h"
#include "platform/camera/camera_protocol.h"
#include "platform/kernel/pool.h"
#include "platform/usb/urb.h"

namespace driver::core {
namespace {

namespace sel = platform::camera::selector;
using platform::camera::kControlIndex;
using platform::camera::kOff;
using platform::camera::kOn;

// Stays null until AttachControlDevice stores the device object. The control context holds the
// address of this cell rather than a copy of its value, so a later attach reaches every holder of
// the context without updating the context's target field.
PDEVICE_OBJECT gTarget = nullptr;
CameraControlContext gControl{};
// Driver-wide and kept between calls: 0 until ReadRegisterFlag or another caller of
// SetRegisterAddress stores an address.
uint16_t gRegisterAddress = 0;

}  // namespace

// The first call fills in the target cell and the camera state, and later calls return the same
// object unchanged. The initialised test takes no lock.
CameraControlContext* GetControlContext() {
    if (!gControl.initialised) {
        gControl.target = &gTarget;
        gControl.state = GetCameraState();
        gControl.initialised = true;
    }
    return &gControl;
}

PDEVICE_OBJECT TargetOf(const CameraControlContext& control) {
    return control.target != nullptr ? *control.target : nullptr;
}

PDEVICE_OBJECT ControlTarget() {
    return TargetOf(*GetControlContext());
}

// Fetching the context first matters: its one-time setup writes the state field, so storing the
// new state before that setup had run would let the setup overwrite it.
void AttachControlDevice(PDEVICE_OBJECT target, CameraValues* device, CameraState* state) {
    CameraControlContext* control = GetControlContext();
    gTarget = target;
    control->device = device;
    control->state = state;
}

uint16_t RegisterAddress() {
    return gRegisterAddress;
}
void SetRegisterAddress(uint16_t address) {
    gRegisterAddress = address;
}

// Types from 2 up accumulate flags, while type 1 has a flag that higher types do not carry. Type 1
// gives 0x1, type 2 gives 0x2 + 0x4 + 0x8 = 0xE, type 3 and above give 0x1E, and type 0 gives
// none.
uint32_t CapabilityFlagsFromType(uint16_t cameraType) {
    uint32_t flags = 0;
    if (cameraType == 1) {
        flags |= kCapabilityBasic;
    }
    if (cameraType >= 2) {
        flags |= kCapabilityExtended | kCapabilityStatusWord | kCapabilityMainsFrequency;
    }
    if (cameraType >= 3) {
        flags |= kCapabilityAudioMode;
    }
    return flags;
}

NTSTATUS SendVendorRequest(PDEVICE_OBJECT target, bool directionIn, uint8_t request, uint16_t value,
                           uint16_t index, void* buffer, ULONG length) {
    if (target == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    auto* urb = static_cast<PURB>(PoolAllocTransport(sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST)));
    if (urb == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    // A request without data passes a null buffer whatever the caller supplied, as the restore of
    // the user settings does with length 0.
    UsbBuildVendorRequest(urb, URB_FUNCTION_VENDOR_DEVICE, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST),
                          directionIn ? USBD_TRANSFER_DIRECTION_IN : USBD_TRANSFER_DIRECTION_OUT, 0, request,
                          value, index, length != 0 ? buffer : nullptr, nullptr, length, nullptr);
    // The URB is freed right after this call and many callers pass buffers on their own stack, so
    // the submit has to be finished with both when it returns.
    const NTSTATUS status = SubmitUrbSync(target, urb);
    PoolFree(urb);
    return status;
}

NTSTATUS SetStatus(PDEVICE_OBJECT target, uint16_t selector, void* buffer, ULONG length) {
    return SendVendorRequest(target, false, platform::camera::kSetStatus, selector, kControlIndex, buffer,
                             length);
}

NTSTATUS GetStatus(PDEVICE_OBJECT target, uint16_t selector, void* buffer, ULONG length) {
    return SendVendorRequest(target, true, platform::camera::kGetStatus, selector, kControlIndex, buffer,
                             length);
}

NTSTATUS SetStreamingLight(PDEVICE_OBJECT target, bool on) {
    return on ? SetLightPattern(target, kOn, kOff) : SetLightPattern(target, kOff, kOn);
}

NTSTATUS SetLightPattern(PDEVICE_OBJECT target, uint8_t a, uint8_t b) {
    uint8_t bytes[2] = {a, b};
    return SetStatus(target, sel::kStreamingLight, bytes, sizeof bytes);
}

NTSTATUS GetColourEnable(PDEVICE_OBJECT target, uint8_t& value) {
    uint8_t byte = 0;
    const NTSTATUS status = SendVendorRequest(target, true, platform::camera::kGetColour, sel::kColourEnable,
                                              kControlIndex, &byte, 1);
    // Any non-zero byte from the camera becomes 255, so callers can compare with kOn and kOff
    // directly.
    value = byte != 0 ? kOn : kOff;
    return status;
}

NTSTATUS SetColourEnable(PDEVICE_OBJECT target, bool on) {
    // The read serves only to skip a redundant switch-off. A request to switch on is sent even
    // when colour is already on.
    uint8_t current = 0;
    (void)GetColourEnable(target, current);
    if (!on && current == kOff) {
        return STATUS_SUCCESS;
    }
    uint8_t byte = on ? kOn : kOff;
    return SendVendorRequest(target, false, platform::camera::kSetColour, sel::kColourEnable, kControlIndex,
                             &byte, 1);
}

NTSTATUS SetBacklight(PDEVICE_OBJECT target, bool on) {
    uint8_t byte = on ? kOn : kOff;
    return SendVendorRequest(target, false, platform::camera::kSetPicture, sel::kBacklight, kControlIndex,
                             &byte, 1);
}

NTSTATUS GetCameraType(PDEVICE_OBJECT target, uint16_t& type) {
    uint8_t bytes[2] = {0, 0};
    const NTSTATUS status = GetStatus(target, sel::kCameraType, bytes, sizeof bytes);
    // The word arrives low byte first: bytes 3, 0 give type 3, and bytes 0, 1 give 256.
    type = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    return status;
}

NTSTATUS GetFullAutomatic(CameraControlContext& control, uint8_t& value) {
    uint8_t byte = 0;
    const NTSTATUS status = GetStatus(TargetOf(control), sel::kFullAutomatic, &byte, 1);
    // The local byte starts at 0, so a request that delivers nothing reports off and sets autoRate
    // to 0.
    value = byte != 0 ? kOn : kOff;
    if (control.state != nullptr) {
        control.state->autoRate = byte != 0 ? 1 : 0;
    }
    return status;
}

NTSTATUS ReadRegisterFlag(CameraControlContext& control) {
    PDEVICE_OBJECT target = TargetOf(control);
    // Cleared up front so that a failed open or read leaves the flag at 0 instead of a value from
    // an earlier start.
    if (control.device != nullptr) {
        control.device->registerFlag = 0;
    }
    uint8_t open = platform::camera::kRegisterOpen;
    NTSTATUS status = SetStatus(target, sel::kRegisterAccess, &open, 1);
    if (NT_SUCCESS(status)) {
        SetRegisterAddress(platform::camera::kFlagRegister);
        uint8_t byte = 0;
        status = SendVendorRequest(target, true, platform::camera::kReadRegister, RegisterAddress(),
                                   platform::camera::kRegisterIndex, &byte, 1);
        if (NT_SUCCESS(status) && control.device != nullptr) {
            // The flag is the inverse of bit 1: a register byte of 0x02 gives 0, while 0x01 or
            // 0x00 gives 1.
            control.device->registerFlag = (byte & 0x02) == 0 ? 1 : 0;
        }
    }
    // The camera wants the close twice.
    for (int i = 0; i < 2; ++i) {
        // The close requests go out even when the open or the read failed, and the status returned
        // is that of the second one.
        uint8_t close = 0;
        status = SetStatus(target, sel::kRegisterAccess, &close, 1);
    }
    return status;
}

// Each query stands alone: a failed one is skipped and the rest still run. Except for the
// thresholds, which have defaults, and autoRate, a failed query leaves its stored value as it was.
NTSTATUS QueryCapabilities(CameraControlContext& control) {
    PDEVICE_OBJECT target = TargetOf(control);
    CameraState* state = control.state;
    CameraValues* device = control.device;

    uint8_t automatic = 0;
    (void)GetFullAutomatic(control, automatic);

    uint8_t mirrorByte = 0;
    if (NT_SUCCESS(GetStatus(target, sel::kMirrorByte, &mirrorByte, 1)) && device != nullptr) {
        device->mirrorByte = mirrorByte;
    }

    uint8_t block[platform::camera::kCapabilityBlockSize] = {};
    const bool haveBlock = NT_SUCCESS(GetStatus(target, sel::kCapabilities, block, sizeof block));
    if (state != nullptr) {
        if (haveBlock) {
            // Three block bytes serve five sizes, taken in reverse order with two of them used
            // twice. Bytes 10, 20, 30 give thresholds 60, 40, 40, 20, 20. Doubling a byte reaches
            // at most 510, hence the 16-bit entries.
            const uint16_t thresholds[kSizeCount] = {
                static_cast<uint16_t>(2 * block[2]), static_cast<uint16_t>(2 * block[1]),
                static_cast<uint16_t>(2 * block[1]), static_cast<uint16_t>(2 * block[0]),
                static_cast<uint16_t>(2 * block[0])};
            std::memcpy(state->levelThresholds, thresholds, sizeof thresholds);
        } else {
            std::memcpy(state->levelThresholds, kDefaultLevelThresholds, sizeof kDefaultLevelThresholds);
        }
    }
    if (haveBlock && device != nullptr) {
        // Bits 2 and 3 move down to a value from 0 to 3: a byte of 0x0C gives 3, and 0x08 gives 2.
        device->audioMode = static_cast<uint8_t>((block[9] >> 2) & 3);
    }

    uint8_t info[platform::camera::kInfoBlockSize] = {};
    if (NT_SUCCESS(GetStatus(target, sel::kInfoBlock, info, sizeof info)) && device != nullptr) {
        // The copy length comes from kInfoBlockSize, which must not exceed the 9 bytes of the
        // destination.
        std::memcpy(device->infoBlock, info, sizeof info);
    }

    uint8_t mirror = 0;
    if (NT_SUCCESS(GetStatus(target, sel::kMirror, &mirror, 1)) && state != nullptr) {
        const bool mounted = device != nullptr && device->mirrorByte != 0;
        // The result is true when bit 0 and the mounted state agree: both set or both clear. This
        // relies on mirrorByte having been read earlier in this function. With no device record
        // mounted counts as false, so a clear bit gives true.
        state->mirror = (mirror & 1) != 0 ? mounted : !mounted;
    }
    return STATUS_SUCCESS;
}

NTSTATUS RunCameraStartSequence(CameraControlContext& control, LockedSettingsRestorer restoreSettings) {
    PDEVICE_OBJECT target = TargetOf(control);
    if (control.device != nullptr) {
        // Cleared before the query so that a camera whose type cannot be read ends up with no
        // capabilities.
        control.device->capabilityFlags = 0;
    }
    uint16_t type = 0;
    NTSTATUS status = GetCameraType(target, type);
    if (NT_SUCCESS(status)) {
        if (control.device != nullptr) {
            control.device->capabilityFlags = CapabilityFlagsFromType(type);
        }
        status = ReadRegisterFlag(control);
    }
    // Sent whether or not the type query succeeded. It comes before QueryCapabilities, so the
    // values read there are those in force after the camera's restore.
    status = SetStatus(target, sel::kRestoreUserSettings, nullptr, 0);
    if (NT_SUCCESS(status)) {
        status = QueryCapabilities(control);
        // The saved effect settings go last, after the query has filled the camera state they work
        // on. QueryCapabilities always reports success, so once the camera's restore has succeeded
        // only this step can make the result a failure.
        if (restoreSettings != nullptr && control.state != nullptr) {
            status = restoreSettings(control.state);
        }
    }
    return status;
}

}  // namespace driver::core
