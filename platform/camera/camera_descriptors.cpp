// Descriptor bytes of the simulated camera.
#include "platform/camera/camera_descriptors.h"

#include <cstring>

#include "platform/camera/camera_tables.h"
#include "platform/usb/usb_descriptors.h"

namespace platform::camera {
namespace {

// Builds the simulated camera's USB descriptors as raw bytes, by filling the system's USB
// structures and appending them one after another to a vector. The configuration comes out as one
// block: its own descriptor, then an interface and two endpoint descriptors for each alternate
// setting. Append copies an object's memory as it stands, so T must be a packed, trivially
// copyable structure whose layout and byte order already match the wire.
template <typename T>
void Append(std::vector<uint8_t>& out, const T& d) {
    const auto* p = reinterpret_cast<const uint8_t*>(&d);
    out.insert(out.end(), p, p + sizeof(T));
}

}  // namespace

std::vector<uint8_t> BuildDeviceDescriptor(const DescriptorIds& ids) {
    USB_DEVICE_DESCRIPTOR d{};
    d.bLength = sizeof(d);
    d.bDescriptorType = USB_DEVICE_DESCRIPTOR_TYPE;
    d.bcdUSB = 0x0110;
    // Class 0xFF means vendor-specific, so no standard class driver is matched to the device.
    d.bDeviceClass = 0xFF;
    d.bDeviceSubClass = 0xFF;
    d.bDeviceProtocol = 0xFF;
    d.bMaxPacketSize0 = 8;
    d.idVendor = ids.vendorId;
    d.idProduct = ids.productId;
    d.bcdDevice = ids.release;
    d.bNumConfigurations = 1;
    std::vector<uint8_t> out;
    Append(out, d);
    return out;
}

std::vector<uint8_t> BuildConfigurationDescriptor() {
    std::vector<uint8_t> out;
    USB_CONFIGURATION_DESCRIPTOR c{};
    c.bLength = sizeof(c);
    c.bDescriptorType = USB_CONFIGURATION_DESCRIPTOR_TYPE;
    c.bNumInterfaces = 1;
    c.bConfigurationValue = 1;
    // Bit 7 is the one USB requires to be set; with bit 6 clear the device declares itself
    // bus-powered.
    c.bmAttributes = 0x80;
    c.MaxPower = 250;  // 500 mA
    Append(out, c);
    // The bound is inclusive because alternate 0 comes on top of the counted ones.
    for (int alt = 0; alt <= kAlternateCount; ++alt) {
        USB_INTERFACE_DESCRIPTOR i{};
        i.bLength = sizeof(i);
        i.bDescriptorType = USB_INTERFACE_DESCRIPTOR_TYPE;
        i.bInterfaceNumber = 0;
        i.bAlternateSetting = static_cast<UCHAR>(alt);
        i.bNumEndpoints = 2;
        i.bInterfaceClass = 0xFF;
        i.bInterfaceSubClass = 0xFF;
        i.bInterfaceProtocol = 0xFF;
        Append(out, i);
        USB_ENDPOINT_DESCRIPTOR status{};
        status.bLength = sizeof(status);
        status.bDescriptorType = USB_ENDPOINT_DESCRIPTOR_TYPE;
        status.bEndpointAddress = kStatusEndpoint;
        status.bmAttributes = USB_ENDPOINT_TYPE_INTERRUPT;
        status.wMaxPacketSize = 1;
        status.bInterval = 16;
        Append(out, status);
        USB_ENDPOINT_DESCRIPTOR video{};
        video.bLength = sizeof(video);
        video.bDescriptorType = USB_ENDPOINT_DESCRIPTOR_TYPE;
        video.bEndpointAddress = kVideoEndpoint;
        video.bmAttributes = USB_ENDPOINT_TYPE_ISOCHRONOUS;
        video.wMaxPacketSize = kAlternatePacketSize[static_cast<size_t>(alt)];
        video.bInterval = 1;
        Append(out, video);
    }
    // The total is known only after the last append. With alternates 0..9 it is 9 + 10 * (9 + 7 +
    // 7) = 239 bytes. The copy of c in the vector has to be patched, as changing c itself would no
    // longer reach the output.
    const auto total = static_cast<uint16_t>(out.size());
    std::memcpy(out.data() + offsetof(USB_CONFIGURATION_DESCRIPTOR, wTotalLength), &total, sizeof(total));
    return out;
}

}  // namespace platform::camera
