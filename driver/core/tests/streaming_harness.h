// Streaming harness: a small capture driver over the kernel-streaming platform that runs the transport
// and the frame pipeline for one pin, the simulated camera behind it, and the capture application's side.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "driver/core/frame_pipeline.h"
#include "driver/core/usb_transport.h"
#include "platform/camera/camera_descriptors.h"
#include "platform/camera/camera_protocol.h"
#include "platform/camera/camera_tables.h"
#include "platform/camera/mode_command.h"
#include "platform/camera/picture.h"
#include "platform/camera/simulated_camera.h"
#include "platform/kernel/kernel.h"
#include "platform/ks/ks.h"
#include "platform/ks/ksmedia.h"
#include "platform/ks/pnp_manager.h"
#include "platform/ks/user_api.h"
#include "platform/usb/host_controller.h"

namespace driver::core::testing {

// Runs both ends of a capture stream, meeting in one global device record. On the driver side, the
// device callbacks build a HarnessDevice, the pin callbacks agree on a format, and the change to
// run programs the camera and the USB transport, after which HarnessProcess holds the
// application's buffers as clones of the stream pointer. On the application side, StreamingHarness
// loads that driver and cycles a fixed set of reads through one pin. A test calls SetUp, adjusts
// the record through device() if needed, then OpenPin, SetState up to run, Capture, SetState to
// stop, and TearDown. The last two functions make a repeatable clip and write it to disk.
constexpr ULONG kHarnessTag = MakeFourCC('S', 'h', 'r', 'n');
constexpr int kHarnessAlternate = 9;  // 1023-byte packets
// Shared by the allocator framing and by Capture, so the pin asks for as many frames as the
// application keeps queued.
constexpr int kHarnessBuffers = 4;

// The test driver's record of its one device.
struct HarnessDevice {
    TransportState transport{};
    PipelineDevice sink;
    CameraState state{};
    // The sink keeps a raw pointer into this vector from HarnessDeviceAdd on, so it must not be
    // resized afterwards.
    std::vector<BYTE> staging = std::vector<BYTE>(kStagingBufferBytes);
    // The sink points here from a successful run until stop, pauses included.
    PinFrameContext pin{};
    // Copy of the connected format's header; the pin context points at it.
    KS_VIDEOINFOHEADER video{};
    int streamState = 0;  // 0 stopped, 1 paused, 2 running
    int32_t extraOutputs = 0;           // further outputs per camera frame, set before run
    // HarnessConfigure reads this only on a run that starts from stopped; a change made during a
    // pause has no effect on the resume.
    CVideoComponent* module = nullptr;  // the effects stage, null: the camera picture goes out as it is
    int compressedAlternate = 0;        // non-zero: the camera's compressed row of this alternate at 15 fps
    PKSDEVICE ksDevice = nullptr;
};

// Set by HarnessDeviceAdd and cleared by HarnessFreeDevice, so it is null outside that span.
// HarnessPinCreate and the test both reach the record through it.
inline HarnessDevice* gHarnessDevice = nullptr;

// Builds a range for one size and subtype. The driver's offer and the application's request both
// come from here, so their fields agree. YUY2 takes 2 bytes per pixel and I420 takes 1.5: 640x480
// gives 614400 and 460800 bytes.
inline KS_DATARANGE_VIDEO HarnessRange(LONG width, LONG height, bool yuy2) {
    const ULONG bytes = yuy2 ? width * height * 2 : width * height * 3 / 2;
    KS_DATARANGE_VIDEO r{};
    r.DataRange.FormatSize = sizeof(KS_DATARANGE_VIDEO);
    r.DataRange.SampleSize = bytes;
    r.DataRange.MajorFormat = KSDATAFORMAT_TYPE_VIDEO;
    r.DataRange.SubFormat = yuy2 ? KSDATAFORMAT_SUBTYPE_YUY2 : KSDATAFORMAT_SUBTYPE_I420;
    r.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_VIDEOINFO;
    r.bFixedSizeSamples = TRUE;
    r.bTemporalCompression = TRUE;
    r.ConfigCaps.guid = KSDATAFORMAT_SPECIFIER_VIDEOINFO;
    r.ConfigCaps.InputSize = {width, height};
    r.ConfigCaps.MinOutputSize = {width, height};
    r.ConfigCaps.MaxOutputSize = {width, height};
    // Intervals count units of 100 ns: 111111 is about 90 frames per second, 2000000 is 5, and the
    // default of 666667 below is 15, the rate HarnessConfigure sets.
    r.ConfigCaps.MinFrameInterval = 111111;
    r.ConfigCaps.MaxFrameInterval = 2000000;
    r.VideoInfoHeader.AvgTimePerFrame = 666667;
    r.VideoInfoHeader.bmiHeader.biSize = sizeof(KS_BITMAPINFOHEADER);
    r.VideoInfoHeader.bmiHeader.biWidth = width;
    r.VideoInfoHeader.bmiHeader.biHeight = height;
    r.VideoInfoHeader.bmiHeader.biPlanes = 1;
    r.VideoInfoHeader.bmiHeader.biBitCount = yuy2 ? 16 : 12;
    r.VideoInfoHeader.bmiHeader.biCompression = yuy2 ? MakeFourCC('Y', 'U', 'Y', '2') : MakeFourCC('I', '4', '2', '0');
    r.VideoInfoHeader.bmiHeader.biSizeImage = bytes;
    return r;
}

// Each width comes with one height and appears once per subtype, so width and compression together
// single out one entry. The matching in HarnessIntersect and HarnessSetDataFormat relies on this.
inline const KS_DATARANGE_VIDEO kHarnessRanges[] = {
    HarnessRange(640, 480, false), HarnessRange(640, 480, true), HarnessRange(320, 240, false),
    HarnessRange(320, 240, true),  HarnessRange(160, 120, false), HarnessRange(160, 120, true),
};
// The pin descriptor takes pointers to the common head of each range. The handlers cast them back
// to the full video range, so each must point into a KS_DATARANGE_VIDEO. An added entry also needs
// the count in HarnessPin raised.
inline const PKSDATARANGE kHarnessRangePointers[] = {
    const_cast<PKSDATARANGE>(&kHarnessRanges[0].DataRange), const_cast<PKSDATARANGE>(&kHarnessRanges[1].DataRange),
    const_cast<PKSDATARANGE>(&kHarnessRanges[2].DataRange), const_cast<PKSDATARANGE>(&kHarnessRanges[3].DataRange),
    const_cast<PKSDATARANGE>(&kHarnessRanges[4].DataRange), const_cast<PKSDATARANGE>(&kHarnessRanges[5].DataRange),
};

// Turns the caller's range and one of the driver's into a connection format. Of the picture fields
// only the width is compared, which settles the size because each offered width has a single
// height.
inline NTSTATUS HarnessIntersect(PVOID, PIRP, PKSP_PIN, PKSDATARANGE caller, PKSDATARANGE matching, ULONG bufferSize,
                                 PVOID data, PULONG dataSize) {
    // The size check has to precede the cast, since the video fields lie beyond the common range
    // header.
    if (caller->FormatSize < sizeof(KS_DATARANGE_VIDEO) || caller->Specifier != KSDATAFORMAT_SPECIFIER_VIDEOINFO) {
        return STATUS_NO_MATCH;
    }
    const auto* callerVideo = reinterpret_cast<const KS_DATARANGE_VIDEO*>(caller);
    const auto* ours = reinterpret_cast<const KS_DATARANGE_VIDEO*>(matching);
    if (callerVideo->VideoInfoHeader.bmiHeader.biWidth != ours->VideoInfoHeader.bmiHeader.biWidth) {
        return STATUS_NO_MATCH;
    }
    *dataSize = sizeof(KS_DATAFORMAT_VIDEOINFOHEADER);
    // A zero-length buffer is a size query: the caller reads the needed size from dataSize, which
    // is already set, and calls again with room for it.
    if (bufferSize == 0) {
        return STATUS_BUFFER_OVERFLOW;
    }
    if (bufferSize < *dataSize) {
        return STATUS_BUFFER_TOO_SMALL;
    }
    auto* format = static_cast<KS_DATAFORMAT_VIDEOINFOHEADER*>(data);
    // Copies the type GUIDs and sample size from the range. FormatSize must then be replaced,
    // because the result is a format structure and not a range.
    format->DataFormat = *matching;
    format->DataFormat.FormatSize = *dataSize;
    format->VideoInfoHeader = callerVideo->VideoInfoHeader;
    // The caller's header is kept except for the image size, which comes from the driver's range:
    // 115200 bytes for 320x240 I420, whatever the caller put there.
    format->VideoInfoHeader.bmiHeader.biSizeImage = ours->VideoInfoHeader.bmiHeader.biSizeImage;
    return STATUS_SUCCESS;
}

// Checks the connection format against one candidate range; a no-match result rejects just that
// candidate.
inline NTSTATUS HarnessSetDataFormat(PKSPIN pin, PKSDATAFORMAT, PKSMULTIPLE_ITEM, const KSDATARANGE* range,
                                     const KSATTRIBUTE_LIST*) {
    const auto* format = reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(pin->ConnectionFormat);
    const auto* video = reinterpret_cast<const KS_DATARANGE_VIDEO*>(range);
    // The size test comes first so that short-circuiting keeps the header fields of a shorter
    // format from being read.
    if (pin->ConnectionFormat->FormatSize < sizeof(*format) ||
        format->VideoInfoHeader.bmiHeader.biWidth != video->VideoInfoHeader.bmiHeader.biWidth ||
        format->VideoInfoHeader.bmiHeader.biCompression != video->VideoInfoHeader.bmiHeader.biCompression) {
        return STATUS_NO_MATCH;
    }
    return STATUS_SUCCESS;
}

// Binds the pin to the device record, which the state and process callbacks then find through
// pin->Context. The clock stays null until the pin is acquired.
inline NTSTATUS HarnessPinCreate(PKSPIN pin, PIRP) {
    HarnessDevice* d = gHarnessDevice;
    const auto* format = reinterpret_cast<const KS_DATAFORMAT_VIDEOINFOHEADER*>(pin->ConnectionFormat);
    d->video = format->VideoInfoHeader;
    d->pin = PinFrameContext{pin, &d->video, nullptr};
    pin->Context = d;
    return STATUS_SUCCESS;
}

// A clone keeps its buffer from completing, so all of them must go at stop for the application to
// get its reads back. Deleting the first clone makes the next one first, which ends the loop.
// DataUsed of zero marks the buffer as carrying no picture.
inline void HarnessReleaseClones(PKSPIN pin) {
    while (PKSSTREAM_POINTER clone = KsPinGetFirstCloneStreamPointer(pin)) {
        clone->StreamHeader->DataUsed = 0;
        KsStreamPointerDelete(clone);
    }
}

// The camera's raw mode at the pin's size, the images for it, the mode command and the run values.
inline NTSTATUS HarnessConfigure(HarnessDevice* d) {
    CameraState& s = d->state;
    const KS_BITMAPINFOHEADER& bmi = d->video.bmiHeader;
    s.width = static_cast<uint16_t>(bmi.biWidth);
    s.height = static_cast<uint16_t>(bmi.biHeight);
    // Maps width to size index: 640 to 0, 320 to 2, and otherwise 4, which among the offered
    // ranges means 160.
    s.sizeIndex = bmi.biWidth == 640 ? 0 : bmi.biWidth == 320 ? 2 : 4;
    s.subtypeCode = bmi.biCompression == MakeFourCC('Y', 'U', 'Y', '2') ? kSubtypeYuy2 : kSubtypeOther;
    s.rateIndex = 2;  // 15 frames per second
    CameraModeBlock& m = s.cameraMode;
    // Starts from a blank block so that the compressed fields of an earlier run do not carry over
    // into a raw one.
    m = CameraModeBlock{};
    m.cameraSizeIndex = s.sizeIndex;
    m.cameraWidth = s.width;
    m.cameraHeight = s.height;
    m.cameraRateIndex = 2;
    m.ratio = 1.0f;
    m.packetWord = 1023;
    m.extraOutputs = d->extraOutputs;
    s.module = d->module;
    (void)FrameList::Free(&s.inputFrames);
    // The buffers are rebuilt on every configure because a new pin may have another size; the
    // previous input frames are released just before.
    if (FrameList::Allocate(&s.inputFrames, 2, s.width, s.height, s.width, PixelPlanar420) != kResultDone ||
        CImageBuffer::InitAllocate(&s.outputImage, PixelPlanar420, s.width, s.height, s.width) != kResultDone) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // Raw mode command: size code by camera size, rate code 3 (15 frames per second), no band size.
    const uint8_t sizeCode = s.sizeIndex == 0 ? 4 : s.sizeIndex == 2 ? 1 : 3;
    // The first byte holds the size code above the three-bit rate code: 640 wide gives (4 << 3) |
    // 3 = 35, 320 gives 11 and 160 gives 27. The 0xFF, 0x03 pair is 1023 with the low byte first,
    // the same value as the raw packet word.
    std::array<uint8_t, 12> command = {static_cast<uint8_t>((sizeCode << 3) | 3), 244, 2 << 3, 0, 0, 0, 0, 0, 0,
                                       0xFF, 0x03, 128};
    int alternate = kHarnessAlternate;
    // For a compressed mode the alternate, mode block, decoder tables and command are all replaced
    // from one table row. They have to change together, or the decoder would be set up for a
    // different stream than the camera was told to send.
    if (d->compressedAlternate != 0) {
        alternate = d->compressedAlternate;
        const int group = s.sizeIndex == 0 ? 0 : s.sizeIndex == 2 ? 2 : 4;
        const platform::camera::CameraModeRow& row =
            platform::camera::CameraModeTable[platform::camera::ModeRowIndex(alternate, group, 2)];
        m.compressed = row.compressed;
        m.bandBits = row.bandBits;
        m.packetWord = row.packetWord;
        m.compressionType = row.compressionType;
        m.tableIndex = row.tableIndex;
        BuildDecoderTables(s.decoder, row.compressionType, row.tableIndex);
        command = platform::camera::BuildModeCommand(s.sizeIndex, 2, row);
    }
    // Assigned after the compressed branch so that the transport gets the final packet word and
    // not the raw default.
    d->transport.cameraMode = m;
    NTSTATUS status = SelectUsbConfiguration(&d->transport, alternate);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    // The URB and its payload are locals, which works because the submission is synchronous and
    // finishes before this function returns.
    URB urb{};
    UsbBuildVendorRequest(&urb, URB_FUNCTION_VENDOR_DEVICE, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST),
                          USBD_TRANSFER_DIRECTION_OUT, 0, platform::camera::kSetMode,
                          platform::camera::kModeCommandValue, platform::camera::kModeIndex, command.data(),
                          nullptr, static_cast<ULONG>(command.size()), nullptr);
    status = SubmitUrbSync(d->transport.nextDevice, &urb);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    // Reached only when both the alternate setting and the mode command succeeded. An earlier
    // return makes the run transition fail before streamState becomes 2.
    SetTransportRunning(&d->transport);
    return STATUS_SUCCESS;
}

// Acts on four transitions: to stop, stop to acquire, run to pause, and to run. The others, such
// as acquire to pause on the way up, succeed without doing anything.
inline NTSTATUS HarnessSetState(PKSPIN pin, KSSTATE to, KSSTATE from) {
    auto* d = static_cast<HarnessDevice*>(pin->Context);
    if (to == KSSTATE_STOP) {
        // The order runs from source to consumer: halt the transport, detach the sink's pin, then
        // hand back the clones and drop the clock. The transport part is skipped if the pin never
        // reached run.
        if (d->streamState != 0) {
            StopAndFreeTransport(&d->transport);
            d->sink.pin = nullptr;
            d->streamState = 0;
        }
        HarnessReleaseClones(pin);
        if (d->pin.clock != nullptr) {
            d->pin.clock->Release();
            d->pin.clock = nullptr;
        }
    } else if (to == KSSTATE_ACQUIRE && from == KSSTATE_STOP) {
        ClearTransportRing(&d->transport);
        // Streaming goes on without a reference clock. The pointer is forced to null on failure so
        // that stop does not release it.
        if (!NT_SUCCESS(KsPinGetReferenceClockInterface(pin, &d->pin.clock))) {
            d->pin.clock = nullptr;
        }
    } else if (to == KSSTATE_PAUSE && from == KSSTATE_RUN) {
        (void)StartStopStreaming(&d->transport, true);
        d->streamState = 1;
    } else if (to == KSSTATE_RUN) {
        // After run, pause, run the transport is only resumed, with its configuration kept. Coming
        // up from stop, streamState is still 0 even though the pin passed through pause, so the
        // camera is configured in full.
        if (d->streamState == 1) {
            (void)StartStopStreaming(&d->transport, false);
        } else {
            const NTSTATUS status = HarnessConfigure(d);
            if (!NT_SUCCESS(status)) {
                return status;
            }
        }
        // Set only after a successful configure or a resume, so a failed run leaves the sink
        // without a pin.
        d->sink.pin = &d->pin;
        d->streamState = 2;
    }
    return STATUS_SUCCESS;
}

// Moves the leading edge over every queued buffer and leaves a clone on each usable one. The loop
// ends when advancing runs out of buffers or cloning fails.
inline NTSTATUS HarnessProcess(PKSPIN pin) {
    auto* d = static_cast<HarnessDevice*>(pin->Context);
    PKSSTREAM_POINTER leading = KsPinGetLeadingEdgeStreamPointer(pin, KSSTREAM_POINTER_STATE_LOCKED);
    // Nothing is queued; pending tells the streaming layer to wait for a new trigger before
    // calling again.
    if (leading == nullptr) {
        return STATUS_PENDING;
    }
    NTSTATUS status = STATUS_SUCCESS;
    while (NT_SUCCESS(status)) {
        // A buffer without room for data is passed over and gets no clone.
        if (leading->StreamHeader->FrameExtent == 0) {
            status = KsStreamPointerAdvance(leading);
            continue;
        }
        PKSSTREAM_POINTER clone = nullptr;
        // The clone holds the buffer after the leading edge has moved on. Without it, advancing
        // would let the buffer complete unfilled.
        status = KsStreamPointerClone(leading, nullptr, 8, &clone);
        if (!NT_SUCCESS(status)) {
            break;
        }
        status = KsStreamPointerAdvance(leading);
    }
    // The frame ring is requested here and not in HarnessConfigure, on each pass that finds both
    // the stream and the transport running.
    if (d->streamState == 2 && d->transport.state == kTransportRunning) {
        (void)AllocateFrameRing(&d->transport, d->transport.physicalDevice, d->state.width);
    }
    // Advancing past the last buffer reports STATUS_DEVICE_NOT_READY and leaves the pointer
    // unlocked, so an unlock is due only when the loop ended for another reason, such as a failed
    // clone.
    if (status != STATUS_DEVICE_NOT_READY) {
        KsStreamPointerUnlock(leading, FALSE);
    }
    return STATUS_SUCCESS;
}

// Free callback of the device's object bag, which owns the record. Nothing else may delete it once
// it has been added.
inline void HarnessFreeDevice(PVOID p) {
    auto* d = static_cast<HarnessDevice*>(p);
    d->state.module = nullptr;  // owned by the test
    ReleaseCameraStateResources(&d->state);
    // Clears the global only if it still names this record, so freeing an old device cannot drop a
    // newer one.
    if (gHarnessDevice == d) {
        gHarnessDevice = nullptr;
    }
    delete d;
}

inline NTSTATUS HarnessDeviceAdd(PKSDEVICE device) {
    auto* d = new HarnessDevice();
    NTSTATUS status = KsAddItemToObjectBag(device->Bag, d, HarnessFreeDevice);
    // The bag did not take the record, so it is still owned here and must be deleted by hand.
    if (!NT_SUCCESS(status)) {
        delete d;
        return status;
    }
    d->ksDevice = device;
    InitTransport(&d->transport, device->FunctionalDeviceObject, device->NextDeviceObject,
                  device->PhysicalDeviceObject);
    // A count and limit of 1 make the semaphore work as a lock that starts out free.
    KeInitializeSemaphore(&d->state.cameraLock, 1, 1);
    // Wires the parts to each other with raw pointers inside the same heap record, so a
    // HarnessDevice must not be moved or copied after this.
    d->transport.frameSink = &d->sink;
    d->transport.cameraState = &d->state;
    d->sink.transport = &d->transport;
    d->sink.state = &d->state;
    d->sink.stagingBuffer = d->staging.data();
    device->Context = d;
    gHarnessDevice = d;
    return STATUS_SUCCESS;
}

// Entries are positional: create, close, process, reset, set format, set state, then four unused
// slots. With no close callback, releasing clones and clock rests on the transition to stop.
inline const KSPIN_DISPATCH kHarnessPinDispatch{HarnessPinCreate, nullptr, HarnessProcess,       nullptr,
                                                HarnessSetDataFormat, HarnessSetState, nullptr, nullptr,
                                                nullptr,          nullptr};

inline KSALLOCATOR_FRAMING_EX HarnessFraming() {
    KSALLOCATOR_FRAMING_EX f{};
    f.CountItems = 1;
    f.FramingItem[0].MemoryType = KSMEMORY_TYPE_KERNEL_NONPAGED;
    f.FramingItem[0].Flags = KSALLOCATOR_REQUIREMENTF_SYSTEM_MEMORY | KSALLOCATOR_REQUIREMENTF_PREFERENCES_ONLY;
    f.FramingItem[0].Frames = kHarnessBuffers;
    // Accepts a buffer of any non-zero size; the real size follows from the format's image size.
    f.FramingItem[0].FramingRange.Range = {1, 0xFFFFFFFF, 1};
    return f;
}
inline const KSALLOCATOR_FRAMING_EX kHarnessFraming = HarnessFraming();

inline KSPIN_DESCRIPTOR_EX HarnessPin() {
    KSPIN_DESCRIPTOR_EX p{};
    p.Dispatch = &kHarnessPinDispatch;
    p.PinDescriptor.DataRangesCount = 6;
    p.PinDescriptor.DataRanges = kHarnessRangePointers;
    p.PinDescriptor.DataFlow = KSPIN_DATAFLOW_OUT;
    p.PinDescriptor.Communication = KSPIN_COMMUNICATION_BOTH;
    p.PinDescriptor.Category = &PINNAME_VIDEO_CAPTURE;
    p.PinDescriptor.Name = &PINNAME_VIDEO_CAPTURE;
    // Keeps HarnessProcess from being called before run, when no camera mode is set yet. Buffers
    // queued earlier wait for that transition.
    p.Flags = KSPIN_FLAG_PROCESS_IN_RUN_STATE_ONLY;
    // One instance, because HarnessDevice has room for one pin context and one format.
    p.InstancesPossible = 1;
    p.InstancesNecessary = 1;
    p.AllocatorFraming = &kHarnessFraming;
    p.IntersectHandler = HarnessIntersect;
    return p;
}
inline const KSPIN_DESCRIPTOR_EX kHarnessPins[] = {HarnessPin()};
inline const GUID kHarnessCategories[] = {KSCATEGORY_VIDEO, KSCATEGORY_CAPTURE};
// Positional as well: the 1 and the 2 are the lengths of the pin and category arrays and must
// follow them. KSCATEGORY_CAPTURE is the category OpenPin searches.
inline const KSFILTER_DESCRIPTOR kHarnessFilter{nullptr, nullptr, KSFILTER_DESCRIPTOR_VERSION, 0, nullptr, 1,
                                                sizeof(KSPIN_DESCRIPTOR_EX), kHarnessPins, 2, kHarnessCategories,
                                                0, 0, nullptr, 0, nullptr};

inline NTSTATUS HarnessDeviceStart(PKSDEVICE device, PIRP, PCM_RESOURCE_LIST, PCM_RESOURCE_LIST) {
    // A device that is already started has its filter factory, and a second one must not be
    // created.
    if (device->Started) {
        return STATUS_SUCCESS;
    }
    // Creating a filter factory requires the device mutex to be held.
    KsAcquireDevice(device);
    NTSTATUS status = KsCreateFilterFactory(device->FunctionalDeviceObject, &kHarnessFilter, u"GLOBAL", nullptr,
                                            KSCREATE_ITEM_FREEONSTOP, nullptr, nullptr, nullptr);
    KsReleaseDevice(device);
    // Selects alternate 0 until a run picks the streaming alternate. The result is ignored, so a
    // failure here does not fail the start.
    if (NT_SUCCESS(status)) {
        (void)SelectUsbConfiguration(&static_cast<HarnessDevice*>(device->Context)->transport, 0);
    }
    return status;
}

inline void HarnessDeviceStop(PKSDEVICE device, PIRP) {
    auto* d = static_cast<HarnessDevice*>(device->Context);
    StopAndFreeTransport(&d->transport);
}

// Unplugging reaches the driver this way, so the transport is torn down here too. The record
// itself lives on until its bag is freed.
inline void HarnessSurpriseRemoval(PKSDEVICE device, PIRP) {
    auto* d = static_cast<HarnessDevice*>(device->Context);
    StopAndFreeTransport(&d->transport);
}

inline const KSDEVICE_DISPATCH kHarnessDeviceDispatch{HarnessDeviceAdd, HarnessDeviceStart, HarnessDeviceStop,
                                                      HarnessSurpriseRemoval};
inline const KSDEVICE_DESCRIPTOR kHarnessDeviceDescriptor{&kHarnessDeviceDispatch, 0, nullptr};

inline NTSTATUS HarnessDriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
    return KsInitializeDriver(driver, registryPath, &kHarnessDeviceDescriptor);
}

// One completed buffer as the application saw it.
struct CapturedFrame {
    KSSTREAM_HEADER header;
    KS_FRAME_INFO info;
    std::vector<BYTE> data;  // DataUsed bytes
};

// The capture application's side: the driver loaded, the camera plugged in, one pin.
class StreamingHarness {
  public:
    // The order matters: the kernel state is reset before anything is built on it, and the camera
    // is on the bus before the driver's device is added. A null source leaves the camera with its
    // own default. A failed assertion returns from this method only.
    void SetUp(std::unique_ptr<platform::camera::PictureSource> source) {
        platform::kernel::reset();
        bus_ = std::make_unique<platform::usb::HostController>();
        camera_ = std::make_unique<platform::camera::SimulatedCamera>();
        if (source) {
            camera_->setSource(std::move(source));
        }
        bus_->attach(camera_.get());
        ASSERT_EQ(pnp_.loadDriver(HarnessDriverEntry, u"kvpipeline"), STATUS_SUCCESS);
        // OpenPin looks the filter up by this name in lower case, so the two strings have to
        // change together.
        ASSERT_EQ(pnp_.addDevice(bus_->physicalDeviceObject(), u"Pipeline Camera", &device_), STATUS_SUCCESS);
        ASSERT_EQ(pnp_.startDevice(device_), STATUS_SUCCESS);
    }
    void TearDown() {
        for (HANDLE e : events_) {
            platform::ks::CloseHandle(e);
        }
        events_.clear();
        // The pin was created on the filter, so it is closed first.
        if (pin_ != nullptr) {
            platform::ks::CloseHandle(pin_);
        }
        if (filter_ != nullptr) {
            platform::ks::CloseHandle(filter_);
        }
        pin_ = filter_ = nullptr;
        // An expectation and not an assertion, so the bus and camera are released even when
        // unloading fails. The bus goes first because it was given a raw pointer to the camera.
        EXPECT_EQ(pnp_.unloadDriver(), STATUS_SUCCESS);
        bus_.reset();
        camera_.reset();
    }

    // Finds and opens the filter, negotiates a format and creates pin 0. On a failure after the
    // filter is open, the handle stays in filter_ for TearDown to close.
    NTSTATUS OpenPin(LONG width, LONG height, bool yuy2) {
        std::string path;
        NTSTATUS status = platform::ks::KsFindFilter(KSCATEGORY_CAPTURE, u"pipeline camera", &path);
        // The second operand runs only if the search succeeded and stores its own result in
        // status, so whichever step failed is the one reported.
        if (!NT_SUCCESS(status) || !NT_SUCCESS(status = platform::ks::KsOpenFilter(path, &filter_))) {
            return status;
        }
        KS_DATARANGE_VIDEO wanted = HarnessRange(width, height, yuy2);
        std::vector<BYTE> format;
        status = platform::ks::KsIntersectDataRange(filter_, 0, &wanted.DataRange, &format);
        if (!NT_SUCCESS(status)) {
            return status;
        }
        // Sizes every read buffer. It equals the driver's image size because both come from
        // HarnessRange.
        frameBytes_ = wanted.VideoInfoHeader.bmiHeader.biSizeImage;
        return platform::ks::KsCreatePin(filter_, 0, format, GENERIC_READ, &pin_);
    }
    // At stop the pin hands back every queued buffer; the next capture queues fresh ones.
    NTSTATUS SetState(KSSTATE state) {
        const NTSTATUS status = platform::ks::KsSetPinState(pin_, state);
        if (state == KSSTATE_STOP && NT_SUCCESS(status)) {
            // Waits for each outstanding read to finish before its event, header and buffer are
            // destroyed, since the pin may write to them until then.
            for (size_t i = 0; i < overlapped_.size(); ++i) {
                DWORD bytes = 0;
                (void)platform::ks::GetOverlappedResult(pin_, &overlapped_[i], &bytes, TRUE);
            }
            for (HANDLE e : events_) {
                platform::ks::CloseHandle(e);
            }
            events_.clear();
            buffers_.clear();
            headers_.clear();
            overlapped_.clear();
            next_ = 0;
        }
        return status;
    }

    // Queues the buffers, then collects `count` completed frames, re-queueing each buffer; a buffer the
    // pin cancels ends the collection.
    std::vector<CapturedFrame> Capture(size_t count) {
        // Empty means nothing has been queued since the pin was opened or last stopped. A later
        // call skips this and carries on with the reads still outstanding.
        if (buffers_.empty()) {
            buffers_.assign(kHarnessBuffers, std::vector<BYTE>(frameBytes_));
            // The vectors get their full size before the first Queue call, because pending
            // requests hold pointers to their elements and a reallocation would break them.
            headers_.resize(kHarnessBuffers);
            overlapped_.resize(kHarnessBuffers);
            for (int i = 0; i < kHarnessBuffers; ++i) {
                events_.push_back(platform::kernel::createEventHandle(NotificationEvent, FALSE));
                Queue(i);
            }
        }
        std::vector<CapturedFrame> frames;
        while (frames.size() < count) {
            // Reads complete in the order they were queued, so waiting goes round robin. The
            // position outlives the call: after Capture(5) from a fresh start, next_ is 1.
            const int i = next_;
            DWORD bytes = 0;
            if (!platform::ks::GetOverlappedResult(pin_, &overlapped_[i], &bytes, TRUE)) {
                break;
            }
            const platform::ks::KsVideoFrameHeader& h = headers_[i];
            // Header, frame info and data must be copied out before Queue overwrites them for the
            // next read.
            CapturedFrame f{h.Header, h.FrameInfo, {}};
            // Limits the copy to the buffer's size in case DataUsed is larger. A frame with zero
            // bytes used still counts towards the total, with empty data.
            const ULONG used = h.Header.DataUsed < frameBytes_ ? h.Header.DataUsed : frameBytes_;
            f.data.assign(buffers_[i].begin(), buffers_[i].begin() + used);
            frames.push_back(std::move(f));
            Queue(i);
            next_ = (next_ + 1) % kHarnessBuffers;
        }
        return frames;
    }

    // Null before SetUp and once the device is freed. Run options such as extraOutputs and module
    // are set through it.
    HarnessDevice* device() { return gHarnessDevice; }
    platform::camera::SimulatedCamera& camera() { return *camera_; }
    platform::usb::HostController& bus() { return *bus_; }
    ULONG frameBytes() const { return frameBytes_; }

  private:
    void Queue(int i) {
        // Any byte the driver leaves unwritten reads back as 0xEE, so a partly filled frame can be
        // told from a black one.
        std::memset(buffers_[i].data(), 0xEE, buffers_[i].size());
        // Needed on every round, since the previous completion changed the header's counts.
        platform::ks::KsInitVideoFrameHeader(&headers_[i], buffers_[i].data(), frameBytes_);
        overlapped_[i] = platform::ks::OVERLAPPED{};
        overlapped_[i].hEvent = events_[i];
        (void)platform::ks::DeviceIoControl(pin_, IOCTL_KS_READ_STREAM, nullptr, 0, &headers_[i],
                                            sizeof(headers_[i]), nullptr, &overlapped_[i]);
    }

    std::unique_ptr<platform::usb::HostController> bus_;
    std::unique_ptr<platform::camera::SimulatedCamera> camera_;
    platform::ks::PnpManager pnp_;
    PKSDEVICE device_ = nullptr;
    HANDLE filter_ = nullptr;
    HANDLE pin_ = nullptr;
    ULONG frameBytes_ = 0;
    // Four parallel arrays: index i in each belongs to the same read.
    std::vector<std::vector<BYTE>> buffers_;
    std::vector<platform::ks::KsVideoFrameHeader> headers_;
    std::vector<platform::ks::OVERLAPPED> overlapped_;
    std::vector<HANDLE> events_;
    int next_ = 0;
};

// A Y4M clip of `frames` distinct pictures: gradients, fine texture and a moving block.
inline std::vector<platform::camera::Picture> MakeClipPictures(int width, int height, int frames) {
    std::vector<platform::camera::Picture> pictures(frames);
    // The fixed seed makes every run produce the same clip. The sequence continues from one frame
    // to the next, so their texture differs.
    uint32_t noise = 12345;
    for (int f = 0; f < frames; ++f) {
        platform::camera::Picture& p = pictures[f];
        p.resize(width, height);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                noise = noise * 1103515245u + 12345u;
                // A ramp of 0 to 199 plus noise of 0 to 23 on a base of 16 peaks at 238, hence the
                // limit of 235 where the value is stored.
                int v = 16 + (x * 200) / width + static_cast<int>((noise >> 16) % 24);
                // The bright 16x16 block moves three columns and one row per frame and wraps at
                // the edges. At 640x480, frame 1 has it at x 48 to 63, y 16 to 31. Width and
                // height must be at least 16, or the remainder divides by zero.
                if (x / 16 == f * 3 % (width / 16) && y / 16 == f % (height / 16)) {
                    v = 235;
                }
                p.y[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(v > 235 ? 235 : v);
            }
        }
        for (int y = 0; y < p.chromaHeight(); ++y) {
            for (int x = 0; x < p.chromaWidth(); ++x) {
                // U stays within 64 to 191 and V within 73 to 200, and both shift with the frame
                // number.
                p.u[static_cast<size_t>(y) * p.chromaWidth() + x] = static_cast<uint8_t>(64 + (x + f * 5) % 128);
                p.v[static_cast<size_t>(y) * p.chromaWidth() + x] = static_cast<uint8_t>(200 - (y * 3 + f) % 128);
            }
        }
    }
    return pictures;
}

// The list must not be empty, and all pictures must share the first one's size, because the stream
// header states it only once.
inline void WriteY4m(const std::string& path, const std::vector<platform::camera::Picture>& pictures) {
    // Binary mode keeps plane bytes that equal a newline from being translated.
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "YUV4MPEG2 W%d H%d F15:1 Ip A1:1 C420jpeg\n", pictures[0].width, pictures[0].height);
    for (const auto& p : pictures) {
        std::fputs("FRAME\n", f);
        // Planes follow in Y, U, V order without padding, as the 4:2:0 layout named in the header
        // expects.
        std::fwrite(p.y.data(), 1, p.y.size(), f);
        std::fwrite(p.u.data(), 1, p.u.size(), f);
        std::fwrite(p.v.data(), 1, p.v.size(), f);
    }
    std::fclose(f);
}

}  // namespace driver::core::testing
