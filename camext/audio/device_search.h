// The Audio page's search for the camera's microphone: the device key of its audio interface in the
// USB enumeration key (which gives the description) and the audio capture device whose friendly name
// carries the camera's name (which gives the capture filter).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/unknown.h"

namespace camext {

struct AudioSearchSettings {
    uint16_t vendorId = 0;
    std::vector<uint32_t> productIds;  // the camera's product ids
    LONG windowsVersionCode = 0;
    // Where the USB enumeration key comes from when the registry has none ("": nowhere).
    std::string devicesFolder;
};

// The settings under HKLM "Software\Oplix\Audio": "VendorId" (DWORD) and "ProductIds" (a string of
// hexadecimal ids separated by commas); the simulated camera's ids where they are missing.
AudioSearchSettings LoadAudioSearchSettings(LONG windowsVersionCode);

struct AudioSearchResult {
    std::string description;                    // "DeviceDesc" of the last instance read; empty when none
    platform::com::IUnknown* filter = nullptr;  // the capture filter (IBaseFilter, a reference), or none
    const char* errorBox = nullptr;             // the error box's text when the search ended on one
    int rounds = 0;                             // instance indexes tried
};

inline constexpr char kCameraCommunication[] = "Camera communication";
inline constexpr char kCameraAudioName[] = "Orvane";

// Up to 11 instance rounds; `productId` null when the driver's product id could not be read.
AudioSearchResult SearchCameraAudio(const AudioSearchSettings& settings, const uint32_t* productId);

}  // namespace camext
