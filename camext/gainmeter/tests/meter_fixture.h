// A level meter held by the test, fed through plain samples, with the format set as a pin would.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "camext/gainmeter/level_meter_filter.h"
#include "platform/dshow/base_filter.h"
#include "platform/dshow/guids.h"

namespace gainmeter::test {

using namespace platform::dshow;

inline CMediaType pcmType(int bits, int channels = 1, int rate = 22050, WORD tag = WAVE_FORMAT_PCM,
                          ULONG formatSize = sizeof(WAVEFORMATEX)) {
    CMediaType t(MEDIATYPE_Audio);
    t.SetFormatType(&FORMAT_WaveFormatEx);
    WAVEFORMATEX wf{};
    wf.wFormatTag = tag;
    wf.nChannels = static_cast<WORD>(channels);
    wf.nSamplesPerSec = static_cast<DWORD>(rate);
    wf.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    wf.nAvgBytesPerSec = wf.nSamplesPerSec * wf.nBlockAlign;
    wf.wBitsPerSample = static_cast<WORD>(bits);
    t.SetFormat(reinterpret_cast<const BYTE*>(&wf), formatSize);
    return t;
}

// The measurement as stated, written apart from the filter: block peaks of 100 values, the 101st
// closing the block uncounted; the level from the mean of the closed blocks.
struct ModelMeter {
    double peakSum = 0;
    int blocks = 0, peak = 0, fill = 0;
    void add(int v) {
        int a = v < 0 ? -v : v;
        if (fill < 100) {
            peak = a > peak ? a : peak;
            ++fill;
        } else {
            ++blocks;
            peakSum += peak;
            peak = fill = 0;
        }
    }
    long level(int bits) const {
        double x = peakSum / blocks / (bits == 8 ? 256.0 : 65536.0) * 9.0 + 1.0;
        return static_cast<long>(100.0 * std::log10(x));
    }
};

class MeterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        HRESULT hr = S_OK;
        filter_ = static_cast<LevelMeterFilter*>(LevelMeterFilter::CreateInstance(nullptr, &hr));
        ASSERT_NE(filter_, nullptr);
        filter_->NonDelegatingAddRef();
    }
    void TearDown() override {
        if (filter_) filter_->NonDelegatingRelease();
    }
    void setBits(int bits, int channels = 1) {
        CMediaType t = pcmType(bits, channels);
        ASSERT_EQ(filter_->SetMediaType(PINDIR_INPUT, &t), S_OK);
    }
    // Runs the bytes through Transform and gives back what leaves the filter.
    std::vector<uint8_t> feed(std::vector<uint8_t> bytes) {
        CMediaSample sample(nullptr, static_cast<LONG>(bytes.size() ? bytes.size() : 1));
        BYTE* p = nullptr;
        sample.GetPointer(&p);
        if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
        sample.SetActualDataLength(static_cast<LONG>(bytes.size()));
        EXPECT_EQ(filter_->Transform(&sample), S_OK);
        return std::vector<uint8_t>(p, p + bytes.size());
    }
    std::vector<uint8_t> feed16(const std::vector<int16_t>& values) {
        std::vector<uint8_t> b(values.size() * 2);
        std::memcpy(b.data(), values.data(), b.size());
        return feed(b);
    }
    LONG level() {
        LONG l = -1;
        EXPECT_EQ(filter_->GetLevel(&l), S_OK);
        return l;
    }
    LevelMeterFilter* filter_ = nullptr;
};

}  // namespace gainmeter::test
