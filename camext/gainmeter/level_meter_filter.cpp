// The level-meter filter: PCM measured in place in blocks of 100 samples, or replaced by silence.
#include "camext/gainmeter/level_meter_filter.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/dshow/results.h"

namespace gainmeter {

using namespace platform::dshow;

namespace {
// Measures the loudness of PCM audio as it passes through, and can silence it in place. Transform
// feeds each sample to a running block peak; closed blocks add their peak to a sum, which GetLevel
// averages, converts to a logarithmic level and resets. Block state carries over from one buffer
// to the next, so buffer sizes do not affect the measurement. One lock covers Transform, GetLevel
// and SetMute, since streaming and control calls may come from different threads.
constexpr int kBlockSize = 100;   // samples of one block
constexpr int kBlocksNeeded = 3;  // closed blocks before a new level
}  // namespace

LevelMeterFilter::LevelMeterFilter(const char* objectName, IUnknown* outer, HRESULT* result)
    : CTransInPlaceFilter(objectName, outer, CLSID_LevelMeterFilter, result) {}

LevelMeterFilter::~LevelMeterFilter() = default;

platform::com::CUnknown* LevelMeterFilter::CreateInstance(IUnknown* outer, HRESULT* result) {
    auto* filter = new (std::nothrow) LevelMeterFilter(nullptr, outer, result);
    if (!filter && result) *result = E_OUTOFMEMORY;
    return filter;
}

HRESULT LevelMeterFilter::NonDelegatingQueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    if (iid == IID_ILevelMeter) return platform::com::GetInterface(static_cast<ILevelMeter*>(this), object);
    return CTransInPlaceFilter::NonDelegatingQueryInterface(iid, object);
}

HRESULT LevelMeterFilter::CheckInputType(const CMediaType* type) {
    if (!type || type->majortype != MEDIATYPE_Audio) return VFW_E_TYPE_NOT_ACCEPTED;
    if (type->formattype != FORMAT_WaveFormatEx) return VFW_E_TYPE_NOT_ACCEPTED;
    // The PCM wave format without its extra-size field.
    constexpr ULONG kPcmSize = offsetof(WAVEFORMATEX, cbSize);
    // The short form is accepted too: 16 bytes, without the extra-size field. The copy below takes
    // no more than is there, and the rest of `wf` stays zero.
    if (!type->pbFormat || type->cbFormat < kPcmSize) return VFW_E_TYPE_NOT_ACCEPTED;
    WAVEFORMATEX wf{};
    std::memcpy(&wf, type->pbFormat, std::min<ULONG>(type->cbFormat, sizeof wf));
    if (wf.wFormatTag != WAVE_FORMAT_PCM) return VFW_E_TYPE_NOT_ACCEPTED;
    if (wf.wBitsPerSample != 8 && wf.wBitsPerSample != 16) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT LevelMeterFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* type) {
    if (type && type->pbFormat) {
        WAVEFORMATEX wf{};
        std::memcpy(&wf, type->pbFormat, std::min<ULONG>(type->cbFormat, sizeof wf));
        format_ = wf;
    }
    CTransInPlaceFilter::SetMediaType(direction, type);
    if (type && m_pInput && m_pOutput && m_pInput->IsConnected() && m_pOutput->IsConnected()) {
        FILTER_INFO info{};
        if (SUCCEEDED(QueryFilterInfo(&info)) && info.pGraph) {
            // Samples are changed in place, so both pins have to carry the same type. When the
            // output settles on another one, the input is reconnected to agree on it.
            if (direction == PINDIR_OUTPUT && *type != m_pInput->CurrentMediaType())
                info.pGraph->Reconnect(m_pInput);
            // QueryFilterInfo hands out a counted graph pointer, which has to be given back.
            info.pGraph->Release();
        }
    }
    return S_OK;
}

void LevelMeterFilter::UpdateBlockPeak(int value) {
    // Samples arrive widened to int, so even -32768 has a valid absolute value, 32768.
    int a = std::abs(value);
    if (blockFill_ < kBlockSize) {
        if (a > blockPeak_) blockPeak_ = a;
        ++blockFill_;
        return;
    }
    // The 101st value closes the block and is counted in none.
    ++blockCount_;
    peakSum_ += blockPeak_;
    blockPeak_ = 0;
    blockFill_ = 0;
}

HRESULT LevelMeterFilter::Transform(IMediaSample* sample) {
    CAutoLock hold(&lock_);
    LONG n = sample->GetActualDataLength();
    BYTE* p = nullptr;
    // An empty or unreadable buffer is passed on as a success, so it does not stop the stream.
    if (n <= 0 || FAILED(sample->GetPointer(&p)) || !p) return S_OK;
    if (format_.wBitsPerSample == 8) {
        for (LONG i = 0; i < n; ++i) {
            // 8-bit PCM is unsigned with its midpoint at 128, which is why 0x80 is written for
            // silence. Measuring comes before muting, so the level keeps following the input while
            // the output is silent.
            UpdateBlockPeak(int(p[i]) - 128);
            if (mute_) p[i] = 0x80;
        }
    } else if (format_.wBitsPerSample == 16) {
        // A trailing odd byte is no whole sample: left alone.
        for (LONG i = 0; i + 1 < n; i += 2) {
            // Built from single bytes, low byte first, so the buffer needs no 16-bit alignment.
            auto v = static_cast<int16_t>(uint16_t(p[i]) | uint16_t(p[i + 1]) << 8);
            UpdateBlockPeak(v);
            if (mute_) p[i] = p[i + 1] = 0;
        }
    }
    return S_OK;
}

LONG LevelMeterFilter::LevelOf(double meanPeak, int bits) {
    double scale = bits == 8 ? 256.0 : 65536.0;
    // Maps silence to log10(1), that is 0. A 16-bit mean peak of 1000 gives x of about 1.137 and
    // level 5; the largest, 32768, gives x = 5.5 and level 74.
    double x = meanPeak / scale * 9.0 + 1.0;
    return static_cast<LONG>(std::trunc(100.0 * std::log10(x)));
}

HRESULT LevelMeterFilter::GetLevel(LONG* level) {
    if (!level) return E_POINTER;
    CAutoLock hold(&lock_);
    // With fewer closed blocks the sum and count are left to grow, and the previous level is
    // returned. Peaks of 900, 1000 and 1100 average to 1000; the block still being filled is kept
    // for the next call.
    if (blockCount_ >= kBlocksNeeded) {
        double mean = peakSum_ / blockCount_;
        lastLevel_ = LevelOf(mean, format_.wBitsPerSample == 8 ? 8 : 16);
        blockCount_ = 0;
        peakSum_ = 0.0;
    }
    *level = lastLevel_;
    return S_OK;
}

HRESULT LevelMeterFilter::SetMute(BOOL mute) {
    CAutoLock hold(&lock_);
    mute_ = mute;
    return S_OK;
}

}  // namespace gainmeter
