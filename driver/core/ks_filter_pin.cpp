// Capture filter and video pin: descriptors, data ranges, intersection, format checks, states, Process.
#include "driver/core/ks_filter_pin.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "driver/core/camera_control.h"
#include "driver/core/camera_mode.h"
#include "driver/core/ks_device.h"
#include "driver/core/property_sets.h"
#include "driver/core/usb_transport.h"
#include "driver/media/pool_alloc.h"
#include "platform/kernel/clock.h"

namespace driver::core {

namespace {

// One row of the range table: only what differs between the offered ranges. MakeRange derives the
// remaining fields from it, so a new size or pixel format needs one more row and a matching
// kDataRangeCount.
struct RangeSpec {
    DWORD fourcc;
    LONG width;
    LONG height;
    LONGLONG minInterval;
    DWORD streamFlags;
};

// Shortest frame interval a range offers: the 90 per second row, or the 60 per second row for the
// two largest sizes.
constexpr LONGLONG kFastInterval = kRates[IndexFromRate(90)].streamDuration;
constexpr LONGLONG kLargeInterval = kRates[IndexFromRate(60)].streamDuration;
static_assert(kFastInterval == 111111 && kLargeInterval == 166667);

// Stream description flags: 640 x 480 ranges carry none.
constexpr DWORD kStreamFlags = 2;
constexpr DWORD kLargeStreamFlags = 0;

// Bits per pixel. The planar formats store one brightness byte a pixel plus two quarter-size
// colour planes, 1.5 bytes in total; YUY2 stores two bytes a pixel.
constexpr WORD kPlanarBits = 12;
constexpr WORD kPackedBits = 16;

// The order matters: MakeFraming picks rows 3 and 5 by index, as 640 x 480 in YUY2 and in I420.
// Moving rows without changing those indexes would alter the default buffer limits.
constexpr RangeSpec kRangeSpecs[kDataRangeCount] = {
    {kFourCCI420, 176, 144, kFastInterval, kStreamFlags},
    {kFourCCIYUV, 176, 144, kFastInterval, kStreamFlags},
    {kFourCCYUY2, 176, 144, kFastInterval, kStreamFlags},
    {kFourCCYUY2, 640, 480, kLargeInterval, kLargeStreamFlags},
    {kFourCCIYUV, 640, 480, kLargeInterval, kLargeStreamFlags},
    {kFourCCI420, 640, 480, kLargeInterval, kLargeStreamFlags},
    {kFourCCI420, 352, 288, kLargeInterval, kStreamFlags},
    {kFourCCIYUV, 352, 288, kLargeInterval, kStreamFlags},
    {kFourCCYUY2, 352, 288, kLargeInterval, kStreamFlags},
    {kFourCCI420, 320, 240, kFastInterval, kStreamFlags},
    {kFourCCIYUV, 320, 240, kFastInterval, kStreamFlags},
    {kFourCCYUY2, 320, 240, kFastInterval, kStreamFlags},
    {kFourCCI420, 160, 120, kFastInterval, kStreamFlags},
    {kFourCCIYUV, 160, 120, kFastInterval, kStreamFlags},
    {kFourCCYUY2, 160, 120, kFastInterval, kStreamFlags},
};

constexpr LONGLONG kMaxInterval = kRates[0].streamDuration;
constexpr LONGLONG kDefaultInterval = kRates[kDefaultRateIndex].streamDuration;
constexpr LONGLONG kTicksPerSecond = platform::kernel::kTicksPerSecond;

// Expands one table row into the full range that the class driver advertises. Each range stands
// for exactly one size, and only the frame interval leaves a choice.
KS_DATARANGE_VIDEO MakeRange(const RangeSpec& s) {
    const WORD bits = s.fourcc == kFourCCYUY2 ? kPackedBits : kPlanarBits;
    const ULONG sample = VideoSampleSize(s.width, s.height, bits);
    // Whole-number division: a fraction of a frame per second is dropped, so this lower bound
    // never overstates the slowest rate.
    const LONG minBits = static_cast<LONG>(sample * 8 * (kTicksPerSecond / kMaxInterval));
    // Rounded: 166667 is 60 per second.
    const LONGLONG maxRate = (kTicksPerSecond + s.minInterval / 2) / s.minInterval;
    // Plain division of 10000000 by 166667 would give 59; adding half the interval first gives 60.
    // The largest row then yields 614400 * 8 * 60 = 294912000 bits per second, which fits a LONG.
    // The product is formed in 64 bits before it is narrowed.
    const LONG maxBits = static_cast<LONG>(static_cast<LONGLONG>(sample) * 8 * maxRate);
    KS_DATARANGE_VIDEO r{};
    r.DataRange.FormatSize = sizeof(KS_DATARANGE_VIDEO);
    r.DataRange.SampleSize = sample;
    r.DataRange.MajorFormat = KSDATAFORMAT_TYPE_VIDEO;
    r.DataRange.SubFormat = KsFourCCGuid(s.fourcc);
    r.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_VIDEOINFO;
    r.bFixedSizeSamples = 1;
    r.bTemporalCompression = 1;
    r.StreamDescriptionFlags = s.streamFlags;
    r.MemoryAllocationFlags = 0;
    KS_VIDEO_STREAM_CONFIG_CAPS& c = r.ConfigCaps;
    c.guid = KSDATAFORMAT_SPECIFIER_VIDEOINFO;
    c.InputSize = {s.width, s.height};
    // Minimum and maximum are equal here and for the output size below, so a client can neither
    // crop nor scale within a range.
    c.MinCroppingSize = {s.width, s.height};
    c.MaxCroppingSize = {s.width, s.height};
    c.CropGranularityX = 1;
    c.CropGranularityY = 1;
    c.CropAlignX = 1;
    c.CropAlignY = 1;
    c.MinOutputSize = {s.width, s.height};
    c.MaxOutputSize = {s.width, s.height};
    c.OutputGranularityX = 1;
    c.OutputGranularityY = 1;
    c.MinFrameInterval = s.minInterval;
    c.MaxFrameInterval = kMaxInterval;
    c.MinBitsPerSecond = minBits;
    c.MaxBitsPerSecond = maxBits;
    KS_VIDEOINFOHEADER& v = r.VideoInfoHeader;
    v.rcSource = {0, 0, s.width, s.height};
    v.rcTarget = {0, 0, s.width, s.height};
    // The bit rate is the one for the fastest rate, while the interval on the next line is the
    // default one; the two need not describe the same rate.
    v.dwBitRate = static_cast<DWORD>(maxBits);
    v.AvgTimePerFrame = kDefaultInterval;
    v.bmiHeader.biSize = sizeof(KS_BITMAPINFOHEADER);
    v.bmiHeader.biWidth = s.width;
    v.bmiHeader.biHeight = s.height;
    v.bmiHeader.biPlanes = 1;
    v.bmiHeader.biBitCount = bits;
    v.bmiHeader.biCompression = s.fourcc;
    v.bmiHeader.biSizeImage = sample;
    return r;
}

// Holds the ranges together with the pointer array the pin descriptor needs. The pointers refer to
// this object's own array, so it must stay where it was built: a copy would still point into the
// original.
struct Ranges {
    std::array<KS_DATARANGE_VIDEO, kDataRangeCount> ranges;
    std::array<PKSDATARANGE, kDataRangeCount> pointers;
    Ranges() {
        for (int32_t i = 0; i < kDataRangeCount; ++i) {
            ranges[i] = MakeRange(kRangeSpecs[i]);
            pointers[i] = &ranges[i].DataRange;
        }
    }
};
// Has to be defined above kFraming and kPins: objects in one source file are initialised in order
// of definition, and MakeFraming reads the sample sizes computed here.
const Ranges kRanges;

// Offsets inside a KS_DATARANGE_VIDEO / KS_DATAFORMAT_VIDEOINFOHEADER.
constexpr ULONG kRangeBitmapOffset =
    offsetof(KS_DATARANGE_VIDEO, VideoInfoHeader) + offsetof(KS_VIDEOINFOHEADER, bmiHeader);
constexpr ULONG kFormatBitmapOffset = sizeof(KSDATAFORMAT) + offsetof(KS_VIDEOINFOHEADER, bmiHeader);
// The bitmap header sits at a different offset in a range than in a format. The length checks and
// the copy in VideoInfoIntersect rely on both offsets, so a changed structure layout stops the
// build here instead of shifting data at run time.
static_assert(kRangeBitmapOffset == 256 && kFormatBitmapOffset == 112);

// Default buffer framing, shared by all pins until PinCreate gives a pin its own copy with the
// exact image size.
KSALLOCATOR_FRAMING_EX MakeFraming() {
    KSALLOCATOR_FRAMING_EX f{};
    f.CountItems = 1;
    f.FramingItem[0].MemoryType = KSMEMORY_TYPE_KERNEL_NONPAGED;
    f.FramingItem[0].Flags =
        KSALLOCATOR_REQUIREMENTF_SYSTEM_MEMORY | KSALLOCATOR_REQUIREMENTF_PREFERENCES_ONLY;
    f.FramingItem[0].Frames = kPinFrames;
    // From 460800 bytes (640 x 480 at 12 bits) to 614400 bytes (640 x 480 at 16 bits), with no
    // stepping. Smaller images lie below this span, which is one reason why PinCreate narrows it
    // for the connected format.
    f.FramingItem[0].PhysicalRange = {kRanges.ranges[5].DataRange.SampleSize,
                                      kRanges.ranges[3].DataRange.SampleSize, 0};
    f.FramingItem[0].FramingRange.Range = f.FramingItem[0].PhysicalRange;
    return f;
}
const KSALLOCATOR_FRAMING_EX kFraming = MakeFraming();

// Adapter from the class driver's callback to PinSetState, which works on the pin context. The
// context is null until PinCreate has attached it, and PinSetState dereferences it without a
// check.
NTSTATUS PinSetDeviceState(PKSPIN pin, KSSTATE to, KSSTATE from) {
    auto* context = static_cast<PinContext*>(pin->Context);
    if (context == nullptr) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    return PinSetState(context, to, from);
}

// There is no close callback: the pin context and the header copy are items of the pin's object
// bag and are freed with it.
const KSPIN_DISPATCH kPinDispatch{PinCreate,         nullptr, PinProcess, nullptr, PinSetDataFormat,
                                  PinSetDeviceState, nullptr, nullptr,    nullptr, nullptr};

KSPIN_DESCRIPTOR_EX MakePin() {
    KSPIN_DESCRIPTOR_EX p{};
    p.Dispatch = &kPinDispatch;
    p.PinDescriptor.DataRangesCount = kDataRangeCount;
    p.PinDescriptor.DataRanges = kRanges.pointers.data();
    p.PinDescriptor.DataFlow = KSPIN_DATAFLOW_OUT;
    p.PinDescriptor.Communication = KSPIN_COMMUNICATION_BOTH;
    p.PinDescriptor.Category = &PINNAME_VIDEO_CAPTURE;
    p.PinDescriptor.Name = &PINNAME_VIDEO_CAPTURE;
    // Process is called only in the run state, so no buffers are cloned while the pin is merely
    // acquired or paused.
    p.Flags = KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY;
    // This limit counts per filter instance. Two opened filters can still have a pin each, so
    // PinSetState uses the device's pinBusy to let only one of them acquire the device.
    p.InstancesPossible = 1;
    p.InstancesNecessary = 1;
    p.AllocatorFraming = &kFraming;
    p.IntersectHandler = VideoInfoIntersect;
    return p;
}
const KSPIN_DESCRIPTOR_EX kPins[] = {MakePin()};

void FreeFilterContext(PVOID p) {
    PoolFree(p);
}

// Attaches a small block to the filter that holds a pointer back to it.
NTSTATUS FilterCreate(PKSFILTER filter, PIRP) {
    auto* context = static_cast<PKSFILTER*>(PoolAllocDevice(sizeof(PKSFILTER)));
    if (context == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    *context = filter;
    NTSTATUS status = KsAddItemToObjectBag(filter->Bag, context, FreeFilterContext);
    // The bag owns the block only once it has accepted it. On failure nobody else would free it,
    // so that happens here, and Context stays unset.
    if (!NT_SUCCESS(status)) {
        PoolFree(context);
        return status;
    }
    filter->Context = context;
    return STATUS_SUCCESS;
}

const KSFILTER_DISPATCH kFilterDispatch{FilterCreate, nullptr};
const GUID kCategories[] = {KSCATEGORY_VIDEO, KSCATEGORY_CAPTURE};
const GUID kReferenceGuid{0x9B365890, 0x165F, 0x11D0, {0xA1, 0x95, 0x00, 0x20, 0xAF, 0xD1, 0x56, 0xE4}};

// Items with null handlers: the events are declared with their data size, and adding and removing
// them is left to the class driver's default handling.
const KSEVENT_ITEM kStillEvents[] = {
    {0, sizeof(KSEVENTDATA), 0, nullptr, nullptr, nullptr},
    {10, sizeof(KSEVENTDATA), 0, nullptr, nullptr, nullptr},
    {11, sizeof(KSEVENTDATA), 0, nullptr, nullptr, nullptr},
    {12, sizeof(KSEVENTDATA), 0, nullptr, nullptr, nullptr},
    {13, sizeof(KSEVENTDATA), 0, nullptr, nullptr, nullptr},
    {14, sizeof(KSEVENTDATA), 0, nullptr, nullptr, nullptr},
};
// The 6 is written by hand and must follow the length of kStillEvents.
const KSEVENT_SET kEventSets[] = {{&KSEVENTSETID_VIDCAPTOSTI, 6, kStillEvents}};

// Ties the automation table and the filter descriptor into one object. The descriptor points at
// the automation member beside it, so the object must not be copied or moved. The tables are
// filled at run time because the property sets come from function calls.
struct FilterTables {
    KSAUTOMATION_TABLE automation;
    KSFILTER_DESCRIPTOR filter;
    FilterTables() {
        automation = {PropertySetCount(),
                      sizeof(KSPROPERTY_ITEM),
                      PropertySets(),
                      0,
                      0,
                      nullptr,
                      1,
                      sizeof(KSEVENT_ITEM),
                      kEventSets,
                      nullptr};
        // The pin count of 1 and the category count of 2 are literals; they must change together
        // with kPins and kCategories.
        filter = {&kFilterDispatch,
                  &automation,
                  KSFILTER_DESCRIPTOR_VERSION,
                  0,
                  &kReferenceGuid,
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
    }
};

// Called by the pin's bag. The header that frame.videoInfo points at is a bag item of its own, so
// it is not freed here; doing so would free it twice.
void FreePinContext(PVOID p) {
    auto* context = static_cast<PinContext*>(p);
    context->frame = {};
    PoolFree(context);
}

void FreeHeaderCopy(PVOID p) {
    PoolFree(p);
}

// Compares what surrounds the video header in a range. The capability block is compared byte for
// byte, so a caller must hand back sizes, intervals and bit rates exactly as advertised.
bool SameRangeFlags(const KS_DATARANGE_VIDEO& a, const KS_DATARANGE_VIDEO& b) {
    return a.bFixedSizeSamples == b.bFixedSizeSamples && a.bTemporalCompression == b.bTemporalCompression &&
           a.StreamDescriptionFlags == b.StreamDescriptionFlags &&
           a.MemoryAllocationFlags == b.MemoryAllocationFlags &&
           std::memcmp(&a.ConfigCaps, &b.ConfigCaps, sizeof(a.ConfigCaps)) == 0;
}

// Reports streaming on or off through the transport's hook, and does nothing without a device, a
// transport or an installed hook.
void StreamingLight(PinContext* pin, bool on) {
    TransportState* t = pin->device != nullptr ? pin->device->transport : nullptr;
    if (t != nullptr && t->hooks.setStreamingLight != nullptr) {
        t->hooks.setStreamingLight(t->hooks.context, on);
    }
}

// Whether the effects module can make the parsed size from what the camera sends at its widest
// alternate setting. A module without the scaling component offers only the camera's own sizes: a
// pre-scaled range would run without ever filling a buffer. A rate above those offered falls back to
// the highest one when the mode is configured.
NTSTATUS CheckFormatServed(CameraState* state) {
    // Without a module or an alternate setting there is nothing to ask, so the format passes.
    if (state->module == nullptr || state->alternateCount < 1) {
        return STATUS_SUCCESS;
    }
    const int32_t alternate = std::min<int32_t>(state->alternateCount, platform::camera::kAlternateCount);
    // Stays at -1 when the query finds no rate at all.
    int32_t top = -1;
    AcquireCameraLock(state);
    const NTSTATUS status = QueryAvailableRates(state, alternate, state->sizeIndex, state->width, false, top);
    ReleaseCameraLock(state);
    // Only a clear answer refuses the format: the query succeeded and found no rate. A failed
    // query does not keep the pin from running.
    if (NT_SUCCESS(status) && top < 0) {
        return STATUS_NOT_SUPPORTED;
    }
    return STATUS_SUCCESS;
}

}  // namespace

const KSFILTER_DESCRIPTOR* CaptureFilterDescriptor() {
    // Built on the first call and kept from then on, so the returned address remains valid and the
    // same for later callers.
    static const FilterTables tables;
    return &tables.filter;
}

// The index is not checked; it must lie between 0 and kDataRangeCount - 1.
const KS_DATARANGE_VIDEO& PinDataRange(int32_t index) {
    return kRanges.ranges[index];
}

// Bytes of one image with each row rounded up to four bytes, or 0 when the size does not fit 32
// bits. For 160 x 120 at 12 bits: (1920 + 31) / 32 * 4 = 240 bytes a row, times 120 = 28800. A
// negative dimension counts by its magnitude, and is widened before negation so that the lowest
// LONG works too.
ULONG VideoSampleSize(LONG width, LONG height, WORD bitCount) {
    const int64_t w = width < 0 ? -static_cast<int64_t>(width) : width;
    const int64_t h = height < 0 ? -static_cast<int64_t>(height) : height;
    const int64_t row = (static_cast<int64_t>(bitCount) * w + 31) / 32 * 4;
    // Tested by division because the product itself could exceed even 64 bits for extreme
    // dimensions. The row test avoids dividing by zero.
    if (row != 0 && h > 0xFFFFFFFFll / row) {
        return 0;
    }
    return static_cast<ULONG>(row * h);
}

// Translates the pin's stored header into the camera state: subtype code, size and rate index.
// PinSetState runs it on a full start, before CheckFormatServed and ChooseAlternateSetting, which
// work on that state. When it fails, nothing has been written.
NTSTATUS ParseStreamFormat(PinContext* pin) {
    KS_VIDEOINFOHEADER* v = pin != nullptr ? pin->frame.videoInfo : nullptr;
    CameraState* state = pin != nullptr ? pin->cameraState : nullptr;
    if (v == nullptr || state == nullptr) {
        return STATUS_UNSUCCESSFUL;
    }
    const DWORD c = v->bmiHeader.biCompression;
    state->subtypeCode = c == kFourCCYUY2 ? kSubtypeYuy2 : c == kFourCCYV12 ? kSubtypeYv12 : kSubtypeOther;
    // The width alone selects the size. 160 has no case of its own and takes this default, as does
    // an unlisted width. The height then comes from kRequestedSizes, not from the header.
    int32_t size = 4;
    switch (v->bmiHeader.biWidth) {
        case 176:
            size = 3;
            break;
        case 320:
            size = 2;
            break;
        case 352:
            size = 1;
            break;
        case 640:
            size = 0;
            break;
        default:
            break;
    }
    state->sizeIndex = size;
    state->width = kRequestedSizes[size].width;
    state->height = kRequestedSizes[size].height;
    const int32_t rate = RateIndexForInterval(v->AvgTimePerFrame, &RateRow::acceptLimit);
    const LONGLONG normal = kRates[rate].streamDuration;
    state->rateIndex = rate;
    // The table's own duration replaces the requested interval. During acquisition the device's
    // format pointer refers to this same header, so readers there see the adjusted value too.
    v->AvgTimePerFrame = normal;
    return STATUS_SUCCESS;
}

// Prepares a new pin: its context, a private header copy and its own buffer framing. The device
// itself is not claimed here; that waits for the acquire step in PinSetState.
NTSTATUS PinCreate(PKSPIN pin, PIRP) {
    PKSDEVICE device = KsGetDevice(pin);
    DeviceContext* deviceContext = GetDeviceContext(device);
    const KSDATAFORMAT* format = pin->ConnectionFormat;
    // The size check comes before the header copy below, which reads past the KSDATAFORMAT part.
    if (deviceContext == nullptr || format == nullptr || format->FormatSize < kVideoInfoFormatSize) {
        return STATUS_INVALID_PARAMETER;
    }
    auto* context = static_cast<PinContext*>(PoolAllocDevice(sizeof(PinContext)));
    if (context == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    context->frame.pin = pin;
    context->device = deviceContext;
    context->cameraState = GetCameraState();
    NTSTATUS status = KsAddItemToObjectBag(pin->Bag, context, FreePinContext);
    // From here on the bag owns the context, so the later error returns leave it alone. The header
    // copy below follows the same pattern.
    if (!NT_SUCCESS(status)) {
        PoolFree(context);
        return status;
    }
    pin->Context = context;
    auto* header = static_cast<KS_VIDEOINFOHEADER*>(PoolAllocDevice(sizeof(KS_VIDEOINFOHEADER)));
    if (header == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // A private copy is needed because ParseStreamFormat rewrites the interval in it.
    // PinSetDataFormat later refreshes this same block, so pointers to it stay valid.
    std::memcpy(header, reinterpret_cast<const BYTE*>(format) + sizeof(KSDATAFORMAT),
                sizeof(KS_VIDEOINFOHEADER));
    status = KsAddItemToObjectBag(pin->Bag, header, FreeHeaderCopy);
    if (!NT_SUCCESS(status)) {
        PoolFree(header);
        return status;
    }
    context->frame.videoInfo = header;

    // KsEdit replaces the shared constant descriptor with a writable copy belonging to this pin.
    // The descriptor has to come first, since the framing pointer edited next lives inside that
    // copy. Without both edits the writes below would hit kPins and kFraming.
    status = KsEdit(pin, &pin->Descriptor, kDevicePoolTag);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    auto* descriptor = const_cast<KSPIN_DESCRIPTOR_EX*>(pin->Descriptor);
    status = KsEdit(pin, &descriptor->AllocatorFraming, kDevicePoolTag);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    auto* framing = const_cast<KSALLOCATOR_FRAMING_EX*>(descriptor->AllocatorFraming);
    const ULONG image = header->bmiHeader.biSizeImage;
    framing->FramingItem[0].Frames = kPinFrames;
    // Lower and upper limit are both the connected image size, for example 153600 bytes for 320 x
    // 240 YUY2, so buffers are asked for at exactly that size.
    framing->FramingItem[0].PhysicalRange = {image, image, 0};
    framing->FramingItem[0].FramingRange.Range = {image, image, 0};
    return STATUS_SUCCESS;
}

// Hands back the buffers that PinProcess had set aside, marked as holding no data. Deleting a
// clone makes the next one the first, which ends the loop. PinSetState calls this after the
// transport has stopped, so that no frame is being written into a buffer that is given up.
void ReleaseClones(PinContext* pin) {
    if (pin == nullptr || pin->frame.pin == nullptr) {
        return;
    }
    while (PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin->frame.pin)) {
        clone->StreamHeader->FrameExtent = 0;
        clone->StreamHeader->DataUsed = 0;
        KsStreamPointerDelete(clone);
    }
}

// Does not fill buffers itself. It sets each queued one aside as a clone, which keeps the buffer
// from completing after the leading edge has moved past it, and then makes sure the transport has
// its frame ring.
NTSTATUS PinProcess(PKSPIN pin) {
    auto* context = static_cast<PinContext*>(pin->Context);
    PKSSTREAM_POINTER leading = KsPinGetLeadingEdgeStreamPointer(pin, KSSTREAM_POINTER_STATE_LOCKED);
    if (leading == nullptr) {
        // Pending tells the class driver to wait for new data instead of calling again at once.
        return STATUS_PENDING;
    }
    bool held = true;
    NTSTATUS status = STATUS_SUCCESS;
    while (held && NT_SUCCESS(status)) {
        // A queue entry without a buffer is passed over without a clone.
        if (leading->StreamHeader == nullptr || leading->StreamHeader->Data == nullptr ||
            leading->StreamHeader->FrameExtent == 0) {
            status = KsStreamPointerAdvance(leading);
        } else {
            PKSSTREAM_POINTER clone = nullptr;
            status = KsStreamPointerClone(leading, nullptr, 8, &clone);
            if (NT_SUCCESS(status)) {
                status = KsStreamPointerAdvance(leading);
            }
        }
        if (!NT_SUCCESS(status)) {
            // Not ready means the advance ran past the last frame and the lock is already gone.
            // After another failure the pointer is still locked and must be released.
            if (status != STATUS_DEVICE_NOT_READY) {
                KsStreamPointerUnlock(leading, FALSE);
            }
            held = false;
            // An emptied queue is the normal way out of the loop, so it is not treated as an
            // error.
            status = STATUS_SUCCESS;
            // The advance that found no frame leaves the pointer without one; nothing more to unlock.
        }
    }
    DeviceContext* device = context != nullptr ? context->device : nullptr;
    TransportState* t = device != nullptr ? device->transport : nullptr;
    // A transport paused under a running pin is a reconfiguration from another thread: its resume only
    // re-arms transfers that exist, and this step may not come again (the queued buffers are all taken
    // by now), so the ring is made then too. Transfers sent during the pause are re-armed by the resume.
    if (context != nullptr && t != nullptr && context->streamState == kPinRunning &&
        (t->state == kTransportRunning || t->state == kTransportPaused)) {
        const int32_t width = context->cameraState != nullptr ? context->cameraState->width : 640;
        if (!NT_SUCCESS(AllocateFrameRing(t, t->physicalDevice, width))) {
            if (held) {
                KsStreamPointerUnlock(leading, FALSE);
                held = false;
            }
            // With no ring, one waiting buffer goes back empty; the other clones remain queued.
            if (PKSSTREAM_POINTER first = KsPinGetFirstCloneStreamPointer(pin)) {
                first->StreamHeader->FrameExtent = 0;
                first->StreamHeader->DataUsed = 0;
                KsStreamPointerDelete(first);
            }
        }
    }
    if (held) {
        KsStreamPointerUnlock(leading, FALSE);
    }
    return STATUS_SUCCESS;
}

// Drives the transport from the class driver's state changes. The pin's own streamState records
// what the transport was last told: a first run goes from stopped through the full start to
// running, a pause keeps the transport and a second run only resumes it. Stopping, or going back
// from pause to acquire, tears it down so that the next run starts in full.
NTSTATUS PinSetState(PinContext* pin, KSSTATE to, KSSTATE from) {
    DeviceContext* device = pin->device;
    TransportState* t = device->transport;
    CameraState* state = pin->cameraState;
    switch (to) {
        case KSSTATE_STOP:
            if (pin->streamState != kPinStopped) {
                StopAndFreeTransportQuiet(t);
                pin->streamState = kPinStopped;
                StreamingLight(pin, false);
            }
            // Comes after the transport is gone, because its completions deliver into these
            // clones.
            ReleaseClones(pin);
            // Set only on the pin that won the device. A refused pin that is stopped skips this
            // block and leaves the owner's pointers in place.
            if (pin->acquired != 0) {
                if (pin->frame.clock != nullptr) {
                    pin->frame.clock->Release();
                    pin->frame.clock = nullptr;
                }
                device->sink.pin = nullptr;
                device->format = nullptr;
                device->pin = nullptr;
                // Released last: once it reads 0 another pin may acquire the device, and clearing
                // the pointers after that would wipe the new owner's.
                InterlockedExchange(&device->pinBusy, 0);
                pin->acquired = 0;
            }
            return STATUS_SUCCESS;
        case KSSTATE_ACQUIRE:
            if (from == KSSTATE_STOP) {
                // Only the pin that wins the device may touch its transport: a refused second pin
                // must leave the first one's ring alone.
                if (InterlockedCompareExchange(&device->pinBusy, 1, 0) != 0) {
                    return STATUS_SHARING_VIOLATION;
                }
                ClearTransportRing(t);
                device->format = pin->frame.videoInfo;
                device->pin = pin;
                pin->acquired = 1;
                // A missing reference clock is tolerated; the pin then runs with a null clock.
                if (!NT_SUCCESS(KsPinGetReferenceClockInterface(pin->frame.pin, &pin->frame.clock))) {
                    pin->frame.clock = nullptr;
                }
                // Published last, so the frame sink sees the pin only with its clock and the
                // device's format already set.
                device->sink.pin = &pin->frame;
            } else if (from == KSSTATE_PAUSE) {
                // Ownership is kept here; only the streaming part ends. Marking the stream stopped
                // also prevents a following stop from freeing the transport a second time.
                if (pin->streamState != kPinStopped) {
                    StopAndFreeTransportQuiet(t);
                    pin->streamState = kPinStopped;
                }
                ReleaseClones(pin);
            }
            return STATUS_SUCCESS;
        case KSSTATE_PAUSE:
            // Coming up from acquire there is nothing to pause: streaming begins with the run
            // state.
            if (from == KSSTATE_RUN) {
                NTSTATUS status = StartStopStreaming(t, true);
                if (NT_SUCCESS(status)) {
                    pin->streamState = kPinPaused;
                    StreamingLight(pin, false);
                }
                return status;
            }
            return STATUS_SUCCESS;
        case KSSTATE_RUN: {
            NTSTATUS status = STATUS_SUCCESS;
            // Resuming keeps the camera mode chosen at the first run, so neither the format nor
            // the alternate setting is looked at again.
            if (pin->streamState == kPinPaused) {
                status = StartStopStreaming(t, false);
            } else {
                status = ParseStreamFormat(pin);
                // Both refusals return before the alternate setting or the transport is touched,
                // so the stream stays stopped and a later run can try again.
                if (!NT_SUCCESS(status)) {
                    return status;
                }
                status = CheckFormatServed(state);
                if (!NT_SUCCESS(status)) {
                    return status;
                }
                // With every alternate refused the pin still runs, without a camera mode.
                (void)ChooseAlternateSetting(state);
                SetTransportRunning(t);
            }
            if (NT_SUCCESS(status)) {
                // PinProcess makes the frame ring only once this says running, so it is set after
                // the transport has been started or resumed successfully.
                pin->streamState = kPinRunning;
                StreamingLight(pin, true);
            }
            return status;
        }
    }
    return STATUS_SUCCESS;
}

// Checks a proposed format against one offered range. No match means that another range may still
// fit; invalid parameter means that the format itself is malformed.
NTSTATUS CheckVideoFormat(const KSDATAFORMAT* format, const KSDATARANGE* range) {
    if (format == nullptr || range == nullptr || format->Specifier != KSDATAFORMAT_SPECIFIER_VIDEOINFO ||
        format->FormatSize < kVideoInfoFormatSize || range->FormatSize < sizeof(KS_DATARANGE_VIDEO)) {
        return STATUS_NO_MATCH;
    }
    const auto* f = reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(format);
    const KS_BITMAPINFOHEADER& b = f->VideoInfoHeader.bmiHeader;
    // Added in 64 bits so that a huge biSize cannot wrap around and pass. An ordinary header of 40
    // bytes needs 40 + 112 = 152.
    const uint64_t needed = static_cast<uint64_t>(b.biSize) + kFormatBitmapOffset;
    // A bitmap header shorter than its own fields would leave them outside the format.
    if (needed > 0xFFFFFFFFull || needed > format->FormatSize || b.biSize < sizeof(KS_BITMAPINFOHEADER)) {
        return STATUS_INVALID_PARAMETER;
    }
    const KS_BITMAPINFOHEADER& rb =
        reinterpret_cast<const KS_DATARANGE_VIDEO*>(range)->VideoInfoHeader.bmiHeader;
    // The signs count as well, so a negative height does not match. The frame interval is not
    // compared; ParseStreamFormat maps it to a table row later.
    if (b.biWidth != rb.biWidth || b.biHeight != rb.biHeight || b.biCompression != rb.biCompression) {
        return STATUS_NO_MATCH;
    }
    // The real sample size: 12-bit formats need 1.5 bytes a pixel, not biBitCount / 8.
    const ULONG sample = VideoSampleSize(b.biWidth, b.biHeight, b.biBitCount);
    // A 0 stands for an overflowing or empty size. Otherwise the declared image size must hold the
    // whole picture, at least 38016 bytes for 176 x 144 at 12 bits.
    if (sample == 0 || sample > b.biSizeImage) {
        return STATUS_INVALID_PARAMETER;
    }
    return STATUS_SUCCESS;
}

// Serves two calls. With no old format it only judges the format for a pin being opened; with one,
// it also replaces the stored header of an existing pin.
NTSTATUS PinSetDataFormat(PKSPIN pin, PKSDATAFORMAT oldFormat, PKSMULTIPLE_ITEM, const KSDATARANGE* range,
                          const KSATTRIBUTE_LIST*) {
    NTSTATUS status = CheckVideoFormat(pin->ConnectionFormat, range);
    if (!NT_SUCCESS(status) || oldFormat == nullptr) {
        return status;
    }
    auto* context = static_cast<PinContext*>(pin->Context);
    if (context == nullptr || context->frame.videoInfo == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // The stored header is shared with the device and the frame sink while the pin is in use, so
    // it may change only when both the class driver's state and the pin's own are stopped.
    if (pin->DeviceState != KSSTATE_STOP || context->streamState != kPinStopped) {
        return STATUS_INVALID_DEVICE_STATE;
    }
    std::memcpy(context->frame.videoInfo,
                reinterpret_cast<const BYTE*>(pin->ConnectionFormat) + sizeof(KSDATAFORMAT),
                sizeof(KS_VIDEOINFOHEADER));
    return STATUS_SUCCESS;
}

// Builds the format on which a client's range and one of the pin's ranges agree. A client usually
// calls twice: with a zero buffer size to learn the length, then with a buffer to receive the
// format.
NTSTATUS VideoInfoIntersect(PVOID, PIRP, PKSP_PIN, PKSDATARANGE callerRange, PKSDATARANGE matchingRange,
                            ULONG bufferSize, PVOID data, PULONG dataSize) {
    if (callerRange == nullptr || matchingRange == nullptr || dataSize == nullptr ||
        callerRange->Specifier != KSDATAFORMAT_SPECIFIER_VIDEOINFO ||
        callerRange->FormatSize < sizeof(KS_DATARANGE_VIDEO) ||
        matchingRange->FormatSize < sizeof(KS_DATARANGE_VIDEO)) {
        return STATUS_NO_MATCH;
    }
    const auto* caller = reinterpret_cast<const KS_DATARANGE_VIDEO*>(callerRange);
    const auto* mine = reinterpret_cast<const KS_DATARANGE_VIDEO*>(matchingRange);
    if (!SameRangeFlags(*caller, *mine)) {
        return STATUS_NO_MATCH;
    }
    const ULONG biSize = caller->VideoInfoHeader.bmiHeader.biSize;
    const uint64_t fixed = static_cast<uint64_t>(biSize) + kRangeBitmapOffset;
    if (fixed > 0xFFFFFFFFull || fixed > callerRange->FormatSize || biSize < sizeof(KS_BITMAPINFOHEADER)) {
        return STATUS_INVALID_PARAMETER;
    }
    // Cannot wrap: the check above keeps biSize + 256 within 32 bits, and only 112 is added here.
    // It is stored before the buffer tests so that a caller with too small a buffer still learns
    // the length.
    const ULONG answer = biSize + kFormatBitmapOffset;
    *dataSize = answer;
    if (bufferSize == 0) {
        return STATUS_BUFFER_OVERFLOW;
    }
    if (bufferSize < answer || data == nullptr) {
        return STATUS_BUFFER_TOO_SMALL;
    }
    const KS_BITMAPINFOHEADER& b = caller->VideoInfoHeader.bmiHeader;
    const ULONG sample = VideoSampleSize(b.biWidth, b.biHeight, b.biBitCount);
    auto* out = static_cast<BYTE*>(data);
    // The type GUIDs come from the pin's range, the video header from the caller's, which carries
    // its chosen interval. The sizes copied along describe a range, so they are overwritten below.
    std::memcpy(out, matchingRange, sizeof(KSDATAFORMAT));
    // Stays inside both blocks: the caller's range was checked to reach 256 + biSize bytes, and
    // the output buffer holds at least 112 + biSize.
    std::memcpy(out + sizeof(KSDATAFORMAT), &caller->VideoInfoHeader,
                offsetof(KS_VIDEOINFOHEADER, bmiHeader) + biSize);
    auto* format = reinterpret_cast<KS_DATAFORMAT_VIDEOINFOHEADER*>(out);
    format->DataFormat.FormatSize = answer;
    format->DataFormat.SampleSize = sample;
    format->VideoInfoHeader.bmiHeader.biSizeImage = sample;
    return STATUS_SUCCESS;
}

}  // namespace driver::core
