// A camera the library streams from: the kernel-streaming filter or a V4L2 node behind one contract.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/ntstatus.h"
#include "platform/base/types.h"

namespace platform::grabora {

struct FrameSize {
    int width = 0;
    int height = 0;
    bool operator==(const FrameSize&) const = default;
};

// A picture in I420: the Y plane, then U and V at half size each way (width and height even).
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> data;
    static size_t bytesFor(int width, int height) { return static_cast<size_t>(width) * height * 3 / 2; }
};

class Camera {
  public:
    virtual ~Camera() = default;
    virtual int kind() const = 0;  // GRABORA_KIND_*
    // The sizes the camera offers, smallest first, without repeats.
    virtual std::vector<FrameSize> sizes() = 0;
    // Streams `size` at about `fps`; false when the camera refuses.
    virtual bool start(FrameSize size, double fps) = 0;
    // Waits for the next picture; false when the stream stopped or failed. `frame` keeps its buffer.
    virtual bool read(Frame* frame) = 0;
    // Safe from another thread: ends a waiting read.
    virtual void stop() = 0;
    // One property request, the buffer as the driver's IOCTL takes it (a KSPROPERTY header first).
    virtual NTSTATUS property(void* in, ULONG inLength, void* out, ULONG outLength, ULONG* returned) = 0;
    virtual void* handle() = 0;  // the filter handle, or the V4L2 descriptor as a pointer-sized value
};

std::unique_ptr<Camera> openKsCamera(const std::string& filterPath);
// Null when the node is not a V4L2 capture device.
std::unique_ptr<Camera> openV4l2Camera(const std::string& node);

}  // namespace platform::grabora
