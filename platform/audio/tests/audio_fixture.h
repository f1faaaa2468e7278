// Shared set-up of the sound tests: the manual clock, a private folder and the WAV sink's files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/audio/pcm_output.h"
#include "platform/kernel/clock.h"
#include "testing/temp_folder.h"

namespace platform::audio::test {

// Gives sound tests a clock they move by hand and an output they can read back byte for byte.
// AudioTest sends the output to WAV files in its own temporary folder; a test plays something,
// moves time on with advanceMs, then compares wavData of the file with what should have been
// heard.
inline void advanceMs(long long ms) {
    kernel::advance(ms * kernel::kTicksPerMillisecond);
}

// The data chunk of a WAV file we wrote (header checked on the way).
inline std::vector<uint8_t> wavData(const std::string& path, const PcmFormat& f) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_GE(bytes.size(), 44u) << path;
    // EXPECT_GE does not stop the function, so this return keeps the header reads below in bounds.
    if (bytes.size() < 44) return {};
    auto le32 = [&](size_t o) {
        return uint32_t(bytes[o]) | uint32_t(bytes[o + 1]) << 8 | uint32_t(bytes[o + 2]) << 16 |
               uint32_t(bytes[o + 3]) << 24;
    };
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(24), f.sampleRate);
    EXPECT_EQ(bytes[22], f.channels);
    EXPECT_EQ(bytes[34], f.bitsPerSample);
    uint32_t size = le32(40);
    // An odd data size is followed by one pad byte that the chunk size leaves out: 5 data bytes
    // give 42 here and a 50-byte file.
    EXPECT_EQ(le32(4), 36 + size + (size & 1));
    EXPECT_EQ(bytes.size(), 44 + size + (size & 1));
    return std::vector<uint8_t>(bytes.begin() + 44,
                                bytes.begin() + 44 + std::min<size_t>(size, bytes.size() - 44));
}

class AudioTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kernel::setClockMode(kernel::ClockMode::Manual);
        dir_ = folder_.path();
        // Setting the output restarts the channel count, so the first channel of each test writes
        // wav(0).
        setOutput(OutputKind::Wav, wav());
        setDevicePresent(true);
        setDeviceAllocated(false);
    }
    void TearDown() override { setOutput(OutputKind::Null); }
    std::string wav(int n = 0) const {
        return dir_ + (n == 0 ? std::string("/out.wav") : "/out-" + std::to_string(n) + ".wav");
    }
    kv::testing::TempFolder folder_{"audio"};
    std::string dir_;
};

}  // namespace platform::audio::test
