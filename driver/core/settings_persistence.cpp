// Effect settings in the registry: one REG_BINARY value per effect under the driver's key.
#include "driver/core/settings_persistence.h"

#include <cstring>

#include "driver/core/usb_transport.h"
#include "driver/media/effect_properties.h"
#include "platform/camera/camera_protocol.h"
#include "platform/kernel/object.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/registry.h"

namespace driver::core {
namespace {

constexpr ULONG kSettingsPoolTag = MakeFourCC('R', 'E', 'G', 'V');

// Folds a null state and a state without a module into one null result, so callers need a single
// test before they touch the module.
CVideoComponent* ModuleOf(CameraState* state) {
    return state != nullptr ? state->module : nullptr;
}

// Length counts bytes, and zero means an empty path. A path refused here makes both registry
// helpers answer 1 before any Zw call, so a restore without a path simply stays on the defaults.
bool HasKeyPath(PUNICODE_STRING keyPath) {
    return keyPath != nullptr && keyPath->Buffer != nullptr && keyPath->Length != 0;
}

// Sets `settings` and answers the read-back into a scratch record.
template <class Settings>
int32_t SetAndReadBack(CVideoComponent* module, EffectPropertyId id, Settings settings) {
    (void)module->SetProperty(id, &settings);
    // The answer is the status of this read, not of the set before it. The values read back are
    // dropped with the local record.
    Settings readBack{};
    return module->GetProperty(id, &readBack);
}

// The byte index picks the effect: 0 zoom, 2 enhancement, 3 room security, 4 logo. Restore and
// save must use the same numbers. The index is not range-checked here.
bool FeaturePresent(const EffectCapabilities& caps, int byte) {
    return caps.features[byte] != 0;
}

}  // namespace

// Answers 0 when stored and 1 on failure. The record is stored as raw bytes, and ReadEffectSetting
// accepts it only at exactly the same length, so changing the size of a settings struct makes
// values saved earlier count as missing.
int32_t WriteEffectSetting(CameraState* /*state*/, PUNICODE_STRING keyPath, PCWSTR valueName,
                           const void* data, ULONG size) {
    if (!HasKeyPath(keyPath)) {
        return 1;
    }
    // OBJ_KERNEL_HANDLE keeps the handle out of the handle table of whichever process the call
    // happens to run in.
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, keyPath, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr,
                               nullptr);
    HANDLE key = nullptr;
    ULONG disposition = 0;
    if (!NT_SUCCESS(
            ZwCreateKey(&key, KEY_WRITE, &attributes, 0, nullptr, REG_OPTION_NON_VOLATILE, &disposition))) {
        return 1;
    }
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, valueName);
    // A lost write would silently drop the user's settings: report it.
    const NTSTATUS status = ZwSetValueKey(key, &name, 0, REG_BINARY, const_cast<void*>(data), size);
    // The write's status is already held, so the key is closed on success and failure alike.
    ZwClose(key);
    return NT_SUCCESS(status) ? 0 : 1;
}

// Answers 0 only after a complete copy. On every other path it answers 1 and leaves the buffer
// untouched.
int32_t ReadEffectSetting(CameraState* /*state*/, PUNICODE_STRING keyPath, PCWSTR valueName, void* buffer,
                          ULONG size) {
    if (!HasKeyPath(keyPath) || buffer == nullptr) {
        return 1;
    }
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, keyPath, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr,
                               nullptr);
    HANDLE key = nullptr;
    // Opens without creating, so a key that was never written counts as a failed read and reading
    // leaves no empty key behind.
    if (!NT_SUCCESS(ZwOpenKey(&key, KEY_READ, &attributes))) {
        return 1;
    }
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, valueName);
    int32_t result = 1;
    ULONG needed = 0;
    // The first query passes no buffer and only learns the size needed. A missing value gives a
    // different status, which skips the block and leaves the result at 1.
    const NTSTATUS probe = ZwQueryValueKey(key, &name, KeyValuePartialInformation, nullptr, 0, &needed);
    if ((probe == STATUS_BUFFER_TOO_SMALL || probe == STATUS_BUFFER_OVERFLOW) && needed != 0) {
        auto* info = static_cast<PKEY_VALUE_PARTIAL_INFORMATION>(
            ExAllocatePoolWithTag(PagedPool, needed, kSettingsPoolTag));
        if (info != nullptr) {
            ULONG got = 0;
            // The value can change between the two queries, so the second answer is checked
            // afresh: binary type, exact length, and enough bytes returned for header and data.
            // Data starts at offset 12, so a 16-byte record needs at least 28 returned bytes.
            if (NT_SUCCESS(ZwQueryValueKey(key, &name, KeyValuePartialInformation, info, needed, &got)) &&
                info->Type == REG_BINARY && info->DataLength == size &&
                got >= offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data) + size) {
                std::memcpy(buffer, info->Data, size);
                result = 0;
            }
            ExFreePoolWithTag(info, kSettingsPoolTag);
        }
    }
    ZwClose(key);
    return result;
}

int32_t ApplyZoomDefaults(CameraState* state) {
    CVideoComponent* module = ModuleOf(state);
    if (module == nullptr) {
        return kResultBadArgument;
    }
    ZoomDefaults defaults{};
    (void)module->GetDefaults(kIdZoomDefaults, &defaults);
    return SetAndReadBack(module, kIdZoom, ZoomSettings{0, 1.0f, 0.0f, 0.0f, 0});
}

// The record is switched on, with the level the module reports. The zeroed defaults give level 0
// if the module fills in nothing.
int32_t ApplyEnhancementDefaults(CameraState* state) {
    CVideoComponent* module = ModuleOf(state);
    if (module == nullptr) {
        return kResultBadArgument;
    }
    EnhancementDefaults defaults{};
    (void)module->GetDefaults(kIdEnhancementDefaults, &defaults);
    EnhancementSettings settings{};
    settings.enabled = 1;
    settings.level = defaults.defaultLevel;
    return SetAndReadBack(module, kIdEnhancement, settings);
}

int32_t ApplyRoomSecurityDefaults(CameraState* state) {
    CVideoComponent* module = ModuleOf(state);
    if (module == nullptr) {
        return kResultBadArgument;
    }
    RoomSecurityDefaults defaults{};
    (void)module->GetDefaults(kIdRoomSecurityDefaults, &defaults);
    return SetAndReadBack(module, kIdRoomSecurity,
                          RoomSecuritySettings{0, defaults.defaultSensitivity, 1, 0, 0});
}

int32_t ApplyLogoDefaults(CameraState* state) {
    CVideoComponent* module = ModuleOf(state);
    if (module == nullptr) {
        return kResultBadArgument;
    }
    LogoDefaults defaults{};
    (void)module->GetDefaults(kIdLogoDefaults, &defaults);
    return SetAndReadBack(
        module, kIdLogo,
        LogoSettings{0, 0, defaults.defaultHorizontal, defaults.defaultVertical, 100, 0, 0, 0});
}

// Each effect present gets its defaults first and then the stored record on top, so a missing or
// refused record leaves the defaults standing. Takes no lock itself; RestoreEffectSettingsLocked
// wraps it in the camera lock. The answer is 1 without a module or capabilities, or when
// SetProperty refuses a record that passed its check.
int32_t RestoreEffectSettings(CameraState* state) {
    CVideoComponent* module = ModuleOf(state);
    if (module == nullptr) {
        return 1;
    }
    EffectCapabilities caps{};
    if (module->GetCapabilities(kIdCapabilities, &caps) != kResultDone) {
        return 1;
    }
    PUNICODE_STRING path = state->registryPath;
    bool failed = false;
    // Stored records are outside input: one that the module's ranges refuse is ignored like a missing one.
    if (FeaturePresent(caps, 3)) {
        (void)ApplyRoomSecurityDefaults(state);
        RoomSecuritySettings s{};
        RoomSecurityDefaults d{};
        (void)module->GetDefaults(kIdRoomSecurityDefaults, &d);
        if (ReadEffectSetting(state, path, kRoomSecurityValueName, &s, sizeof s) == 0) {
            // The effect comes back switched off whatever was saved; the other stored fields are
            // kept.
            s.enabled = 0;
            if (CheckRoomSecuritySettings(s, d) == kResultDone) {
                // Failures accumulate, so one refused record does not keep the remaining effects
                // from being restored.
                failed |= module->SetProperty(kIdRoomSecurity, &s) != kResultDone;
            }
        }
    }
    if (FeaturePresent(caps, 0)) {
        (void)ApplyZoomDefaults(state);
        ZoomSettings s{};
        ZoomDefaults d{};
        (void)module->GetDefaults(kIdZoomDefaults, &d);
        if (ReadEffectSetting(state, path, kZoomValueName, &s, sizeof s) == 0) {
            // Pan is reset before the range check, so a stored pan position can neither return nor
            // cause the record to be refused.
            s.panX = 0.0f;
            s.panY = 0.0f;
            // Clears the low eight bits and keeps the rest: 0x1234 becomes 0x1200.
            s.extra &= ~0xFF;
            if (CheckZoomSettings(s, d) == kResultDone) {
                failed |= module->SetProperty(kIdZoom, &s) != kResultDone;
            }
        }
    }
    if (FeaturePresent(caps, 2)) {
        (void)ApplyEnhancementDefaults(state);
        EnhancementSettings s{};
        EnhancementDefaults d{};
        (void)module->GetDefaults(kIdEnhancementDefaults, &d);
        if (ReadEffectSetting(state, path, kEnhancementValueName, &s, sizeof s) == 0) {
            // Split and badge are dropped, but the stored enabled flag survives, unlike for room
            // security and logo.
            s.split = 0;
            s.badge = 0;
            if (CheckEnhancementSettings(s, d) == kResultDone) {
                failed |= module->SetProperty(kIdEnhancement, &s) != kResultDone;
            }
        }
    }
    if (FeaturePresent(caps, 4)) {
        (void)ApplyLogoDefaults(state);
        LogoSettings s{};
        LogoDefaults d{};
        (void)module->GetDefaults(kIdLogoDefaults, &d);
        if (ReadEffectSetting(state, path, kLogoValueName, &s, sizeof s) == 0) {
            s.enabled = 0;
            if (CheckLogoSettings(s, d) == kResultDone) {
                failed |= module->SetProperty(kIdLogo, &s) != kResultDone;
            }
        }
    }
    return failed ? 1 : 0;
}

NTSTATUS RestoreEffectSettingsLocked(CameraState* state) {
    if (state == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    AcquireCameraLock(state);
    const int32_t result = RestoreEffectSettings(state);
    ReleaseCameraLock(state);
    return result != 0 ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;
}

// The device's save command runs first and its status is the starting result. Effects are written
// to the registry even if that command failed, and a later success does not clear an earlier
// failure.
NTSTATUS SaveEffectSettings(CameraControlContext& control) {
    NTSTATUS result = SetStatus(control.target != nullptr ? *control.target : nullptr,
                                platform::camera::selector::kSaveUserSettings, nullptr, 0);
    CameraState* state = control.state;
    CVideoComponent* module = ModuleOf(state);
    if (module == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    struct Entry {
        int feature;
        EffectPropertyId id;
        PCWSTR name;
        ULONG size;
    };
    // Each size must match the struct that RestoreEffectSettings reads under the same value name,
    // or the length check there rejects the record.
    static constexpr Entry kEntries[] = {
        {0, kIdZoom, kZoomValueName, sizeof(ZoomSettings)},
        {2, kIdEnhancement, kEnhancementValueName, sizeof(EnhancementSettings)},
        {3, kIdRoomSecurity, kRoomSecurityValueName, sizeof(RoomSecuritySettings)},
        {4, kIdLogo, kLogoValueName, sizeof(LogoSettings)},
    };
    AcquireCameraLock(state);
    EffectCapabilities caps{};
    if (module->GetCapabilities(kIdCapabilities, &caps) != kResultDone) {
        ReleaseCameraLock(state);
        return STATUS_UNSUCCESSFUL;
    }
    for (const Entry& entry : kEntries) {
        if (!FeaturePresent(caps, entry.feature)) {
            continue;
        }
        // Shared scratch space for all four record types: every settings struct must fit in 32
        // bytes, so enlarge this before growing one beyond that. It is zeroed again for each
        // entry.
        alignas(8) uint8_t record[32] = {};
        // A failed GetProperty skips the write, so the value already in the registry stays. The
        // loop then goes on to the next effect.
        if (module->GetProperty(entry.id, record) != kResultDone ||
            WriteEffectSetting(state, state->registryPath, entry.name, record, entry.size) != 0) {
            result = STATUS_UNSUCCESSFUL;
        }
    }
    ReleaseCameraLock(state);
    return result;
}

// Resets the device and then the module's effects, between a paired StartStopStreaming true and
// false. The effect defaults are applied even when the device refuses the reset, and without
// consulting the feature bytes. The registry records are not rewritten here, so a later restore
// can still read them.
NTSTATUS RestoreDefaultSettings(CameraControlContext& control) {
    CameraState* state = control.state;
    TransportState* transport = state != nullptr ? state->transport : nullptr;
    if (transport != nullptr) {
        (void)StartStopStreaming(transport, true);
    }
    const NTSTATUS status = SetStatus(control.target != nullptr ? *control.target : nullptr,
                                      platform::camera::selector::kFactoryReset, nullptr, 0);
    // Capabilities are queried again only after a reset that succeeded.
    if (NT_SUCCESS(status)) {
        (void)QueryCapabilities(control);
    }
    if (state != nullptr) {
        AcquireCameraLock(state);
        (void)ApplyRoomSecurityDefaults(state);
        (void)ApplyZoomDefaults(state);
        (void)ApplyEnhancementDefaults(state);
        (void)ApplyLogoDefaults(state);
        ReleaseCameraLock(state);
    }
    if (transport != nullptr) {
        (void)StartStopStreaming(transport, false);
    }
    // The property pages treat this command's answer as a failure code by design.
    return STATUS_UNSUCCESSFUL;
}

}  // namespace driver::core
