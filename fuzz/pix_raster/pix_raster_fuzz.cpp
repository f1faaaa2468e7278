// Rectangle masks from the outside: a matrix (any doubles: NaN, infinities, huge and tiny values,
// near-singular ones), a rectangle and a clip, rasterised, moved and read back row by row. Every span
// must hold its bytes; the default heap is as it was at the end.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "fuzz/fuzz_input.h"
#include "imaging/engine/pixengin.h"
#include "imaging/engine/rect_mask.h"

namespace {

using namespace platform::pixpltfm;
using imaging::engine::ObjectLock;
using imaging::engine::RectMask;

// Builds one mask and puts it through up to six rounds, keeping the same object so that each round
// starts from the state the last one left. A round works on the locked object first, walking its
// rows after rasterising and again after the optional move and transform, then goes through the
// handle-based calls. Results of those calls are ignored; the checks sit in the walk and around
// the lock.
void check(bool ok, const char* what) {
    if (!ok) fuzz::Fail("pix_raster", what);
}

// Seven of the twelve cases give plain numbers from -128 to just under 128 in steps of 1/256, so
// 384 becomes 1.5. Case 4 stays within about 1.3e-8 of zero.
double value(fuzz::Bytes& in) {
    switch (in.u8() % 12) {
        case 0:
            return std::nan("");
        case 1:
            return std::numeric_limits<double>::infinity() * (in.u8() % 2 ? 1 : -1);
        case 2: {
            double d = 0;
            in.take(&d, sizeof d);
            return d;
        }
        case 3:
            return 0.0;
        case 4:
            return 1e-10 * (static_cast<int8_t>(in.u8()));
        default:
            return static_cast<int16_t>(in.u16()) / 256.0;
    }
}

void walk(RectMask& m) {
    const PixRect b = m.bounds();
    // Starts one row above the bounds and includes the bottom row, so rows at and beyond the edges
    // are asked for too. The 64-bit counter keeps top - 1 and the step past INT32_MAX from
    // overflowing, and the second condition limits a tall mask to 40001 rows.
    for (int64_t y = int64_t{b.top} - 1; y <= b.bottom && y - b.top < 40000; ++y) {
        const MaskRow* row = m.GetRow(static_cast<int32_t>(y));
        if (!row) continue;
        check(row->spanCount >= 0 && row->spanCount <= 2, "span count");
        // Volatile keeps the compiler from dropping the reads of the coverage bytes, which are the
        // point of the loop.
        volatile uint32_t sum = 0;
        for (int32_t i = 0; i < row->spanCount; ++i) {
            check(row->spans[i].count >= 0, "negative span");
            check(row->spans[i].count == 0 || row->spans[i].coverage != nullptr, "span without bytes");
            for (int32_t k = 0; k < row->spans[i].count; ++k) sum = sum + row->spans[i].coverage[k];
        }
    }
}

// A value near `base` (computed wide, kept in 32 bits).
int32_t near(fuzz::Bytes& in, int64_t base) {
    const int64_t v = base + in.small(0);
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Bytes in(data, size);
    const PixHeapLive before = pixHeapLiveCount(0);
    PixRect shape{in.small(0), in.small(0), 0, 0};
    // Unsigned addition lets the edge wrap, so right can end up below left.
    shape.right =
        static_cast<int32_t>(static_cast<uint32_t>(shape.left) + static_cast<uint32_t>(in.small(20)));
    shape.bottom =
        static_cast<int32_t>(static_cast<uint32_t>(shape.top) + static_cast<uint32_t>(in.small(20)));
    int32_t error = 0;
    // One draw in eight passes no rectangle, and a mask must come back all the same.
    const PixHandle h = pixCreateRectMask(in.u8() % 8 ? &shape : nullptr, 0, &error);
    check(h != 0, "no mask");
    for (int round = 0; round < 6 && !in.empty(); ++round) {
        double m[9];
        for (double& v : m) v = value(in);
        PixRect clip{in.small(0), in.small(0), in.small(30), in.small(30)};
        {
            ObjectLock<RectMask> mask(h, 1);
            check(static_cast<bool>(mask), "mask does not lock");
            // The argument runs from 1 to 8, never the 0 that switches the failure off below.
            if (in.u8() % 3 == 0) imaging::engine::FailCoverageAllocation(1 + in.u8() % 8);
            const int32_t ok = mask->Rasterize(m, in.u8() % 2 ? &clip : nullptr);
            imaging::engine::FailCoverageAllocation(0);
            check(ok == 0 || ok == 1, "result");
            // Walked even when the result was 0: the rows must stay readable after a rasterise
            // that did not succeed.
            walk(*mask.get());
            if (in.u8() % 4 == 0) mask->Offset(in.small(0), in.small(0));
            if (in.u8() % 4 == 0) mask->SetTransform(m);
            walk(*mask.get());
        }
        // Zeroed so that near() has a defined base even if the next call writes nothing.
        PixRect bounds{};
        pixGetMaskBoundRect(h, &bounds);
        MaskRow* row = nullptr;
        pixQueryMaskLineInfo(h, near(in, bounds.top), &row);
        pixRasterRectMask(h, m);
    }
    check(pixDestroyRectMask(h) == 0, "destroy");
    const PixHeapLive after = pixHeapLiveCount(0);
    check(after.blocks == before.blocks && after.bytes == before.bytes, "blocks left in the default heap");
    return 0;
}
