// The camera's control registers: the vendor requests of the picture, colour, status and register groups.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>

#include "platform/usb/usb_device.h"

namespace platform::camera {

// Values the camera keeps for its vendor requests; one set is live, one the saved user settings.
struct ControlValues {
    // Picture group.
    uint8_t exposureMode = 0;  // 0 automatic, 255 manual
    uint8_t gain = 10;
    std::array<uint8_t, 2> shutter = {183, 0};
    uint8_t backlight = 255;
    uint8_t contrast = 32;  // 0..63, 32 neutral
    uint8_t flickerless = 255;
    uint8_t pictureControl5 = 127;
    uint8_t brightness = 36;  // 0..127, 36 neutral
    uint8_t gamma = 15;       // 0..31, 15 neutral
    // Colour group.
    uint8_t whiteBalance = 4;
    uint8_t colourControl1 = 15;
    uint8_t colourControl2 = 32;
    uint8_t redGain = 127;
    uint8_t blueGain = 127;
    uint8_t colourEnable = 255;
    int8_t saturation = 0;  // -100..100
    // Status group.
    uint8_t mirror = 0;  // setting of 0x3300; the picture flip itself is the host's
    uint8_t cameraSwitch = 1;
    std::array<uint8_t, 2> light = {0, 255};
    uint8_t fullAutomatic = 0;
    uint8_t statusControl25 = 0;
    uint8_t mainsFrequency = 0;

    bool operator==(const ControlValues&) const = default;
};

// Fixed identity of the camera, set when it is built.
struct CameraIdentity {
    uint16_t cameraType = 3;  // 1: basic; 2 and up: more controls; 3 and up: audio mode
    // Zero: the sensor sends its pictures flipped left-right, for the host to flip back when the
    // mirror setting is off; non-zero: it sends them the right way round.
    uint8_t mirrorByte = 1;
    std::array<uint8_t, 12> capabilities = {72, 64, 56, 0, 0, 0, 0, 0, 0, 0x04, 0, 0};
    std::array<uint8_t, 9> infoBlock = {1, 0, 2, 0, 0x11, 0x20, 0, 0, 0};
    uint16_t statusWord = 0x0001;
    std::array<uint8_t, 4> statusLong = {0x34, 0x12, 0, 0};
    uint8_t flagRegister = 0x00;  // register 0xC200
};

class CameraRegisters {
  public:
    explicit CameraRegisters(CameraIdentity identity = {});

    // A vendor request of codes 1..6 and 9..12 (the mode command is the camera's own); Stall for an
    // unknown code, selector or index, or too little data for a set.
    [[nodiscard]] usb::ControlOutcome handle(const USB_DEFAULT_PIPE_SETUP_PACKET& setup,
                                             std::span<uint8_t> data, size_t& transferred);

    const ControlValues& values() const { return live_; }
    ControlValues& values() { return live_; }
    const ControlValues& userSettings() const { return user_; }
    const CameraIdentity& identity() const { return identity_; }
    bool registerAccessOpen() const { return registerOpen_; }
    uint8_t registerValue(uint16_t address) const;
    void setRegister(uint16_t address, uint8_t value) { registers_[address] = value; }
    // Bumps on every change of a picture-affecting value.
    uint32_t generation() const { return generation_; }

  private:
    // Address of the byte a selector of a group is stored in, with its size; null when unknown.
    uint8_t* picture(uint16_t selector, size_t& size);
    uint8_t* colour(uint16_t selector, size_t& size);
    usb::ControlOutcome status(bool in, uint16_t selector, std::span<uint8_t> data, size_t& transferred);

    CameraIdentity identity_;
    ControlValues live_{};
    ControlValues user_{};
    std::map<uint16_t, uint8_t> registers_;
    bool registerOpen_ = false;
    uint8_t registerCommand_ = 0;
    uint32_t generation_ = 0;
};

}  // namespace platform::camera
