// Property names of the capture host: VideoProcAmp, camera-control and effect items by name.
#include "tools/capture/property_names.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/ks/camera_properties.h"
#include "platform/ks/ksmedia.h"
#include "platform/ks/user_api.h"

namespace tools::capture {
namespace {

// Turns a property name and a number from the command line into a request to the capture filter.
// SetPropertyByName looks the name up in one table, and the entry's kind picks the property set,
// the record layout and whether the value goes out as a LONG or a float. Effect items are read,
// changed in one field and written back, while the other two kinds are written straight away.
// Every request goes through Request, which EffectRequest also opens to other callers.
// PropertyHelp prints the same table, so a new entry is settable and documented at once.
enum class Kind {
    ProcAmp,      // KSPROPERTY_VIDEOPROCAMP_S.Value
    CamCtrl,      // CamCtrlRecord.Value
    Effect,       // field F`field` of the effect's CamEffectsRecord, read, changed and written back
    EffectFloat,  // the same with a float field
};

// Several entries may share an id and differ only in field, as zoom, zoom-factor, pan-x and pan-y
// do. The field counts only for the two effect kinds; the others ignore it and carry 0.
struct NamedProperty {
    const char* name;
    Kind kind;
    ULONG id;
    int field;
    const char* help;
};

// Names must be unique, because the lookup stops at the first match. The ranges in the help texts
// are wording only: nothing here compares a value with them. With a name of up to 18 characters a
// help text may have 95 before PropertyHelp's line buffer cuts it and drops the newline.
constexpr NamedProperty kProperties[] = {
    {"brightness", Kind::ProcAmp, KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS, 0, "0..127"},
    {"contrast", Kind::ProcAmp, KSPROPERTY_VIDEOPROCAMP_CONTRAST, 0, "0..63"},
    {"saturation", Kind::ProcAmp, KSPROPERTY_VIDEOPROCAMP_SATURATION, 0, "-100..100"},
    {"gamma", Kind::ProcAmp, KSPROPERTY_VIDEOPROCAMP_GAMMA, 0, "0..31"},
    {"colour", Kind::ProcAmp, KSPROPERTY_VIDEOPROCAMP_COLORENABLE, 0, "colour enable, 0 or 255"},
    {"backlight", Kind::ProcAmp, KSPROPERTY_VIDEOPROCAMP_BACKLIGHT_COMPENSATION, 0,
     "backlight compensation, 0 or 255"},
    {"whitebalance", Kind::CamCtrl, KSPROPERTY_CAMCTRL_WHITEBALANCE_MODE, 0,
     "0 indoor, 1 outdoor, 2 fluorescent, 3 manual, 4 automatic"},
    {"redgain", Kind::CamCtrl, KSPROPERTY_CAMCTRL_RED_GAIN, 0, "0..255"},
    {"bluegain", Kind::CamCtrl, KSPROPERTY_CAMCTRL_BLUE_GAIN, 0, "0..255"},
    {"exposure", Kind::CamCtrl, KSPROPERTY_CAMCTRL_EXPOSURE_MODE, 0, "0 automatic, 255 manual"},
    {"shutter", Kind::CamCtrl, KSPROPERTY_CAMCTRL_SHUTTER, 0, "0..10"},
    {"gain", Kind::CamCtrl, KSPROPERTY_CAMCTRL_GAIN, 0, "0..63"},
    {"mirror", Kind::CamCtrl, KSPROPERTY_CAMCTRL_MIRROR, 0, "0 or 1"},
    {"fullauto", Kind::CamCtrl, KSPROPERTY_CAMCTRL_FULL_AUTOMATIC, 0, "full automatic, 0 or 1"},
    {"mains", Kind::CamCtrl, KSPROPERTY_CAMCTRL_MAINS_FREQUENCY, 0, "mains frequency, 0 or 255"},
    {"zoom", Kind::Effect, KSPROPERTY_CAMEFFECTS_ZOOM, 0,
     "digital zoom mode: 0 off, 1 face tracking, 2 manual"},
    {"zoom-factor", Kind::EffectFloat, KSPROPERTY_CAMEFFECTS_ZOOM, 1,
     "manual zoom factor (with zoom=2), e.g. 2.5"},
    {"pan-x", Kind::EffectFloat, KSPROPERTY_CAMEFFECTS_ZOOM, 2,
     "manual pan, -50..50 percent of the width from the middle"},
    {"pan-y", Kind::EffectFloat, KSPROPERTY_CAMEFFECTS_ZOOM, 3,
     "manual pan, -50..50 percent of the height from the middle"},
    {"enhancement", Kind::Effect, KSPROPERTY_CAMEFFECTS_ENHANCEMENT, 0, "picture enhancement, 0 or 1"},
    {"enhancement-level", Kind::Effect, KSPROPERTY_CAMEFFECTS_ENHANCEMENT, 1, "0..100"},
    {"split", Kind::Effect, KSPROPERTY_CAMEFFECTS_ENHANCEMENT, 2,
     "comparison split: 0 none, 1 side by side, 2 one above the other"},
    {"badge", Kind::Effect, KSPROPERTY_CAMEFFECTS_ENHANCEMENT, 4, "enhancement badge, 0 or 1"},
    {"filter-strength", Kind::Effect, KSPROPERTY_CAMEFFECTS_PLANE_FILTER_STRENGTH, 0,
     "noise filter of the enhancement: -1 follows the camera's level (default), 0..100 fixed"},
    {"security", Kind::Effect, KSPROPERTY_CAMEFFECTS_ROOM_SECURITY, 0, "room security, 0 or 1"},
    {"security-sensitivity", Kind::Effect, KSPROPERTY_CAMEFFECTS_ROOM_SECURITY, 1,
     "room-security sensitivity, 0..100 (default 50)"},
    {"security-picture-mark", Kind::Effect, KSPROPERTY_CAMEFFECTS_ROOM_SECURITY, 2,
     "marking of the kept picture: 0 none, 2 arrow, 3 arrow and box, 4 box"},
    {"security-cooldown", Kind::Effect, KSPROPERTY_CAMEFFECTS_ROOM_SECURITY, 3,
     "pause after a fetched picture, milliseconds"},
    {"security-live-mark", Kind::Effect, KSPROPERTY_CAMEFFECTS_ROOM_SECURITY, 4,
     "marking of the live video: 0 none, 2 arrow, 3 both, 4 box"},
    {"logo", Kind::Effect, KSPROPERTY_CAMEFFECTS_LOGO, 0, "add logo, 0 or 1"},
    {"logo-x", Kind::Effect, KSPROPERTY_CAMEFFECTS_LOGO, 1,
     "logo position, 0..100 percent of the free width from the left"},
    {"logo-y", Kind::Effect, KSPROPERTY_CAMEFFECTS_LOGO, 2,
     "logo position, 0..100 percent of the free height from the top"},
};

// Writes the property header over the start of the record, then passes the same buffer as input
// and output. The record must therefore already have its full size, at least that of KSPROPERTY.
// Since the header is rewritten on each call, a record filled by a get can go straight into a set.
NTSTATUS Request(HANDLE filter, const GUID& set, ULONG id, ULONG flags, std::vector<BYTE>& record) {
    KSPROPERTY p{};
    p.Set = set;
    p.Id = id;
    p.Flags = flags;
    std::memcpy(record.data(), &p, sizeof(p));
    ULONG returned = 0;
    return platform::ks::KsSynchronousDeviceControl(filter, IOCTL_KS_PROPERTY, record.data(),
                                                    static_cast<ULONG>(record.size()), record.data(),
                                                    static_cast<ULONG>(record.size()), &returned);
}

}  // namespace

// Sends nothing until the value has passed the checks for its kind. A null error is allowed and
// only drops the message.
NTSTATUS SetPropertyByName(HANDLE filter, std::string_view name, double value, std::string* error) {
    for (const NamedProperty& p : kProperties) {
        if (name != p.name) {
            continue;
        }
        // NaN fails the trunc comparison because it is unequal to itself, and infinity fails the
        // range test. So zoom=2.5 is refused here, while zoom-factor=2.5 passes as a float item.
        if (p.kind != Kind::EffectFloat &&
            (value != std::trunc(value) || value < -2147483647.0 || value > 2147483647.0)) {
            if (error != nullptr) *error = std::string(name) + " takes a whole number";
            return STATUS_INVALID_PARAMETER;
        }
        // Refused by range before any conversion: outside it the cast is undefined.
        if (p.kind == Kind::EffectFloat && !(std::fabs(value) <= FLT_MAX)) {
            // NaN ends up here too: the negated comparison is true when the operands cannot be
            // ordered.
            if (error != nullptr) *error = "refused " + std::string(name) + ": outside the range of a float";
            return STATUS_INVALID_PARAMETER;
        }
        NTSTATUS status;
        // Only the conversion that fits the kind is made. A float item may hold 3e9, which passes
        // the float check but would be undefined as a LONG.
        const LONG v = p.kind == Kind::EffectFloat ? 0 : static_cast<LONG>(value);
        const float f = p.kind == Kind::EffectFloat ? static_cast<float>(value) : 0.0f;
        if (p.kind == Kind::Effect || p.kind == Kind::EffectFloat) {
            std::vector<BYTE> record(kCamEffectsRecordSize, 0);
            // The item's current fields are fetched first, because a set sends the whole record.
            // Without this, zoom-factor=2.5 would put zeros over the zoom mode in field 0 and the
            // pans in fields 2 and 3. If the get fails, nothing is written and its status is the
            // one reported.
            status = Request(filter, PROPSETID_CAMEFFECTS, p.id, KSPROPERTY_TYPE_GET, record);
            if (NT_SUCCESS(status)) {
                if (p.kind == Kind::EffectFloat) {
                    std::memcpy(record.data() + CamEffectsFieldOffset(p.field), &f, 4);
                } else {
                    std::memcpy(record.data() + CamEffectsFieldOffset(p.field), &v, 4);
                }
                // The record still holds the fields just read; Request only swaps the header for
                // one that says set.
                status = Request(filter, PROPSETID_CAMEFFECTS, p.id, KSPROPERTY_TYPE_SET, record);
            }
        } else {
            // One buffer size serves both record types below, which holds only while they are
            // equally large.
            static_assert(sizeof(KSPROPERTY_VIDEOPROCAMP_S) == kCamCtrlRecordSize);
            // No read comes first here: apart from the header and the value, the record goes out
            // as zeros.
            std::vector<BYTE> record(kCamCtrlRecordSize, 0);
            const size_t offset =
                p.kind == Kind::ProcAmp ? offsetof(KSPROPERTY_VIDEOPROCAMP_S, Value) : kCamCtrlValueOffset;
            std::memcpy(record.data() + offset, &v, 4);
            status =
                Request(filter, p.kind == Kind::ProcAmp ? PROPSETID_VIDCAP_VIDEOPROCAMP : PROPSETID_CAMCTRL,
                        p.id, KSPROPERTY_TYPE_SET, record);
        }
        // For an effect item the status may come from the get or from the set; the message does
        // not tell them apart. The name is printed with an explicit length because a string_view
        // need not end in a null character.
        if (!NT_SUCCESS(status) && error != nullptr) {
            char text[160];
            std::snprintf(text, sizeof(text), "the driver refused %.*s=%g (status 0x%08X)",
                          static_cast<int>(name.size()), name.data(), value, static_cast<unsigned>(status));
            *error = text;
        }
        return status;
    }
    if (error != nullptr) {
        *error = "unknown property '" + std::string(name) + "' (see --help)";
    }
    // No request was sent in this case.
    return STATUS_NOT_FOUND;
}

// Each count is 64 bits wide and spans two fields, so the three start at fields 0, 2 and 4. When
// the request fails all three are set to 0, so the caller never sees old numbers.
NTSTATUS GetEnhancerOutputs(HANDLE filter, long long (&counts)[3]) {
    std::vector<BYTE> record(kCamEffectsRecordSize, 0);
    const NTSTATUS status = Request(filter, PROPSETID_CAMEFFECTS, KSPROPERTY_CAMEFFECTS_ENHANCER_OUTPUTS,
                                    KSPROPERTY_TYPE_GET, record);
    for (int i = 0; i < 3; ++i) {
        LONGLONG v = 0;
        std::memcpy(&v, record.data() + CamEffectsFieldOffset(2 * i), sizeof(v));
        counts[i] = NT_SUCCESS(status) ? v : 0;
    }
    return status;
}

// One line per table entry, in table order. Names longer than 18 characters, such as
// security-picture-mark, push their text to the right instead of being cut.
std::string PropertyHelp() {
    std::string out;
    for (const NamedProperty& p : kProperties) {
        char line[120];
        std::snprintf(line, sizeof(line), "    %-18s %s\n", p.name, p.help);
        out += line;
    }
    return out;
}

NTSTATUS EffectRequest(HANDLE filter, ULONG id, ULONG flags, std::vector<BYTE>& record) {
    return Request(filter, PROPSETID_CAMEFFECTS, id, flags, record);
}

}  // namespace tools::capture
