// Raw payload encoder.
#include "platform/camera/payload_encoder.h"

#include "platform/camera/raw_payload.h"

namespace platform::camera {

bool RawPayloadEncoder::configure(const CameraMode& mode) {
    // Nothing needs preparing here, so the answer depends on the mode alone.
    return !mode.compressed;
}

bool RawPayloadEncoder::encode(const Picture& picture, std::span<uint8_t> payload) {
    // Fails when a side is not a multiple of 4.
    return PackRawPayload(picture, payload);
}

}  // namespace platform::camera
