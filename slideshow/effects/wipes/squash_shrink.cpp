// Squash, expand, squeeze, shrink and stretch-in.
#include "slideshow/effects/wipes/squash_shrink.h"

#include <algorithm>

#include "slideshow/effects/wipes/wipe_steps.h"

namespace slidora {

// Draws five transitions that resize one picture over or beside the other, and limits target
// rectangles to the output for two of them. Squash, expand and squeeze stretch a picture into a
// centred band and fill both sides with the other one in place. Shrink and stretch-in compute
// targets larger than the output and pass them through ClampRectToBounds, which cuts the target
// alone, so the chosen source part is stretched over what remains. Each Render starts with
// BeginWipeStep and stops if that fails.
void ClampRectToBounds(RECT* rect, LONG minLeft, LONG minTop, LONG maxRight, LONG maxBottom) {
    if (!rect) return;
    // Each edge is limited on its own, so a rectangle wholly outside comes out reversed: left 900
    // and right 950 against a maxRight of 800 give 900 and 800.
    rect->left = std::max(rect->left, minLeft);
    rect->top = std::max(rect->top, minTop);
    rect->right = std::min(rect->right, maxRight);
    rect->bottom = std::min(rect->bottom, maxBottom);
}

bool CTransitionSquash::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                               IDirectDrawSurface** output, DWORD elapsed) {
    WipeStep s;
    if (!BeginWipeStep(desc, first, second, output, elapsed, &s)) return false;
    const LONG W = s.w, H = s.h;
    if (s.mode == emHorizIn) {
        // r is the width left to first. Both halvings round alike, so the band is exactly r wide:
        // W = 801 and r = 200 give 300 and 500.
        const LONG r = s.Q(W), left = (W - r) / 2, right = (W + r) / 2;
        s.Put(first, {0, 0, W, H}, {left, 0, right, H});
        s.Put(second, {0, 0, left, H});
        s.Put(second, {right, 0, W, H});
    } else {
        const LONG r = s.Q(H), top = (H - r) / 2, bottom = (H + r) / 2;
        s.Put(first, {0, 0, W, H}, {0, top, W, bottom});
        s.Put(second, {0, 0, W, top});
        s.Put(second, {0, bottom, W, H});
    }
    return true;
}

// The squash with the roles exchanged: second is stretched into the centred band and first stays
// in place outside it. Any mode but emHorizOut works on the height.
bool CTransitionExpand::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                               IDirectDrawSurface** output, DWORD elapsed) {
    WipeStep s;
    if (!BeginWipeStep(desc, first, second, output, elapsed, &s)) return false;
    const LONG W = s.w, H = s.h;
    if (s.mode == emHorizOut) {
        const LONG e = s.P(W), left = (W - e) / 2, right = (W + e) / 2;
        s.Put(second, {0, 0, W, H}, {left, 0, right, H});
        s.Put(first, {0, 0, left, H});
        s.Put(first, {right, 0, W, H});
    } else {
        const LONG e = s.P(H), top = (H - e) / 2, bottom = (H + e) / 2;
        s.Put(second, {0, 0, W, H}, {0, top, W, bottom});
        s.Put(first, {0, 0, W, top});
        s.Put(first, {0, bottom, W, H});
    }
    return true;
}

bool CTransitionSqueeze::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                                IDirectDrawSurface** output, DWORD elapsed) {
    WipeStep s;
    if (!BeginWipeStep(desc, first, second, output, elapsed, &s)) return false;
    const LONG W = s.w, H = s.h;
    const bool grow = s.mode == emHorizOut || s.mode == emVertOut;
    IDirectDrawSurface* squeezed = grow ? second : first;
    IDirectDrawSurface* still = grow ? first : second;
    const LONG sw = grow ? s.P(W) : s.Q(W), sh = grow ? s.P(H) : s.Q(H);
    if (s.mode == emVertIn || s.mode == emVertOut) {
        // The narrower the band, the more rows are cut from the top and bottom of the source: W =
        // 800, sw = 400 and H = 600 give a crop of 100, so rows 100-500 are stretched to full
        // height. The cap at (H - 1) / 2 leaves at least one row to stretch.
        const LONG crop = std::min(W / 4 - sw / 4, (H - 1) / 2);
        const LONG left = (W - sw) / 2, right = (W + sw) / 2;
        s.Put(squeezed, {0, crop, W, H - crop}, {left, 0, right, H});
        s.Put(still, {0, 0, left, H});
        s.Put(still, {right, 0, W, H});
    } else {
        const LONG crop = std::min(H / 4 - sh / 4, (W - 1) / 2);
        const LONG top = (H - sh) / 2, bottom = (H + sh) / 2;
        s.Put(squeezed, {crop, 0, W - crop, H}, {0, top, W, bottom});
        s.Put(still, {0, 0, W, top});
        s.Put(still, {0, bottom, W, H});
    }
    return true;
}

bool CTransitionShrink::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first, IDirectDrawSurface* second,
                               IDirectDrawSurface** output, DWORD elapsed) {
    WipeStep s;
    if (!BeginWipeStep(desc, first, second, output, elapsed, &s)) return false;
    const LONG W = s.w, H = s.h;
    // The height is derived from ew, so the source window keeps the picture's proportions: ew =
    // 200 at 800 x 600 goes with eh = 150.
    const LONG ew = s.P(W), eh = WipeStep::Scale(static_cast<DWORD>(ew), H, static_cast<DWORD>(W));
    RECT d{0, 0, W, H}, from{0, 0, W, H};
    switch (s.mode) {
        case emLeftTop:
            d = {ew - W, eh - H, W, H}, from = {W - ew, H - eh, W, H};
            break;
        case emRightTop:
            d = {0, eh - H, 2 * W - ew, H}, from = {0, H - eh, ew, H};
            break;
        case emLeftBottom:
            d = {ew - W, 0, W, 2 * H - eh}, from = {W - ew, 0, W, eh};
            break;
        case emRightBottom:
            d = {0, 0, 2 * W - ew, 2 * H - eh}, from = {0, 0, ew, eh};
            break;
        case emContract:
            d = {ew - W, eh - H, 2 * W - ew, 2 * H - eh};
            from = {(W - ew) / 2, (H - eh) / 2, (W + ew) / 2, (H + eh) / 2};
            break;
        default:
            break;
    }
    // An empty window has nothing to stretch, so first is shown until both sides reach at least
    // one pixel.
    if (from.left >= from.right || from.top >= from.bottom) {
        s.Whole(first);
        return true;
    }
    // With ew and eh within the picture, each mode's target contains the whole frame, so clamping
    // turns it into the full output. For emContract with W = 800 and ew = 200, -600..1400 becomes
    // 0..800, filled from columns 300-500.
    ClampRectToBounds(&d, 0, 0, W, H);
    s.Put(second, from, d);
    return true;
}

bool CTransitionStretchIn::Render(tag_EffectRunDesc desc, IDirectDrawSurface* first,
                                  IDirectDrawSurface* second, IDirectDrawSurface** output, DWORD elapsed) {
    WipeStep s;
    if (!BeginWipeStep(desc, first, second, output, elapsed, &s)) return false;
    const LONG W = s.w, H = s.h;
    const LONG ew = s.P(W), eh = WipeStep::Scale(static_cast<DWORD>(ew), H, static_cast<DWORD>(W));
    const LONG sW = std::max<LONG>(W / 20, 1), sH = std::max<LONG>(H / 20, 1);
    // Takes the target first and the source second, the reverse of Put. The target is passed by
    // value, so clamping it doesn't affect the caller.
    auto copy = [&](RECT d, RECT from) {
        ClampRectToBounds(&d, 0, 0, W, H);
        s.Put(second, from, d);
    };
    const bool listed =
        s.mode == emHorizIn || s.mode == emVertIn || (s.mode >= emToLeft && s.mode <= emToBottom);
    if (!listed) return true;
    // In the two zoom modes the source is a centred band of ew columns or eh rows, which is empty
    // at zero; first is shown instead.
    const bool emptyZoom = (s.mode == emHorizIn && ew == 0) || (s.mode == emVertIn && eh == 0);
    if (s.elapsed == 0 || emptyZoom) {
        s.Whole(first);
        return true;
    }
    switch (s.mode) {
        case emHorizIn:
            copy({ew - W, 0, 2 * W - ew, H}, {(W - ew) / 2, 0, (W + ew) / 2, H});
            break;
        case emVertIn:
            copy({0, eh - H, W, 2 * H - eh}, {0, (H - eh) / 2, W, (H + eh) / 2});
            break;
        case emToLeft:
            copy({0, 0, ew, H}, {0, 0, ew, H});
            // The next sW columns are smeared over the part not yet reached: with W = 800 and ew =
            // 200, columns 200-240 fill 200-800. The min keeps the source inside the picture near
            // the end, as the max does for the opposite directions.
            copy({ew, 0, W, H}, {ew, 0, std::min(ew + sW, W), H});
            break;
        case emToRight:
            copy({W - ew, 0, W, H}, {W - ew, 0, W, H});
            copy({0, 0, W - ew, H}, {std::max<LONG>(W - ew - sW, 0), 0, W - ew, H});
            break;
        case emToTop:
            copy({0, 0, W, eh}, {0, 0, W, eh});
            copy({0, eh, W, H}, {0, eh, W, std::min(eh + sH, H)});
            break;
        default:
            copy({0, H - eh, W, H}, {0, H - eh, W, H});
            copy({0, 0, W, H - eh}, {0, std::max<LONG>(H - eh - sH, 0), W, H - eh});
            break;
    }
    return true;
}

}  // namespace slidora
