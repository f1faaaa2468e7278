// The ALSA output channel: a device thread pulling from the source as the default PCM device plays.
#include "platform/audio/alsa_channel.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace platform::audio {

namespace {

// Plays PCM on an ALSA device from a thread of its own. After open has set up the device, start
// launches run, which fills a buffer from the source and writes it in blocking calls until stop
// clears running_ and joins the thread. The running flag and the count of written frames are
// atomics because the thread and its callers share them.
constexpr unsigned kLatencyUs = 100'000;

// ALSA's messages about missing cards go nowhere.
void quietErrors(const char*, int, const char*, int, const char*, ...) {}

snd_pcm_t* openDefault() {
    static const bool quieted = [] {
        snd_lib_error_set_handler(quietErrors);
        return true;
    }();
    (void)quieted;
    // KV_ALSA_DEVICE selects another device; unset or empty, it gives "default".
    const char* name = std::getenv("KV_ALSA_DEVICE");
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, name && *name ? name : "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) return nullptr;
    return pcm;
}

}  // namespace

bool alsaDeviceAvailable() {
    snd_pcm_t* pcm = openDefault();
    if (!pcm) return false;
    snd_pcm_close(pcm);
    return true;
}

std::unique_ptr<AlsaChannel> AlsaChannel::open(const PcmFormat& format, PcmSource* source) {
    if (!format.valid()) return nullptr;
    snd_pcm_t* pcm = openDefault();
    if (!pcm) return nullptr;
    // Any depth other than 8 is opened as 16-bit samples.
    snd_pcm_format_t f = format.bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    if (snd_pcm_set_params(pcm, f, SND_PCM_ACCESS_RW_INTERLEAVED, format.channels, format.sampleRate, 1,
                           kLatencyUs) < 0) {
        snd_pcm_close(pcm);
        return nullptr;
    }
    return std::unique_ptr<AlsaChannel>(new AlsaChannel(format, source, pcm));
}

AlsaChannel::AlsaChannel(const PcmFormat& format, PcmSource* source, snd_pcm_t* pcm)
    : format_(format), source_(source), pcm_(pcm) {}

AlsaChannel::~AlsaChannel() {
    stop();
    snd_pcm_close(pcm_);
}

void AlsaChannel::start() {
    // The exchange lets only the first of several starts create a thread.
    if (running_.exchange(true)) return;
    snd_pcm_prepare(pcm_);
    thread_ = std::thread([this] { run(); });
}

void AlsaChannel::stop() {
    if (!running_.exchange(false)) return;
    // The join comes before the drop, so the thread is no longer writing. If run gave up early,
    // running_ is still true and the thread is joined here all the same.
    if (thread_.joinable()) thread_.join();
    snd_pcm_drop(pcm_);
}

uint64_t AlsaChannel::framesPlayed() {
    snd_pcm_sframes_t delay = 0;
    uint64_t written = framesWritten_;
    // Frames still queued are not yet heard: 4800 written with a delay of 960 gives 3840.
    if (running_ && snd_pcm_delay(pcm_, &delay) == 0 && delay > 0 && static_cast<uint64_t>(delay) <= written)
        return written - static_cast<uint64_t>(delay);
    return written;
}

void AlsaChannel::run() {
    const size_t frameBytes = format_.frameBytes();
    // A fiftieth of a second, 882 frames at 44,100 Hz, but at least 64.
    const size_t periodFrames = std::max<size_t>(format_.sampleRate / 50, 64);
    std::vector<uint8_t> buffer(periodFrames * frameBytes);
    const uint8_t silence = format_.bitsPerSample == 8 ? 0x80 : 0;
    while (running_) {
        size_t got = source_ ? source_->readPcm(buffer.data(), buffer.size()) : 0;
        // Drops a trailing partial frame, so 10 bytes of 4-byte frames count as 8; silence fills
        // the rest.
        got -= got % frameBytes;
        std::fill(buffer.begin() + static_cast<ptrdiff_t>(got), buffer.end(), silence);
        size_t done = 0;
        while (done < periodFrames && running_) {
            snd_pcm_sframes_t n =
                snd_pcm_writei(pcm_, buffer.data() + done * frameBytes, periodFrames - done);
            if (n < 0) {
                // After a recovered error such as an underrun, the loop retries with done
                // unchanged, so the unwritten part is not lost.
                if (snd_pcm_recover(pcm_, static_cast<int>(n), 1) < 0) return;
                continue;
            }
            done += static_cast<size_t>(n);
        }
        framesWritten_ += periodFrames;
    }
}

}  // namespace platform::audio
