// Camera controls acting on the pictures the camera sends: brightness, contrast, gamma, saturation,
// colour enable and the red and blue gains. Neutral values leave a picture unchanged, bit for bit.
#pragma once

#include <array>
#include <cstdint>

#include "platform/camera/camera_registers.h"
#include "platform/camera/picture.h"

namespace platform::camera {

class PictureControls {
  public:
    PictureControls() { update(ControlValues{}); }
    // Rebuilds the lookup tables (not per frame: only when a value changed).
    void update(const ControlValues& values);
    void apply(Picture& picture) const;
    bool identity() const { return identity_; }

  private:
    std::array<uint8_t, 256> luma_{};
    std::array<uint8_t, 256> cb_{};
    std::array<uint8_t, 256> cr_{};
    bool identity_ = true;
};

// Flips a picture left-right in place (a mirrored sensor).
void MirrorPicture(Picture& picture);

}  // namespace platform::camera
