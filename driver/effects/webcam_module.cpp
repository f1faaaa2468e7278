// Effects module: owns, chains and configures every effect and enhancement component of the driver.
#include "driver/effects/webcam_module.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "driver/effects/capture_mode.h"
#include "driver/effects/module_badges.h"
#include "driver/effects/webcam_module_detail.h"
#include "driver/interp/frame_interpolator.h"
#include "driver/media/kernel_file.h"
#include "driver/media/pool_alloc.h"

namespace driver::core {

using namespace module_detail;

namespace {

// Chains optional picture components into one per-frame path and turns property writes into their
// settings. The constructor makes the children from a table, and SetFormat then gives them their
// formats and allocates the picture lists between them. For each frame Begin runs the front of the
// chain and Process the back. A stage is begun on the current list, but its Process waits until
// the next stage supplies a picture to write to; that delayed stage and the list it reads pass
// from Begin to Process in pendingComponent and currentList. Feature bytes and two switches decide
// which stages take part.
constexpr int32_t kServedModel = kDefaultCameraModel;
constexpr int32_t kMaxFormatWidth = 1600;
constexpr int32_t kMaxFormatHeight = 1200;
constexpr int32_t kLargeBadgeOutputWidth = 1600;

// Indexed by child kind and read only while a module is being constructed. A null entry means the
// kind is absent, which the constructor treats differently from a factory that returns null.
WebcamChildFactory childFactories[static_cast<int>(WebcamChild::Count)] = {};
// The extra element holds the terminator of a path of full length. An empty string leaves the file
// store's directory as it is.
WCHAR testDataDirectory[kMaxKernelFileName + 1] = {};
EffectCapabilities testFeatureMask = kFeatureMask;
int32_t testStyleCount = 0;
int32_t testAttributeCount = 0;

// Made by its factory (null and `failed` clear when no factory is installed: the kind is absent).
CVideoComponent* makeChild(WebcamChild kind, CFileStore* store, bool& failed) {
    const WebcamChildFactory factory = childFactories[static_cast<int>(kind)];
    failed = false;
    if (factory == nullptr) {
        return nullptr;
    }
    CVideoComponent* child = factory(store);
    // Set only when a factory ran and returned null, so the caller can tell a failed child from
    // one that was never installed.
    failed = child == nullptr;
    return child;
}

// A positive count means the list's records exist. It says nothing about pixel planes, which
// SetFormatWithOutput allocates later.
bool holdsRecords(const FrameList& list) {
    return list.count > 0;
}

}  // namespace

// One row per child, in the order they are made.
const CWebcamModule::ChildRow CWebcamModule::kChildRows[static_cast<int>(WebcamChild::Count)] = {
    // kind, made while, member, direct copy, input list, Reset, SetDirectCopy, SetLevel
    {WebcamChild::Zoom, ChildNeed::Zoom, &CWebcamModule::zoom, true, nullptr, true, false, true},
    {WebcamChild::FaceTracker, ChildNeed::Face, &CWebcamModule::faceTracker, false, nullptr, true, false,
     true},
    {WebcamChild::PlaneFilter, ChildNeed::PlaneFilterSwitch, &CWebcamModule::planeFilter, false,
     &CWebcamModule::zoomInput, true, true, false},
    {WebcamChild::SplitZoom, ChildNeed::ZoomAndEnhance, &CWebcamModule::splitZoom, true, nullptr, true, false,
     false},
    {WebcamChild::TemporalEnhancer, ChildNeed::EnhancerSwitch, &CWebcamModule::temporalEnhancer, true,
     &CWebcamModule::enhancerInput, true, false, true},
    {WebcamChild::ObjectTracker, ChildNeed::Security, &CWebcamModule::objectTracker, true, nullptr, true,
     false, false},
    {WebcamChild::AddLogo, ChildNeed::Logo, &CWebcamModule::addLogo, false, nullptr, false, true, false},
    {WebcamChild::BackgroundLearner, ChildNeed::Background, &CWebcamModule::backgroundLearner, false,
     &CWebcamModule::learnerInput, true, false, false},
    {WebcamChild::BackgroundReplace, ChildNeed::Background, &CWebcamModule::backgroundReplace, false,
     &CWebcamModule::backgroundInput, true, false, false},
    {WebcamChild::BackgroundZoom, ChildNeed::Background, &CWebcamModule::backgroundZoom, false, nullptr, true,
     false, false},
    {WebcamChild::EffectStyleHost, ChildNeed::Style, &CWebcamModule::effectStyleHost, false, nullptr, false,
     false, false},
    {WebcamChild::AttributeOverlay, ChildNeed::Attribute, &CWebcamModule::attributeOverlay, false, nullptr,
     false, false, false},
};
static_assert(std::size(CWebcamModule::kChildRows) == static_cast<size_t>(WebcamChild::Count),
              "one row per child kind");

// An out-of-range kind is ignored, which protects the array index. A null factory makes the kind
// absent again. Modules that already exist keep their children, because factories are read during
// construction.
void SetWebcamChildFactory(WebcamChild kind, WebcamChildFactory factory) {
    if (kind >= WebcamChild::PlaneFilter && kind < WebcamChild::Count) {
        childFactories[static_cast<int>(kind)] = factory;
    }
}

// Null is the answer both for an out-of-range kind and for a kind with no factory.
WebcamChildFactory GetWebcamChildFactory(WebcamChild kind) {
    if (kind >= WebcamChild::PlaneFilter && kind < WebcamChild::Count) {
        return childFactories[static_cast<int>(kind)];
    }
    return nullptr;
}

// Stores at most kMaxKernelFileName units and cuts off the rest. A null path skips the loop, so
// the terminator lands in element 0 and the override is cleared.
void SetWebcamTestDataDirectory(const WCHAR* path) {
    size_t n = 0;
    for (; path != nullptr && n < static_cast<size_t>(kMaxKernelFileName) && path[n] != 0; ++n) {
        testDataDirectory[n] = path[n];
    }
    testDataDirectory[n] = 0;
}

// Null restores kFeatureMask. The mask is copied into a module at construction, so a later change
// does not reach existing modules.
void SetWebcamTestFeatureMask(const EffectCapabilities* mask) {
    testFeatureMask = mask != nullptr ? *mask : kFeatureMask;
}

// The counts end up in the style and attribute defaults of modules made afterwards. TakeSettings
// passes those defaults to the checks of the matching settings records.
void SetWebcamTestEffectCounts(int32_t styleCount, int32_t attributeCount) {
    testStyleCount = styleCount;
    testAttributeCount = attributeCount;
}

CWebcamModule* CreateWebcamModule(int32_t model) {
    return PoolNew<CWebcamModule>(model);
}

// Accepts null. Deletion goes through DeleteThis with the free-memory flag, the same way the
// module deletes its own children.
void DestroyWebcamModule(CWebcamModule* module) {
    if (module != nullptr) {
        module->DeleteThis(kDeleteFreeMemory);
    }
}

CWebcamModule::CWebcamModule(int32_t model) : cameraModel(model) {
    // The pictures are initialised before any child is made, so the destructor can release them
    // even if SetFormat never ran.
    CImageBuffer::Init(&enhancedHalf);
    CImageBuffer::Init(&plainHalf);
    CImageBuffer::Init(&backgroundMask);
    CImageBuffer::Init(&snapshot);
    if (testDataDirectory[0] != 0) {
        fileStore.SetDirectory(testDataDirectory);
    }
    // Replaces the constructor argument, so later camera model lookups use kServedModel whatever
    // value the caller passed.
    cameraModel = kServedModel;
    // Must come before the switches and the child loop below, since both read the feature bytes
    // through Has.
    features = testFeatureMask;
    styleDefaults.styleCount = testStyleCount;
    attributeDefaults.attributeCount = testAttributeCount;
    planeFilterOn = Has(kEnhanceFeature);
    // The enhancer's switch does not depend on a feature byte. It starts on and is cleared in the
    // loop below if no enhancer child results.
    enhancerOn = true;
    // Separate from planeFilterOn: that flag says the filter is available, while this one says it
    // should run, and it follows the enabled state of the enhancement settings. Begin needs both.
    planeFilterSwitch.on = Has(kEnhanceFeature) && enhancement.enabled != 0;
    planeFilterSwitch.strength = -1;

    windowTemplate.mode = 1;
    windowTemplate.spacing = 1;
    windowTemplate.strength = 0;
    windowTemplate.kind = GetCameraModel(cameraModel).windowKind;
    windowTemplate.zoom = 1.0f;
    windowTemplate.reserved1 = 64;
    windowTemplate.reserved2 = 12;
    windowHistory.count = kWindowHistorySize;
    // The history entries start at the same 1.0 zoom as the template.
    for (ZoomWindowParams& entry : windowHistory.entries) {
        entry.zoom = 1.0f;
    }

    // Children in the order they are made; a row whose condition holds is made, then switched off as
    // its row says when the factory fails (or, for the switches, when the child is absent).
    const auto twoRecords = [](FrameList& list) { FrameList::Allocate(&list, 2, -1, -1, 0, PixelNone); };
    // Row order matters because a failure can turn off later rows. If the zoom factory fails, the
    // zoom feature byte is cleared, so the later split zoom row no longer meets its condition and
    // is not made.
    for (const ChildRow& row : kChildRows) {
        // This one row makes all three background children, because their input lists are wanted
        // only if the whole set exists. The other two background rows are skipped by the test that
        // follows.
        if (row.kind == WebcamChild::BackgroundLearner) {
            MakeBackgroundChildren();
            continue;
        }
        if (row.kind == WebcamChild::BackgroundReplace || row.kind == WebcamChild::BackgroundZoom ||
            !Has(row.need)) {
            continue;
        }
        bool failed = false;
        CVideoComponent* child = makeChild(row.kind, &fileStore, failed);
        this->*row.member = child;
        if (row.need == ChildNeed::PlaneFilterSwitch || row.need == ChildNeed::EnhancerSwitch) {
            // Here an absent child counts as a failure too. For feature rows it does not: with no
            // zoom factory the zoom byte stays set while the pointer is null, which is why later
            // code tests both the feature and the pointer.
            failed = child == nullptr;  // the switches follow the child itself
        }
        if (failed) {
            SwitchOff(row.need);
            continue;
        }
        if (child == nullptr) {
            continue;
        }
        if (row.directCopy) {
            (void)child->SetDirectCopy(true);  // the base stores the flag; it cannot fail
        }
        // The plane filter's row names zoomInput, which is filled only for the face tracker or the
        // zoom. Without either feature there is no reader, so the list gets no records.
        if (row.input != nullptr &&
            (row.need != ChildNeed::PlaneFilterSwitch || Has(kFaceFeature) || Has(kZoomFeature))) {
            twoRecords(this->*row.input);
        }
    }
    // The object tracker and the style host share this list, so it belongs to neither row of the
    // table and is made here if either feature is present.
    if (Has(kSecurityFeature) || Has(kStyleFeature)) {
        twoRecords(trackerInput);
    }
}

// The three background children exist together or not at all.
void CWebcamModule::MakeBackgroundChildren() {
    if (!Has(kBackgroundFeature)) {
        return;
    }
    // One flag per child, so the test below can tell a factory that failed from one that is not
    // installed.
    bool learnerFailed = false;
    bool replaceFailed = false;
    bool zoomFailed = false;
    backgroundLearner = makeChild(WebcamChild::BackgroundLearner, &fileStore, learnerFailed);
    backgroundReplace = makeChild(WebcamChild::BackgroundReplace, &fileStore, replaceFailed);
    backgroundZoom = makeChild(WebcamChild::BackgroundZoom, &fileStore, zoomFailed);
    // The two lists are made only for the complete set. If a factory failed, the feature byte is
    // cleared instead; children that were made stay in their members until DeleteChildren, but the
    // cleared byte keeps them out of the chain. If a factory is just not installed, the byte stays
    // set.
    if (backgroundLearner != nullptr && backgroundReplace != nullptr && backgroundZoom != nullptr) {
        FrameList::Allocate(&learnerInput, 2, -1, -1, 0, PixelNone);
        FrameList::Allocate(&backgroundInput, 2, -1, -1, 0, PixelNone);
    } else if (learnerFailed || replaceFailed || zoomFailed) {
        features.features[kBackgroundFeature] = 0;
    }
}

// Shared path for settings records. The caller's buffer must hold a full Record. If the check
// fails, whatever its code, the answer is kResultBadArgument, and both the stored settings and the
// configured flag keep their old values.
template <typename Record, typename Defaults>
ComponentResult CWebcamModule::TakeSettings(const void* data, Record& into,
                                            ComponentResult (*check)(const Record&, const Defaults&),
                                            const Defaults& defaults) {
    // Copied out of the caller's buffer before it is checked, so the check and the copy see one value.
    Record record;
    std::memcpy(&record, data, sizeof(record));
    if (check(record, defaults) != kResultDone) {
        return kResultBadArgument;
    }
    into = record;
    configured = true;
    return kResultDone;
}

// An index outside the feature array counts as a feature that is off, so the array is never read
// out of bounds.
bool CWebcamModule::Has(int32_t feature) const {
    return feature >= 0 && feature < static_cast<int32_t>(sizeof(features.features)) &&
           features.features[feature] != 0;
}

// The needs without a case of their own are cast straight to a feature index, so those enumerators
// must keep the same values as the feature constants. A new need that is not a feature index needs
// its own case here and in SwitchOff.
bool CWebcamModule::Has(ChildNeed need) const {
    switch (need) {
        case ChildNeed::PlaneFilterSwitch:
            return planeFilterOn;
        case ChildNeed::EnhancerSwitch:
            return enhancerOn;
        case ChildNeed::ZoomAndEnhance:
            return Has(kZoomFeature) && Has(kEnhanceFeature);
        default:
            return Has(static_cast<int32_t>(need));
    }
}

// Counterpart of Has(ChildNeed): it clears what that test reads, so the row's condition is false
// afterwards. For the two-feature need, clearing the enhance byte is enough and leaves the main
// zoom usable.
void CWebcamModule::SwitchOff(ChildNeed need) {
    switch (need) {
        case ChildNeed::PlaneFilterSwitch:
            planeFilterOn = false;
            break;
        case ChildNeed::EnhancerSwitch:
            enhancerOn = false;
            break;
        case ChildNeed::ZoomAndEnhance:
            features.features[kEnhanceFeature] = 0;  // the split screen needs its second zoom
            break;
        default:
            features.features[static_cast<int32_t>(need)] = 0;
            break;
    }
}

CWebcamModule::~CWebcamModule() {
    // Children go first, while the pictures they were given still exist: the background replacer
    // receives the address of backgroundMask and the preview children that of snapshot.
    DeleteChildren();
    CImageBuffer::Release(&backgroundMask);
    CImageBuffer::Release(&enhancedHalf);
    CImageBuffer::Release(&plainHalf);
    CImageBuffer::Release(&snapshot);
    for (FrameList* list : {&learnerInput, &backgroundInput, &zoomInput, &enhancerInput, &trackerInput}) {
        // Lists whose feature was off never got records and are skipped.
        if (holdsRecords(*list)) {
            FrameList::Free(list);
        }
    }
    snapshotLumaResampler.Release();
    snapshotChromaResampler.Release();
}

void CWebcamModule::DeleteChildren() {
    for (const ChildRow& row : kChildRows) {
        // A reference to the member itself, so clearing it below leaves no dangling pointer and a
        // second call finds nothing to delete.
        CVideoComponent*& child = this->*row.member;
        if (child != nullptr) {
            child->DeleteThis(kDeleteFreeMemory);
            child = nullptr;
        }
    }
}

// Derived conditions.

bool CWebcamModule::ZoomActive() const {
    return Has(kZoomFeature) && zoomActive.mode != 0;
}

// Requires the zoom feature as well, because this condition is one of those that put the zoom
// component into the chain, even at zoom mode 0.
bool CWebcamModule::EnhanceLevel() const {
    return Has(kZoomFeature) && Has(kEnhanceFeature) && enhancement.enabled != 0 && enhancement.level != 0;
}

// Independent of the enhancement level: a split above 0 is enough once enhancement is enabled.
// Setting room security forces one of the two off, as SetProperty shows.
bool CWebcamModule::SplitScreen() const {
    return Has(kZoomFeature) && Has(kEnhanceFeature) && enhancement.enabled != 0 && enhancement.split > 0;
}

bool CWebcamModule::PreScaling() const {
    return Has(kZoomFeature) && preScale != 0;
}

// A multiplier of 1 means one output per input, and the module then answers phase, drain and rate
// questions from its base class.
bool CWebcamModule::RateUp() const {
    return enhancerOn && rateMultiplier > 1;
}

bool CWebcamModule::SecurityOn() const {
    return Has(kSecurityFeature) && roomSecurity.enabled != 0;
}

// Mode 1 is the zoom mode that follows the face; other non-zero modes zoom without needing the
// tracker.
bool CWebcamModule::FaceTrackingActive() const {
    return Has(kFaceFeature) && zoomActive.mode == 1;
}

// True only in the vector view and when none of the listed stages is running. As this rules out
// every case of ZoomNeeded and RateUp, Begin can make the face tracker the pending stage without a
// zoom or enhancer replacing it.
bool CWebcamModule::FaceDebug() const {
    if (!Has(kFaceFeature) || displayMode != driver::interp::kDisplayVectorView) {
        return false;
    }
    const bool planeFilterRunning = planeFilterOn && planeFilterSwitch.on != 0;
    const bool enhancing = Has(kEnhanceFeature) && enhancement.enabled != 0;
    return !(planeFilterRunning || ZoomActive() || EnhanceLevel() || PreScaling() || enhancing || RateUp() ||
             SecurityOn());
}

bool CWebcamModule::FaceNeeded() const {
    return FaceTrackingActive() || FaceDebug();
}

// The zoom component also runs for sharpening and pre-scaling, so it can be needed while
// ZoomActive is false.
bool CWebcamModule::ZoomNeeded() const {
    return ZoomActive() || EnhanceLevel() || PreScaling();
}

// A zoom of 1.0 or more in zoomRequest marks a request that Begin has not taken yet. Conflict
// checks and property reads use this, so they see a new setting before the next frame applies it.
const ZoomSettings& CWebcamModule::NewestZoom() const {
    return zoomRequest.zoom >= 1.0f ? zoomRequest : zoomActive;
}

// Component operations.

ComponentResult CWebcamModule::Reset() {
    // The base is reset first, then the children in row order. The first failure stops further
    // resets and is returned. Rows marked as not resetting, and children whose need is off, are
    // skipped.
    ComponentResult result = CVideoComponent::Reset();
    for (const ChildRow& row : kChildRows) {
        CVideoComponent* child = this->*row.member;
        if (result == kResultDone && row.resets && child != nullptr && Has(row.need)) {
            result = child->Reset();
        }
    }
    return result;
}

ComponentResult CWebcamModule::SetFormat(const VideoFormat& format) {
    // SetFormatWithOutput overwrites its argument with the output format, so the caller's constant
    // format is protected by a copy and the output format is dropped.
    VideoFormat copy = format;
    return SetFormatWithOutput(copy);
}

ComponentResult CWebcamModule::SetFormatWithOutput(VideoFormat& format) {
    if (format.width > kMaxFormatWidth || format.height > kMaxFormatHeight || format.formatCode != 0) {
        return kResultBadArgument;
    }
    // Rounds to the nearest whole rate: 30000/1001 gives (30000 + 500) / 1001 = 30. A zero
    // denominator or a rate below one frame per second leaves the previous frameRate in place, so
    // there is no division by zero.
    if (format.rateDenominator > 0 && format.rateNumerator >= format.rateDenominator) {
        frameRate = (format.rateNumerator + format.rateDenominator / 2) / format.rateDenominator;
    }
    // With mode selection in use, the format must equal the mode already chosen, so the requested
    // mode has to be set before the format.
    if (ModeSelection() && (format.width != captureMode.width || format.height != captureMode.height ||
                            frameRate != captureMode.rate)) {
        return kResultBadArgument;
    }
    ComponentResult result = CVideoComponent::SetFormat(format);
    if (result != kResultDone) {
        return result;
    }
    // Lists without records belong to features that are off and are skipped. A failed allocation
    // is recorded and the function goes on.
    const auto planes = [&result](FrameList& list, const VideoFormat& f) {
        if (holdsRecords(list) &&
            FrameList::AllocateImages(&list, f.width, f.height, f.stride, f.pixelType) != kResultDone) {
            keep(result, kResultOutOfMemory);
        }
    };

    // Children that read the capture format.
    if (planeFilterOn && planeFilter != nullptr) {
        result = planeFilter->SetFormat(format);
        planes(zoomInput, format);
    }
    if (result == kResultDone) {
        planes(learnerInput, format);
    }
    if (result == kResultDone && faceTracker != nullptr) {
        result = faceTracker->SetFormat(format);
    }
    if (result == kResultDone && Has(kBackgroundFeature) && backgroundZoom != nullptr &&
        backgroundLearner != nullptr) {
        // The background zoom handles the learner's mask, not the picture, so it is given the
        // capture size with a luma-only layout.
        VideoFormat luma = format;
        luma.pixelType = PixelLuma;
        result = backgroundZoom->SetFormat(luma);
        if (result == kResultDone) {
            result = backgroundLearner->SetFormat(format);
        }
    }
    if (result == kResultDone && Has(kZoomFeature) && zoom != nullptr) {
        // The split zoom must take the capture format as well, so both zooms are set up before
        // GetOutputFormat overwrites the local format below.
        result = PushZoomWindow(windowTemplate);
        if (result == kResultDone) {
            result = zoom->SetFormat(format);
        }
        if (result == kResultDone && Has(kEnhanceFeature) && splitZoom != nullptr) {
            result = splitZoom->SetFormat(format);
        }
        if (result == kResultDone) {
            result = zoom->GetOutputFormat(format);  // from here on the output format
        }
    }

    // Pictures at the output format; a failure answers 2 but the other steps still run.
    const auto picture = [&result](CImageBuffer& image, int32_t type, int32_t w, int32_t hgt, int32_t s) {
        if (CImageBuffer::Allocate(&image, type, w, hgt, s) != kResultDone) {
            keep(result, kResultOutOfMemory);
        }
    };
    // The mask is allocated at the output size because the background replacer runs after the
    // zoom.
    if (Has(kBackgroundFeature)) {
        picture(backgroundMask, PixelLuma, format.width, format.height, format.stride);
    }
    // Working pictures for the two sides of the split screen, in the output layout.
    if (Has(kEnhanceFeature)) {
        picture(enhancedHalf, format.pixelType, format.width, format.height, format.stride);
        picture(plainHalf, format.pixelType, format.width, format.height, format.stride);
    }
    planes(backgroundInput, format);
    planes(enhancerInput, format);
    planes(trackerInput, format);
    // In the 4:4:4 layout the chroma planes are as large as the luma plane, which is why both
    // resamplers have the same target size.
    picture(snapshot, PixelPlanar444, kSnapshotWidth, kSnapshotHeight, kSnapshotWidth);
    // The snapshot reads the capture picture; its filters are made here, never per frame.
    const int32_t cwd = ChromaWidthDivisor(pixelType);
    // Uses the members, not the local format, which may already describe the zoomed output. With
    // divisors of 2 and 2, a 640x480 capture gives a chroma source of 320x240.
    const int32_t chd = ChromaHeightDivisor(pixelType);
    snapshotLumaResampler.Configure(width, height, kSnapshotWidth, kSnapshotHeight, 0.5);
    snapshotChromaResampler.Configure(width / cwd, height / chd, kSnapshotWidth, kSnapshotHeight, 0.5);
    // A resampler without a work buffer could not be configured, and this is reported as out of
    // memory.
    if (snapshotLumaResampler.work == nullptr || snapshotChromaResampler.work == nullptr) {
        keep(result, kResultOutOfMemory);
    }

    if (Has(kEnhanceFeature)) {
        // The large badge is used at an output width of exactly 1600; any smaller width gets the
        // small one.
        const BadgePicture badge = format.width == kLargeBadgeOutputWidth ? LargeBadge() : SmallBadge();
        badgeBlender.Attach(badge.planeY, badge.planeU, badge.planeV, badge.width, badge.height, badge.seed);
    }
    if (enhancerOn && temporalEnhancer != nullptr) {
        // The enhancer takes the zoomed format and then writes its own output format back, so the
        // children configured below, and the caller, see the enhancer's result.
        ComponentResult r = temporalEnhancer->SetFormat(format);
        if (r == kResultDone) {
            r = temporalEnhancer->GetOutputFormat(format);
        }
        keep(result, r);
    }
    if (Has(kSecurityFeature) && objectTracker != nullptr) {
        keep(result, objectTracker->SetFormat(format));
    }
    if (Has(kLogoFeature)) {
        if (addLogo != nullptr) {
            keep(result, addLogo->SetFormat(format));
        }
        badgeBlender.SetFormat(format.width, format.height, format.stride, format.pixelType);
    }
    if (Has(kBackgroundFeature) && backgroundReplace != nullptr) {
        keep(result, backgroundReplace->SetFormat(format));
    }
    if (Has(kStyleFeature) && effectStyleHost != nullptr) {
        keep(result, effectStyleHost->SetFormat(format));
    }
    if (Has(kAttributeFeature) && attributeOverlay != nullptr) {
        keep(result, attributeOverlay->SetFormat(format));
    }
    return result;
}

ComponentResult CWebcamModule::SetDirectCopy(bool value) {
    // Forwards to the rows marked for it, and only while the child's need is on. Other children
    // keep the flag they got at construction.
    for (const ChildRow& row : kChildRows) {
        if (row.forwardDirectCopy && this->*row.member != nullptr && Has(row.need)) {
            (void)(this->*row.member)->SetDirectCopy(value);  // the base stores the flag; it cannot fail
        }
    }
    return CVideoComponent::SetDirectCopy(value);
}

ComponentResult CWebcamModule::SetLevel(int32_t value) {
    for (const ChildRow& row : kChildRows) {
        if (row.forwardLevel && this->*row.member != nullptr && Has(row.need)) {
            // A child clamps the level to its own range; the module's answer is its own clamp.
            (void)(this->*row.member)->SetLevel(value);
        }
    }
    return CVideoComponent::SetLevel(value);
}

// Answers the largest maximum among the zoom, face tracker and enhancer: 3, 0 and 5 give 5. A
// child that fails adds nothing to the value, but its error is recorded and the others are still
// asked. With no child to ask, the answer is 0.
ComponentResult CWebcamModule::GetMaxLevel(int32_t& out) {
    out = 0;
    ComponentResult result = kResultDone;
    const auto ask = [&](CVideoComponent* child, bool when) {
        if (!when || child == nullptr) {
            return;
        }
        int32_t value = 0;
        const ComponentResult r = child->GetMaxLevel(value);
        keep(result, r);
        if (r == kResultDone) {
            out = std::max(out, value);
        }
    };
    ask(zoom, Has(kZoomFeature));
    ask(faceTracker, Has(kFaceFeature));
    ask(temporalEnhancer, enhancerOn);
    return result;
}

ComponentResult CWebcamModule::GetOutputFormat(VideoFormat& out) {
    ComponentResult r = CVideoComponent::GetOutputFormat(out);
    if (r != kResultDone) {
        return r;
    }
    // The zoom replaces the whole format because it may change the picture size.
    if (Has(kZoomFeature) && zoom != nullptr) {
        r = zoom->GetOutputFormat(out);
        if (r != kResultDone) {
            return r;
        }
    }
    if (enhancerOn && temporalEnhancer != nullptr) {
        // A separate record, so only the frame rate is taken from the enhancer and the size and
        // layout set above survive. If the enhancer fails, the rate in out stays as it was and the
        // error is returned.
        VideoFormat enhanced{};
        r = temporalEnhancer->GetOutputFormat(enhanced);
        if (r == kResultDone) {
            out.rateNumerator = enhanced.rateNumerator;
            out.rateDenominator = enhanced.rateDenominator;
        }
    }
    return r;
}

ComponentResult CWebcamModule::GetOutputPhase(int32_t& out) {
    // Once the rate is raised, several outputs can belong to one input, and the enhancer is the
    // component that knows which one is next.
    if (RateUp() && temporalEnhancer != nullptr) {
        return temporalEnhancer->GetOutputPhase(out);
    }
    return CVideoComponent::GetOutputPhase(out);
}

ComponentResult CWebcamModule::GetFrameRequirements(int32_t (&requirements)[3]) {
    // The enhancer states its own needs when it raises the rate; the fixed request for one older
    // picture applies in the remaining cases.
    if (RateUp() && temporalEnhancer != nullptr) {
        return temporalEnhancer->GetFrameRequirements(requirements);
    }
    const ComponentResult r = CVideoComponent::GetFrameRequirements(requirements);
    if (r == kResultDone) {
        requirements[1] = 1;  // the newest and one older picture
    }
    return r;
}

ComponentResult CWebcamModule::GetInfo(ComponentInfo& out) {
    return WriteInfo(out, "Vividra Webcam Module", "none", 2, 20);
}

bool CWebcamModule::IsDrained() {
    // While the rate is raised, the enhancer decides whether outputs are still owed for the
    // current input.
    if (RateUp() && temporalEnhancer != nullptr) {
        return temporalEnhancer->IsDrained();
    }
    return CVideoComponent::IsDrained();
}

int32_t CWebcamModule::GetRateFactor() {
    if (RateUp() && temporalEnhancer != nullptr) {
        return temporalEnhancer->GetRateFactor();
    }
    return CVideoComponent::GetRateFactor();
}

// Per-frame chain.

void CWebcamModule::HandOver(FrameList& list, bool& used, bool wasUsed, CVideoComponent* idleReset,
                             const FrameList*& current, CVideoComponent*& pending, ComponentResult& error) {
    // Runs the delayed Process of the previous stage into the next stage's input list and makes
    // that list the current one. With nothing pending there is no picture to produce, so the list
    // stays unused and untouched.
    if (pending == nullptr) {
        return;  // the consumer reads the current list itself
    }
    if (!holdsRecords(list)) {
        keep(error, kResultMissingPlane);  // the list could not be made; the consumer reads stale input
        return;
    }
    // Recorded for the next frame, which compares it to find out whether the list was filled
    // without a gap.
    used = true;
    // Rotation comes before Process: the last result moves to the older slot and slot 0 becomes
    // free for the new picture.
    FrameList::Rotate(&list);
    // After a gap the older slot holds a picture from some earlier moment. Resetting the consumer
    // keeps it from treating that picture as the previous frame.
    if (!wasUsed && idleReset != nullptr) {
        idleReset->Reset();
    }
    // After an earlier error no picture is produced, but the current list still moves on and the
    // first error is preserved.
    if (error == kResultDone) {
        error = pending->Process(*current, *list.images[0]);
    }
    current = &list;
}

ComponentResult CWebcamModule::Begin(const FrameList& frames) {
    // A zoom request is taken only at the start of a frame, so one frame never mixes two zoom
    // settings. Clearing the request afterwards makes NewestZoom fall back to the active one.
    if (zoomRequest.zoom >= 1.0f) {
        zoomActive = zoomRequest;  // a new zoom setting arrived
        zoomRequest = ZoomSettings{};
        const ComponentResult r = PushZoomWindow(windowTemplate);
        if (r != kResultDone) {
            return r;
        }
    }
    ComponentResult error = CVideoComponent::Begin(frames);
    if (error != kResultDone) {
        return error;
    }
    // The flags of the previous frame are saved before being cleared; the stages below use them to
    // see whether their history is unbroken. If this function returned above, the old flags are
    // left standing.
    const bool learnerWasUsed = learnerInputUsed;
    const bool zoomWasUsed = zoomInputUsed;
    const bool enhancerWasUsed = enhancerInputUsed;
    learnerInputUsed = zoomInputUsed = enhancerInputUsed = false;
    // The two variables describe the chain so far: the list the next stage may read, and the stage
    // whose output has not been produced yet. Null means the camera picture is still unchanged.
    const FrameList* current = &frames;
    CVideoComponent* pending = nullptr;

    // Snapshot of the live input for the preview reads.
    if (Has(kLogoFeature) || Has(kBackgroundFeature) || Has(kStyleFeature) || Has(kAttributeFeature)) {
        // The countdown makes the snapshot occasional rather than per frame. At 30 frames per
        // second it is set to 10 and takes ten frames to reach 0, so a snapshot comes every
        // eleventh frame. Below 3 frames per second it stays 0 and each frame is taken.
        if (snapshotCountdown == 0) {
            const CImageBuffer* newest = frames.images[0];
            if (snapshot.planeY != nullptr && newest->planeY != nullptr && newest->planeU != nullptr &&
                newest->planeV != nullptr) {
                // The picture stores a luma stride only, so the chroma stride is derived from it
                // with the horizontal chroma divisor.
                const int32_t chromaStride = newest->stride / ChromaWidthDivisor(newest->pixelType);
                snapshotLumaResampler.Run(newest->planeY, snapshot.planeY, newest->stride, kSnapshotWidth);
                snapshotChromaResampler.Run(newest->planeU, snapshot.planeU, chromaStride, kSnapshotWidth);
                snapshotChromaResampler.Run(newest->planeV, snapshot.planeV, chromaStride, kSnapshotWidth);
                snapshot.time = newest->time;
            }
            // Set again even if the planes were not there to read, so the next attempt also waits.
            snapshotCountdown = frameRate / 3;
        } else {
            --snapshotCountdown;
        }
    } else if (snapshotCountdown > 0) {
        --snapshotCountdown;
    }

    if (planeFilterOn && planeFilterSwitch.on != 0 && planeFilter != nullptr) {
        // The first possible stage reads the camera list directly. Its result is produced later,
        // by whichever stage or output needs it.
        error = planeFilter->Begin(*current);
        pending = planeFilter;
    }
    if (Has(kBackgroundFeature) && background.mode != 0 && backgroundLearner != nullptr) {
        HandOver(learnerInput, learnerInputUsed, learnerWasUsed, backgroundLearner, current, pending, error);
        // Cleared before the query, so an error in this frame cannot leave last frame's mask
        // pointer for the background zoom below.
        learnerMask = nullptr;
        if (error == kResultDone) {
            error = backgroundLearner->Begin(*current);
        }
        if (error == kResultDone) {
            // Fetches a pointer to the learner's mask picture rather than its pixels, hence the
            // pointer's own size.
            error = backgroundLearner->GetData(kIdMaskPicture, &learnerMask, sizeof(learnerMask));
        }
        pending = backgroundLearner;
    }
    const bool faceNeeded = FaceNeeded() && faceTracker != nullptr;
    const bool zoomNeeded = ZoomNeeded() && zoom != nullptr;
    if (faceNeeded || zoomNeeded) {
        // The list was idle in the last frame, so the zoom's history no longer fits the pictures
        // it will now receive.
        if (pending != nullptr && holdsRecords(zoomInput) && !zoomWasUsed) {
            if (zoom != nullptr) {
                zoom->Reset();
            }
            // Copies crosswise because HandOver rotates the list next: the older picture goes to
            // slot 0 and the newest to slot 1. Rotating two records swaps them, so the older
            // picture lands in slot 1 as history, and slot 0 is then overwritten by the pending
            // stage.
            if (FaceTrackingActive() && current->count >= 2) {
                // Give the face tracker a history at once: the list starts as copies of the current one.
                for (int32_t k = 1; k >= 0; --k) {
                    if (current->images[k] != nullptr && zoomInput.images[1 - k] != nullptr) {
                        CImageBuffer::Assign(zoomInput.images[1 - k], current->images[k]);
                    }
                }
            }
        }
        // The restart after a gap has been handled just above, so this passes true and no
        // component to avoid a second reset.
        HandOver(zoomInput, zoomInputUsed, true, nullptr, current, pending, error);
    }
    if (faceNeeded) {
        if (error == kResultDone) {
            error = faceTracker->Begin(*current);
        }
        // Normally the tracker only analyses the picture and the previous stage stays pending. In
        // the debug view its own output is the picture to show.
        if (FaceDebug()) {
            pending = faceTracker;
        }
    }
    // Placed between the tracker's Begin and the zoom's Begin, so the zoom starts the frame with
    // the window already updated.
    if (ZoomActive() && zoom != nullptr && error == kResultDone) {
        error = UpdateZoomWindow();
    }
    if (zoomNeeded) {
        if (error == kResultDone) {
            error = zoom->Begin(*current);
        }
        // Begins on the camera list instead of the current one, so its side of the split screen
        // does not carry the plane filter's work.
        if (SplitScreen() && splitZoom != nullptr && error == kResultDone) {
            error = splitZoom->Begin(frames);
        }
        pending = zoom;
    }
    if (Has(kBackgroundFeature) && background.mode != 0 && learnerMask != nullptr &&
        backgroundZoom != nullptr && error == kResultDone) {
        // The mask is wrapped in a one-picture list because components take lists. It is processed
        // at once rather than left pending, since its result goes to backgroundMask and not into
        // the picture chain; Process hands that mask to the replacer.
        FrameList maskList{};
        maskList.images[0] = learnerMask;
        maskList.count = 1;
        error = backgroundZoom->Begin(maskList);
        if (error == kResultDone) {
            error = backgroundZoom->Process(maskList, backgroundMask);
        }
    }
    if ((RateUp() || SplitScreen()) && temporalEnhancer != nullptr) {
        // With no stage before it the enhancer still needs the previous camera picture, which the
        // pipeline's input list does not keep (its older slot is never refilled): the newest input is
        // copied into the enhancer's own history.
        const bool ownHistory = pending == nullptr && RateUp() && !SplitScreen();
        // This replaces HandOver because slot 0 can be filled in three ways: a plain copy of the
        // camera picture, a split screen built from both zooms, or the pending stage's output.
        // Rotation and the reset after a gap follow the same rules as there.
        if ((pending != nullptr || ownHistory) && holdsRecords(enhancerInput)) {
            enhancerInputUsed = true;
            FrameList::Rotate(&enhancerInput);
            if (!enhancerWasUsed) {
                temporalEnhancer->Reset();
            }
            if (error == kResultDone) {
                error = ownHistory ? CImageBuffer::Assign(enhancerInput.images[0], current->images[0])
                        : SplitScreen()
                            ? ComposeSplitScreen(frames, enhancerInput.images[0], current, pending)
                            : pending->Process(*current, *enhancerInput.images[0]);
            }
            current = &enhancerInput;
        }
        // Split screen alone also brings the enhancer in, so it is begun even when the rate is not
        // raised.
        if (error == kResultDone) {
            error = temporalEnhancer->Begin(*current);
        }
        pending = temporalEnhancer;
    }
    // Kept for Process, which reads them without changing them, so several outputs can start from
    // the same point after one Begin. The current list may be the caller's own, so that list must
    // stay alive until Process has run.
    currentList = current;
    pendingComponent = pending;
    return error;
}

ComponentResult CWebcamModule::Process(const FrameList& frames, CImageBuffer& out) {
    ComponentResult error = CVideoComponent::Process(frames, out);
    if (error != kResultDone) {
        out.time = 0;
        return error;
    }
    // Uses the list Begin left behind; the caller's list is the fallback when none was stored.
    const FrameList* current = currentList != nullptr ? currentList : &frames;
    CVideoComponent* pending = pendingComponent;
    // Same pattern as in Begin, but for the lists filled here, so a gap is measured from one
    // Process call to the next.
    const bool backgroundWasUsed = backgroundInputUsed;
    const bool trackerWasUsed = trackerInputUsed;
    backgroundInputUsed = trackerInputUsed = false;
    FrameList outputList{};  // the output picture as a one-picture list

    if (Has(kBackgroundFeature) && background.mode != 0 && backgroundReplace != nullptr) {
        HandOver(backgroundInput, backgroundInputUsed, backgroundWasUsed, backgroundReplace, current, pending,
                 error);
        if (error == kResultDone) {
            // Passes the address of the mask scaled in Begin. This happens before the replacer's
            // own Begin, so it starts with this frame's mask.
            error = backgroundReplace->SetProperty(kIdMaskPicture, &backgroundMask);
        }
        if (error == kResultDone) {
            error = backgroundReplace->Begin(*current);
        }
        pending = backgroundReplace;
    }
    // Both users of trackerInput pass this component for the reset after a gap, so the object
    // tracker is reset even when the style stage is the one that fills the list.
    CVideoComponent* const trackerReset = Has(kSecurityFeature) ? objectTracker : nullptr;
    if (SecurityOn() && objectTracker != nullptr) {
        HandOver(trackerInput, trackerInputUsed, trackerWasUsed, trackerReset, current, pending, error);
        if (error == kResultDone) {
            error = objectTracker->Begin(*current);
        }
        pending = objectTracker;
    }
    if (Has(kStyleFeature) && styles.enabled != 0 && effectStyleHost != nullptr) {
        // If security has already used the list in this call, trackerInputUsed is true here, which
        // prevents a reset of the object tracker right after it began the frame.
        HandOver(trackerInput, trackerInputUsed, trackerWasUsed || trackerInputUsed, trackerReset, current,
                 pending, error);
        if (error == kResultDone) {
            error = effectStyleHost->Begin(*current);
        }
        pending = effectStyleHost;
    }
    // Stages from here on draw on the output picture. The pending stage renders into out, and the
    // new one begins on a list whose single picture is out, so its later Process reads and writes
    // the same picture. No further input list is needed.
    const auto onOutput = [&](CVideoComponent* component) {
        if (pending != nullptr) {
            if (error == kResultDone) {
                error = pending->Process(*current, out);
            }
            outputList.images[0] = &out;
            outputList.count = 1;
            current = &outputList;
        }
        if (error == kResultDone) {
            error = component->Begin(*current);
        }
        pending = component;
    };
    if (Has(kAttributeFeature) && attributes.enabled != 0 && attributeOverlay != nullptr) {
        onOutput(attributeOverlay);
    }
    // Comes after the attributes, so the logo is drawn on top. With styles, attributes and logo
    // all on, the order is: the style host renders to out, the attribute overlay processes out in
    // place, then the logo does.
    if (Has(kLogoFeature) && logo.enabled != 0 && addLogo != nullptr) {
        onOutput(addLogo);
    }
    if (pending != nullptr) {
        if (error == kResultDone) {
            error = pending->Process(*current, out);
        }
        // Drawn after the last stage so that no effect alters the marks. The call is made even
        // after an error, and its result is combined with the earlier one.
        const ComponentResult marks = DrawSplitMarks(&out);
        keep(error, marks);
    } else {
        out = *frames.images[0];  // the output points at the input's planes
    }
    // Counts one output for a call that passed the base check, even if a later stage failed. The
    // early return above leaves the count alone.
    --outputsDue;
    out.time = 0;  // the pipeline stamps the delivered frame
    return error;
}

// Capture mode selection.

ComponentResult CWebcamModule::SelectCaptureMode() {
    CaptureSelection selection{};
    ComponentResult result = driver::core::SelectCaptureMode(GetCameraModel(cameraModel), requestedMode,
                                                             preScaleAllowed, SecurityOn(), selection);
    // The three results are stored before the outcome is checked, so a failed selection also
    // replaces the previous choice.
    captureMode = selection.captureMode;
    rateMultiplier = selection.rateMultiplier;
    preScale = selection.preScale;
    if (result != kResultDone) {
        return result;
    }
    // Runs after the selection is stored, because configuring the enhancer uses the new rate
    // multiplier.
    result = UpdateSharpenStrength();
    if (result == kResultDone) {
        result = ConfigureEnhancer();
    }
    if (Has(kZoomFeature) && zoomRequest.zoom < 1.0f) {
        zoomRequest = zoomActive;
    }
    return result;
}

ComponentResult CWebcamModule::BuildOutputModes() {
    // The list depends on room security and on whether pre-scaling is allowed, not just on the
    // native modes, so a change of the security settings calls this again.
    return driver::core::BuildOutputModes(GetCameraModel(cameraModel), nativeModes, preScaleAllowed,
                                          SecurityOn(), outputModes);
}

ComponentResult CWebcamModule::UpdateSharpenStrength() {
    sharpenStrength = SharpenStrength(GetCameraModel(cameraModel), requestedMode, enhancement.level);
    // Queues the active zoom as a new request so the next Begin pushes the window again and the
    // new strength can take effect. A request that is already waiting is left alone, since it will
    // cause the push anyway.
    if (Has(kZoomFeature) && zoomRequest.zoom < 1.0f) {
        zoomRequest = zoomActive;
    }
    return kResultDone;
}

ComponentResult CWebcamModule::ConfigureEnhancer() {
    // Having no enhancer is not an error; mode selection must still succeed without one.
    if (temporalEnhancer == nullptr) {
        return kResultDone;
    }
    return driver::core::ConfigureEnhancer(*temporalEnhancer, rateMultiplier, displayMode);
}

ComponentResult CWebcamModule::SendFaceDisplayFlag() {
    if (!Has(kFaceFeature) || faceTracker == nullptr) {
        return kResultDone;
    }
    // The tracker gets a plain one-byte flag, 1 for the vector view and 0 for any other display
    // mode.
    uint8_t flag = displayMode == driver::interp::kDisplayVectorView ? 1 : 0;
    return faceTracker->SetProperty(kIdFaceDisplay, &flag);
}

// Properties.

ComponentResult CWebcamModule::SetProperty(uint32_t id, void* data) {
    // The base sees each property first. Its refusal is final, and a batch also ends here with the
    // base's answer.
    const ComponentResult base = CVideoComponent::SetProperty(id, data);
    if (base != kResultDone || id == kPropertyBatchId) {
        return base;
    }
    // Opens the tuning range at the end of this function. The pair is passed on so the plane
    // filter can act on it too. Once the flag is set, the test is not repeated.
    if (!tuningUnlocked && IsUnlockPair(id, data)) {
        tuningUnlocked = true;
        if (planeFilter != nullptr) {
            planeFilter->SetProperty(id, data);
        }
    }
    // Settings records are copied out of the caller's buffer before they are checked.
    switch (id) {
        case kIdNativeModes: {
            ModeList modes;
            std::memcpy(&modes, data, sizeof(modes));
            // The count is checked on the local copy before anything is stored, so a bad list
            // leaves the old modes in place.
            if (modes.count < 1 || modes.count > kMaxModes) {
                return kResultBadArgument;
            }
            nativeModes = modes;
            // With mode selection the offered modes are computed from the native ones; without it
            // they are the same list.
            if (ModeSelection()) {
                return BuildOutputModes();
            }
            outputModes = modes;
            return kResultDone;
        }
        case kIdRequestedMode: {
            CaptureMode mode;
            std::memcpy(&mode, data, sizeof(mode));
            if (CheckCaptureMode(mode) != kResultDone) {
                return kResultBadArgument;
            }
            requestedMode = mode;
            // With mode selection the request is only an input to the choice, and captureMode may
            // differ from it. Without it the request is used as it is.
            if (ModeSelection()) {
                return SelectCaptureMode();
            }
            captureMode = mode;
            return kResultDone;
        }
        case kIdFrameRate: {
            int32_t rate;
            std::memcpy(&rate, data, sizeof(rate));
            if (rate < 1 || rate > 30) {
                return kResultBadArgument;
            }
            if (enhancerOn) {
                // Asking for the rate already captured does nothing, which avoids a new selection
                // and a new enhancer configuration.
                if (rate == captureMode.rate) {
                    return kResultDone;
                }
                requestedMode.rate = rate;
                return SelectCaptureMode();
            }
            captureMode.rate = rate;
            requestedMode.rate = rate;
            return kResultDone;
        }
        case kIdFrameInfo: {
            std::memcpy(&frameInfo, data, sizeof(frameInfo));
            if (planeFilter != nullptr) {
                // The plane filter expects level first and load second, so the pair is built
                // explicitly instead of passing the record on.
                int32_t swapped[2] = {frameInfo.level, frameInfo.load};
                planeFilter->SetProperty(kIdPlaneFilterFrameInfo, swapped);
            }
            return kResultDone;
        }
        case kIdPlaneFilterStrength: {
            int32_t value;
            std::memcpy(&value, data, sizeof(value));
            if (value < kPlaneFilterStrengthAuto || value > kPlaneFilterStrengthMax) {
                return kResultBadArgument;
            }
            // Stored even without a plane filter, so a later read returns the value that was set.
            // The filter receives the whole switch record, including its on state.
            planeFilterSwitch.strength = value;
            configured = true;
            return planeFilter != nullptr ? planeFilter->SetProperty(kIdPlaneFilterSwitch, &planeFilterSwitch)
                                          : kResultDone;
        }
        case kIdDataDirectory: {
            // Not applied: a path from user mode must not steer the driver's file access. Only the first
            // unit is read, so an unterminated buffer is never walked.
            char16_t first;
            std::memcpy(&first, data, sizeof(first));
            return first != 0 ? kResultNothingDone : kResultBadArgument;
        }
        case kIdAuxValue:
            std::memcpy(&auxValue, data, sizeof(auxValue));
            return kResultDone;
        case kIdZoom: {
            if (!Has(kZoomFeature)) {
                // Even with no zoom feature the display flag is refreshed, so the face tracker
                // follows the current display mode.
                return SendFaceDisplayFlag();
            }
            if (TakeSettings(data, zoomRequest, CheckZoomSettings, zoomDefaults) != kResultDone) {
                return kResultBadArgument;
            }
            // Face-following zoom and room security exclude each other, and the setting written
            // later gives way. A zoom in mode 1 that arrives while security is on becomes mode 2;
            // the security case below handles the opposite order.
            if (NewestZoom().mode == 1 && SecurityOn()) {
                zoomRequest.mode = 2;
            }
            return SendFaceDisplayFlag();
        }
        case kIdEnhancement: {
            if (!Has(kEnhanceFeature)) {
                return kResultDone;
            }
            if (TakeSettings(data, enhancement, CheckEnhancementSettings, enhancementDefaults) !=
                kResultDone) {
                return kResultBadArgument;
            }
            const uint8_t on = enhancement.enabled != 0 ? 1 : 0;
            // The filter is told only when its on state really changes; other enhancement changes
            // do not disturb it.
            if (planeFilter != nullptr && on != planeFilterSwitch.on) {
                planeFilterSwitch.on = on;
                planeFilter->SetProperty(kIdPlaneFilterSwitch, &planeFilterSwitch);
            }
            // A split screen is dropped while room security is on; the rest of the enhancement
            // settings stay as written.
            if (SecurityOn()) {
                enhancement.split = 0;
            }
            return UpdateSharpenStrength();
        }
        case kIdRoomSecurity: {
            if (!Has(kSecurityFeature)) {
                return kResultDone;
            }
            if (TakeSettings(data, roomSecurity, CheckRoomSecuritySettings, roomSecurityDefaults) !=
                kResultDone) {
                return kResultBadArgument;
            }
            // The later setting gives way here too: security is stored as disabled if the zoom
            // follows the face, the rate is raised or a split screen is shown. The child below
            // receives this adjusted record, not the caller's.
            if (NewestZoom().mode == 1 || rateMultiplier > 1 || SplitScreen()) {
                roomSecurity.enabled = 0;
            }
            if (ModeSelection()) {
                // The offered modes depend on whether security is on, so they are rebuilt after
                // the adjustment above.
                const ComponentResult r = BuildOutputModes();
                if (r != kResultDone) {
                    return r;
                }
            }
            return objectTracker != nullptr ? objectTracker->SetProperty(id, &roomSecurity) : kResultDone;
        }
        case kIdLogo: {
            if (!Has(kLogoFeature)) {
                return kResultDone;
            }
            if (TakeSettings(data, logo, CheckLogoSettings, logoDefaults) != kResultDone) {
                return kResultBadArgument;
            }
            return addLogo != nullptr ? addLogo->SetProperty(id, &logo) : kResultDone;
        }
        case kIdLogoUpload:
            if (!Has(kLogoFeature)) {
                return kResultDone;
            }
            // An upload is not kept in the module, so with no child the answer is that nothing was
            // done. Settings are stored first and therefore answer done even without a child.
            return addLogo != nullptr ? addLogo->SetProperty(id, data) : kResultNothingDone;
        case kIdBackground: {
            if (!Has(kBackgroundFeature)) {
                return kResultDone;
            }
            if (TakeSettings(data, background, CheckBackgroundSettings, backgroundDefaults) != kResultDone) {
                return kResultBadArgument;
            }
            ComponentResult r = kResultDone;
            // Both children must work from the same settings. The replacer is told only after the
            // learner has accepted them, and the first failure is returned.
            if (backgroundLearner != nullptr) {
                r = backgroundLearner->SetProperty(id, &background);
            }
            if (r == kResultDone && backgroundReplace != nullptr) {
                r = backgroundReplace->SetProperty(id, &background);
            }
            return r;
        }
        case kIdBackgroundUpload:
            if (!Has(kBackgroundFeature)) {
                return kResultDone;
            }
            return backgroundReplace != nullptr ? backgroundReplace->SetProperty(id, data)
                                                : kResultNothingDone;
        case kIdStyles: {
            if (!Has(kStyleFeature)) {
                return kResultDone;
            }
            if (TakeSettings(data, styles, CheckStyleSettings, styleDefaults) != kResultDone) {
                return kResultBadArgument;
            }
            return effectStyleHost != nullptr ? effectStyleHost->SetProperty(id, &styles) : kResultDone;
        }
        case kIdAttributes: {
            if (!Has(kAttributeFeature)) {
                return kResultDone;
            }
            if (TakeSettings(data, attributes, CheckAttributeSettings, attributeDefaults) != kResultDone) {
                return kResultBadArgument;
            }
            return attributeOverlay != nullptr ? attributeOverlay->SetProperty(id, &attributes) : kResultDone;
        }
        default:
            break;
    }

    // Tuning properties need the unlock pair first. While locked, they get the same answer as an
    // unknown id.
    if (!tuningUnlocked || id < kIdFirstTuning || id > kIdLastTuning) {
        return kResultNotHandled;
    }
    switch (id) {
        case kIdDisplayMode:
            std::memcpy(&displayMode, data, sizeof(displayMode));
            if (Has(kFaceFeature) && faceTracker != nullptr) {
                return SendFaceDisplayFlag();
            }
            break;
        case kIdWindowKind: {
            int32_t kind;
            std::memcpy(&kind, data, sizeof(kind));
            // Limited from above only, to what the camera model allows: with a maximum of 4, a
            // request for 9 becomes 4.
            windowTemplate.kind = std::min(kind, GetCameraModel(cameraModel).maxWindowKind);
            break;
        }
        case kIdWindowSpacing:
            // Changes the template only. The zoom sees it when the window is next pushed, which
            // happens with a new zoom request or a new format. The same holds for the other window
            // values here.
            std::memcpy(&windowTemplate.spacing, data, sizeof(int32_t));
            break;
        case kIdWindowReserved1:
            std::memcpy(&windowTemplate.reserved1, data, sizeof(int32_t));
            break;
        case kIdWindowReserved2:
            std::memcpy(&windowTemplate.reserved2, data, sizeof(int32_t));
            break;
        case kIdPreScaleAllowed:
            // Read by the next mode selection or output mode build; the current mode does not
            // change here.
            preScaleAllowed = *static_cast<const uint8_t*>(data) != 0;
            break;
        case kIdPlaneFilterSwitchTuning:
            // Without a filter the record stays untouched, so the strength and on state set by the
            // regular properties remain readable.
            if (planeFilter != nullptr) {
                std::memcpy(&planeFilterSwitch, data, sizeof(planeFilterSwitch));
                planeFilter->SetProperty(kIdPlaneFilterSwitch, &planeFilterSwitch);
            }
            break;
        case kIdPlaneFilterTuningRecord:
            if (planeFilter != nullptr) {
                std::memcpy(&planeFilterTuning, data, sizeof(planeFilterTuning));
                // Live marking in room security needs its own view, so the caller's view mode is
                // overridden before the record is passed on.
                if (roomSecurity.enabled != 0 && roomSecurity.liveMarking != 0) {
                    planeFilterTuning.viewMode = 2;
                }
                planeFilter->SetProperty(kIdPlaneFilterTuning, &planeFilterTuning);
            }
            break;
        default:
            break;
    }
    // Reached by tuning ids that were applied as well, so this answer does not mean the value was
    // ignored. The display mode is different when a face tracker exists: it returns the tracker's
    // result.
    return kResultNotHandled;
}

ComponentResult CWebcamModule::GetProperty(uint32_t id, void* data) {
    const ComponentResult base = CVideoComponent::GetProperty(id, data);
    if (base != kResultDone) {
        return base;
    }
    // Copies the whole record, so the caller's buffer must be as large as the record that belongs
    // to the id.
    const auto answer = [data](const auto& record) -> ComponentResult {
        std::memcpy(data, &record, sizeof(record));
        return kResultDone;
    };
    switch (id) {
        case kIdOutputModes:
            return answer(outputModes);
        case kIdCaptureMode:
            return answer(captureMode);
        case kIdRequestedMode:
            return answer(requestedMode);
        case kIdFrameInfo:
            return answer(frameInfo);
        case kIdPlaneFilterStrength:
            return answer(planeFilterSwitch.strength);
        case kIdZoom:
            // Returns a waiting request if there is one, so a caller reads back what it has just
            // set even before the next frame.
            return answer(NewestZoom());
        case kIdEnhancement:
            return answer(enhancement);
        case kIdRoomSecurity:
            return answer(roomSecurity);
        case kIdLogo:
            return answer(logo);
        case kIdBackground:
            return answer(background);
        case kIdStyles:
            return answer(styles);
        case kIdAttributes:
            return answer(attributes);
        default:
            return kResultNotHandled;
    }
}

ComponentResult CWebcamModule::GetCapabilities(uint32_t id, void* data) {
    if (data == nullptr) {
        return kResultBadArgument;
    }
    if (id != kIdCapabilities) {
        return kResultNotHandled;
    }
    // These are the bytes left after construction, so a feature whose factory failed is reported
    // as not available.
    std::memcpy(data, &features, sizeof(features));
    return kResultDone;
}

ComponentResult CWebcamModule::GetDefaults(uint32_t id, void* data) {
    if (data == nullptr) {
        return kResultBadArgument;
    }
    const auto answer = [data](const auto& record) -> ComponentResult {
        std::memcpy(data, &record, sizeof(record));
        return kResultDone;
    };
    switch (id) {
        case kIdZoomDefaults:
            return answer(zoomDefaults);
        case kIdEnhancementDefaults:
            return answer(enhancementDefaults);
        case kIdRoomSecurityDefaults:
            return answer(roomSecurityDefaults);
        case kIdLogoDefaults:
            return answer(logoDefaults);
        case kIdBackgroundDefaults:
            return answer(backgroundDefaults);
        case kIdStyleDefaults:
            // Style and attribute defaults carry the effect counts taken over at construction.
            return answer(styleDefaults);
        case kIdAttributeDefaults:
            return answer(attributeDefaults);
        default:
            return kResultNotHandled;
    }
}

ComponentResult CWebcamModule::GetData(uint32_t id, void* data, int32_t size) {
    if (data == nullptr) {
        return kResultBadArgument;
    }
    // Separates two cases with nothing to give: if the feature is off the answer is done and the
    // buffer stays unwritten; if the feature is on but has no child, the answer is that nothing
    // was done. A caller must not read the buffer on the strength of a done result alone.
    const auto route = [&](int32_t featureByte, CVideoComponent* child,
                           bool snapshotFirst) -> ComponentResult {
        if (features.features[featureByte] == 0) {
            return kResultDone;  // nothing written
        }
        if (child == nullptr) {
            return kResultNothingDone;
        }
        // The preview children work on the module's snapshot, so its address is supplied right
        // before each read. The picture in it can be several frames old.
        if (snapshotFirst) {
            child->SetProperty(kIdSnapshotPicture, &snapshot);
        }
        return child->GetData(id, data, size);
    };
    switch (id) {
        case kIdRoomSecurityData:
        case kIdRoomSecurityRecord:
            return route(kSecurityFeature, objectTracker, false);
        case kIdLogoData:
        case kIdLogoPreview:
            return route(kLogoFeature, addLogo, false);
        case kIdBackgroundData:
        case kIdBackgroundPreview:
            return route(kBackgroundFeature, backgroundReplace, false);
        case kIdStylePreview:
            return route(kStyleFeature, effectStyleHost, true);
        case kIdAttributePreview:
            return route(kAttributeFeature, attributeOverlay, true);
        case kIdEnhancerOutputs:
            // Depends on the enhancer's switch rather than on a feature byte, so it cannot go
            // through route.
            return enhancerOn && temporalEnhancer != nullptr ? temporalEnhancer->GetData(id, data, size)
                                                             : kResultNothingDone;
        default:
            return kResultNotHandled;
    }
}

}  // namespace driver::core
