// CSLWTLEffectClip: one effect use on a timeline (filter, transition, title or pan/crop) with its
// times and its own copy of the descriptor's parameter block.
#pragma once

#include "slideshow/model/model_types.h"

namespace SLIDESHOW {

// The parameter block size of each kind (0 filter ... 3 pan/crop); 0 for any other kind.
constexpr size_t EffectBlockSize(LUMEFFECT::tag_EFFECTTYPE kind) {
    switch (static_cast<uint32_t>(kind)) {
        case LUMEFFECT::kFilter:
        case LUMEFFECT::kTransition:
            return 4;
        case LUMEFFECT::kTitle:
            return 28;
        case LUMEFFECT::kPanCrop:
            return sizeof(PanCropParams);
        default:
            return 0;
    }
}

class CSLWTLEffectClip {
  public:
    CSLWTLEffectClip();
    CSLWTLEffectClip(const CSLWTLEffectClip& other);
    CSLWTLEffectClip& operator=(const CSLWTLEffectClip& other);

    virtual DWORD GetdwStartTime();
    virtual void PutdwStartTime(DWORD value);
    virtual DWORD GetdwEndTime();
    virtual void PutdwEndTime(DWORD value);
    // The clip's own descriptor; its block pointer is the clip's block (null before the first set).
    virtual LUMEFFECT::tag_EffectDesc& GetEffectDesc();
    // Copies name (cut at 47 characters), kind and, for kinds 0..3, the kind's block size from
    // desc.pParam (a null pParam gives a zeroed block); other kinds keep the block as it was.
    virtual void SetEffectDesc(const LUMEFFECT::tag_EffectDesc& desc);
    virtual ~CSLWTLEffectClip();
    // The element "Filter", "Transition" or "PanCrop" read into the clip.
    virtual bool Load(SLWVERSION version, DomNode node);
    // Appends the element to parent; id -1 writes no "id". False for a title or another kind.
    virtual bool Save(SLWVERSION version, DomDocument doc, DomNode parent, int id);

    size_t blockSize() const { return blockSize_; }

  private:
    void freeBlock();

    DWORD dwStartTime_ = 0;
    DWORD dwEndTime_ = 0;
    LUMEFFECT::tag_EffectDesc desc_{};
    size_t blockSize_ = 0;
};

}  // namespace SLIDESHOW
