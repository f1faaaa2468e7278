// Frame differencing on sampled luma, with a run of agreeing pictures before the state flips.
#include "platform/grabora/motion.h"

#include <cstdlib>
#include <cstring>

namespace platform::grabora {

// Compares a picture's luma with the one stored before it and reports a flip once enough pictures
// in a row contradict the current state. Resetting drops the reference and the run but leaves the
// moving state, so the next flip is still judged against it.
void MotionDetector::reset() {
    reference_.clear();
    width_ = height_ = 0;
    agree_ = 0;
}

double MotionDetector::changedShare(const Frame& frame) const {
    if (frame.width != width_ || frame.height != height_ || reference_.empty()) return 0.0;
    long changed = 0, samples = 0;
    for (int y = 0; y < frame.height; y += kSampleStep) {
        const uint8_t* a = frame.data.data() + size_t(y) * frame.width;
        const uint8_t* b = reference_.data() + size_t(y) * frame.width;
        for (int x = 0; x < frame.width; x += kSampleStep, ++samples)
            changed += std::abs(int(a[x]) - int(b[x])) > kPixelDelta;
    }
    return samples ? double(changed) / double(samples) : 0.0;
}

MotionDetector::Change MotionDetector::step(const Frame& frame) {
    const size_t luma = size_t(frame.width) * frame.height;
    if (frame.data.size() < luma) return Change::None;
    const bool fresh = frame.width != width_ || frame.height != height_ || reference_.empty();
    const bool now = !fresh && changedShare(frame) > double(threshold_);
    // Must follow the comparison, or the picture would be measured against itself.
    reference_.assign(frame.data.begin(), frame.data.begin() + static_cast<std::ptrdiff_t>(luma));
    width_ = frame.width;
    height_ = frame.height;
    if (fresh) return Change::None;
    // Counts only pictures that contradict the state; with frames_ at 3, two moving pictures and
    // then a still one put a quiet detector back to 0.
    agree_ = now != moving_ ? agree_ + 1 : 0;
    if (agree_ < frames_) return Change::None;
    agree_ = 0;
    moving_ = now;
    return now ? Change::Motion : Change::Quiet;
}

}  // namespace platform::grabora
