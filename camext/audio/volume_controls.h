// The page's controls the microphone mixer keeps in step with the device: the volume slider, its
// picture and the mute box (the dialog's controls in the page, a recorder in tests).
#pragma once

#include <cstdint>

namespace camext {

class VolumeControls {
  public:
    virtual ~VolumeControls() = default;
    virtual void SetSliderRange(uint32_t minimum, uint32_t maximum) = 0;
    virtual void SetSliderPosition(uint32_t position) = 0;
    virtual uint32_t SliderPosition() const = 0;
    virtual void EnableSlider(bool enabled) = 0;
    virtual bool SliderEnabled() const = 0;
    // The on picture, or the off one (slider disabled or wizard running).
    virtual void ShowVolumePicture(bool on) = 0;
    virtual void CheckMuteBox(bool checked) = 0;
};

}  // namespace camext
