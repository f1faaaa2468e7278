// The "AudioTrack" and "AudioClip" elements.
#include <new>

#include "slideshow/model/audio_track.h"
#include "slideshow/model/project_names.h"
#include "slideshow/model/project_values.h"

namespace SLIDESHOW {

using namespace names;

// The index becomes the "id" attribute of the element; the loaders below do not read it back and
// take the clips in document order.
bool CSLWTLAudioTrack::Save(SLWVERSION version, DomDocument doc, DomNode parent, int index) {
    try {
        DomNode element, clips;
        AddValueElement(doc, parent, kAudioTrack, Value::none(), &element);
        AddValueAttribute(doc, element, kId, Value::number(index));
        AddValueElement(doc, element, kAudioTrackChildren[kAudioRootPath], Value::string(szRootPath_));
        AddValueElement(doc, element, kAudioTrackChildren[kAudioClips], Value::none(), &clips);
        for (uint32_t i = 0; i < clips_.size(); ++i)
            clips_.at(i)->Save(version, doc, clips, static_cast<int>(i));
        return true;
    } catch (...) {
        return false;
    }
}

// Adds to what the track already holds: clips are appended behind the present ones, and a root
// path that is missing or empty leaves the old one. On false, the clips read before the failure
// stay in the track.
bool CSLWTLAudioTrack::Load(SLWVERSION version, DomNode node) {
    try {
        for (xml::Children walkI(node); walkI.next();) {
            const DomNode child = walkI.node();
            const int which = xml::indexOf(kAudioTrackChildren, xml::nameOf(child));
            if (which == kAudioRootPath) {
                if (xml::childCount(child) > 0) PutszRootPath(xml::readText(child).c_str());
            } else if (which == kAudioClips) {
                for (xml::Children walkC(child); walkC.next();) {
                    auto* clip = new (std::nothrow) CSLWTLAudioClip;
                    if (!clip) continue;
                    if (!clip->Load(version, walkC.node())) {
                        delete clip;
                        return false;
                    }
                    if (!AddAudioClip(clip)) delete clip;
                }
            }
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool CSLWTLAudioClip::Save(SLWVERSION, DomDocument doc, DomNode parent, int index) {
    try {
        DomNode element;
        AddValueElement(doc, parent, kAudioClip, Value::none(), &element);
        AddValueAttribute(doc, element, kId, Value::number(index));
        AddValueElement(doc, element, kAudioClipChildren[kAudioFile], Value::string(szAudioFile_));
        // The order must match kAudioClipChildren from kAudioStartTime to kAudioVolume, since the
        // loop writes numbers[i - 1] for element i. This relies on kAudioStartTime being 1; Load
        // indexes its times the same way.
        const DWORD numbers[] = {dwStartTime_, dwEndTime_, dwStartPos_, dwEndPos_, wVolume_};
        // The signed cast loses nothing for the times: 4294967295 is written as -1, and Load casts
        // the -1 it reads back to 4294967295.
        for (int i = kAudioStartTime; i <= kAudioVolume; ++i)
            AddValueElement(doc, element, kAudioClipChildren[i],
                            Value::number(static_cast<int32_t>(numbers[i - 1])));
        return true;
    } catch (...) {
        return false;
    }
}

// The elements may come in any order, and a field whose element is missing keeps its value.
bool CSLWTLAudioClip::Load(SLWVERSION, DomNode node) {
    try {
        DWORD* times[] = {&dwStartTime_, &dwEndTime_, &dwStartPos_, &dwEndPos_};
        for (xml::Children walkI(node); walkI.next();) {
            const DomNode child = walkI.node();
            const int which = xml::indexOf(kAudioClipChildren, xml::nameOf(child));
            if (which == kAudioFile) {
                PutszAudioFile(xml::readText(child).c_str());
            } else if (which >= kAudioStartTime && which <= kAudioEndPos) {
                *times[which - 1] = static_cast<DWORD>(xml::readInt32(child));
            } else if (which == kAudioVolume) {
                // Read as 32 bits keeping the low 16, so every volume Save writes loads again.
                wVolume_ = xml::readLow16(child);
            }
        }
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace SLIDESHOW
