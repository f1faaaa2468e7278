// The capture filter's input mixer as the microphone mixer uses it.
#include "camext/audio/input_mixer.h"

#include "platform/dshow/audio_capture.h"

namespace camext {

namespace {

// Forwards the AudioInputMixer calls unchanged to the DirectShow input mixer of a capture filter.
// QueryInputMixer obtains that interface and hands its reference to the wrapper, which releases it
// when the last shared owner lets go.
class FilterInputMixer final : public AudioInputMixer {
  public:
    // Takes over the caller's reference without an AddRef; the pointer must not be null, since no
    // method checks it.
    explicit FilterInputMixer(platform::dshow::IAMAudioInputMixer* mixer) : mixer_(mixer) {}
    ~FilterInputMixer() override { mixer_->Release(); }
    // A copy would release the same single reference a second time.
    FilterInputMixer(const FilterInputMixer&) = delete;
    FilterInputMixer& operator=(const FilterInputMixer&) = delete;
    HRESULT GetMixLevel(double* level) override { return mixer_->get_MixLevel(level); }
    HRESULT PutMixLevel(double level) override { return mixer_->put_MixLevel(level); }
    HRESULT GetEnable(BOOL* enabled) override { return mixer_->get_Enable(enabled); }
    HRESULT PutEnable(BOOL enabled) override { return mixer_->put_Enable(enabled); }
    HRESULT PutPan(double pan) override { return mixer_->put_Pan(pan); }

  private:
    platform::dshow::IAMAudioInputMixer* mixer_;  // a reference
};

}  // namespace

std::shared_ptr<AudioInputMixer> QueryInputMixer(platform::com::IUnknown* filter) {
    platform::dshow::IAMAudioInputMixer* mixer = nullptr;
    if (!filter || FAILED(filter->QueryInterface(platform::dshow::IID_IAMAudioInputMixer,
                                                 reinterpret_cast<void**>(&mixer))))
        return nullptr;
    return std::make_shared<FilterInputMixer>(mixer);
}

}  // namespace camext
