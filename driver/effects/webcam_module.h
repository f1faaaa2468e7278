// Effects module: owns, chains and configures every effect and enhancement component of the driver.
#pragma once

#include <cstdint>

#include "driver/effects/face_follow.h"
#include "driver/media/effect_properties.h"
#include "driver/media/file_store.h"
#include "driver/media/frame_list.h"
#include "driver/media/image_buffer.h"
#include "driver/media/overlay_blender.h"
#include "driver/media/resampler.h"
#include "driver/media/video_component.h"

namespace driver::core {

// The module's children, in member order.
enum class WebcamChild : int32_t {
    PlaneFilter,
    Zoom,
    SplitZoom,
    BackgroundZoom,
    FaceTracker,
    TemporalEnhancer,
    ObjectTracker,
    AddLogo,
    BackgroundLearner,
    BackgroundReplace,
    EffectStyleHost,
    AttributeOverlay,
    Count,
};

// Seam: every child is made by the factory installed for its kind (null = the kind is absent: its feature
// stays reported, the chain skips it); a factory that answers null failed and switches the feature off.
// Makes a component from the effects pool; the file store goes to the logo, background, style and
// attribute components. Install factories before modules are created.
using WebcamChildFactory = CVideoComponent* (*)(CFileStore* fileStore);
void SetWebcamChildFactory(WebcamChild kind, WebcamChildFactory factory);
WebcamChildFactory GetWebcamChildFactory(WebcamChild kind);
// Test builds only (the driver itself names no data directory): every module made afterwards gives its
// file store this directory, a kernel path below "\DosDevices\". Copied; null or empty clears it.
void SetWebcamTestDataDirectory(const WCHAR* path);
// Test builds only: the feature mask of every module made afterwards, in place of the driver's constant
// mask (which leaves background replacement, styles and attributes off). Null restores the constant one.
void SetWebcamTestFeatureMask(const EffectCapabilities* mask);

// Test builds only: the style and attribute counts that the defaults records of modules made afterwards
// announce (the driver's are 0, so no style or attribute record passes the module's check).
void SetWebcamTestEffectCounts(int32_t styleCount, int32_t attributeCount);

inline constexpr int32_t kSnapshotWidth = 128;
inline constexpr int32_t kSnapshotHeight = 96;
inline constexpr int32_t kWindowHistorySize = 100;

struct ZoomWindowHistory {
    int32_t count;
    ZoomWindowParams entries[kWindowHistorySize];  // newest first
};

// The one component the frame pipeline talks to. Settings arrive as effect property identifiers;
// per frame: SetProperty(760006), Begin, then Process until IsDrained. No lock of its own: callers
// serialise the frame path and the property path.
class CWebcamModule : public CVideoComponent {
  public:
    // The model argument is stored and then replaced by model 2, the only one the driver serves.
    explicit CWebcamModule(int32_t model);
    ~CWebcamModule() override;

    ComponentResult Reset() override;
    // As SetFormatWithOutput, without handing the output format back.
    ComponentResult SetFormat(const VideoFormat& format) override;
    // Accepts the capture format and writes the module's output format back into `format`.
    ComponentResult SetFormatWithOutput(VideoFormat& format);
    ComponentResult SetProperty(uint32_t id, void* data) override;
    ComponentResult SetDirectCopy(bool directCopy) override;
    ComponentResult SetLevel(int32_t level) override;
    ComponentResult Begin(const FrameList& frames) override;
    ComponentResult Process(const FrameList& frames, CImageBuffer& out) override;
    ComponentResult GetOutputFormat(VideoFormat& out) override;
    ComponentResult GetProperty(uint32_t id, void* data) override;
    ComponentResult GetCapabilities(uint32_t id, void* data) override;
    ComponentResult GetDefaults(uint32_t id, void* data) override;
    ComponentResult GetData(uint32_t id, void* data, int32_t size) override;
    ComponentResult GetMaxLevel(int32_t& out) override;
    ComponentResult GetOutputPhase(int32_t& out) override;
    ComponentResult GetFrameRequirements(int32_t (&requirements)[3]) override;
    ComponentResult GetInfo(ComponentInfo& out) override;
    bool IsDrained() override;
    int32_t GetRateFactor() override;

    // What a child needs to be made: a feature byte of the mask (same numbers), or a switch of the module.
    enum class ChildNeed : int32_t {
        Zoom = 0,
        Face = 1,
        Enhance = 2,
        Security = 3,
        Logo = 4,
        Background = 5,
        Style = 6,
        Attribute = 7,
        PlaneFilterSwitch,  // planeFilterOn; cleared when the child is absent
        EnhancerSwitch,     // enhancerOn; cleared when the child is absent
        ZoomAndEnhance,     // both bytes; a failed factory clears the enhance byte
    };
    // One child: the constructor, Reset, DeleteChildren and the forwarding calls loop over these rows.
    struct ChildRow {
        WebcamChild kind;
        ChildNeed need;  // made, reset and forwarded to while this holds
        CVideoComponent* CWebcamModule::*member;
        bool directCopy;                  // SetDirectCopy(true) once made
        FrameList CWebcamModule::*input;  // two empty records once made (null: none)
        bool resets;                      // Reset reaches it
        bool forwardDirectCopy;           // SetDirectCopy reaches it
        bool forwardLevel;                // SetLevel reaches it
    };
    static const ChildRow kChildRows[static_cast<int>(WebcamChild::Count)];

  protected:
    // Feature byte `feature` of the mask is set.
    bool Has(int32_t feature) const;
    bool Has(ChildNeed need) const;
    void SwitchOff(ChildNeed need);
    void MakeBackgroundChildren();
    // One settings record: copied, checked against its defaults, stored, configured. kResultBadArgument
    // leaves the stored record as it was.
    template <typename Record, typename Defaults>
    ComponentResult TakeSettings(const void* data, Record& into,
                                 ComponentResult (*check)(const Record&, const Defaults&),
                                 const Defaults& defaults);

    // Capture mode selection over the camera-model tables.
    ComponentResult SelectCaptureMode();
    ComponentResult BuildOutputModes();
    ComponentResult UpdateSharpenStrength();
    ComponentResult ConfigureEnhancer();
    ComponentResult SendFaceDisplayFlag();
    // Zoom window, split screen and badge.
    ComponentResult UpdateZoomWindow();
    ComponentResult PushZoomWindow(ZoomWindowParams window);
    ComponentResult ComposeSplitScreen(const FrameList& input, CImageBuffer* destination,
                                       const FrameList* current, CVideoComponent* pending);
    ComponentResult DrawSplitMarks(CImageBuffer* picture);
    static void AverageWindowHistory(const ZoomWindowHistory& history, ZoomWindowParams& window,
                                     int32_t rate);

    // Derived per-frame conditions.
    bool ZoomActive() const;
    bool EnhanceLevel() const;
    bool SplitScreen() const;
    bool PreScaling() const;
    bool RateUp() const;
    bool SecurityOn() const;
    bool FaceDebug() const;
    bool FaceNeeded() const;
    bool ZoomNeeded() const;
    bool FaceTrackingActive() const;
    // The zoom record in force next: the requested one once it holds a zoom, else the active one.
    const ZoomSettings& NewestZoom() const;
    bool ModeSelection() const { return zoom != nullptr || enhancerOn; }

    // Steps the list of the next consumer: marks it used, rotates it, resets `idleReset` when the list
    // was idle on the previous frame, lets `pending` produce into its newest slot and makes it current.
    void HandOver(FrameList& list, bool& used, bool wasUsed, CVideoComponent* idleReset,
                  const FrameList*& current, CVideoComponent*& pending, ComponentResult& error);
    void DeleteChildren();

    int32_t cameraModel = 2;
    EffectCapabilities features = kFeatureMask;
    bool planeFilterOn = false;
    bool enhancerOn = true;
    bool tuningUnlocked = false;
    int32_t displayMode = 2;
    int32_t auxValue = 0;
    COverlayBlender badgeBlender;
    CFileStore fileStore;
    CVideoComponent* planeFilter = nullptr;
    CVideoComponent* zoom = nullptr;
    CVideoComponent* splitZoom = nullptr;
    CVideoComponent* backgroundZoom = nullptr;
    CVideoComponent* faceTracker = nullptr;
    CVideoComponent* temporalEnhancer = nullptr;
    CVideoComponent* objectTracker = nullptr;
    CVideoComponent* addLogo = nullptr;
    CVideoComponent* backgroundLearner = nullptr;
    CVideoComponent* backgroundReplace = nullptr;
    CVideoComponent* effectStyleHost = nullptr;
    CVideoComponent* attributeOverlay = nullptr;
    CImageBuffer enhancedHalf;
    CImageBuffer plainHalf;
    CImageBuffer backgroundMask;
    CImageBuffer* learnerMask = nullptr;
    FrameList learnerInput;
    FrameList backgroundInput;
    FrameList zoomInput;
    FrameList enhancerInput;
    FrameList trackerInput;
    const FrameList* currentList = nullptr;
    CVideoComponent* pendingComponent = nullptr;
    bool learnerInputUsed = false;
    bool backgroundInputUsed = false;
    bool zoomInputUsed = false;
    bool enhancerInputUsed = false;
    bool trackerInputUsed = false;
    int32_t snapshotCountdown = 0;
    CImageBuffer snapshot;
    CResampler snapshotLumaResampler;
    CResampler snapshotChromaResampler;
    ZoomDefaults zoomDefaults = kZoomDefaults;
    EnhancementDefaults enhancementDefaults = kEnhancementDefaults;
    RoomSecurityDefaults roomSecurityDefaults = kRoomSecurityDefaults;
    LogoDefaults logoDefaults = kLogoDefaults;
    BackgroundDefaults backgroundDefaults = kBackgroundDefaults;
    StyleDefaults styleDefaults = kStyleDefaults;
    AttributeDefaults attributeDefaults = kAttributeDefaults;
    ModeList outputModes{};
    CaptureMode requestedMode{};
    ModeList nativeModes{};
    CaptureMode captureMode{};
    CameraFrameInfo frameInfo{-1, -1};
    ZoomSettings zoomRequest{};
    ZoomSettings zoomActive{0, 1.0f, 0.0f, 0.0f, 0};
    EnhancementSettings enhancement{};
    RoomSecuritySettings roomSecurity{};
    LogoSettings logo{};
    BackgroundSettings background{};
    StyleSettings styles{};
    AttributeSettings attributes{};
    PlaneFilterSwitch planeFilterSwitch{};
    PlaneFilterTuning planeFilterTuning = kPlaneFilterTuningInitial;
    ZoomWindowParams windowTemplate{};
    ZoomWindowHistory windowHistory{};
    FaceFollowPolicy facePolicy;
    bool preScaleAllowed = true;
    int32_t preScale = 0;
    int32_t rateMultiplier = 1;
    int32_t frameRate = 30;
    int32_t sharpenStrength = 0;
};

// Allocates and constructs a module from the effects pool; null when the pool fails.
CWebcamModule* CreateWebcamModule(int32_t model);
// DeleteThis with the free bit; null is ignored.
void DestroyWebcamModule(CWebcamModule* module);

}  // namespace driver::core
