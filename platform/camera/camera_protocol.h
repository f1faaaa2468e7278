// Vendor requests, selectors and wire constants the camera and the driver's control code share.
#pragma once

#include <array>
#include <cstdint>

namespace platform::camera {

// Request codes (bRequest) of the vendor device requests.
enum VendorRequest : uint8_t {
    kSetPicture = 1,
    kGetPicture = 2,
    kSetColour = 3,
    kGetColour = 4,
    kSetStatus = 5,
    kGetStatus = 6,
    kSetMode = 7,
    kWriteRegister = 9,
    kReadRegister = 10,
    kReadRegister2 = 11,
    kRegisterCommand = 12,
};

// wIndex of each request group.
inline constexpr uint16_t kControlIndex = 3;     // requests 1..6
inline constexpr uint16_t kModeIndex = 4;        // request 7
inline constexpr uint16_t kRegisterIndex = 255;  // requests 9..12

// Selectors (wValue). Data is one byte unless noted.
namespace selector {
// Picture group (requests 1 and 2).
inline constexpr uint16_t kExposureMode = 0x2000;  // 255 manual, 0 automatic
inline constexpr uint16_t kGain = 0x2100;          // set only
inline constexpr uint16_t kShutter = 0x2300;       // set, 2 bytes: value, 0
inline constexpr uint16_t kBacklight = 0x2600;     // 255 on, 0 off
inline constexpr uint16_t kContrast = 0x2700;
inline constexpr uint16_t kFlickerless = 0x2900;  // 255 on, 0 off
inline constexpr uint16_t kPictureControl5 = 0x2A00;
inline constexpr uint16_t kBrightness = 0x2B00;
inline constexpr uint16_t kGamma = 0x2C00;
// Colour group (requests 3 and 4).
inline constexpr uint16_t kWhiteBalance = 0x1000;
inline constexpr uint16_t kColourControl1 = 0x1100;
inline constexpr uint16_t kColourControl2 = 0x1200;
inline constexpr uint16_t kRedGain = 0x1300;
inline constexpr uint16_t kBlueGain = 0x1400;
inline constexpr uint16_t kColourEnable = 0x1500;  // 255 on, 0 off
inline constexpr uint16_t kSaturation = 0x1600;    // signed byte
// Status group (requests 5 and 6).
inline constexpr uint16_t kSaveUserSettings = 0x0200;     // no data
inline constexpr uint16_t kRestoreUserSettings = 0x0300;  // no data
inline constexpr uint16_t kFactoryReset = 0x0400;         // no data
inline constexpr uint16_t kGainGet = 0x0500;
inline constexpr uint16_t kShutterGet = 0x0600;      // 2 bytes
inline constexpr uint16_t kCameraType = 0x0B00;      // 2 bytes, little-endian
inline constexpr uint16_t kRegisterAccess = 0x3000;  // 0x6D opens, 0 closes
inline constexpr uint16_t kStatusWord = 0x3100;      // 2 bytes
inline constexpr uint16_t kCameraSwitch = 0x3200;    // 1 on, 0 off
inline constexpr uint16_t kMirror = 0x3300;          // set 1/0; get bit 0
inline constexpr uint16_t kStreamingLight = 0x3400;  // 2 bytes
inline constexpr uint16_t kFullAutomatic = 0x3500;   // 255 on, 0 off
inline constexpr uint16_t kStatusControl25 = 0x3600;
inline constexpr uint16_t kMirrorByte = 0x3700;
inline constexpr uint16_t kCapabilities = 0x3800;    // 12 bytes
inline constexpr uint16_t kInfoBlock = 0x4000;       // 9 bytes
inline constexpr uint16_t kStatusLong = 0x4100;      // 4 bytes
inline constexpr uint16_t kMainsFrequency = 0x4200;  // 0 or 255
// Register group (request 12).
inline constexpr uint16_t kRegisterCommand = 0x3900;
}  // namespace selector

inline constexpr uint8_t kRegisterOpen = 0x6D;
inline constexpr uint16_t kFlagRegister = 0xC200;  // bit 1 clear: the register flag is set
inline constexpr uint8_t kOn = 255;
inline constexpr uint8_t kOff = 0;

inline constexpr uint16_t kCapabilityBlockSize = 12;
inline constexpr uint16_t kInfoBlockSize = 9;

// The mode command: request 7, value 0x0100, index 4, 12 bytes host to device.
inline constexpr uint16_t kModeCommandValue = 0x0100;
inline constexpr uint16_t kModeCommandSize = 12;
// Byte 0 = SizeCode[sizeIndex * 2 + compressed] << 3 | RateCode[rateIndex].
inline constexpr std::array<uint8_t, 9> RateCode = {5, 4, 3, 2, 1, 0, 0, 0, 4};
inline constexpr std::array<uint8_t, 10> SizeCode = {4, 4, 4, 4, 1, 0, 1, 0, 3, 2};

// Frames on the isochronous pipe: an 8-byte header, the payload, a 4-byte trailer.
inline constexpr uint32_t kFrameHeaderSize = 8;
inline constexpr uint32_t kFrameTrailerSize = 4;
inline constexpr uint8_t kHeaderKindFull = 1;   // bytes 6-7 carry the extra word
inline constexpr uint8_t kHeaderKindShort = 2;  // byte 7 carries the last trailer byte

// Interface and endpoints of the video function.
inline constexpr uint8_t kVideoInterface = 0;
inline constexpr uint8_t kPacketsPerTransfer = 32;

}  // namespace platform::camera
