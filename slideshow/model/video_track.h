// CSLWTLVideoTrack: a root path, the clips and the four lists of effect clips it owns; and the two
// edition tracks that add a caption font, its colour and a thumbnail identifier.
#pragma once

#include "slideshow/model/video_clip.h"

namespace SLIDESHOW {

class CSLWTLVideoTrack {
  public:
    CSLWTLVideoTrack();
    // Clips are copied into the class that the source track's own class selects.
    CSLWTLVideoTrack(const CSLWTLVideoTrack& other);
    CSLWTLVideoTrack& operator=(const CSLWTLVideoTrack& other);

    // Null for an index out of range.
    virtual CSLWTLEffectClip* GetTransitions(int index);
    virtual CSLWTLEffectClip* GetFilters(int index);
    virtual CSLWTLEffectClip* GetTitles(int index);
    virtual CSLWTLEffectClip* GetPanCrops(int index);
    virtual CSLWTLVideoClip* GetClips(int index);
    virtual const char16_t* GetszRootPath() { return szRootPath_; }
    // Cut at 259 characters.
    virtual void PutszRootPath(const char16_t* text);
    virtual ~CSLWTLVideoTrack();
    // Null: false; otherwise the track owns the clip (false only when memory runs out).
    virtual bool AddVideoClip(CSLWTLVideoClip* clip);
    virtual bool DeleteVideoClip(int index);
    // Kinds 0..3 append to filters, transitions, titles, pan/crops; another kind stores nothing, leaves
    // the effect clip with the caller and answers true. Null: false.
    virtual bool AddEffectClip(LUMEFFECT::tag_EFFECTTYPE kind, CSLWTLEffectClip* clip);
    virtual bool Load(SLWVERSION version, DomNode node);
    virtual bool Save(SLWVERSION version, DomDocument doc, DomNode parent, int index);

    DWORD GetClipCount() const;
    DWORD GetTransitionCount() const;
    DWORD GetFilterCount() const;
    DWORD GetTitleCount() const;
    DWORD GetPanCropCount() const;

  protected:
    bool saveBase(SLWVERSION version, DomDocument doc, DomNode parent, int index, DomNode* element);

  private:
    void copyFrom(const CSLWTLVideoTrack& other);
    void destroyAll();

    char16_t szRootPath_[kPathLength] = {};
    detail::PointerList<CSLWTLEffectClip> transitions_;
    detail::PointerList<CSLWTLEffectClip> filters_;
    detail::PointerList<CSLWTLEffectClip> titles_;
    detail::PointerList<CSLWTLEffectClip> panCrops_;
    detail::PointerList<CSLWTLVideoClip> clips_;
};

class CSLWTLVideoTrackOne4Quorin : public CSLWTLVideoTrack {
  public:
    CSLWTLVideoTrackOne4Quorin();
    // The copy's thumbnail identifier is 0.
    CSLWTLVideoTrackOne4Quorin(const CSLWTLVideoTrackOne4Quorin& other);
    // The base part of any track; font and colour too when `other` is an edition track.
    explicit CSLWTLVideoTrackOne4Quorin(const CSLWTLVideoTrack& other);
    // Copies the thumbnail identifier too.
    CSLWTLVideoTrackOne4Quorin& operator=(const CSLWTLVideoTrackOne4Quorin& other);
    ~CSLWTLVideoTrackOne4Quorin() override;
    bool Load(SLWVERSION version, DomNode node) override;
    bool Save(SLWVERSION version, DomDocument doc, DomNode parent, int index) override;
    virtual LOGFONTW& GetLogFont() { return logFont_; }
    virtual void PutLogFont(const LOGFONTW& value) { logFont_ = value; }
    virtual DWORD GetFontColor() { return fontColor_; }
    virtual void PutFontColor(DWORD value) { fontColor_ = value; }
    virtual DWORD GetdwThumbnailID() { return dwThumbnailID_; }
    virtual void PutdwThumbnailID(DWORD value) { dwThumbnailID_ = value; }

  private:
    LOGFONTW logFont_{};
    DWORD fontColor_ = 0;
    DWORD dwThumbnailID_ = 0;
};

class CSLWTLVideoTrackOne4LumPV : public CSLWTLVideoTrackOne4Quorin {
  public:
    CSLWTLVideoTrackOne4LumPV();
    CSLWTLVideoTrackOne4LumPV(const CSLWTLVideoTrackOne4LumPV& other);
    explicit CSLWTLVideoTrackOne4LumPV(const CSLWTLVideoTrack& other);
    CSLWTLVideoTrackOne4LumPV& operator=(const CSLWTLVideoTrackOne4LumPV& other);
    ~CSLWTLVideoTrackOne4LumPV() override;
};

}  // namespace SLIDESHOW
