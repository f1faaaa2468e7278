// Per-frame cost at 640x480: assembly of one raw frame's packets into the ring, the raw copy, and the
// whole camera frame through the pipeline into an I420 or YUY2 buffer.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "driver/core/frame_assembly.h"
#include "driver/core/frame_pipeline.h"
#include "driver/core/usb_transport.h"
#include "platform/kernel/kernel.h"

namespace {

using namespace driver::core;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
// 640 x 480 at 12 bits a pixel is 460800 bytes, plus 12 bytes that the copy and pipeline
// benchmarks below subtract again for their payload.
constexpr ULONG kFrame = kWidth * kHeight * 12 / 8 + 12;
// A frame of 460812 bytes splits into 450 full packets and one of 462 bytes, 451 in all.
constexpr ULONG kPacket = 1023;

// Repeatable test bytes. i * 31 alone would repeat after 256 bytes; adding i >> 9 shifts the
// sequence by one at each 512-byte step, so neighbouring stretches differ.
std::vector<BYTE> Pattern(size_t n) {
    std::vector<BYTE> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = static_cast<BYTE>(i * 31 + (i >> 9));
    }
    return v;
}

CameraModeBlock RawMode() {
    CameraModeBlock m{};
    m.cameraSizeIndex = 0;
    m.cameraWidth = kWidth;
    m.cameraHeight = kHeight;
    return m;
}

// Takes the place of a frame consumer: it sets the slot's ready to 1 and completes the transport's
// work at once, without touching the pixels. The transport pointer must be set before the first
// frame arrives.
class ReleasingSink final : public IFrameSink {
  public:
    TransportState* transport = nullptr;
    void DeliverFrame(FrameSlot* slot) override {
        InterlockedExchange(&slot->ready, 1);
        CompleteTransportWork(transport);
    }
};

// One frame's packets through the completion's assembly, 32 packets a transfer, work item included.
void BM_AssembleRawFrame(benchmark::State& state) {
    PDRIVER_OBJECT driver = platform::kernel::createDriverObject(u"benchring");
    PDEVICE_OBJECT device = nullptr;
    IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device);
    auto t = std::make_unique<TransportState>();
    ReleasingSink sink;
    sink.transport = t.get();
    InitTransport(t.get(), device, nullptr, device);
    // Sink, mode, ring and packet size are all set up before SetTransportRunning. The sink is a
    // local object, so the transport must be freed before this function returns.
    t->frameSink = &sink;
    t->cameraMode = RawMode();
    (void)AllocateFrameRing(t.get(), device, kWidth);
    t->maxPacketSize = kPacket;
    SetTransportRunning(t.get());

    // Packets of the frame, then the first packet of the next, in transfers of 32.
    std::vector<BYTE> frame = Pattern(kFrame);
    std::vector<std::vector<BYTE>> buffers;
    std::vector<std::vector<USBD_ISO_PACKET_DESCRIPTOR>> transfers;
    std::vector<ULONG> lengths;
    for (ULONG pos = 0; pos < kFrame; pos += kPacket) {
        // Each length is a full packet except the last, which takes what is left of the frame.
        lengths.push_back(kFrame - pos < kPacket ? kFrame - pos : kPacket);
    }
    ULONG pos = 0;
    // With 32 packets a transfer, the 451 packets make 14 full transfers and a last one of 3. They
    // are built before the timing, so the loop measures assembly alone.
    for (size_t i = 0; i < lengths.size(); i += kPacketsPerTransfer) {
        buffers.emplace_back(kPacket * kPacketsPerTransfer);
        transfers.emplace_back();
        for (size_t k = i; k < lengths.size() && k < i + kPacketsPerTransfer; ++k) {
            // Two positions are in play: pos runs through the frame without gaps, while offset is
            // the packet's place in its transfer buffer, in fixed steps of 1023. The third packet
            // of a transfer lies at 2046.
            const ULONG offset = static_cast<ULONG>((k - i) * kPacket);
            std::memcpy(buffers.back().data() + offset, frame.data() + pos, lengths[k]);
            transfers.back().push_back({offset, lengths[k], USBD_STATUS_SUCCESS});
            pos += lengths[k];
        }
    }
    for (auto _ : state) {
        for (size_t i = 0; i < transfers.size(); ++i) {
            KIRQL old;
            // The completion lock is taken and released once per transfer, so its cost is part of
            // the figure.
            KeAcquireSpinLock(&t->completionLock, &old);
            AssemblePackets(t.get(), buffers[i].data(), static_cast<ULONG>(buffers[i].size()),
                            transfers[i].data(), static_cast<ULONG>(transfers[i].size()));
            KeReleaseSpinLock(&t->completionLock, old);
        }
        // Lets the work items queued by the assembly finish within the same iteration, so they are
        // measured and do not pile up across frames.
        platform::kernel::drainWorkQueues();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrame);
    // The state leaves running before the transport is freed. Then the device goes before the
    // driver object it was created on, the reverse of the setup.
    InterlockedExchange(&t->state, kTransportStopped);
    FreeTransport(t.get());
    IoDeleteDevice(device);
    platform::kernel::deleteDriverObject(driver);
}
// Wall time also counts work done on a thread other than the one running the loop.
BENCHMARK(BM_AssembleRawFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_CopyRawFrame(benchmark::State& state) {
    // The argument 0 or 1 selects the plain or the mirrored copy.
    const bool mirror = state.range(0) != 0;
    const std::vector<BYTE> payload = Pattern(kFrame - 12);
    // 460800 bytes, the same size as the payload.
    std::vector<BYTE> picture(kWidth * kHeight * 3 / 2);
    for (auto _ : state) {
        benchmark::DoNotOptimize(CopyRawFrame(payload.data(), static_cast<ULONG>(payload.size()),
                                              picture.data(), static_cast<ULONG>(picture.size()), RawMode(),
                                              mirror));
        // Makes the compiler treat the written picture as read, so the stores cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (kFrame - 12));
}
BENCHMARK(BM_CopyRawFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Raw copy and conversion into the pin's format, as the work item runs it without effects.
void BM_ProcessCameraFrame(benchmark::State& state) {
    const int32_t subtype = static_cast<int32_t>(state.range(0));
    auto camera = std::make_unique<CameraState>();
    // A semaphore with a count and a limit of 1: it starts free and admits one holder at a time.
    KeInitializeSemaphore(&camera->cameraLock, 1, 1);
    (void)FrameList::Allocate(&camera->inputFrames, 2, kWidth, kHeight, kWidth, PixelPlanar420);
    (void)CImageBuffer::InitAllocate(&camera->outputImage, PixelPlanar420, kWidth, kHeight, kWidth);
    camera->width = kWidth;
    camera->height = kHeight;
    camera->subtypeCode = subtype;
    camera->cameraMode = RawMode();
    const std::vector<BYTE> payload = Pattern(kFrame - 12);
    // YUY2 needs 2 bytes a pixel, 614400 in all; the planar format needs 1.5, 460800 in all.
    const ULONG outBytes = subtype == kSubtypeYuy2 ? kWidth * kHeight * 2 : kWidth * kHeight * 3 / 2;
    std::vector<BYTE> out(outBytes);
    const FrameHeaderRecord header{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(FrameStep(camera.get(), payload.data(), static_cast<ULONG>(payload.size()),
                                           out.data(), outBytes, outBytes, &header));
        benchmark::ClobberMemory();
    }
    state.SetLabel(subtype == kSubtypeYuy2 ? "YUY2" : "I420");
    // Releases what the camera state holds before the unique_ptr frees the state itself.
    ReleaseCameraStateResources(camera.get());
}
BENCHMARK(BM_ProcessCameraFrame)->Arg(kSubtypeOther)->Arg(kSubtypeYuy2)->Unit(benchmark::kMicrosecond);

}  // namespace
