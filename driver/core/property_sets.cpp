// Property sets of the capture filter: item tables, the handler and the per-set request mapping.
#include "driver/core/property_sets.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "driver/core/camera_control.h"
#include "driver/core/camera_mode.h"
#include "driver/core/camera_state.h"
#include "driver/core/driver_counters.h"
#include "driver/core/ks_device.h"
#include "driver/core/settings_persistence.h"
#include "driver/media/effect_properties.h"
#include "platform/kernel/object.h"
#include "platform/ks/ksmedia.h"

namespace driver::core {

namespace {

// ---- Item tables.

// The five sets of the camera and the driver's diagnostic set.
constexpr int kSetCount = 6;

struct ItemSpec {
    ULONG id;
    bool get;
    bool set;
    ULONG minProperty;
    ULONG minData;
    bool ranged;
    LONG min, max;
    ULONG step;
    LONG def;
    bool hasDefault;
};

constexpr ULONG kProcAmp = sizeof(KSPROPERTY_VIDEOPROCAMP_S);
constexpr ULONG kHeader = sizeof(KSPROPERTY);

constexpr ItemSpec kProcAmpItems[] = {
    {0, true, true, kProcAmp, kProcAmp, true, 0, 127, 1, 36, true},
    {1, true, true, kProcAmp, kProcAmp, true, 0, 63, 1, 32, true},
    {3, true, true, kProcAmp, kProcAmp, true, -100, 100, 1, 0, true},
    {5, true, true, kProcAmp, kProcAmp, true, 0, 31, 1, 15, true},
    {6, true, true, kProcAmp, kProcAmp, true, 0, 255, 255, 255, true},
    {8, true, true, kProcAmp, kProcAmp, true, 0, 255, 255, 255, true},
};
// Sizes below the records let the handler answer size queries itself.
constexpr ItemSpec kVideoControlItems[] = {
    {0, true, false, 32, 32, false, 0, 0, 0, 0, false},
    {1, true, true, kHeader, 0, false, 0, 0, 0, 0, false},
    {2, true, false, 40, 0, false, 0, 0, 0, 0, false},
    {3, true, true, kHeader, 0, false, 0, 0, 0, 0, false},
};

constexpr ItemSpec CC(ULONG id, bool get, bool set, LONG min, LONG max, LONG def, bool ranged = true,
                      bool hasDefault = true, ULONG size = kCamCtrlRecordSize) {
    return {id, get, set, kHeader, size, ranged, min, max, 1, def, hasDefault};
}
constexpr ItemSpec kCamCtrlItems[] = {
    CC(0, true, true, 0, 4, 4),
    CC(1, true, true, 1, 32, 15),
    CC(2, true, true, 1, 63, 32),
    CC(3, true, true, 0, 255, 127),
    CC(4, true, true, 0, 255, 127),
    CC(5, true, true, 8, 255, 127),
    CC(6, true, true, 0, 255, 255, false),
    CC(7, true, true, 0, 255, 0, false),
    CC(8, true, true, 0, 10, 4),
    CC(9, true, true, 0, 63, 10),
    CC(10, true, false, 0, 0, 22, false),
    CC(11, true, true, 0, 8, 1, false),
    CC(12, true, false, 0, 0, 0, false, false),
    CC(13, true, false, 0, 0, 1, false),
    CC(14, true, true, 0, 0, 0, false, false),
    CC(15, true, true, 0, 0, 0, false),
    CC(16, true, true, 0, 0, 0, false),
    CC(17, false, true, 0, 0, 0, false, false),
    CC(18, true, false, 0, 0, 0, false, false),
    CC(19, true, false, 0, 0, 0, false, false),
    CC(20, false, true, 0, 0, 0, false, false),
    CC(21, true, false, 0, 0, 0, false, false),
    CC(22, true, false, 0, 0, 0, false, false),
    CC(23, true, true, 0, 0, 3, false),
    CC(24, true, false, 0, 0, 0, false, false),
    CC(25, true, false, 0, 0, 0, false, false),
    CC(26, true, false, 0, 0, 0, false, false, kCamCtrlShortRecordSize),
    CC(27, false, true, 0, 0, 0, false),
    CC(28, true, false, 0, 0, 0, false, false, kCamCtrlShortRecordSize),
    CC(29, false, true, 0, 0, 0, false, false),
    CC(30, true, true, 0, 0, 3, false),
    CC(31, true, false, 0, 0, 0, false, false),
    CC(32, true, false, 0, 0, 0, false, false),
    CC(33, true, false, 0, 0, 0, false, false),
};
constexpr ItemSpec kCamCtrl2Items[] = {
    CC(0, false, true, 0, 0, 0, false, false),  CC(1, true, true, 0, 0, 0, false, false),
    CC(2, true, true, 0, 0, 0, false, false),   CC(3, true, false, 0, 159, 0, true, false),
    CC(4, true, false, 0, 682, 0, true, false), CC(5, true, false, 0, 65535, 0, true, false),
    CC(6, true, false, 0, 255, 0, true, false), CC(7, true, true, 0, 0, 0, false),
};
constexpr ItemSpec FX(ULONG id, bool get, bool set, ULONG size = kCamEffectsRecordSize) {
    return {id, get, set, kHeader, size, false, 0, 0, 0, 0, false};
}
constexpr ItemSpec kCamEffectsItems[] = {
    FX(0x00, true, false),
    FX(0x01, true, false),
    FX(0x10, true, false),
    FX(0x11, true, true),
    FX(0x20, true, false),
    FX(0x21, true, true),
    FX(0x40, true, false),
    FX(0x41, true, true),
    FX(0x42, true, false),
    FX(0x43, true, false, kCamEffectsHeaderRecordSize),
    FX(0x44, true, false, kCamEffectsBlockRecordSize),
    FX(0x80, true, false),
    FX(0x81, true, true),
    FX(0x82, true, false),
    FX(0x83, false, true, kCamEffectsHeaderRecordSize),
    FX(0x84, false, true, kCamEffectsBlockRecordSize),
    FX(kCamEffectsEnhancerOutputsItem, true, false),
    FX(kCamEffectsPlaneFilterStrengthItem, true, true),
};

constexpr ItemSpec kDiagnosticItems[] = {
    {KSPROPERTY_KVDIAG_COUNTERS, true, false, kHeader, sizeof(DriverCounters), false, 0, 0, 0, 0, false},
};

struct ItemValues {
    KSPROPERTY_STEPPING_LONG range;
    LONG def;
    KSPROPERTY_MEMBERSLIST members[2];
    KSPROPERTY_VALUES values;
};

struct SetTables {
    std::vector<ItemValues> values;
    std::vector<KSPROPERTY_ITEM> items[kSetCount];
    KSPROPERTY_SET sets[kSetCount];

    void build(int index, const GUID* set, const ItemSpec* specs, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            const ItemSpec& s = specs[i];
            KSPROPERTY_ITEM item{};
            item.PropertyId = s.id;
            item.GetPropertyHandler = s.get ? PropertyHandler : nullptr;
            item.SetPropertyHandler = s.set ? PropertyHandler : nullptr;
            item.MinProperty = s.minProperty;
            item.MinData = s.minData;
            if (s.ranged || s.hasDefault) {
                ItemValues& v = values[valueCount++];
                v.range = {s.step, 0, {{{s.min, s.max}}}};
                v.def = s.def;
                ULONG n = 0;
                if (s.ranged) {
                    v.members[n++] = {{KSPROPERTY_MEMBER_STEPPEDRANGES, sizeof(v.range), 1, 0}, &v.range};
                }
                if (s.hasDefault) {
                    v.members[n++] = {
                        {KSPROPERTY_MEMBER_VALUES, sizeof(LONG), 1, KSPROPERTY_MEMBER_FLAG_DEFAULT}, &v.def};
                }
                v.values = {{{{KSPROPTYPESETID_General, 3, 0}}}, n, v.members};
                item.Values = &v.values;
            }
            items[index].push_back(item);
        }
        sets[index] = {set, static_cast<ULONG>(items[index].size()), items[index].data(), 0, nullptr};
    }
    size_t valueCount = 0;

    SetTables() : values(128) {
        build(0, &PROPSETID_VIDCAP_VIDEOPROCAMP, kProcAmpItems, std::size(kProcAmpItems));
        build(1, &PROPSETID_VIDCAP_VIDEOCONTROL, kVideoControlItems, std::size(kVideoControlItems));
        build(2, &PROPSETID_CAMCTRL, kCamCtrlItems, std::size(kCamCtrlItems));
        build(3, &PROPSETID_CAMCTRL2, kCamCtrl2Items, std::size(kCamCtrl2Items));
        build(4, &PROPSETID_CAMEFFECTS, kCamEffectsItems, std::size(kCamEffectsItems));
        build(5, &PROPSETID_KVDIAG, kDiagnosticItems, std::size(kDiagnosticItems));
    }
};

const SetTables& Tables() {
    static const SetTables tables;
    return tables;
}

// ---- Record access: every field read or written inside the buffer the caller gave.

struct Record {
    BYTE* data;
    ULONG size;
    LONG get(ULONG offset) const {
        LONG v = 0;
        if (data != nullptr && offset + 4 <= size) std::memcpy(&v, data + offset, 4);
        return v;
    }
    LONGLONG get64(ULONG offset) const {
        LONGLONG v = 0;
        if (data != nullptr && offset + 8 <= size) std::memcpy(&v, data + offset, 8);
        return v;
    }
    void put(ULONG offset, LONG v) const {
        if (data != nullptr && offset + 4 <= size) std::memcpy(data + offset, &v, 4);
    }
    void put64(ULONG offset, LONGLONG v) const {
        if (data != nullptr && offset + 8 <= size) std::memcpy(data + offset, &v, 8);
    }
    // Field Fn of a CamEffectsRecord.
    LONG f(int n) const { return get(24 + 4 * n); }
    void setF(int n, LONG v) const { put(24 + 4 * n, v); }
};

struct Request {
    PIRP irp;
    const KSPROPERTY* property;
    Record in;   // the caller's request (at least the 24-byte header)
    Record out;  // the data buffer
    bool isGet;
    bool isSet;
    DeviceContext* device;
    CameraState* state;
    PDEVICE_OBJECT target;
};

NTSTATUS Done(Request& r, NTSTATUS status, ULONG information) {
    r.irp->IoStatus.Status = status;
    if (NT_SUCCESS(status) || status == STATUS_BUFFER_OVERFLOW) {
        r.irp->IoStatus.Information = information;
    }
    return status;
}

// Camera requests by group: picture 1 / 2, colour 3 / 4, status 5 / 6; index 3.
enum Group : uint8_t { kPicture = 1, kColour = 3, kStatus = 5 };

NTSTATUS CamGet(Request& r, Group g, uint16_t selector, void* buffer, ULONG length) {
    return SendVendorRequest(r.target, true, static_cast<uint8_t>(g + 1), selector, 3, buffer, length);
}
NTSTATUS CamSet(Request& r, Group g, uint16_t selector, const void* buffer, ULONG length) {
    return SendVendorRequest(r.target, false, static_cast<uint8_t>(g), selector, 3, const_cast<void*>(buffer),
                             length);
}
NTSTATUS CamSetByte(Request& r, Group g, uint16_t selector, uint8_t value) {
    return CamSet(r, g, selector, &value, 1);
}
NTSTATUS CamGetByte(Request& r, Group g, uint16_t selector, uint8_t& value) {
    value = 0;
    NTSTATUS status = CamGet(r, g, selector, &value, 1);
    if (!NT_SUCCESS(status)) value = 0;
    return status;
}

NTSTATUS Reconfig(CameraState* state) {
    return Reconfigure(state);
}

int32_t HighestRate(const CameraState* s) {
    for (int32_t i = kRateCount - 1; i >= 0; --i) {
        if (s->availableRates[i] != 0) return i;
    }
    return -1;
}

constexpr LONGLONG kDurations[kRateCount] = {2000000, 1000000, 666666, 500000, 400000,
                                             333333,  166666,  133333, 111111};

// ---- VideoProcAmp.

NTSTATUS ProcAmp(Request& r) {
    const ULONG id = r.property->Id;
    const LONG value = r.out.get(24);
    uint8_t b = 0;
    NTSTATUS status = STATUS_SUCCESS;
    LONG answer = 0;
    struct Plain {
        ULONG id;
        Group group;
        uint16_t selector;
        LONG min, max;
        bool check;
        bool isSigned;
    };
    static constexpr Plain kPlain[] = {{0, kPicture, 0x2B00, 0, 127, true, false},
                                       {1, kPicture, 0x2700, 0, 63, true, false},
                                       {3, kColour, 0x1600, -100, 100, true, true},
                                       {5, kPicture, 0x2C00, 0, 31, false, false}};
    for (const Plain& p : kPlain) {
        if (p.id != id) continue;
        if (r.isGet) {
            status = CamGetByte(r, p.group, p.selector, b);
            answer = p.isSigned ? static_cast<int8_t>(b) : b;
        } else {
            if (p.check && (value < p.min || value > p.max)) return Done(r, STATUS_INVALID_PARAMETER, 0);
            status = CamSetByte(r, p.group, p.selector, static_cast<uint8_t>(value));
        }
        if (r.isGet) r.out.put(24, NT_SUCCESS(status) ? answer : 0);
        return Done(r, status, kProcAmp);
    }
    if (id == 6) {
        if (r.isGet) {
            status = GetColourEnable(r.target, b);
            r.out.put(24, NT_SUCCESS(status) && b != 0 ? 255 : 0);
        } else {
            status = SetColourEnable(r.target, value != 0);
        }
        return Done(r, status, kProcAmp);
    }
    if (id == 8) {
        if (r.isGet) {
            status = CamGetByte(r, kPicture, 0x2600, b);
            r.out.put(24, b != 0 ? 255 : 0);
        } else {
            status = SetBacklight(r.target, value != 0);
        }
        return Done(r, status, kProcAmp);
    }
    return Done(r, STATUS_NOT_SUPPORTED, 0);
}

// ---- VideoControl.

NTSTATUS VideoControl(Request& r) {
    const ULONG id = r.property->Id;
    const ULONG outLength = r.out.data != nullptr ? r.out.size : 0;
    switch (id) {
        case 0: {
            if (!r.isGet) break;
            const ULONG stream = r.in.get(24);
            r.out.put(24, stream);
            if (stream == 1) {
                r.out.put(28, KS_VideoControlFlag_ExternalTriggerEnable | KS_VideoControlFlag_Trigger);
                return Done(r, STATUS_NOT_SUPPORTED, 32);
            }
            r.out.put(28, KS_VideoControlFlag_FlipVertical);
            return Done(r, STATUS_SUCCESS, 32);
        }
        case 1:
            if (r.isGet) {
                if (outLength == 0) {
                    Done(r, STATUS_BUFFER_OVERFLOW, 56);
                    return STATUS_NOT_SUPPORTED;
                }
                if (outLength < 56) break;
                const int32_t h = HighestRate(r.state);
                const int32_t rate = std::clamp(r.state->rateIndex, 0, kRateCount - 1);
                r.out.put64(40, kDurations[rate]);
                r.out.put64(48, kDurations[h < 0 ? 0 : h]);
                return Done(r, STATUS_SUCCESS, 56);
            } else {
                if (outLength < 56 || r.out.get(24) != 0) break;
                const LONGLONG d = r.out.get64(40);
                int32_t index = 0;
                static constexpr LONGLONG kLimits[] = {111111, 133333, 166666, 333333,
                                                       400000, 500000, 666666, 1000000};
                for (int32_t i = 0; i < 8; ++i) {
                    if (d <= kLimits[i]) {
                        index = 8 - i;
                        break;
                    }
                }
                r.state->rateIndex = index;
                return Done(r, Reconfig(r.state), 8);
            }
        case 2: {
            if (!r.isGet) break;
            const LONG cy = r.in.get(36);
            const ULONG count = cy == 288 || cy == 480 ? 7 : 9;
            if (outLength == 0) {
                Done(r, STATUS_BUFFER_OVERFLOW, 80);
                return STATUS_BUFFER_OVERFLOW;
            }
            if (outLength < 8 * count + 8) {
                return Done(r, STATUS_NOT_SUPPORTED, 0);
            }
            r.out.put(0, static_cast<LONG>(8 * count));
            r.out.put(4, static_cast<LONG>(count));
            for (ULONG i = 0; i < count; ++i) r.out.put64(8 + 8 * i, kDurations[i]);
            return Done(r, STATUS_SUCCESS, std::min<ULONG>(80, outLength));
        }
        case 3:
            if (r.isGet) {
                if (outLength == 0) {
                    Done(r, STATUS_BUFFER_OVERFLOW, 32);
                    return STATUS_BUFFER_OVERFLOW;
                }
                if (outLength < 32) break;
                r.out.put(28, 12);
                return Done(r, STATUS_SUCCESS, 32);
            } else {
                if (outLength < 32) break;
                if (r.out.get(24) == 1) return Done(r, STATUS_SUCCESS, 0);
                if ((r.out.get(28) & 3) != 0) return Done(r, STATUS_SUCCESS, 32);
            }
            break;
        default:
            break;
    }
    return Done(r, STATUS_NOT_SUPPORTED, 0);
}

// ---- PROPSETID_CAMCTRL.

NTSTATUS FullAutomaticSet(Request& r, LONG v) {
    uint8_t full = 0, colour = 0, backlight = 0;
    (void)CamGetByte(r, kStatus, 0x3500, full);
    (void)CamGetByte(r, kColour, 0x1500, colour);
    NTSTATUS status = CamGetByte(r, kPicture, 0x2600, backlight);
    if (!NT_SUCCESS(status)) return status;
    r.state->autoRate = v != 0 ? 1 : 0;
    status = Reconfig(r.state);
    if (!NT_SUCCESS(status)) return status;
    if (full != 0 && v == 0) {
        (void)CamSetByte(r, kColour, 0x1500, colour != 0 ? 0 : 255);
        (void)CamSetByte(r, kColour, 0x1500, colour);
        (void)CamSetByte(r, kPicture, 0x2600, backlight != 0 ? 0 : 255);
        (void)CamSetByte(r, kPicture, 0x2600, backlight);
    }
    return CamSetByte(r, kStatus, 0x3500, v != 0 ? 255 : 0);
}

NTSTATUS CamCtrlGet(Request& r, ULONG id, LONG& value) {
    uint8_t b = 0;
    NTSTATUS status = STATUS_SUCCESS;
    CameraValues& cam = r.device->camera;
    struct Plain {
        ULONG id;
        Group group;
        uint16_t selector;
        bool flag;  // answers 255 or 0
    };
    static constexpr Plain kPlain[] = {{0, kColour, 0x1000, false}, {1, kColour, 0x1100, false},
                                       {2, kColour, 0x1200, false}, {3, kColour, 0x1300, false},
                                       {4, kColour, 0x1400, false}, {5, kPicture, 0x2A00, false},
                                       {6, kPicture, 0x2900, true}, {7, kPicture, 0x2000, true},
                                       {9, kStatus, 0x0500, false}, {25, kStatus, 0x3600, true}};
    for (const Plain& p : kPlain) {
        if (p.id == id) {
            status = CamGetByte(r, p.group, p.selector, b);
            value = p.flag ? (b != 0 ? 255 : 0) : b;
            return status;
        }
    }
    switch (id) {
        case 8: {
            uint8_t two[2] = {0, 0};
            status = CamGet(r, kStatus, 0x0600, two, 2);
            value = 0;
            if (NT_SUCCESS(status)) {
                const int row = std::min(std::max(r.state->rateIndex, 0), 5);
                for (int i = 10; i >= 0; --i) {
                    if (two[0] <= ShutterTable[row][i]) {
                        value = i;
                        break;
                    }
                }
            }
            return status;
        }
        case 10:
            value = 22;
            return STATUS_SUCCESS;
        case 11:
            value = r.state->rateIndex;
            return STATUS_SUCCESS;
        case 12:
            value = 0;
            for (int i = 0; i < kRateCount; ++i) {
                if (r.state->availableRates[i] != 0) value |= 1 << i;
            }
            return STATUS_SUCCESS;
        case 13:
            value = r.state->sizeIndex;
            return STATUS_SUCCESS;
        case 14:
            value = r.device->lightPattern;
            return STATUS_SUCCESS;
        case 15:
            value = ((r.state->mirror != 0) == (cam.mirrorByte != 0)) ? 255 : 0;
            return STATUS_SUCCESS;
        case 16:
        case 19:
        case 24:
        case 26:
            value = 0;
            return STATUS_SUCCESS;
        case 18: {
            uint8_t two[2] = {0, 0};
            status = CamGet(r, kStatus, 0x0B00, two, 2);
            value = NT_SUCCESS(status) ? two[0] | (two[1] << 8) : 0;
            return status;
        }
        case 21:
            value = r.device->vendorId;
            return STATUS_SUCCESS;
        case 22:
            value = r.device->productId;
            return STATUS_SUCCESS;
        case 23: {
            uint8_t full = 0;
            status = GetFullAutomatic(*GetControlContext(), full);
            value = full;
            return status;
        }
        case 28:
            value = cam.mirrorByte;
            return STATUS_SUCCESS;
        case 30:
            if ((cam.capabilityFlags & kCapabilityMainsFrequency) == 0) return STATUS_NOT_SUPPORTED;
            status = CamGetByte(r, kStatus, 0x4200, b);
            value = b != 0 ? 255 : 0;
            return status;
        case 31: {
            if ((cam.capabilityFlags & kCapabilityStatusWord) == 0) return STATUS_NOT_SUPPORTED;
            uint8_t four[4] = {0, 0, 0, 0};
            status = CamGet(r, kStatus, 0x4100, four, 4);
            value = NT_SUCCESS(status) ? four[1] * 256 + four[0] : 0;
            return status;
        }
        case 32:
            if ((cam.capabilityFlags & kCapabilityAudioMode) == 0) return STATUS_NOT_SUPPORTED;
            value = cam.audioMode;
            return STATUS_SUCCESS;
        case 33: {
            const int32_t size = std::clamp(r.state->sizeIndex, 0, kSizeCount - 1);
            value = r.state->levelThresholds[size] / 2;
            return STATUS_SUCCESS;
        }
        default:
            return STATUS_NOT_SUPPORTED;
    }
}

NTSTATUS CamCtrlSet(Request& r, ULONG id, LONG value) {
    CameraValues& cam = r.device->camera;
    const auto low = static_cast<uint8_t>(value);
    struct Plain {
        ULONG id;
        Group group;
        uint16_t selector;
        bool flag;
    };
    static constexpr Plain kPlain[] = {{0, kColour, 0x1000, false},  {1, kColour, 0x1100, false},
                                       {2, kColour, 0x1200, false},  {3, kColour, 0x1300, false},
                                       {4, kColour, 0x1400, false},  {5, kPicture, 0x2A00, false},
                                       {6, kPicture, 0x2900, true},  {7, kPicture, 0x2000, true},
                                       {9, kPicture, 0x2100, false}, {20, kStatus, 0x3200, false}};
    for (const Plain& p : kPlain) {
        if (p.id == id) {
            uint8_t v = p.flag ? (value != 0 ? 255 : 0) : low;
            if (id == 20) v = value != 0 ? 1 : 0;
            return CamSetByte(r, p.group, p.selector, v);
        }
    }
    switch (id) {
        case 8: {
            const int row = std::min(std::max(r.state->rateIndex, 0), 5);
            const int col = std::clamp<LONG>(value, 0, 10);
            uint8_t two[2] = {ShutterTable[row][col], 0};
            return CamSet(r, kPicture, 0x2300, two, 2);
        }
        case 11: {
            if (value < 0 || value > 8) return STATUS_UNSUCCESSFUL;
            int32_t index = value;
            while (index > 0 && r.state->availableRates[index] == 0) --index;
            r.state->rateIndex = index;
            return Reconfig(r.state);
        }
        case 14: {
            struct Pattern {
                LONG value;
                uint8_t a, b;
            };
            static constexpr Pattern kPatterns[] = {{16, 255, 0}, {17, 2, 8}, {18, 1, 1}};
            for (const Pattern& p : kPatterns) {
                if (p.value == value) {
                    NTSTATUS status = SetLightPattern(r.target, p.a, p.b);
                    r.device->lightPattern = value;
                    return status;
                }
            }
            return STATUS_SUCCESS;
        }
        case 15: {
            NTSTATUS status = CamSetByte(r, kStatus, 0x3300, value != 0 ? 1 : 0);
            r.state->mirror = value != 0 ? cam.mirrorByte : static_cast<BYTE>(cam.mirrorByte == 0 ? 1 : 0);
            return status;
        }
        case 16:
            return STATUS_NOT_SUPPORTED;
        case 17:
            if (value == 0) {
                TransportState* t = r.device->transport;
                (void)StartStopStreaming(t, true);
                NTSTATUS status = CamSet(r, kStatus, 0x0300, nullptr, 0);
                if (NT_SUCCESS(status)) {
                    (void)QueryCapabilities(*GetControlContext());
                    if (!NT_SUCCESS(RestoreEffectSettingsLocked(r.state))) status = STATUS_UNSUCCESSFUL;
                }
                (void)StartStopStreaming(t, false);
                return status;
            }
            if (value == 1) return SaveEffectSettings(*GetControlContext());
            if (value == 2) return RestoreDefaultSettings(*GetControlContext());
            return STATUS_NOT_SUPPORTED;
        case 23:
            return FullAutomaticSet(r, value);
        case 27: {
            // The requester's handle, checked as an event it may signal.
            PVOID event = nullptr;
            NTSTATUS status = ObReferenceObjectByHandle(
                reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(static_cast<ULONG>(value))),
                EVENT_MODIFY_STATE, *ExEventObjectType, r.irp->RequestorMode, &event, nullptr);
            if (!NT_SUCCESS(status)) return status;
            if (r.device->userEvent != nullptr) ObDereferenceObject(r.device->userEvent);
            r.device->userEvent = event;
            return STATUS_SUCCESS;
        }
        case 29:
            r.device->item29 = low;
            return static_cast<NTSTATUS>(low);
        case 30:
            if ((cam.capabilityFlags & kCapabilityMainsFrequency) == 0) return STATUS_NOT_SUPPORTED;
            if (value != 0 && value != 255) return STATUS_INVALID_PARAMETER;
            return CamSetByte(r, kStatus, 0x4200, low);
        default:
            return STATUS_NOT_SUPPORTED;
    }
}

NTSTATUS CamCtrl(Request& r) {
    const ULONG id = r.property->Id;
    const bool shortRecord = id == 26 || id == 28;
    const ULONG information = shortRecord ? kCamCtrlShortRecordSize : kCamCtrlRecordSize;
    // The short records carry their value at byte 4, inside the 8 bytes they declare.
    const ULONG valueOffset = shortRecord ? 4 : 28;
    NTSTATUS status;
    if (r.isGet) {
        LONG value = 0;
        status = CamCtrlGet(r, id, value);
        r.out.put(valueOffset, NT_SUCCESS(status) ? value : 0);
    } else {
        status = CamCtrlSet(r, id, r.out.get(valueOffset));
    }
    return Done(r, status, NT_SUCCESS(status) ? information : 0);
}

// ---- PROPSETID_CAMCTRL2.

NTSTATUS CamCtrl2(Request& r) {
    const ULONG id = r.property->Id;
    const uint16_t reg = RegisterAddress();
    uint8_t local[2] = {0, 0};
    uint8_t zero = 0;
    NTSTATUS status = STATUS_NOT_SUPPORTED;
    switch (id) {
        case 0:
            if (r.isSet) {
                SetRegisterAddress(0);
                status = STATUS_SUCCESS;
            }
            break;
        case 1:
            status = r.isGet ? SendVendorRequest(r.target, true, 10, reg, 255, local, 1)
                             : SendVendorRequest(r.target, false, 9, reg, 255, &zero, 1);
            break;
        case 2:
            status = r.isGet ? CamGet(r, kStatus, 0x3000, local, 1) : CamSet(r, kStatus, 0x3000, &zero, 1);
            break;
        case 3:
            if (r.isGet) status = CamGet(r, kStatus, 0x0500, local, 1);
            break;
        case 4:
            if (r.isGet) status = CamGet(r, kStatus, 0x0600, local, 2);
            break;
        case 5:
            if (r.isGet) status = CamGet(r, kStatus, 0x3100, local, 2);
            break;
        case 6:
            if (r.isGet) status = SendVendorRequest(r.target, true, 11, reg, 255, local, 1);
            break;
        case 7:
            status = SendVendorRequest(r.target, r.isGet, 12, 0x3900, 255, r.isGet ? local : &zero, 1);
            break;
        default:
            break;
    }
    if (NT_SUCCESS(status)) {
        r.out.put(36, 0);
        return Done(r, status, kCamCtrlRecordSize);
    }
    return Done(r, status, 0);
}

// ---- PROPSETID_CAMEFFECTS.

ComponentResult ModuleCall(CameraState* state, ComponentResult (*call)(CVideoComponent&, void*), void* arg) {
    if (state == nullptr || state->module == nullptr) return kResultNotHandled;
    AcquireCameraLock(state);
    ComponentResult result = call(*state->module, arg);
    ReleaseCameraLock(state);
    return result;
}

enum class Query { Property, Defaults, Capabilities };

template <class T>
bool ModuleGet(CameraState* s, uint32_t id, T& out, Query query = Query::Property) {
    struct Arg {
        uint32_t id;
        void* data;
        Query query;
    } arg{id, &out, query};
    return ModuleCall(
               s,
               [](CVideoComponent& m, void* a) {
                   auto* x = static_cast<Arg*>(a);
                   switch (x->query) {
                       case Query::Defaults:
                           return m.GetDefaults(x->id, x->data);
                       case Query::Capabilities:
                           return m.GetCapabilities(x->id, x->data);
                       default:
                           return m.GetProperty(x->id, x->data);
                   }
               },
               &arg) == kResultDone;
}

template <class T>
bool ModuleSet(CameraState* s, uint32_t id, T& in) {
    struct Arg {
        uint32_t id;
        void* data;
    } arg{id, &in};
    return ModuleCall(
               s,
               [](CVideoComponent& m, void* a) {
                   auto* x = static_cast<Arg*>(a);
                   return m.SetProperty(x->id, x->data);
               },
               &arg) == kResultDone;
}

// Picture and logo transfer record of 760033 and 760043: seven int32, then the data bytes.
struct DataRecord {
    int32_t v[7];
    BYTE* data;
};

constexpr int32_t kChunkLimit = 1024;
constexpr ULONG kChunkOffset = 44;

bool ModuleData(CameraState* s, uint32_t id, void* data, int32_t size) {
    struct Arg {
        uint32_t id;
        void* data;
        int32_t size;
    } arg{id, data, size};
    return ModuleCall(
               s,
               [](CVideoComponent& m, void* a) {
                   auto* x = static_cast<Arg*>(a);
                   return m.GetData(x->id, x->data, x->size);
               },
               &arg) == kResultDone;
}

LONG FloatBits(float f) {
    LONG v;
    std::memcpy(&v, &f, 4);
    return v;
}
float BitsFloat(LONG v) {
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

NTSTATUS CamEffects(Request& r) {
    if (!r.isGet && !r.isSet) return Done(r, STATUS_NOT_SUPPORTED, 0);
    const ULONG id = r.property->Id;
    const Record& o = r.out;
    CameraState* s = r.state;
    bool ok = false;
    ULONG information = kCamEffectsRecordSize;
    switch (id) {
        case 0x00: {
            ComponentInfo info{};
            struct Arg {
                ComponentInfo* info;
            } arg{&info};
            ok = ModuleCall(
                     s, [](CVideoComponent& m, void* a) { return m.GetInfo(*static_cast<Arg*>(a)->info); },
                     &arg) == kResultDone;
            if (ok) {
                o.setF(0, 1);
                o.setF(1, 0);
                o.setF(2, info.revisionMajor);
                o.setF(3, info.revisionMinor);
                // The name goes in the record's remaining 240 bytes, cut and terminated there.
                const ULONG room = kCamEffectsRecordSize - 40;
                const size_t n = strnlen(info.name, std::min<size_t>(sizeof(info.name), room - 1));
                std::memset(o.data + 40, 0, room);
                std::memcpy(o.data + 40, info.name, n);
            }
            break;
        }
        case 0x01: {
            EffectCapabilities caps{};
            ok = ModuleGet(s, kIdCapabilities, caps, Query::Capabilities);
            if (ok) {
                for (int i = 0; i < 5; ++i) o.setF(i, caps.features[i]);
            }
            break;
        }
        case 0x10: {
            ZoomDefaults d{};
            ok = ModuleGet(s, kIdZoomDefaults, d, Query::Defaults);
            if (ok) {
                const float f[9] = {d.minZoom,     d.maxZoom, d.defaultZoom, d.minPanX,    d.maxPanX,
                                    d.defaultPanX, d.minPanY, d.maxPanY,     d.defaultPanY};
                for (int i = 0; i < 9; ++i) o.setF(i, FloatBits(f[i]));
            }
            break;
        }
        case 0x11: {
            ZoomSettings z{};
            if (r.isGet) {
                ok = ModuleGet(s, kIdZoom, z) && z.mode >= 0 && z.mode <= 2;
                if (ok) {
                    o.setF(0, z.mode);
                    o.setF(1, FloatBits(z.zoom));
                    o.setF(2, FloatBits(z.panX));
                    o.setF(3, FloatBits(z.panY));
                    o.setF(4, z.extra & 0xFF);
                }
            } else {
                const LONG mode = o.f(0);
                z.mode = mode >= 0 && mode <= 2 ? mode : 3;
                z.zoom = BitsFloat(o.f(1));
                z.panX = BitsFloat(o.f(2));
                z.panY = BitsFloat(o.f(3));
                z.extra = o.f(4) != 0 ? 1 : 0;
                ok = ModuleSet(s, kIdZoom, z);
            }
            break;
        }
        case 0x20: {
            EnhancementDefaults d{};
            ok = ModuleGet(s, kIdEnhancementDefaults, d, Query::Defaults);
            if (ok) {
                o.setF(0, d.minLevel);
                o.setF(1, d.maxLevel);
                o.setF(2, d.defaultLevel);
            }
            break;
        }
        case 0x21: {
            EnhancementSettings e{};
            if (r.isGet) {
                ok = ModuleGet(s, kIdEnhancement, e);
                if (ok) {
                    o.setF(0, e.enabled);
                    o.setF(1, e.level);
                    o.setF(2, e.split);
                    o.setF(3, e.centre);
                    o.setF(4, e.badge);
                    ok = e.enabled == 0 || e.enabled == 1;
                }
            } else {
                e.enabled = o.f(0) == 0 || o.f(0) == 1 ? o.f(0) : 2;
                e.level = o.f(1);
                e.split = o.f(2);
                e.centre = o.f(3);
                e.badge = o.f(4) != 0 ? 1 : 0;
                ok = ModuleSet(s, kIdEnhancement, e);
            }
            break;
        }
        case 0x40: {
            RoomSecurityDefaults d{};
            ok = ModuleGet(s, kIdRoomSecurityDefaults, d, Query::Defaults);
            if (ok) {
                const int32_t f[6] = {d.minSensitivity, d.maxSensitivity,     d.defaultSensitivity,
                                      d.coolDownMs,     d.maxSnapshotMarking, d.maxLiveMarking};
                for (int i = 0; i < 6; ++i) o.setF(i, f[i]);
            }
            break;
        }
        case 0x41: {
            RoomSecuritySettings rs{};
            if (r.isGet) {
                ok = ModuleGet(s, kIdRoomSecurity, rs);
                if (ok) {
                    o.setF(0, rs.enabled == 1 ? 1 : 0);
                    o.setF(1, rs.sensitivity);
                    o.setF(2, rs.snapshotMarking >= 0 && rs.snapshotMarking <= 4 ? rs.snapshotMarking : 0);
                    o.setF(3, rs.coolDownMs);
                    o.setF(4, rs.liveMarking);
                }
            } else {
                rs.enabled = o.f(0) == 1 ? 1 : 0;
                rs.sensitivity = o.f(1);
                rs.snapshotMarking = o.f(2) >= 0 && o.f(2) <= 4 ? o.f(2) : 5;
                rs.coolDownMs = o.f(3);
                rs.liveMarking = o.f(4) >= 0 && o.f(4) <= 4 ? o.f(4) : 5;
                ok = ModuleSet(s, kIdRoomSecurity, rs);
                if (ok) {
                    NTSTATUS status = Reconfig(s);
                    if (!NT_SUCCESS(status)) return Done(r, status, 0);
                }
            }
            break;
        }
        case 0x42: {
            BYTE status[8] = {};
            ok = ModuleData(s, kIdRoomSecurityData, status, sizeof(status));
            if (ok) {
                o.setF(0, status[0]);
                o.setF(1, status[1]);
            }
            break;
        }
        case 0x43: {
            DataRecord d{};
            d.v[6] = kChunkLimit;
            ok = ModuleData(s, kIdRoomSecurityRecord, &d, kChunkLimit);
            if (ok) {
                o.setF(0, 0);
                o.setF(1, d.v[4]);
                o.setF(2, d.v[1] >= 0 && d.v[1] <= 5 ? d.v[1] : 6);
                o.setF(3, d.v[2]);
                o.setF(4, d.v[3]);
            }
            information = kCamEffectsHeaderRecordSize;
            break;
        }
        case 0x44: {
            // The framework guaranteed the 1072 bytes; the chunk lands at byte 44 and never beyond.
            std::memset(o.data + sizeof(KSPROPERTY), 0, o.size - sizeof(KSPROPERTY));
            DataRecord d{};
            d.v[6] = kChunkLimit;
            d.data = o.data + kChunkOffset;
            ok = ModuleData(s, kIdRoomSecurityRecord, &d, kChunkLimit);
            if (ok) {
                o.setF(0, 0);
                o.setF(1, d.v[5]);
                o.setF(2, std::clamp(d.v[6], 0, kChunkLimit));
            }
            information = kCamEffectsBlockRecordSize;
            break;
        }
        case 0x82: {
            int32_t values[8] = {};
            ok = ModuleData(s, kIdLogoData, values, sizeof(values));
            if (ok) {
                o.setF(0, values[0]);
                o.setF(1, values[1]);
            }
            break;
        }
        case 0x83: {
            DataRecord d{};
            d.v[0] = o.f(0);
            d.v[1] = o.f(2) >= 0 && o.f(2) <= 5 ? o.f(2) : 7;
            d.v[2] = o.f(3);
            d.v[3] = o.f(4);
            d.v[4] = o.f(1);
            ok = ModuleSet(s, kIdLogoUpload, d);
            information = o.size;
            break;
        }
        case 0x84: {
            DataRecord d{};
            d.v[0] = o.f(0);
            d.v[5] = o.f(1);
            d.v[6] = std::clamp<int32_t>(o.f(2), 0, kChunkLimit);
            d.data = o.data + kChunkOffset;
            ok = ModuleSet(s, kIdLogoUpload, d);
            information = kCamEffectsBlockRecordSize;
            break;
        }
        case kCamEffectsPlaneFilterStrengthItem: {
            int32_t strength = o.f(0);
            if (r.isGet) {
                ok = ModuleGet(s, kIdPlaneFilterStrength, strength);
                if (ok) o.setF(0, strength);
            } else {
                ok = ModuleSet(s, kIdPlaneFilterStrength, strength);
            }
            break;
        }
        case kCamEffectsEnhancerOutputsItem: {
            EnhancerOutputCounts counts{};
            ok = ModuleData(s, kIdEnhancerOutputs, &counts, sizeof(counts));
            if (ok) {
                o.put64(24, counts.interpolated);
                o.put64(32, counts.repeated);
                o.put64(40, counts.copied);
            }
            break;
        }
        case 0x80: {
            LogoDefaults d{};
            ok = ModuleGet(s, kIdLogoDefaults, d, Query::Defaults);
            if (ok) {
                const int32_t f[8] = {d.minHorizontal, d.maxHorizontal,   d.defaultHorizontal, d.minVertical,
                                      d.maxVertical,   d.defaultVertical, d.maxLogoCount,      d.reserved};
                for (int i = 0; i < 8; ++i) o.setF(i, f[i]);
            }
            break;
        }
        case 0x81: {
            LogoSettings l{};
            if (r.isGet) {
                ok = ModuleGet(s, kIdLogo, l);
                if (ok) {
                    o.setF(0, l.enabled == 1 ? 1 : 0);
                    o.setF(1, l.horizontalPosition);
                    o.setF(2, l.verticalPosition);
                    o.setF(3, l.firstId);
                    o.setF(4, l.lastId);
                    o.setF(5, l.intervalMs);
                }
            } else {
                l.enabled = o.f(0) == 0 || o.f(0) == 1 ? o.f(0) : 2;
                l.scaleFlag = 0;
                l.horizontalPosition = o.f(1);
                l.verticalPosition = o.f(2);
                l.scale = 100;
                l.firstId = o.f(3);
                l.lastId = o.f(4);
                l.intervalMs = o.f(5);
                ok = ModuleSet(s, kIdLogo, l);
            }
            break;
        }
        default:
            if (r.isGet) return STATUS_UNSUCCESSFUL;
            return Done(r, STATUS_UNSUCCESSFUL, 0);
    }
    return Done(r, ok ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL, ok ? information : 0);
}

// ---- The diagnostic set.

NTSTATUS Diagnostics(Request& r) {
    if (!r.isGet || r.property->Id != KSPROPERTY_KVDIAG_COUNTERS) {
        return Done(r, STATUS_NOT_SUPPORTED, 0);
    }
    if (r.out.data == nullptr || r.out.size < sizeof(DriverCounters)) {
        return Done(r, STATUS_BUFFER_TOO_SMALL, 0);
    }
    const DriverCounters counters = ReadDriverCounters(*r.device);
    std::memcpy(r.out.data, &counters, sizeof(counters));
    return Done(r, STATUS_SUCCESS, sizeof(counters));
}

ULONG OutputLength(PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    return stack != nullptr ? stack->Parameters.DeviceIoControl.OutputBufferLength : 0;
}
ULONG InputLength(PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    return stack != nullptr ? stack->Parameters.DeviceIoControl.InputBufferLength : 0;
}

}  // namespace

const KSPROPERTY_SET* PropertySets() {
    return Tables().sets;
}
ULONG PropertySetCount() {
    return kSetCount;
}

NTSTATUS PropertyHandler(PIRP irp, PKSIDENTIFIER property, PVOID data) {
    PKSFILTER filter = KsGetFilterFromIrp(irp);
    DeviceContext* device = filter != nullptr ? GetDeviceContext(KsGetDevice(filter)) : nullptr;
    if (device == nullptr || device->cameraState == nullptr || device != ActiveDeviceContext()) {
        irp->IoStatus.Status = STATUS_DEVICE_NOT_READY;
        return STATUS_DEVICE_NOT_READY;
    }
    Request r{};
    r.irp = irp;
    r.property = property;
    r.in = {reinterpret_cast<BYTE*>(property), std::max<ULONG>(InputLength(irp), sizeof(KSPROPERTY))};
    r.out = {static_cast<BYTE*>(data), data != nullptr ? OutputLength(irp) : 0};
    r.isGet = (property->Flags & KSPROPERTY_TYPE_GET) != 0;
    r.isSet = (property->Flags & KSPROPERTY_TYPE_SET) != 0;
    r.device = device;
    r.state = device->cameraState;
    CameraControlContext* control = GetControlContext();
    r.target = control != nullptr && control->target != nullptr ? *control->target : nullptr;

    KeWaitForSingleObject(&device->propertySemaphore, Executive, KernelMode, FALSE, nullptr);
    NTSTATUS status;
    const GUID& set = property->Set;
    if (set == PROPSETID_VIDCAP_VIDEOPROCAMP) {
        status = ProcAmp(r);
    } else if (set == PROPSETID_VIDCAP_VIDEOCONTROL) {
        status = VideoControl(r);
    } else if (set == PROPSETID_CAMCTRL2) {
        status = CamCtrl2(r);
    } else if (set == PROPSETID_CAMCTRL) {
        status = CamCtrl(r);
    } else if (set == PROPSETID_KVDIAG) {
        status = Diagnostics(r);
    } else if (set == PROPSETID_CAMEFFECTS) {
        KeWaitForSingleObject(&device->effectsSemaphore, Executive, KernelMode, FALSE, nullptr);
        status = CamEffects(r);
        KeReleaseSemaphore(&device->effectsSemaphore, 0, 1, FALSE);
    } else {
        irp->IoStatus.Status = STATUS_UNSUCCESSFUL;
        status = STATUS_UNSUCCESSFUL;
    }
    KeReleaseSemaphore(&device->propertySemaphore, 0, 1, FALSE);
    return status;
}

}  // namespace driver::core
