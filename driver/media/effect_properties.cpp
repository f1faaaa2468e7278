// Range checks of the effect settings records.
#include "driver/media/effect_properties.h"

#include <cmath>
#include <cstdint>

namespace driver::core {

namespace {

// Checks settings records field by field against limits from a defaults record or fixed in the
// code, and folds the outcome into one result code. A single bad field refuses the whole record,
// without telling which one. Integers are widened to 64 bits before comparing.
constexpr bool within(int64_t v, int64_t lo, int64_t hi) {
    return v >= lo && v <= hi;
}

// NaN and infinities are refused; otherwise only values below the minimum or above the maximum.
bool withinFloat(float v, float lo, float hi) {
    return std::isfinite(v) && v >= lo && v <= hi;
}

constexpr ComponentResult verdict(bool ok) {
    return ok ? kResultDone : kResultBadArgument;
}

}  // namespace

bool IsUnlockPair(uint32_t id, const void* data) {
    // The pointer serves as a plain number and is not dereferenced; on 64-bit builds its upper
    // half is ignored. The sum wraps at 32 bits.
    const auto low = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
    return static_cast<uint32_t>(id + low) == kTuningUnlockConstant;
}

ComponentResult CheckZoomSettings(const ZoomSettings& s, const ZoomDefaults& d) {
    // The field extra is not checked, so any value in it is accepted.
    return verdict(within(s.mode, 0, 2) && withinFloat(s.zoom, d.minZoom, d.maxZoom) &&
                   withinFloat(s.panX, d.minPanX, d.maxPanX) && withinFloat(s.panY, d.minPanY, d.maxPanY));
}

ComponentResult CheckEnhancementSettings(const EnhancementSettings& s, const EnhancementDefaults& d) {
    return verdict(within(s.enabled, 0, 1) && within(s.level, d.minLevel, d.maxLevel) &&
                   within(s.split, 0, 2));
}

ComponentResult CheckRoomSecuritySettings(const RoomSecuritySettings& s, const RoomSecurityDefaults& d) {
    return verdict(within(s.enabled, 0, 1) && within(s.sensitivity, d.minSensitivity, d.maxSensitivity) &&
                   within(s.snapshotMarking, 0, d.maxSnapshotMarking) && s.coolDownMs >= 0 &&
                   within(s.liveMarking, 0, d.maxLiveMarking));
}

ComponentResult CheckLogoSettings(const LogoSettings& s, const LogoDefaults& d) {
    // Both ends count: firstId 5 with lastId 5 is one logo, which kLogoDefaults allows, while
    // lastId 6 makes two and is refused. The 64-bit difference cannot overflow for extreme
    // identifiers.
    const int64_t count = static_cast<int64_t>(s.lastId) - s.firstId + 1;
    return verdict(within(s.enabled, 0, 1) &&
                   within(s.horizontalPosition, d.minHorizontal, d.maxHorizontal) &&
                   within(s.verticalPosition, d.minVertical, d.maxVertical) &&
                   within(s.scale, d.minScale, d.maxScale) && count <= d.maxLogoCount && s.intervalMs >= 0);
}

ComponentResult CheckBackgroundSettings(const BackgroundSettings& s, const BackgroundDefaults& d) {
    return verdict(within(s.mode, 0, 3) && within(s.sensitivity, d.minSensitivity, d.maxSensitivity));
}

ComponentResult CheckStyleSettings(const StyleSettings& s, const StyleDefaults& d) {
    // The last valid style is styleCount - 1. With a styleCount of 0, as in kStyleDefaults, the
    // range is empty and every record is refused, even one with enabled 0.
    return verdict(within(s.enabled, 0, 1) && within(s.style, 0, static_cast<int64_t>(d.styleCount) - 1) &&
                   within(s.intensity, d.minIntensity, d.maxIntensity) &&
                   within(s.parameter, d.minParameter, d.maxParameter));
}

ComponentResult CheckAttributeSettings(const AttributeSettings& s, const AttributeDefaults& d) {
    // As with styles, an attributeCount of 0 refuses every record.
    return verdict(within(s.enabled, 0, 1) && within(s.index, 0, static_cast<int64_t>(d.attributeCount) - 1));
}

ComponentResult CheckCaptureMode(const CaptureMode& m) {
    return verdict(within(m.rate, 1, 90) && within(m.width, 1, 1600) && within(m.height, 1, 1200));
}

}  // namespace driver::core
