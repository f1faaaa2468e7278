// The microphone mixer's conversions between percent and the mixer's volume and mix level values.
#include "camext/mixer_volume.h"

namespace camext {

HRESULT MixerPercentFromValue(uint32_t value, uint32_t minimum, uint32_t maximum, uint32_t* percent) {
    if (!percent) return E_POINTER;
    if (maximum <= minimum) return E_FAIL;  // no range to divide by
    if (value < minimum || value > maximum) return E_UNEXPECTED;
    // 64-bit so that wide ranges do not wrap.
    *percent = static_cast<uint32_t>(uint64_t(value - minimum) * 100u / (maximum - minimum));
    return S_OK;
}

HRESULT MixerValueFromPercent(uint32_t percent, uint32_t minimum, uint32_t maximum, uint32_t* value) {
    if (!value) return E_POINTER;
    if (percent > 100) return E_INVALIDARG;
    if (maximum < minimum) return E_FAIL;
    *value = static_cast<uint32_t>(uint64_t(maximum - minimum) * percent / 100u + minimum);
    return S_OK;
}

uint32_t InputMixerPercent(double level) {
    if (!(level > 0.0)) return 0;
    double p = level * 100.0;
    return p >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(p);
}

double InputMixerLevel(uint32_t percent) {
    return percent / 100.0;
}

}  // namespace camext
