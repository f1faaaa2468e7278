// The level-meter filter: 8- or 16-bit PCM passes in place, is measured in blocks of 100 samples and
// can be replaced by silence.
#pragma once

#include "camext/gainmeter/level_meter.h"
#include "platform/dshow/media_type.h"
#include "platform/dshow/transform_inplace.h"

namespace gainmeter {

class LevelMeterFilter final : public platform::dshow::CTransInPlaceFilter, public ILevelMeter {
  public:
    LevelMeterFilter(const char* objectName, IUnknown* outer, HRESULT* result);
    ~LevelMeterFilter() override;

    // The factory template's creation function.
    static platform::com::CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(platform::com::REFIID iid, void** object) override;

    HRESULT CheckInputType(const platform::dshow::CMediaType* type) override;
    HRESULT SetMediaType(platform::dshow::PIN_DIRECTION direction,
                         const platform::dshow::CMediaType* type) override;
    HRESULT Transform(platform::dshow::IMediaSample* sample) override;

    HRESULT GetLevel(LONG* level) override;
    HRESULT SetMute(BOOL mute) override;

    // The level formula for a mean block peak of samples of `bits` bits.
    static LONG LevelOf(double meanPeak, int bits);

  private:
    void UpdateBlockPeak(int value);

    platform::dshow::CCritSec lock_;
    platform::dshow::WAVEFORMATEX format_{};
    double peakSum_ = 0.0;
    int32_t blockCount_ = 0;
    int32_t blockPeak_ = 0;
    int32_t blockFill_ = 0;
    int32_t lastLevel_ = 0;
    BOOL mute_ = FALSE;
};

}  // namespace gainmeter
