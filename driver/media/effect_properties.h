// Effect property identifiers, the records behind them, their ranges and the defaults the module reports.
#pragma once

#include <cstdint>

#include "driver/media/result_codes.h"

namespace driver::core {

using EffectPropertyId = uint32_t;

// 7600x0 defaults, 7600x1 settings, 7600x2..7600x4 data of feature x; 760000..760008 the module's own.
enum : EffectPropertyId {
    kIdCapabilities = 760000,
    kIdNativeModes = 760001,
    kIdOutputModes = 760002,
    kIdCaptureMode = 760003,
    kIdRequestedMode = 760004,
    kIdFrameRate = 760005,
    kIdFrameInfo = 760006,
    kIdDataDirectory = 760007,
    kIdAuxValue = 760008,
    kIdZoomDefaults = 760010,
    kIdZoom = 760011,
    kIdEnhancementDefaults = 760020,
    kIdEnhancement = 760021,
    kIdRoomSecurityDefaults = 760030,
    kIdRoomSecurity = 760031,
    kIdRoomSecurityData = 760032,
    kIdRoomSecurityRecord = 760033,
    kIdLogoDefaults = 760040,
    kIdLogo = 760041,
    kIdLogoData = 760042,
    kIdLogoUpload = 760043,
    kIdLogoPreview = 760044,
    kIdBackgroundDefaults = 760050,
    kIdBackground = 760051,
    kIdBackgroundData = 760052,
    kIdBackgroundUpload = 760053,
    kIdBackgroundPreview = 760054,
    kIdStyleDefaults = 760060,
    kIdStyles = 760061,
    kIdStylePreview = 760064,
    kIdAttributeDefaults = 760070,
    kIdAttributes = 760071,
    kIdAttributePreview = 760074,

    // Tuning identifiers, taken only after the unlock.
    kIdDisplayMode = 1718,
    kIdFirstTuning = 1718,
    kIdWindowKind = 1728,
    kIdWindowSpacing = 1729,
    kIdWindowReserved1 = 1730,
    kIdWindowReserved2 = 1731,
    kIdPreScaleAllowed = 1733,
    kIdPlaneFilterSwitchTuning = 1736,
    kIdPlaneFilterTuningRecord = 1737,
    kIdLastTuning = 1737,

    // Identifiers the module sends to its children.
    kIdZoomWindow = 8334713,
    kIdSplitRecord = 1739,
    kIdFaceDisplay = 43484,  // set: display flag byte; get: FaceRect
    kIdRateSettings = 745275,
    kIdBorderDetection = 1726,
    kIdPlaneFilterSwitch = 8432906,
    kIdPlaneFilterTuning = 8432907,
    kIdPlaneFilterFrameInfo = 8432908,
    kIdMaskPicture = 12341234,  // learner GetData, replacement SetProperty
    kIdSnapshotPicture = 771357,
    kIdEnhancerOutputs = 319447,      // module and enhancer GetData: EnhancerOutputCounts
    kIdPlaneFilterStrength = 319448,  // module set and get: int32 plane-filter strength, -1 automatic
};

// How the temporal enhancer's outputs came about, counted since the module was made.
struct EnhancerOutputCounts {
    int64_t interpolated;  // synthesised between two camera pictures
    int64_t repeated;      // a camera picture again where an in-between picture was due
    int64_t copied;        // the first output of a camera picture: the picture as it is
};
static_assert(sizeof(EnhancerOutputCounts) == 24);

// Unlock of the tuning identifiers: a SetProperty whose identifier plus the low 32 bits of its data
// argument equals this constant (the same in the module, the parameter component and the plane filter).
inline constexpr uint32_t kTuningUnlockConstant = 0x5EC0A11Du;
// The pair the module sends the temporal enhancer: identifier and value passed as the data argument.
inline constexpr uint32_t kEnhancerUnlockId = 0x00C0FFEEu;
inline constexpr uint32_t kEnhancerUnlockValue = kTuningUnlockConstant - kEnhancerUnlockId;

// True when id + the low 32 bits of data add up to the unlock constant.
bool IsUnlockPair(uint32_t id, const void* data);

struct ZoomSettings {
    int32_t mode;  // 0 off, 1 face tracking, 2 manual zoom
    float zoom;    // minZoom..maxZoom
    float panX;    // -50..50 percent of the width from the middle
    float panY;
    int32_t extra;  // stored and reported
};
static_assert(sizeof(ZoomSettings) == 20);

struct EnhancementSettings {
    int32_t enabled;  // 0 or 1: plane filter and badge
    int32_t level;    // 0..100: sharpening of the zoom
    int32_t split;    // 0 none, 1 side by side, 2 one above the other
    uint8_t centre;   // both halves show the middle of their pictures
    uint8_t badge;
    uint8_t reserved[2];
};
static_assert(sizeof(EnhancementSettings) == 16);

struct RoomSecuritySettings {
    int32_t enabled;
    int32_t sensitivity;      // 0..100
    int32_t snapshotMarking;  // 0..maxSnapshotMarking
    int32_t coolDownMs;       // 0 or more
    int32_t liveMarking;      // 0..maxLiveMarking
};
static_assert(sizeof(RoomSecuritySettings) == 20);

struct LogoSettings {
    int32_t enabled;
    int32_t scaleFlag;
    int32_t horizontalPosition;  // percent
    int32_t verticalPosition;
    int32_t scale;  // percent, 10..100
    int32_t firstId;
    int32_t lastId;
    int32_t intervalMs;
};
static_assert(sizeof(LogoSettings) == 32);

struct BackgroundSettings {
    int32_t mode;  // 0..3
    int32_t showPicture;
    int32_t sensitivity;
};
static_assert(sizeof(BackgroundSettings) == 12);

struct StyleSettings {
    int32_t enabled;
    int32_t style;
    int32_t intensity;
    int32_t parameter;
};
static_assert(sizeof(StyleSettings) == 16);

struct AttributeSettings {
    int32_t enabled;
    int32_t index;
};
static_assert(sizeof(AttributeSettings) == 8);

struct ModeEntry {
    int32_t rate;  // frames per second
    int32_t width;
    int32_t height;
    int32_t reserved;
};

inline constexpr int32_t kMaxModes = 64;

struct ModeList {
    int32_t count;
    ModeEntry entries[kMaxModes];
};
static_assert(sizeof(ModeList) == 1028);

struct CaptureMode {
    int32_t rate;
    int32_t width;
    int32_t height;
};
static_assert(sizeof(CaptureMode) == 12);

// Two values of each camera frame's header, load first.
struct CameraFrameInfo {
    int32_t load;
    int32_t level;
};
static_assert(sizeof(CameraFrameInfo) == 8);

struct ZoomDefaults {
    float minZoom, maxZoom, defaultZoom;
    float minPanX, maxPanX, defaultPanX;
    float minPanY, maxPanY, defaultPanY;
};
static_assert(sizeof(ZoomDefaults) == 36);

struct EnhancementDefaults {
    int32_t minLevel, maxLevel, defaultLevel;
};
static_assert(sizeof(EnhancementDefaults) == 12);

struct RoomSecurityDefaults {
    int32_t minSensitivity, maxSensitivity, defaultSensitivity;
    int32_t coolDownMs;
    int32_t maxSnapshotMarking;
    int32_t maxLiveMarking;
};
static_assert(sizeof(RoomSecurityDefaults) == 24);

struct LogoDefaults {
    int32_t minHorizontal, maxHorizontal, defaultHorizontal;
    int32_t minVertical, maxVertical, defaultVertical;
    int32_t minScale, maxScale, defaultScale;
    int32_t maxLogoCount;
    int32_t reserved;
};
static_assert(sizeof(LogoDefaults) == 44);

struct BackgroundDefaults {
    int32_t minSensitivity, maxSensitivity, defaultSensitivity;
    int32_t reserved1;
    uint8_t reserved2[4];
};
static_assert(sizeof(BackgroundDefaults) == 20);

struct StyleDefaults {
    int32_t minIntensity, maxIntensity, defaultIntensity;
    int32_t minParameter, maxParameter, defaultParameter;
    int32_t styleCount;
    uint8_t entries[1024];
};
static_assert(sizeof(StyleDefaults) == 1052);

struct AttributeDefaults {
    int32_t attributeCount;
    uint8_t entries[1024];
};
static_assert(sizeof(AttributeDefaults) == 1028);

// The eight bytes of the feature mask.
struct EffectCapabilities {
    uint8_t features[8];
};
static_assert(sizeof(EffectCapabilities) == 8);

// Records the module sends to its children.

// Zoom window of the digital zoom.
struct ZoomWindowParams {
    int32_t mode;  // 0 zoom inside the input, 1 unscaled copy, 2 resize to the window size
    int32_t spacing;
    int32_t strength;
    int32_t kind;
    float zoom;
    float centreX;
    float centreY;
    int32_t reserved1;
    int32_t reserved2;
    int32_t outWidth;
    int32_t outHeight;
    uint8_t centre;
    int32_t code;
};

struct FaceRect {
    int32_t found;
    int32_t x, y, width, height;
};

struct SplitRecord {
    int32_t split;
    uint8_t centre;
    uint8_t reserved;
};

struct RateSettings {
    int32_t rateMode;  // 0, 1 or 10
    int32_t displayMode;
    int32_t reserved;
};
static_assert(sizeof(RateSettings) == 12);

struct PlaneFilterSwitch {
    uint8_t on;
    uint8_t unused[3];
    int32_t strength;  // -1 automatic
};
static_assert(sizeof(PlaneFilterSwitch) == 8);
// Strengths the module takes with kIdPlaneFilterStrength: automatic, or a percentage of full recursion.
inline constexpr int32_t kPlaneFilterStrengthAuto = -1;
inline constexpr int32_t kPlaneFilterStrengthMax = 100;

struct PlaneFilterTuning {
    int32_t unused0;
    int32_t unused1;
    uint8_t compensate;
    uint8_t unused2[3];
    int32_t unused3;
    int32_t viewMode;
    int32_t viewStyle;
};
static_assert(sizeof(PlaneFilterTuning) == 24);

// Constant tables. The zoom's maximum is 8.0 as the module reports it.
inline constexpr ZoomDefaults kZoomDefaults{1.0f, 8.0f, 1.0f, -50.0f, 50.0f, 0.0f, -50.0f, 50.0f, 0.0f};
inline constexpr EnhancementDefaults kEnhancementDefaults{0, 100, 50};
inline constexpr RoomSecurityDefaults kRoomSecurityDefaults{0, 100, 50, 500, 4, 4};
inline constexpr LogoDefaults kLogoDefaults{0, 100, 5, 0, 100, 5, 10, 100, 100, 1, 0};
inline constexpr BackgroundDefaults kBackgroundDefaults{0, 100, 30, 1, {0, 0, 0, 2}};
inline constexpr StyleDefaults kStyleDefaults{0, 100, 50, 0, 100, 50, 0, {}};
inline constexpr AttributeDefaults kAttributeDefaults{0, {}};
inline constexpr EffectCapabilities kFeatureMask{{1, 1, 1, 1, 1, 0, 0, 0}};
inline constexpr PlaneFilterTuning kPlaneFilterTuningInitial{4, 2, 0, {1, 1, 1}, 32, 2, 0};

// Range checks of the settings records against their defaults: 0 accepted, 10 refused. Non-finite
// floats are refused.
ComponentResult CheckZoomSettings(const ZoomSettings& s, const ZoomDefaults& d);
ComponentResult CheckEnhancementSettings(const EnhancementSettings& s, const EnhancementDefaults& d);
ComponentResult CheckRoomSecuritySettings(const RoomSecuritySettings& s, const RoomSecurityDefaults& d);
ComponentResult CheckLogoSettings(const LogoSettings& s, const LogoDefaults& d);
ComponentResult CheckBackgroundSettings(const BackgroundSettings& s, const BackgroundDefaults& d);
ComponentResult CheckStyleSettings(const StyleSettings& s, const StyleDefaults& d);
ComponentResult CheckAttributeSettings(const AttributeSettings& s, const AttributeDefaults& d);
// Rate 1..90, width 1..1600, height 1..1200.
ComponentResult CheckCaptureMode(const CaptureMode& m);

}  // namespace driver::core
