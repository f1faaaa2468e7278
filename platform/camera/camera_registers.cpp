// Vendor request handling of the simulated camera: every set is stored and read back by its get.
#include "platform/camera/camera_registers.h"

#include <algorithm>
#include <cstring>

#include "platform/camera/camera_protocol.h"

namespace platform::camera {

using usb::ControlOutcome;

// Answers the camera's vendor control requests from stored values. handle checks index and
// direction, then routes by request code: picture and colour selectors resolve to an address
// inside live_, so one path serves both get and set, while the status group has its own method and
// the registers live in a sparse map. user_ holds the saved copy that a restore brings back.
// generation_ rises with each accepted picture or colour set, and with restore and reset, so
// comparing two readings reveals a change. A refused request stalls with transferred at 0.
CameraRegisters::CameraRegisters(CameraIdentity identity) : identity_(identity) {
    user_ = live_;
    // The flag register starts from the identity but is an ordinary map entry, so a later register
    // write replaces it.
    registers_[kFlagRegister] = identity_.flagRegister;
}

// A register that was never written reads as 0, and looking it up adds no entry to the map.
uint8_t CameraRegisters::registerValue(uint16_t address) const {
    const auto it = registers_.find(address);
    return it == registers_.end() ? 0 : it->second;
}

// The pointer leads straight into live_, so handle can read or write through it. size is the
// number of bytes valid there and must bound each copy; a null result means the selector is
// unknown.
uint8_t* CameraRegisters::picture(uint16_t selector, size_t& size) {
    size = 1;
    switch (selector) {
        case selector::kExposureMode:
            return &live_.exposureMode;
        case selector::kGain:
            return &live_.gain;
        case selector::kShutter:
            size = 2;
            return live_.shutter.data();
        case selector::kBacklight:
            return &live_.backlight;
        case selector::kContrast:
            return &live_.contrast;
        case selector::kFlickerless:
            return &live_.flickerless;
        case selector::kPictureControl5:
            return &live_.pictureControl5;
        case selector::kBrightness:
            return &live_.brightness;
        case selector::kGamma:
            return &live_.gamma;
        default:
            return nullptr;
    }
}

uint8_t* CameraRegisters::colour(uint16_t selector, size_t& size) {
    size = 1;
    switch (selector) {
        case selector::kWhiteBalance:
            return &live_.whiteBalance;
        case selector::kColourControl1:
            return &live_.colourControl1;
        case selector::kColourControl2:
            return &live_.colourControl2;
        case selector::kRedGain:
            return &live_.redGain;
        case selector::kBlueGain:
            return &live_.blueGain;
        case selector::kColourEnable:
            return &live_.colourEnable;
        case selector::kSaturation:
            // The signed value travels as its two's complement byte: -100 is sent as 0x9C.
            return reinterpret_cast<uint8_t*>(&live_.saturation);
        default:
            return nullptr;
    }
}

namespace {

// Copies a get's answer: as much as the host asked for.
ControlOutcome Answer(std::span<uint8_t> data, const uint8_t* value, size_t size, size_t& transferred) {
    // A host asking for 8 of the 12 capability bytes gets the first 8; one asking for more gets 12
    // and the rest of its buffer is left alone. With an empty buffer the copy is skipped and the
    // request still succeeds.
    transferred = std::min(size, data.size());
    if (transferred) std::memcpy(data.data(), value, transferred);
    return ControlOutcome::Ack;
}

}  // namespace

// A get either builds its answer in tmp or points src at stored bytes, and both end in the same
// Answer call. A set is tried first as a command without data, then as a value to store.
ControlOutcome CameraRegisters::status(bool in, uint16_t sel, std::span<uint8_t> data, size_t& transferred) {
    transferred = 0;
    if (in) {
        uint8_t tmp[12] = {};
        const uint8_t* src = tmp;
        size_t size = 1;
        switch (sel) {
            case selector::kGainGet:
                tmp[0] = live_.gain;
                break;
            case selector::kShutterGet:
                src = live_.shutter.data();
                size = 2;
                break;
            case selector::kCameraType:
                // Low byte first, whatever the byte order of the machine: type 3 is sent as 3, 0.
                tmp[0] = static_cast<uint8_t>(identity_.cameraType);
                tmp[1] = static_cast<uint8_t>(identity_.cameraType >> 8);
                size = 2;
                break;
            case selector::kRegisterAccess:
                tmp[0] = registerOpen_ ? kRegisterOpen : 0;
                break;
            case selector::kStatusWord:
                tmp[0] = static_cast<uint8_t>(identity_.statusWord);
                tmp[1] = static_cast<uint8_t>(identity_.statusWord >> 8);
                size = 2;
                break;
            case selector::kCameraSwitch:
                tmp[0] = live_.cameraSwitch;
                break;
            case selector::kMirror:
                tmp[0] = live_.mirror ? 1 : 0;
                break;
            case selector::kStreamingLight:
                src = live_.light.data();
                size = 2;
                break;
            case selector::kFullAutomatic:
                tmp[0] = live_.fullAutomatic;
                break;
            case selector::kStatusControl25:
                tmp[0] = live_.statusControl25;
                break;
            case selector::kMirrorByte:
                tmp[0] = identity_.mirrorByte;
                break;
            case selector::kCapabilities:
                src = identity_.capabilities.data();
                size = identity_.capabilities.size();
                break;
            case selector::kInfoBlock:
                src = identity_.infoBlock.data();
                size = identity_.infoBlock.size();
                break;
            case selector::kStatusLong:
                src = identity_.statusLong.data();
                size = identity_.statusLong.size();
                break;
            case selector::kMainsFrequency:
                tmp[0] = live_.mainsFrequency;
                break;
            default:
                return ControlOutcome::Stall;
        }
        return Answer(data, src, size, transferred);
    }
    // Commands without data.
    switch (sel) {
        // These three commands sit ahead of the length checks because they carry no data;
        // transferred stays 0. Saving leaves generation_ alone, since no live value changes.
        case selector::kSaveUserSettings:
            user_ = live_;
            return ControlOutcome::Ack;
        case selector::kRestoreUserSettings:
            live_ = user_;
            ++generation_;
            return ControlOutcome::Ack;
        // Only live_ returns to its defaults. The saved user settings survive, so a later restore
        // still brings them back, and the register map is not touched.
        case selector::kFactoryReset:
            live_ = ControlValues{};
            ++generation_;
            return ControlOutcome::Ack;
        default:
            break;
    }
    uint8_t* dst = nullptr;
    size_t size = 1;
    switch (sel) {
        case selector::kRegisterAccess:
            if (data.empty()) return ControlOutcome::Stall;
            // Any byte other than kRegisterOpen closes the access again.
            registerOpen_ = data[0] == kRegisterOpen;
            transferred = 1;
            return ControlOutcome::Ack;
        case selector::kCameraSwitch:
            dst = &live_.cameraSwitch;
            break;
        case selector::kMirror:
            if (data.empty()) return ControlOutcome::Stall;
            // Every non-zero byte is stored as 1, so the get answers 0 or 1.
            live_.mirror = data[0] ? 1 : 0;
            transferred = 1;
            return ControlOutcome::Ack;
        case selector::kStreamingLight:
            dst = live_.light.data();
            size = 2;
            break;
        case selector::kFullAutomatic:
            dst = &live_.fullAutomatic;
            break;
        case selector::kMainsFrequency:
            dst = &live_.mainsFrequency;
            break;
        default:
            return ControlOutcome::Stall;
    }
    // The length is checked before anything is written, so a one-byte set of the two-byte light
    // value stalls and leaves both bytes as they were. Surplus bytes are ignored, and transferred
    // reports only those used.
    if (data.size() < size) return ControlOutcome::Stall;
    std::memcpy(dst, data.data(), size);
    transferred = size;
    ++generation_;
    return ControlOutcome::Ack;
}

// transferred is cleared first, so each early return reports no data moved. The mode command's
// code has no case here and ends in the default stall.
ControlOutcome CameraRegisters::handle(const USB_DEFAULT_PIPE_SETUP_PACKET& setup, std::span<uint8_t> data,
                                       size_t& transferred) {
    transferred = 0;
    // Bit 7 of the request type gives the direction: set means device to host.
    const bool in = (setup.bmRequestType & 0x80) != 0;
    const uint16_t sel = setup.wValue;
    switch (setup.bRequest) {
        case kSetPicture:
        case kGetPicture:
        case kSetColour:
        case kGetColour: {
            if (setup.wIndex != kControlIndex) return ControlOutcome::Stall;
            const bool get = setup.bRequest == kGetPicture || setup.bRequest == kGetColour;
            // The request code and the setup packet both state a direction; a get sent as an OUT
            // transfer, or a set sent as IN, is refused before the selector is looked up.
            if (get != in) return ControlOutcome::Stall;
            size_t size = 0;
            // This relies on the numbering of the codes: 1 and 2 are the picture group, 3 and 4
            // the colour group.
            uint8_t* value = setup.bRequest <= kGetPicture ? picture(sel, size) : colour(sel, size);
            if (!value) return ControlOutcome::Stall;
            if (get) return Answer(data, value, size, transferred);
            if (data.size() < size) return ControlOutcome::Stall;
            std::memcpy(value, data.data(), size);
            transferred = size;
            ++generation_;
            return ControlOutcome::Ack;
        }
        case kSetStatus:
        case kGetStatus:
            if (setup.wIndex != kControlIndex || (setup.bRequest == kGetStatus) != in)
                return ControlOutcome::Stall;
            return status(in, sel, data, transferred);
        case kWriteRegister:
            if (setup.wIndex != kRegisterIndex || in || data.empty()) return ControlOutcome::Stall;
            // Any address is accepted and its entry is created on first write; only the first data
            // byte is stored.
            registers_[sel] = data[0];
            transferred = 1;
            return ControlOutcome::Ack;
        case kReadRegister:
        // Both read codes give the same one-byte answer.
        case kReadRegister2: {
            if (setup.wIndex != kRegisterIndex || !in) return ControlOutcome::Stall;
            const uint8_t v = registerValue(sel);
            return Answer(data, &v, 1, transferred);
        }
        case kRegisterCommand:
            if (setup.wIndex != kRegisterIndex || sel != selector::kRegisterCommand)
                return ControlOutcome::Stall;
            // One request code serves both ways here, so the direction alone decides between
            // reading the last command byte and storing a new one.
            if (in) return Answer(data, &registerCommand_, 1, transferred);
            if (data.empty()) return ControlOutcome::Stall;
            registerCommand_ = data[0];
            transferred = 1;
            return ControlOutcome::Ack;
        default:
            return ControlOutcome::Stall;
    }
}

}  // namespace platform::camera
