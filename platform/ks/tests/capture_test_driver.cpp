// The capture tests' driver: one filter with one video capture pin whose frames are completed through
// clones from work items, a brightness item and the still-image event.
#include "capture_test_driver.h"

namespace platform::ks::capture_rig {

// Registers a device dispatch whose start callback publishes a filter factory, built from constant
// tables that lead down to a single capture pin. A frame's path begins in pinProcess, which clones
// the leading edge stream pointer, queues a work item and advances. completeFirstClone then fills
// the oldest clone and deletes it, which gives up the driver's hold on the frame. Callbacks leave
// their traces in gLog for the tests to read. Where both locks are needed, gFrameLock is taken
// before gLog.lock.
constexpr ULONG kTag = MakeFourCC('T', 'd', 'r', 'v');

// The counters are atomics and can be bumped without a lock; the three vectors need gLog.lock.
DriverLog gLog;

// Serialises the work items with each other and with the clone walk in Process.
std::mutex gFrameLock;

// Owned by the pin's object bag once pinCreate has added it. clock holds a reference from the move
// to Acquire until the move to Stop, and is null when the pin has no reference clock.
struct PinContext {
    PKSPIN pin;
    PIKSREFERENCECLOCK clock;
};

KS_DATARANGE_VIDEO makeRange(LONG width, LONG height) {
    KS_DATARANGE_VIDEO r{};
    r.DataRange.FormatSize = sizeof(KS_DATARANGE_VIDEO);
    r.DataRange.SampleSize = kFrameBytes;
    r.DataRange.MajorFormat = KSDATAFORMAT_TYPE_VIDEO;
    r.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_YUY2;
    r.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_VIDEOINFO;
    r.bFixedSizeSamples = TRUE;
    r.bTemporalCompression = TRUE;
    r.ConfigCaps.guid = KSDATAFORMAT_SPECIFIER_VIDEOINFO;
    // Input, minimum and maximum size are equal, so the range admits exactly one picture size.
    r.ConfigCaps.InputSize = {width, height};
    r.ConfigCaps.MinOutputSize = {width, height};
    r.ConfigCaps.MaxOutputSize = {width, height};
    // Intervals count 100 ns units: 111111 is about 90 frames a second, 2000000 is 5, and
    // kFrameDuration (333333) is about 30.
    r.ConfigCaps.MinFrameInterval = 111111;
    r.ConfigCaps.MaxFrameInterval = 2000000;
    r.VideoInfoHeader.AvgTimePerFrame = kFrameDuration;
    r.VideoInfoHeader.bmiHeader.biSize = sizeof(KS_BITMAPINFOHEADER);
    r.VideoInfoHeader.bmiHeader.biWidth = width;
    r.VideoInfoHeader.bmiHeader.biHeight = height;
    r.VideoInfoHeader.bmiHeader.biPlanes = 1;
    r.VideoInfoHeader.bmiHeader.biBitCount = 16;
    r.VideoInfoHeader.bmiHeader.biCompression = kFourCCYUY2;
    r.VideoInfoHeader.bmiHeader.biSizeImage = kFrameBytes;
    return r;
}

// Two ranges of the same type: a format is offered to SetDataFormat with each until one takes it.
const KS_DATARANGE_VIDEO kOtherRange = makeRange(176, 144);
const KS_DATARANGE_VIDEO kRange = makeRange();
// Order matters for the trace: a 160 wide format is refused against the 176 wide entry first and
// then accepted against kRange.
const PKSDATARANGE kRanges[] = {const_cast<PKSDATARANGE>(&kOtherRange.DataRange),
                                const_cast<PKSDATARANGE>(&kRange.DataRange)};

// Answers in two steps: a call with a zero buffer only learns the size through dataSize, and a
// second call with enough room gets the format. The type GUIDs come from the matching range but
// the picture header comes from the caller, so the width is not judged here; pinSetDataFormat does
// that later.
NTSTATUS intersect(PVOID, PIRP, PKSP_PIN, PKSDATARANGE caller, PKSDATARANGE matching, ULONG bufferSize,
                   PVOID data, PULONG dataSize) {
    // Must precede the cast below, because a plain KSDATARANGE is too short to hold a
    // VideoInfoHeader.
    if (caller->FormatSize < sizeof(KS_DATARANGE_VIDEO) ||
        caller->Specifier != KSDATAFORMAT_SPECIFIER_VIDEOINFO) {
        return STATUS_NO_MATCH;
    }
    const auto* callerVideo = reinterpret_cast<const KS_DATARANGE_VIDEO*>(caller);
    *dataSize = sizeof(KS_DATAFORMAT_VIDEOINFOHEADER);
    if (bufferSize == 0) return STATUS_BUFFER_OVERFLOW;
    if (bufferSize < *dataSize) return STATUS_BUFFER_TOO_SMALL;
    auto* format = static_cast<KS_DATAFORMAT_VIDEOINFOHEADER*>(data);
    format->DataFormat = *matching;
    // The copied value was the size of the range structure; the format written here has its own
    // size.
    format->DataFormat.FormatSize = *dataSize;
    format->VideoInfoHeader = callerVideo->VideoInfoHeader;
    return STATUS_SUCCESS;
}

// Runs when the pin's bag lets go of the context, so the count shows that the pin was really torn
// down.
void freePinContext(PVOID p) {
    ++gLog.pinContextFrees;
    ExFreePoolWithTag(p, kTag);
}

// Sets up the context, then gives this pin its own descriptor and framing with exact sizes. Once
// the bag holds the context, later failures simply return and leave the freeing to the bag.
NTSTATUS pinCreate(PKSPIN pin, PIRP) {
    auto* context = static_cast<PinContext*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(PinContext), kTag));
    if (!context) return STATUS_INSUFFICIENT_RESOURCES;
    *context = {pin, nullptr};
    NTSTATUS status = KsAddItemToObjectBag(pin->Bag, context, freePinContext);
    if (!NT_SUCCESS(status)) {
        // The bag did not take the context, so nobody else would free it.
        ExFreePoolWithTag(context, kTag);
        return status;
    }
    pin->Context = context;
    gLog.lastPin = pin;
    // KsEdit swaps the pointer for a private copy kept in the pin's bag. The descriptor goes
    // first, because the second KsEdit replaces a pointer inside it and would otherwise write to
    // the shared constant table.
    status = KsEdit(pin, &pin->Descriptor, kTag);
    if (!NT_SUCCESS(status)) return status;
    auto* descriptor = const_cast<KSPIN_DESCRIPTOR_EX*>(pin->Descriptor);
    status = KsEdit(pin, &descriptor->AllocatorFraming, kTag);
    if (!NT_SUCCESS(status)) return status;
    auto* framing = const_cast<KSALLOCATOR_FRAMING_EX*>(descriptor->AllocatorFraming);
    framing->FramingItem[0].Frames = 4;
    // Minimum and maximum are both 160 * 120 * 2 = 38400 bytes, which narrows the 1 to 0xFFFFFFFF
    // range of kFraming to whole frames.
    framing->FramingItem[0].PhysicalRange = {kFrameBytes, kFrameBytes, 0};
    framing->FramingItem[0].FramingRange.Range = {kFrameBytes, kFrameBytes, 0};
    return STATUS_SUCCESS;
}

// Only the width decides between the ranges, so two ranges of equal width could not be told apart
// here.
NTSTATUS pinSetDataFormat(PKSPIN pin, PKSDATAFORMAT, PKSMULTIPLE_ITEM, const KSDATARANGE* range,
                          const KSATTRIBUTE_LIST*) {
    const auto* format = reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(pin->ConnectionFormat);
    const auto* video = reinterpret_cast<const KS_DATARANGE_VIDEO*>(range);
    // Nothing behind the generic format header may be read until this has passed.
    if (pin->ConnectionFormat->FormatSize < sizeof(*format)) return STATUS_NO_MATCH;
    if (format->VideoInfoHeader.bmiHeader.biWidth != video->VideoInfoHeader.bmiHeader.biWidth)
        return STATUS_NO_MATCH;
    return STATUS_SUCCESS;
}

// Asks for the first clone again on every turn, since deleting a clone takes it off the list.
// DataUsed is zeroed so that an unfilled frame goes back as empty.
void releaseClones(PKSPIN pin) {
    while (PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin)) {
        clone->StreamHeader->DataUsed = 0;
        KsStreamPointerDelete(clone);
    }
}

NTSTATUS pinSetState(PKSPIN pin, KSSTATE to, KSSTATE from) {
    {
        std::lock_guard<std::mutex> guard(gLog.lock);
        gLog.transitions.emplace_back(to, from);
    }
    auto* context = static_cast<PinContext*>(pin->Context);
    if (to == KSSTATE_ACQUIRE && from == KSSTATE_STOP) {
        // Having no clock is a normal case: the pointer stays null and completeFirstClone leaves
        // the time flags unset.
        if (!NT_SUCCESS(KsPinGetReferenceClockInterface(pin, &context->clock))) context->clock = nullptr;
    }
    if (to == KSSTATE_STOP) {
        // Clones keep their frames from completing. Work items still queued after this find no
        // clone and return early.
        releaseClones(pin);
        if (context->clock) context->clock->Release();
        context->clock = nullptr;
    }
    return STATUS_SUCCESS;
}

// Completes the pin's oldest clone: fills and stamps it, then deletes it.
void completeFirstClone(PDEVICE_OBJECT, PVOID context) {
    auto* work = static_cast<std::pair<PIO_WORKITEM, PKSPIN>*>(context);
    // Both members are copied out before the pair that carries them is freed.
    PIO_WORKITEM item = work->first;
    PKSPIN pin = work->second;
    ExFreePoolWithTag(work, kTag);
    IoFreeWorkItem(item);
    // One frame at a time, as a driver's frame lock would do.
    std::lock_guard<std::mutex> frame(gFrameLock);
    // A work item is not bound to the clone it was queued for. With clones A and B waiting,
    // whichever item runs first completes A, so frames finish in stream order.
    PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin);
    if (!clone) return;
    auto* pinContext = static_cast<PinContext*>(pin->Context);
    KSSTREAM_HEADER* header = clone->StreamHeader;
    LONGLONG picture = gLog.pictureNumber++;
    // The fill byte is the low byte of the picture number, so picture 257 fills its frame with
    // 0x01.
    std::memset(clone->OffsetOut.Data, static_cast<int>(picture & 0xFF), clone->OffsetOut.Remaining);
    header->DataUsed = clone->OffsetOut.Remaining;
    header->Duration = kFrameDuration;
    header->OptionsFlags |= KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT;
    if (pinContext->clock) {
        LONGLONG system = 0;
        header->PresentationTime.Time = pinContext->clock->GetCorrelatedTime(&system);
        // Set only together with a real clock time; a reader must ignore PresentationTime when
        // TIMEVALID is missing.
        header->OptionsFlags |= KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID;
    }
    // The video frame info is the header extension that directly follows KSSTREAM_HEADER.
    auto* info = reinterpret_cast<KS_FRAME_INFO*>(header + 1);
    info->PictureNumber = picture;
    info->DropCount = 0;
    {
        std::lock_guard<std::mutex> guard(gLog.lock);
        gLog.cloneOrder.push_back(header->Data);
    }
    // Comes last: once the clone is gone, its header and data may no longer be touched.
    KsStreamPointerDelete(clone);
}

// One pass clones every frame it can reach and returns without waiting for the completions.
NTSTATUS pinProcess(PKSPIN pin) {
    ++gLog.processCalls;
    // Frames stay in the queue untouched while held, though the call has already been counted.
    if (gLog.holdProcessing) return STATUS_PENDING;
    // The work items wait until this pass has cloned and walked the clone list.
    std::lock_guard<std::mutex> frame(gFrameLock);
    PKSSTREAM_POINTER leading = KsPinGetLeadingEdgeStreamPointer(pin, KSSTREAM_POINTER_STATE_LOCKED);
    if (!leading) return STATUS_PENDING;
    NTSTATUS status = STATUS_SUCCESS;
    while (NT_SUCCESS(status)) {
        // An entry without a buffer has nothing to fill, so it is passed over without a clone.
        if (leading->StreamHeader->FrameExtent == 0) {
            status = KsStreamPointerAdvance(leading);
            continue;
        }
        PKSSTREAM_POINTER clone = nullptr;
        status = KsStreamPointerClone(leading, nullptr, 8, &clone);
        if (!NT_SUCCESS(status)) break;
        auto* work = static_cast<std::pair<PIO_WORKITEM, PKSPIN>*>(
            ExAllocatePoolWithTag(NonPagedPool, sizeof(std::pair<PIO_WORKITEM, PKSPIN>), kTag));
        PIO_WORKITEM item = IoAllocateWorkItem(KsGetDevice(pin)->FunctionalDeviceObject);
        work->first = item;
        work->second = pin;
        IoQueueWorkItem(item, completeFirstClone, DelayedWorkQueue, work);
        // The clone keeps the frame in the queue after the leading edge has moved on. The loop
        // ends when no further frame is there.
        status = KsStreamPointerAdvance(leading);
    }
    std::vector<PVOID> clones;
    // The list can also hold clones from earlier passes that no work item has completed yet.
    for (PKSSTREAM_POINTER c = KsPinGetFirstCloneStreamPointer(pin); c; c = KsStreamPointerGetNextClone(c)) {
        clones.push_back(c->StreamHeader->Data);
    }
    {
        std::lock_guard<std::mutex> guard(gLog.lock);
        gLog.cloneLists.push_back(std::move(clones));
    }
    // An advance past the last frame has already unlocked the pointer. After another failure it is
    // still locked, and FALSE leaves the frame in place.
    if (status != STATUS_DEVICE_NOT_READY) KsStreamPointerUnlock(leading, FALSE);
    return STATUS_SUCCESS;
}

// Serves both get and set, told apart by the request flag. A set of 128 is refused and the stored
// value stays as it was.
NTSTATUS brightnessHandler(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    auto* record = static_cast<KSPROPERTY_VIDEOPROCAMP_S*>(data);
    if (request->Flags & KSPROPERTY_TYPE_GET) {
        record->Value = gLog.brightness;
    } else {
        if (record->Value < 0 || record->Value > 127) return STATUS_INVALID_PARAMETER;
        gLog.brightness = record->Value;
    }
    irp->IoStatus.Information = sizeof(KSPROPERTY_VIDEOPROCAMP_S);
    return STATUS_SUCCESS;
}

// Steps of 1 from 0 to 127; the bounds must agree with the check in brightnessHandler.
const KSPROPERTY_STEPPING_LONG kBrightnessRange{1, 0, {{{0, 127}}}};
// Equals the value that DriverLog starts with and clear() restores.
const LONG kBrightnessDefault = 36;
const KSPROPERTY_MEMBERSLIST kBrightnessMembers[] = {
    {{KSPROPERTY_MEMBER_STEPPEDRANGES, sizeof(kBrightnessRange), 1, 0}, &kBrightnessRange},
    {{KSPROPERTY_MEMBER_VALUES, sizeof(LONG), 1, KSPROPERTY_MEMBER_FLAG_DEFAULT}, &kBrightnessDefault},
};
const KSPROPERTY_VALUES kBrightnessValues{{{{KSPROPTYPESETID_General, 3, 0}}}, 2, kBrightnessMembers};

KSPROPERTY_ITEM brightnessItem() {
    KSPROPERTY_ITEM i{};
    i.PropertyId = KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS;
    i.GetPropertyHandler = brightnessHandler;
    i.SetPropertyHandler = brightnessHandler;
    i.MinProperty = sizeof(KSPROPERTY_VIDEOPROCAMP_S);
    // KS refuses shorter buffers before calling the handler, which casts the data without a check
    // of its own.
    i.MinData = sizeof(KSPROPERTY_VIDEOPROCAMP_S);
    i.Values = &kBrightnessValues;
    return i;
}
const KSPROPERTY_ITEM kProcAmpItems[] = {brightnessItem()};
const KSPROPERTY_SET kPropertySets[] = {{&PROPSETID_VIDCAP_VIDEOPROCAMP, 1, kProcAmpItems, 0, nullptr}};
// Null handlers leave enabling and disabling the event to the default handling in KS.
const KSEVENT_ITEM kStillEvents[] = {{0, sizeof(KSEVENTDATA), 0, nullptr, nullptr, nullptr}};
const KSEVENT_SET kEventSets[] = {{&KSEVENTSETID_VIDCAPTOSTI, 1, kStillEvents}};
const KSAUTOMATION_TABLE kFilterAutomation{1, sizeof(KSPROPERTY_ITEM), kPropertySets, 0,      0, nullptr,
                                           1, sizeof(KSEVENT_ITEM),    kEventSets,    nullptr};

// A broad default that pinCreate tightens for each pin: 2 frames become 4, and any size becomes
// exactly one frame.
KSALLOCATOR_FRAMING_EX makeFraming() {
    KSALLOCATOR_FRAMING_EX f{};
    f.CountItems = 1;
    f.FramingItem[0].MemoryType = KSMEMORY_TYPE_KERNEL_NONPAGED;
    f.FramingItem[0].Flags =
        KSALLOCATOR_REQUIREMENTF_SYSTEM_MEMORY | KSALLOCATOR_REQUIREMENTF_PREFERENCES_ONLY;
    f.FramingItem[0].Frames = 2;
    f.FramingItem[0].FramingRange.Range = {1, 0xFFFFFFFF, 1};
    return f;
}
const KSALLOCATOR_FRAMING_EX kFraming = makeFraming();

// The slots are positional. There is no close callback, as the bag frees the context.
const KSPIN_DISPATCH kPinDispatch{pinCreate,   nullptr, pinProcess, nullptr, pinSetDataFormat,
                                  pinSetState, nullptr, nullptr,    nullptr, nullptr};

KSPIN_DESCRIPTOR_EX makePin() {
    KSPIN_DESCRIPTOR_EX p{};
    p.Dispatch = &kPinDispatch;
    // Must match the number of entries in kRanges.
    p.PinDescriptor.DataRangesCount = 2;
    p.PinDescriptor.DataRanges = kRanges;
    p.PinDescriptor.DataFlow = KSPIN_DATAFLOW_OUT;
    p.PinDescriptor.Communication = KSPIN_COMMUNICATION_BOTH;
    p.PinDescriptor.Category = &PINNAME_VIDEO_CAPTURE;
    p.PinDescriptor.Name = &PINNAME_VIDEO_CAPTURE;
    // Buffers queued during Acquire or Pause wait until the pin runs.
    p.Flags = KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY;
    // A second pin cannot be created while the first is open.
    p.InstancesPossible = 1;
    p.InstancesNecessary = 1;
    p.AllocatorFraming = &kFraming;
    p.IntersectHandler = intersect;
    return p;
}
const KSPIN_DESCRIPTOR_EX kPins[] = {makePin()};
const GUID kCategories[] = {KSCATEGORY_VIDEO, KSCATEGORY_CAPTURE};
const GUID kReference{0x9B365890, 0x165F, 0x11D0, {0xA1, 0x95, 0x00, 0x20, 0xAF, 0xD1, 0x56, 0xE4}};
// A null dispatch means the filter has no callbacks of its own; processing happens at the pin. The
// trailing zero counts declare no nodes and no connections.
const KSFILTER_DESCRIPTOR kFilter{nullptr,
                                  &kFilterAutomation,
                                  KSFILTER_DESCRIPTOR_VERSION,
                                  0,
                                  &kReference,
                                  1,
                                  sizeof(KSPIN_DESCRIPTOR_EX),
                                  kPins,
                                  2,
                                  kCategories,
                                  0,
                                  0,
                                  nullptr,
                                  0,
                                  nullptr};

void freeDeviceContext(PVOID p) {
    ++gLog.deviceContextFrees;
    ExFreePoolWithTag(p, kTag);
}

// Follows the same ownership rule as pinCreate: the bag frees the context, except when adding it
// to the bag failed.
NTSTATUS deviceAdd(PKSDEVICE device) {
    ++gLog.deviceAdds;
    PVOID context = ExAllocatePoolWithTag(NonPagedPool, 16, kTag);
    if (!context) return STATUS_INSUFFICIENT_RESOURCES;
    NTSTATUS status = KsAddItemToObjectBag(device->Bag, context, freeDeviceContext);
    if (!NT_SUCCESS(status)) {
        ExFreePoolWithTag(context, kTag);
        return status;
    }
    device->Context = context;
    return STATUS_SUCCESS;
}

NTSTATUS deviceStart(PKSDEVICE device, PIRP, PCM_RESOURCE_LIST, PCM_RESOURCE_LIST) {
    ++gLog.deviceStarts;
    // A device already marked as started has its factory, and a second one would publish the
    // filter twice.
    if (device->Started) return STATUS_SUCCESS;
    KsAcquireDevice(device);
    // Called with the device mutex held, as KS requires. KSCREATE_ITEM_FREEONSTOP drops the
    // factory when the device stops, so deviceStop has nothing to undo.
    NTSTATUS status = KsCreateFilterFactory(device->FunctionalDeviceObject, &kFilter, u"GLOBAL", nullptr,
                                            KSCREATE_ITEM_FREEONSTOP, nullptr, nullptr, nullptr);
    KsReleaseDevice(device);
    return status;
}

void deviceStop(PKSDEVICE, PIRP) {
    ++gLog.deviceStops;
}
void deviceSurpriseRemoval(PKSDEVICE, PIRP) {
    ++gLog.surpriseRemovals;
}

const KSDEVICE_DISPATCH kDeviceDispatch{deviceAdd, deviceStart, deviceStop, deviceSurpriseRemoval};
const KSDEVICE_DESCRIPTOR kDeviceDescriptor{&kDeviceDispatch, 0, nullptr};

// Installs the KS dispatch routines on the driver object; deviceAdd and deviceStart follow later,
// when a device is added and started.
NTSTATUS testDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
    return KsInitializeDriver(driver, registryPath, &kDeviceDescriptor);
}

}  // namespace platform::ks::capture_rig
