// How the camera turns a picture into a frame payload: raw bands, or compressed bands via a plug-in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/camera/mode_command.h"
#include "platform/camera/picture.h"

namespace platform::camera {

class PayloadEncoder {
  public:
    virtual ~PayloadEncoder() = default;
    // Prepares for a mode (allocations belong here); false when the encoder cannot serve it.
    [[nodiscard]] virtual bool configure(const CameraMode& mode) = 0;
    // Writes exactly mode.payloadBytes() bytes for a picture of the mode's size; false on failure.
    [[nodiscard]] virtual bool encode(const Picture& picture, std::span<uint8_t> payload) = 0;
};

class RawPayloadEncoder final : public PayloadEncoder {
  public:
    bool configure(const CameraMode& mode) override;
    bool encode(const Picture& picture, std::span<uint8_t> payload) override;
};

}  // namespace platform::camera
