// CSLWTLAudioClip and CSLWTLAudioTrack: text setters, deep copies, the clip list.
#include "slideshow/model/audio_track.h"

#include <new>

#include "slideshow/model/text_field.h"

namespace SLIDESHOW {

void CSLWTLAudioClip::PutszAudioFile(const char16_t* text) {
    detail::copyText(szAudioFile_, kPathLength, text);
}

CSLWTLAudioTrack::CSLWTLAudioTrack(const CSLWTLAudioTrack& other) {
    copyFrom(other);
}

CSLWTLAudioTrack& CSLWTLAudioTrack::operator=(const CSLWTLAudioTrack& other) {
    // Without this test a self-assignment would clear the list first and then find nothing to
    // copy.
    if (this == &other) return *this;
    clips_.clear();
    copyFrom(other);
    return *this;
}

CSLWTLAudioTrack::~CSLWTLAudioTrack() {
    clips_.clear();
}

// Appends to the present list without clearing it, so operator= empties the list beforehand, while
// the copy constructor starts with an empty one. The clips are cloned, not shared, because both
// tracks delete their own. A clone that cannot be allocated or appended is dropped and the loop
// goes on, so the copy may hold fewer clips.
void CSLWTLAudioTrack::copyFrom(const CSLWTLAudioTrack& other) {
    detail::copyText(szRootPath_, kPathLength, other.szRootPath_);
    for (uint32_t i = 0; i < other.clips_.size(); ++i) {
        auto* copy = new (std::nothrow) CSLWTLAudioClip(*other.clips_.at(i));
        if (copy && !clips_.append(copy)) delete copy;
    }
}

CSLWTLAudioClip* CSLWTLAudioTrack::GetClips(int index) {
    return clips_.at(index);
}

void CSLWTLAudioTrack::PutszRootPath(const char16_t* text) {
    detail::copyText(szRootPath_, kPathLength, text);
}

// On false the caller still owns the clip and has to delete it, as Load does.
bool CSLWTLAudioTrack::AddAudioClip(CSLWTLAudioClip* clip) {
    return clip && clips_.append(clip);
}

bool CSLWTLAudioTrack::DeleteAudioClip(int index) {
    if (index < 0 || static_cast<uint32_t>(index) >= clips_.size()) return false;
    delete clips_.take(static_cast<size_t>(index));
    return true;
}

CSLWTLAudioClip::CSLWTLAudioClip() = default;
CSLWTLAudioClip::CSLWTLAudioClip(const CSLWTLAudioClip& other) = default;
CSLWTLAudioClip& CSLWTLAudioClip::operator=(const CSLWTLAudioClip& other) = default;
CSLWTLAudioClip::~CSLWTLAudioClip() = default;
CSLWTLAudioTrack::CSLWTLAudioTrack() = default;

DWORD CSLWTLAudioTrack::GetClipCount() const {
    return clips_.size();
}

}  // namespace SLIDESHOW
