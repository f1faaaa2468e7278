// CSLWTLEffectClip: times, descriptor and the owned parameter block.
#include "slideshow/model/effect_clip.h"

#include <cstring>
#include <new>

#include "slideshow/model/text_field.h"

namespace SLIDESHOW {

CSLWTLEffectClip::CSLWTLEffectClip() = default;

CSLWTLEffectClip::CSLWTLEffectClip(const CSLWTLEffectClip& other)
    : dwStartTime_(other.dwStartTime_), dwEndTime_(other.dwEndTime_) {
    SetEffectDesc(other.desc_);
}

CSLWTLEffectClip& CSLWTLEffectClip::operator=(const CSLWTLEffectClip& other) {
    if (this == &other) return *this;
    freeBlock();
    desc_ = {};
    dwStartTime_ = other.dwStartTime_;
    dwEndTime_ = other.dwEndTime_;
    SetEffectDesc(other.desc_);
    return *this;
}

CSLWTLEffectClip::~CSLWTLEffectClip() {
    // The block goes whatever the kind: a kind outside 0..3 may still hold the block of an earlier one.
    freeBlock();
    desc_.szName[0] = 0;
}

void CSLWTLEffectClip::freeBlock() {
    delete[] static_cast<uint8_t*>(desc_.pParam);
    desc_.pParam = nullptr;
    blockSize_ = 0;
}

DWORD CSLWTLEffectClip::GetdwStartTime() {
    return dwStartTime_;
}
void CSLWTLEffectClip::PutdwStartTime(DWORD value) {
    dwStartTime_ = value;
}
DWORD CSLWTLEffectClip::GetdwEndTime() {
    return dwEndTime_;
}
void CSLWTLEffectClip::PutdwEndTime(DWORD value) {
    dwEndTime_ = value;
}
LUMEFFECT::tag_EffectDesc& CSLWTLEffectClip::GetEffectDesc() {
    return desc_;
}

void CSLWTLEffectClip::SetEffectDesc(const LUMEFFECT::tag_EffectDesc& desc) {
    detail::copyText(desc_.szName, LUMEFFECT::kEffectNameLength, desc.szName);
    desc_.type = desc.type;
    const size_t size = EffectBlockSize(desc.type);
    if (size == 0) return;
    // The source may be this clip's own block: copy it aside before a new block replaces it.
    uint8_t source[sizeof(PanCropParams)] = {};
    if (desc.pParam) std::memcpy(source, desc.pParam, size);
    if (!desc_.pParam || blockSize_ != size) {
        freeBlock();
        auto* block = new (std::nothrow) uint8_t[size];
        if (!block) return;
        desc_.pParam = block;
        blockSize_ = size;
    }
    std::memcpy(desc_.pParam, source, size);
}

}  // namespace SLIDESHOW
