// The capture filter's input mixer as the microphone mixer uses it: mix level 0.0..1.0, the enable
// flag and the pan.
#pragma once

#include <memory>

#include "platform/com/unknown.h"

namespace camext {

class AudioInputMixer {
  public:
    virtual ~AudioInputMixer() = default;
    virtual HRESULT GetMixLevel(double* level) = 0;
    virtual HRESULT PutMixLevel(double level) = 0;
    virtual HRESULT GetEnable(BOOL* enabled) = 0;
    virtual HRESULT PutEnable(BOOL enabled) = 0;
    virtual HRESULT PutPan(double pan) = 0;
};

// The capture filter's IAMAudioInputMixer as an AudioInputMixer; none when the filter has none.
std::shared_ptr<AudioInputMixer> QueryInputMixer(platform::com::IUnknown* filter);

}  // namespace camext
