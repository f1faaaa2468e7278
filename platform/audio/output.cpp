// Choice of the default output and the channel factory.
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/audio/alsa_channel.h"
#include "platform/audio/clock_channel.h"
#include "platform/audio/pcm_output.h"
#include "platform/kernel/clock.h"

namespace platform::audio {

namespace {

// Keeps the process-wide choice of sound output and builds channels from it. An explicit setOutput
// wins over the environment, which is consulted at most once, when the choice is first needed.
// openOutputChannel resolves the choice and returns an ALSA channel or a clock-driven one, with or
// without a WAV writer. One mutex guards all the state. The present and allocated flags are only
// stored and reported here; opening a channel does not check them.
struct OutputState {
    std::mutex mutex;
    bool chosen = false;
    OutputKind kind = OutputKind::Default;
    std::string wavPath;
    unsigned wavCount = 0;
    bool present = true;
    bool allocated = false;
};

OutputState& state() {
    static OutputState s;
    return s;
}

// Reads KV_AUDIO_OUTPUT once when nothing was set by a call.
void chooseFromEnvironment(OutputState& s) {
    // The caller must hold the mutex. Unrecognised values, and "wav:" without a path, leave the
    // kind at Default.
    if (s.chosen) return;
    s.chosen = true;
    const char* env = std::getenv("KV_AUDIO_OUTPUT");
    std::string v = env ? env : "";
    if (v == "null")
        s.kind = OutputKind::Null;
    else if (v == "alsa")
        s.kind = OutputKind::Alsa;
    else if (v.rfind("wav:", 0) == 0 && v.size() > 4)
        s.kind = OutputKind::Wav, s.wavPath = v.substr(4);
}

OutputKind resolve(OutputState& s) {
    chooseFromEnvironment(s);
    if (s.kind != OutputKind::Default) return s.kind;
    // The result is not stored, so Default is decided anew on each call and can change with the
    // clock mode or the device. The device is probed only under the real clock.
    if (platform::kernel::clockMode() == platform::kernel::ClockMode::Real && alsaDeviceAvailable())
        return OutputKind::Alsa;
    return OutputKind::Null;
}

// The first file gets the path itself, later ones a number before the extension: "out/a.wav" with
// n = 2 becomes "out/a-2.wav".
std::string wavPathFor(const std::string& path, unsigned n) {
    if (n == 0) return path;
    std::filesystem::path p(path);
    std::filesystem::path name = p.stem().string() + "-" + std::to_string(n) + p.extension().string();
    return (p.parent_path() / name).string();
}

}  // namespace

bool PcmFormat::valid() const {
    return (bitsPerSample == 8 || bitsPerSample == 16) && channels >= 1 && channels <= 8 &&
           sampleRate >= 100 && sampleRate <= 384000;
}

PcmFormat pcmFormatOf(const WAVEFORMATEX& wf) {
    PcmFormat f{wf.nSamplesPerSec, wf.nChannels, wf.wBitsPerSample};
    // The block size must agree with the channels and bits; any mismatch returns a default
    // PcmFormat in place of the converted one.
    if (wf.wFormatTag != WAVE_FORMAT_PCM || !f.valid() || wf.nBlockAlign != f.frameBytes()) return {};
    return f;
}

void setOutput(OutputKind kind, const std::string& wavPath) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.chosen = true;
    s.kind = kind;
    s.wavPath = wavPath;
    // Restarts the numbering, so the next WAV file takes the new path unchanged.
    s.wavCount = 0;
}

OutputKind currentOutput() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return resolve(s);
}

void setDevicePresent(bool present) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.present = present;
}
bool devicePresent() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.present;
}
void setDeviceAllocated(bool allocated) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.allocated = allocated;
}
bool deviceAllocated() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.allocated;
}

std::unique_ptr<OutputChannel> openOutputChannel(const PcmFormat& format, PcmSource* source) {
    if (!format.valid()) return nullptr;
    auto& s = state();
    std::unique_lock lock(s.mutex);
    switch (resolve(s)) {
        case OutputKind::Alsa:
            // Released first so that other calls on this state do not wait while the device opens.
            lock.unlock();
            return AlsaChannel::open(format, source);
        case OutputKind::Wav: {
            // The number is taken under the lock, so two channels never get the same one; a failed
            // open still uses it up.
            auto writer = std::make_unique<WavWriter>(wavPathFor(s.wavPath, s.wavCount++), format);
            if (!writer->ok()) return nullptr;
            return std::make_unique<ClockChannel>(format, source, std::move(writer));
        }
        default:
            return std::make_unique<ClockChannel>(format, source, nullptr);
    }
}

}  // namespace platform::audio
