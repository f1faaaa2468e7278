// Descriptor walking bounded by the configuration's total length, and select-configuration URBs.
#include "platform/usb/usbd_helpers.h"

#include <cstring>

#include "platform/kernel/pool.h"

// Finds descriptors inside a raw configuration block and builds the URB that selects a
// configuration. The basic walk goes from header to header by bLength, and the interface search
// runs on top of it, resuming just past each interface its filter rejects. The request builder
// goes through the caller's list twice, first to add up sizes and then to lay out the records, so
// both passes must use the same size formula.
PUSB_COMMON_DESCRIPTOR USBD_ParseDescriptors(PVOID descriptorBuffer, ULONG totalLength, PVOID startPosition,
                                             LONG descriptorType) {
    if (!descriptorBuffer || !startPosition) return nullptr;
    auto* base = static_cast<UCHAR*>(descriptorBuffer);
    auto* p = static_cast<UCHAR*>(startPosition);
    // A start one byte before the buffer would become the largest size_t, and adding the header
    // size would wrap to 1 and pass the loop's bound.
    if (p < base) return nullptr;
    size_t at = static_cast<size_t>(p - base);
    // Both header bytes must fit before bLength is read: with totalLength 9 the walk ends at
    // offset 8.
    while (at + sizeof(USB_COMMON_DESCRIPTOR) <= totalLength) {
        auto* d = reinterpret_cast<PUSB_COMMON_DESCRIPTOR>(base + at);
        // A zero or overlong length would loop or read past the buffer: stop there.
        if (d->bLength < sizeof(USB_COMMON_DESCRIPTOR) || at + d->bLength > totalLength) return nullptr;
        if (d->bDescriptorType == descriptorType) return d;
        at += d->bLength;
    }
    return nullptr;
}

PUSB_INTERFACE_DESCRIPTOR USBD_ParseConfigurationDescriptorEx(PUSB_CONFIGURATION_DESCRIPTOR config,
                                                              PVOID startPosition, LONG interfaceNumber,
                                                              LONG alternateSetting, LONG interfaceClass,
                                                              LONG interfaceSubClass,
                                                              LONG interfaceProtocol) {
    if (!config) return nullptr;
    // The bound comes from the descriptor itself, so the caller must hold the whole configuration
    // in memory, not just its first 9 bytes.
    const ULONG total = config->wTotalLength;
    PVOID at = startPosition;
    for (;;) {
        auto* d = USBD_ParseDescriptors(config, total, at, USB_INTERFACE_DESCRIPTOR_TYPE);
        if (!d) return nullptr;
        // A shorter descriptor lacks some of the fields compared below, so it is skipped.
        if (d->bLength >= sizeof(USB_INTERFACE_DESCRIPTOR)) {
            auto* i = reinterpret_cast<PUSB_INTERFACE_DESCRIPTOR>(d);
            if ((interfaceNumber == -1 || i->bInterfaceNumber == interfaceNumber) &&
                (alternateSetting == -1 || i->bAlternateSetting == alternateSetting) &&
                (interfaceClass == -1 || i->bInterfaceClass == interfaceClass) &&
                (interfaceSubClass == -1 || i->bInterfaceSubClass == interfaceSubClass) &&
                (interfaceProtocol == -1 || i->bInterfaceProtocol == interfaceProtocol))
                return i;
        }
        // Without this step the parser would return the same descriptor again.
        at = reinterpret_cast<UCHAR*>(d) + d->bLength;
    }
}

PURB USBD_CreateConfigurationRequestEx(PUSB_CONFIGURATION_DESCRIPTOR config,
                                       PUSBD_INTERFACE_LIST_ENTRY list) {
    if (!config || !list) return nullptr;
    // Starts at the offset of Interface because the loop adds every interface record, the first
    // included.
    size_t size = offsetof(_URB_SELECT_CONFIGURATION, Interface);
    for (auto* e = list; e->InterfaceDescriptor; ++e) {
        const size_t pipes = e->InterfaceDescriptor->bNumEndpoints;
        // An interface without endpoints still gets room for one pipe, while its NumberOfPipes
        // stays 0.
        size += GET_USBD_INTERFACE_SIZE(pipes ? pipes : 1);
    }
    // An empty list would otherwise leave the block smaller than the struct.
    if (size < sizeof(_URB_SELECT_CONFIGURATION)) size = sizeof(_URB_SELECT_CONFIGURATION);
    // The URB size and each record's Length are stored as USHORT, so a larger total would be cut
    // off.
    if (size > 0xFFFF) return nullptr;
    auto* urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, size, kUsbdPoolTag));
    if (!urb) return nullptr;
    std::memset(urb, 0, size);
    auto* info = reinterpret_cast<UCHAR*>(&urb->UrbSelectConfiguration.Interface);
    for (auto* e = list; e->InterfaceDescriptor; ++e) {
        auto* ii = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(info);
        const ULONG pipes = e->InterfaceDescriptor->bNumEndpoints;
        const size_t isize = GET_USBD_INTERFACE_SIZE(pipes ? pipes : 1);
        ii->Length = static_cast<USHORT>(isize);
        ii->InterfaceNumber = e->InterfaceDescriptor->bInterfaceNumber;
        ii->AlternateSetting = e->InterfaceDescriptor->bAlternateSetting;
        ii->NumberOfPipes = pipes;
        for (ULONG p = 0; p < pipes; ++p) {
            ii->Pipes[p].MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
        }
        // Points into the URB, so it is valid only until the URB is freed.
        e->Interface = ii;
        info += isize;
    }
    UsbBuildSelectConfigurationRequest(urb, static_cast<USHORT>(size), config);
    return urb;
}
