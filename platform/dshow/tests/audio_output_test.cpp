// The audio renderer's default sink over the sound layer: the device presence it reports, and the bytes
// a WAV-file output receives on the virtual clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/audio/pcm_output.h"
#include "platform/dshow/audio_sink.h"
#include "platform/dshow/catalogue.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/kernel.h"
#include "testing/temp_folder.h"

namespace platform::dshow {
namespace {

// Checks the default audio sink against the sound layer from both sides. The first test flips the
// device-present flag through one interface and reads it through the other, so the two must share
// a single state, and resetCatalogue has to bring it back to present. The second sends PCM through
// the sink into a WAV file under a manual clock, moves the clock past the end of the sound and
// compares the file's tail with the input.
TEST(AudioOutputTest, SoundDevicePresenceIsTheSoundLayers) {
    audio::setDevicePresent(false);
    EXPECT_FALSE(audioHardwarePresent());
    setAudioHardwarePresent(true);
    EXPECT_TRUE(audio::devicePresent());
    setAudioHardwarePresent(false);
    EXPECT_FALSE(audio::devicePresent());
    resetCatalogue();
    EXPECT_TRUE(audioHardwarePresent());
}

TEST(AudioOutputTest, DefaultSinkPlaysThroughTheSoundLayersWavOutput) {
    const kv::testing::TempFolder folder("dshow-audio");
    const std::string path = folder / "out.wav";
    kernel::reset();
    kernel::setClockMode(kernel::ClockMode::Manual);
    audio::setOutput(audio::OutputKind::Wav, path);

    std::unique_ptr<AudioSink> sink = makeAudioSink();
    ASSERT_NE(dynamic_cast<PcmOutputSink*>(sink.get()), nullptr);
    // The fields agree with each other (3 bytes a frame, 8000 * 3 = 24000 bytes a second), so the
    // refusal concerns the 24-bit depth.
    WAVEFORMATEX bad{};
    bad.wFormatTag = WAVE_FORMAT_PCM;
    bad.nChannels = 1;
    bad.nSamplesPerSec = 8000;
    bad.wBitsPerSample = 24;
    bad.nBlockAlign = 3;
    bad.nAvgBytesPerSec = 24000;
    EXPECT_FALSE(sink->open(bad));

    WAVEFORMATEX wf{};
    wf.wFormatTag = WAVE_FORMAT_PCM;
    wf.nChannels = 1;
    wf.nSamplesPerSec = 8000;
    wf.wBitsPerSample = 16;
    wf.nBlockAlign = 2;
    wf.nAvgBytesPerSec = 16000;
    ASSERT_TRUE(sink->open(wf));
    std::vector<uint8_t> pcm(8000);  // a quarter of a second
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>(i * 7 + 3);
    // 3001 bytes are 1500 whole frames and one byte over.
    sink->write(pcm.data(), 3001);  // the odd byte waits for its frame's other half
    sink->write(pcm.data() + 3001, pcm.size() - 3001);
    kernel::advance(kernel::kTicksPerSecond);  // longer than the sound
    EXPECT_EQ(static_cast<PcmOutputSink*>(sink.get())->played(), pcm.size());
    sink->close();
    sink.reset();

    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_GE(file.size(), 44u);
    const std::vector<uint8_t> data(file.end() - static_cast<std::ptrdiff_t>(pcm.size()), file.end());
    EXPECT_EQ(data, pcm);

    // Output and clock mode outlive this test, so both go back for the ones after it.
    audio::setOutput(audio::OutputKind::Default);
    kernel::setClockMode(kernel::ClockMode::Automatic);
}

}  // namespace
}  // namespace platform::dshow
