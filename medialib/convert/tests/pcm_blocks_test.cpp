// The PCM block functions on small blocks whose results are worked out by hand.
#include "medialib/convert/pcm_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/win32/memory.h"

namespace medialib::test {
namespace {

namespace w = platform::win32;

// Runs the block functions on inputs small enough to work out by hand and compares the returned
// bytes or samples with literal vectors. The inputs are global memory blocks that a Held frees
// when its test ends. A result goes straight into take or take16, which copies it out and frees
// it, so a conversion must hand back a new block and leave its input alone. Calls expected to
// produce nothing are compared with null directly.
HGLOBAL block(const std::vector<uint8_t>& bytes) {
    HGLOBAL h = w::GlobalAlloc(w::GHND, bytes.size());
    std::memcpy(w::GlobalLock(h), bytes.data(), bytes.size());
    w::GlobalUnlock(h);
    return h;
}
HGLOBAL block16(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> b(samples.size() * 2);
    std::memcpy(b.data(), samples.data(), b.size());
    return block(b);
}
// The block's bytes; the block is freed.
std::vector<uint8_t> take(HGLOBAL h) {
    // A null result reads as an empty vector, so an unexpected refusal shows as a mismatch with
    // the expected values.
    if (!h) return {};
    // The length comes from the block itself, so each comparison also checks the size that the
    // conversion allocated.
    std::vector<uint8_t> out(w::GlobalSize(h));
    std::memcpy(out.data(), w::GlobalLock(h), out.size());
    w::GlobalUnlock(h);
    w::GlobalFree(h);
    return out;
}
std::vector<int16_t> take16(HGLOBAL h) {
    const std::vector<uint8_t> b = take(h);
    std::vector<int16_t> out(b.size() / 2);
    std::memcpy(out.data(), b.data(), out.size() * 2);
    return out;
}

struct Held {
    HGLOBAL h;
    ~Held() { w::GlobalFree(h); }
};

TEST(PcmBlocks, ConvertBitsBetween8And16) {
    Held in8{block({0x80, 0xFF, 0x00})};
    // 8-bit samples are unsigned around 0x80: 0xFF is 127 steps above it, and 127 x 256 is 0x7F00,
    // while 0x00 is 128 steps below it and gives -32768.
    EXPECT_EQ(take16(ConvertBits(in8.h, 8, 16)), (std::vector<int16_t>{0, 0x7F00, -32768}));
    Held in16{block16({-32768, 32767, 0, 256})};
    // The high byte is kept and moved up by 0x80, so 256 becomes 1 + 0x80 = 0x81.
    EXPECT_EQ(take(ConvertBits(in16.h, 16, 8)), (std::vector<uint8_t>{0x00, 0xFF, 0x80, 0x81}));
    // Other pairs give zero bytes of the new size; equal counts and no block give nothing.
    EXPECT_EQ(take(ConvertBits(in16.h, 16, 24)), std::vector<uint8_t>(12, 0));
    EXPECT_EQ(ConvertBits(in16.h, 16, 16), nullptr);
    EXPECT_EQ(ConvertBits(nullptr, 8, 16), nullptr);
}

TEST(PcmBlocks, ResampleInterpolatesBetweenFrames) {
    Held mono{block16({0, 1000, 2000, 3000})};
    // Up: half steps, the last frame held.
    EXPECT_EQ(take16(Resample(mono.h, 1000, 2000, 1, 16)),
              (std::vector<int16_t>{0, 500, 1000, 1500, 2000, 2500, 3000, 3000}));
    EXPECT_EQ(take16(Resample(mono.h, 2000, 1000, 1, 16)), (std::vector<int16_t>{0, 2000}));
    // Stereo frames keep their channels apart; 8-bit samples too.
    Held stereo8{block({0, 200, 100, 100})};
    // Left goes from 0 to 100 through 50 and right from 200 to 100 through 150.
    EXPECT_EQ(take(Resample(stereo8.h, 1, 2, 2, 8)),
              (std::vector<uint8_t>{0, 200, 50, 150, 100, 100, 100, 100}));
    // The size is rounded: 1,000 bytes from 11,025 to 8,000 Hz is 725.6 bytes.
    Held big{block(std::vector<uint8_t>(1000, 128))};
    EXPECT_EQ(take(Resample(big.h, 11025, 8000, 1, 8)).size(), 726u);
    EXPECT_EQ(Resample(big.h, 0, 8000, 1, 8), nullptr);
    EXPECT_EQ(Resample(big.h, 8000, 8000, 1, 8), nullptr);
}

TEST(PcmBlocks, ConvertChannelsRepeatsOrKeepsTheLeft) {
    Held stereo{block16({10, 20, 30, 40})};
    // Averaging the frames would give 15 and 35 instead.
    EXPECT_EQ(take16(ConvertChannels(stereo.h, 2, 1, 16)), (std::vector<int16_t>{10, 30}));
    Held mono{block({10, 30})};
    EXPECT_EQ(take(ConvertChannels(mono.h, 1, 2, 8)), (std::vector<uint8_t>{10, 10, 30, 30}));
    EXPECT_EQ(ConvertChannels(mono.h, 1, 1, 8), nullptr);
}

TEST(PcmBlocks, MixPcmLimitsAndKeepsTheLongerTail) {
    Held a{block16({30000, -30000, 100})}, b{block16({10000, -10000, 50})};
    // The sums 40000 and -40000 stop at the 16-bit limits, and 150 fits.
    EXPECT_EQ(take16(MixPcm(a.h, b.h, 16)), (std::vector<int16_t>{32767, -32768, 150}));
    Held c{block({250, 10, 128})}, d{block({250, 10, 200})};
    // 8-bit samples are added as distances from 128: 122 + 122 stops at 127, stored as 255, and
    // -118 twice stops at -128, stored as 0.
    EXPECT_EQ(take(MixPcm(c.h, d.h, 8)), (std::vector<uint8_t>{255, 0, 200}));
    std::vector<uint8_t> longBytes(1000), shortBytes(600, 0);
    for (size_t i = 0; i < longBytes.size(); ++i) longBytes[i] = uint8_t(i * 7);
    Held l{block(longBytes)}, s{block(shortBytes)};
    const std::vector<uint8_t> mixed = take(MixPcm(l.h, s.h, 16));
    ASSERT_EQ(mixed.size(), 1000u);
    // Beyond the 600 bytes of the shorter block the longer one must come through unchanged.
    EXPECT_TRUE(std::equal(mixed.begin() + 600, mixed.end(), longBytes.begin() + 600));
    EXPECT_EQ(MixPcm(l.h, nullptr, 16), nullptr);
}

TEST(PcmBlocks, ConvertPcmChainsTheSteps) {
    platform::dshow::WAVEFORMATEX from{}, to{};
    from.nChannels = 1, from.nSamplesPerSec = 1000, from.wBitsPerSample = 8;
    to.nChannels = 2, to.nSamplesPerSec = 2000, to.wBitsPerSample = 16;
    Held in{block({0x80, 0x90})};
    // 8 to 16 bits (0, 0x1000), doubled rate (0, 0x800, 0x1000, 0x1000), two channels.
    EXPECT_EQ(take16(ConvertPcm(in.h, from, to)),
              (std::vector<int16_t>{0, 0, 0x800, 0x800, 0x1000, 0x1000, 0x1000, 0x1000}));
    EXPECT_EQ(ConvertPcm(in.h, from, from), nullptr);
}

}  // namespace
}  // namespace medialib::test
