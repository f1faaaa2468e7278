// CSlideShow: the frame size effects render at, and a pan/crop's first and last frames.
#include "slideshow/effects/effect_instance.h"
#include "slideshow/effects/surface_helpers.h"
#include "slideshow/model/effect_clip.h"
#include "slideshow/model/player/slide_show.h"

namespace SLIDESHOW {

// The movie size counts only when both its sides are positive; otherwise an export too uses the
// play size.
SIZE CSlideShow::FrameTarget(bool saving) const {
    if (saving && szMovie.cx > 0 && szMovie.cy > 0) return szMovie;
    return SIZE{nPlayWidth, nPlayHeight};
}

// Renders the pan/crop at time 0 and at its full duration. The early returns leave first and last
// untouched; after a render both are replaced, and the caller owns the new frames.
bool CSlideShow::PreProcessPanCrop(int clip, IDirectDrawSurface* source, IDirectDrawSurface*& first,
                                   IDirectDrawSurface*& last, bool saving) {
    CSLWTLVideoClip* model = Clip(clip);
    if (model == nullptr || clip >= nClipCount || pClips == nullptr) return false;
    // The record's copy comes first: its windows were scaled to the prepared picture, while the
    // model's refer to the picture in the file.
    CSLWTLEffectClip* panCrop =
        pClips[clip].pPanCrop != nullptr ? pClips[clip].pPanCrop : model->GetpPanCrop();
    if (panCrop == nullptr) return false;
    const SIZE target = FrameTarget(saving);
    slidora::tag_EffectRunDesc desc{};
    desc.rcTarget = RECT{0, 0, target.cx, target.cy};
    desc.effect = panCrop->GetEffectDesc();
    desc.crFill = model->GetclBlankFrame();
    desc.dwTotal = panCrop->GetdwEndTime() - panCrop->GetdwStartTime();
    IDirectDrawSurface* begin = nullptr;
    IDirectDrawSurface* end = nullptr;
    bool ok = false;
    {
        slidora::EffectInstance instance(desc);
        ok =
            instance.Apply(source, nullptr, &begin, 0) && instance.Apply(source, nullptr, &end, desc.dwTotal);
    }
    // Frames of an earlier preparation go first; a failed render leaves none.
    if (first != nullptr) first->Release();
    if (last != nullptr) last->Release();
    first = last = nullptr;
    // The second render is skipped when the first fails, so one frame may exist without the other
    // and has to be released here.
    if (!ok) {
        if (begin != nullptr) begin->Release();
        if (end != nullptr) end->Release();
        return false;
    }
    first = begin;
    last = end;
    return true;
}

}  // namespace SLIDESHOW
