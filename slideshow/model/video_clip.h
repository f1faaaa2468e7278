// CSLWTLVideoClip: one picture or video clip with its adjustments, times and own effect clips, and the
// two edition clips that add a caption.
#pragma once

#include "slideshow/model/effect_clip.h"
#include "slideshow/model/pointer_list.h"

namespace SLIDESHOW {

class CSLWTLVideoClip {
  public:
    CSLWTLVideoClip();
    // Every field; then own copies of the effect clips, filter, transition, title, pan/crop, stopping at
    // the first that cannot be allocated.
    CSLWTLVideoClip(const CSLWTLVideoClip& other);
    CSLWTLVideoClip& operator=(const CSLWTLVideoClip& other);

    virtual bool GetbIsBlankFrame() { return bIsBlankFrame_; }
    virtual void PutbIsBlankFrame(bool value) { bIsBlankFrame_ = value; }
    virtual COLORREF GetclBlankFrame() { return clBlankFrame_; }
    virtual void PutclBlankFrame(COLORREF value) { clBlankFrame_ = value; }
    virtual RECT& GetrtCrop() { return rtCrop_; }
    virtual void PutrtCrop(const RECT& value) { rtCrop_ = value; }
    virtual WORD GetwBright() { return wBright_; }
    virtual void PutwBright(WORD value) { wBright_ = value; }
    virtual WORD GetwContrast() { return wContrast_; }
    virtual void PutwContrast(WORD value) { wContrast_ = value; }
    virtual WORD GetwColorTone() { return wColorTone_; }
    virtual void PutwColorTone(WORD value) { wColorTone_ = value; }
    virtual DWORD GetdwStartTime() { return dwStartTime_; }
    virtual void PutdwStartTime(DWORD value) { dwStartTime_ = value; }
    virtual DWORD GetdwEndTime() { return dwEndTime_; }
    virtual void PutdwEndTime(DWORD value) { dwEndTime_ = value; }
    virtual DWORD GetdwStartPos() { return dwStartPos_; }
    virtual void PutdwStartPos(DWORD value) { dwStartPos_ = value; }
    virtual DWORD GetdwEndPos() { return dwEndPos_; }
    virtual void PutdwEndPos(DWORD value) { dwEndPos_ = value; }
    virtual WORD GetwSpeed() { return wSpeed_; }
    virtual void PutwSpeed(WORD value) { wSpeed_ = value; }
    virtual WORD GetwVolume() { return wVolume_; }
    virtual void PutwVolume(WORD value) { wVolume_ = value; }
    virtual LONG GetlAngle() { return lAngle_; }
    virtual void PutlAngle(LONG value) { lAngle_ = value; }
    virtual const char16_t* GetszVideoFile() { return szVideoFile_; }
    // Cut at 259 characters.
    virtual void PutszVideoFile(const char16_t* text);
    // The Put of an effect clip takes it over; the one the slot held before stays the caller's.
    virtual CSLWTLEffectClip* GetpFilter() { return pFilter_; }
    virtual void PutpFilter(CSLWTLEffectClip* clip) { pFilter_ = clip; }
    virtual CSLWTLEffectClip* GetpTransition() { return pTransition_; }
    virtual void PutpTransition(CSLWTLEffectClip* clip) { pTransition_ = clip; }
    virtual CSLWTLEffectClip* GetpTitle() { return pTitle_; }
    virtual void PutpTitle(CSLWTLEffectClip* clip) { pTitle_ = clip; }
    virtual CSLWTLEffectClip* GetpPanCrop() { return pPanCrop_; }
    virtual void PutpPanCrop(CSLWTLEffectClip* clip) { pPanCrop_ = clip; }
    virtual ~CSLWTLVideoClip();
    virtual bool Load(SLWVERSION version, DomNode node);
    virtual bool Save(SLWVERSION version, DomDocument doc, DomNode parent, int index);

  protected:
    // Saves the base elements and answers the clip's element (for the editions' own elements).
    bool saveBase(SLWVERSION version, DomDocument doc, DomNode parent, int index, DomNode* element);

  private:
    void copyFrom(const CSLWTLVideoClip& other);
    void destroyEffects();

    bool bIsBlankFrame_ = false;
    COLORREF clBlankFrame_ = 0;
    RECT rtCrop_{0, 0, 0, 0};
    WORD wBright_ = 0;
    WORD wContrast_ = 0;
    WORD wColorTone_ = 0xFC19;  // -999: no tone
    DWORD dwStartTime_ = 0;
    DWORD dwEndTime_ = 0;
    DWORD dwStartPos_ = 0;
    DWORD dwEndPos_ = 0;
    WORD wSpeed_ = 1;
    WORD wVolume_ = 100;
    LONG lAngle_ = 0;
    char16_t szVideoFile_[kPathLength] = {};
    CSLWTLEffectClip* pFilter_ = nullptr;
    CSLWTLEffectClip* pTitle_ = nullptr;
    CSLWTLEffectClip* pTransition_ = nullptr;
    CSLWTLEffectClip* pPanCrop_ = nullptr;
};

// The customer edition's clip: caption lines with font, colour, placement and style.
class CSLWTLVideoClipOne4Quorin : public CSLWTLVideoClip {
  public:
    CSLWTLVideoClipOne4Quorin();
    CSLWTLVideoClipOne4Quorin(const CSLWTLVideoClipOne4Quorin& other);
    // The base part of any clip; the caption part too when `other` is an edition clip.
    explicit CSLWTLVideoClipOne4Quorin(const CSLWTLVideoClip& other);
    CSLWTLVideoClipOne4Quorin& operator=(const CSLWTLVideoClipOne4Quorin& other);

    // Null for an index out of range.
    virtual const char16_t* GetLines(int index);
    virtual LOGFONTW& GetLogFont() { return logFont_; }
    virtual void PutLogFont(const LOGFONTW& value) { logFont_ = value; }
    virtual COLORREF GetFontColor() { return fontColor_; }
    virtual void PutFontColor(COLORREF value) { fontColor_ = value; }
    virtual DWORD GetdwAlignType() { return dwAlignType_; }
    virtual void PutdwAlignType(DWORD value) { dwAlignType_ = value; }
    virtual int GetnPosition() { return nPosition_; }
    virtual void PutnPosition(int value) { nPosition_ = value; }
    virtual bool GetbFitToTV() { return bFitToTV_; }
    virtual void PutbFitToTV(bool value) { bFitToTV_ = value; }
    virtual POINT& GetptStart() { return ptStart_; }
    virtual void PutptStart(const POINT& value) { ptStart_ = value; }
    virtual SIZE& GetOriginalSize() { return originalSize_; }
    virtual void PutOriginalSize(const SIZE& value) { originalSize_ = value; }
    virtual const char16_t* GetszStyle() { return szStyle_; }
    // Cut at 259 characters.
    virtual void PutszStyle(const char16_t* text);
    // Null or empty: false; otherwise the clip keeps its own copy (false when memory runs out).
    virtual bool AddTextLine(const char16_t* text);
    ~CSLWTLVideoClipOne4Quorin() override;
    bool Load(SLWVERSION version, DomNode node) override;
    bool Save(SLWVERSION version, DomDocument doc, DomNode parent, int index) override;

    DWORD GetLineCount() const;

  private:
    void copyCaptionFrom(const CSLWTLVideoClipOne4Quorin& other);
    void freeLines();

    detail::PointerList<char16_t> lines_;
    LOGFONTW logFont_{};
    COLORREF fontColor_ = 0;
    DWORD dwAlignType_ = 0xFFFFFFFF;
    POINT ptStart_{0, 0};
    int nPosition_ = 0;
    bool bFitToTV_ = false;
    SIZE originalSize_{0, 0};
    char16_t szStyle_[kPathLength] = {};
};

// The photo-album edition's clip: the customer edition's under its own class.
class CSLWTLVideoClipOne4LumPV : public CSLWTLVideoClipOne4Quorin {
  public:
    CSLWTLVideoClipOne4LumPV();
    CSLWTLVideoClipOne4LumPV(const CSLWTLVideoClipOne4LumPV& other);
    explicit CSLWTLVideoClipOne4LumPV(const CSLWTLVideoClip& other);
    CSLWTLVideoClipOne4LumPV& operator=(const CSLWTLVideoClipOne4LumPV& other);
    ~CSLWTLVideoClipOne4LumPV() override;
};

// The clip classes a track's copy or a project file's version selects.
enum class ClipClass { kPlain, kQuorin, kLumPV };
// A new copy of `clip` as an object of `cls` (null when memory runs out).
CSLWTLVideoClip* CopyClipAs(ClipClass cls, const CSLWTLVideoClip& clip);
// A new default clip of `cls` (null when memory runs out).
CSLWTLVideoClip* NewClip(ClipClass cls);

}  // namespace SLIDESHOW
