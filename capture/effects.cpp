// Effect items: requests start from the driver's own answer so words the element leaves alone are
// written back as the driver gave them.
#include "capture/effects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "capture/camera_family.h"
#include "capture/capture_library.h"

namespace capture {

namespace {

// Reads and changes camera effects by exchanging fixed-size records with the driver through the
// capture library. Setters fetch the current record, change only their own words and send the
// whole record back, so zoom, pan and tracking mode can share one item without overwriting each
// other. readCapabilities has to run first: it picks the property set that effectSet returns and
// fills the capability flags that gate most other calls. Zoom and pan limits are cached in the
// session, and the pan limits depend on the cached zoom value.
constexpr float kSame = 0.00001f;

// The pan half-width for a zoom factor, limited by the driver's largest offset; false without a range.
bool panRangeFor(CaptureSession& s, float zoom) {
    EffectRequest r;
    if (zoom <= 0 || !getEffect(effectSet(s), kItemZoomRange, r)) return false;
    // At zoom z the half-width is 50 * (1 - 1/z): 0 at zoom 1, 25 at zoom 2 and 37.5 at zoom 4,
    // unless the driver's value in word 4 is smaller.
    float c = std::min((1.0f - 1.0f / zoom) * 50.0f, r.real(4));
    s.panMinX = s.panMinY = -c;
    s.panMaxX = s.panMaxY = c;
    return true;
}

}  // namespace

uint32_t EffectRequest::word(int i) const {
    uint32_t v;
    std::memcpy(&v, bytes + kHeader + 4 * i, 4);
    return v;
}
float EffectRequest::real(int i) const {
    float v;
    std::memcpy(&v, bytes + kHeader + 4 * i, 4);
    return v;
}
void EffectRequest::setWord(int i, uint32_t v) {
    std::memcpy(bytes + kHeader + 4 * i, &v, 4);
}
void EffectRequest::setReal(int i, float v) {
    std::memcpy(bytes + kHeader + 4 * i, &v, 4);
}

// The same buffer serves as request and answer, so whatever r held before is lost. False covers
// both a failed call and a successful one that returned no bytes; `empty` is what lets a caller
// tell them apart.
bool getEffect(const GUID& set, uint32_t item, EffectRequest& r, bool* empty) {
    std::memset(r.bytes, 0, sizeof r.bytes);
    std::memcpy(r.bytes, &set, sizeof set);
    std::memcpy(r.bytes + 16, &item, 4);
    const uint32_t get = 1;
    std::memcpy(r.bytes + 20, &get, 4);
    ULONG returned = 0;
    HRESULT hr = captureLibrary().getProperty(&set, item, r.bytes, EffectRequest::kSize, r.bytes,
                                              EffectRequest::kSize, &returned);
    if (empty) *empty = hr >= 0 && returned == 0;
    return hr >= 0 && returned != 0;
}

bool setEffect(const GUID& set, uint32_t item, EffectRequest& r) {
    std::memcpy(r.bytes, &set, sizeof set);
    std::memcpy(r.bytes + 16, &item, 4);
    const uint32_t put = 2;
    // After getEffect the flags may still say get, so the header is written again here. The value
    // words are left as the caller prepared them.
    std::memcpy(r.bytes + 20, &put, 4);
    return captureLibrary().setProperty(&set, item, r.bytes, EffectRequest::kSize, r.bytes,
                                        EffectRequest::kSize) >= 0;
}

const GUID& effectSet(const CaptureSession& s) {
    return s.useSecondSet ? PROPSETID_CAMEFFECTS2 : PROPSETID_CAMEFFECTS;
}

bool IsAudioFilterModelPath(const CaptureSession& s) {
    if (s.videoCount <= 0 || s.currentVideo < 0 || s.currentVideo >= s.videoCount) return false;
    std::u16string_view path(s.video[s.currentVideo].devicePath);
    if (!containsText(path, kCameraVendorIdText)) return false;
    for (const char16_t* product : kAudioModelProductIdTexts)
        if (containsText(path, product)) return true;
    return false;
}

void readCapabilities(CaptureSession& s) {
    s.canZoom = s.canTrackFace = s.canRoomSecurity = s.canLogo = 0;
    // The set has to be settled before the first getEffect below, because effectSet reads this
    // flag.
    s.useSecondSet = 0;
    if (s.currentVideo >= 0 && s.currentVideo < s.videoCount) {
        std::u16string_view path(s.video[s.currentVideo].devicePath);
        if (containsText(path, kCameraVendorIdText))
            for (const char16_t* product : kEffectSet2ProductIdTexts)
                if (containsText(path, product)) {
                    s.useSecondSet = 1;
                    break;
                }
    }
    EffectRequest r;
    if (getEffect(effectSet(s), kItemCapabilities, r)) {
        s.canZoom = r.word(0) ? 1 : 0;
        s.canTrackFace = r.word(1) ? 1 : 0;
        s.canRoomSecurity = r.word(3) ? 1 : 0;
        s.canLogo = r.word(4) ? 1 : 0;
        if (s.useSecondSet) {
            s.canEnhance = r.word(2) ? 1 : 0;
            // Copied before the defaults check further down can clear canLogo, so SetEffect on the
            // logo item depends on the capability word alone, while IsLogoOn and SwitchLogo also
            // need readable defaults.
            s.canAddLogo = s.canLogo;
            s.canBackground = r.word(5) ? 1 : 0;
            s.canEffects = r.word(6) ? 1 : 0;
            s.canAttributes = r.word(7) ? 1 : 0;
        }
    }
    if (s.canZoom) {
        float range[2];
        int32_t ok = 0;
        GetZoomRange(s, range, &ok);
        if (ok) s.zoomMin = range[0], s.zoomMax = range[1];
        float zoom;
        // Called for its side effect: it stores the driver's current factor in s.zoomValue, from
        // which GetPanRange works. The local result is not used.
        GetZoom(s, &zoom, &ok);
    }
    if (s.canRoomSecurity) s.sensitivityMin = 0, s.sensitivityScale = 100;
    if (s.canLogo) {
        EffectRequest d;
        s.canLogo = getEffect(effectSet(s), kItemLogoDefaults, d) ? 1 : 0;
        if (s.canLogo) std::memcpy(s.logoDefaults, d.bytes + EffectRequest::kHeader, sizeof s.logoDefaults);
    }
}

void GetZoomRange(CaptureSession& s, float* range, int32_t* ok) {
    range[0] = range[1] = 0;
    *ok = 0;
    EffectRequest r;
    if (!s.canZoom || !getEffect(effectSet(s), kItemZoomRange, r)) return;
    range[0] = r.real(0), range[1] = r.real(1);
    *ok = 1;
}

void GetZoom(CaptureSession& s, float* zoom, int32_t* ok) {
    *zoom = 1.0f;
    *ok = 0;
    EffectRequest r;
    if (!s.canZoom || !getEffect(effectSet(s), kItemZoom, r)) return;
    *zoom = r.real(1);
    s.zoomValue = *zoom;
    *ok = 1;
}

// The value actually applied is written back through `zoom`: with a range of 1 to 4, a request for
// 9 leaves 4 there. On failure s.zoomValue keeps its old value, though *zoom may already be
// clamped.
void SetZoom(CaptureSession& s, float* zoom, int32_t* ok) {
    *ok = 0;
    if (!zoom) return;
    float range[2];
    int32_t read = 0;
    GetZoomRange(s, range, &read);
    if (!read) return;
    // A NaN from the caller takes the smallest factor rather than reaching the driver.
    *zoom = std::isnan(*zoom) ? range[0] : std::clamp(*zoom, range[0], std::max(range[0], range[1]));
    EffectRequest r;
    if (!getEffect(effectSet(s), kItemZoom, r)) return;
    // A difference of up to 0.00001 counts as already set, which spares the driver a write and
    // still reports success.
    if (std::fabs(*zoom - r.real(1)) > kSame) {
        r.setReal(1, *zoom);
        if (!setEffect(effectSet(s), kItemZoom, r)) return;
    }
    s.zoomValue = *zoom;
    *ok = 1;
}

void GetPanRange(CaptureSession& s, float* range, int32_t* ok) {
    std::fill(range, range + 4, 0.0f);
    *ok = 0;
    if (!s.canZoom || !panRangeFor(s, s.zoomValue)) return;
    range[0] = s.panMinX, range[1] = s.panMaxX, range[2] = s.panMinY, range[3] = s.panMaxY;
    *ok = 1;
}

void GetPan(CaptureSession& s, float* pos, int32_t* ok) {
    pos[0] = pos[1] = 0;
    *ok = 0;
    EffectRequest r;
    if (!s.canZoom || !getEffect(effectSet(s), kItemZoom, r)) return;
    pos[0] = r.real(2), pos[1] = r.real(3);
    *ok = 1;
}

// The limits are the ones GetPanRange last stored, and SetZoom does not refresh them, so call
// GetPanRange after a zoom change and before this. With limits of -25 and 25, a request for 30 is
// applied, and handed back, as 25.
void SetPan(CaptureSession& s, float* pos, int32_t* ok) {
    *ok = 0;
    if (!pos) return;
    auto clamp = [](float v, float lo, float hi) {
        return std::isnan(v) ? lo : std::min(std::max(v, lo), hi);
    };
    pos[0] = clamp(pos[0], s.panMinX, s.panMaxX);
    pos[1] = clamp(pos[1], s.panMinY, s.panMaxY);
    EffectRequest r;
    if (!getEffect(effectSet(s), kItemZoom, r)) return;
    if (std::fabs(pos[0] - r.real(2)) > kSame || std::fabs(pos[1] - r.real(3)) > kSame) {
        r.setReal(2, pos[0]);
        r.setReal(3, pos[1]);
        if (!setEffect(effectSet(s), kItemZoom, r)) return;
    }
    *ok = 1;
}

void SetTrackMode(CaptureSession& s, int mode, int32_t* ok) {
    if (ok) *ok = 0;
    // Every mode needs zoom support; mode 1 needs face tracking as well.
    if (!s.canZoom || (mode == 1 && !s.canTrackFace)) return;
    EffectRequest r;
    if (!getEffect(effectSet(s), kItemZoom, r)) return;
    if (r.word(0) != static_cast<uint32_t>(mode)) {
        r.setWord(0, static_cast<uint32_t>(mode));
        if (!setEffect(effectSet(s), kItemZoom, r)) return;
    }
    if (ok) *ok = 1;
}

int TrackingMode(CaptureSession& s) {
    EffectRequest r;
    return getEffect(effectSet(s), kItemZoom, r) ? static_cast<int>(r.word(0)) : -1;
}

int IsDigitalZoomActive(CaptureSession& s) {
    // The wish is tested first, so the driver is not queried when it is unset. An unreadable mode
    // comes back as -1 and counts as inactive.
    return s.wantDigitalZoom && TrackingMode(s) == 2 ? 1 : 0;
}

int IsFaceTrackingActive(CaptureSession& s) {
    return s.wantFaceTracking && TrackingMode(s) == 1 ? 1 : 0;
}

namespace {
int capabilityOf(const CaptureSession& s, uint32_t item) {
    switch (item) {
        case kItemEnhance:
            return s.canEnhance;
        case kItemBackground:
            return s.canBackground;
        case kItemVideoEffects:
            return s.canEffects;
        case kItemAttributes:
            return s.canAttributes;
        case kItemLogo:
            return s.canAddLogo;
        default:
            return 0;
    }
}
}  // namespace

int SetEffect(CaptureSession& s, uint32_t item, int on) {
    if (!capabilityOf(s, item)) return 0;
    EffectRequest r;
    bool empty = false;
    // A successful but empty answer leaves no record to modify, so it is reported as done without
    // a write; a failed read returns 0.
    if (!getEffect(effectSet(s), item, r, &empty)) return empty ? 1 : 0;
    r.setWord(0, on ? 1 : 0);
    return setEffect(effectSet(s), item, r) ? 1 : 0;
}

int GetEffect(CaptureSession& s, uint32_t item) {
    if (!capabilityOf(s, item) || !s.useSecondSet) return 0;
    EffectRequest r;
    if (!getEffect(PROPSETID_CAMEFFECTS2, item, r)) return 0;
    // For the background item any non-zero word means on, whereas the other items count as on only
    // at exactly 1.
    return item == kItemBackground ? (r.word(0) != 0) : (r.word(0) == 1);
}

int IsLogoOn(CaptureSession& s) {
    EffectRequest r;
    return s.canLogo && getEffect(effectSet(s), kItemLogo, r) && r.word(0) == 1 ? 1 : 0;
}

int SwitchLogo(CaptureSession& s, int on) {
    EffectRequest r;
    if (!s.canLogo || !getEffect(effectSet(s), kItemLogo, r)) return 0;
    r.setWord(0, on ? 1 : 0);
    // Switching on also sets word 2 to 100 and clears words 3, 5, 6 and 7; words 1 and 4 go back
    // as read. Switching off changes word 0 alone.
    if (on) {
        r.setWord(2, 100);
        for (int w : {3, 5, 6, 7}) r.setWord(w, 0);
    }
    return setEffect(effectSet(s), kItemLogo, r) ? 1 : 0;
}

}  // namespace capture
