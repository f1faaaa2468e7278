// The level meter's per-buffer work: 16-bit and 8-bit buffers of 20 ms, measured and (muted) silenced.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "camext/gainmeter/level_meter_filter.h"
#include "platform/dshow/base_filter.h"
#include "platform/dshow/guids.h"

namespace {

using namespace platform::dshow;

// Shared body of the three benchmarks: builds one filter and one sample for the given bit depth,
// then sends the same sample through Transform again and again.
void run(benchmark::State& state, int bits, BOOL mute) {
    HRESULT hr = S_OK;
    auto* filter =
        static_cast<gainmeter::LevelMeterFilter*>(gainmeter::LevelMeterFilter::CreateInstance(nullptr, &hr));
    // Holds a reference for the whole run; the NonDelegatingRelease at the end gives it back.
    filter->NonDelegatingAddRef();
    CMediaType type(MEDIATYPE_Audio);
    type.SetFormatType(&FORMAT_WaveFormatEx);
    // Stereo PCM at 44100 Hz. For 16 bits this gives 176400 bytes a second and a block of 4 bytes;
    // for 8 bits, 88200 and 2.
    WAVEFORMATEX wf{
        WAVE_FORMAT_PCM,         2, 44100, 44100u * 2 * (bits / 8), static_cast<WORD>(2 * bits / 8),
        static_cast<WORD>(bits), 0};
    type.SetFormat(reinterpret_cast<const BYTE*>(&wf), sizeof wf);
    filter->SetMediaType(PINDIR_INPUT, &type);
    filter->SetMute(mute);
    // A fiftieth of a second is 20 ms: 3528 bytes at 16 bits, 1764 at 8 bits.
    const LONG bytes = static_cast<LONG>(wf.nAvgBytesPerSec / 50);
    CMediaSample sample(nullptr, bytes);
    BYTE* p = nullptr;
    sample.GetPointer(&p);
    sample.SetActualDataLength(bytes);
    std::vector<BYTE> tone(static_cast<size_t>(bytes));
    // 37 is odd, so the bytes run through all 256 values before repeating.
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<BYTE>(i * 37);
    LONG level = 0;
    for (auto _ : state) {
        // Muting overwrites the sample with silence, so the tone is put back before each pass.
        // This copy is part of the muted figure.
        if (mute) std::memcpy(p, tone.data(), tone.size());
        filter->Transform(&sample);
        filter->GetLevel(&level);
        benchmark::DoNotOptimize(level);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
    filter->NonDelegatingRelease();
}

void BM_Measure16(benchmark::State& s) {
    run(s, 16, FALSE);
}
void BM_Measure8(benchmark::State& s) {
    run(s, 8, FALSE);
}
void BM_MeasureMuted16(benchmark::State& s) {
    run(s, 16, TRUE);
}
BENCHMARK(BM_Measure16);
BENCHMARK(BM_Measure8);
BENCHMARK(BM_MeasureMuted16);

}  // namespace
