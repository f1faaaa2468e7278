// Property sets of the capture filter: item tables, the handler and the per-set request mapping.
#include "driver/core/property_sets.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <span>
#include <vector>

#include "driver/core/camera_control.h"
#include "driver/core/camera_mode.h"
#include "driver/core/camera_state.h"
#include "driver/core/driver_counters.h"
#include "driver/core/ks_device.h"
#include "driver/core/settings_persistence.h"
#include "driver/media/effect_properties.h"
#include "platform/camera/camera_protocol.h"
#include "platform/kernel/object.h"
#include "platform/ks/ksmedia.h"

namespace driver::core {

namespace {

// ---- Item tables.

namespace cam = platform::camera;
namespace sel = platform::camera::selector;

// The five sets of the camera and the driver's diagnostic set.
constexpr int kSetCount = 6;

// Camera requests by group: the group's set request; its get request is the next one. Index 3.
enum Group : uint8_t {
    // Marks a row that has no camera request. ProcAmp, CamCtrlGet and CamCtrlSet test for it and
    // run their own code instead of PlainGet or PlainSet, so it must stay different from the real
    // group values.
    kNoRequest = 0,
    kPicture = cam::kSetPicture,
    kColour = cam::kSetColour,
    kStatus = cam::kSetStatus,
};
// CamGet forms its request number by adding 1 to the group's set request, so the build stops here
// if one of the three pairs is no longer consecutive.
static_assert(cam::kGetPicture == kPicture + 1 && cam::kGetColour == kColour + 1 &&
              cam::kGetStatus == kStatus + 1);

// Names the control a row talks to. The group alone fixes the request number: CamSet sends it as
// it is and CamGet sends it plus 1, so one CameraRequest can serve both directions.
struct CameraRequest {
    Group group;
    uint16_t selector;
};
constexpr CameraRequest kNone{kNoRequest, 0};
constexpr CameraRequest Picture(uint16_t selector) {
    return {kPicture, selector};
}
constexpr CameraRequest Colour(uint16_t selector) {
    return {kColour, selector};
}
constexpr CameraRequest Status(uint16_t selector) {
    return {kStatus, selector};
}

// How the one camera byte of a plain item maps to the item's value.
enum class Value : uint8_t {
    kByte,    // unsigned; a set sends the value's low byte
    kSigned,  // signed byte
    kFlag,    // 255 when non-zero, else 0, both ways
    kSwitch,  // a set sends 1 when the value is non-zero, else 0
};

// Bit flags, so kGetSet (3) is kGet (1) | kSet (2). SetTables::build tests each bit on its own to
// decide which handler pointers an item gets.
enum Access : uint8_t { kGet = 1, kSet = 2, kGetSet = 3 };

// The `ranged` flag separates "no range" from a real range that happens to hold zeros. The bounds
// are reported through basic support; PlainSet enforces them only for rows marked `checked`.
struct Range {
    bool ranged;
    LONG min, max;
    ULONG step;
};
constexpr Range kNoRange{false, 0, 0, 0};
constexpr Range R(LONG min, LONG max, ULONG step = 1) {
    return {true, min, max, step};
}
// Zero is a real default for some rows, such as saturation and exposure mode, so its absence needs
// the separate `present` flag.
struct Default {
    bool present;
    LONG value;
};
constexpr Default kNoDefault{false, 0};
constexpr Default D(LONG value) {
    return {true, value};
}

// One row per item: what basic support reports (access, sizes, range, default) and, for the plain
// camera items, the byte a get reads and the one a set writes; the handlers run the others in code.
struct ItemSpec {
    ULONG id;
    Access access;
    // Smallest request and data buffers the framework accepts for the item before it calls the
    // handler. A row with a full record size here lets its handler write the record directly; a
    // row with 0 leaves the size checks to the handler.
    ULONG minProperty;
    ULONG minData;
    Range range;
    Default def;
    // A row left at kNone is not a plain item: the handler's switch has to carry a case for it,
    // otherwise the request ends as not supported.
    CameraRequest get = kNone;
    CameraRequest set = kNone;
    Value value = Value::kByte;
    bool checked = false;  // a set outside the range is refused with STATUS_INVALID_PARAMETER
};

constexpr ULONG kProcAmp = sizeof(KSPROPERTY_VIDEOPROCAMP_S);
constexpr ULONG kHeader = sizeof(KSPROPERTY);
// The value sits behind the KSPROPERTY header inside the same record, so the offset is taken from
// the start of the whole record and is applied to the data buffer.
constexpr ULONG kProcAmpValue = offsetof(KSPROPERTY_VIDEOPROCAMP_S, Value);

// One request is stored for both directions, since CamGet derives the get number itself. The same
// record serves as request and as data, hence the two equal minimum sizes.
constexpr ItemSpec PA(ULONG id, Range range, Default def, CameraRequest request, Value value, bool checked) {
    return {id, kGetSet, kProcAmp, kProcAmp, range, def, request, request, value, checked};
}
constexpr ItemSpec kProcAmpItems[] = {
    PA(KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, R(0, 127), D(36), Picture(sel::kBrightness), Value::kByte, true),
    PA(KSPROPERTY_VIDEOPROCAMP_CONTRAST, R(0, 63), D(32), Picture(sel::kContrast), Value::kByte, true),
    PA(KSPROPERTY_VIDEOPROCAMP_SATURATION, R(-100, 100), D(0), Colour(sel::kSaturation), Value::kSigned,
       true),
    PA(KSPROPERTY_VIDEOPROCAMP_GAMMA, R(0, 31), D(15), Picture(sel::kGamma), Value::kByte, false),
    // Read before written: the handler's code.
    PA(KSPROPERTY_VIDEOPROCAMP_COLORENABLE, R(0, 255, 255), D(255), kNone, Value::kFlag, false),
    PA(KSPROPERTY_VIDEOPROCAMP_BACKLIGHT_COMPENSATION, R(0, 255, 255), D(255), Picture(sel::kBacklight),
       Value::kFlag, false),
};
// Sizes below the records let the handler answer size queries itself.
constexpr ItemSpec kVideoControlItems[] = {
    {KSPROPERTY_VIDEOCONTROL_CAPS, kGet, sizeof(KSPROPERTY_VIDEOCONTROL_CAPS_S),
     sizeof(KSPROPERTY_VIDEOCONTROL_CAPS_S), kNoRange, kNoDefault},
    {KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE, kGetSet, kHeader, 0, kNoRange, kNoDefault},
    {KSPROPERTY_VIDEOCONTROL_FRAME_RATES, kGet, sizeof(KSPROPERTY_VIDEOCONTROL_FRAME_RATES_S), 0, kNoRange,
     kNoDefault},
    {KSPROPERTY_VIDEOCONTROL_MODE, kGetSet, kHeader, 0, kNoRange, kNoDefault},
};

// The trailing false means that the ranges of this table are reported but not enforced by
// PlainSet, which sends the low byte of whatever it gets. Rows that need a limit on a set get it
// in CamCtrlSet, as the shutter does by clamping to 0..10.
constexpr ItemSpec CC(ULONG id, Access access, Range range, Default def, CameraRequest get = kNone,
                      CameraRequest set = kNone, Value value = Value::kByte,
                      ULONG size = kCamCtrlRecordSize) {
    return {id, access, kHeader, size, range, def, get, set, value, false};
}
// Builds a get-only row with the shorter record. CamCtrl recognises such rows by this data size
// and moves the value offset and the returned length along with it.
constexpr ItemSpec CCShort(ULONG id) {
    return CC(id, kGet, kNoRange, kNoDefault, kNone, kNone, Value::kByte, kCamCtrlShortRecordSize);
}
// clang-format off
constexpr ItemSpec kCamCtrlItems[] = {
    CC(KSPROPERTY_CAMCTRL_WHITEBALANCE_MODE, kGetSet, R(0, 4), D(4), Colour(sel::kWhiteBalance), Colour(sel::kWhiteBalance)),
    CC(KSPROPERTY_CAMCTRL_COLOUR_CONTROL1, kGetSet, R(1, 32), D(15), Colour(sel::kColourControl1), Colour(sel::kColourControl1)),
    CC(KSPROPERTY_CAMCTRL_COLOUR_CONTROL2, kGetSet, R(1, 63), D(32), Colour(sel::kColourControl2), Colour(sel::kColourControl2)),
    CC(KSPROPERTY_CAMCTRL_RED_GAIN, kGetSet, R(0, 255), D(127), Colour(sel::kRedGain), Colour(sel::kRedGain)),
    CC(KSPROPERTY_CAMCTRL_BLUE_GAIN, kGetSet, R(0, 255), D(127), Colour(sel::kBlueGain), Colour(sel::kBlueGain)),
    CC(KSPROPERTY_CAMCTRL_PICTURE_CONTROL5, kGetSet, R(8, 255), D(127), Picture(sel::kPictureControl5), Picture(sel::kPictureControl5)),
    CC(KSPROPERTY_CAMCTRL_FLICKERLESS, kGetSet, kNoRange, D(255), Picture(sel::kFlickerless), Picture(sel::kFlickerless), Value::kFlag),
    CC(KSPROPERTY_CAMCTRL_EXPOSURE_MODE, kGetSet, kNoRange, D(0), Picture(sel::kExposureMode), Picture(sel::kExposureMode), Value::kFlag),
    CC(KSPROPERTY_CAMCTRL_SHUTTER, kGetSet, R(0, 10), D(4)),
    CC(KSPROPERTY_CAMCTRL_GAIN, kGetSet, R(0, 63), D(10), Status(sel::kGainGet), Picture(sel::kGain)),
    CC(KSPROPERTY_CAMCTRL_CONSTANT, kGet, kNoRange, D(22)),
    CC(KSPROPERTY_CAMCTRL_RATE_INDEX, kGetSet, kNoRange, D(1)),
    CC(KSPROPERTY_CAMCTRL_AVAILABLE_RATES, kGet, kNoRange, kNoDefault),
    CC(KSPROPERTY_CAMCTRL_SIZE_INDEX, kGet, kNoRange, D(1)),
    CC(KSPROPERTY_CAMCTRL_LIGHT_PATTERN, kGetSet, kNoRange, kNoDefault),
    CC(KSPROPERTY_CAMCTRL_MIRROR, kGetSet, kNoRange, D(0)),
    CC(KSPROPERTY_CAMCTRL_RESERVED16, kGetSet, kNoRange, D(0)),
    CC(KSPROPERTY_CAMCTRL_SETTINGS_COMMAND, kSet, kNoRange, kNoDefault),
    CC(KSPROPERTY_CAMCTRL_CAMERA_TYPE, kGet, kNoRange, kNoDefault),
    CC(KSPROPERTY_CAMCTRL_RESERVED19, kGet, kNoRange, kNoDefault),
    CC(KSPROPERTY_CAMCTRL_CAMERA_SWITCH, kSet, kNoRange, kNoDefault, kNone, Status(sel::kCameraSwitch), Value::kSwitch),
    CC(KSPROPERTY_CAMCTRL_VENDOR_ID, kGet, kNoRange, kNoDefault),
    CC(KSPROPERTY_CAMCTRL_PRODUCT_ID, kGet, kNoRange, kNoDefault),
    CC(KSPROPERTY_CAMCTRL_FULL_AUTOMATIC, kGetSet, kNoRange, D(3)),
    CC(KSPROPERTY_CAMCTRL_RESERVED24, kGet, kNoRange, kNoDefault),
    CC(KSPROPERTY_CAMCTRL_STATUS_CONTROL25, kGet, kNoRange, kNoDefault, Status(sel::kStatusControl25), kNone, Value::kFlag),
    CCShort(KSPROPERTY_CAMCTRL_RESERVED26),
    CC(KSPROPERTY_CAMCTRL_USER_EVENT, kSet, kNoRange, D(0)),
    CCShort(KSPROPERTY_CAMCTRL_CAMERA_MIRROR_BYTE),
    CC(KSPROPERTY_CAMCTRL_STORED_BYTE, kSet, kNoRange, kNoDefault),
    CC(KSPROPERTY_CAMCTRL_MAINS_FREQUENCY, kGetSet, kNoRange, D(3)),
    CC(KSPROPERTY_CAMCTRL_STATUS_WORD, kGet, kNoRange, kNoDefault),
    CC(KSPROPERTY_CAMCTRL_AUDIO_MODE, kGet, kNoRange, kNoDefault),
    CC(KSPROPERTY_CAMCTRL_LEVEL_THRESHOLD, kGet, kNoRange, kNoDefault),
};
// clang-format on
static_assert(std::size(kCamCtrlItems) == kCamCtrlItemCount);
// No row names a camera request because CamCtrl2 picks the request in its own switch and does not
// consult this table. Access, sizes and ranges here serve the framework's checks and basic
// support, so a new item needs both a row and a case.
constexpr ItemSpec kCamCtrl2Items[] = {
    CC(KSPROPERTY_CAMCTRL2_CLEAR_REGISTER_ADDRESS, kSet, kNoRange, kNoDefault),
    CC(KSPROPERTY_CAMCTRL2_REGISTER, kGetSet, kNoRange, kNoDefault),
    CC(KSPROPERTY_CAMCTRL2_REGISTER_ACCESS, kGetSet, kNoRange, kNoDefault),
    CC(KSPROPERTY_CAMCTRL2_GAIN, kGet, R(0, 159), kNoDefault),
    CC(KSPROPERTY_CAMCTRL2_SHUTTER, kGet, R(0, 682), kNoDefault),
    CC(KSPROPERTY_CAMCTRL2_STATUS_WORD, kGet, R(0, 65535), kNoDefault),
    CC(KSPROPERTY_CAMCTRL2_REGISTER2, kGet, R(0, 255), kNoDefault),
    CC(KSPROPERTY_CAMCTRL2_REGISTER_COMMAND, kGetSet, kNoRange, D(0)),
};
// Effect items carry no range or default in the table; limits are fetched from the module through
// the separate DEFAULTS items. The size is the full effects record unless the row names the header
// or block record.
constexpr ItemSpec FX(ULONG id, Access access, ULONG size = kCamEffectsRecordSize) {
    return {id, access, kHeader, size, kNoRange, kNoDefault};
}
constexpr ItemSpec kCamEffectsItems[] = {
    FX(KSPROPERTY_CAMEFFECTS_SUMMARY, kGet),
    FX(KSPROPERTY_CAMEFFECTS_CAPABILITIES, kGet),
    FX(KSPROPERTY_CAMEFFECTS_ZOOM_DEFAULTS, kGet),
    FX(KSPROPERTY_CAMEFFECTS_ZOOM, kGetSet),
    FX(KSPROPERTY_CAMEFFECTS_ENHANCEMENT_DEFAULTS, kGet),
    FX(KSPROPERTY_CAMEFFECTS_ENHANCEMENT, kGetSet),
    FX(KSPROPERTY_CAMEFFECTS_ROOM_SECURITY_DEFAULTS, kGet),
    FX(KSPROPERTY_CAMEFFECTS_ROOM_SECURITY, kGetSet),
    FX(KSPROPERTY_CAMEFFECTS_ROOM_SECURITY_DATA, kGet),
    FX(KSPROPERTY_CAMEFFECTS_ROOM_SECURITY_RECORD, kGet, kCamEffectsHeaderRecordSize),
    FX(KSPROPERTY_CAMEFFECTS_ROOM_SECURITY_BLOCK, kGet, kCamEffectsBlockRecordSize),
    FX(KSPROPERTY_CAMEFFECTS_LOGO_DEFAULTS, kGet),
    FX(KSPROPERTY_CAMEFFECTS_LOGO, kGetSet),
    FX(KSPROPERTY_CAMEFFECTS_LOGO_DATA, kGet),
    FX(KSPROPERTY_CAMEFFECTS_LOGO_HEADER, kSet, kCamEffectsHeaderRecordSize),
    FX(KSPROPERTY_CAMEFFECTS_LOGO_CHUNK, kSet, kCamEffectsBlockRecordSize),
    FX(KSPROPERTY_CAMEFFECTS_ENHANCER_OUTPUTS, kGet),
    FX(KSPROPERTY_CAMEFFECTS_PLANE_FILTER_STRENGTH, kGetSet),
};

// The minimum data size follows the structure, so adding a counter raises the size a caller has to
// provide.
constexpr ItemSpec kDiagnosticItems[] = {
    {KSPROPERTY_KVDIAG_COUNTERS, kGet, kHeader, sizeof(DriverCounters), kNoRange, kNoDefault},
};

// Linear search by id. The result points into a constexpr table and stays valid for good; nullptr
// means that the table has no such id, which callers have to test before using the row.
const ItemSpec* FindItem(std::span<const ItemSpec> items, ULONG id) {
    for (const ItemSpec& item : items) {
        if (item.id == id) return &item;
    }
    return nullptr;
}

// Backing storage for what an item's Values pointer leads to. `values` points at `members`, and
// those point at `range` and `def` of the same object, so an ItemValues must not be moved or
// copied once build has filled it.
struct ItemValues {
    KSPROPERTY_STEPPING_LONG range;
    LONG def;
    KSPROPERTY_MEMBERSLIST members[2];
    KSPROPERTY_VALUES values;
};

// Owns the tables handed to the framework as raw pointers. The sets point into `items`, and the
// items point into `values`, so neither may grow after construction and the object itself must not
// be copied.
struct SetTables {
    std::vector<ItemValues> values;
    std::vector<KSPROPERTY_ITEM> items[kSetCount];
    KSPROPERTY_SET sets[kSetCount];

    void build(int index, const GUID* set, std::span<const ItemSpec> specs) {
        for (const ItemSpec& s : specs) {
            KSPROPERTY_ITEM item{};
            item.PropertyId = s.id;
            // A null handler tells the framework that this direction is not supported, so a set on
            // a get-only item is refused before PropertyHandler runs.
            item.GetPropertyHandler = (s.access & kGet) != 0 ? PropertyHandler : nullptr;
            item.SetPropertyHandler = (s.access & kSet) != 0 ? PropertyHandler : nullptr;
            item.MinProperty = s.minProperty;
            item.MinData = s.minData;
            // Rows with neither a range nor a default take no slot and keep the null Values
            // pointer from the zeroed item.
            if (s.range.ranged || s.def.present) {
                ItemValues& v = values[valueCount++];
                v.range = {s.range.step, 0, {{{s.range.min, s.range.max}}}};
                v.def = s.def.value;
                // Counts the member lists in use and keeps them packed from index 0. Red gain has
                // a range and a default, so n ends at 2; the constant item has only a default,
                // which then lands in members[0] with n at 1.
                ULONG n = 0;
                if (s.range.ranged) {
                    v.members[n++] = {{KSPROPERTY_MEMBER_STEPPEDRANGES, sizeof(v.range), 1, 0}, &v.range};
                }
                // The default flag marks this single value as the item's default, not as a list of
                // permitted values.
                if (s.def.present) {
                    v.members[n++] = {
                        {KSPROPERTY_MEMBER_VALUES, sizeof(LONG), 1, KSPROPERTY_MEMBER_FLAG_DEFAULT}, &v.def};
                }
                v.values = {{{{KSPROPTYPESETID_General, 3, 0}}}, n, v.members};
                item.Values = &v.values;
            }
            items[index].push_back(item);
        }
        // Taken after the loop, because push_back may move the array while it grows. Calling build
        // twice for one index would leave an earlier pointer stale.
        sets[index] = {set, static_cast<ULONG>(items[index].size()), items[index].data(), 0, nullptr};
    }
    // Next free slot of `values`. The tables use 29 slots at present: 6 from kProcAmpItems, 18
    // from kCamCtrlItems and 5 from kCamCtrl2Items.
    size_t valueCount = 0;

    // The vector gets its full size up front so that the addresses build takes stay put. The index
    // into it is not checked, so the 128 must stay above the number of rows with a range or
    // default. The set order is free, since PropertyHandler compares GUIDs, but the indices must
    // stay below kSetCount.
    SetTables() : values(128) {
        build(0, &PROPSETID_VIDCAP_VIDEOPROCAMP, kProcAmpItems);
        build(1, &PROPSETID_VIDCAP_VIDEOCONTROL, kVideoControlItems);
        build(2, &PROPSETID_CAMCTRL, kCamCtrlItems);
        build(3, &PROPSETID_CAMCTRL2, kCamCtrl2Items);
        build(4, &PROPSETID_CAMEFFECTS, kCamEffectsItems);
        build(5, &PROPSETID_KVDIAG, kDiagnosticItems);
    }
};

const SetTables& Tables() {
    // Built on the first call and kept until the program ends, which keeps the pointers given out
    // by PropertySets valid.
    static const SetTables tables;
    return tables;
}

// ---- Record access: every field read or written inside the buffer the caller gave.

struct Record {
    // A pointer and a length without ownership. A read outside the buffer gives 0 and a write
    // outside it is dropped, so handlers can address fields without testing each one. The price is
    // that a missing field looks like a zero; where that matters the handler checks the size
    // first.
    BYTE* data;
    ULONG size;
    LONG get(ULONG offset) const {
        LONG v = 0;
        // The last byte has to fit: with size 28 a read at offset 24 passes (24 + 4 = 28), with
        // size 24 it gives 0. The memcpy avoids any demand on the alignment of the caller's
        // buffer.
        if (data != nullptr && offset + 4 <= size) std::memcpy(&v, data + offset, 4);
        return v;
    }
    LONGLONG get64(ULONG offset) const {
        LONGLONG v = 0;
        if (data != nullptr && offset + 8 <= size) std::memcpy(&v, data + offset, 8);
        return v;
    }
    // Const because it changes the buffer pointed to and not the Record itself, which lets
    // CamEffects write through a const reference.
    void put(ULONG offset, LONG v) const {
        if (data != nullptr && offset + 4 <= size) std::memcpy(data + offset, &v, 4);
    }
    void put64(ULONG offset, LONGLONG v) const {
        if (data != nullptr && offset + 8 <= size) std::memcpy(data + offset, &v, 8);
    }
    // Field Fn of a CamEffectsRecord.
    LONG f(int n) const { return get(CamEffectsFieldOffset(n)); }
    void setF(int n, LONG v) const { put(CamEffectsFieldOffset(n), v); }
};

// Everything a handler needs for one call, built on the stack by PropertyHandler. It borrows its
// pointers: the two records refer to the buffers of the IRP and must not be kept after the handler
// returns.
struct Request {
    PIRP irp;
    const KSPROPERTY* property;
    Record in;   // the caller's request (at least the 24-byte header)
    // Carries the answer of a get and the new value of a set. The size is 0 when there is no data
    // pointer, so reads then give 0.
    Record out;  // the data buffer
    bool isGet;
    bool isSet;
    DeviceContext* device;
    CameraState* state;
    // Receives the camera requests. It is nullptr when the control context is missing or has no
    // target.
    PDEVICE_OBJECT target;
};

// Stores the result in the IRP and hands the status back, so a handler can end with one return.
// STATUS_BUFFER_OVERFLOW fails NT_SUCCESS but still needs Information, because a size query uses
// it to return the length required. For other failures Information stays as it was.
NTSTATUS Done(Request& r, NTSTATUS status, ULONG information) {
    r.irp->IoStatus.Status = status;
    if (NT_SUCCESS(status) || status == STATUS_BUFFER_OVERFLOW) {
        r.irp->IoStatus.Information = information;
    }
    return status;
}

NTSTATUS CamGet(Request& r, Group g, uint16_t selector, void* buffer, ULONG length) {
    // The group value is the set request, and the matching get request is one higher, as the
    // static_assert near the top guarantees.
    return SendVendorRequest(r.target, true, static_cast<uint8_t>(g + 1), selector, cam::kControlIndex,
                             buffer, length);
}
NTSTATUS CamSet(Request& r, Group g, uint16_t selector, const void* buffer, ULONG length) {
    // SendVendorRequest takes one buffer pointer for both directions, hence the cast. The `false`
    // marks the transfer as going to the camera.
    return SendVendorRequest(r.target, false, static_cast<uint8_t>(g), selector, cam::kControlIndex,
                             const_cast<void*>(buffer), length);
}
NTSTATUS CamSetByte(Request& r, Group g, uint16_t selector, uint8_t value) {
    return CamSet(r, g, selector, &value, 1);
}
NTSTATUS CamGetByte(Request& r, Group g, uint16_t selector, uint8_t& value) {
    // The byte is cleared before the request and again after a failure, so callers that ignore the
    // status, such as FullAutomaticSet, work with 0 and not with a half-finished read.
    value = 0;
    NTSTATUS status = CamGet(r, g, selector, &value, 1);
    if (!NT_SUCCESS(status)) value = 0;
    return status;
}
// Raw register requests go to the register index.
NTSTATUS RegisterRequest(Request& r, bool directionIn, uint8_t request, uint16_t value, void* buffer) {
    // The length is fixed at one byte, so a caller's buffer needs room for one byte in either
    // direction.
    return SendVendorRequest(r.target, directionIn, request, value, cam::kRegisterIndex, buffer, 1);
}

// A plain item's get: the row's camera byte as its value kind reads it.
NTSTATUS PlainGet(Request& r, const ItemSpec& item, LONG& value) {
    uint8_t b = 0;
    const NTSTATUS status = CamGetByte(r, item.get.group, item.get.selector, b);
    switch (item.value) {
        // The camera byte is read as two's complement: 156 (0x9C) becomes -100, the lower end of
        // the saturation range.
        case Value::kSigned:
            value = static_cast<int8_t>(b);
            break;
        case Value::kFlag:
            // Any non-zero camera byte becomes kOn. After a failed read the byte is 0, so the
            // value becomes kOff and the status tells the caller why.
            value = b != 0 ? cam::kOn : cam::kOff;
            break;
        default:
            value = b;
            break;
    }
    return status;
}

// A plain item's set: a checked row refuses values outside its range and sends nothing.
NTSTATUS PlainSet(Request& r, const ItemSpec& item, LONG value) {
    // Tested on the full LONG before it is cut to a byte. Otherwise a brightness of 256 would turn
    // into 0 and pass the 0..127 range.
    if (item.checked && (value < item.range.min || value > item.range.max)) return STATUS_INVALID_PARAMETER;
    // Keeps the low byte, which also encodes negative values: -100 is sent as 156, and PlainGet
    // turns it back. Flag and switch rows replace the byte below from the full value, so 256 still
    // counts as on there.
    uint8_t byte = static_cast<uint8_t>(value);
    if (item.value == Value::kFlag) byte = value != 0 ? cam::kOn : cam::kOff;
    if (item.value == Value::kSwitch) byte = value != 0 ? 1 : 0;
    return CamSetByte(r, item.set.group, item.set.selector, byte);
}

NTSTATUS Reconfig(CameraState* state) {
    return Reconfigure(state);
}

// ---- VideoProcAmp.

NTSTATUS ProcAmp(Request& r) {
    const ItemSpec* item = FindItem(kProcAmpItems, r.property->Id);
    if (item == nullptr) return Done(r, STATUS_NOT_SUPPORTED, 0);
    // A set delivers its value in the data buffer. For a get this reads whatever is there, and the
    // value is not used.
    const LONG value = r.out.get(kProcAmpValue);
    NTSTATUS status;
    // Plain rows go through the table; colour enable has no request in its row and is handled by
    // the code after this block.
    if (item->get.group != kNoRequest) {
        if (r.isGet) {
            LONG answer = 0;
            status = PlainGet(r, *item, answer);
            // A failed read leaves 0 in the record, so the caller does not mistake its old buffer
            // contents for a camera value.
            r.out.put(kProcAmpValue, NT_SUCCESS(status) ? answer : 0);
        } else {
            status = PlainSet(r, *item, value);
        }
        return Done(r, status, kProcAmp);
    }
    // Colour enable.
    if (r.isGet) {
        uint8_t b = 0;
        status = GetColourEnable(r.target, b);
        r.out.put(kProcAmpValue, NT_SUCCESS(status) && b != 0 ? cam::kOn : cam::kOff);
    } else {
        status = SetColourEnable(r.target, value != 0);
    }
    return Done(r, status, kProcAmp);
}

// ---- VideoControl.

NTSTATUS VideoControl(Request& r) {
    using Caps = KSPROPERTY_VIDEOCONTROL_CAPS_S;
    using ActualRate = KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE_S;
    using Rates = KSPROPERTY_VIDEOCONTROL_FRAME_RATES_S;
    using Mode = KSPROPERTY_VIDEOCONTROL_MODE_S;
    const ULONG id = r.property->Id;
    // Zero stands for a size query. The three items with a minimum data size of 0 reach this code
    // without a buffer, which is why they compare this length themselves.
    const ULONG outLength = r.out.data != nullptr ? r.out.size : 0;
    switch (id) {
        case KSPROPERTY_VIDEOCONTROL_CAPS: {
            if (!r.isGet) break;
            // The stream index comes from the request record, not from the data buffer, and is
            // copied into the answer.
            const ULONG stream = r.in.get(offsetof(Caps, StreamIndex));
            r.out.put(offsetof(Caps, StreamIndex), stream);
            if (stream == 1) {
                r.out.put(offsetof(Caps, VideoControlCaps),
                          KS_VideoControlFlag_ExternalTriggerEnable | KS_VideoControlFlag_Trigger);
                return Done(r, STATUS_NOT_SUPPORTED, sizeof(Caps));
            }
            r.out.put(offsetof(Caps, VideoControlCaps), KS_VideoControlFlag_FlipVertical);
            return Done(r, STATUS_SUCCESS, sizeof(Caps));
        }
        case KSPROPERTY_VIDEOCONTROL_ACTUAL_FRAME_RATE:
            if (r.isGet) {
                if (outLength == 0) {
                    Done(r, STATUS_BUFFER_OVERFLOW, sizeof(ActualRate));
                    return STATUS_NOT_SUPPORTED;
                }
                if (outLength < sizeof(ActualRate)) break;
                // HighestAvailableRate can return a negative index; the answer below then uses row
                // 0 of kRates. The current index is clamped as well, so neither lookup leaves the
                // table.
                const int32_t h = HighestAvailableRate(r.state);
                const int32_t rate = std::clamp(r.state->rateIndex, 0, kRateCount - 1);
                r.out.put64(offsetof(ActualRate, CurrentActualFrameRate), kRates[rate].propertyDuration);
                r.out.put64(offsetof(ActualRate, CurrentMaxAvailableFrameRate),
                            kRates[h < 0 ? 0 : h].propertyDuration);
                return Done(r, STATUS_SUCCESS, sizeof(ActualRate));
            } else {
                if (outLength < sizeof(ActualRate) || r.out.get(offsetof(ActualRate, StreamIndex)) != 0)
                    break;
                const LONGLONG d = r.out.get64(offsetof(ActualRate, CurrentActualFrameRate));
                // Looks the interval up in the propertyDuration column, the same column the get
                // reports. The index is stored before Reconfig runs because Reconfig takes its
                // input from the state.
                r.state->rateIndex = RateIndexForInterval(d, &RateRow::propertyDuration);
                return Done(r, Reconfig(r.state), 8);
            }
        case KSPROPERTY_VIDEOCONTROL_FRAME_RATES: {
            if (!r.isGet) break;
            // Answered as a KSMULTIPLE_ITEM head and the durations.
            constexpr ULONG kListBytes = sizeof(KSMULTIPLE_ITEM) + sizeof(LONGLONG) * kRateCount;
            const LONG cy = r.in.get(offsetof(Rates, Dimensions) + offsetof(KS_SIZE, cy));
            // The answer is a prefix of kRates: 7 entries for heights 288 and 480, otherwise 9,
            // which is also what a missing height gives since it reads as 0. kRates must keep at
            // least 9 rows for this.
            const ULONG count = cy == 288 || cy == 480 ? 7 : 9;
            if (outLength == 0) {
                Done(r, STATUS_BUFFER_OVERFLOW, kListBytes);
                return STATUS_BUFFER_OVERFLOW;
            }
            // The 8-byte list head plus 8 bytes for each duration: 64 bytes are needed for 7
            // entries and 80 for 9.
            if (outLength < 8 * count + 8) {
                return Done(r, STATUS_NOT_SUPPORTED, 0);
            }
            r.out.put(offsetof(KSMULTIPLE_ITEM, Size), static_cast<LONG>(8 * count));
            r.out.put(offsetof(KSMULTIPLE_ITEM, Count), static_cast<LONG>(count));
            for (ULONG i = 0; i < count; ++i) {
                r.out.put64(sizeof(KSMULTIPLE_ITEM) + sizeof(LONGLONG) * i, kRates[i].propertyDuration);
            }
            return Done(r, STATUS_SUCCESS, std::min<ULONG>(kListBytes, outLength));
        }
        case KSPROPERTY_VIDEOCONTROL_MODE:
            if (r.isGet) {
                if (outLength == 0) {
                    Done(r, STATUS_BUFFER_OVERFLOW, sizeof(Mode));
                    return STATUS_BUFFER_OVERFLOW;
                }
                if (outLength < sizeof(Mode)) break;
                r.out.put(offsetof(Mode, Mode),
                          KS_VideoControlFlag_ExternalTriggerEnable | KS_VideoControlFlag_Trigger);
                return Done(r, STATUS_SUCCESS, sizeof(Mode));
            } else {
                if (outLength < sizeof(Mode)) break;
                // A set for stream 1 is acknowledged whatever mode it carries, and nothing is
                // changed for it here.
                if (r.out.get(offsetof(Mode, StreamIndex)) == 1) return Done(r, STATUS_SUCCESS, 0);
                if ((r.out.get(offsetof(Mode, Mode)) &
                     (KS_VideoControlFlag_FlipHorizontal | KS_VideoControlFlag_FlipVertical)) != 0) {
                    return Done(r, STATUS_SUCCESS, sizeof(Mode));
                }
            }
            break;
        default:
            break;
    }
    return Done(r, STATUS_NOT_SUPPORTED, 0);
}

// ---- PROPSETID_CAMCTRL.

NTSTATUS FullAutomaticSet(Request& r, LONG v) {
    // All three bytes are read before anything is changed, because the writes further down put the
    // colour and backlight bytes back to these values.
    uint8_t full = 0, colour = 0, backlight = 0;
    // Only the backlight read decides; the other two bytes stay 0 when their reads fail.
    (void)CamGetByte(r, kStatus, sel::kFullAutomatic, full);
    (void)CamGetByte(r, kColour, sel::kColourEnable, colour);
    NTSTATUS status = CamGetByte(r, kPicture, sel::kBacklight, backlight);
    if (!NT_SUCCESS(status)) return status;
    // Stored before Reconfig, which works from the state. When reconfiguring fails, the
    // full-automatic byte is not written to the camera.
    r.state->autoRate = v != 0 ? 1 : 0;
    status = Reconfig(r.state);
    if (!NT_SUCCESS(status)) return status;
    // Applies only when the mode goes from on to off. With a colour byte of 255 the camera gets
    // off and then 255 again, and the backlight follows in the same way. The full-automatic byte
    // is written after these, so the toggling happens while the mode is still on.
    if (full != 0 && v == 0) {
        // Toggled and restored so that the camera re-applies both; only the final write's status counts.
        (void)CamSetByte(r, kColour, sel::kColourEnable, colour != 0 ? cam::kOff : cam::kOn);
        (void)CamSetByte(r, kColour, sel::kColourEnable, colour);
        (void)CamSetByte(r, kPicture, sel::kBacklight, backlight != 0 ? cam::kOff : cam::kOn);
        (void)CamSetByte(r, kPicture, sel::kBacklight, backlight);
    }
    return CamSetByte(r, kStatus, sel::kFullAutomatic, v != 0 ? cam::kOn : cam::kOff);
}

// ShutterTable row of the requested rate.
int ShutterRow(const CameraState* state) {
    // The clamp keeps a rate index beyond the table on its last row and a negative one on row 0.
    // Get and set both use this row, so the same shutter step can stand for different camera bytes
    // when the rate changes.
    return std::clamp<int>(state->rateIndex, 0, static_cast<int>(std::size(ShutterTable)) - 1);
}

NTSTATUS CamCtrlGet(Request& r, ULONG id, LONG& value) {
    uint8_t b = 0;
    NTSTATUS status = STATUS_SUCCESS;
    CameraValues& values = r.device->camera;
    const ItemSpec* item = FindItem(kCamCtrlItems, id);
    // Rows with a get request are finished here. The cases below serve the rest, so a case added
    // for an item whose row names a request would not be reached.
    if (item != nullptr && item->get.group != kNoRequest) return PlainGet(r, *item, value);
    switch (id) {
        case KSPROPERTY_CAMCTRL_SHUTTER: {
            uint8_t two[2] = {0, 0};
            status = CamGet(r, kStatus, sel::kShutterGet, two, 2);
            value = 0;
            if (NT_SUCCESS(status)) {
                const int row = ShutterRow(r.state);
                // Searches from step 10 down and takes the highest step whose table entry is at
                // least the camera's first byte, so equal entries resolve to the higher step. If
                // no entry is large enough, the value stays 0.
                for (int i = 10; i >= 0; --i) {
                    if (two[0] <= ShutterTable[row][i]) {
                        value = i;
                        break;
                    }
                }
            }
            return status;
        }
        case KSPROPERTY_CAMCTRL_CONSTANT:
            value = 22;
            return STATUS_SUCCESS;
        case KSPROPERTY_CAMCTRL_RATE_INDEX:
            value = r.state->rateIndex;
            return STATUS_SUCCESS;
        case KSPROPERTY_CAMCTRL_AVAILABLE_RATES:
            value = 0;
            // Packs the availability flags into a bit mask, with bit i for rate i. If rates 0 and
            // 2 are available, the value is 1 + 4 = 5.
            for (int i = 0; i < kRateCount; ++i) {
                if (r.state->availableRates[i] != 0) value |= 1 << i;
            }
            return STATUS_SUCCESS;
        case KSPROPERTY_CAMCTRL_SIZE_INDEX:
            value = r.state->sizeIndex;
            return STATUS_SUCCESS;
        case KSPROPERTY_CAMCTRL_LIGHT_PATTERN:
            value = r.device->lightPattern;
            return STATUS_SUCCESS;
        case KSPROPERTY_CAMCTRL_MIRROR:
            // On when the current mirror state agrees with the camera's mirror byte, both reduced
            // to zero or non-zero. This is the inverse of the set: with a mirror byte of 0,
            // setting 1 stores mirror 0 and reads as on, while setting 0 stores mirror 1 and reads
            // as off.
            value = ((r.state->mirror != 0) == (values.mirrorByte != 0)) ? cam::kOn : cam::kOff;
            return STATUS_SUCCESS;
        case KSPROPERTY_CAMCTRL_RESERVED16:
        case KSPROPERTY_CAMCTRL_RESERVED19:
        case KSPROPERTY_CAMCTRL_RESERVED24:
        case KSPROPERTY_CAMCTRL_RESERVED26:
            value = 0;
            return STATUS_SUCCESS;
        case KSPROPERTY_CAMCTRL_CAMERA_TYPE: {
            uint8_t two[2] = {0, 0};
            status = CamGet(r, kStatus, sel::kCameraType, two, 2);
            // Low byte first: the bytes 0x34, 0x12 give 0x1234, that is 4660.
            value = NT_SUCCESS(status) ? two[0] | (two[1] << 8) : 0;
            return status;
        }
        case KSPROPERTY_CAMCTRL_VENDOR_ID:
            value = r.device->vendorId;
            return STATUS_SUCCESS;
        case KSPROPERTY_CAMCTRL_PRODUCT_ID:
            value = r.device->productId;
            return STATUS_SUCCESS;
        case KSPROPERTY_CAMCTRL_FULL_AUTOMATIC: {
            uint8_t full = 0;
            status = GetFullAutomatic(*GetControlContext(), full);
            value = full;
            return status;
        }
        case KSPROPERTY_CAMCTRL_CAMERA_MIRROR_BYTE:
            value = values.mirrorByte;
            return STATUS_SUCCESS;
        case KSPROPERTY_CAMCTRL_MAINS_FREQUENCY:
            // Without the capability flag the item is refused before a request is sent. The set
            // makes the same test, so both directions agree.
            if ((values.capabilityFlags & kCapabilityMainsFrequency) == 0) return STATUS_NOT_SUPPORTED;
            status = CamGetByte(r, kStatus, sel::kMainsFrequency, b);
            value = b != 0 ? cam::kOn : cam::kOff;
            return status;
        case KSPROPERTY_CAMCTRL_STATUS_WORD: {
            if ((values.capabilityFlags & kCapabilityStatusWord) == 0) return STATUS_NOT_SUPPORTED;
            uint8_t four[4] = {0, 0, 0, 0};
            status = CamGet(r, kStatus, sel::kStatusLong, four, 4);
            // Four bytes are requested but the value uses the first two, low byte first: 1, 2
            // gives 2 * 256 + 1 = 513.
            value = NT_SUCCESS(status) ? four[1] * 256 + four[0] : 0;
            return status;
        }
        case KSPROPERTY_CAMCTRL_AUDIO_MODE:
            if ((values.capabilityFlags & kCapabilityAudioMode) == 0) return STATUS_NOT_SUPPORTED;
            value = values.audioMode;
            return STATUS_SUCCESS;
        case KSPROPERTY_CAMCTRL_LEVEL_THRESHOLD: {
            // The size index is clamped before it picks one of the thresholds, so a value outside
            // the table cannot be used as an index. The result is half the stored threshold by
            // integer division, so 9 reads as 4.
            const int32_t size = std::clamp(r.state->sizeIndex, 0, kSizeCount - 1);
            value = r.state->levelThresholds[size] / 2;
            return STATUS_SUCCESS;
        }
        default:
            return STATUS_NOT_SUPPORTED;
    }
}

NTSTATUS CamCtrlSet(Request& r, ULONG id, LONG value) {
    CameraValues& values = r.device->camera;
    const auto low = static_cast<uint8_t>(value);
    const ItemSpec* item = FindItem(kCamCtrlItems, id);
    // Same rule as in CamCtrlGet, but it looks at the set request. The gain row reads through one
    // group and writes through another, so the two directions have to be tested separately.
    if (item != nullptr && item->set.group != kNoRequest) return PlainSet(r, *item, value);
    switch (id) {
        case KSPROPERTY_CAMCTRL_SHUTTER: {
            // A step outside the table is moved to the nearest end: 15 becomes 10 and -3 becomes
            // 0. The table byte goes out first, followed by a zero byte.
            const int col = std::clamp<LONG>(value, 0, 10);
            uint8_t two[2] = {ShutterTable[ShutterRow(r.state)][col], 0};
            return CamSet(r, kPicture, sel::kShutter, two, 2);
        }
        case KSPROPERTY_CAMCTRL_RATE_INDEX: {
            // An index outside the table is refused; an index inside it that the camera lacks is
            // lowered. If 5 is requested, 5 and 4 are unavailable and 3 is available, the loop
            // ends at 3. It stops at 0 without testing whether that rate is available.
            if (value < 0 || value >= kRateCount) return STATUS_UNSUCCESSFUL;
            int32_t index = value;
            while (index > 0 && r.state->availableRates[index] == 0) --index;
            r.state->rateIndex = index;
            return Reconfig(r.state);
        }
        case KSPROPERTY_CAMCTRL_LIGHT_PATTERN: {
            struct Pattern {
                LONG value;
                uint8_t a, b;
            };
            // Maps the item's value to the two bytes for SetLightPattern: 16 sends 255 and 0. A
            // value not listed sends nothing, leaves the stored pattern alone and still succeeds.
            static constexpr Pattern kPatterns[] = {{16, 255, 0}, {17, 2, 8}, {18, 1, 1}};
            for (const Pattern& p : kPatterns) {
                if (p.value == value) {
                    NTSTATUS status = SetLightPattern(r.target, p.a, p.b);
                    // Stored whatever the status was, so the get reports the last listed value
                    // that was requested.
                    r.device->lightPattern = value;
                    return status;
                }
            }
            return STATUS_SUCCESS;
        }
        case KSPROPERTY_CAMCTRL_MIRROR: {
            NTSTATUS status = CamSetByte(r, kStatus, sel::kMirror, value != 0 ? 1 : 0);
            // The state holds the mirror relative to the camera's mirror byte: on copies that byte
            // and off stores its opposite. CamCtrlGet compares the two to recover the setting, so
            // both places must change together.
            r.state->mirror =
                value != 0 ? values.mirrorByte : static_cast<BYTE>(values.mirrorByte == 0 ? 1 : 0);
            return status;
        }
        case KSPROPERTY_CAMCTRL_RESERVED16:
            return STATUS_NOT_SUPPORTED;
        case KSPROPERTY_CAMCTRL_SETTINGS_COMMAND:
            if (value == 0) {
                // The transport is paused around the restore. The resume below runs whether the
                // restore succeeded or not; a return placed between the two calls would leave the
                // stream paused.
                TransportState* t = r.device->transport;
                // Pausing a stopped transport and resuming it again are harmless; nothing to report.
                (void)StartStopStreaming(t, true);
                // The command carries no data, so buffer and length are empty. The order matters:
                // capabilities are queried and effect settings restored only after the camera has
                // accepted the command.
                NTSTATUS status = CamSet(r, kStatus, sel::kRestoreUserSettings, nullptr, 0);
                if (NT_SUCCESS(status)) {
                    (void)QueryCapabilities(*GetControlContext());  // always succeeds
                    if (!NT_SUCCESS(RestoreEffectSettingsLocked(r.state))) status = STATUS_UNSUCCESSFUL;
                }
                (void)StartStopStreaming(t, false);
                return status;
            }
            if (value == 1) return SaveEffectSettings(*GetControlContext());
            if (value == 2) return RestoreDefaultSettings(*GetControlContext());
            return STATUS_NOT_SUPPORTED;
        case KSPROPERTY_CAMCTRL_FULL_AUTOMATIC:
            return FullAutomaticSet(r, value);
        case KSPROPERTY_CAMCTRL_USER_EVENT: {
            // The requester's handle, checked as an event it may signal.
            PVOID event = nullptr;
            // The value is widened through ULONG so that the handle is zero-extended: -1 becomes
            // 0xFFFFFFFF and not a 64-bit value with all bits set. Passing the requester's mode
            // makes the access check apply to the caller's rights.
            NTSTATUS status = ObReferenceObjectByHandle(
                reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(static_cast<ULONG>(value))),
                EVENT_MODIFY_STATE, *ExEventObjectType, r.irp->RequestorMode, &event, nullptr);
            if (!NT_SUCCESS(status)) return status;
            // The device owns one reference to its event. The new one is taken before the old one
            // is dropped, so a bad handle leaves the previous event in place, and setting the same
            // event again does not lose it.
            if (r.device->userEvent != nullptr) ObDereferenceObject(r.device->userEvent);
            r.device->userEvent = event;
            return STATUS_SUCCESS;
        }
        case KSPROPERTY_CAMCTRL_STORED_BYTE:
            r.device->item29 = low;
            // The stored byte doubles as the status. Values 0 to 255 all pass NT_SUCCESS, so
            // CamCtrl completes the request with the record's full length.
            return static_cast<NTSTATUS>(low);
        case KSPROPERTY_CAMCTRL_MAINS_FREQUENCY:
            if ((values.capabilityFlags & kCapabilityMainsFrequency) == 0) return STATUS_NOT_SUPPORTED;
            // Unlike the flag rows, this item accepts just the two exact values, so sending the
            // low byte loses nothing.
            if (value != cam::kOff && value != cam::kOn) return STATUS_INVALID_PARAMETER;
            return CamSetByte(r, kStatus, sel::kMainsFrequency, low);
        default:
            return STATUS_NOT_SUPPORTED;
    }
}

NTSTATUS CamCtrl(Request& r) {
    const ULONG id = r.property->Id;
    const ItemSpec* item = FindItem(kCamCtrlItems, id);
    // The table decides the record layout. Offset and returned length are chosen together from
    // this, so an item changes to the short record by changing its row. An unknown id uses the
    // normal layout and is then refused by CamCtrlGet or CamCtrlSet.
    const bool shortRecord = item != nullptr && item->minData == kCamCtrlShortRecordSize;
    const ULONG information = shortRecord ? kCamCtrlShortRecordSize : kCamCtrlRecordSize;
    const ULONG valueOffset = shortRecord ? kCamCtrlShortValueOffset : kCamCtrlValueOffset;
    NTSTATUS status;
    if (r.isGet) {
        LONG value = 0;
        status = CamCtrlGet(r, id, value);
        // After a failure the field is set to 0 whatever the getter left in `value`.
        r.out.put(valueOffset, NT_SUCCESS(status) ? value : 0);
    } else {
        status = CamCtrlSet(r, id, r.out.get(valueOffset));
    }
    return Done(r, status, NT_SUCCESS(status) ? information : 0);
}

// ---- PROPSETID_CAMCTRL2.

NTSTATUS CamCtrl2(Request& r) {
    const ULONG id = r.property->Id;
    // Read once, so the whole request uses one address. The address is held by the driver and not
    // by the caller's record; REGISTER and REGISTER2 both use it.
    const uint16_t reg = RegisterAddress();
    uint8_t local[2] = {0, 0};
    uint8_t zero = 0;
    // The starting status covers unknown ids and get-only or set-only items used in the other
    // direction: their cases leave it as it is.
    NTSTATUS status = STATUS_NOT_SUPPORTED;
    switch (id) {
        case KSPROPERTY_CAMCTRL2_CLEAR_REGISTER_ADDRESS:
            if (r.isSet) {
                SetRegisterAddress(0);
                status = STATUS_SUCCESS;
            }
            break;
        case KSPROPERTY_CAMCTRL2_REGISTER:
            status = r.isGet ? RegisterRequest(r, true, cam::kReadRegister, reg, local)
                             : RegisterRequest(r, false, cam::kWriteRegister, reg, &zero);
            break;
        case KSPROPERTY_CAMCTRL2_REGISTER_ACCESS:
            status = r.isGet ? CamGet(r, kStatus, sel::kRegisterAccess, local, 1)
                             : CamSet(r, kStatus, sel::kRegisterAccess, &zero, 1);
            break;
        case KSPROPERTY_CAMCTRL2_GAIN:
            if (r.isGet) status = CamGet(r, kStatus, sel::kGainGet, local, 1);
            break;
        case KSPROPERTY_CAMCTRL2_SHUTTER:
            if (r.isGet) status = CamGet(r, kStatus, sel::kShutterGet, local, 2);
            break;
        case KSPROPERTY_CAMCTRL2_STATUS_WORD:
            if (r.isGet) status = CamGet(r, kStatus, sel::kStatusWord, local, 2);
            break;
        case KSPROPERTY_CAMCTRL2_REGISTER2:
            if (r.isGet) status = RegisterRequest(r, true, cam::kReadRegister2, reg, local);
            break;
        case KSPROPERTY_CAMCTRL2_REGISTER_COMMAND:
            status = RegisterRequest(r, r.isGet, cam::kRegisterCommand, sel::kRegisterCommand,
                                     r.isGet ? local : &zero);
            break;
        default:
            break;
    }
    if (NT_SUCCESS(status)) {
        r.out.put(offsetof(CamCtrlRecord, Tail), 0);
        return Done(r, status, kCamCtrlRecordSize);
    }
    return Done(r, status, 0);
}

// ---- PROPSETID_CAMEFFECTS.

ComponentResult ModuleCall(CameraState* state, ComponentResult (*call)(CVideoComponent&, void*), void* arg) {
    // A missing state or module gives a result other than kResultDone, which the wrappers turn
    // into false and CamEffects into STATUS_UNSUCCESSFUL.
    if (state == nullptr || state->module == nullptr) return kResultNotHandled;
    // All module calls of the property code go through this function, so the camera lock covers
    // the complete call. The callback runs with the lock held and should do no more than the one
    // module call.
    AcquireCameraLock(state);
    ComponentResult result = call(*state->module, arg);
    ReleaseCameraLock(state);
    return result;
}

// Selects the module method that ModuleGet calls. The id alone does not select it, so a defaults
// id has to be passed together with Query::Defaults.
enum class Query { Property, Defaults, Capabilities };

// Reads one module record into `out` and returns true only for kResultDone. The type is lost
// behind a void pointer, so the caller must pair the id with the structure the module expects; the
// compiler cannot check it. The lambda captures nothing because ModuleCall takes a plain function
// pointer, so its arguments travel in Arg.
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

// Counterpart of ModuleGet. The parameter is a non-const reference because SetProperty is given a
// plain void pointer to it, so callers pass a local copy and not the caller's buffer.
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

// Picture and logo transfer record of kIdRoomSecurityRecord and kIdLogoUpload: seven int32, then the data.
struct DataRecord {
    // Slot order differs from the order of the record's fields: field 1 goes with v[4], and fields
    // 2, 3 and 4 go with v[1], v[2] and v[3]. Reading the room security record and sending the
    // logo header both follow this mapping.
    int32_t v[7];
    // Borrowed: nullptr for a header transfer, or the data area of the caller's block record for a
    // chunk.
    BYTE* data;
};

constexpr int32_t kChunkLimit = kCamEffectsChunkLimit;
// Where the chunk bytes start in a block record. Together with kChunkLimit it bounds the part of
// the caller's buffer that the module is given.
constexpr ULONG kChunkOffset = offsetof(CamEffectsBlockRecord, Data);

// Like ModuleGet, but for GetData, which also takes a size. The size has to fit the id: most
// callers pass the size of their buffer in bytes, while the room security record calls pass the
// chunk limit.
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

// Effect fields are 32-bit integers, so a float travels as its bit pattern and not as a rounded
// number: 1.0f is stored as 0x3F800000. BitsFloat reverses this on a set.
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
    // Past this test a request that is not a get is a set, which the else branches below rely on.
    if (!r.isGet && !r.isSet) return Done(r, STATUS_NOT_SUPPORTED, 0);
    const ULONG id = r.property->Id;
    const Record& o = r.out;
    CameraState* s = r.state;
    // Stays false unless a module call succeeds; the common return at the end turns it into the
    // status. Cases with a different record size replace `information`.
    bool ok = false;
    ULONG information = kCamEffectsRecordSize;
    switch (id) {
        case KSPROPERTY_CAMEFFECTS_SUMMARY: {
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
                const ULONG nameOffset = CamEffectsFieldOffset(4);
                const ULONG room = kCamEffectsRecordSize - nameOffset;
                // At most room - 1 characters are taken, so the zero fill leaves a terminator even
                // when the name has none within its own array.
                const size_t n = strnlen(info.name, std::min<size_t>(sizeof(info.name), room - 1));
                // These two calls write without the bounds test of setF. They rely on the item's
                // row demanding the full effects record as minimum data size.
                std::memset(o.data + nameOffset, 0, room);
                std::memcpy(o.data + nameOffset, info.name, n);
            }
            break;
        }
        case KSPROPERTY_CAMEFFECTS_CAPABILITIES: {
            EffectCapabilities caps{};
            ok = ModuleGet(s, kIdCapabilities, caps, Query::Capabilities);
            if (ok) {
                for (int i = 0; i < 5; ++i) o.setF(i, caps.features[i]);
            }
            break;
        }
        case KSPROPERTY_CAMEFFECTS_ZOOM_DEFAULTS: {
            ZoomDefaults d{};
            ok = ModuleGet(s, kIdZoomDefaults, d, Query::Defaults);
            if (ok) {
                // Fields 0 to 8 hold three groups of minimum, maximum and default, first zoom,
                // then horizontal and vertical pan. Callers depend on this order.
                const float f[9] = {d.minZoom,     d.maxZoom, d.defaultZoom, d.minPanX,    d.maxPanX,
                                    d.defaultPanX, d.minPanY, d.maxPanY,     d.defaultPanY};
                for (int i = 0; i < 9; ++i) o.setF(i, FloatBits(f[i]));
            }
            break;
        }
        case KSPROPERTY_CAMEFFECTS_ZOOM: {
            ZoomSettings z{};
            if (r.isGet) {
                // A mode outside 0..2 makes the get fail before a field is written.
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
                // Every mode outside 0..2 is folded into 3, so both -1 and 7 reach the module as
                // 3. The module's result then decides the status.
                z.mode = mode >= 0 && mode <= 2 ? mode : 3;
                z.zoom = BitsFloat(o.f(1));
                z.panX = BitsFloat(o.f(2));
                z.panY = BitsFloat(o.f(3));
                z.extra = o.f(4) != 0 ? 1 : 0;
                ok = ModuleSet(s, kIdZoom, z);
            }
            break;
        }
        case KSPROPERTY_CAMEFFECTS_ENHANCEMENT_DEFAULTS: {
            EnhancementDefaults d{};
            ok = ModuleGet(s, kIdEnhancementDefaults, d, Query::Defaults);
            if (ok) {
                o.setF(0, d.minLevel);
                o.setF(1, d.maxLevel);
                o.setF(2, d.defaultLevel);
            }
            break;
        }
        case KSPROPERTY_CAMEFFECTS_ENHANCEMENT: {
            EnhancementSettings e{};
            if (r.isGet) {
                ok = ModuleGet(s, kIdEnhancement, e);
                if (ok) {
                    o.setF(0, e.enabled);
                    o.setF(1, e.level);
                    o.setF(2, e.split);
                    o.setF(3, e.centre);
                    o.setF(4, e.badge);
                    // Here the fields are already written when the value is judged, so after a
                    // failure the record may hold data although the status reports an error.
                    ok = e.enabled == 0 || e.enabled == 1;
                }
            } else {
                // Values other than 0 and 1 are sent as 2, so 5 and -1 both become 2 and the
                // module sees one single out-of-range value.
                e.enabled = o.f(0) == 0 || o.f(0) == 1 ? o.f(0) : 2;
                e.level = o.f(1);
                e.split = o.f(2);
                e.centre = o.f(3);
                e.badge = o.f(4) != 0 ? 1 : 0;
                ok = ModuleSet(s, kIdEnhancement, e);
            }
            break;
        }
        case KSPROPERTY_CAMEFFECTS_ROOM_SECURITY_DEFAULTS: {
            RoomSecurityDefaults d{};
            ok = ModuleGet(s, kIdRoomSecurityDefaults, d, Query::Defaults);
            if (ok) {
                const int32_t f[6] = {d.minSensitivity, d.maxSensitivity,     d.defaultSensitivity,
                                      d.coolDownMs,     d.maxSnapshotMarking, d.maxLiveMarking};
                for (int i = 0; i < 6; ++i) o.setF(i, f[i]);
            }
            break;
        }
        case KSPROPERTY_CAMEFFECTS_ROOM_SECURITY: {
            RoomSecuritySettings rs{};
            if (r.isGet) {
                ok = ModuleGet(s, kIdRoomSecurity, rs);
                if (ok) {
                    o.setF(0, rs.enabled == 1 ? 1 : 0);
                    o.setF(1, rs.sensitivity);
                    // A marking outside 0..4 reads as 0. The set treats such a value differently
                    // and passes 5 on to the module.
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
                    // Runs once the module has accepted the settings. A failure here is returned
                    // with its own status and not folded into STATUS_UNSUCCESSFUL, although the
                    // module keeps the new settings.
                    NTSTATUS status = Reconfig(s);
                    if (!NT_SUCCESS(status)) return Done(r, status, 0);
                }
            }
            break;
        }
        case KSPROPERTY_CAMEFFECTS_ROOM_SECURITY_DATA: {
            // The module is offered eight bytes; the first two go into the answer, each widened to
            // a full field.
            BYTE status[8] = {};
            ok = ModuleData(s, kIdRoomSecurityData, status, sizeof(status));
            if (ok) {
                o.setF(0, status[0]);
                o.setF(1, status[1]);
            }
            break;
        }
        case KSPROPERTY_CAMEFFECTS_ROOM_SECURITY_RECORD: {
            DataRecord d{};
            // `data` stays null here, so this request obtains the description without the picture
            // bytes. ROOM_SECURITY_BLOCK uses the same id with a data pointer to fetch them.
            d.v[6] = kChunkLimit;
            ok = ModuleData(s, kIdRoomSecurityRecord, &d, kChunkLimit);
            if (ok) {
                o.setF(0, 0);
                o.setF(1, d.v[4]);
                o.setF(2, d.v[1] >= 0 && d.v[1] <= 5 ? d.v[1] : 6);
                // Values outside 0..5 are reported as 6.
                o.setF(3, d.v[2]);
                o.setF(4, d.v[3]);
            }
            information = kCamEffectsHeaderRecordSize;
            break;
        }
        case KSPROPERTY_CAMEFFECTS_ROOM_SECURITY_BLOCK: {
            // The framework guaranteed the whole block record; the chunk lands in its data bytes and never
            // beyond.
            std::memset(o.data + sizeof(KSPROPERTY), 0, o.size - sizeof(KSPROPERTY));
            DataRecord d{};
            d.v[6] = kChunkLimit;
            // The module writes straight into the caller's record. v[6] tells it the limit
            // beforehand and holds the length afterwards, which is clamped before it is reported.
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
        case KSPROPERTY_CAMEFFECTS_LOGO_DATA: {
            // Eight 32-bit values, so the size passed is 32 bytes. The first two are reported.
            int32_t values[8] = {};
            ok = ModuleData(s, kIdLogoData, values, sizeof(values));
            if (ok) {
                o.setF(0, values[0]);
                o.setF(1, values[1]);
            }
            break;
        }
        case KSPROPERTY_CAMEFFECTS_LOGO_HEADER: {
            DataRecord d{};
            d.v[0] = o.f(0);
            // Values outside 0..5 are sent as 7, whereas reading the room security record reports
            // such values as 6.
            d.v[1] = o.f(2) >= 0 && o.f(2) <= 5 ? o.f(2) : 7;
            d.v[2] = o.f(3);
            d.v[3] = o.f(4);
            d.v[4] = o.f(1);
            ok = ModuleSet(s, kIdLogoUpload, d);
            information = o.size;
            break;
        }
        case KSPROPERTY_CAMEFFECTS_LOGO_CHUNK: {
            DataRecord d{};
            d.v[0] = o.f(0);
            d.v[5] = o.f(1);
            // The caller's length is limited to 0..kChunkLimit, since the module is given a
            // pointer into the caller's record and must not be told of more bytes than its data
            // area holds. A negative length becomes 0.
            d.v[6] = std::clamp<int32_t>(o.f(2), 0, kChunkLimit);
            d.data = o.data + kChunkOffset;
            ok = ModuleSet(s, kIdLogoUpload, d);
            information = kCamEffectsBlockRecordSize;
            break;
        }
        case KSPROPERTY_CAMEFFECTS_PLANE_FILTER_STRENGTH: {
            int32_t strength = o.f(0);
            if (r.isGet) {
                ok = ModuleGet(s, kIdPlaneFilterStrength, strength);
                if (ok) o.setF(0, strength);
            } else {
                ok = ModuleSet(s, kIdPlaneFilterStrength, strength);
            }
            break;
        }
        case KSPROPERTY_CAMEFFECTS_ENHANCER_OUTPUTS: {
            EnhancerOutputCounts counts{};
            ok = ModuleData(s, kIdEnhancerOutputs, &counts, sizeof(counts));
            if (ok) {
                // The counts are 64 bits wide and take up two fields each, which is why the field
                // numbers step by 2.
                o.put64(CamEffectsFieldOffset(0), counts.interpolated);
                o.put64(CamEffectsFieldOffset(2), counts.repeated);
                o.put64(CamEffectsFieldOffset(4), counts.copied);
            }
            break;
        }
        case KSPROPERTY_CAMEFFECTS_LOGO_DEFAULTS: {
            LogoDefaults d{};
            ok = ModuleGet(s, kIdLogoDefaults, d, Query::Defaults);
            if (ok) {
                const int32_t f[8] = {d.minHorizontal, d.maxHorizontal,   d.defaultHorizontal, d.minVertical,
                                      d.maxVertical,   d.defaultVertical, d.maxLogoCount,      d.reserved};
                for (int i = 0; i < 8; ++i) o.setF(i, f[i]);
            }
            break;
        }
        case KSPROPERTY_CAMEFFECTS_LOGO: {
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
                // Values other than 0 and 1 are passed on as 2, as for the enhancement item.
                l.enabled = o.f(0) == 0 || o.f(0) == 1 ? o.f(0) : 2;
                // The record has no fields for the scale, so each set sends the fixed pair of flag
                // 0 and scale 100, and the get does not report them.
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
    // Tested here as well as through the item's minimum size, because the memcpy below does not go
    // through Record and has no bounds test of its own.
    if (r.out.data == nullptr || r.out.size < sizeof(DriverCounters)) {
        return Done(r, STATUS_BUFFER_TOO_SMALL, 0);
    }
    // Collected into a local first, so the caller's buffer receives one finished structure.
    const DriverCounters counters = ReadDriverCounters(*r.device);
    std::memcpy(r.out.data, &counters, sizeof(counters));
    return Done(r, STATUS_SUCCESS, sizeof(counters));
}

ULONG OutputLength(PIRP irp) {
    // The output buffer of the control request is the property's data and the input buffer is the
    // property request. Without a stack location both lengths are 0.
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    return stack != nullptr ? stack->Parameters.DeviceIoControl.OutputBufferLength : 0;
}
ULONG InputLength(PIRP irp) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    return stack != nullptr ? stack->Parameters.DeviceIoControl.InputBufferLength : 0;
}

}  // namespace

const KSPROPERTY_SET* PropertySets() {
    // Points into the static tables; callers must not free it. PropertySetCount gives its length.
    return Tables().sets;
}
ULONG PropertySetCount() {
    return kSetCount;
}

NTSTATUS PropertyHandler(PIRP irp, PKSIDENTIFIER property, PVOID data) {
    // Single entry point for both directions of all items. It finds the device, describes the
    // request in a Request, takes the semaphores and picks the handler by set GUID. The handlers
    // report through Done and expect the device and camera state to be present.
    PKSFILTER filter = KsGetFilterFromIrp(irp);
    DeviceContext* device = filter != nullptr ? GetDeviceContext(KsGetDevice(filter)) : nullptr;
    // A device that is no longer the active one is refused too, because the control context used
    // below is shared and not tied to this filter. No semaphore is held yet, so returning directly
    // is fine.
    if (device == nullptr || device->cameraState == nullptr || device != ActiveDeviceContext()) {
        irp->IoStatus.Status = STATUS_DEVICE_NOT_READY;
        return STATUS_DEVICE_NOT_READY;
    }
    Request r{};
    r.irp = irp;
    r.property = property;
    // The length is raised to at least the header size, because the header itself is read in any
    // case.
    r.in = {reinterpret_cast<BYTE*>(property), std::max<ULONG>(InputLength(irp), sizeof(KSPROPERTY))};
    r.out = {static_cast<BYTE*>(data), data != nullptr ? OutputLength(irp) : 0};
    r.isGet = (property->Flags & KSPROPERTY_TYPE_GET) != 0;
    r.isSet = (property->Flags & KSPROPERTY_TYPE_SET) != 0;
    r.device = device;
    r.state = device->cameraState;
    CameraControlContext* control = GetControlContext();
    r.target = control != nullptr && control->target != nullptr ? *control->target : nullptr;

    // Lets one property request per device run at a time; the handlers change device and state
    // fields without taking a lock of their own for them. The wait has no timeout, so every path
    // from here must reach the release at the end.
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
        // Taken inside the property semaphore and released before it. Other code that needs both
        // should keep this order, or two requests could wait for each other.
        KeWaitForSingleObject(&device->effectsSemaphore, Executive, KernelMode, FALSE, nullptr);
        status = CamEffects(r);
        KeReleaseSemaphore(&device->effectsSemaphore, 0, 1, FALSE);
    } else {
        // No handler runs on this path, so Done is not called and the status has to be stored in
        // the IRP here.
        irp->IoStatus.Status = STATUS_UNSUCCESSFUL;
        status = STATUS_UNSUCCESSFUL;
    }
    KeReleaseSemaphore(&device->propertySemaphore, 0, 1, FALSE);
    return status;
}

}  // namespace driver::core
