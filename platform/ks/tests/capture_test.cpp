// A capture application against a small test driver: load and start through the Plug and Play
// manager, find and open the filter, intersect, create the pin, run it and receive frames completed
// through clones from work items.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/ks/ks.h"
#include "platform/ks/ksmedia.h"
#include "platform/ks/pnp_manager.h"
#include "platform/ks/user_api.h"

namespace platform::ks {
namespace {

constexpr ULONG kTag = MakeFourCC('T', 'd', 'r', 'v');
constexpr LONG kWidth = 160;
constexpr LONG kHeight = 120;
constexpr ULONG kFrameBytes = kWidth * kHeight * 2;
constexpr LONGLONG kFrameDuration = 333333;

// ---- The test driver.

struct DriverLog {
    std::mutex lock;
    std::vector<std::pair<KSSTATE, KSSTATE>> transitions;
    std::vector<PVOID> cloneOrder;               // data buffers of the clones, as the work items took them
    std::vector<std::vector<PVOID>> cloneLists;  // the pin's clone list after each Process pass
    std::atomic<int> deviceAdds{0}, deviceStarts{0}, deviceStops{0}, surpriseRemovals{0};
    std::atomic<int> processCalls{0}, deviceContextFrees{0}, pinContextFrees{0};
    std::atomic<LONG> brightness{36};
    std::atomic<LONGLONG> pictureNumber{0};
    std::atomic<bool> holdProcessing{false};  // Process takes no frame while set
    std::atomic<PKSPIN> lastPin{nullptr};
    void clear() {
        std::lock_guard<std::mutex> guard(lock);
        transitions.clear();
        cloneOrder.clear();
        cloneLists.clear();
        deviceAdds = deviceStarts = deviceStops = surpriseRemovals = processCalls = 0;
        deviceContextFrees = pinContextFrees = 0;
        brightness = 36;
        pictureNumber = 0;
        holdProcessing = false;
    }
};
DriverLog gLog;

// Serialises the work items with each other and with the clone walk in Process.
std::mutex gFrameLock;

struct PinContext {
    PKSPIN pin;
    PIKSREFERENCECLOCK clock;
};

KS_DATARANGE_VIDEO makeRange(LONG width = kWidth, LONG height = kHeight) {
    KS_DATARANGE_VIDEO r{};
    r.DataRange.FormatSize = sizeof(KS_DATARANGE_VIDEO);
    r.DataRange.SampleSize = kFrameBytes;
    r.DataRange.MajorFormat = KSDATAFORMAT_TYPE_VIDEO;
    r.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_YUY2;
    r.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_VIDEOINFO;
    r.bFixedSizeSamples = TRUE;
    r.bTemporalCompression = TRUE;
    r.ConfigCaps.guid = KSDATAFORMAT_SPECIFIER_VIDEOINFO;
    r.ConfigCaps.InputSize = {width, height};
    r.ConfigCaps.MinOutputSize = {width, height};
    r.ConfigCaps.MaxOutputSize = {width, height};
    r.ConfigCaps.MinFrameInterval = 111111;
    r.ConfigCaps.MaxFrameInterval = 2000000;
    r.VideoInfoHeader.AvgTimePerFrame = kFrameDuration;
    r.VideoInfoHeader.bmiHeader.biSize = sizeof(KS_BITMAPINFOHEADER);
    r.VideoInfoHeader.bmiHeader.biWidth = width;
    r.VideoInfoHeader.bmiHeader.biHeight = height;
    r.VideoInfoHeader.bmiHeader.biPlanes = 1;
    r.VideoInfoHeader.bmiHeader.biBitCount = 16;
    r.VideoInfoHeader.bmiHeader.biCompression = MakeFourCC('Y', 'U', 'Y', '2');
    r.VideoInfoHeader.bmiHeader.biSizeImage = kFrameBytes;
    return r;
}

// Two ranges of the same type: a format is offered to SetDataFormat with each until one takes it.
const KS_DATARANGE_VIDEO kOtherRange = makeRange(176, 144);
const KS_DATARANGE_VIDEO kRange = makeRange();
const PKSDATARANGE kRanges[] = {const_cast<PKSDATARANGE>(&kOtherRange.DataRange),
                                const_cast<PKSDATARANGE>(&kRange.DataRange)};

NTSTATUS intersect(PVOID, PIRP, PKSP_PIN, PKSDATARANGE caller, PKSDATARANGE matching, ULONG bufferSize,
                   PVOID data, PULONG dataSize) {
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
    format->DataFormat.FormatSize = *dataSize;
    format->VideoInfoHeader = callerVideo->VideoInfoHeader;
    return STATUS_SUCCESS;
}

void freePinContext(PVOID p) {
    ++gLog.pinContextFrees;
    ExFreePoolWithTag(p, kTag);
}

NTSTATUS pinCreate(PKSPIN pin, PIRP) {
    auto* context = static_cast<PinContext*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(PinContext), kTag));
    if (!context) return STATUS_INSUFFICIENT_RESOURCES;
    *context = {pin, nullptr};
    NTSTATUS status = KsAddItemToObjectBag(pin->Bag, context, freePinContext);
    if (!NT_SUCCESS(status)) {
        ExFreePoolWithTag(context, kTag);
        return status;
    }
    pin->Context = context;
    gLog.lastPin = pin;
    status = KsEdit(pin, &pin->Descriptor, kTag);
    if (!NT_SUCCESS(status)) return status;
    auto* descriptor = const_cast<KSPIN_DESCRIPTOR_EX*>(pin->Descriptor);
    status = KsEdit(pin, &descriptor->AllocatorFraming, kTag);
    if (!NT_SUCCESS(status)) return status;
    auto* framing = const_cast<KSALLOCATOR_FRAMING_EX*>(descriptor->AllocatorFraming);
    framing->FramingItem[0].Frames = 4;
    framing->FramingItem[0].PhysicalRange = {kFrameBytes, kFrameBytes, 0};
    framing->FramingItem[0].FramingRange.Range = {kFrameBytes, kFrameBytes, 0};
    return STATUS_SUCCESS;
}

NTSTATUS pinSetDataFormat(PKSPIN pin, PKSDATAFORMAT, PKSMULTIPLE_ITEM, const KSDATARANGE* range,
                          const KSATTRIBUTE_LIST*) {
    const auto* format = reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(pin->ConnectionFormat);
    const auto* video = reinterpret_cast<const KS_DATARANGE_VIDEO*>(range);
    if (pin->ConnectionFormat->FormatSize < sizeof(*format)) return STATUS_NO_MATCH;
    if (format->VideoInfoHeader.bmiHeader.biWidth != video->VideoInfoHeader.bmiHeader.biWidth)
        return STATUS_NO_MATCH;
    return STATUS_SUCCESS;
}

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
        if (!NT_SUCCESS(KsPinGetReferenceClockInterface(pin, &context->clock))) context->clock = nullptr;
    }
    if (to == KSSTATE_STOP) {
        releaseClones(pin);
        if (context->clock) context->clock->Release();
        context->clock = nullptr;
    }
    return STATUS_SUCCESS;
}

// Completes the pin's oldest clone: fills and stamps it, then deletes it.
void completeFirstClone(PDEVICE_OBJECT, PVOID context) {
    auto* work = static_cast<std::pair<PIO_WORKITEM, PKSPIN>*>(context);
    PIO_WORKITEM item = work->first;
    PKSPIN pin = work->second;
    ExFreePoolWithTag(work, kTag);
    IoFreeWorkItem(item);
    // One frame at a time, as a driver's frame lock would do.
    std::lock_guard<std::mutex> frame(gFrameLock);
    PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin);
    if (!clone) return;
    auto* pinContext = static_cast<PinContext*>(pin->Context);
    KSSTREAM_HEADER* header = clone->StreamHeader;
    LONGLONG picture = gLog.pictureNumber++;
    std::memset(clone->OffsetOut.Data, static_cast<int>(picture & 0xFF), clone->OffsetOut.Remaining);
    header->DataUsed = clone->OffsetOut.Remaining;
    header->Duration = kFrameDuration;
    header->OptionsFlags |= KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT;
    if (pinContext->clock) {
        LONGLONG system = 0;
        header->PresentationTime.Time = pinContext->clock->GetCorrelatedTime(&system);
        header->OptionsFlags |= KSSTREAM_HEADER_OPTIONSF_TIMEVALID | KSSTREAM_HEADER_OPTIONSF_DURATIONVALID;
    }
    auto* info = reinterpret_cast<KS_FRAME_INFO*>(header + 1);
    info->PictureNumber = picture;
    info->DropCount = 0;
    {
        std::lock_guard<std::mutex> guard(gLog.lock);
        gLog.cloneOrder.push_back(header->Data);
    }
    KsStreamPointerDelete(clone);
}

NTSTATUS pinProcess(PKSPIN pin) {
    ++gLog.processCalls;
    if (gLog.holdProcessing) return STATUS_PENDING;
    // The work items wait until this pass has cloned and walked the clone list.
    std::lock_guard<std::mutex> frame(gFrameLock);
    PKSSTREAM_POINTER leading = KsPinGetLeadingEdgeStreamPointer(pin, KSSTREAM_POINTER_STATE_LOCKED);
    if (!leading) return STATUS_PENDING;
    NTSTATUS status = STATUS_SUCCESS;
    while (NT_SUCCESS(status)) {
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
        status = KsStreamPointerAdvance(leading);
    }
    std::vector<PVOID> clones;
    for (PKSSTREAM_POINTER c = KsPinGetFirstCloneStreamPointer(pin); c; c = KsStreamPointerGetNextClone(c)) {
        clones.push_back(c->StreamHeader->Data);
    }
    {
        std::lock_guard<std::mutex> guard(gLog.lock);
        gLog.cloneLists.push_back(std::move(clones));
    }
    if (status != STATUS_DEVICE_NOT_READY) KsStreamPointerUnlock(leading, FALSE);
    return STATUS_SUCCESS;
}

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

const KSPROPERTY_STEPPING_LONG kBrightnessRange{1, 0, {{{0, 127}}}};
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
    i.MinData = sizeof(KSPROPERTY_VIDEOPROCAMP_S);
    i.Values = &kBrightnessValues;
    return i;
}
const KSPROPERTY_ITEM kProcAmpItems[] = {brightnessItem()};
const KSPROPERTY_SET kPropertySets[] = {{&PROPSETID_VIDCAP_VIDEOPROCAMP, 1, kProcAmpItems, 0, nullptr}};
const KSEVENT_ITEM kStillEvents[] = {{0, sizeof(KSEVENTDATA), 0, nullptr, nullptr, nullptr}};
const KSEVENT_SET kEventSets[] = {{&KSEVENTSETID_VIDCAPTOSTI, 1, kStillEvents}};
const KSAUTOMATION_TABLE kFilterAutomation{1, sizeof(KSPROPERTY_ITEM), kPropertySets, 0,      0, nullptr,
                                           1, sizeof(KSEVENT_ITEM),    kEventSets,    nullptr};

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

const KSPIN_DISPATCH kPinDispatch{pinCreate,   nullptr, pinProcess, nullptr, pinSetDataFormat,
                                  pinSetState, nullptr, nullptr,    nullptr, nullptr};

KSPIN_DESCRIPTOR_EX makePin() {
    KSPIN_DESCRIPTOR_EX p{};
    p.Dispatch = &kPinDispatch;
    p.PinDescriptor.DataRangesCount = 2;
    p.PinDescriptor.DataRanges = kRanges;
    p.PinDescriptor.DataFlow = KSPIN_DATAFLOW_OUT;
    p.PinDescriptor.Communication = KSPIN_COMMUNICATION_BOTH;
    p.PinDescriptor.Category = &PINNAME_VIDEO_CAPTURE;
    p.PinDescriptor.Name = &PINNAME_VIDEO_CAPTURE;
    p.Flags = KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY;
    p.InstancesPossible = 1;
    p.InstancesNecessary = 1;
    p.AllocatorFraming = &kFraming;
    p.IntersectHandler = intersect;
    return p;
}
const KSPIN_DESCRIPTOR_EX kPins[] = {makePin()};
const GUID kCategories[] = {KSCATEGORY_VIDEO, KSCATEGORY_CAPTURE};
const GUID kReference{0x9B365890, 0x165F, 0x11D0, {0xA1, 0x95, 0x00, 0x20, 0xAF, 0xD1, 0x56, 0xE4}};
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
    if (device->Started) return STATUS_SUCCESS;
    KsAcquireDevice(device);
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

NTSTATUS testDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
    return KsInitializeDriver(driver, registryPath, &kDeviceDescriptor);
}

// ---- The capture application.

class CaptureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::kernel::reset();
        gLog.clear();
        bus_ = platform::kernel::createDriverObject(u"testbus");
        ASSERT_EQ(IoCreateDevice(bus_, 0, nullptr, FILE_DEVICE_BUS_EXTENDER, 0, FALSE, &pdo_),
                  STATUS_SUCCESS);
        pdo_->Flags &= ~DO_DEVICE_INITIALIZING;
        ASSERT_EQ(pnp_.loadDriver(testDriverEntry, u"kvtest"), STATUS_SUCCESS);
        ASSERT_EQ(pnp_.addDevice(pdo_, u"Test Camera", &device_), STATUS_SUCCESS);
        ASSERT_EQ(pnp_.startDevice(device_), STATUS_SUCCESS);
    }

    void TearDown() override {
        for (HANDLE h : handles_) CloseHandle(h);
        EXPECT_EQ(pnp_.unloadDriver(), STATUS_SUCCESS);
        IoDeleteDevice(pdo_);
        platform::kernel::deleteDriverObject(bus_);
    }

    HANDLE openFilter() {
        std::string path;
        EXPECT_EQ(KsFindFilter(KSCATEGORY_CAPTURE, u"test camera", &path), STATUS_SUCCESS);
        HANDLE filter = nullptr;
        EXPECT_EQ(KsOpenFilter(path, &filter), STATUS_SUCCESS);
        handles_.push_back(filter);
        return filter;
    }

    std::vector<BYTE> intersectFormat(HANDLE filter) {
        KS_DATARANGE_VIDEO wanted = makeRange();
        std::vector<BYTE> format;
        EXPECT_EQ(KsIntersectDataRange(filter, 0, &wanted.DataRange, &format), STATUS_SUCCESS);
        return format;
    }

    NTSTATUS createPin(HANDLE filter, const std::vector<BYTE>& format, HANDLE* pin) {
        NTSTATUS status = KsCreatePin(filter, 0, format, GENERIC_READ, pin);
        if (NT_SUCCESS(status)) handles_.push_back(*pin);
        return status;
    }

    void closeHandle(HANDLE h) {
        EXPECT_TRUE(CloseHandle(h));
        std::erase(handles_, h);
    }

    PnpManager pnp_;
    PDRIVER_OBJECT bus_ = nullptr;
    PDEVICE_OBJECT pdo_ = nullptr;
    PKSDEVICE device_ = nullptr;
    std::vector<HANDLE> handles_;
};

TEST_F(CaptureTest, FindsTheFilterByCategoryAndName) {
    EXPECT_EQ(gLog.deviceAdds, 1);
    EXPECT_EQ(gLog.deviceStarts, 1);
    auto video = KsEnumerateFilters(KSCATEGORY_VIDEO);
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video[0].friendlyName, u"Test Camera");
    std::string path;
    EXPECT_EQ(KsFindFilter(KSCATEGORY_CAPTURE, u"Other Camera", &path), STATUS_OBJECT_NAME_NOT_FOUND);
    GUID otherCategory = KSCATEGORY_VIDEO;
    otherCategory.Data1 ^= 1;
    EXPECT_TRUE(KsEnumerateFilters(otherCategory).empty());
    HANDLE filter = nullptr;
    EXPECT_EQ(KsOpenFilter("\\\\?\\ks#dev999999999#{6994AD05-93EF-11D0-A3CC-00A0C9223196}#GLOBAL", &filter),
              STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(KsOpenFilter("junk", &filter), STATUS_OBJECT_NAME_INVALID);
}

TEST_F(CaptureTest, PinInstancesFollowTheDescriptor) {
    HANDLE filter = openFilter();
    ULONG types = 0, necessary = 0;
    ASSERT_EQ(KsGetPinTypeCount(filter, &types), STATUS_SUCCESS);
    EXPECT_EQ(types, 1u);
    ASSERT_EQ(KsGetPinNecessaryInstances(filter, 0, &necessary), STATUS_SUCCESS);
    EXPECT_EQ(necessary, 1u);
    KSPIN_CINSTANCES instances{};
    ASSERT_EQ(KsGetPinInstances(filter, 0, &instances), STATUS_SUCCESS);
    EXPECT_EQ(instances.PossibleCount, 1u);
    EXPECT_EQ(instances.CurrentCount, 0u);
    EXPECT_EQ(KsGetPinInstances(filter, 1, &instances), STATUS_INVALID_PARAMETER);

    std::vector<BYTE> format = intersectFormat(filter);
    HANDLE pin = nullptr, second = nullptr;
    ASSERT_EQ(createPin(filter, format, &pin), STATUS_SUCCESS);
    ASSERT_EQ(KsGetPinInstances(filter, 0, &instances), STATUS_SUCCESS);
    EXPECT_EQ(instances.CurrentCount, 1u);
    EXPECT_EQ(createPin(filter, format, &second), STATUS_INVALID_DEVICE_REQUEST);
    closeHandle(pin);
    EXPECT_EQ(gLog.pinContextFrees, 1);
    ASSERT_EQ(createPin(filter, format, &second), STATUS_SUCCESS);
}

TEST_F(CaptureTest, IntersectionAndPinFormat) {
    HANDLE filter = openFilter();
    std::vector<BYTE> ranges;
    ASSERT_EQ(KsGetPinDataRanges(filter, 0, &ranges), STATUS_SUCCESS);
    const std::vector<KS_DATARANGE_VIDEO> walked = KsVideoDataRanges(ranges);
    ASSERT_EQ(walked.size(), 2u);
    EXPECT_EQ(std::memcmp(&walked[1], &kRange, sizeof(kRange)), 0);
    ASSERT_EQ(ranges.size(), sizeof(KSMULTIPLE_ITEM) + 2 * sizeof(KS_DATARANGE_VIDEO));
    EXPECT_EQ(std::memcmp(ranges.data() + sizeof(KSMULTIPLE_ITEM) + sizeof(KS_DATARANGE_VIDEO), &kRange,
                          sizeof(kRange)),
              0);

    std::vector<BYTE> format = intersectFormat(filter);
    ASSERT_EQ(format.size(), sizeof(KS_DATAFORMAT_VIDEOINFOHEADER));
    KS_DATAFORMAT_VIDEOINFOHEADER f;
    std::memcpy(&f, format.data(), sizeof(f));
    EXPECT_EQ(f.DataFormat.SubFormat, KSDATAFORMAT_SUBTYPE_YUY2);
    EXPECT_EQ(f.VideoInfoHeader.bmiHeader.biWidth, kWidth);

    // A range the handler refuses, and one no declared range meets.
    KS_DATARANGE_VIDEO small = makeRange();
    small.DataRange.FormatSize = sizeof(KSDATARANGE);
    std::vector<BYTE> out;
    EXPECT_EQ(KsIntersectDataRange(filter, 0, &small.DataRange, &out), STATUS_NO_MATCH);
    KS_DATARANGE_VIDEO other = makeRange();
    other.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_I420;
    EXPECT_EQ(KsIntersectDataRange(filter, 0, &other.DataRange, &out), STATUS_NO_MATCH);

    // Pins are created only with a format inside a declared range.
    KS_DATAFORMAT_VIDEOINFOHEADER wrong = f;
    wrong.DataFormat.SubFormat = KSDATAFORMAT_SUBTYPE_I420;
    std::vector<BYTE> wrongBytes(sizeof(wrong));
    std::memcpy(wrongBytes.data(), &wrong, sizeof(wrong));
    HANDLE pin = nullptr;
    EXPECT_EQ(createPin(filter, wrongBytes, &pin), STATUS_NO_MATCH);
    wrong = f;
    wrong.VideoInfoHeader.bmiHeader.biWidth = 200;  // in neither range: SetDataFormat refuses both
    std::memcpy(wrongBytes.data(), &wrong, sizeof(wrong));
    EXPECT_EQ(createPin(filter, wrongBytes, &pin), STATUS_NO_MATCH);
    // A format whose declared size is not its length never reaches the pin.
    std::vector<BYTE> cut(format.begin(), format.end() - 8);
    EXPECT_EQ(createPin(filter, cut, &pin), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(createPin(filter, std::vector<BYTE>(8), &pin), STATUS_INVALID_PARAMETER);
    ASSERT_EQ(createPin(filter, format, &pin), STATUS_SUCCESS);

    // A new format must fall in a declared range too; the pin reports the one in force.
    EXPECT_EQ(KsSetPinDataFormat(pin, reinterpret_cast<const KSDATAFORMAT*>(wrongBytes.data())),
              STATUS_NO_MATCH);
    KS_DATAFORMAT_VIDEOINFOHEADER slower = f;
    slower.VideoInfoHeader.AvgTimePerFrame = 666667;
    ASSERT_EQ(KsSetPinDataFormat(pin, &slower.DataFormat), STATUS_SUCCESS);
    KS_DATAFORMAT_VIDEOINFOHEADER current{};
    KSPROPERTY get{};
    get.Set = KSPROPSETID_Connection;
    get.Id = KSPROPERTY_CONNECTION_DATAFORMAT;
    get.Flags = KSPROPERTY_TYPE_GET;
    ULONG returned = 0;
    ASSERT_EQ(KsSynchronousDeviceControl(pin, IOCTL_KS_PROPERTY, &get, sizeof(get), &current, sizeof(current),
                                         &returned),
              STATUS_SUCCESS);
    EXPECT_EQ(returned, sizeof(current));
    EXPECT_EQ(current.VideoInfoHeader.AvgTimePerFrame, 666667);

    std::vector<BYTE> framing;
    ASSERT_EQ(KsGetAllocatorFraming(pin, &framing), STATUS_SUCCESS);
    KSALLOCATOR_FRAMING_EX fr;
    ASSERT_EQ(framing.size(), sizeof(fr));
    std::memcpy(&fr, framing.data(), sizeof(fr));
    EXPECT_EQ(fr.FramingItem[0].Frames, 4u);  // the pin's edited copy
    EXPECT_EQ(fr.FramingItem[0].FramingRange.Range.MinFrameSize, kFrameBytes);
    EXPECT_EQ(kFraming.FramingItem[0].Frames, 2u);  // the descriptor itself is untouched
}

TEST_F(CaptureTest, RunsAndReceivesFramesCompletedThroughClones) {
    HANDLE filter = openFilter();
    std::vector<BYTE> format = intersectFormat(filter);
    HANDLE pin = nullptr;
    ASSERT_EQ(createPin(filter, format, &pin), STATUS_SUCCESS);

    // Reads are refused while stopped; a buffer below the pin's framing is refused.
    constexpr int kBuffers = 4;
    std::vector<std::vector<BYTE>> buffers(kBuffers, std::vector<BYTE>(kFrameBytes, 0xEE));
    KsVideoFrameHeader headers[kBuffers];
    OVERLAPPED overlapped[kBuffers]{};
    HANDLE events[kBuffers];
    for (int i = 0; i < kBuffers; ++i) {
        KsInitVideoFrameHeader(&headers[i], buffers[i].data(), kFrameBytes);
        events[i] = platform::kernel::createEventHandle(NotificationEvent, FALSE);
        overlapped[i].hEvent = events[i];
    }
    EXPECT_FALSE(DeviceIoControl(pin, IOCTL_KS_READ_STREAM, nullptr, 0, &headers[0], sizeof(headers[0]),
                                 nullptr, &overlapped[0]));
    EXPECT_EQ(GetLastError(), ERROR_BAD_COMMAND);

    ASSERT_EQ(KsSetPinState(pin, KSSTATE_PAUSE), STATUS_SUCCESS);
    KsVideoFrameHeader tooSmall;
    KsInitVideoFrameHeader(&tooSmall, buffers[0].data(), kFrameBytes - 1);
    OVERLAPPED o{};
    EXPECT_FALSE(
        DeviceIoControl(pin, IOCTL_KS_READ_STREAM, nullptr, 0, &tooSmall, sizeof(tooSmall), nullptr, &o));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    // Queued while paused: no processing before run.
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(DeviceIoControl(pin, IOCTL_KS_READ_STREAM, nullptr, 0, &headers[i], sizeof(headers[i]),
                                     nullptr, &overlapped[i]));
        EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    }
    EXPECT_EQ(gLog.processCalls, 0);
    ASSERT_EQ(KsSetPinState(pin, KSSTATE_RUN), STATUS_SUCCESS);
    for (int i = 2; i < kBuffers; ++i) {
        EXPECT_FALSE(DeviceIoControl(pin, IOCTL_KS_READ_STREAM, nullptr, 0, &headers[i], sizeof(headers[i]),
                                     nullptr, &overlapped[i]));
        EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    }

    // Frames complete in order, each with the header the driver stamped.
    LONGLONG lastTime = -1;
    for (int i = 0; i < kBuffers; ++i) {
        DWORD bytes = 0;
        ASSERT_TRUE(GetOverlappedResult(pin, &overlapped[i], &bytes, TRUE)) << i;
        EXPECT_EQ(bytes, sizeof(KsVideoFrameHeader));
        const KSSTREAM_HEADER& h = headers[i].Header;
        EXPECT_EQ(h.Data, buffers[i].data());
        EXPECT_EQ(h.DataUsed, kFrameBytes);
        EXPECT_EQ(h.Duration, kFrameDuration);
        EXPECT_EQ(h.OptionsFlags, KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT | KSSTREAM_HEADER_OPTIONSF_TIMEVALID |
                                      KSSTREAM_HEADER_OPTIONSF_DURATIONVALID);
        EXPECT_GE(h.PresentationTime.Time, lastTime);
        lastTime = h.PresentationTime.Time;
        EXPECT_EQ(headers[i].FrameInfo.ExtendedHeaderSize, sizeof(KS_FRAME_INFO));
        EXPECT_EQ(buffers[i][0], static_cast<BYTE>(headers[i].FrameInfo.PictureNumber));
        EXPECT_EQ(buffers[i][kFrameBytes - 1], buffers[i][0]);
    }
    {
        std::lock_guard<std::mutex> guard(gLog.lock);
        ASSERT_EQ(gLog.cloneOrder.size(), static_cast<size_t>(kBuffers));
        for (int i = 0; i < kBuffers; ++i) EXPECT_EQ(gLog.cloneOrder[i], buffers[i].data());
        // Every clone list the driver walked was in queue order.
        auto indexOf = [&](PVOID data) {
            for (int i = 0; i < kBuffers; ++i) {
                if (buffers[i].data() == data) return i;
            }
            return -1;
        };
        ASSERT_FALSE(gLog.cloneLists.empty());
        for (const auto& list : gLog.cloneLists) {
            for (size_t k = 1; k < list.size(); ++k) EXPECT_LT(indexOf(list[k - 1]), indexOf(list[k]));
        }
    }

    // A buffer without data is advanced over and completes empty; a synchronous read blocks until done.
    KsVideoFrameHeader empty;
    KsInitVideoFrameHeader(&empty, nullptr, 0);
    DWORD bytes = 0;
    EXPECT_TRUE(
        DeviceIoControl(pin, IOCTL_KS_READ_STREAM, nullptr, 0, &empty, sizeof(empty), &bytes, nullptr));
    EXPECT_EQ(empty.Header.DataUsed, 0u);
    KsVideoFrameHeader sync;
    std::vector<BYTE> syncBuffer(kFrameBytes);
    KsInitVideoFrameHeader(&sync, syncBuffer.data(), kFrameBytes);
    EXPECT_TRUE(DeviceIoControl(pin, IOCTL_KS_READ_STREAM, nullptr, 0, &sync, sizeof(sync), &bytes, nullptr));
    EXPECT_EQ(sync.Header.DataUsed, kFrameBytes);
    EXPECT_EQ(sync.FrameInfo.PictureNumber, kBuffers);

    // A read left at stop is cancelled.
    EXPECT_EQ(KsSetPinState(pin, KSSTATE_PAUSE), STATUS_SUCCESS);
    EXPECT_FALSE(DeviceIoControl(pin, IOCTL_KS_READ_STREAM, nullptr, 0, &headers[0], sizeof(headers[0]),
                                 nullptr, &overlapped[0]));
    ASSERT_EQ(KsSetPinState(pin, KSSTATE_STOP), STATUS_SUCCESS);
    EXPECT_FALSE(GetOverlappedResult(pin, &overlapped[0], &bytes, TRUE));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
    for (HANDLE e : events) CloseHandle(e);
}

TEST_F(CaptureTest, AttemptProcessingCallsProcessAgain) {
    HANDLE filter = openFilter();
    std::vector<BYTE> format = intersectFormat(filter);
    HANDLE pin = nullptr;
    ASSERT_EQ(createPin(filter, format, &pin), STATUS_SUCCESS);
    ASSERT_EQ(KsSetPinState(pin, KSSTATE_RUN), STATUS_SUCCESS);
    gLog.holdProcessing = true;
    std::vector<BYTE> buffer(kFrameBytes);
    KsVideoFrameHeader header;
    KsInitVideoFrameHeader(&header, buffer.data(), kFrameBytes);
    OVERLAPPED o{};
    o.hEvent = platform::kernel::createEventHandle(NotificationEvent, FALSE);
    EXPECT_FALSE(
        DeviceIoControl(pin, IOCTL_KS_READ_STREAM, nullptr, 0, &header, sizeof(header), nullptr, &o));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    // Process ran and left the frame; it stays queued until the driver asks again.
    while (gLog.processCalls == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    DWORD bytes = 0;
    EXPECT_FALSE(GetOverlappedResult(pin, &o, &bytes, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);
    gLog.holdProcessing = false;
    KsPinAttemptProcessing(gLog.lastPin, TRUE);
    ASSERT_TRUE(GetOverlappedResult(pin, &o, &bytes, TRUE));
    EXPECT_EQ(header.Header.DataUsed, kFrameBytes);
    CloseHandle(o.hEvent);
}

TEST_F(CaptureTest, StatesStepThroughEachLevelAsToAndFrom) {
    HANDLE filter = openFilter();
    std::vector<BYTE> format = intersectFormat(filter);
    HANDLE pin = nullptr;
    ASSERT_EQ(createPin(filter, format, &pin), STATUS_SUCCESS);
    ASSERT_EQ(KsSetPinState(pin, KSSTATE_RUN), STATUS_SUCCESS);
    KSSTATE state;
    ASSERT_EQ(KsGetPinState(pin, &state), STATUS_SUCCESS);
    EXPECT_EQ(state, KSSTATE_RUN);
    ASSERT_EQ(KsSetPinState(pin, KSSTATE_STOP), STATUS_SUCCESS);
    ASSERT_EQ(KsSetPinState(pin, KSSTATE_ACQUIRE), STATUS_SUCCESS);
    closeHandle(pin);  // closing steps down from acquire
    std::vector<std::pair<KSSTATE, KSSTATE>> expected = {
        {KSSTATE_ACQUIRE, KSSTATE_STOP}, {KSSTATE_PAUSE, KSSTATE_ACQUIRE}, {KSSTATE_RUN, KSSTATE_PAUSE},
        {KSSTATE_PAUSE, KSSTATE_RUN},    {KSSTATE_ACQUIRE, KSSTATE_PAUSE}, {KSSTATE_STOP, KSSTATE_ACQUIRE},
        {KSSTATE_ACQUIRE, KSSTATE_STOP}, {KSSTATE_STOP, KSSTATE_ACQUIRE},
    };
    std::lock_guard<std::mutex> guard(gLog.lock);
    EXPECT_EQ(gLog.transitions, expected);
}

TEST_F(CaptureTest, WithoutAReferenceClockTimesAreNotValid) {
    HANDLE filter = openFilter();
    std::vector<BYTE> format = intersectFormat(filter);
    HANDLE pin = nullptr;
    ASSERT_EQ(createPin(filter, format, &pin), STATUS_SUCCESS);
    ASSERT_EQ(KsSetPinReferenceClock(pin, false), STATUS_SUCCESS);
    ASSERT_EQ(KsSetPinState(pin, KSSTATE_RUN), STATUS_SUCCESS);
    EXPECT_EQ(KsSetPinReferenceClock(pin, true), STATUS_INVALID_DEVICE_STATE);
    std::vector<BYTE> buffer(kFrameBytes);
    KsVideoFrameHeader header;
    KsInitVideoFrameHeader(&header, buffer.data(), kFrameBytes);
    DWORD bytes = 0;
    ASSERT_TRUE(
        DeviceIoControl(pin, IOCTL_KS_READ_STREAM, nullptr, 0, &header, sizeof(header), &bytes, nullptr));
    EXPECT_EQ(header.Header.OptionsFlags, KSSTREAM_HEADER_OPTIONSF_SPLICEPOINT);
    EXPECT_EQ(header.Header.PresentationTime.Time, 0);
}

TEST_F(CaptureTest, PropertyRequestsSynchronousAndOverlapped) {
    HANDLE filter = openFilter();
    KSPROPERTY_VIDEOPROCAMP_S request{};
    request.Property.Set = PROPSETID_VIDCAP_VIDEOPROCAMP;
    request.Property.Id = KSPROPERTY_VIDEOPROCAMP_BRIGHTNESS;
    request.Property.Flags = KSPROPERTY_TYPE_SET;
    request.Value = 100;
    DWORD bytes = 0;
    ASSERT_TRUE(DeviceIoControl(filter, IOCTL_KS_PROPERTY, &request, sizeof(request), &request,
                                sizeof(request), &bytes, nullptr));
    EXPECT_EQ(bytes, sizeof(request));
    EXPECT_EQ(gLog.brightness, 100);

    // A refused set leaves the caller's record as sent.
    request.Value = 128;
    EXPECT_FALSE(DeviceIoControl(filter, IOCTL_KS_PROPERTY, &request, sizeof(request), &request,
                                 sizeof(request), &bytes, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(request.Value, 128);

    // Overlapped get with an event.
    request.Property.Flags = KSPROPERTY_TYPE_GET;
    request.Value = 0;
    OVERLAPPED o{};
    o.hEvent = platform::kernel::createEventHandle(NotificationEvent, FALSE);
    BOOL done = DeviceIoControl(filter, IOCTL_KS_PROPERTY, &request, sizeof(request), &request,
                                sizeof(request), &bytes, &o);
    ASSERT_FALSE(done);
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    ASSERT_EQ(KeWaitForSingleObject(platform::kernel::eventFromHandle(o.hEvent), UserRequest, UserMode, FALSE,
                                    nullptr),
              STATUS_SUCCESS);
    ASSERT_TRUE(GetOverlappedResult(filter, &o, &bytes, TRUE));
    EXPECT_EQ(bytes, sizeof(request));
    EXPECT_EQ(request.Value, 100);
    CloseHandle(o.hEvent);

    // Overlapped with a bad event handle fails at once.
    OVERLAPPED bad{};
    bad.hEvent = reinterpret_cast<HANDLE>(0x7777);
    EXPECT_FALSE(DeviceIoControl(filter, IOCTL_KS_PROPERTY, &request, sizeof(request), &request,
                                 sizeof(request), &bytes, &bad));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // Range query into the 72-byte layout.
    request.Property.Flags = KSPROPERTY_TYPE_BASICSUPPORT;
    BYTE range[72] = {};
    ASSERT_TRUE(DeviceIoControl(filter, IOCTL_KS_PROPERTY, &request, sizeof(request), range, sizeof(range),
                                &bytes, nullptr));
    EXPECT_EQ(bytes, 72u);
    LONG min, max;
    std::memcpy(&min, range + 64, 4);
    std::memcpy(&max, range + 68, 4);
    EXPECT_EQ(min, 0);
    EXPECT_EQ(max, 127);

    // An unknown set, a size query.
    KSPROPERTY unknown{};
    unknown.Set = PROPSETID_VIDCAP_VIDEOCONTROL;
    unknown.Flags = KSPROPERTY_TYPE_GET;
    EXPECT_FALSE(
        DeviceIoControl(filter, IOCTL_KS_PROPERTY, &unknown, sizeof(unknown), range, 40, &bytes, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOT_FOUND);
    request.Property.Flags = KSPROPERTY_TYPE_GET;
    EXPECT_FALSE(
        DeviceIoControl(filter, IOCTL_KS_PROPERTY, &request, sizeof(request), nullptr, 0, &bytes, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    EXPECT_EQ(bytes, sizeof(request));
    EXPECT_FALSE(DeviceIoControl(reinterpret_cast<HANDLE>(0x1234), IOCTL_KS_PROPERTY, &request,
                                 sizeof(request), &request, sizeof(request), &bytes, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(CaptureTest, StillImageEventsCanBeEnabledAndDisabled) {
    HANDLE filter = openFilter();
    KSEVENT event{};
    event.Set = KSEVENTSETID_VIDCAPTOSTI;
    event.Id = 0;
    event.Flags = KSEVENT_TYPE_ENABLE;
    KSEVENTDATA data{};
    data.NotificationType = KSEVENTF_EVENT_HANDLE;
    data.EventHandle.Event = platform::kernel::createEventHandle();
    DWORD bytes = 0;
    EXPECT_TRUE(DeviceIoControl(filter, IOCTL_KS_ENABLE_EVENT, &event, sizeof(event), &data, sizeof(data),
                                &bytes, nullptr));
    EXPECT_TRUE(
        DeviceIoControl(filter, IOCTL_KS_DISABLE_EVENT, &data, sizeof(data), nullptr, 0, &bytes, nullptr));
    EXPECT_FALSE(
        DeviceIoControl(filter, IOCTL_KS_DISABLE_EVENT, &data, sizeof(data), nullptr, 0, &bytes, nullptr));
    event.Id = 5;
    EXPECT_FALSE(DeviceIoControl(filter, IOCTL_KS_ENABLE_EVENT, &event, sizeof(event), &data, sizeof(data),
                                 &bytes, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOT_FOUND);
    CloseHandle(data.EventHandle.Event);
}

TEST(PnpManagerTest, MissingDriverModuleIsReported) {
    platform::kernel::reset();
    PnpManager pnp;
    EXPECT_EQ(pnp.loadDriverModule("/nonexistent/kovrid-test.so", u"kvmissing"),
              STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(pnp.driverObject(), nullptr);
    EXPECT_EQ(pnp.addDevice(nullptr, u"x"), STATUS_INVALID_DEVICE_STATE);
}

TEST_F(CaptureTest, DeviceLifetime) {
    HANDLE filter = openFilter();
    EXPECT_EQ(pnp_.stopDevice(device_), STATUS_INVALID_DEVICE_STATE);  // a filter is open
    closeHandle(filter);
    ASSERT_EQ(pnp_.stopDevice(device_), STATUS_SUCCESS);
    EXPECT_EQ(gLog.deviceStops, 1);
    EXPECT_TRUE(KsEnumerateFilters(KSCATEGORY_VIDEO).empty());  // free-on-stop factory gone
    ASSERT_EQ(pnp_.startDevice(device_), STATUS_SUCCESS);
    filter = openFilter();
    pnp_.surpriseRemoveDevice(device_);
    EXPECT_EQ(gLog.surpriseRemovals, 1);
    EXPECT_TRUE(KsEnumerateFilters(KSCATEGORY_VIDEO).empty());
    EXPECT_EQ(pnp_.removeDevice(device_), STATUS_INVALID_DEVICE_STATE);
    closeHandle(filter);
    ASSERT_EQ(pnp_.removeDevice(device_), STATUS_SUCCESS);
    EXPECT_EQ(gLog.deviceStops, 2);
    EXPECT_EQ(gLog.deviceContextFrees, 1);
}

}  // namespace
// Answers that lie: a count beyond the ranges, a size past the end, a size below a range header, and
// a short range between two video ranges.
TEST(KsVideoDataRangesTest, WalksOnlyWhatLiesInsideTheAnswer) {
    const auto answer = [](ULONG count, std::vector<ULONG> sizes) {
        std::vector<BYTE> bytes(sizeof(KSMULTIPLE_ITEM));
        for (ULONG size : sizes) {
            const size_t at = bytes.size();
            bytes.resize(at + ((std::max<ULONG>(size, sizeof(KSDATARANGE)) + 7) & ~7u), 0);
            KSDATARANGE head{};
            head.FormatSize = size;
            std::memcpy(bytes.data() + at, &head, sizeof(head));
        }
        const KSMULTIPLE_ITEM list{static_cast<ULONG>(bytes.size()), count};
        std::memcpy(bytes.data(), &list, sizeof(list));
        return bytes;
    };
    constexpr ULONG kVideo = sizeof(KS_DATARANGE_VIDEO);
    struct Case {
        ULONG count;
        std::vector<ULONG> sizes;
        size_t expected;
    };
    const Case cases[] = {
        {2, {kVideo, kVideo}, 2}, {5, {kVideo, kVideo}, 2}, {3, {kVideo, sizeof(KSDATARANGE), kVideo}, 2},
        {2, {kVideo, 0}, 1},      {0, {kVideo}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(KsVideoDataRanges(answer(c.count, c.sizes)).size(), c.expected);
    }
    const std::vector<BYTE> whole = answer(1, {kVideo});
    const std::vector<BYTE> past(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(whole.size() / 2));
    // the range's size now runs past the answer
    EXPECT_TRUE(KsVideoDataRanges(past).empty());
    EXPECT_TRUE(KsVideoDataRanges({}).empty());
}

}  // namespace platform::ks
