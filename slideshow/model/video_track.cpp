// CSLWTLVideoTrack and its edition classes: lists, deep copies, destruction order.
#include "slideshow/model/video_track.h"

#include <new>

#include "slideshow/model/text_field.h"

namespace SLIDESHOW {

// Keeps the clips and effect clips a track owns, and defines how they are added, copied and
// destroyed. Copying is deep: destroyAll empties the lists and copyFrom fills them, and the
// constructors, assignment and destructor are built on these two. An added object belongs to the
// track only once its list has accepted it, so code that gets false back still has to delete it.
// The edition classes add plain values and leave list handling to the base.
CSLWTLVideoTrack::CSLWTLVideoTrack() = default;

CSLWTLVideoTrack::CSLWTLVideoTrack(const CSLWTLVideoTrack& other) {
    copyFrom(other);
}

CSLWTLVideoTrack& CSLWTLVideoTrack::operator=(const CSLWTLVideoTrack& other) {
    // Without this test destroyAll would destroy the very clips that are to be copied.
    if (this == &other) return *this;
    // Must come before copyFrom, which appends and would otherwise put the copies behind the old
    // entries.
    destroyAll();
    copyFrom(other);
    return *this;
}

CSLWTLVideoTrack::~CSLWTLVideoTrack() {
    destroyAll();
}

// Leaves the root path alone; during assignment copyFrom overwrites it afterwards.
void CSLWTLVideoTrack::destroyAll() {
    clips_.clear();
    filters_.clear();
    transitions_.clear();
    titles_.clear();
    panCrops_.clear();
}

// Expects empty lists. The photo-album class is tested first because it derives from the customer
// edition and would match that test too. The class of the track being filled plays no part: a
// customer edition track built from a photo-album track receives kLumPV clips.
void CSLWTLVideoTrack::copyFrom(const CSLWTLVideoTrack& other) {
    detail::copyText(szRootPath_, kPathLength, other.szRootPath_);
    // The source track's own class chooses the class of the copied clips.
    const ClipClass cls = dynamic_cast<const CSLWTLVideoTrackOne4LumPV*>(&other)    ? ClipClass::kLumPV
                          : dynamic_cast<const CSLWTLVideoTrackOne4Quorin*>(&other) ? ClipClass::kQuorin
                                                                                    : ClipClass::kPlain;
    for (uint32_t i = 0; i < other.clips_.size(); ++i) {
        CSLWTLVideoClip* copy = CopyClipAs(cls, *other.clips_.at(i));
        // A clip that cannot be copied or stored is left out and the loop goes on, so the copy may
        // hold fewer clips than its source.
        if (copy && !clips_.append(copy)) delete copy;
    }
    // Runs in step with `kinds`: entry k of one table names the list for entry k of the other.
    const detail::PointerList<CSLWTLEffectClip>* lists[] = {&other.filters_, &other.transitions_,
                                                            &other.titles_, &other.panCrops_};
    const LUMEFFECT::tag_EFFECTTYPE kinds[] = {LUMEFFECT::kFilter, LUMEFFECT::kTransition, LUMEFFECT::kTitle,
                                               LUMEFFECT::kPanCrop};
    for (int k = 0; k < 4; ++k) {
        for (uint32_t i = 0; i < lists[k]->size(); ++i) {
            // AddEffectClip is virtual. During construction the call reaches this class's version,
            // while in an assignment it reaches an override if there is one.
            auto* copy = new (std::nothrow) CSLWTLEffectClip(*lists[k]->at(i));
            if (copy && !AddEffectClip(kinds[k], copy)) delete copy;
        }
    }
}

CSLWTLEffectClip* CSLWTLVideoTrack::GetTransitions(int index) {
    return transitions_.at(index);
}
CSLWTLEffectClip* CSLWTLVideoTrack::GetFilters(int index) {
    return filters_.at(index);
}
CSLWTLEffectClip* CSLWTLVideoTrack::GetTitles(int index) {
    return titles_.at(index);
}
CSLWTLEffectClip* CSLWTLVideoTrack::GetPanCrops(int index) {
    return panCrops_.at(index);
}
// Hands out the stored pointer, not a copy. It is no longer valid once the clip is deleted, the
// track is assigned to or the track is destroyed.
CSLWTLVideoClip* CSLWTLVideoTrack::GetClips(int index) {
    return clips_.at(index);
}

void CSLWTLVideoTrack::PutszRootPath(const char16_t* text) {
    detail::copyText(szRootPath_, kPathLength, text);
}

bool CSLWTLVideoTrack::AddVideoClip(CSLWTLVideoClip* clip) {
    return clip && clips_.append(clip);
}

bool CSLWTLVideoTrack::DeleteVideoClip(int index) {
    if (index < 0 || static_cast<uint32_t>(index) >= clips_.size()) return false;
    // take hands the clip over from the list, and the delete then ends it.
    delete clips_.take(static_cast<size_t>(index));
    return true;
}

bool CSLWTLVideoTrack::AddEffectClip(LUMEFFECT::tag_EFFECTTYPE kind, CSLWTLEffectClip* clip) {
    if (!clip) return false;
    switch (static_cast<uint32_t>(kind)) {
        case LUMEFFECT::kFilter:
            return filters_.append(clip);
        case LUMEFFECT::kTransition:
            return transitions_.append(clip);
        case LUMEFFECT::kTitle:
            return titles_.append(clip);
        case LUMEFFECT::kPanCrop:
            return panCrops_.append(clip);
        default:
            // copyFrom and Load pass only the known kinds, so neither of them gets here.
            return true;
    }
}

// The customer edition.

CSLWTLVideoTrackOne4Quorin::CSLWTLVideoTrackOne4Quorin() {
    // The other font members stay zero from the member initialiser.
    detail::copyText(logFont_.lfFaceName, kFaceNameLength, u"System");
}

// The thumbnail identifier is not in the list, so its member initialiser sets it to 0. A new field
// has to be added here, in the next constructor and in the assignment.
CSLWTLVideoTrackOne4Quorin::CSLWTLVideoTrackOne4Quorin(const CSLWTLVideoTrackOne4Quorin& other)
    : CSLWTLVideoTrack(other), logFont_(other.logFont_), fontColor_(other.fontColor_) {}

CSLWTLVideoTrackOne4Quorin::CSLWTLVideoTrackOne4Quorin(const CSLWTLVideoTrack& other)
    : CSLWTLVideoTrack(other) {
    if (const auto* edition = dynamic_cast<const CSLWTLVideoTrackOne4Quorin*>(&other)) {
        logFont_ = edition->logFont_;
        fontColor_ = edition->fontColor_;
    } else {
        // Gives a track without a caption font the same start as the default constructor: this
        // face name and colour 0.
        detail::copyText(logFont_.lfFaceName, kFaceNameLength, u"System");
    }
}

CSLWTLVideoTrackOne4Quorin& CSLWTLVideoTrackOne4Quorin::operator=(const CSLWTLVideoTrackOne4Quorin& other) {
    if (this == &other) return *this;
    CSLWTLVideoTrack::operator=(other);
    logFont_ = other.logFont_;
    fontColor_ = other.fontColor_;
    dwThumbnailID_ = other.dwThumbnailID_;
    return *this;
}

DWORD CSLWTLVideoTrack::GetClipCount() const {
    return clips_.size();
}
DWORD CSLWTLVideoTrack::GetTransitionCount() const {
    return transitions_.size();
}
DWORD CSLWTLVideoTrack::GetFilterCount() const {
    return filters_.size();
}
DWORD CSLWTLVideoTrack::GetTitleCount() const {
    return titles_.size();
}
DWORD CSLWTLVideoTrack::GetPanCropCount() const {
    return panCrops_.size();
}

CSLWTLVideoTrackOne4Quorin::~CSLWTLVideoTrackOne4Quorin() = default;

// The photo-album edition.

CSLWTLVideoTrackOne4LumPV::CSLWTLVideoTrackOne4LumPV() = default;
// Runs the customer edition's copy constructor, so here too the thumbnail identifier starts at 0,
// while the defaulted assignment below copies it.
CSLWTLVideoTrackOne4LumPV::CSLWTLVideoTrackOne4LumPV(const CSLWTLVideoTrackOne4LumPV& other) = default;
CSLWTLVideoTrackOne4LumPV::CSLWTLVideoTrackOne4LumPV(const CSLWTLVideoTrack& other)
    : CSLWTLVideoTrackOne4Quorin(other) {}
CSLWTLVideoTrackOne4LumPV& CSLWTLVideoTrackOne4LumPV::operator=(const CSLWTLVideoTrackOne4LumPV& other) =
    default;
CSLWTLVideoTrackOne4LumPV::~CSLWTLVideoTrackOne4LumPV() = default;

}  // namespace SLIDESHOW
