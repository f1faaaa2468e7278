// The "VideoTrack" element and the edition tracks' elements after its clips.
#include <new>

#include "slideshow/model/project_names.h"
#include "slideshow/model/project_values.h"
#include "slideshow/model/video_track.h"

namespace SLIDESHOW {

using namespace names;

namespace {

// Writes a track to its XML element and reads it back, with its effect clips and video clips
// nested in containers. The file version, not the class of the track, picks the class of the
// loaded clips, whereas copying a track goes by the source's class. saveBase writes the common
// part and hands out the element, to which the edition Save appends colour, thumbnail identifier
// and font. The edition Load first lets the base read the node and then walks the same children
// again.
ClipClass clipClassFor(SLWVERSION version) {
    switch (version) {
        case SLWVERSION_V1_QUORIN:
        case SLWVERSION_V1_DESKTOP:
            return ClipClass::kQuorin;
        case SLWVERSION_V1_LUMPV:
            return ClipClass::kLumPV;
        default:
            return ClipClass::kPlain;
    }
}

}  // namespace

bool CSLWTLVideoTrack::saveBase(SLWVERSION version, DomDocument doc, DomNode parent, int index,
                                DomNode* element) {
    AddValueElement(doc, parent, kVideoTrack, Value::none(), element);
    AddValueAttribute(doc, *element, kId, Value::number(index));
    AddValueElement(doc, *element, kVideoTrackChildren[kRootPath], Value::string(szRootPath_));
    // The order has to follow the names from kTransitions on, since the loop adds k to that
    // constant: 0 is transitions, 1 filters, 2 pan/crops. The titles list is not written.
    const detail::PointerList<CSLWTLEffectClip>* lists[] = {&transitions_, &filters_, &panCrops_};
    for (int k = 0; k < 3; ++k) {
        DomNode container;
        // The container is written even for an empty list. Identifiers start again at 0 in each
        // one.
        AddValueElement(doc, *element, kVideoTrackChildren[kTransitions + k], Value::none(), &container);
        for (uint32_t i = 0; i < lists[k]->size(); ++i)
            lists[k]->at(i)->Save(version, doc, container, static_cast<int>(i));
    }
    DomNode clips;
    AddValueElement(doc, *element, kVideoTrackChildren[kVideoClips], Value::none(), &clips);
    // Save is virtual, so an edition clip writes its caption elements too.
    for (uint32_t i = 0; i < clips_.size(); ++i) clips_.at(i)->Save(version, doc, clips, static_cast<int>(i));
    return true;
}

bool CSLWTLVideoTrack::Save(SLWVERSION version, DomDocument doc, DomNode parent, int index) {
    try {
        DomNode element;
        return saveBase(version, doc, parent, index, &element);
    } catch (...) {
        return false;
    }
}

// Appends to the lists without clearing them, so a track that already has clips keeps them in
// front of the loaded ones. When it answers false, the clips added before the failure stay in the
// track.
bool CSLWTLVideoTrack::Load(SLWVERSION version, DomNode node) {
    try {
        // Same order as the three containers, because it is indexed with `which - kTransitions`.
        const LUMEFFECT::tag_EFFECTTYPE kinds[] = {LUMEFFECT::kTransition, LUMEFFECT::kFilter,
                                                   LUMEFFECT::kPanCrop};
        for (xml::Children walkI(node); walkI.next();) {
            const DomNode child = walkI.node();
            const int which = xml::indexOf(kVideoTrackChildren, xml::nameOf(child));
            if (which == kRootPath) {
                // An empty element leaves the present root path untouched.
                if (xml::childCount(child) > 0) PutszRootPath(xml::readText(child).c_str());
            } else if (which >= kTransitions && which <= kPanCrops) {
                for (xml::Children walkE(child); walkE.next();) {
                    auto* clip = new (std::nothrow) CSLWTLEffectClip;
                    // When memory runs out this item is skipped and the walk goes on; a failed
                    // Load below ends it instead.
                    if (!clip) continue;
                    // An item of another name than the three takes the container's kind.
                    clip->GetEffectDesc().type = kinds[which - kTransitions];
                    if (!clip->Load(version, walkE.node())) {
                        // The clip is in no list yet, so nothing else would free it.
                        delete clip;
                        return false;
                    }
                    // The container decides the list, even if loading the item has changed the
                    // type set above.
                    if (!AddEffectClip(kinds[which - kTransitions], clip)) delete clip;
                }
            } else if (which == kVideoClips) {
                for (xml::Children walkC(child); walkC.next();) {
                    CSLWTLVideoClip* clip = NewClip(clipClassFor(version));
                    if (!clip) continue;
                    // Calls the Load of the class that NewClip created, so edition clips read
                    // their captions here.
                    if (!clip->Load(version, walkC.node())) {
                        delete clip;
                        return false;
                    }
                    if (!AddVideoClip(clip)) delete clip;
                }
            }
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool CSLWTLVideoTrackOne4Quorin::Save(SLWVERSION version, DomDocument doc, DomNode parent, int index) {
    try {
        DomNode element;
        // Must run first: it creates the element that the lines below extend, and it puts their
        // elements after the clips.
        if (!saveBase(version, doc, parent, index, &element)) return false;
        AddValueElement(doc, element, kEditionTrackChildren[kTrackFontColor],
                        Value::number(static_cast<int32_t>(fontColor_)));
        AddValueElement(doc, element, kEditionTrackChildren[kThumbNailID],
                        Value::number(static_cast<int32_t>(dwThumbnailID_)));
        // Writes the group under the name kCaptionChildren[kFont], while Load looks for
        // kEditionTrackChildren[kTrackFont]. The two entries must hold the same name, or the font
        // is not found again.
        SaveFontGroup(doc, element, logFont_);
        return true;
    } catch (...) {
        return false;
    }
}

bool CSLWTLVideoTrackOne4Quorin::Load(SLWVERSION version, DomNode node) {
    // If the base part fails, the font, colour and thumbnail identifier keep their values.
    if (!CSLWTLVideoTrack::Load(version, node)) return false;
    try {
        for (xml::Children walkI(node); walkI.next();) {
            const DomNode child = walkI.node();
            switch (xml::indexOf(kEditionTrackChildren, xml::nameOf(child))) {
                case kTrackFontColor:
                    fontColor_ = static_cast<DWORD>(xml::readInt32(child));
                    break;
                case kThumbNailID:
                    // Saving and loading keeps the identifier, unlike the copy constructor, which
                    // starts it at 0.
                    dwThumbnailID_ = static_cast<DWORD>(xml::readInt32(child));
                    break;
                case kTrackFont:
                    LoadFontGroup(child, logFont_);
                    break;
                // The root path and the containers end up here, having been read by the base pass.
                default:
                    break;
            }
        }
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace SLIDESHOW
