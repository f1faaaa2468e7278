// The USB driver interface's descriptor parsing and configuration-request helpers.
#pragma once

#include "platform/usb/urb.h"

struct USBD_INTERFACE_LIST_ENTRY {
    PUSB_INTERFACE_DESCRIPTOR InterfaceDescriptor;
    PUSBD_INTERFACE_INFORMATION Interface;  // set by USBD_CreateConfigurationRequestEx
};
using PUSBD_INTERFACE_LIST_ENTRY = USBD_INTERFACE_LIST_ENTRY*;

// Pool tag of URBs these helpers allocate; free them with ExFreePool.
inline constexpr ULONG kUsbdPoolTag = MakeFourCC('U', 'S', 'B', 'D');

// First descriptor of the type at or after startPosition inside [buffer, buffer + totalLength); null when
// none. Descriptors that would run past the end stop the walk.
PUSB_COMMON_DESCRIPTOR USBD_ParseDescriptors(PVOID descriptorBuffer, ULONG totalLength, PVOID startPosition,
                                             LONG descriptorType);

// First interface descriptor at or after startPosition matching every field that is not -1.
PUSB_INTERFACE_DESCRIPTOR USBD_ParseConfigurationDescriptorEx(PUSB_CONFIGURATION_DESCRIPTOR config,
                                                              PVOID startPosition, LONG interfaceNumber,
                                                              LONG alternateSetting, LONG interfaceClass,
                                                              LONG interfaceSubClass, LONG interfaceProtocol);

// A select-configuration URB with room for every listed interface and its endpoints; fills each entry's
// Interface pointer. The list ends with a null InterfaceDescriptor. Null on allocation failure.
PURB USBD_CreateConfigurationRequestEx(PUSB_CONFIGURATION_DESCRIPTOR config,
                                       PUSBD_INTERFACE_LIST_ENTRY interfaceList);
