// Add logo from user mode: random sequences of upload headers, chunks, deletes, settings, formats,
// thumbnail reads and frames. Every chunk and thumbnail buffer is an exact heap block, so a read or
// write past it is caught; a logo that appears must be exactly the chunks accepted since its header.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "driver/effects/add_logo.h"
#include "driver/media/color_converter.h"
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
    fuzz::Fail("add_logo", what);
}

using fuzz::Size;
// The upload size follows from these at four bytes a pixel: 641 x 8 is 20512 bytes, which the
// header step rounds up to 21 chunks of 1024, while 8 x 8 is 256 bytes and one chunk.
constexpr Size kLogoSizes[] = {{8, 8}, {16, 8}, {64, 32}, {7, 8}, {641, 8}, {40, 24}, {8, 481}, {33, 9}};
constexpr Size kFrameSizes[] = {{160, 120}, {320, 240}, {176, 144}, {64, 48}, {16, 8}};
constexpr int32_t kMaxChunk = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in(data, size);
    PoolStats::clearFailures();
    auto* logo = static_cast<CAddLogo*>(CreateAddLogo(nullptr));
    if (logo == nullptr) fail("no component");
    CImageBuffer frame{};
    bool haveFrame = false;
    // The bytes accepted since the last accepted header, and the size it announced.
    std::vector<BYTE> accepted;
    // While this is 0 no header has been accepted, so accepting even one byte of chunk data fails
    // the run.
    int64_t announced = 0;
    Size announcedSize{0, 0};
    for (int ops = 0; !in.empty() && ops < 3000; ++ops) {
        // Remainders 2, 3 and 4 all send a chunk, so chunks come up more often than any other step
        // and a multi-chunk upload can complete.
        const uint8_t op = in.u8() % 10;
        if (op == 0) {
            // Braces evaluate left to right, so each field takes its input byte in a fixed order
            // and a saved input replays the same way. The ranges are 0 to 100 for the two % 101
            // fields and 10 to 100 for the next.
            LogoSettings s{in.u8() % 2, in.u8(), in.u8() % 101, in.u8() % 101, 10 + in.u8() % 91,
                           0,           0,       in.u8()};
            s.firstId = s.lastId = in.u8() % 4 == 0 ? 1 : 0;
            (void)logo->SetProperty(kIdLogo, &s);
        } else if (op == 1) {
            const Size s = kLogoSizes[in.u8() % std::size(kLogoSizes)];
            const int64_t bytes = int64_t{s.width} * s.height * 4;
            LogoDataRecord r{
                in.u8() % 8 == 0 ? 1 : 0, in.u8() % 16 == 0 ? 1 : 0, s.width, s.height, 0, 0, 0, nullptr};
            r.chunkCount = in.small(static_cast<int32_t>(std::max<int64_t>(1, (bytes + 1023) / 1024)));
            r.byteCount = in.u8() % 16 == 0 ? 4 : 0;
            // Only an accepted header restarts the model. After a refused one, later chunks are
            // still measured against the previous announcement.
            if (logo->SetProperty(kIdLogoUpload, &r) == kResultDone) {
                accepted.clear();
                announced = bytes;
                announcedSize = s;
            }
        } else if (op <= 4) {
            const int32_t count = std::clamp<int32_t>(in.small(1024), -8, kMaxChunk);
            // The record carries the raw count, which can be zero or as low as -8, but the block
            // has at least one byte so the allocation is valid and the pointer is not null.
            const int32_t block = std::max<int32_t>(count, 1);
            std::unique_ptr<BYTE[]> bytes(new BYTE[block]);
            const BYTE seed = in.u8();
            for (int32_t i = 0; i < block; ++i) bytes[i] = static_cast<BYTE>(seed + i * 31);
            LogoDataRecord r{in.u8() % 16 == 0 ? 1 : 0, 0, 0, 0, 0, in.small(0), count, bytes.get()};
            // For a quarter of the byte values the index is the one that continues the upload:
            // with 2048 bytes accepted it is 2. Otherwise the index drawn above stays, so
            // out-of-order chunks are tried too.
            if (in.u8() % 4 == 0) r.chunkIndex = static_cast<int32_t>(accepted.size() / 1024);
            // Sampled before the call, because only a change from no planes to planes shows that
            // this chunk completed a logo.
            const bool held = logo->Logo().planeY != nullptr;
            if (logo->SetProperty(kIdLogoUpload, &r) == kResultDone) {
                accepted.insert(accepted.end(), bytes.get(), bytes.get() + count);
                if (static_cast<int64_t>(accepted.size()) > announced)
                    fail("more bytes accepted than announced");
                if (!held && logo->Logo().planeY != nullptr) {
                    // A logo appeared: exactly the announced picture, made of the accepted chunks.
                    if (static_cast<int64_t>(accepted.size()) != announced) fail("logo from a short upload");
                    const OverlayPicture& l = logo->Logo();
                    if (l.width != announcedSize.width || l.height != announcedSize.height) fail("logo size");
                    std::vector<BYTE> planar(accepted.size());
                    CColorConverter().PackedToPlanar(l.width, l.height, 32, accepted.data(), planar.data());
                    // The comparison runs over width * height * 4 bytes from planeY, so the planes
                    // must lie one after another in a single block.
                    if (std::memcmp(planar.data(), l.planeY, planar.size()) != 0) fail("logo not the upload");
                }
            }
        } else if (op == 5) {
            LogoDataRecord r{in.u8() % 4 == 0 ? 1 : 0, 0, 0, 0, 0, 0, 0, nullptr};
            (void)logo->SetProperty(kIdLogoUpload, &r);
        } else if (op == 6) {
            const int32_t type = in.u8() % 2 == 0 ? PixelPlanar420 : PixelPlanar422;
            const Size s = kFrameSizes[in.u8() % std::size(kFrameSizes)];
            CImageBuffer::Release(&frame);
            // The frame is allocated only once the component has taken the format. If either step
            // fails, haveFrame is false and frame steps do nothing until a later format succeeds.
            haveFrame = logo->SetFormat(VideoFormat{type, s.width, s.height, s.width, 1 + in.u8(), 1, 0}) ==
                            kResultDone &&
                        CImageBuffer::InitAllocate(&frame, type, s.width, s.height, s.width) == kResultDone;
        } else if (op == 7) {
            const uint8_t kind = in.u8();
            const int32_t capacity = kind < 16 ? in.i32() : kind < 128 ? 4000 : in.u16() % 10000;
            // A capacity of 0 gets the full kThumbnailBytes, a negative one gets a single byte,
            // and one above 10000 gets 10000.
            const int32_t block = capacity == 0 ? kThumbnailBytes : std::clamp<int32_t>(capacity, 1, 10000);
            std::unique_ptr<BYTE[]> buffer(new BYTE[block]);
            LogoDataRecord r{0, 0, 0, 0, 0, 0, capacity, kind % 5 == 0 ? nullptr : buffer.get()};
            // The call writes the piece's length back into r.byteCount, which held the capacity,
            // so the result is checked against the real block.
            if (logo->GetData(kIdLogoPreview, &r, sizeof r) == kResultDone && r.data != nullptr &&
                (r.byteCount < 0 || r.byteCount > block)) {
                fail("thumbnail piece larger than its buffer");
            }
        } else if (op == 8 && haveFrame) {
            FrameList list;
            list.images[0] = &frame;
            list.count = 1;
            CImageBuffer out = frame;
            // Reset here so allocations made by earlier uploads or format changes are not charged
            // to the frame.
            PoolStats::resetAllocationCounter();
            if (logo->Begin(list) == kResultDone) (void)logo->Process(list, out);
            if (PoolStats::allocationsSinceReset() != 0) fail("allocation per frame");
        } else if (op == 9) {
            PoolStats::failNth(1 + in.u8() % 4, kEffectsPoolTag);
            LogoDataRecord r{0, 0, 16, 8, 1 + in.u8() % 2, 0, 0, nullptr};
            // A header can still succeed with a failure armed, so the model must restart here as
            // it does for an ordinary header.
            if (logo->SetProperty(kIdLogoUpload, &r) == kResultDone) {
                accepted.clear();
                announced = 16 * 8 * 4;
                announcedSize = Size{16, 8};
            }
            // An armed failure that was not reached would otherwise hit a later, unrelated step.
            PoolStats::clearFailures();
        }
        // Checked after every step, refused ones included, so a broken total is caught at the step
        // that caused it.
        if (logo->LogoCount() < 0 || logo->LogoCount() > kLogoMaxCount ||
            logo->LogoBytes() > kLogoMaxTotalBytes)
            fail("logo count or total out of range");
    }
    logo->DeleteThis(kDeleteFreeMemory);
    CImageBuffer::Release(&frame);
    return 0;
}
