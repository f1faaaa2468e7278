// CVersionHelper: caption text of the customer and photo-album editions, drawn with GDI on a surface.
#include "platform/gdi/gdi.h"
#include "platform/user/user.h"
#include "slideshow/effects/surface_helpers.h"
#include "slideshow/model/player/slide_show.h"

namespace g = platform::gdi;

namespace SLIDESHOW {

namespace {

// Writes a clip's caption onto a surface with GDI, in a layout chosen by the timeline's version.
// DrawCaptionText picks the edition: one draws a single line along the bottom edge, the other
// stacks its lines upwards inside a margin. Both take font and colour from the track and text from
// the clip, and draw through a CaptionDc, whose lifetime bounds the use of the surface's device
// context. When saving, the play size is the drawing area, otherwise the window's rectangle.
constexpr UINT kMeasure = g::DT_CALCRECT | g::DT_SINGLELINE;                // 0x420
// DT_VCENTER works only together with DT_SINGLELINE, so the two have to stay together.
constexpr UINT kCentred = g::DT_CENTER | g::DT_VCENTER | g::DT_SINGLELINE;  // 0x25

// The device context of a surface with the track's font and colour selected; restored by the destructor.
class CaptionDc {
  public:
    CaptionDc(IDirectDrawSurface* surface, const LOGFONTW& font, COLORREF colour) : surface_(surface) {
        if (!slidora::GetSurfaceDC(surface_, &dc_)) {
            // A null context is how failure is reported: callers must test dc() before measuring
            // or drawing.
            dc_ = nullptr;
            return;
        }
        font_ = g::CreateFontIndirectW(&font);
        previous_ = g::SelectObject(dc_, font_);
        g::SetTextColor(dc_, colour);
        g::SetBkMode(dc_, g::TRANSPARENT);
    }
    ~CaptionDc() {
        if (dc_ == nullptr) return;
        // The old font goes back in first, because a font must not be deleted while it is selected
        // into a context.
        g::SelectObject(dc_, previous_);
        slidora::ReleaseSurfaceDC(surface_, &dc_);
        g::DeleteObject(font_);
    }
    // A copy would release the same context and delete the same font twice.
    CaptionDc(const CaptionDc&) = delete;
    CaptionDc& operator=(const CaptionDc&) = delete;
    HDC dc() const { return dc_; }
    // Measures just the first character of the sample and adds 4 pixels of spacing: a height of 16
    // gives lines of 20. The sample must hold at least one character.
    int lineHeight(const char16_t* sample) {
        RECT r{0, 0, 0, 0};
        g::DrawTextW(dc_, sample, 1, &r, kMeasure);
        return r.bottom - r.top + 4;
    }

  private:
    IDirectDrawSurface* surface_;
    HDC dc_ = nullptr;
    HFONT font_ = nullptr;
    HGDIOBJ previous_ = nullptr;
};

}  // namespace

void CVersionHelper::DrawCaptionText(int clip, IDirectDrawSurface** surface, bool saving) {
    if (clip < 0 || surface == nullptr || *surface == nullptr || pOwner->pTimeLine == nullptr) return;
    switch (pOwner->pTimeLine->GetVersion()) {
        case SLWVERSION_V1_QUORIN:
            DrawQuorinCaption(clip, *surface, saving);
            break;
        case SLWVERSION_V1_LUMPV:
            DrawLumPVCaption(clip, surface, saving);
            break;
        default:
            break;
    }
}

namespace {

struct Caption {
    CSLWTLVideoTrackOne4Quorin* track;
    CSLWTLVideoClipOne4Quorin* clip;
};

// The edition classes of the track and clip, or nulls when the clip has no text.
Caption captionOf(CSLWTLVideoTrack* track, CSLWTLVideoClip* clip) {
    // Casting a null or a class of another edition gives null, so both cases end as no caption.
    auto* t = dynamic_cast<CSLWTLVideoTrackOne4Quorin*>(track);
    auto* c = dynamic_cast<CSLWTLVideoClipOne4Quorin*>(clip);
    if (t == nullptr || c == nullptr || c->GetLineCount() == 0) return {nullptr, nullptr};
    return {t, c};
}

}  // namespace

void CVersionHelper::DrawQuorinCaption(int clip, IDirectDrawSurface* surface, bool saving) {
    const Caption caption = captionOf(pOwner->VideoTrack0(), pOwner->Clip(clip));
    if (caption.clip == nullptr) return;
    CaptionDc dc(surface, caption.track->GetLogFont(), caption.track->GetFontColor());
    if (dc.dc() == nullptr) return;
    const int line = dc.lineHeight(u"A");
    RECT area{0, 0, pOwner->nPlayWidth, pOwner->nPlayHeight};
    if (!saving) platform::user::GetWindowRect(pOwner->hWnd, &area);
    const int w = area.right - area.left;
    const int h = area.bottom - area.top;
    // A strip one line high at the bottom: for an 800x600 area and a line of 20 it runs from y =
    // 580 to 600.
    RECT band{area.left, area.top + h - line, area.left + w, area.top + h};
    g::DrawTextW(dc.dc(), caption.clip->GetLines(0), -1, &band, kCentred);
}

void CVersionHelper::DrawLumPVCaption(int clip, IDirectDrawSurface** surface, bool saving) {
    const Caption caption = captionOf(pOwner->VideoTrack0(), pOwner->Clip(clip));
    if (caption.clip == nullptr) return;
    LOGFONTW font = caption.track->GetLogFont();
    if (saving) {
        font.lfHeight = static_cast<LONG>(font.lfHeight / 3.2);
        font.lfWidth = static_cast<LONG>(font.lfWidth / 3.2);
        // Negative heights grow with size, so this sets a smallest font: -32 becomes -10 and is
        // set to -11, while -48 becomes -15 and stays. A zero or positive height also ends as -11.
        if (font.lfHeight > -11) font.lfHeight = -11;
    }
    CaptionDc dc(*surface, font, caption.track->GetFontColor());
    if (dc.dc() == nullptr) return;
    const char16_t* first = caption.clip->GetLines(0);
    // An empty first line gives nothing to measure, so a space stands in for it.
    const int line = dc.lineHeight(first != nullptr && first[0] != 0 ? first : u" ");
    RECT area{0, 0, pOwner->nPlayWidth, pOwner->nPlayHeight};
    if (!saving) platform::user::GetWindowRect(pOwner->hWnd, &area);
    const double w = area.right - area.left;
    const double h = area.bottom - area.top;
    // Leaves a tenth free on each side: 800x600 gives 80 to 720 across and 60 to 540 down.
    const RECT inner{static_cast<LONG>(area.left + 0.1 * w), static_cast<LONG>(area.top + 0.1 * h),
                     static_cast<LONG>(area.right - 0.1 * w), static_cast<LONG>(area.bottom - 0.1 * h)};
    const LONG innerW = inner.right - inner.left;
    LONG bottom = inner.bottom - inner.top;
    // Goes from the last line upwards so that the block rests on the lower margin. Lines that are
    // empty or begin with a space are skipped without using up a row, so the others close up.
    for (int i = static_cast<int>(caption.clip->GetLineCount()) - 1; i >= 0; --i) {
        const char16_t* text = caption.clip->GetLines(i);
        if (text == nullptr || text[0] == 0 || text[0] == u' ') continue;
        RECT r{inner.left, inner.top + bottom - line, inner.left + innerW, inner.top + bottom};
        g::DrawTextW(dc.dc(), text, -1, &r, kCentred);
        bottom -= line;
    }
}

}  // namespace SLIDESHOW
