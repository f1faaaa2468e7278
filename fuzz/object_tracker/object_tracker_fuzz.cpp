// Object tracker from user mode: settings records, formats, pictures and chunked reads of the kept
// picture in input order; every caller's buffer is an exact heap block, so a read past it is caught.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "driver/effects/object_tracker.h"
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
    fuzz::Fail("object_tracker", what);
}

using fuzz::Size;
constexpr Size kSizes[] = {{160, 120}, {320, 240}, {176, 144}, {64, 48}, {16, 8}, {40, 24}, {24, 1200}};
constexpr int32_t kMaxRoom = 320 * 240 * 4 + 64;
// A format change allocates (and the pool fills) the tracker's and the harness's pictures, and a picture
// step measures motion over the whole picture: with no limit they took nearly all of an input's time
// (72 inputs a second). An input makes at most three format changes and 24 picture steps, which keeps
// the corpus's coverage (fewer steps never reach the cool-down and snapshot states); about 250 inputs a
// second on the shared build machine, below 1,000 because each step is a whole picture.
constexpr int kMaxFormats = 3;
constexpr int kMaxPictureSteps = 24;
constexpr int kMaxSteps = 300;

// Two input pictures of the format, swapped at every step, and the output picture.
struct Pictures {
    CImageBuffer images[3]{};
    ~Pictures() { release(); }
    void release() {
        for (CImageBuffer& p : images) CImageBuffer::Release(&p);
    }
    bool make(int32_t type, Size s) {
        release();
        for (CImageBuffer& p : images) {
            if (CImageBuffer::InitAllocate(&p, type, s.width, s.height, s.width) != kResultDone) return false;
        }
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in(data, size);
    PoolStats::clearFailures();
    auto* tracker = static_cast<CObjectTracker*>(CreateObjectTracker(nullptr));
    if (tracker == nullptr) fail("no tracker");
    Pictures pictures;
    bool havePictures = false;
    int newest = 0;
    int formats = 0;
    int pictureSteps = 0;
    const auto setFormat = [&]() {
        if (formats++ >= kMaxFormats) return;
        const int32_t type = in.u8() % 2 == 0 ? PixelPlanar420 : PixelPlanar422;
        const Size s = kSizes[in.u8() % std::size(kSizes)];
        const int32_t rate = in.u8();
        const int32_t denominator = 1 + in.u8() % 4;
        const ComponentResult r =
            tracker->SetFormat(VideoFormat{type, s.width, s.height, s.width, rate, denominator, 0});
        havePictures = r == kResultDone && pictures.make(type, s);
    };
    setFormat();
    for (int ops = 0; !in.empty() && ops < kMaxSteps; ++ops) {
        switch (in.u8() % 8) {
            case 0: {
                RoomSecuritySettings s;
                s.enabled = in.u8() % 3;
                s.sensitivity = in.u8() < 16 ? in.i32() : in.u8() % 101;
                s.snapshotMarking = in.u8() % 6;
                s.coolDownMs = in.u8() < 16 ? in.i32() : in.u8() * 4;
                s.liveMarking = in.u8() % 6;
                (void)tracker->SetProperty(kIdRoomSecurity, &s);
                break;
            }
            case 1:
            case 2: {
                // A step: a rectangle of the newest picture is filled, then Begin and Process.
                if (!havePictures || pictureSteps++ >= kMaxPictureSteps) break;
                newest ^= 1;
                CImageBuffer& now = pictures.images[newest];
                const int32_t x = in.u8() * now.width / 256;
                const int32_t y = in.u8() * now.height / 256;
                const int32_t w = std::min<int32_t>(1 + in.u8(), now.width - x);
                const int32_t h = std::min<int32_t>(1 + in.u8(), now.height - y);
                const BYTE level = in.u8();
                for (int32_t r = y; r < y + h; ++r) std::memset(now.planeY + r * now.stride + x, level, w);
                FrameList list;
                list.images[0] = &now;
                list.images[1] = &pictures.images[newest ^ 1];
                list.count = 2;
                PoolStats::resetAllocationCounter();
                if (tracker->Begin(list) == kResultDone) {
                    (void)tracker->Process(list, pictures.images[2]);
                }
                if (PoolStats::allocationsSinceReset() != 0) fail("allocation per picture");
                break;
            }
            case 3: {
                // A chunk read of the kept picture with the caller's room as an exact block.
                SnapshotChunk chunk{};
                const uint8_t kind = in.u8();
                chunk.chunkSize = kind < 32 ? in.i32() : (kind < 128 ? 1024 : 1 + in.u16());
                const int32_t room =
                    kind % 8 == 0 ? in.i32() : std::clamp<int32_t>(chunk.chunkSize, 0, kMaxRoom);
                const int32_t block = std::clamp<int32_t>(room, 0, kMaxRoom);
                std::unique_ptr<BYTE[]> buffer(block > 0 ? new BYTE[block] : nullptr);
                chunk.data = kind % 5 == 0 ? nullptr : buffer.get();
                const ComponentResult r =
                    tracker->GetData(kIdRoomSecurityRecord, &chunk, std::min(room, block));
                if (r == kResultDone && chunk.data != nullptr &&
                    (chunk.chunkSize < 0 || chunk.chunkSize > block)) {
                    fail("delivered more than the room");
                }
                break;
            }
            case 4: {
                BYTE status[8];
                (void)tracker->GetData(kIdRoomSecurityData, status, in.u8() % 9);
                break;
            }
            case 5:
                setFormat();
                break;
            case 6:
                (void)tracker->Reset();
                break;
            case 7:
                PoolStats::failNth(1 + in.u8() % 4, kEffectsPoolTag);
                setFormat();
                PoolStats::clearFailures();
                break;
        }
    }
    tracker->DeleteThis(kDeleteFreeMemory);
    return 0;
}
