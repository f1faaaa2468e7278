// CSLWTLVideoClip and its edition classes: setters, deep copies, caption lines, destruction.
#include "slideshow/model/video_clip.h"

#include <new>

#include "slideshow/model/text_field.h"

namespace SLIDESHOW {

namespace {

// Implements video clips that own up to four effect clips, and edition clips that add caption
// lines and font settings. Copies are deep: copyFrom duplicates the effects and copyCaptionFrom
// the lines, so two clips never share them. Assignment frees what the target owns before copying.
// CopyClipAs and NewClip pick the class to create and return null when memory runs out.
CSLWTLEffectClip* copyEffect(CSLWTLEffectClip* source) {
    return new (std::nothrow) CSLWTLEffectClip(*source);
}

}  // namespace

CSLWTLVideoClip::CSLWTLVideoClip() = default;

CSLWTLVideoClip::CSLWTLVideoClip(const CSLWTLVideoClip& other) {
    copyFrom(other);
}

CSLWTLVideoClip& CSLWTLVideoClip::operator=(const CSLWTLVideoClip& other) {
    if (this == &other) return *this;
    // Has to come before copyFrom, which overwrites the effect pointers without freeing them.
    destroyEffects();
    copyFrom(other);
    return *this;
}

CSLWTLVideoClip::~CSLWTLVideoClip() {
    destroyEffects();
}

void CSLWTLVideoClip::destroyEffects() {
    delete pFilter_;
    delete pTransition_;
    delete pTitle_;
    delete pPanCrop_;
    // copyFrom skips effects the source lacks, so a pointer not cleared here would dangle after an
    // assignment and be deleted twice.
    pFilter_ = pTransition_ = pTitle_ = pPanCrop_ = nullptr;
}

void CSLWTLVideoClip::copyFrom(const CSLWTLVideoClip& other) {
    bIsBlankFrame_ = other.bIsBlankFrame_;
    clBlankFrame_ = other.clBlankFrame_;
    rtCrop_ = other.rtCrop_;
    wBright_ = other.wBright_;
    wContrast_ = other.wContrast_;
    wColorTone_ = other.wColorTone_;
    dwStartTime_ = other.dwStartTime_;
    dwEndTime_ = other.dwEndTime_;
    dwStartPos_ = other.dwStartPos_;
    dwEndPos_ = other.dwEndPos_;
    wSpeed_ = other.wSpeed_;
    wVolume_ = other.wVolume_;
    lAngle_ = other.lAngle_;
    detail::copyText(szVideoFile_, kPathLength, other.szVideoFile_);
    // In this order; the copy stops at the first effect clip that cannot be allocated.
    CSLWTLEffectClip** mine[] = {&pFilter_, &pTransition_, &pTitle_, &pPanCrop_};
    CSLWTLEffectClip* const theirs[] = {other.pFilter_, other.pTransition_, other.pTitle_, other.pPanCrop_};
    for (int i = 0; i < 4; ++i) {
        // An absent effect leaves the target's pointer alone, so copyFrom expects all four to be
        // null on entry. If the title cannot be allocated, filter and transition are already
        // copied, while title and pan/crop stay null.
        if (!theirs[i]) continue;
        *mine[i] = copyEffect(theirs[i]);
        if (!*mine[i]) break;
    }
}

void CSLWTLVideoClip::PutszVideoFile(const char16_t* text) {
    detail::copyText(szVideoFile_, kPathLength, text);
}

// The customer edition.

CSLWTLVideoClipOne4Quorin::CSLWTLVideoClipOne4Quorin() {
    detail::copyText(logFont_.lfFaceName, kFaceNameLength, u"System");
    detail::copyText(szStyle_, kPathLength, u"N");
}

CSLWTLVideoClipOne4Quorin::CSLWTLVideoClipOne4Quorin(const CSLWTLVideoClipOne4Quorin& other)
    : CSLWTLVideoClip(other) {
    copyCaptionFrom(other);
}

// Chosen whenever the source is known only as a base clip, as in CopyClipAs. The cast finds out
// whether it carries a caption after all; the photo-album class derives from this one and passes
// too. A plain clip gets the defaults of a new edition clip.
CSLWTLVideoClipOne4Quorin::CSLWTLVideoClipOne4Quorin(const CSLWTLVideoClip& other) : CSLWTLVideoClip(other) {
    if (const auto* edition = dynamic_cast<const CSLWTLVideoClipOne4Quorin*>(&other)) {
        copyCaptionFrom(*edition);
    } else {
        detail::copyText(logFont_.lfFaceName, kFaceNameLength, u"System");
        detail::copyText(szStyle_, kPathLength, u"N");
    }
}

CSLWTLVideoClipOne4Quorin& CSLWTLVideoClipOne4Quorin::operator=(const CSLWTLVideoClipOne4Quorin& other) {
    if (this == &other) return *this;
    CSLWTLVideoClip::operator=(other);
    // copyCaptionFrom appends, so without this a clip with 2 lines assigned from one with 3 would
    // end up with 5.
    freeLines();
    copyCaptionFrom(other);
    return *this;
}

CSLWTLVideoClipOne4Quorin::~CSLWTLVideoClipOne4Quorin() {
    freeLines();
}

void CSLWTLVideoClipOne4Quorin::freeLines() {
    // Lines come from duplicateText, which allocates with new[], so each needs the array form of
    // delete.
    lines_.clear([](char16_t* line) { delete[] line; });
}

void CSLWTLVideoClipOne4Quorin::copyCaptionFrom(const CSLWTLVideoClipOne4Quorin& other) {
    // AddTextLine makes a separate copy of each line; one that cannot be allocated is left out.
    for (uint32_t i = 0; i < other.lines_.size(); ++i) AddTextLine(other.lines_.at(i));
    logFont_ = other.logFont_;
    fontColor_ = other.fontColor_;
    dwAlignType_ = other.dwAlignType_;
    ptStart_ = other.ptStart_;
    nPosition_ = other.nPosition_;
    bFitToTV_ = other.bFitToTV_;
    originalSize_ = other.originalSize_;
    detail::copyText(szStyle_, kPathLength, other.szStyle_);
}

const char16_t* CSLWTLVideoClipOne4Quorin::GetLines(int index) {
    return lines_.at(index);
}

void CSLWTLVideoClipOne4Quorin::PutszStyle(const char16_t* text) {
    detail::copyText(szStyle_, kPathLength, text);
}

// Stores a copy, so the caller keeps its own text. Null and empty text are refused, and so is a
// line for which memory runs out; the list is then unchanged.
bool CSLWTLVideoClipOne4Quorin::AddTextLine(const char16_t* text) {
    if (!text || !*text) return false;
    char16_t* copy = detail::duplicateText(text);
    if (!copy) return false;
    if (lines_.append(copy)) return true;
    delete[] copy;
    return false;
}

DWORD CSLWTLVideoClipOne4Quorin::GetLineCount() const {
    return lines_.size();
}

// The photo-album edition.

CSLWTLVideoClipOne4LumPV::CSLWTLVideoClipOne4LumPV() = default;
CSLWTLVideoClipOne4LumPV::CSLWTLVideoClipOne4LumPV(const CSLWTLVideoClipOne4LumPV& other) = default;
CSLWTLVideoClipOne4LumPV::CSLWTLVideoClipOne4LumPV(const CSLWTLVideoClip& other)
    : CSLWTLVideoClipOne4Quorin(other) {}
CSLWTLVideoClipOne4LumPV& CSLWTLVideoClipOne4LumPV::operator=(const CSLWTLVideoClipOne4LumPV& other) =
    default;
CSLWTLVideoClipOne4LumPV::~CSLWTLVideoClipOne4LumPV() = default;

// The requested class decides, not the class of the source: an edition clip copied as kPlain loses
// its caption, and a plain clip copied as kQuorin gains the default one. The caller owns the
// result.
CSLWTLVideoClip* CopyClipAs(ClipClass cls, const CSLWTLVideoClip& clip) {
    switch (cls) {
        case ClipClass::kQuorin:
            return new (std::nothrow) CSLWTLVideoClipOne4Quorin(clip);
        case ClipClass::kLumPV:
            return new (std::nothrow) CSLWTLVideoClipOne4LumPV(clip);
        case ClipClass::kPlain:
            break;
    }
    return new (std::nothrow) CSLWTLVideoClip(clip);
}

CSLWTLVideoClip* NewClip(ClipClass cls) {
    switch (cls) {
        case ClipClass::kQuorin:
            return new (std::nothrow) CSLWTLVideoClipOne4Quorin;
        case ClipClass::kLumPV:
            return new (std::nothrow) CSLWTLVideoClipOne4LumPV;
        case ClipClass::kPlain:
            break;
    }
    return new (std::nothrow) CSLWTLVideoClip;
}

}  // namespace SLIDESHOW
