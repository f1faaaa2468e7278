// Compressed payloads: the band encoder behind the camera's payload encoder interface.
#pragma once

#include "platform/camera/band_encoder.h"
#include "platform/camera/payload_encoder.h"

namespace platform::camera {

class BandPayloadEncoder final : public PayloadEncoder {
  public:
    bool configure(const CameraMode& mode) override;
    bool encode(const Picture& picture, std::span<uint8_t> payload) override;
    const BandEncoder& encoder() const { return encoder_; }

  private:
    BandEncoder encoder_;
    CameraMode mode_{};
};

}  // namespace platform::camera
