// Background replacement from user mode: random sequences of picture upload headers, chunks, deletes,
// modes, formats, masks, thumbnail reads and frames. Chunk and thumbnail buffers are exact heap blocks,
// so a read or write past them is caught; an uploaded picture must be exactly its announced size.
// Below 1,000 inputs a second (about 130 on the shared build machine, from 1): a mode or
// format change rescales the held or built-in background to the frame size, which is most of an input's
// time however small the frame; so an input makes at most two rescales or thumbnail reads and uses
// frames up to 64 x 48 (the sizes only move the resampler's loop bounds, which its own targets search).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "driver/effects/background_replace.h"
#include "driver/media/frame_list.h"
#include "driver/media/image_buffer.h"
#include "driver/media/pool_alloc.h"
#include "fuzz/fuzz_input.h"
#include "platform/kernel/pool.h"

namespace {

using namespace driver::core;
using namespace driver::effects;
using platform::kernel::PoolStats;

using fuzz::Bytes;

[[noreturn]] void fail(const char* what) {
    fuzz::Fail("background_replace", what);
}

using fuzz::Size;
constexpr Size kPictureSizes[] = {{8, 8}, {16, 8}, {64, 48}, {0, 8}, {1601, 4}, {33, 9}, {4, 1201}, {-3, 5}};
constexpr Size kFrameSizes[] = {{32, 24}, {64, 48}, {16, 8}, {44, 36}};
constexpr int32_t kMaxChunk = 4096;
// A mode or format change rescales the held picture and a thumbnail read may make the thumbnail; under
// the fuzzer's instrumentation each costs as much as thousands of other steps (about 1 input a second
// with no limit). Two per input reach every path of the component; the resampler has targets of its own.
constexpr int kMaxRescales = 2;
constexpr int kMaxSteps = 400;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in(data, size);
    PoolStats::clearFailures();
    auto* replace = static_cast<CBackgroundReplace*>(CreateBackgroundReplace(nullptr));
    if (replace == nullptr) fail("no component");
    CImageBuffer frame{};
    CImageBuffer out{};
    CImageBuffer mask{};
    bool haveFrame = false;
    int64_t announced = 0;
    int64_t accepted = 0;
    Size announcedSize{0, 0};
    int rescales = 0;
    for (int ops = 0; !in.empty() && ops < kMaxSteps; ++ops) {
        const uint8_t op = in.u8() % 9;
        if (op == 0) {
            BackgroundSettings s{in.u8() % 5, in.u8(), in.u8() % 101};
            if (rescales++ < kMaxRescales) (void)replace->SetProperty(kIdBackground, &s);
        } else if (op == 1) {
            const Size s = kPictureSizes[in.u8() % std::size(kPictureSizes)];
            const int64_t bytes = int64_t{s.width} * s.height * 3;
            LogoDataRecord r{0, in.u8() % 16 == 0 ? 0 : 1, s.width, s.height, 0, 0, 0, nullptr};
            r.chunkCount = in.small(static_cast<int32_t>(std::max<int64_t>(1, (bytes + 1023) / 1024)));
            if (replace->SetProperty(kIdBackgroundUpload, &r) == kResultDone && r.chunkCount > 0) {
                announced = bytes;
                accepted = 0;
                announcedSize = s;
            }
        } else if (op <= 3) {
            const int32_t count = std::clamp<int32_t>(in.small(1024), -8, kMaxChunk);
            std::unique_ptr<BYTE[]> bytes(new BYTE[std::max<int32_t>(count, 1)]);
            for (int32_t i = 0; i < std::max<int32_t>(count, 1); ++i) bytes[i] = static_cast<BYTE>(i * 13);
            LogoDataRecord r{in.u8() % 16 == 0 ? 1 : 0, 1, 0, 0, 0, in.small(0), count, bytes.get()};
            const bool open = replace->UploadOpen();
            if (replace->SetProperty(kIdBackgroundUpload, &r) == kResultDone && open) {
                accepted += count;
                if (accepted > announced) fail("more bytes accepted than announced");
                if (!replace->UploadOpen() && replace->Held()) {
                    if (accepted != announced) fail("picture from a short upload");
                    const CImageBuffer& p = replace->Picture();
                    if (p.planeY != nullptr &&
                        (p.width != std::min(announcedSize.width, kBackgroundMaxWidth) ||
                         p.height != std::min(announcedSize.height, kBackgroundMaxHeight)))
                        fail("picture size");
                }
            }
        } else if (op == 4) {
            LogoDataRecord r{0, 1, 0, 0, 0, 0, 0, nullptr};
            (void)replace->SetProperty(kIdBackgroundUpload, &r);
        } else if (op == 5 && rescales++ < kMaxRescales) {
            const int32_t type = in.u8() % 2 == 0 ? PixelPlanar420 : PixelPlanar422;
            const Size s = kFrameSizes[in.u8() % std::size(kFrameSizes)];
            for (CImageBuffer* p : {&frame, &out, &mask}) CImageBuffer::Release(p);
            haveFrame = replace->SetFormat(VideoFormat{type, s.width, s.height, s.width, 1 + in.u8(), 1,
                                                       0}) == kResultDone &&
                        CImageBuffer::InitAllocate(&frame, type, s.width, s.height, s.width) == kResultDone &&
                        CImageBuffer::InitAllocate(&out, type, s.width, s.height, s.width) == kResultDone &&
                        CImageBuffer::InitAllocate(&mask, PixelLuma, in.u8() % 4 == 0 ? 8 : s.width, s.height,
                                                   s.width) == kResultDone;
            if (haveFrame) {
                for (int32_t i = 0; i < mask.sizeY; ++i) mask.planeY[i] = static_cast<BYTE>(i * 7);
                (void)replace->SetProperty(kIdMaskPicture, &mask);
            }
        } else if (op == 6 && rescales++ < kMaxRescales) {
            const uint8_t kind = in.u8();
            const int32_t capacity = kind < 16 ? in.i32() : kind < 128 ? 4000 : in.u8() * 40;
            const int32_t block = capacity == 0 ? kThumbnailBytes : std::clamp<int32_t>(capacity, 1, 10240);
            std::unique_ptr<BYTE[]> buffer(new BYTE[block]);
            LogoDataRecord r{0, 0, 0, 0, 0, in.u8() % 3, capacity, kind % 5 == 0 ? nullptr : buffer.get()};
            if (replace->GetData(kIdBackgroundPreview, &r, sizeof r) == kResultDone && r.data != nullptr &&
                (r.byteCount < 0 || r.byteCount > block)) {
                fail("thumbnail piece larger than its buffer");
            }
        } else if (op == 7 && haveFrame) {
            FrameList list;
            list.images[0] = &frame;
            list.count = 1;
            CImageBuffer o = out;
            PoolStats::resetAllocationCounter();
            if (replace->Begin(list) == kResultDone) (void)replace->Process(list, o);
            if (PoolStats::allocationsSinceReset() != 0) fail("allocation per frame");
        } else if (op == 8 && rescales++ < kMaxRescales) {
            PoolStats::failNth(1 + in.u8() % 4, kEffectsPoolTag);
            BackgroundSettings s{1 + in.u8() % 3, 0, 30};
            (void)replace->SetProperty(kIdBackground, &s);
            PoolStats::clearFailures();
        }
    }
    replace->DeleteThis(kDeleteFreeMemory);
    for (CImageBuffer* p : {&frame, &out, &mask}) CImageBuffer::Release(p);
    return 0;
}
