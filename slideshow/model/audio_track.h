// CSLWTLAudioTrack: a root path and the audio clips it owns.
#pragma once

#include "slideshow/model/audio_clip.h"
#include "slideshow/model/pointer_list.h"

namespace SLIDESHOW {

class CSLWTLAudioTrack {
  public:
    CSLWTLAudioTrack();
    CSLWTLAudioTrack(const CSLWTLAudioTrack& other);
    CSLWTLAudioTrack& operator=(const CSLWTLAudioTrack& other);

    // Null for an index out of range.
    virtual CSLWTLAudioClip* GetClips(int index);
    virtual const char16_t* GetszRootPath() { return szRootPath_; }
    // Cut at 259 characters.
    virtual void PutszRootPath(const char16_t* text);
    virtual ~CSLWTLAudioTrack();
    // Null: false; otherwise the track owns the clip (false only when memory runs out).
    virtual bool AddAudioClip(CSLWTLAudioClip* clip);
    virtual bool DeleteAudioClip(int index);
    virtual bool Load(SLWVERSION version, DomNode node);
    virtual bool Save(SLWVERSION version, DomDocument doc, DomNode parent, int index);

    DWORD GetClipCount() const;

  private:
    void copyFrom(const CSLWTLAudioTrack& other);

    char16_t szRootPath_[kPathLength] = {};
    detail::PointerList<CSLWTLAudioClip> clips_;
};

}  // namespace SLIDESHOW
