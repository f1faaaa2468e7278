// The push stream over an output channel: a byte queue the channel pulls from.
#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/audio/pcm_output.h"
#include "platform/kernel/clock.h"

namespace platform::audio {

// Turns pushed bytes into a source that an output channel can pull from. write cuts its input into
// whole frames and appends them to the queue; readPcm, called by the channel, takes them off the
// front and counts them as played. Methods that look at or change the queue first ask the channel
// for framesPlayed, so that a clock-paced sink catches up with the time gone by. Lock order is
// mutex, then queueMutex, with queueMutex free during each channel call.
struct PcmStream::Impl final : PcmSource {
    PcmFormat format;
    // Calls into the channel are serialised by `mutex`; the queue has its own lock, which the channel
    // takes (from its device thread for ALSA) while holding neither.
    std::mutex mutex;
    std::mutex queueMutex;
    std::deque<uint8_t> queue;
    std::vector<uint8_t> partial;  // the start of a frame not yet complete
    uint64_t played = 0;
    std::unique_ptr<OutputChannel> channel;

    size_t readPcm(uint8_t* out, size_t bytes) override {
        std::lock_guard lock(queueMutex);
        size_t n = std::min(bytes, queue.size());
        std::copy_n(queue.begin(), n, out);
        queue.erase(queue.begin(), queue.begin() + static_cast<ptrdiff_t>(n));
        // Counts at the moment of the pull, and only what was really given: a request for 400
        // bytes with 100 queued adds 100.
        played += n;
        return n;
    }
};

PcmStream::PcmStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

PcmStream::~PcmStream() {
    // The channel holds a raw pointer to the Impl as its source, so it is stopped and destroyed
    // while the queue and its lock still exist.
    if (impl_->channel) impl_->channel->stop();
    impl_->channel.reset();
}

std::unique_ptr<PcmStream> PcmStream::open(const PcmFormat& format) {
    if (!format.valid()) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->format = format;
    // The Impl is on the heap, so this address stays good when the unique_ptr moves into the
    // stream.
    impl->channel = openOutputChannel(format, impl.get());
    if (!impl->channel) return nullptr;
    return std::unique_ptr<PcmStream>(new PcmStream(std::move(impl)));
}

size_t PcmStream::write(const void* data, size_t bytes) {
    std::lock_guard lock(impl_->mutex);
    impl_->channel->framesPlayed();  // what played before this write came first
    // Taken only after framesPlayed, which may call readPcm on this same thread; that locks
    // queueMutex too, and a std::mutex cannot be locked twice.
    std::lock_guard queueLock(impl_->queueMutex);
    auto* p = static_cast<const uint8_t*>(data);
    const size_t fb = impl_->format.frameBytes();
    auto& partial = impl_->partial;
    size_t taken = 0;
    if (!partial.empty()) {
        taken = std::min(bytes, fb - partial.size());
        partial.insert(partial.end(), p, p + taken);
        if (partial.size() == fb) {
            impl_->queue.insert(impl_->queue.end(), partial.begin(), partial.end());
            partial.clear();
        }
    }
    // With 4-byte frames, 3 bytes held over and 6 written: 1 completes the held frame, 4 go
    // straight to the queue and 1 is held. The queue thus has whole frames only.
    size_t whole = (bytes - taken) / fb * fb;
    impl_->queue.insert(impl_->queue.end(), p + taken, p + taken + whole);
    partial.insert(partial.end(), p + taken + whole, p + bytes);
    return bytes;
}

void PcmStream::start() {
    std::lock_guard lock(impl_->mutex);
    impl_->channel->start();
}

void PcmStream::pause() {
    std::lock_guard lock(impl_->mutex);
    impl_->channel->stop();
}

void PcmStream::flush() {
    std::lock_guard lock(impl_->mutex);
    // Bytes already due by the clock are counted as played rather than dropped.
    impl_->channel->framesPlayed();
    std::lock_guard queueLock(impl_->queueMutex);
    impl_->queue.clear();
    impl_->partial.clear();
}

void PcmStream::drain() {
    const uint32_t bps = impl_->format.bytesPerSecond();
    for (;;) {
        size_t left;
        {
            // Both locks end with this block, so other threads can write or pause during the
            // sleep.
            std::lock_guard lock(impl_->mutex);
            impl_->channel->framesPlayed();
            std::lock_guard queueLock(impl_->queueMutex);
            left = impl_->queue.size();
            if (left == 0 || !impl_->channel->running()) return;
        }
        // Wait for what is left, at least one millisecond.
        long long ticks = static_cast<long long>(left) * platform::kernel::kTicksPerSecond / bps + 1;
        platform::kernel::sleepUntil(platform::kernel::now() +
                                     std::max<long long>(ticks, platform::kernel::kTicksPerMillisecond));
    }
}

uint64_t PcmStream::bytesPlayed() {
    std::lock_guard lock(impl_->mutex);
    impl_->channel->framesPlayed();
    std::lock_guard queueLock(impl_->queueMutex);
    return impl_->played;
}

size_t PcmStream::bytesQueued() {
    std::lock_guard lock(impl_->mutex);
    impl_->channel->framesPlayed();
    std::lock_guard queueLock(impl_->queueMutex);
    // A held partial frame is not included.
    return impl_->queue.size();
}

const PcmFormat& PcmStream::format() const {
    return impl_->format;
}

}  // namespace platform::audio
