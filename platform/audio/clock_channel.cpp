// The clock-paced output channel of the null and WAV sinks.
#include "platform/audio/clock_channel.h"

#include "platform/kernel/clock.h"

namespace platform::audio {

namespace {
// Turns elapsed platform time into frames pulled from the source, in pieces of at most this many
// frames. No thread runs here: stop() and framesPlayed() do the pulling through catchUp().
constexpr uint64_t kChunkFrames = 4096;
}

ClockChannel::ClockChannel(const PcmFormat& format, PcmSource* source, std::unique_ptr<WavWriter> writer)
    : format_(format),
      source_(source),
      writer_(std::move(writer)),
      chunk_(kChunkFrames * format.frameBytes()) {}

ClockChannel::~ClockChannel() {
    // Pulls the last due frames while the writer is still open.
    stop();
    if (writer_) writer_->close();
}

void ClockChannel::start() {
    std::lock_guard lock(mutex_);
    if (running_) return;
    running_ = true;
    startTime_ = platform::kernel::now();
    framesAtStart_ = frames_;
}

void ClockChannel::stop() {
    std::lock_guard lock(mutex_);
    // Must come before running_ is cleared, because catchUp() does nothing on a stopped channel.
    catchUp();
    running_ = false;
}

bool ClockChannel::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

uint64_t ClockChannel::framesPlayed() {
    std::lock_guard lock(mutex_);
    catchUp();
    return frames_;
}

void ClockChannel::catchUp() {
    if (!running_) return;
    long long elapsed = platform::kernel::now() - startTime_;
    if (elapsed <= 0) return;
    // Counted from the start each time, so rounding does not add up. Half a second at 44100 Hz
    // makes 22050 frames due: five chunks of 4096, then 1570.
    auto due = static_cast<uint64_t>(static_cast<unsigned __int128>(elapsed) * format_.sampleRate /
                                     platform::kernel::kTicksPerSecond);
    uint64_t target = framesAtStart_ + due;
    const size_t frameBytes = format_.frameBytes();
    while (frames_ < target) {
        uint64_t n = std::min<uint64_t>(target - frames_, kChunkFrames);
        size_t got = source_ ? source_->readPcm(chunk_.data(), n * frameBytes) : 0;
        got -= got % frameBytes;
        if (writer_ && got) writer_->write(chunk_.data(), got);
        // Time passes even when the source gives less, so the full request is counted.
        frames_ += n;
    }
}

}  // namespace platform::audio
