// Standard USB descriptors as they travel on the bus (packed, little-endian), with the platform's names.
#pragma once

#include <cstddef>

#include "platform/base/types.h"

inline constexpr UCHAR USB_DEVICE_DESCRIPTOR_TYPE = 0x01;
inline constexpr UCHAR USB_CONFIGURATION_DESCRIPTOR_TYPE = 0x02;
inline constexpr UCHAR USB_STRING_DESCRIPTOR_TYPE = 0x03;
inline constexpr UCHAR USB_INTERFACE_DESCRIPTOR_TYPE = 0x04;
inline constexpr UCHAR USB_ENDPOINT_DESCRIPTOR_TYPE = 0x05;

// Applies to bEndpointAddress: 0x81 is an IN endpoint, 0x01 is OUT with the same number.
inline constexpr UCHAR USB_ENDPOINT_DIRECTION_MASK = 0x80;
// Applies to an endpoint's bmAttributes. Mask before comparing, because isochronous endpoints use
// higher bits too: 0x05 & 0x03 gives 0x01.
inline constexpr UCHAR USB_ENDPOINT_TYPE_MASK = 0x03;
inline constexpr UCHAR USB_ENDPOINT_TYPE_CONTROL = 0x00;
inline constexpr UCHAR USB_ENDPOINT_TYPE_ISOCHRONOUS = 0x01;
inline constexpr UCHAR USB_ENDPOINT_TYPE_BULK = 0x02;
inline constexpr UCHAR USB_ENDPOINT_TYPE_INTERRUPT = 0x03;
constexpr bool USB_ENDPOINT_DIRECTION_IN(UCHAR address) {
    return (address & USB_ENDPOINT_DIRECTION_MASK) != 0;
}

#pragma pack(push, 1)
struct USB_COMMON_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
};

struct USB_DEVICE_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    USHORT bcdUSB;
    UCHAR bDeviceClass;
    UCHAR bDeviceSubClass;
    UCHAR bDeviceProtocol;
    UCHAR bMaxPacketSize0;
    USHORT idVendor;
    USHORT idProduct;
    USHORT bcdDevice;
    UCHAR iManufacturer;
    UCHAR iProduct;
    UCHAR iSerialNumber;
    UCHAR bNumConfigurations;
};

struct USB_CONFIGURATION_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    // Counts this descriptor plus the interface and endpoint descriptors that follow it;
    // USBD_ParseConfigurationDescriptorEx uses it as the end of its walk.
    USHORT wTotalLength;
    UCHAR bNumInterfaces;
    UCHAR bConfigurationValue;
    UCHAR iConfiguration;
    UCHAR bmAttributes;
    UCHAR MaxPower;
};

struct USB_INTERFACE_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    UCHAR bInterfaceNumber;
    UCHAR bAlternateSetting;
    UCHAR bNumEndpoints;
    UCHAR bInterfaceClass;
    UCHAR bInterfaceSubClass;
    UCHAR bInterfaceProtocol;
    UCHAR iInterface;
};

struct USB_ENDPOINT_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    UCHAR bEndpointAddress;
    UCHAR bmAttributes;
    USHORT wMaxPacketSize;
    UCHAR bInterval;
};
#pragma pack(pop)

static_assert(sizeof(USB_COMMON_DESCRIPTOR) == 2);
static_assert(sizeof(USB_DEVICE_DESCRIPTOR) == 18);
static_assert(offsetof(USB_DEVICE_DESCRIPTOR, idVendor) == 8);
// Depends on the packing: with natural alignment this struct would be 10 bytes and the endpoint
// descriptor 8.
static_assert(sizeof(USB_CONFIGURATION_DESCRIPTOR) == 9);
static_assert(sizeof(USB_INTERFACE_DESCRIPTOR) == 9);
static_assert(sizeof(USB_ENDPOINT_DESCRIPTOR) == 7);

using PUSB_COMMON_DESCRIPTOR = USB_COMMON_DESCRIPTOR*;
using PUSB_DEVICE_DESCRIPTOR = USB_DEVICE_DESCRIPTOR*;
using PUSB_CONFIGURATION_DESCRIPTOR = USB_CONFIGURATION_DESCRIPTOR*;
using PUSB_INTERFACE_DESCRIPTOR = USB_INTERFACE_DESCRIPTOR*;
using PUSB_ENDPOINT_DESCRIPTOR = USB_ENDPOINT_DESCRIPTOR*;

// The 8-byte setup stage of a control transfer.
#pragma pack(push, 1)
struct USB_DEFAULT_PIPE_SETUP_PACKET {
    UCHAR bmRequestType;
    UCHAR bRequest;
    USHORT wValue;
    USHORT wIndex;
    USHORT wLength;
};
#pragma pack(pop)
static_assert(sizeof(USB_DEFAULT_PIPE_SETUP_PACKET) == 8);

inline constexpr UCHAR USB_REQUEST_GET_DESCRIPTOR = 0x06;
inline constexpr UCHAR USB_REQUEST_SET_CONFIGURATION = 0x09;
inline constexpr UCHAR USB_REQUEST_SET_INTERFACE = 0x0B;
// bmRequestType fields.
inline constexpr UCHAR BMREQUEST_HOST_TO_DEVICE = 0;
inline constexpr UCHAR BMREQUEST_DEVICE_TO_HOST = 1;
inline constexpr UCHAR BMREQUEST_STANDARD = 0;
inline constexpr UCHAR BMREQUEST_CLASS = 1;
inline constexpr UCHAR BMREQUEST_VENDOR = 2;
inline constexpr UCHAR BMREQUEST_TO_DEVICE = 0;
inline constexpr UCHAR BMREQUEST_TO_INTERFACE = 1;
inline constexpr UCHAR BMREQUEST_TO_ENDPOINT = 2;
inline constexpr UCHAR BMREQUEST_TO_OTHER = 3;
// Puts direction in bit 7, type in bits 5 and 6 and recipient in the low bits: (1, 2, 1) gives
// 0x80 | 0x40 | 0x01 = 0xC1. Arguments are not masked, so a type of 4 would spill into the
// direction bit.
constexpr UCHAR MakeRequestType(UCHAR dir, UCHAR type, UCHAR recipient) {
    return static_cast<UCHAR>((dir << 7) | (type << 5) | recipient);
}
