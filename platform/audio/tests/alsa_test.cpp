// The ALSA output on ALSA's own "null" device (no sound card needed): the device thread pulls every byte
// written, in real time.
#include <cstdlib>
#include <numeric>

#include "audio_fixture.h"

namespace platform::audio::test {
namespace {

TEST_F(AudioTest, AlsaChannelPullsEverythingWrittenOnTheNullDevice) {
    kernel::setClockMode(kernel::ClockMode::Real);
    setenv("KV_ALSA_DEVICE", "null", 1);
    setOutput(OutputKind::Alsa);
    const PcmFormat f{8000, 1, 16};
    auto s = PcmStream::open(f);
    if (!s) {
        unsetenv("KV_ALSA_DEVICE");
        kernel::setClockMode(kernel::ClockMode::Manual);
        GTEST_SKIP() << "ALSA's null device does not open here";
    }
    std::vector<uint8_t> data(1600);  // 100 ms
    std::iota(data.begin(), data.end(), uint8_t(0));
    s->write(data.data(), data.size());
    s->start();
    s->drain();
    EXPECT_EQ(s->bytesPlayed(), data.size());
    EXPECT_EQ(s->bytesQueued(), 0u);
    s->pause();
    s.reset();
    unsetenv("KV_ALSA_DEVICE");
    kernel::setClockMode(kernel::ClockMode::Manual);
}

}  // namespace
}  // namespace platform::audio::test
