// A camera whose pictures and driver answers the test scripts.
#pragma once

#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/grabora/camera.h"
#include "platform/grabora/grabora.h"

namespace kvtest {

// Stands in for a device so that a test decides which pictures arrive and when. The test pushes
// pictures into a queue, the streaming thread blocks in read until one is there, and drain lets
// the test wait for the queue to empty. One mutex guards the queue, the stop flag and the read
// count, and one condition variable wakes both sides.
class FakeCamera final : public platform::grabora::Camera {
  public:
    using Answer =
        std::function<NTSTATUS(void* in, ULONG inLength, void* out, ULONG outLength, ULONG* returned)>;

    std::vector<platform::grabora::FrameSize> offered{{160, 120}, {320, 240}};
    // By default a property request is refused with zero bytes returned; a test can assign another
    // function.
    Answer answer = [](void*, ULONG, void*, ULONG, ULONG* r) {
        *r = 0;
        return STATUS_NOT_FOUND;
    };

    // Queues a picture of uniform luma (chroma neutral) for the next read.
    void push(int width, int height, uint8_t luma) {
        std::lock_guard<std::mutex> l(m_);
        platform::grabora::Frame f;
        f.width = width;
        f.height = height;
        // Fills all planes with 128, the neutral chroma value, before the luma part is
        // overwritten.
        f.data.assign(platform::grabora::Frame::bytesFor(width, height), 128);
        std::memset(f.data.data(), luma, size_t(width) * height);
        queue_.push_back(std::move(f));
        cv_.notify_all();
    }
    int reads() {
        std::lock_guard<std::mutex> l(m_);
        return reads_;
    }

    int kind() const override { return platform::grabora::GRABORA_KIND_KS; }
    std::vector<platform::grabora::FrameSize> sizes() override { return offered; }
    bool start(platform::grabora::FrameSize, double) override {
        std::lock_guard<std::mutex> l(m_);
        // Allows reading again after a stop; pictures still queued are kept.
        stopped_ = false;
        return true;
    }
    bool read(platform::grabora::Frame* frame) override {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait(l, [&] { return stopped_ || !queue_.empty(); });
        // Stop wins over queued pictures, so a test that needs one delivered must drain before
        // stopping.
        if (stopped_) return false;
        *frame = std::move(queue_.front());
        queue_.pop_front();
        ++reads_;
        // Wakes a waiting drain, which shares the condition variable with read.
        cv_.notify_all();
        return true;
    }
    // Waits until every queued picture was taken by the streaming thread.
    void drain() {
        // An empty queue means the pictures were taken, not that they were already processed. A
        // stop also ends the wait, so a test cannot hang on pictures nobody will read.
        std::unique_lock<std::mutex> l(m_);
        cv_.wait(l, [&] { return stopped_ || queue_.empty(); });
    }
    void stop() override {
        std::lock_guard<std::mutex> l(m_);
        stopped_ = true;
        cv_.notify_all();
    }
    NTSTATUS property(void* in, ULONG inLength, void* out, ULONG outLength, ULONG* returned) override {
        // Called without the mutex, so a scripted answer may itself push pictures.
        return answer(in, inLength, out, outLength, returned);
    }
    void* handle() override { return this; }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<platform::grabora::Frame> queue_;
    bool stopped_ = false;
    int reads_ = 0;
};

}  // namespace kvtest
