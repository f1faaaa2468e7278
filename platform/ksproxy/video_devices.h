// Video capture devices for the system device enumerator (CLSID_VideoInputDeviceCategory): one moniker
// per published filter of both the video and the capture category. Its property bag holds
// "FriendlyName" (the device's friendly name) and "DevicePath"
// ("\\?\usb#vid_xxxx&pid_yyyy#dev<N>#{capture category}\<reference>", lower case, with the ids the
// camera reports through its camera-control set, items 21 and 22; the filter's own path when it does
// not answer them); BindToObject gives the proxy filter (proxy_filter.h); the display name is
// "@device:pnp:" followed by the device path.
#pragma once

#include <string>
#include <vector>

#include "platform/com/moniker.h"
#include "platform/ks/camera_properties.h"

namespace platform::ksproxy {

// Registers the category with the system device enumerator; done at load as well, harmless twice.
void InstallVideoCaptureCategory();

struct VideoDevice {
    std::u16string friendlyName;
    std::u16string devicePath;
    std::string filterPath;  // what CreateKsProxy opens
};
// The devices the category lists, in the order their filters were published.
std::vector<VideoDevice> videoCaptureDevices();

}  // namespace platform::ksproxy
