// CSLWTLHeader: the settings of a slide show (flags, background colour, random transitions).
#pragma once

#include "slideshow/model/model_types.h"

namespace SLIDESHOW {

// Keeps the settings as plain values: the inline accessors neither check nor react to a change, so
// a new value takes effect when other code next reads it.
class CSLWTLHeader {
  public:
    CSLWTLHeader();
    // Declaring the copy operations suppresses the implicit moves, so moving a header copies it.
    CSLWTLHeader(const CSLWTLHeader& other);
    CSLWTLHeader& operator=(const CSLWTLHeader& other);

    // The accessors are virtual, so on common ABIs their order fixes the vtable slots. After
    // inserting or reordering one, rebuild everything that uses the class.
    virtual bool GetbRepeated() { return bRepeated_; }
    virtual void PutbRepeated(bool value) { bRepeated_ = value; }
    virtual bool GetbWinded() { return bWinded_; }
    virtual void PutbWinded(bool value) { bWinded_ = value; }
    virtual bool GetbEndFrameKept() { return bEndFrameKept_; }
    virtual void PutbEndFrameKept(bool value) { bEndFrameKept_ = value; }
    virtual bool GetbFilterEnabled() { return bFilterEnabled_; }
    virtual void PutbFilterEnabled(bool value) { bFilterEnabled_ = value; }
    virtual bool GetbTransitionEnabled() { return bTransitionEnabled_; }
    virtual void PutbTransitionEnabled(bool value) { bTransitionEnabled_ = value; }
    virtual bool GetbTitleEnabled() { return bTitleEnabled_; }
    virtual void PutbTitleEnabled(bool value) { bTitleEnabled_ = value; }
    virtual bool GetbPanCropEnabled() { return bPanCropEnabled_; }
    virtual void PutbPanCropEnabled(bool value) { bPanCropEnabled_ = value; }
    // When set, CSlideShow::InitAudioClip puts the track's root path before the clip's file name;
    // otherwise it uses the file name as it stands.
    virtual bool GetbClipRootPathEnabled() { return bClipRootPathEnabled_; }
    virtual void PutbClipRootPathEnabled(bool value) { bClipRootPathEnabled_ = value; }
    virtual bool GetbRandomTransitionEnabled() { return bRandomTransitionEnabled_; }
    virtual void PutbRandomTransitionEnabled(bool value) { bRandomTransitionEnabled_ = value; }
    virtual bool GetbRandomHeaderTransitionEnabled() { return bRandomHeaderTransitionEnabled_; }
    virtual void PutbRandomHeaderTransitionEnabled(bool value) { bRandomHeaderTransitionEnabled_ = value; }
    virtual bool GetbRandomTailerTransitionEnabled() { return bRandomTailerTransitionEnabled_; }
    virtual void PutbRandomTailerTransitionEnabled(bool value) { bRandomTailerTransitionEnabled_ = value; }
    virtual DWORD GetdwDefTransitionDuration() { return dwDefTransitionDuration_; }
    virtual void PutdwDefTransitionDuration(DWORD value) { dwDefTransitionDuration_ = value; }
    virtual COLORREF GetbkColor() { return bkColor_; }
    virtual void PutbkColor(COLORREF value) { bkColor_ = value; }
    virtual ~CSLWTLHeader();
    virtual bool Load(SLWVERSION version, DomNode node);
    // MSXML creates nodes through the document and then attaches them to a parent, hence the two
    // arguments where Load needs one node.
    virtual bool Save(SLWVERSION version, DomDocument doc, DomNode parent);

  private:
    // These initialisers hold for any constructor that does not set the field itself. Filters,
    // titles, transitions and pan/crop start enabled, the other flags off.
    bool bRepeated_ = false;
    bool bEndFrameKept_ = false;
    bool bFilterEnabled_ = true;
    bool bTitleEnabled_ = true;
    bool bTransitionEnabled_ = true;
    bool bPanCropEnabled_ = true;
    bool bWinded_ = false;
    bool bClipRootPathEnabled_ = false;
    // A COLORREF holds red in its lowest byte, so 0 is black and 0x000000FF is pure red.
    COLORREF bkColor_ = 0;
    bool bRandomTransitionEnabled_ = false;
    bool bRandomHeaderTransitionEnabled_ = false;
    bool bRandomTailerTransitionEnabled_ = false;
    DWORD dwDefTransitionDuration_ = 2000;
};

}  // namespace SLIDESHOW
