// Kernel-streaming class services for drivers: driver and device dispatch, filter factories, pins,
// stream pointers, object bags, the reference clock and property and event automation.
#pragma once

#include "platform/base/guid.h"
#include "platform/base/ntstatus.h"
#include "platform/base/types.h"
#include "platform/kernel/irp.h"
#include "platform/kernel/unicode_string.h"
#include "platform/ks/ks_guids.h"
#include "platform/ks/ks_types.h"

struct KSDEVICE;
struct KSFILTERFACTORY;
struct KSFILTER;
struct KSPIN;
struct KSSTREAM_POINTER;
struct KSFILTER_DESCRIPTOR;
struct KSEVENT_ENTRY;
struct KSMETHOD_SET;
struct KSNODE_DESCRIPTOR;
struct KSTOPOLOGY_CONNECTION;
struct KSATTRIBUTE_LIST;
struct KSCLOCK_DISPATCH;
struct KSALLOCATOR_DISPATCH;
struct CM_RESOURCE_LIST;
using PKSDEVICE = KSDEVICE*;
using PKSFILTERFACTORY = KSFILTERFACTORY*;
using PKSFILTER = KSFILTER*;
using PKSPIN = KSPIN*;
using PKSSTREAM_POINTER = KSSTREAM_POINTER*;
using PKSEVENT_ENTRY = KSEVENT_ENTRY*;
using PCM_RESOURCE_LIST = CM_RESOURCE_LIST*;
using PSECURITY_DESCRIPTOR = PVOID;

// ---- Object bags: items freed with their object.
using KSOBJECT_BAG = PVOID;
using PFNKSFREE = void (*)(PVOID Data);

// Adds `Item`; `Free` (null: ExFreePool) runs when the bag's object goes away. Adding an item
// that is in the bag already succeeds without a second entry.
NTSTATUS KsAddItemToObjectBag(KSOBJECT_BAG ObjectBag, PVOID Item, PFNKSFREE Free);
// Removes `Item` (freeing it when `Free`); returns the number of entries removed (0 or 1).
ULONG KsRemoveItemFromObjectBag(KSOBJECT_BAG ObjectBag, PVOID Item, BOOLEAN Free);
// Replaces *PointerToPointerToItem by a bag-owned copy of NewSize bytes (OldSize copied, the rest
// zeroed) unless it points at a bag item of that size already.
NTSTATUS _KsEdit(KSOBJECT_BAG ObjectBag, PVOID* PointerToPointerToItem, ULONG NewSize, ULONG OldSize,
                 ULONG Tag);
#define KsEdit(Object, PointerToPointer, Tag)                                        \
    _KsEdit((Object)->Bag, (PVOID*)(PointerToPointer), sizeof(**(PointerToPointer)), \
            sizeof(**(PointerToPointer)), (Tag))
#define KsEditSized(Object, PointerToPointer, NewSize, OldSize, Tag) \
    _KsEdit((Object)->Bag, (PVOID*)(PointerToPointer), (NewSize), (OldSize), (Tag))

// ---- Automation: property, method and event sets.
using PFNKSHANDLER = NTSTATUS (*)(PIRP Irp, PKSIDENTIFIER Request, PVOID Data);

struct KSPROPERTY_MEMBERSLIST {
    KSPROPERTY_MEMBERSHEADER MembersHeader;
    const void* Members;
};

struct KSPROPERTY_VALUES {
    KSIDENTIFIER PropTypeSet;
    ULONG MembersListCount;
    const KSPROPERTY_MEMBERSLIST* MembersList;
};

// A null handler means the direction is not offered; a non-null value below 0x100 (the
// GetSupported/SetSupported form) offers it without a handler.
struct KSPROPERTY_ITEM {
    ULONG PropertyId;
    union {
        PFNKSHANDLER GetPropertyHandler;
        BOOLEAN GetSupported;
    };
    ULONG MinProperty;
    ULONG MinData;
    union {
        PFNKSHANDLER SetPropertyHandler;
        BOOLEAN SetSupported;
    };
    const KSPROPERTY_VALUES* Values;
    ULONG RelationsCount;
    const KSPROPERTY* Relations;
    PFNKSHANDLER SupportHandler;
    ULONG SerializedSize;
};
static_assert(sizeof(KSPROPERTY_ITEM) == 72);

struct KSPROPERTY_SET {
    const GUID* Set;
    ULONG PropertiesCount;
    const KSPROPERTY_ITEM* PropertyItem;
    ULONG FastIoCount;
    const void* FastIoTable;
};

using PFNKSADDEVENT = NTSTATUS (*)(PIRP Irp, PKSEVENTDATA EventData, PKSEVENT_ENTRY EventEntry);
using PFNKSREMOVEEVENT = void (*)(PFILE_OBJECT FileObject, PKSEVENT_ENTRY EventEntry);

struct KSEVENT_ITEM {
    ULONG EventId;
    ULONG DataInput;
    ULONG ExtraEntryData;
    PFNKSADDEVENT AddHandler;
    PFNKSREMOVEEVENT RemoveHandler;
    PFNKSHANDLER SupportHandler;
};

struct KSEVENT_SET {
    const GUID* Set;
    ULONG EventsCount;
    const KSEVENT_ITEM* EventItem;
};

struct KSAUTOMATION_TABLE {
    ULONG PropertySetsCount;
    ULONG PropertyItemSize;
    const KSPROPERTY_SET* PropertySets;
    ULONG MethodSetsCount;
    ULONG MethodItemSize;
    const KSMETHOD_SET* MethodSets;
    ULONG EventSetsCount;
    ULONG EventItemSize;
    const KSEVENT_SET* EventSets;
    PVOID Alignment;
};

// ---- Device.
using PFNKSDEVICECREATE = NTSTATUS (*)(PKSDEVICE Device);
using PFNKSDEVICEPNPSTART = NTSTATUS (*)(PKSDEVICE Device, PIRP Irp, PCM_RESOURCE_LIST TranslatedResourceList,
                                         PCM_RESOURCE_LIST UntranslatedResourceList);
using PFNKSDEVICEIRPVOID = void (*)(PKSDEVICE Device, PIRP Irp);

struct KSDEVICE_DISPATCH {
    PFNKSDEVICECREATE Add;
    PFNKSDEVICEPNPSTART Start;
    PFNKSDEVICEIRPVOID Stop;
    PFNKSDEVICEIRPVOID SurpriseRemoval;
};

struct KSDEVICE_DESCRIPTOR {
    const KSDEVICE_DISPATCH* Dispatch;
    ULONG FilterDescriptorsCount;
    const KSFILTER_DESCRIPTOR* const* FilterDescriptors;
};

struct KSDEVICE {
    const KSDEVICE_DESCRIPTOR* Descriptor;
    KSOBJECT_BAG Bag;
    PVOID Context;
    PDEVICE_OBJECT FunctionalDeviceObject;
    PDEVICE_OBJECT PhysicalDeviceObject;
    PDEVICE_OBJECT NextDeviceObject;
    BOOLEAN Started;
};

// Keeps the descriptor for the driver's devices and takes over its AddDevice.
NTSTATUS KsInitializeDriver(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath,
                            const KSDEVICE_DESCRIPTOR* Descriptor);
// The AddDevice routine KsInitializeDriver installs: functional device on top of `PhysicalDeviceObject`.
NTSTATUS KsAddDevice(PDRIVER_OBJECT DriverObject, PDEVICE_OBJECT PhysicalDeviceObject);
PKSDEVICE KsGetDeviceForDeviceObject(PDEVICE_OBJECT FunctionalDeviceObject);
// The device's control mutex (recursive for one thread); passive level.
void KsAcquireDevice(PKSDEVICE Device);
void KsReleaseDevice(PKSDEVICE Device);
// The device of a device, filter factory, filter or pin; null for anything else.
PKSDEVICE KsGetDevice(PVOID Object);

// ---- Filters and filter factories.
using PFNKSFILTERIRP = NTSTATUS (*)(PKSFILTER Filter, PIRP Irp);
using PFNKSFILTERFACTORYPOWER = void (*)(PKSFILTERFACTORY FilterFactory, ULONG State);

struct KSFILTER_DISPATCH {
    PFNKSFILTERIRP Create;
    PFNKSFILTERIRP Close;
};

struct KSPIN_DESCRIPTOR {
    ULONG InterfacesCount;
    const KSPIN_INTERFACE* Interfaces;
    ULONG MediumsCount;
    const KSPIN_MEDIUM* Mediums;
    ULONG DataRangesCount;
    const PKSDATARANGE* DataRanges;
    KSPIN_DATAFLOW DataFlow;
    KSPIN_COMMUNICATION Communication;
    const GUID* Category;
    const GUID* Name;
    union {
        LONGLONG Reserved;
        struct {
            ULONG ConstrainedDataRangesCount;
            PKSDATARANGE* ConstrainedDataRanges;
        };
    };
};

using PFNKSPINIRP = NTSTATUS (*)(PKSPIN Pin, PIRP Irp);
using PFNKSPIN = NTSTATUS (*)(PKSPIN Pin);
using PFNKSPINVOID = void (*)(PKSPIN Pin);
using PFNKSPINSETDATAFORMAT = NTSTATUS (*)(PKSPIN Pin, PKSDATAFORMAT OldFormat,
                                           PKSMULTIPLE_ITEM OldAttributeList, const KSDATARANGE* DataRange,
                                           const KSATTRIBUTE_LIST* AttributeRange);
using PFNKSPINSETDEVICESTATE = NTSTATUS (*)(PKSPIN Pin, KSSTATE ToState, KSSTATE FromState);
using PFNKSPINHANDSHAKE = NTSTATUS (*)(PKSPIN Pin, PVOID In, PVOID Out);
// Context is the filter. BufferSize 0 asks for the size (STATUS_BUFFER_OVERFLOW with *DataSize).
using PFNKSINTERSECTHANDLEREX = NTSTATUS (*)(PVOID Context, PIRP Irp, PKSP_PIN Pin, PKSDATARANGE DataRange,
                                             PKSDATARANGE MatchingDataRange, ULONG DataBufferSize, PVOID Data,
                                             PULONG DataSize);

struct KSPIN_DISPATCH {
    PFNKSPINIRP Create;
    PFNKSPINIRP Close;
    PFNKSPIN Process;
    PFNKSPINVOID Reset;
    PFNKSPINSETDATAFORMAT SetDataFormat;
    PFNKSPINSETDEVICESTATE SetDeviceState;
    PFNKSPIN Connect;
    PFNKSPINVOID Disconnect;
    const KSCLOCK_DISPATCH* Clock;
    const KSALLOCATOR_DISPATCH* Allocator;
};

// Process is called only while the pin runs (otherwise in pause as well).
constexpr ULONG KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY = 0x00010000;

struct KSPIN_DESCRIPTOR_EX {
    const KSPIN_DISPATCH* Dispatch;
    const KSAUTOMATION_TABLE* AutomationTable;
    KSPIN_DESCRIPTOR PinDescriptor;
    ULONG Flags;
    ULONG InstancesPossible;
    ULONG InstancesNecessary;
    const KSALLOCATOR_FRAMING_EX* AllocatorFraming;
    PFNKSINTERSECTHANDLEREX IntersectHandler;
};

constexpr ULONG KSFILTER_DESCRIPTOR_VERSION = static_cast<ULONG>(-1);

struct KSFILTER_DESCRIPTOR {
    const KSFILTER_DISPATCH* Dispatch;
    const KSAUTOMATION_TABLE* AutomationTable;
    ULONG Version;
    ULONG Flags;
    const GUID* ReferenceGuid;
    ULONG PinDescriptorsCount;
    ULONG PinDescriptorSize;
    const KSPIN_DESCRIPTOR_EX* PinDescriptors;
    ULONG CategoriesCount;
    const GUID* Categories;
    ULONG NodeDescriptorsCount;
    ULONG NodeDescriptorSize;
    const KSNODE_DESCRIPTOR* NodeDescriptors;
    ULONG ConnectionsCount;
    const KSTOPOLOGY_CONNECTION* Connections;
};

struct KSFILTERFACTORY {
    const KSFILTER_DESCRIPTOR* FilterDescriptor;
    KSOBJECT_BAG Bag;
    PVOID Context;
};

struct KSFILTER {
    const KSFILTER_DESCRIPTOR* Descriptor;
    KSOBJECT_BAG Bag;
    PVOID Context;
};

// The factory is removed when the device stops.
constexpr ULONG KSCREATE_ITEM_FREEONSTOP = 0x00000008;

// Publishes a filter type of the device under `RefString` (null: no reference string) in every
// category of the descriptor. Passive level.
NTSTATUS KsCreateFilterFactory(PDEVICE_OBJECT DeviceObject, const KSFILTER_DESCRIPTOR* Descriptor,
                               PCWSTR RefString, PSECURITY_DESCRIPTOR SecurityDescriptor,
                               ULONG CreateItemFlags, PFNKSFILTERFACTORYPOWER SleepCallback,
                               PFNKSFILTERFACTORYPOWER WakeCallback, PKSFILTERFACTORY* FilterFactory);

// The filter or pin that an IRP given to a handler addresses; null when it addresses another kind.
PKSFILTER KsGetFilterFromIrp(PIRP Irp);
PKSPIN KsGetPinFromIrp(PIRP Irp);

// ---- Pins.
struct KSPIN {
    const KSPIN_DESCRIPTOR_EX* Descriptor;
    KSOBJECT_BAG Bag;
    PVOID Context;
    ULONG Id;
    KSPIN_COMMUNICATION Communication;
    PKSDATAFORMAT ConnectionFormat;
    ULONG StreamHeaderSize;
    KSPIN_DATAFLOW DataFlow;
    KSSTATE DeviceState;
    KSSTATE ClientState;
};

// Asks for a call of the pin's Process (on the pin's processing thread; never nested in itself).
void KsPinAttemptProcessing(PKSPIN Pin, BOOLEAN Asynchronous);

// ---- Stream pointers.
enum KSSTREAM_POINTER_STATE { KSSTREAM_POINTER_STATE_UNLOCKED = 0, KSSTREAM_POINTER_STATE_LOCKED = 1 };

struct KSSTREAM_POINTER_OFFSET {
    union {
        PUCHAR Data;
        PVOID Mappings;
    };
    ULONG Count;
    ULONG Remaining;
};

struct KSSTREAM_POINTER {
    PVOID Context;
    PKSPIN Pin;
    PKSSTREAM_HEADER StreamHeader;
    KSSTREAM_POINTER_OFFSET* Offset;
    KSSTREAM_POINTER_OFFSET OffsetIn;
    KSSTREAM_POINTER_OFFSET OffsetOut;
};

using PFNKSSTREAMPOINTER = void (*)(PKSSTREAM_POINTER StreamPointer);

// The leading edge on the oldest frame not yet advanced over, in `State`; null when there is none.
PKSSTREAM_POINTER KsPinGetLeadingEdgeStreamPointer(PKSPIN Pin, KSSTREAM_POINTER_STATE State);
// A new stream pointer on the same frame, with `ContextSize` zeroed bytes at Context, added at the
// end of the pin's clone list. Safe from any thread at or below dispatch level.
NTSTATUS KsStreamPointerClone(PKSSTREAM_POINTER StreamPointer, PFNKSSTREAMPOINTER CancelCallback,
                              ULONG ContextSize, PKSSTREAM_POINTER* CloneStreamPointer);
// Moves to the next frame; STATUS_DEVICE_NOT_READY when there is none yet (the pointer then holds
// no frame; the leading edge picks up the next frame that arrives).
NTSTATUS KsStreamPointerAdvance(PKSSTREAM_POINTER StreamPointer);
NTSTATUS KsStreamPointerLock(PKSSTREAM_POINTER StreamPointer);
// `Eject` also advances over the frame.
void KsStreamPointerUnlock(PKSSTREAM_POINTER StreamPointer, BOOLEAN Eject);
// Clones in the order they were made.
PKSSTREAM_POINTER KsPinGetFirstCloneStreamPointer(PKSPIN Pin);
PKSSTREAM_POINTER KsStreamPointerGetNextClone(PKSSTREAM_POINTER StreamPointer);
// Deletes a clone; a frame that no pointer holds any more is completed to its client with its header.
void KsStreamPointerDelete(PKSSTREAM_POINTER StreamPointer);

// ---- Reference clock of a pin: stream time in 100-ns units on the platform clock.
struct IKsReferenceClock {
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    // Stream time: 0 at the first run, frozen while paused, 0 again after stop.
    virtual LONGLONG GetTime() = 0;
    // Platform clock time.
    virtual LONGLONG GetPhysicalTime() = 0;
    // Stream time, with the platform time at which it was taken in *SystemTime.
    virtual LONGLONG GetCorrelatedTime(LONGLONG* SystemTime) = 0;
    virtual LONGLONG GetCorrelatedPhysicalTime(LONGLONG* SystemTime) = 0;
    virtual NTSTATUS GetState(PKSSTATE State) = 0;

  protected:
    ~IKsReferenceClock() = default;
};
using PIKSREFERENCECLOCK = IKsReferenceClock*;

// A referenced clock interface (released with Release), or STATUS_UNSUCCESSFUL when the pin has none.
NTSTATUS KsPinGetReferenceClockInterface(PKSPIN Pin, PIKSREFERENCECLOCK* Interface);
