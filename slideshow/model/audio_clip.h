// CSLWTLAudioClip: one sound file on the time line (times, in/out points, volume).
#pragma once

#include "slideshow/model/model_types.h"

namespace SLIDESHOW {

// Keeps one sound's times, positions, volume and path behind virtual accessors, and declares
// loading from and saving to a document node. The inline setters store what they are given, so a
// start after an end is not rejected here.
class CSLWTLAudioClip {
  public:
    CSLWTLAudioClip();
    CSLWTLAudioClip(const CSLWTLAudioClip& other);
    CSLWTLAudioClip& operator=(const CSLWTLAudioClip& other);

    virtual DWORD GetdwStartTime() { return dwStartTime_; }
    virtual void PutdwStartTime(DWORD value) { dwStartTime_ = value; }
    virtual DWORD GetdwEndTime() { return dwEndTime_; }
    virtual void PutdwEndTime(DWORD value) { dwEndTime_ = value; }
    virtual DWORD GetdwStartPos() { return dwStartPos_; }
    virtual void PutdwStartPos(DWORD value) { dwStartPos_ = value; }
    virtual DWORD GetdwEndPos() { return dwEndPos_; }
    virtual void PutdwEndPos(DWORD value) { dwEndPos_ = value; }
    virtual WORD GetwVolume() { return wVolume_; }
    virtual void PutwVolume(WORD value) { wVolume_ = value; }
    // Points into the object's own buffer: never null, valid only while the clip lives, and its
    // text can change with the next PutszAudioFile.
    virtual const char16_t* GetszAudioFile() { return szAudioFile_; }
    // Cut at 259 characters.
    virtual void PutszAudioFile(const char16_t* text);
    virtual ~CSLWTLAudioClip();
    virtual bool Load(SLWVERSION version, DomNode node);
    virtual bool Save(SLWVERSION version, DomDocument doc, DomNode parent, int index);

  private:
    DWORD dwStartTime_ = 0;
    DWORD dwEndTime_ = 0;
    DWORD dwStartPos_ = 0;
    DWORD dwEndPos_ = 0;
    WORD wVolume_ = 0;
    // Zero-filled, so a clip without a file has an empty, terminated path.
    char16_t szAudioFile_[kPathLength] = {};
};

}  // namespace SLIDESHOW
